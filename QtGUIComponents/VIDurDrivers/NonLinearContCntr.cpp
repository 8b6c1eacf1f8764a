/*
 * Keeps a controller's value and its index in a lookup table in step, and tells linked objects
 * when either changes. Messages and SetIndexFromPosition change the driver; on a tick the net
 * object compares the driver with what it last sent and announces the differences. mLastSentValue
 * and mLastSentIndex carry that state, so a message that sets one of the pair leaves the other to
 * the next tick. The delayed controller at the end reports its value only once it has stood still.
 */
#include "NonLinearContCntr.h"

#include <algorithm>
#include <cmath>

#include "SwitchObject.h"
#include "Syscall.h"
#include "Trace.h"

// ---------------------------------------------------------------- driver

cNonLinearContCntrDriver::cNonLinearContCntrDriver(const char* netObjectName, const cNonLinearLookup& lookup)
    : mLookup(lookup), mValue(lookup.GetEntry(0)), mMaximumIndex(lookup.GetLastIndex()) {
  // Without a name there is no net object: the value still works locally, and Link and ReverseLink
  // do nothing.
  if (!netObjectName) return;
  cSyscallLocker lock;
  mAudioObject.reset(new cNonLinearContCntrNetObject(netObjectName, this));
}

cNonLinearContCntrDriver::~cNonLinearContCntrDriver() { DestroyAudioObject(); }

cNonLinearContCntrNetObject* cNonLinearContCntrDriver::GetNetObject() const {
  return static_cast<cNonLinearContCntrNetObject*>(mAudioObject.get());
}

void cNonLinearContCntrDriver::Link(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove, bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(path, parameter, mAudioObject->GetName(), cNonLinearContCntrNetObject::VALUE, remove != 0, true,
                   bidirect);
}

void cNonLinearContCntrDriver::ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, UBYTE remove,
                                           bool bidirect) {
  // The ends are swapped against Link: here this controller's VALUE comes first.
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cNonLinearContCntrNetObject::VALUE, path, parameter, remove != 0, true,
                   bidirect);
}

void cNonLinearContCntrDriver::SetValue(UWORD value) {
  value = std::min(std::max(value, FirstEntry()), EntryAtMaximum());
  mValue = value;
  const UWORD index = IndexOf(value);
  if (index == mIndex) {
    // A new value may fall on the same index, so this is called though the index stands.
    IndexChanged();
    return;
  }
  const UWORD clamped = std::min(std::max(index, mMinimumIndex), mMaximumIndex);
  if (clamped == mIndex) return;
  mIndex = clamped;
  IndexChanged();
}

UWORD cNonLinearContCntrDriver::SetIndex(UWORD index) {
  index = std::min(std::max(index, mMinimumIndex), mMaximumIndex);
  // Returning here keeps a value that SetValue stored between two entries; going on would move it
  // to the entry.
  if (index == mIndex) return mIndex;
  mValue = std::min(std::max(mLookup.GetEntry(UBYTE(index)), FirstEntry()), EntryAtMaximum());
  mIndex = index;
  IndexChanged();
  return mIndex;
}

UWORD cNonLinearContCntrDriver::SetIndexFromPosition(float position) {
  const double span = double(mMaximumIndex) - double(mMinimumIndex);
  // Rounds to the nearest index: with 0 to 10, position 0.37 gives 3.7 + 0.5, cut to 4.
  return SetIndex(UWORD(mMinimumIndex + int(span * double(position) + 0.5)));
}

// ---------------------------------------------------------------- net object

cNonLinearContCntrNetObject::cNonLinearContCntrNetObject(const char* name, cNonLinearContCntrDriver* driver)
    : cNetObject(name, 6, true), mDriver(driver) {}

void cNonLinearContCntrNetObject::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case VALUE:
      if (!HasPayload(message, 2)) return;
      mDriver->SetValue(message.GetDataBufferUWORD(0));
      // Read back because the driver may have clamped it; the next tick then does not send it
      // again.
      mLastSentValue = mDriver->GetValue();
      break;
    case TOUCHED:
      ERR_TRACE("M_CONTINUOUS_CONTROLLER_TOUCHED - is read only");
      // Returns rather than breaks, so the message is not passed on to other objects.
      return;
    case INDEX:
      if (!HasPayload(message, 2)) return;
      mLastSentIndex = mDriver->SetIndex(message.GetDataBufferUWORD(0));
      break;
    case VALUE_RANGE:
    case FADER_NULL:
    case INDEX_RANGE:
      break;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
  InformOtherObjects(message);
}

void cNonLinearContCntrNetObject::ActionTick() {
  // Polled first, so that a change it makes can go out in this same tick.
  mDriver->PollController();
  if (mFirstTick) {
    mFirstTick = false;
    mLastSentValue = mDriver->GetValue();
    mLastSentIndex = mDriver->GetIndex();
    // The first tick only records the start values; they are not announced as changes.
    return;
  }
  if (mDriver->GetValue() != mLastSentValue) {
    mLastSentValue = mDriver->GetValue();
    InformOwnUWORD(VALUE, mLastSentValue);
  }
  if (mDriver->GetIndex() != mLastSentIndex) {
    mLastSentIndex = mDriver->GetIndex();
    InformOwnUWORD(INDEX, mLastSentIndex);
  }
}

void cNonLinearContCntrNetObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                  VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case VALUE:
      // The last sent value, not the driver's: a newer one follows with the next tick.
      SendUWORD(connectionId, handle, method, mLastSentValue);
      return;
    case TOUCHED: {
      const UBYTE zero = 0;
      SendBytes(connectionId, handle, method, &zero, 1);
      return;
    }
    case VALUE_RANGE:
    case INDEX_RANGE: {
      const bool values = sourceMethod == VALUE_RANGE;
      const UWORD low = values ? mDriver->FirstEntry() : mDriver->GetMinimumIndex();
      const UWORD high = values ? mDriver->EntryAtMaximum() : mDriver->GetMaximumIndex();
      // High bytes first: 0 to 1000 goes out as 0, 0, 3, 232, then a zero.
      const UBYTE range[5] = {UBYTE(low >> 8), UBYTE(low), UBYTE(high >> 8), UBYTE(high), 0};
      SendBytes(connectionId, handle, method, range, 5);
      return;
    }
    case INDEX:
      SendUWORD(connectionId, handle, method, mLastSentIndex);
      return;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
  }
}

// ---------------------------------------------------------------- delayed controller

cDelayedContinuousControllerWithDelta::cDelayedContinuousControllerWithDelta(
    const char* name, cContinuousControllerWithDeltaDriver* driver)
    : cContinuousControllerWithDelta(name, driver, 5) {}

void cDelayedContinuousControllerWithDelta::ActionTick() {
  GenerateDelta();
  const UWORD value = mDriver->ReadControllerValue();
  const UBYTE touched = mDriver->ReadControllerTouched();
  if (mFirstRead) {
    mValue = value;
    mTouched = touched;
    mHoldCounter = 0;
    mFirstRead = false;
    return;
  }
  if (value != mValue) {
    mValue = value;
    // Each change restarts the wait. Were HOLD_TICKS 3, a change on tick 10 would be reported on
    // tick 13 if no other came between.
    mHoldCounter = HOLD_TICKS;
  } else if (mHoldCounter > 0 && --mHoldCounter == 0) {
    InformObjectsOfNewControllerValue();
  }
  // Touch is reported at once, without the wait.
  if (touched != mTouched) {
    mTouched = touched;
    InformObjectsOfNewControllerTouched();
  }
}
