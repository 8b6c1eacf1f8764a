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
#include "VIDurTypes.h"

class cStatusCodec;
class cVIDurMessage;

namespace nParametricEQ {

static constexpr UBYTE MAX_BANDS = 8;
static constexpr int WORDS = 5;
static constexpr VX_NET_DATA_SCALE BAND_RECORD_LENGTH = 28;
static constexpr VX_NET_DATA_SCALE BAND_MESSAGE_LENGTH = 1 + BAND_RECORD_LENGTH;
inline VX_NET_DATA_SCALE AllBandsLength(UBYTE bands) { return VX_NET_DATA_SCALE(bands) * BAND_RECORD_LENGTH + 1; }

// Frequency codes (f = 4 * 2^(code / 4608)); they are the codes the tables hold, not what
// FreqToUWORD gives for the round figure.
enum eFrequencyCode : UWORD {
  CODE_20_HZ = 10699,
  CODE_50_HZ = 16791,
  CODE_63_HZ = 18327,
  CODE_100_HZ = 21398,
  CODE_200_HZ = 26007,
  CODE_400_HZ = 30615,
  CODE_800_HZ = 35223,
  CODE_1_KHZ = 36707,
  CODE_1600_HZ = 39831,
  CODE_2500_HZ = 42798,
  CODE_4_KHZ = 45922,
  CODE_5_KHZ = 47406,
  CODE_7_KHZ = 49643,
  CODE_8_KHZ = 50530,
  CODE_10_KHZ = 52014,
  CODE_20_KHZ = 56622,
};

// Q words (Q * 256).
static constexpr UWORD DEFAULT_Q_WORD = 512;  // Q 2.0
// What a bell's Q is at least computed with (Q 0.5).
static constexpr UWORD MIN_BELL_Q_WORD = 128;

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
