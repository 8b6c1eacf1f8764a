/*
 * Maps 16-bit parameter words to engineering values and back: gain linearly around 0x8000, and Q,
 * frequency and time logarithmically. The three logarithmic encoders invert their decoder's
 * formula and end in ClampToUWORD, so a result outside the word range stops at 0 or 65535. Word 0
 * is set aside for "off" in gains and for exactly zero in times.
 */
#include "Conversions.h"

#include <cmath>

#include "Trace.h"

namespace {
const double Q_STEPS_PER_DECADE = 21504.0;
const double FREQ_STEPS_PER_OCTAVE = 4608.0;
const double LOG10_2 = 0.3010299956639812;
const double TIME_DECADES_PER_STEP = 0.0001678466796875;  // 11 / 65536

// Truncates toward zero and limits to the wire word range.
UWORD ClampToUWORD(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 65535.0) return 65535;
  return UWORD(value);
}
}  // namespace

bool UBYTEToBool(UBYTE value) {
  if (value > 1) ERR_TRACE("Bad conversion to boolean for UBYTE with value 0x%X", value);
  return value != 0;
}

UBYTE BoolToUBYTE(bool value) { return value ? 1 : 0; }

GAIN UWORDToGain(UWORD word) {
  if (word == 0) return GAIN_OFF;
  return GAIN(int(word) - 0x8000);
}

UWORD GainToUWORD(GAIN gain) {
  // The formula below would turn GAIN_OFF into word 1 instead of 0.
  if (gain == GAIN_OFF) return 0;
  return UWORD(int(gain) + 0x8000);
}

double UWORDToQ(UWORD word) { return std::pow(10.0, word / Q_STEPS_PER_DECADE) - 1.0; }

UWORD QToUWORD(double q) { return ClampToUWORD(std::log10(q + 1.0) * Q_STEPS_PER_DECADE); }

double UWORDToFreq(UWORD word) { return 4.0 * std::pow(2.0, word / FREQ_STEPS_PER_OCTAVE); }

UWORD FreqToUWORD(double frequency) {
  return ClampToUWORD(std::log10(frequency * 0.25) / LOG10_2 * FREQ_STEPS_PER_OCTAVE);
}

double UWORDToTime(UWORD word) {
  if (word == 0) return 0.0;
  return std::pow(10.0, (word - 1) * TIME_DECADES_PER_STEP) * 1e-6;
}

UWORD TimeToUWORD(double seconds) {
  if (seconds == 0.0) return 0;
  // Word 1 stands for 1 microsecond, hence the added 1.0.
  return ClampToUWORD(std::log10(seconds / 1e-6) / TIME_DECADES_PER_STEP + 1.0);
}
