#pragma once
// Conversions between parameter wire words and engineering values.
#include "VIDurTypes.h"

// Gain in 1/256 dB; GAIN_OFF means off.
typedef int16_t GAIN;
static const GAIN GAIN_OFF = -32767;

bool UBYTEToBool(UBYTE value);
UBYTE BoolToUBYTE(bool value);

GAIN UWORDToGain(UWORD word);
UWORD GainToUWORD(GAIN gain);

double UWORDToQ(UWORD word);
UWORD QToUWORD(double q);  // clamped to 0..65535

double UWORDToFreq(UWORD word);
UWORD FreqToUWORD(double frequency);

double UWORDToTime(UWORD word);  // seconds
UWORD TimeToUWORD(double seconds);  // clamped to 0..65535
