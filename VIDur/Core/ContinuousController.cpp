/*
 * Joins a driver, which holds a 16-bit range and reads and writes the control itself, to a
 * parameter object that publishes it to others. Changes go outward through ActionTick, which polls
 * the driver and informs of differences, and come inward through SetParameter and HandleMethod,
 * which write to the driver. The Post functions change no state themselves: they send messages to
 * the object's own handle. The range and level flag live in the driver alone, while the object
 * caches the last value and touched flag to detect changes. The delta classes add relative
 * movement, which is passed on as an event and is not a stored parameter.
 */
#include "ContinuousController.h"

#include <cmath>

#include "SwitchObject.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// The form in which the level flag is sent; on receipt SetParameter takes any byte other than 0 as
// true.
const UBYTE LEVEL_TYPE_TRUE = 0xFF;
const UBYTE LEVEL_TYPE_FALSE = 0;

// Fader null and delta have no value to sync: the object takes them itself.
const sParameterRow CONTROLLER_PARAMETERS[] = {
    ParameterRow(cContinuousController::CONTROLLER_VALUE, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(cContinuousController::CONTROLLER_TOUCHED, 1, PARAMETER_UBYTE, 0),
    ParameterRow(cContinuousController::CONTROLLER_RANGE, 5, PARAMETER_BYTES, PARAMETER_SETTABLE),
};
// The range row counts 5 bytes: minimum, maximum and level flag. SetParameter also looks for an
// optional value behind them.
const cParameterTable CONTROLLER_TABLE(CONTROLLER_PARAMETERS);

}  // namespace

// ---------------------------------------------------------------- driver

cContinuousControllerDriver::cContinuousControllerDriver(const char* name, UWORD minimum, UWORD maximum, bool levelType,
                                                         bool createObject)
    : mMinimum(0), mMaximum(0), mSpan(0), mLevelType(false), mFaderNull(false) {
  // Named with its class because a constructor cannot dispatch to a derived override. A derived
  // driver that overrides the range write has to set up its own state.
  cContinuousControllerDriver::WriteControllerRange(minimum, maximum, levelType);
  // The object gets a driver whose derived part is not built yet, so its constructor may store the
  // pointer but must not call the pure virtual reads and writes.
  if (name && createObject) mAudioObject.reset(new cContinuousController(name, this, 4));
}

// The derived part is gone by now, and with it the reads that ActionTick calls. That is why
// concrete drivers destroy the object earlier, in their own destructors.
cContinuousControllerDriver::~cContinuousControllerDriver() { DestroyAudioObject(); }

// The cast is unchecked: whatever a driver puts in mAudioObject must be a cContinuousController. A
// driver without an object yields null.
cContinuousController* cContinuousControllerDriver::GetControllerObject() const {
  return static_cast<cContinuousController*>(mAudioObject.get());
}

// The other object is the source and this range the destination; the Reverse functions swap the
// two ends. A driver without an object has no name to link, so the call does nothing.
void cContinuousControllerDriver::LinkRange(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove) {
  if (!mAudioObject) return;
  QueueControlLink(sourcePath, sourceParameter, mAudioObject->GetName(), cContinuousController::CONTROLLER_RANGE,
                   remove, true, false);
}

void cContinuousControllerDriver::Link(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove,
                                       bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(sourcePath, sourceParameter, mAudioObject->GetName(), cContinuousController::CONTROLLER_VALUE,
                   remove, true, bidirect);
}

void cContinuousControllerDriver::ReverseLinkRange(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter,
                                                   bool remove) {
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cContinuousController::CONTROLLER_RANGE, destinationPath,
                   destinationParameter, remove, true, false);
}

void cContinuousControllerDriver::ReverseLink(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter,
                                              bool remove, bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cContinuousController::CONTROLLER_VALUE, destinationPath,
                   destinationParameter, remove, true, bidirect);
}

// Stores the limits as given, even reversed; the span is then 0, which GetFloatForUWORD checks
// before it divides. The current value is not touched here: SetParameter clamps it after this
// call.
void cContinuousControllerDriver::WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) {
  mMinimum = minimum;
  mMaximum = maximum;
  mLevelType = levelType;
  mSpan = maximum < minimum ? 0 : UWORD(maximum - minimum);
}

void cContinuousControllerDriver::WriteControllerFaderNULL(bool faderNull) { mFaderNull = faderNull; }

void cContinuousControllerDriver::SetRange(UWORD minimum, UWORD maximum, bool levelType) {
  WriteControllerRange(minimum, maximum, levelType);
}

