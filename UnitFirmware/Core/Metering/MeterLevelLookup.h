#pragma once
// Raw meter value (15 bits) to level in 1/256 dB, one table shared by every meter.
#include "Conversions.h"
#include "VIDurTypes.h"

class cMeterLevelTodBConvertLookup {
public:
  static const int NUMBER_OF_ENTRIES = 16384;

  cMeterLevelTodBConvertLookup();

  // Values above 32767 are full scale (0 dB); otherwise entry value / 2.
  GAIN GetdBFromMeter(ULONG value) const { return value > 32767 ? GAIN(0) : mTable[value >> 1]; }
  GAIN GetEntry(int index) const { return (index >= 0 && index < NUMBER_OF_ENTRIES) ? mTable[index] : GAIN_OFF; }

private:
  GAIN mTable[NUMBER_OF_ENTRIES];
};

extern const cMeterLevelTodBConvertLookup gMeterTodBLookup;
