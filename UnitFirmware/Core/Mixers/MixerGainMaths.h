#pragma once
// Gain arithmetic of the mixers: 32-bit sums, limited to -32767 (off) .. 32767 and
// narrowed to GAIN only after limiting. A value at or below -32767 counts as off.
#include "Conversions.h"
#include "DSP/CoeffLookup.h"
#include "VIDurTypes.h"

namespace nMixerGain {

// Coefficients are 0 below this gain (about -103.9 dB).
static const GAIN MINIMUM_COEFFICIENT_GAIN = -26603;
// Attenuation of one side of a stereo source summed into a mono destination (-6 dB).
static const SLONG STEREO_TO_MONO_GAIN = 1536;

inline bool IsOff(SLONG gain) { return gain <= GAIN_OFF; }

inline GAIN Limit(SLONG gain) {
  if (gain < GAIN_OFF) return GAIN_OFF;
  if (gain > 32767) return GAIN(32767);
  return GAIN(gain);
}

// A sum of gains: any off operand makes the result off.
class cSum {
public:
  void Add(SLONG gain) {
    if (nMixerGain::IsOff(gain))
      mOff = true;
    else
      mTotal += gain;
  }
  bool IsOff() const { return mOff; }
  SLONG Raw() const { return mTotal; }
  GAIN Result() const { return mOff ? GAIN_OFF : Limit(mTotal); }

private:
  SLONG mTotal = 0;
  bool mOff = false;
};

// Crosspoint coefficient of a gain: 0 below MINIMUM_COEFFICIENT_GAIN, else S4.27 >> 4.
inline ULONG MatrixCoefficient(GAIN gain) {
  return gain < MINIMUM_COEFFICIENT_GAIN ? 0 : COEFF_LOOKUP.GetCoeffS4d27(gain) >> 4;
}

}  // namespace nMixerGain