// With a range of 100 to 900, 950 becomes 900 and 20 becomes 100.
UWORD cContinuousControllerDriver::ClampValue(UWORD value) const {
  if (value > mMaximum) return mMaximum;
  if (value < mMinimum) return mMinimum;
  return value;
}

// A level-type control shows its minimum as 0, and DecodeLevelTypeValue turns 0 back into the
// minimum. With 100 to 900, 100 encodes to 0 and 0 decodes to 100; 300 passes unchanged both ways.
UWORD cContinuousControllerDriver::EncodeLevelTypeValue(UWORD value) const {
  return (mLevelType && value == mMinimum) ? 0 : value;
}

UWORD cContinuousControllerDriver::DecodeLevelTypeValue(UWORD value) const {
  return (mLevelType && value == 0) ? mMinimum : value;
}

// Clamping first keeps the result within 0 and 1: in a range of 100 to 900, 300 gives 200 / 800 =
// 0.25 and 950 gives 1. A span of 0 gives 0.
float cContinuousControllerDriver::GetFloatForUWORD(UWORD value) const {
  const UWORD clamped = ClampValue(value);
  if (mSpan == 0) return 0.0f;
  if (mLevelType && clamped == 0) return 0.0f;
  return float(int(clamped) - int(mMinimum)) / float(mSpan);
}

// The inverse of GetFloatForUWORD, rounded to the nearest step: 0.25 in a range of 100 to 900
// gives 100 + 200 = 300. Positions above 1 count as 1.
UWORD cContinuousControllerDriver::GetUWORDForFloat(float position) const {
  double x = position;
  if (x < 0.0) {
    if (mLevelType) return 0;
    x = 0.0;
  }
  if (x > 1.0) x = 1.0;
  // A level type answers 0 at the bottom, not the minimum, so with 100 to 900 the result can lie
  // below the range. This is the same form that EncodeLevelTypeValue produces.
  if (x == 0.0 && mLevelType) return 0;
  return UWORD(double(mMinimum) + std::round(double(mSpan) * x));
}

// Without an object there is nobody to receive the message, and the value is dropped.
void cContinuousControllerDriver::PostContinuousControllerValue(UWORD value) {
  if (cContinuousController* object = GetControllerObject()) object->PostContinuousControllerValue(value);
}

void cContinuousControllerDriver::PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value) {
  if (cContinuousController* object = GetControllerObject())
    object->PostContinuousControllerRangeAndValue(minimum, maximum, value);
}

cContinuousControllerWithDeltaDriver::cContinuousControllerWithDeltaDriver(const char* name, UWORD minimum,
                                                                           UWORD maximum, bool levelType,
                                                                           bool createObject)
    : cContinuousControllerDriver(name, minimum, maximum, levelType, false) {
  // The base was told to create nothing, so the only object made is the delta kind.
  // UseSlowDeltaGeneration casts the object to that type without a check.
  if (name && createObject) mAudioObject.reset(new cContinuousControllerWithDelta(name, this, 5));
}

void cContinuousControllerWithDeltaDriver::ReverseLinkDelta(const char* destinationPath,
                                                            VX_NET_DATA_SCALE destinationParameter, bool remove,
                                                            bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cContinuousController::CONTROLLER_DELTA, destinationPath,
                   destinationParameter, remove, false, bidirect);
}

cContinuousControllerWithDelta* cContinuousControllerWithDeltaDriver::CreateControllerObject(const char* name) {
  // Taken before the object is constructed and taken again in ReplaceControllerObject, so the lock
  // must be one that the same thread can hold twice.
  cSyscallLocker lock;
  return ReplaceControllerObject(new cContinuousControllerWithDelta(name, this, 5));
}

cContinuousControllerWithDelta* cContinuousControllerWithDeltaDriver::ReplaceControllerObject(
    cContinuousControllerWithDelta* object) {
  cSyscallLocker lock;
  // Handing back the object already held must not go on: it would be deleted below and then
  // adopted again.
  if (object == mAudioObject.get()) return object;
  // The old object goes before the new one is adopted. From the reset on, the driver owns the
  // caller's object.
  DestroyAudioObject();
  mAudioObject.reset(object);
  return object;
}

void cContinuousControllerWithDeltaDriver::UseSlowDeltaGeneration() {
  if (!mAudioObject) {
    ERR_TRACE("Audio object not created!");
    return;
  }
  // The mode is kept in the object, not in the driver, so it has to be set again after the object
  // is replaced.
  static_cast<cContinuousControllerWithDelta*>(mAudioObject.get())->SetSlowMode(true);
}

// ---------------------------------------------------------------- object

