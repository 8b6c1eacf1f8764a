#pragma once
// Gain (1/256 dB, GAIN_OFF = off) to linear fixed-point coefficient through three tables
// built once, in steps of 1/stepsPerdB dB from each table's top gain down to bottom.
#include <memory>
#include "Conversions.h"
#include "VIDurTypes.h"

class cCoeffLookup {
public:
  enum eTable { TABLE_S4D27 = 0, TABLE_S3D24 = 1, TABLE_S1D23 = 2, NUMBER_OF_TABLES = 3 };

  cCoeffLookup(UWORD stepsPerdB, SWORD bottom, SWORD top1, SWORD top2, SWORD top3);
  ~cCoeffLookup();
  cCoeffLookup(const cCoeffLookup&) = delete;
  cCoeffLookup& operator=(const cCoeffLookup&) = delete;

  // 0 dB = 2^27.
  ULONG GetCoeffS4d27(GAIN gain) const { return Lookup(TABLE_S4D27, gain); }
  // 0 dB = 2^28; invert negates the result (polarity).
  ULONG GetCoeffS3d24(GAIN gain, bool invert) const {
    ULONG v = Lookup(TABLE_S3D24, gain);
    return invert ? ULONG(0u - v) : v;
  }
  // 0 dB = 2^30.
  ULONG GetCoeffS1d23(GAIN gain) const { return Lookup(TABLE_S1D23, gain); }

  UWORD GetEntryCount(eTable table) const { return mTables[table].mCount; }
  ULONG GetEntry(eTable table, UWORD index) const;

private:
  struct sTable {
    UWORD mCount;
    SWORD mTop;
    std::unique_ptr<ULONG[]> mEntries;
    SLONG mSpan;  // bottom - top
  };
  void Build(sTable& table, UWORD stepsPerdB, SWORD bottom, SWORD top, double scale);
  ULONG Lookup(eTable table, GAIN gain) const;

  sTable mTables[NUMBER_OF_TABLES];
};

extern cCoeffLookup COEFF_LOOKUP;
