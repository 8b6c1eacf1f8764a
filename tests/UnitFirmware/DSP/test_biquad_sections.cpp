// Parametric band sections: the words of every type against vectors worked out from the
// formulas, the flat (bypass) sections and the limits a band is computed with.
#include <gtest/gtest.h>

#include <QMetaEnum>
#include <cmath>

#include "Conversions.h"
#include "DSP/BiquadFunctions.h"
#include "ProcessingBlocks/ParametricEQBand.h"
#include "TraceCapture.h"

using namespace nParametricEQ;
using namespace nPEQ;

namespace {

// Checks the five coefficient words that ComputeBandWords produces for one filter band: first
// against fixed vectors, then between settings that must agree, and last with settings outside the
// limits. Words() packs raw band settings, runs the computation with this shared 96 kHz setup and
// hands the words back signed. A word is the coefficient times 2^28 plus 8, so 1.0 gives 268435464
// and 0.0 gives 8. Feedback terms are stored with the sign that lets them be added, so in a flat
// bell they are the negated second and third coefficients, apart from the 8.
const sFilterSetup SETUP = {1.0, 1.0 / 96000.0, 96000.0, 268435456.0, false};

// Gain has 256 steps per dB and Q 256 steps per unit, so 1536 is +6 dB and 512 is Q 2. The words
// are returned as SLONG so that negative coefficients compare with the signed vectors below.
std::vector<SLONG> Words(int band, UBYTE type, SWORD gain, UWORD code, UWORD q, bool bypass = false) {
  sBand settings;
  settings.mType = type;
  settings.mGain = gain;
  settings.mFrequency = code;
  settings.mQ = q;
  ULONG words[WORDS];
  ComputeBandWords(SETUP, band, settings, bypass, words);
  return std::vector<SLONG>(words, words + WORDS);
}

// Some types take their section from the band number: PEQ_HPASS_BUTT_18 puts a second-order
// section on an even band and a first-order one on an odd band, where the third and fifth words
// are 8, a zero coefficient. Limits show here too: code 10699 is 20 Hz, so Q 10 (2560) is cut to
// 0.15 * 20 = 3, and the 12 dB low pass is computed at 40 Hz while the high pass stays at 20 Hz.
TEST(BiquadSectionTest, GoldenWordsOfEveryType) {
  struct sCase {
    const char* mName;
    int mBand;
    UBYTE mType;
    SWORD mGain;
    UWORD mCode;
    UWORD mQ;
    std::vector<SLONG> mWords;
  } cases[] = {
      {"bell +6", 0, PEQ_BELL, 1536, 36707, 256, {286435489, -499627232, 214264017, 499627248, -232264027}},
      {"bell Q limited to 0.15 f", 0, PEQ_BELL, 1536, 10699, 2560,
       {268564104, -536611939, 268048318, 536611955, -268176942}},
      {"bell +15", 0, PEQ_BELL, 3840, 36707, 256, {307698393, -518773173, 212188143, 518773189, -251451056}},
      {"constant-Q bell -6", 0, PEQ_BELL_CONSTANT_Q, -1536, 36707, 256,
       {260230408, -502893304, 243742180, 502893320, -235537108}},
      {"low shelf +6", 0, PEQ_LFSHELF, 1536, 18327, 512, {269585862, -264973301, 8, 266123715, 8}},
      {"high shelf +6", 7, PEQ_HFSHELF, 1536, 49643, 512, {508895658, -455234415, 8, 214774236, 8}},
      {"low pass 12 at the 40 Hz floor", 0, PEQ_LPASS_BUTT_12, 0, 10699, 512,
       {467, 926, 467, 535877065, -267443429}},
      {"low pass first order", 0, PEQ_LPASS_1ST_ORDER, 0, 36707, 512, {8509941, 8509941, 8, 251415596, 8}},
      {"high pass 12 at 100 Hz", 0, PEQ_HPASS_BUTT_12, 0, 21398, 512,
       {267196179, -534392335, 267196179, 534386629, -265962600}},
      {"high pass 12 at 20 Hz, no floor", 0, PEQ_HPASS_BUTT_12, 0, 10699, 512,
       {268187131, -536374239, 268187131, 536374025, -267939012}},
      {"high pass 18, even band", 2, PEQ_HPASS_BUTT_18, 0, 36707, 512,
       {259656028, -519312032, 259656028, 518755397, -251433227}},
      {"high pass 18, odd band", 3, PEQ_HPASS_BUTT_18, 0, 36707, 512, {259925530, -259925514, 8, 251415596, 8}},
      {"high pass 24, even band", 4, PEQ_HPASS_BUTT_24, 0, 36707, 512,
       {252867110, -505734197, 252867110, 505192116, -237840838}},
      {"high pass 24, odd band", 5, PEQ_HPASS_BUTT_24, 0, 36707, 512,
       {261599877, -523199731, 261599877, 522638929, -255325093}},
      {"notch index 2", 0, PEQ_NOTCH, 0, 36707, 512, {268435464, -535721191, 268435464, 534318689, -267031759}},
      {"notch index 7 clamped to 3", 0, PEQ_NOTCH, 0, 36707, 1792,
       {268435464, -535721191, 268435464, 533968863, -266682215}},
  };
  for (const sCase& c : cases) EXPECT_EQ(Words(c.mBand, c.mType, c.mGain, c.mCode, c.mQ), c.mWords) << c.mName;

  // The one vector not on a frequency code: exactly 1000 Hz, Q 1.
  double b[WORDS];
  // Calling the formula directly avoids the rounding of a frequency code: 36707 is only close to
  // 1000 Hz, so its first word is 286435489 against 286433809 here.
  cBiquadFunctions::Bell(6.0, 1000.0, 1.0, 1.0, 1.0 / 96000.0, b[0], b[1], b[2], b[3], b[4]);
  std::vector<SLONG> words;
  for (double c : b) words.push_back(SLONG(cBiquadFunctions::CoefficientToWord(c)));
  EXPECT_EQ(words, (std::vector<SLONG>{286433809, -499630817, 214269075, 499630833, -232267404}));
}

// Pairs whose words must agree: the types that share a formula, and a bypassed band with
// the flat section of its type.
TEST(BiquadSectionTest, SharedFormulasAndFlatSections) {
  EXPECT_EQ(Words(0, PEQ_LPASS_LWR_12, 0, 36707, 512), Words(0, PEQ_LPASS_1ST_ORDER, 0, 36707, 512));
  EXPECT_EQ(Words(0, PEQ_HPASS_LWR_12, 0, 36707, 512), Words(3, PEQ_HPASS_BUTT_18, 0, 36707, 512));
  EXPECT_EQ(Words(0, PEQ_HPASS_1ST_ORDER, 0, 36707, 512), Words(3, PEQ_HPASS_BUTT_18, 0, 36707, 512));
  // These words must agree although the bands are 0 and 1, whereas the BUTT_18 comparisons need an
  // odd band to get the first-order section.
  EXPECT_EQ(Words(0, PEQ_HPASS_LWR_24, 0, 36707, 512), Words(1, PEQ_HPASS_BUTT_12, 0, 36707, 512));
  EXPECT_EQ(Words(1, PEQ_LPASS_BUTT_18, 0, 36707, 512), Words(0, PEQ_LPASS_1ST_ORDER, 0, 36707, 512));
  EXPECT_NE(Words(0, PEQ_LPASS_LWR_24, 0, 10699, 512), Words(0, PEQ_LPASS_BUTT_12, 0, 10699, 512))
      << "only the Butterworth low passes stop at 40 Hz";

  // A 0 dB bell is an exact pass-through: 2^28 + 8, the rest cancel.
  for (UBYTE type = PEQ_BELL_CONSTANT_Q; type <= PEQ_NOTCH; ++type) {
    // The shelves are first-order sections with a flat form of their own, so they are compared
    // with their 0 dB settings after the loop.
    if (type == PEQ_LFSHELF || type == PEQ_HFSHELF) continue;
    const std::vector<SLONG> bypassed = Words(0, type, 1536, 36707, 512, true);
    EXPECT_EQ(bypassed[0], 268435464) << int(type);
    double b[WORDS];
    // At 0 dB the signal passes unchanged whatever the Q, but the other four words still depend on
    // it. Comparing with 2.41 pins the Q these flat sections use in place of the band's own 512 /
    // 256 = 2.
    cBiquadFunctions::Bell(0.0, UWORDToFreq(36707), 2.41, 1.0, 1.0 / 96000.0, b[0], b[1], b[2], b[3], b[4]);
    for (int k = 0; k < WORDS; ++k)
      EXPECT_EQ(bypassed[k], SLONG(cBiquadFunctions::CoefficientToWord(b[k]))) << int(type) << " word " << k;
  }
  EXPECT_EQ(Words(0, PEQ_BELL, 1536, 36707, 700, true)[0], 268435464);
  EXPECT_EQ(Words(0, PEQ_LFSHELF, 1536, 18327, 512, true), Words(0, PEQ_LFSHELF, 0, 18327, 512));
  EXPECT_EQ(Words(7, PEQ_HFSHELF, 1536, 49643, 512, true), Words(7, PEQ_HFSHELF, 0, 49643, 512));
}

// Degenerate settings are computed within limits; words stay finite and in range.
TEST(BiquadSectionTest, DegenerateSettingsAreComputedWithinLimits) {
  cTraceCapture traces;
  // An unknown type gives five zero coefficients, each stored as 8. Bypass does not turn it into a
  // pass-through: type 99 below gives the same words.
  EXPECT_EQ(Words(0, 17, 1536, 36707, 512), (std::vector<SLONG>{8, 8, 8, 8, 8}));
  EXPECT_TRUE(traces.Contains("Unknown filter type!!"));
  EXPECT_EQ(Words(0, 99, 0, 36707, 512, true), (std::vector<SLONG>{8, 8, 8, 8, 8}));
  const QMetaEnum types = QMetaEnum::fromType<eParametricEqType>();
  EXPECT_STREQ(types.valueToKey(PEQ_NOTCH), "PEQ_NOTCH");
  EXPECT_EQ(types.keyToValue("PEQ_ALLPASS_2ND_ORDER"), 22);

  // Q code 128 is 128 / 256 = 0.5, so the codes 0 and 3 must both give the words of 128, for the
  // bell also in bypass.
  EXPECT_EQ(Words(0, PEQ_BELL, 1536, 36707, 0), Words(0, PEQ_BELL, 1536, 36707, 128)) << "Q at least 0.5";
  EXPECT_EQ(Words(0, PEQ_BELL_CONSTANT_Q, 1536, 36707, 3), Words(0, PEQ_BELL_CONSTANT_Q, 1536, 36707, 128));
  EXPECT_EQ(Words(0, PEQ_BELL, 1536, 36707, 0, true), Words(0, PEQ_BELL, 1536, 36707, 128, true));
  for (UBYTE type = PEQ_BELL; type <= PEQ_NOTCH; ++type) {
    // The two codes can only agree if the frequency is capped no higher than that of code 56622.
    EXPECT_EQ(Words(0, type, 3840, 65535, 512), Words(0, type, 3840, 56622, 512)) << "f limited: " << int(type);
    // 0x7FFFFFFF is the largest positive word, so a coefficient clipped at the top would show
    // here.
    for (SLONG w : Words(0, type, 3840, 65535, 0)) EXPECT_NE(w, SLONG(0x7FFFFFFF)) << int(type);
  }
}

}  // namespace
