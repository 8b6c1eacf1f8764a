/*
 * Hands out messages by payload length and takes them back, so that short ones are reused instead
 * of allocated each time. A request goes to the first tier whose size holds the length: the two
 * stacks pop a free message and grow in steps when empty, while the heap tier allocates and counts
 * the bytes out. A return is routed by the message's length at that moment. Trimming gives back
 * stock that a burst left behind.
 */
#include "MessagePool.h"

#include "Trace.h"

// ---------------------------------------------------------------------------------------
// cStaticVIDurMessPool

cStaticVIDurMessPool::cStaticVIDurMessPool(VX_NET_DATA_SCALE size, ULONG initial, ULONG maximum, ULONG growth)
    : mMessageSize(size), mInitial(initial), mMaximum(maximum), mGrowthIncrement(growth), mCreated(0) {
  if (mMaximum != 0 && mMaximum != mInitial) {
    // Larger minus smaller, because the counts are unsigned and would wrap. The small stack gives
    // 100000 - 20000 = 80000, a multiple of 1000, so nothing is traced.
    const ULONG span = mMaximum > mInitial ? mMaximum - mInitial : mInitial - mMaximum;
    if (mGrowthIncrement == 0) {
      ERR_TRACE("No GrowthIncrement set, but Initial != Max, so growth expected!");
    } else if (span % mGrowthIncrement != 0) {
      ERR_TRACE("GrowthIncrement set, but not a modulo of the Max! %lu", (unsigned long)(span % mGrowthIncrement));
    }
  }
  CreateNewMessages(mInitial);
}

cStaticVIDurMessPool::~cStaticVIDurMessPool() {
  for (cVIDurMessage* message : mFree) delete message;
}

void cStaticVIDurMessPool::CreateNewMessages(ULONG count) {
  // Grows from the capacity, not the size: mFree is empty when the pool grows on demand, yet the
  // messages still out need room when they come back.
  mFree.reserve(mFree.capacity() + count);
  for (ULONG i = 0; i < count; ++i) mFree.push_back(new cVIDurMessage(mMessageSize));
  mCreated += count;
}

ULONG cStaticVIDurMessPool::TrimTo(ULONG keep, ULONG limit) {
  ULONG removed = 0;
  // mCreated also counts messages still out, so free ones can run out first: with 20500 created,
  // 300 free and keep 20000, the loop stops after 300.
  while (mCreated > keep && !mFree.empty() && removed < limit) {
    delete mFree.back();
    mFree.pop_back();
    --mCreated;
    ++removed;
  }
  if (mCreated <= keep && mFree.capacity() > size_t(mCreated)) mFree.shrink_to_fit();
  return removed;
}

cVIDurMessage* cStaticVIDurMessPool::GetVIDurMessage() {
  if (mFree.empty()) {
    ULONG count = mGrowthIncrement;
    if (mMaximum != 0) {
      // At 99500 created of 100000 the room is 500, so a growth step of 1000 is cut to 500. At the
      // maximum it is 0 and the caller gets nullptr.
      const ULONG room = mCreated < mMaximum ? mMaximum - mCreated : 0;
      if (count > room) count = room;
    }
    if (count == 0) {
      ERR_TRACE("Mess Pools Full");
      return nullptr;
    }
    CreateNewMessages(count);
  }
  cVIDurMessage* message = mFree.back();
  mFree.pop_back();
  return message;
}

void cStaticVIDurMessPool::ReturnVIDurMessage(cVIDurMessage* message) {
  if (message != nullptr) mFree.push_back(message);
}

// ---------------------------------------------------------------------------------------
// cDynamicVIDurMessPool

cDynamicVIDurMessPool::cDynamicVIDurMessPool(VX_NET_DATA_SCALE cap) : mCap(cap), mOutstandingBytes(0) {}

cVIDurMessage* cDynamicVIDurMessPool::GetVIDurMessage(VX_NET_DATA_SCALE length) {
  // Looks at the bytes already out, not at length, so a request made below the cap is served in
  // full.
  if (mCap != 0 && mOutstandingBytes >= mCap) {
    ERR_TRACE("Heap Memory Cap Reached");
    return nullptr;
  }
  mOutstandingBytes += length;
  return new cVIDurMessage(length);
}

void cDynamicVIDurMessPool::ReturnVIDurMessage(cVIDurMessage* message) {
  if (message == nullptr) return;
  // A message that grew elsewhere may bring back more than this tier handed out.
  const VX_NET_DATA_SCALE length = message->GetLength();
  mOutstandingBytes = length < mOutstandingBytes ? mOutstandingBytes - length : 0;
  delete message;
}

// ---------------------------------------------------------------------------------------
// cVIDurMessagePool

cVIDurMessagePool::cVIDurMessagePool()
    : mSmall(SMALL_MESSAGE_SIZE, SMALL_INITIAL, SMALL_MAXIMUM, SMALL_GROWTH),
      mMedium(MEDIUM_MESSAGE_SIZE, MEDIUM_INITIAL, MEDIUM_MAXIMUM, MEDIUM_GROWTH),
      mHeap(HEAP_CAP) {}

cVIDurMessagePool::~cVIDurMessagePool() = default;

cVIDurMessage* cVIDurMessagePool::GetVIDurMessage(VX_NET_DATA_SCALE length) {
  if (length <= SMALL_MESSAGE_SIZE) return mSmall.GetVIDurMessage();
  if (length <= MEDIUM_MESSAGE_SIZE) return mMedium.GetVIDurMessage();
  return mHeap.GetVIDurMessage(length);
}

void cVIDurMessagePool::ReturnVIDurMessage(cVIDurMessage* message) {
  if (message == nullptr) return;
  const VX_NET_DATA_SCALE length = message->GetLength();
  if (length <= SMALL_MESSAGE_SIZE) {
    mSmall.ReturnVIDurMessage(message);
  } else if (length <= MEDIUM_MESSAGE_SIZE) {
    mMedium.ReturnVIDurMessage(message);
  } else {
    mHeap.ReturnVIDurMessage(message);
  }
}

bool cVIDurMessagePool::TrimToSteadySize(ULONG limit) {
  // Both stacks share one limit: with 100 allowed and 60 taken from the small one, the medium one
  // may lose at most 40.
  const ULONG removed = mSmall.TrimTo(mSmall.GetInitialCount(), limit);
  if (removed < limit) mMedium.TrimTo(mMedium.GetInitialCount(), limit - removed);
  return IsAboveSteadySize();
}

namespace {
bool HoldsSpare(const cStaticVIDurMessPool& pool) {
  // Surplus counts only while something is free. Otherwise a caller repeating the trim until it
  // returns false would spin while the messages are still out.
  return pool.GetCreatedCount() > pool.GetInitialCount() && pool.GetFreeCount() > 0;
}
}  // namespace

bool cVIDurMessagePool::IsAboveSteadySize() const { return HoldsSpare(mSmall) || HoldsSpare(mMedium); }
