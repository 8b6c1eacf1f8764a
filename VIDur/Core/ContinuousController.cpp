#include "ContinuousController.h"

#include <cmath>

#include "SwitchObject.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

const UBYTE LEVEL_TYPE_TRUE = 0xFF;
const UBYTE LEVEL_TYPE_FALSE = 0;

}  // namespace

// ---------------------------------------------------------------- driver

cContinuousControllerDriver::cContinuousControllerDriver(const char* name, UWORD minimum, UWORD maximum, bool levelType,
                                                         bool createObject)
    : mMinimum(0), mMaximum(0), mSpan(0), mLevelType(false), mFaderNull(false) {
  cContinuousControllerDriver::WriteControllerRange(minimum, maximum, levelType);
  if (name && createObject) mAudioObject = new cContinuousController(name, this, 4);
}

cContinuousControllerDriver::~cContinuousControllerDriver() { DestroyAudioObject(); }

cContinuousController* cContinuousControllerDriver::GetControllerObject() const {
  return static_cast<cContinuousController*>(mAudioObject);
}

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

UWORD cContinuousControllerDriver::ClampValue(UWORD value) const {
  if (value > mMaximum) return mMaximum;
  if (value < mMinimum) return mMinimum;
  return value;
}

UWORD cContinuousControllerDriver::EncodeLevelTypeValue(UWORD value) const {
  return (mLevelType && value == mMinimum) ? 0 : value;
}

UWORD cContinuousControllerDriver::DecodeLevelTypeValue(UWORD value) const {
  return (mLevelType && value == 0) ? mMinimum : value;
}

float cContinuousControllerDriver::GetFloatForUWORD(UWORD value) const {
  const UWORD clamped = ClampValue(value);
  if (mSpan == 0) return 0.0f;
  if (mLevelType && clamped == 0) return 0.0f;
  return float(int(clamped) - int(mMinimum)) / float(mSpan);
}

UWORD cContinuousControllerDriver::GetUWORDForFloat(float position) const {
  double x = position;
  if (x < 0.0) {
    if (mLevelType) return 0;
    x = 0.0;
  }
  if (x > 1.0) x = 1.0;
  if (x == 0.0 && mLevelType) return 0;
  return UWORD(double(mMinimum) + std::round(double(mSpan) * x));
}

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
  if (name && createObject) mAudioObject = new cContinuousControllerWithDelta(name, this, 5);
}

void cContinuousControllerWithDeltaDriver::ReverseLinkDelta(const char* destinationPath,
                                                            VX_NET_DATA_SCALE destinationParameter, bool remove,
                                                            bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cContinuousController::CONTROLLER_DELTA, destinationPath,
                   destinationParameter, remove, false, bidirect);
}

void cContinuousControllerWithDeltaDriver::UseSlowDeltaGeneration() {
  if (!mAudioObject) {
    ERR_TRACE("Audio object not created!");
    return;
  }
  static_cast<cContinuousControllerWithDelta*>(mAudioObject)->SetSlowMode(true);
}

// ---------------------------------------------------------------- object

cContinuousController::cContinuousController(const char* name, cContinuousControllerDriver* driver,
                                             VX_NET_DATA_SCALE numberOfParameters)
    : cNetObject(name, numberOfParameters, true), mDriver(driver), mValue(0), mTouched(0), mFirstRead(true) {}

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
  cVIDurMessage message;
  PrepareOwnParameterMessage(message, mHandle, CONTROLLER_VALUE, 2);
  message.SetDataBufferUWORD(value, 0);
  SyscallSendMessage(message);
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
  cVIDurMessage message;
  PrepareOwnParameterMessage(message, mHandle, CONTROLLER_RANGE, 7);
  message.SetDataBufferUWORD(minimum, 0);
  message.SetDataBufferUWORD(maximum, 2);
  message.SetDataBufferUBYTE(mDriver->IsLevelType() ? LEVEL_TYPE_TRUE : LEVEL_TYPE_FALSE, 4);
  message.SetDataBufferUWORD(value, 5);
  SyscallSendMessage(message);
  PrepareOwnParameterMessage(message, mHandle, CONTROLLER_VALUE, 2);
  message.SetDataBufferUWORD(value, 0);
  SyscallSendMessage(message);
}

void cContinuousController::InformObjectsOfNewControllerValue() {
  PrepareOwnParameterMessage(mValueMessage, mHandle, CONTROLLER_VALUE, 2);
  mValueMessage.SetDataBufferUWORD(mValue, 0);
  InformOtherObjects(mValueMessage);
}

void cContinuousController::InformObjectsOfNewControllerTouched() {
  PrepareOwnParameterMessage(mValueMessage, mHandle, CONTROLLER_TOUCHED, 1);
  mValueMessage.SetDataBufferUBYTE(mTouched, 0);
  InformOtherObjects(mValueMessage);
}

