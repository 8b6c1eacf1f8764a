#include "GainXFade.h"

#include "Trace.h"

bool sGainXFade::SetGain(GAIN gain, bool crossfade) {
  mTargetGain = gain;
  if (mCrossfadeTime != 0 && crossfade) {
    CalculateFrameDelta();
    return true;
  }
  mCurrentGain = mTargetGain;
  return false;
}

void sGainXFade::CalculateFrameDelta() {
  if (mCrossfadeTime == 0) {
    ERR_TRACE("No Crossfade time set");
    return;
  }
  if (mCurrentGain == mTargetGain) {
    mStep = 0;
    return;
  }
  if (mCurrentGain == GAIN_OFF) mCurrentGain = XFADE_FLOOR;
  if (mTargetGain == GAIN_OFF && mCurrentGain <= XFADE_FLOOR) {
    // Already at or below the floor: the next ramp goes off.
    mStep = -1;
    return;
  }
  const SLONG target = mTargetGain == GAIN_OFF ? XFADE_FLOOR : mTargetGain;
  // 32-bit difference: a 16-bit one wraps for targets far above an off start.
  const SLONG difference = target - SLONG(mCurrentGain);
  SLONG step = 4 * (difference / SLONG(mCrossfadeTime));
  if (step > 32767) step = 32767;
  if (step < -32768) step = -32768;
  if (step == 0) step = difference > 0 ? 1 : -1;
  mStep = SWORD(step);
}

bool sGainXFade::RampGain() {
  if (mCurrentGain == mTargetGain) return false;
  const SLONG next = SLONG(mCurrentGain) + mStep;
  if (mStep == 0) {
    mCurrentGain = mTargetGain;
  } else if (mTargetGain == GAIN_OFF) {
    // Towards off: below the floor the gain goes off.
    mCurrentGain = (mStep > 0 || next < XFADE_FLOOR) ? GAIN_OFF : GAIN(next);
  } else if (mStep > 0) {
    mCurrentGain = next >= mTargetGain ? mTargetGain : GAIN(next);
  } else {
    mCurrentGain = next <= mTargetGain ? mTargetGain : GAIN(next);
  }
  return mCurrentGain != mTargetGain;
}
