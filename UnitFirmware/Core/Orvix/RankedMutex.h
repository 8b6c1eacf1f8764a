#pragma once
// Recursive mutex with a rank. Debug builds check that a thread takes a new mutex only
// when every mutex it holds has a lower rank; taking one it already holds is allowed.
#include <QRecursiveMutex>
#include <cassert>

class cRankedMutex {
public:
  explicit cRankedMutex(int rank) : mRank(rank) {}
  cRankedMutex(const cRankedMutex&) = delete;
  cRankedMutex& operator=(const cRankedMutex&) = delete;

  void lock() {
#ifndef NDEBUG
    CheckRank();
#endif
    mMutex.lock();
#ifndef NDEBUG
    ++Held()[mRank];
#endif
  }
  void unlock() {
#ifndef NDEBUG
    --Held()[mRank];
#endif
    mMutex.unlock();
  }
  int Rank() const { return mRank; }

  // Mutexes a thread holds, counted per rank (debug builds only).
  static const int MAX_RANK = 16;
  static int* Held() {
    thread_local int held[MAX_RANK] = {};
    return held;
  }

private:
#ifndef NDEBUG
  void CheckRank() {
    const int* held = Held();
    if (held[mRank] > 0) return;  // recursion, or another mutex of the same rank already held
    for (int rank = mRank + 1; rank < MAX_RANK; ++rank) assert(held[rank] == 0 && "lock taken out of rank order");
  }
#endif

  QRecursiveMutex mMutex;
  const int mRank;
};

// Lock ranks of the expansion link, outermost first.
enum eLinkLockRank {
  LINK_RANK_DRIVER = 1,
  LINK_RANK_QUEUE = 2,
  LINK_RANK_TRANSACTION = 3,
  LINK_RANK_AWAITING = 4,
  LINK_RANK_ID_POOL = 5,
  LINK_RANK_FRONT_COUNT = 6,
  LINK_RANK_POSITIONS = 7,
};
