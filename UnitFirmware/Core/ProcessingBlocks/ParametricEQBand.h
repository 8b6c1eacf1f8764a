#pragma once
// What the parametric EQ's DSP object and intermediate share: the band record of their
// messages, the band settings, and the band refresh that turns settings into five words.
//
// Band record, 28 bytes big-endian: five ULONG words b0, b1, b2, c3, c4 (truncate(c * M) + 8),
// SWORD gain (1/256 dB), UWORD frequency code (f = 4 * 2^(code / 4608)), UWORD Q * 256,
// UBYTE type (nPEQ::eParametricEqType), UBYTE band bypass.
//   band message (4096):      UBYTE band, band record                    29 bytes
//   all bands (4097):         n band records, UBYTE EQ bypass           28 n + 1 bytes
//   status (10, 11, 14):      UBYTE version 3, n band records, EQ bypass 28 n + 2 bytes
#include "ParametricEqRows.h"
#include "VIDurTypes.h"

class cStatusCodec;
class cVIDurMessage;

namespace nParametricEQ {

// Band counts, band record lengths, frequency codes and Q words: ParametricEqRows.h.

// One band's settings and words.
struct sBand {
  ULONG mWords[WORDS] = {8, 8, 8, 8, 8};
  SWORD mGain = 0;
  UWORD mFrequency = 0;
  UWORD mQ = 0;
  UBYTE mType = 0;
  UBYTE mBypass = 0;

  bool SameSettings(const sBand& o) const {
    return mGain == o.mGain && mFrequency == o.mFrequency && mQ == o.mQ && mType == o.mType && mBypass == o.mBypass;
  }
  bool SameWords(const sBand& o) const;
};

// A band message.
struct sBandMessage {
  UBYTE mNumber = 0;
  sBand mBand;
};

// n band records and the EQ bypass, with the status's version when it is one.
struct sAllBands {
  explicit sAllBands(UBYTE bands) : mBands(bands) {}
  UBYTE mVersion = 3;
  UBYTE mBands;
  sBand mBand[MAX_BANDS];
  UBYTE mBypass = 0;
};

void BandRecordLayout(cStatusCodec& codec, sBand& band);
void BandMessageLayout(cStatusCodec& codec, sBandMessage& message);
void AllBandsLayout(cStatusCodec& codec, sAllBands& all);
// The status: version 3 written; 1, 2 and 3 read.
void StatusLayout(cStatusCodec& codec, sAllBands& all);
// A band message for an EQ of `bands` bands; false (traced) for a band number out of range.
bool ReadBandMessage(const cVIDurMessage& message, const char* objectName, UBYTE bands, sBandMessage& band);

// What a band is computed with.
struct sFilterSetup {
  double mScale;       // S
  double mPeriod;      // T
  double mRate;        // fs
  double mMultiplier;  // M
  bool mWidthMode;
};

// The band refresh: the words of band number `band` from its settings (its words are not
// read). Flat coefficients when the band or the whole EQ is bypassed, else the section of
// its type; an unknown type gives five words of 8. Computed with the frequency code
// limited to 20 kHz and a bell's Q to at least 0.5; the settings themselves stay as sent.
void ComputeBandWords(const sFilterSetup& setup, int band, const sBand& settings, bool eqBypassed,
                      ULONG words[WORDS]);

}  // namespace nParametricEQ
