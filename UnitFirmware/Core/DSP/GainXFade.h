#pragma once
// A gain that moves to its target either at once or in steps, one step per owner tick.
// Plain data (8 bytes) so owners can keep it in non-volatile storage.
#include "Conversions.h"
#include "VIDurTypes.h"

struct sGainXFade {
  GAIN mCurrentGain;
  GAIN mTargetGain;
  SWORD mStep;
  UWORD mCrossfadeTime;  // 0 = not set

  // Lowest gain a fade starts from or runs to before an off target (-72 dB).
  static const GAIN XFADE_FLOOR = -18432;

  // Sets the target; true when a crossfade was started (time set and crossfade asked),
  // otherwise the current gain jumps to the target.
  bool SetGain(GAIN gain, bool crossfade);
  void CalculateFrameDelta();
  // One step towards the target, never past it; true while the target is not reached.
  bool RampGain();
  bool IsRamping() const { return mCurrentGain != mTargetGain; }
};

static_assert(sizeof(sGainXFade) == 8, "sGainXFade is stored as 8 bytes");