void cContinuousController::ActionTick() {
  const UWORD value = mDriver->ReadControllerValue();
  const UBYTE touched = mDriver->ReadControllerTouched();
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

void cContinuousController::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  switch (message.mMethod) {
    case CONTROLLER_VALUE:
      if (length < 2) {
        ERR_TRACE("Controller value message of %u bytes, \"%s\"", unsigned(length), GetName());
        return;
      }
      mDriver->WriteControllerValue(message.GetDataBufferUWORD(0));
      mValue = mDriver->ReadControllerValue();
      break;
    case CONTROLLER_TOUCHED:
      ERR_TRACE("M_CONTINUOUS_CONTROLLER_TOUCHED - is read only");
      return;
    case CONTROLLER_RANGE: {
      if (length < 5) {
        ERR_TRACE("Controller range message of %u bytes, \"%s\"", unsigned(length), GetName());
        return;
      }
      const UWORD minimum = message.GetDataBufferUWORD(0);
      const UWORD maximum = message.GetDataBufferUWORD(2);
      if (maximum < minimum) {
        // Refused here, but still passed on to the other subscribers below.
        ERR_TRACE("ControllerRangeUpper = %d, is lower than ControllerRangeLower = %d", maximum, minimum);
      } else {
        mDriver->WriteControllerRange(minimum, maximum, message.GetDataBufferUBYTE(4) != 0);
        const UWORD value = length > 6 ? message.GetDataBufferUWORD(5) : mValue;
        mDriver->WriteControllerValue(mDriver->ClampValue(value));
        mValue = mDriver->ReadControllerValue();
      }
      break;
    }
    case CONTROLLER_FADER_NULL:
      if (length < 1) {
        ERR_TRACE("Controller fader null message without a value, \"%s\"", GetName());
        return;
      }
      mDriver->WriteControllerFaderNULL(message.GetDataBufferUBYTE(0) != 0);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
  InformOtherObjects(message);
}

void cContinuousController::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                            VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage message;
  switch (sourceMethod) {
    case CONTROLLER_VALUE:
      message.SetLength(2);
      message.SetDataBufferUWORD(mValue, 0);
      break;
    case CONTROLLER_TOUCHED:
      message.SetLength(1);
      message.SetDataBufferUBYTE(mTouched, 0);
      break;
    case CONTROLLER_RANGE:
      message.SetLength(5);
      message.SetDataBufferUWORD(mDriver->GetMinimum(), 0);
      message.SetDataBufferUWORD(mDriver->GetMaximum(), 2);
      message.SetDataBufferUBYTE(mDriver->IsLevelType() ? LEVEL_TYPE_TRUE : LEVEL_TYPE_FALSE, 4);
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
  message.mConnectionId = connectionId;
  message.mDestination = handle;
  message.mSource = mHandle;
  message.mMethod = method;
  SyscallSendMessage(message);
}

// ---------------------------------------------------------------- delta object

cContinuousControllerWithDelta::cContinuousControllerWithDelta(const char* name,
                                                               cContinuousControllerWithDeltaDriver* driver,
                                                               VX_NET_DATA_SCALE numberOfParameters)
    : cContinuousController(name, driver, numberOfParameters),
      mSlowMode(false),
      mPendingDelta(0),
      mDeltaPending(false) {}

void cContinuousControllerWithDelta::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != CONTROLLER_DELTA) {
    cContinuousController::EntrypointMessage(message);
    return;
  }
  if (message.GetLength() < 2) {
    ERR_TRACE("Controller delta message of %u bytes, \"%s\"", unsigned(message.GetLength()), GetName());
    return;
  }
  static_cast<cContinuousControllerWithDeltaDriver*>(mDriver)->WriteControllerDelta(message.GetDataBufferSWORD(0));
  InformOtherObjects(message);
}

void cContinuousControllerWithDelta::ActionTick() {
  GenerateDelta();
  cContinuousController::ActionTick();
}

void cContinuousControllerWithDelta::GenerateDelta() {
  const SWORD delta = static_cast<cContinuousControllerWithDeltaDriver*>(mDriver)->ReadControllerDelta();
  if (!mSlowMode) {
    if (delta != 0) InformDelta(delta);
    return;
  }
  if (!mDeltaPending) {
    if (delta != 0) {
      mPendingDelta = delta;
      mDeltaPending = true;
    }
    return;
  }
  mDeltaPending = false;
  const SWORD sum = SWORD(UWORD(mPendingDelta) + UWORD(delta));
  if (sum != 0) InformDelta(sum);
}

void cContinuousControllerWithDelta::InformDelta(SWORD delta) {
  PrepareOwnParameterMessage(mValueMessage, mHandle, CONTROLLER_DELTA, 2);
  mValueMessage.SetDataBufferSWORD(delta, 0);
  InformOtherObjects(mValueMessage);
}
