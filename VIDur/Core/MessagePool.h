#pragma once
// Pooled message copies for the local queue: two stacks of ready messages by payload
// size and a heap tier for large payloads. Not thread-safe; the owner locks.
#include <vector>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cVIDurMessPoolBase {
public:
  virtual ~cVIDurMessPoolBase() = default;
  virtual void ReturnVIDurMessage(cVIDurMessage* message) = 0;
};

// A stack of messages of one payload size. maximum 0 = no limit.
class cStaticVIDurMessPool : public cVIDurMessPoolBase {
public:
  cStaticVIDurMessPool(VX_NET_DATA_SCALE size, ULONG initial, ULONG maximum, ULONG growth);
  ~cStaticVIDurMessPool() override;
  cStaticVIDurMessPool(const cStaticVIDurMessPool&) = delete;
  cStaticVIDurMessPool& operator=(const cStaticVIDurMessPool&) = delete;

  cVIDurMessage* GetVIDurMessage();
  void ReturnVIDurMessage(cVIDurMessage* message) override;
  void CreateNewMessages(ULONG count);
  // Deletes free messages until at most `keep` created ones remain, at most `limit` of
  // them per call; returns how many went. Messages still out are not touched.
  ULONG TrimTo(ULONG keep, ULONG limit);

  VX_NET_DATA_SCALE GetMessageSize() const { return mMessageSize; }
  ULONG GetFreeCount() const { return ULONG(mFree.size()); }
  ULONG GetCreatedCount() const { return mCreated; }
  ULONG GetMaximum() const { return mMaximum; }
  ULONG GetGrowthIncrement() const { return mGrowthIncrement; }
  ULONG GetInitialCount() const { return mInitial; }

private:
  VX_NET_DATA_SCALE mMessageSize;
  ULONG mInitial;
  ULONG mMaximum;
  ULONG mGrowthIncrement;
  ULONG mCreated;
  std::vector<cVIDurMessage*> mFree;
};

// Creates and deletes messages of the requested size. cap 0 = no cap.
class cDynamicVIDurMessPool : public cVIDurMessPoolBase {
public:
  explicit cDynamicVIDurMessPool(VX_NET_DATA_SCALE cap);
  ~cDynamicVIDurMessPool() override = default;

  cVIDurMessage* GetVIDurMessage(VX_NET_DATA_SCALE length);
  void ReturnVIDurMessage(cVIDurMessage* message) override;

  VX_NET_DATA_SCALE GetCap() const { return mCap; }
  VX_NET_DATA_SCALE GetOutstandingBytes() const { return mOutstandingBytes; }

private:
  VX_NET_DATA_SCALE mCap;
  VX_NET_DATA_SCALE mOutstandingBytes;
};

class cVIDurMessagePool {
public:
  // Tier table: small and medium stacks, then the heap. The maxima hold the largest
  // burst the system makes (a whole scene recall of a 64-channel unit with every meter
  // subscribed) several times over; normal traffic never reaches them.
  static constexpr VX_NET_DATA_SCALE SMALL_MESSAGE_SIZE = 10;
  static constexpr ULONG SMALL_INITIAL = 20000;
  static constexpr ULONG SMALL_MAXIMUM = 100000;
  static constexpr ULONG SMALL_GROWTH = 1000;
  static constexpr VX_NET_DATA_SCALE MEDIUM_MESSAGE_SIZE = 1280;
  static constexpr ULONG MEDIUM_INITIAL = 1000;
  static constexpr ULONG MEDIUM_MAXIMUM = 10000;
  static constexpr ULONG MEDIUM_GROWTH = 100;
  static constexpr VX_NET_DATA_SCALE HEAP_CAP = 32u * 1024u * 1024u;

  cVIDurMessagePool();
  virtual ~cVIDurMessagePool();
  cVIDurMessagePool(const cVIDurMessagePool&) = delete;
  cVIDurMessagePool& operator=(const cVIDurMessagePool&) = delete;

  // A message able to take a copy of length payload bytes, or nullptr when the tier refuses.
  cVIDurMessage* GetVIDurMessage(VX_NET_DATA_SCALE length);
  // The tier is chosen by the message's length now.
  void ReturnVIDurMessage(cVIDurMessage* message);
  // Gives back free messages beyond the initial stock, at most `limit` per call; true
  // when more are left to give back now.
  bool TrimToSteadySize(ULONG limit);
  // Whether a stack holds free messages beyond its initial stock (messages still out
  // are given back later, once they have returned).
  bool IsAboveSteadySize() const;

  const cStaticVIDurMessPool& SmallPool() const { return mSmall; }
  const cStaticVIDurMessPool& MediumPool() const { return mMedium; }
  const cDynamicVIDurMessPool& HeapPool() const { return mHeap; }

private:
  cStaticVIDurMessPool mSmall;
  cStaticVIDurMessPool mMedium;
  cDynamicVIDurMessPool mHeap;
};
