#pragma once
// Breakpoint lookups: a gain word to a fader position.
#include "VIDurTypes.h"

// Gain wire words of fader positions 0 (off) to 255 (+10 dB).
extern const UWORD LEVEL_FADER_LOOKUP[256];

class cNonLinearLookup {
public:
  cNonLinearLookup(const UWORD* table, UBYTE lastIndex) : mTable(table), mLastIndex(lastIndex) {}
  cNonLinearLookup(const cNonLinearLookup&) = default;
  cNonLinearLookup& operator=(const cNonLinearLookup&) = default;

  // Smallest position whose entry is not below value, limited to the last index.
  UBYTE GetIndex(UWORD value) const;
  // Traces every neighbouring pair that is not strictly ascending.
  void Diagnose() const;
  UBYTE GetLastIndex() const { return mLastIndex; }
  UWORD GetEntry(UBYTE index) const { return mTable[index > mLastIndex ? mLastIndex : index]; }

private:
  const UWORD* mTable;
  UBYTE mLastIndex;
};

class cFaderLookup : public cNonLinearLookup {
public:
  explicit cFaderLookup(UBYTE lastIndex) : cNonLinearLookup(LEVEL_FADER_LOOKUP, lastIndex) {}
};

// The level fader table as 255 positions, shared by every wall-controller rotary with a
// non-linear taper.
extern const cFaderLookup NON_LINEAR_LEVEL_FADER_LOOKUP;