cContinuousController::cContinuousController(const char* name, cContinuousControllerDriver* driver,
                                             VX_NET_DATA_SCALE numberOfParameters)
    : cParameterObject(name, numberOfParameters, CONTROLLER_TABLE, true),
      mDriver(driver),
      mValue(0),
      mTouched(0),
      mFirstRead(true) {}

// Clamps against the range held at the time of the call. SetParameter hands a value to the driver
// as it arrives, so the limit is applied here, before the message is sent.
void cContinuousController::PostContinuousControllerValue(UWORD value) {
  const UWORD minimum = mDriver->GetMinimum();
  const UWORD maximum = mDriver->GetMaximum();
  if (value > maximum) {
    ERR_TRACE("PostCCValue provided out of range value. Min:%d, Max:%d, Val:%d, \"%s\"", minimum, maximum, value,
              GetName());
    value = maximum;
  }
  if (value < minimum) {
    ERR_TRACE("PostCCValue provided out of range value. Min:%d, Max:%d, Val:%d, \"%s\"", minimum, maximum, value,
              GetName());
    value = minimum;
  }
  SendUWORD(LOCAL_CONNECTION_ID, mHandle, CONTROLLER_VALUE, value);
}

void cContinuousController::PostContinuousControllerRangeAndValue(UWORD minimum, UWORD maximum, UWORD value) {
  if (value > maximum) {
    ERR_TRACE("PostContinuousControllerRangeAndValue provided out of range values. Min:%d, Max:%d, Val:%d", minimum,
              maximum, value);
    value = maximum;
  }
  if (maximum < minimum) {
    ERR_TRACE("PostContinuousControllerRangeAndValue provided out of range values. Min:%d, Max:%d, Val:%d", minimum,
              maximum, value);
    value = minimum;
  }
  if (value < minimum) {
    ERR_TRACE("PostContinuousControllerRangeAndValue provided out of range values. Min:%d, Max:%d, Val:%d", minimum,
              maximum, value);
    value = minimum;
  }
  // High byte first, as GetDataBufferUWORD reads it: range 100 to 900 with value 300 is 00 64 03
  // 84, the flag, 01 2C. With the value aboard, SetParameter applies both in one step and does not
  // first clamp the old value into the new range.
  const UBYTE range[7] = {UBYTE(minimum >> 8), UBYTE(minimum),
                          UBYTE(maximum >> 8), UBYTE(maximum),
                          mDriver->IsLevelType() ? LEVEL_TYPE_TRUE : LEVEL_TYPE_FALSE,
                          UBYTE(value >> 8), UBYTE(value)};
  SendBytes(LOCAL_CONNECTION_ID, mHandle, CONTROLLER_RANGE, range, 7);
  // Follows the range message, since a value sent first would reach the driver while the old range
  // still holds.
  SendUWORD(LOCAL_CONNECTION_ID, mHandle, CONTROLLER_VALUE, value);
}

void cContinuousController::InformObjectsOfNewControllerValue() { InformOwnUWORD(CONTROLLER_VALUE, mValue); }

void cContinuousController::InformObjectsOfNewControllerTouched() { InformOwnUBYTE(CONTROLLER_TOUCHED, mTouched); }

void cContinuousController::ActionTick() {
  const UWORD value = mDriver->ReadControllerValue();
  const UBYTE touched = mDriver->ReadControllerTouched();
  // The first poll only fills the cache, so the state found at start is not reported as a
  // movement.
  if (mFirstRead) {
    mValue = value;
    mTouched = touched;
    mFirstRead = false;
    return;
  }
  if (value != mValue) {
    mValue = value;
    InformObjectsOfNewControllerValue();
  }
  if (touched != mTouched) {
    mTouched = touched;
    InformObjectsOfNewControllerTouched();
  }
}

// True means the message is dealt with, also when it was refused; false leaves it unhandled. The
// payload length is checked before a byte is read.
bool cContinuousController::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case CONTROLLER_TOUCHED:
      ERR_TRACE("M_CONTINUOUS_CONTROLLER_TOUCHED - is read only");
      return true;
    case CONTROLLER_FADER_NULL:
      if (!HasPayload(message, 1)) return true;
      mDriver->WriteControllerFaderNULL(message.GetDataBufferUBYTE(0) != 0);
      InformOtherObjects(message);
      return true;
    default:
      return false;
  }
}

