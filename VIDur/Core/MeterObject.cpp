/*
 * Smooths incoming values into a level and a peak, shows them through the driver, then passes the
 * message on to the object's own listeners. The driver owns the meter object, and the object calls
 * back into the driver for display and step changes. Both hold the steps, so a step received by
 * message is written to both and a meter object created later starts with it.
 */
#include "MeterObject.h"

#include "Conversions.h"
#include "Syscall.h"
#include "Trace.h"

cMeterDisplayDriverBase::cMeterDisplayDriverBase(const char* name, SWORD attackStep, SWORD decayStep, bool peakHold,
                                                 UBYTE holdTime)
    : mAttackStep(attackStep), mDecayStep(decayStep) {
  if (name) mAudioObject.reset(new cMeterNet(name, this, attackStep, decayStep, peakHold, holdTime));
}

cMeterDisplayDriverBase::~cMeterDisplayDriverBase() { DestroyAudioObject(); }

cMeterNet* cMeterDisplayDriverBase::GetMeterObject() const { return static_cast<cMeterNet*>(mAudioObject.get()); }

cMeterNet* cMeterDisplayDriverBase::CreateMeterObject(const char* name, bool peakHold, UBYTE holdTime) {
  cSyscallLocker lock;
  // Destroying first matters: reset alone would construct and register the new object while the
  // old one still existed.
  DestroyAudioObject();
  mAudioObject.reset(new cMeterNet(name, this, mAttackStep, mDecayStep, peakHold, holdTime));
  return GetMeterObject();
}

void cMeterDisplayDriverBase::SetDisplayStateToggle(bool) {}

void cMeterDisplayDriverBase::AttackStepSet(SWORD step) { mAttackStep = step; }

void cMeterDisplayDriverBase::DecayStepSet(SWORD step) { mDecayStep = step; }

cMeterNet::cMeterNet(const char* name, cMeterDisplayDriverBase* driver, SWORD attackStep, SWORD decayStep,
                     bool peakHold, UBYTE holdTime)
    : cNetObject(name, 7),
      mDriver(driver),
      mAttackStep(attackStep),
      mDecayStep(decayStep),
      mLevel(GAIN_OFF),
      mPeak(GAIN_OFF),
      mPeakHold(peakHold),
      mPeakHoldTime(holdTime),
      mHoldCountdown(0),
      mFirstValue(true) {}

void cMeterNet::CalculateNewMeterValues(SWORD value) {
  const int v = value;
  const int level = mLevel;
  if (level < v) {
    const int attack = mAttackStep;
    // The level moves one step at most and stops at the value instead of overshooting. With level
    // 0, decay -256 and value -1000, successive updates give -256, -512, -768 and then -1000. The
    // sums are made in int so they cannot wrap in a SWORD.
    mLevel = (attack == IMMEDIATE_STEP || v < level + attack) ? value : SWORD(level + attack);
  } else {
    const int decay = mDecayStep;
    mLevel = (decay == -IMMEDIATE_STEP || v >= level + decay) ? value : SWORD(level + decay);
  }
  if (!mPeakHold) {
    mPeak = mLevel;
    return;
  }
  if (value > mPeak) {
    mPeak = value;
    // The peak follows the raw value, not the smoothed level. With a hold time of 3, two updates
    // without a higher value keep the peak and the third drops it to the current value. A hold
    // time of 0 leaves the countdown at 0, so the peak stays until exceeded or set directly.
    mHoldCountdown = mPeakHoldTime;
  } else if (mHoldCountdown != 0 && --mHoldCountdown == 0) {
    mPeak = value;
    mHoldCountdown = mPeakHoldTime;
  }
}

void cMeterNet::EntrypointMessage(cVIDurMessage& message) {
  // Shortest payload of each parameter.
  static const VX_NET_DATA_SCALE MINIMUM_LENGTH[7] = {3, 4, 2, 2, 1, 1, 1};
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method < METER_VALUE || method > METER_DISPLAY_TOGGLE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, MINIMUM_LENGTH[method - METER_VALUE])) return;
  switch (method) {
    case METER_VALUE: {
      const SWORD value = message.GetDataBufferSWORD(0);
      if (message.GetDataBufferUBYTE(2) != 0 || mFirstValue) {
        mLevel = mPeak = value;
        mFirstValue = false;
      } else {
        CalculateNewMeterValues(value);
      }
      mDriver->UpdateMeterDisplay(mLevel, mPeak);
      break;
    }
    case METER_LEVEL_AND_PEAK:
      mLevel = message.GetDataBufferSWORD(0);
      mPeak = message.GetDataBufferSWORD(2);
      mDriver->UpdateMeterDisplay(mLevel, mPeak);
      break;
    case METER_ATTACK_STEP:
      mAttackStep = UWORDToGain(message.GetDataBufferUWORD(0));
      mDriver->AttackStepSet(mAttackStep);
      break;
    case METER_DECAY_STEP:
      mDecayStep = UWORDToGain(message.GetDataBufferUWORD(0));
      mDriver->DecayStepSet(mDecayStep);
      break;
    case METER_PEAK_HOLD_TIME:
      mPeakHoldTime = message.GetDataBufferUBYTE(0);
      break;
    case METER_PEAK_HOLD:
      mPeakHold = UBYTEToBool(message.GetDataBufferUBYTE(0));
      break;
    case METER_DISPLAY_TOGGLE:
      mDriver->SetDisplayStateToggle(UBYTEToBool(message.GetDataBufferUBYTE(0)));
      break;
  }
  // Listeners get the message as received, not the smoothed level.
  InformOtherObjects(message);
}
