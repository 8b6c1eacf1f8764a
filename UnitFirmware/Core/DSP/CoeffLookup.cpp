/*
 * Replaces a power function per gain change by a table read. The constructor fills three tables,
 * highest gain first, and Lookup turns a gain into an index by linear scaling. The tables do not
 * change after construction, so lookups share no changing state.
 */
#include "CoeffLookup.h"

#include <cmath>
#include <cstdint>

// The tops are 24, 18 and 6 dB and the bottom is -128 dB, which gives 1520, 1460 and 1340 entries.
cCoeffLookup COEFF_LOOKUP(10, -32768, 6144, 4608, 1536);

namespace {
const double SCALES[cCoeffLookup::NUMBER_OF_TABLES] = {134217728.0, 268435456.0, 1073741824.0};  // 2^27, 2^28, 2^30
}

cCoeffLookup::cCoeffLookup(UWORD stepsPerdB, SWORD bottom, SWORD top1, SWORD top2, SWORD top3) {
  const SWORD tops[NUMBER_OF_TABLES] = {top1, top2, top3};
  for (int t = 0; t < NUMBER_OF_TABLES; ++t) Build(mTables[t], stepsPerdB, bottom, tops[t], SCALES[t]);
}

cCoeffLookup::~cCoeffLookup() = default;

void cCoeffLookup::Build(sTable& table, UWORD stepsPerdB, SWORD bottom, SWORD top, double scale) {
  SLONG count = SLONG(stepsPerdB) * (SLONG(top) / 256 - SLONG(bottom) / 256);
  if (count < 1) count = 1;
  if (count > 0xFFFF) count = 0xFFFF;
  table.mCount = UWORD(count);
  table.mTop = top;
  table.mSpan = SLONG(bottom) - SLONG(top);
  table.mEntries.reset(new ULONG[table.mCount]);
  for (SLONG i = 0; i < count; ++i) {
    const SWORD gain = SWORD(int64_t(top) + (int64_t(i) * table.mSpan) / count);
    // Gain / 256 is in dB and dB / 20 is the power of ten, hence 5120.
    const double linear = std::pow(10.0, double(gain) / 5120.0) * scale;
    table.mEntries[i] = linear >= 4294967295.0 ? 0xFFFFFFFFu : ULONG(linear);
  }
}

ULONG cCoeffLookup::Lookup(eTable which, GAIN gain) const {
  // Off needs its own case because even the lowest entries of COEFF_LOOKUP are not zero.
  if (gain == GAIN_OFF) return 0;
  const sTable& table = mTables[which];
  if (table.mSpan == 0) return table.mEntries[0];
  // For 0 dB in the first table this is 1520 * (0 - 6144) / -38912 = 240, whose entry is 2^27.
  // Truncation picks the entry at or just above the requested gain.
  const int64_t index = (int64_t(table.mCount) * (int64_t(gain) - table.mTop)) / table.mSpan;
  if (index < 1) return table.mEntries[0];
  if (index >= int64_t(table.mCount)) return table.mEntries[table.mCount - 1];
  return table.mEntries[index];
}

ULONG cCoeffLookup::GetEntry(eTable table, UWORD index) const {
  const sTable& t = mTables[table];
  return index < t.mCount ? t.mEntries[index] : 0;
}