cParameterObject::eSetResult cContinuousController::SetParameter(const sParameter& parameter,
                                                                 const sParameterValue& value, cVIDurMessage& message,
                                                                 eParameterOrigin) {
  // Value and range are the only settable rows of the table, so whatever is not the value is
  // treated as the range below. A new settable row needs its own branch here.
  if (parameter.Kind() == CONTROLLER_VALUE) {
    mDriver->WriteControllerValue(value.Word());
    // Read back and not copied, because the driver may hold something other than what was written.
    // With the cache equal to the driver's reading, the next ActionTick does not report this write
    // as a movement.
    mValue = mDriver->ReadControllerValue();
    return PARAMETER_INFORM;
  }
  const UWORD minimum = message.GetDataBufferUWORD(0);
  const UWORD maximum = message.GetDataBufferUWORD(2);
  if (maximum < minimum) {
    // Refused: passed on as received; the sender hears the range held.
    ERR_TRACE("ControllerRangeUpper = %d, is lower than ControllerRangeLower = %d", maximum, minimum);
    return PassOnAndRefuse(message);
  }
  // Has to come before ClampValue, which uses the limits held by the driver.
  mDriver->WriteControllerRange(minimum, maximum, message.GetDataBufferUBYTE(4) != 0);
  // More than 6 bytes means that bytes 5 and 6 carry a value; a shorter message keeps the current
  // one. A value of 800 under a new range of 0 to 500 is written as 500.
  const UWORD newValue = message.GetLength() > 6 ? message.GetDataBufferUWORD(5) : mValue;
  mDriver->WriteControllerValue(mDriver->ClampValue(newValue));
  mValue = mDriver->ReadControllerValue();
  return PARAMETER_INFORM;
}

// Value and touched flag come from the cache of the last poll or set, the range straight from the
// driver. The range answer has 5 bytes and leaves out the optional value.
bool cContinuousController::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case CONTROLLER_VALUE:
      nParameterValue::SetUWORD(value, mValue);
      return true;
    case CONTROLLER_TOUCHED:
      nParameterValue::SetUBYTE(value, mTouched);
      return true;
    case CONTROLLER_RANGE:
      value.SetLength(5);
      value.SetDataBufferUWORD(mDriver->GetMinimum(), 0);
      value.SetDataBufferUWORD(mDriver->GetMaximum(), 2);
      value.SetDataBufferUBYTE(mDriver->IsLevelType() ? LEVEL_TYPE_TRUE : LEVEL_TYPE_FALSE, 4);
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- delta object

cContinuousControllerWithDelta::cContinuousControllerWithDelta(const char* name,
                                                               cContinuousControllerWithDeltaDriver* driver,
                                                               VX_NET_DATA_SCALE numberOfParameters)
    : cContinuousController(name, driver, numberOfParameters),
      mSlowMode(false),
      mPendingDelta(0),
      mDeltaPending(false) {}

// A delta goes to the driver and on to the other objects without being cached; all other methods
// go to the base class.
bool cContinuousControllerWithDelta::HandleMethod(cVIDurMessage& message) {
  if (message.mMethod != CONTROLLER_DELTA) return cContinuousController::HandleMethod(message);
  if (!HasPayload(message, 2)) return true;
  static_cast<cContinuousControllerWithDeltaDriver*>(mDriver)->WriteControllerDelta(message.GetDataBufferSWORD(0));
  InformOtherObjects(message);
  return true;
}

// The movement goes out before the value it led to. It does not wait for the first read: a delta
// found on the first tick is sent, while the base only fills its cache.
void cContinuousControllerWithDelta::ActionTick() {
  GenerateDelta();
  cContinuousController::ActionTick();
}

// In slow mode the first delta other than 0 is held for one tick and sent together with the next
// reading, whatever that is. Readings of 3 and 2 send one 5; readings of 3 and 0 send 3 one tick
// late.
void cContinuousControllerWithDelta::GenerateDelta() {
  // Read once a tick in either mode: the driver reports movement since the last read, so a second
  // read would split it.
  const SWORD delta = static_cast<cContinuousControllerWithDeltaDriver*>(mDriver)->ReadControllerDelta();
  if (!mSlowMode) {
    if (delta != 0) InformOwnUWORD(CONTROLLER_DELTA, UWORD(delta));
    return;
  }
  if (!mDeltaPending) {
    if (delta != 0) {
      mPendingDelta = delta;
      mDeltaPending = true;
    }
    return;
  }
  // Cleared before the sum is tested, so the next delta starts a new pair even when this one
  // cancels out.
  mDeltaPending = false;
  // Added as unsigned words and cut back to 16 bits, which keeps the sign right: 3 and -1 are
  // 0x0003 + 0xFFFF, cut to 2. Moves of 4 and -4 cancel, and nothing is sent.
  const SWORD sum = SWORD(UWORD(mPendingDelta) + UWORD(delta));
  if (sum != 0) InformOwnUWORD(CONTROLLER_DELTA, UWORD(sum));
}
