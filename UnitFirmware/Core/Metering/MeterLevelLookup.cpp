#include "MeterLevelLookup.h"

// Built without floating-point contraction: every product and sum is rounded to single
// precision on its own, so the table is the same on every compiler.

namespace {
struct sQuartic {
  int mLast;
  float mC4, mC3, mC2, mC1, mC0;
};

// (((c4 x + c3) x - c2) x + c1) x - c0 over entries up to mLast.
const sQuartic QUARTICS[] = {
    {6, -2.6289199325066035e17f, 355136014647296.0f, 183865098240.0f, 50089532.0f, 24000.865234375f},
    {62, -64182619734016.0f, 693625094144.0f, 2872892160.0f, 6261191.5f, 19377.044921875f},
    {510, -15669583872.0f, 1354736384.0f, 44888940.0f, 782648.9375f, 14753.2236328125f},
    {4094, -3825582.25f, 2645969.5f, 701389.6875f, 97831.1171875f, 10129.40234375f},
};

// ((a x - b) x + c) x - d from entry 4095 on.
const float CUBIC_A = 4465.51708984375f;
const float CUBIC_B = 11887.314453125f;
const float CUBIC_C = 13108.21484375f;
const float CUBIC_D = 5671.6298828125f;

GAIN Entry(int index) {
  const float x = float(index) / 16384.0f;
  float value;
  const sQuartic* q = nullptr;
  for (const sQuartic& candidate : QUARTICS) {
    if (index <= candidate.mLast) {
      q = &candidate;
      break;
    }
  }
  if (q) {
    float v = q->mC4 * x;
    v = v + q->mC3;
    v = v * x;
    v = v - q->mC2;
    v = v * x;
    v = v + q->mC1;
    v = v * x;
    value = v - q->mC0;
  } else {
    float v = CUBIC_A * x;
    v = v - CUBIC_B;
    v = v * x;
    v = v + CUBIC_C;
    v = v * x;
    value = v - CUBIC_D;
  }
  return GAIN(int(value));  // truncation toward zero
}
}  // namespace

cMeterLevelTodBConvertLookup::cMeterLevelTodBConvertLookup() {
  mTable[0] = GAIN_OFF;
  for (int i = 1; i < NUMBER_OF_ENTRIES; ++i) mTable[i] = Entry(i);
}

const cMeterLevelTodBConvertLookup gMeterTodBLookup;
