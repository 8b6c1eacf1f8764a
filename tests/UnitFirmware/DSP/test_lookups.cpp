// Coefficient lookups and gain crossfades.
#include <gtest/gtest.h>

#include <cmath>

#include "DSP/CoeffLookup.h"
#include "DSP/GainXFade.h"
#include "TraceCapture.h"

namespace {

// Entry 0 is the loudest, and each following entry is about 0.1 dB lower. The 1520, 1460 and 1340
// entries thus span about 152, 146 and 134 dB.
TEST(CoeffLookupTest, TablesAndFixedValues) {
  EXPECT_EQ(1520, COEFF_LOOKUP.GetEntryCount(cCoeffLookup::TABLE_S4D27));
  EXPECT_EQ(1460, COEFF_LOOKUP.GetEntryCount(cCoeffLookup::TABLE_S3D24));
  EXPECT_EQ(1340, COEFF_LOOKUP.GetEntryCount(cCoeffLookup::TABLE_S1D23));

  struct sCase {
    const char* mName;
    ULONG mGot;
    ULONG mWant;
  };
  // Gains are in 1/256 dB, so 1536 is +6 dB. The 0 dB words are 2^27, 2^28 and 2^30 for the three
  // tables. GAIN_OFF gives a true 0, whereas the lowest number, -32768 (-128 dB), still gives a
  // small word: 54, and 2 and 8 times that in the other two tables. Gains above a table's top take
  // its entry 0.
  const sCase cases[] = {
      {"S4d27 0 dB", COEFF_LOOKUP.GetCoeffS4d27(0), 0x08000000},
      {"S3d24 0 dB", COEFF_LOOKUP.GetCoeffS3d24(0, false), 0x10000000},
      {"S3d24 0 dB inverted", COEFF_LOOKUP.GetCoeffS3d24(0, true), 0xF0000000},
      {"S1d23 0 dB", COEFF_LOOKUP.GetCoeffS1d23(0), 0x40000000},
      {"S4d27 off", COEFF_LOOKUP.GetCoeffS4d27(GAIN_OFF), 0},
      {"S3d24 off", COEFF_LOOKUP.GetCoeffS3d24(GAIN_OFF, false), 0},
      {"S3d24 off inverted", COEFF_LOOKUP.GetCoeffS3d24(GAIN_OFF, true), 0},
      {"S1d23 off", COEFF_LOOKUP.GetCoeffS1d23(GAIN_OFF), 0},
      {"S4d27 bottom", COEFF_LOOKUP.GetCoeffS4d27(-32768), 0x36},
      {"S3d24 bottom", COEFF_LOOKUP.GetCoeffS3d24(-32768, false), 0x6C},
      {"S1d23 bottom", COEFF_LOOKUP.GetCoeffS1d23(-32768), 0x1B0},
      {"S1d23 +12 dB clamps to +6 dB", COEFF_LOOKUP.GetCoeffS1d23(3072), 0x7FB260B5},
      {"S1d23 +6 dB", COEFF_LOOKUP.GetCoeffS1d23(1536), 0x7FB260B5},
      {"S4d27 max", COEFF_LOOKUP.GetCoeffS4d27(32767), COEFF_LOOKUP.GetEntry(cCoeffLookup::TABLE_S4D27, 0)},
  };
  for (const sCase& c : cases) EXPECT_EQ(c.mWant, c.mGot) << c.mName;
}

TEST(CoeffLookupTest, EntriesFallByAboutATenthOfADecibel) {
  for (int t = 0; t < cCoeffLookup::NUMBER_OF_TABLES; ++t) {
    const cCoeffLookup::eTable table = cCoeffLookup::eTable(t);
    const UWORD n = COEFF_LOOKUP.GetEntryCount(table);
    // Starts at 1 because each entry is compared with the one before it.
    for (UWORD i = 1; i < n; ++i) {
      const ULONG entry = COEFF_LOOKUP.GetEntry(table, i);
      if (entry < 100000) break;  // truncation dominates below
      const double ratio = double(entry) / COEFF_LOOKUP.GetEntry(table, UWORD(i - 1));
      ASSERT_NEAR(-0.1, 20.0 * std::log10(ratio), 0.005) << "table " << t << " entry " << i;
    }
  }
  // -6 dB through each table, within one step.
  EXPECT_NEAR(0.5012, COEFF_LOOKUP.GetCoeffS4d27(-1536) / 134217728.0, 0.006);
  // One 0.1 dB step near 0.5012 is about 0.0058, hence the tolerance. Each divisor is the 0 dB
  // word of its table.
  EXPECT_NEAR(0.5012, COEFF_LOOKUP.GetCoeffS1d23(-1536) / 1073741824.0, 0.006);
}

// --- Crossfade

sGainXFade Fade(GAIN current, GAIN target, UWORD time) {
  // Field order is current gain, target gain, step, time; the step starts at 0 and is left for the
  // code under test to work out.
  sGainXFade f{current, target, 0, time};
  return f;
}

TEST(GainXFadeTest, SetGainJumpsUnlessATimeIsSetAndACrossfadeAsked) {
  // With no time set, even a request to crossfade jumps straight to the gain and returns false.
  sGainXFade f = Fade(0, 0, 0);
  EXPECT_FALSE(f.SetGain(-1536, true));
  EXPECT_EQ(-1536, f.mCurrentGain);
  f.mCrossfadeTime = 10;
  EXPECT_FALSE(f.SetGain(-3072, false));
  EXPECT_EQ(-3072, f.mCurrentGain);
  // True means that a fade has been set up. The current gain has not moved yet; RampGain moves it.
  EXPECT_TRUE(f.SetGain(0, true));
  EXPECT_EQ(-3072, f.mCurrentGain);
  EXPECT_EQ(0, f.mTargetGain);
  // The division is done in integers before the factor 4: 3072 / 10 is 307, so the step is 1228
  // and not 1229.
  EXPECT_EQ(4 * (3072 / 10), f.mStep);
}

TEST(GainXFadeTest, OffToZeroDecibelsOverOneHundred) {
  sGainXFade f = Fade(GAIN_OFF, GAIN_OFF, 100);
  EXPECT_TRUE(f.SetGain(0, true));
  // A fade that starts from off begins at -72 dB (-18432), since off is not a level that can be
  // stepped from.
  EXPECT_EQ(-18432, f.mCurrentGain);
  // 4 * (18432 / 100) = 4 * 184.
  EXPECT_EQ(736, f.mStep);
  int calls = 0;
  while (f.RampGain()) ++calls;
  ++calls;  // the call that reached the target
  // 25 steps of 736 cover 18400 of the 18432. The 26th covers the last 32, stops on the target and
  // returns false, which is why it is counted separately.
  EXPECT_EQ(26, calls);
  EXPECT_EQ(0, f.mCurrentGain);
}

TEST(GainXFadeTest, StepRules) {
  struct sCase {
    const char* mName;
    GAIN mCurrent, mTarget;
    UWORD mTime;
    SWORD mStep;
    GAIN mCurrentAfter;
  };
  const sCase cases[] = {
      {"equal", -100, -100, 5, 0, -100},
      {"small rise rounds to +1", 0, 3, 100, 1, 0},
      {"small fall rounds to -1", 0, -3, 100, -1, 0},
      {"truncates toward zero", 0, -1001, 100, -40, 0},
      {"off target counts as -72 dB", 0, GAIN_OFF, 100, -736, 0},
      // 32-bit difference: +127.99 dB from off must point up and clamp.
      {"far rise clamps", GAIN_OFF, 32767, 1, 32767, -18432},
      {"above +56 dB from off", GAIN_OFF, 14400, 10, 4 * (32832 / 10), -18432},
      {"far fall clamps", 32767, -32000, 1, -32768, 32767},
      {"below the floor to off", -20000, GAIN_OFF, 50, -1, -20000},
  };
  for (const sCase& c : cases) {
    sGainXFade f = Fade(c.mCurrent, c.mTarget, c.mTime);
    f.CalculateFrameDelta();
    EXPECT_EQ(c.mStep, f.mStep) << c.mName;
    // Only a start from off changes the current gain, to -18432; all others keep it.
    EXPECT_EQ(c.mCurrentAfter, f.mCurrentGain) << c.mName;
  }
  cTraceCapture traces;
  sGainXFade f = Fade(0, -100, 0);
  // A value that the calculation would not produce, so that an untouched step can be recognised.
  f.mStep = 7;
  f.CalculateFrameDelta();
  EXPECT_EQ(1, traces.Count("No Crossfade time set"));
  EXPECT_EQ(7, f.mStep);
  EXPECT_EQ(0, f.mCurrentGain);
}

// Every fade ends exactly on its target in a bounded number of ramps, never passing it.
TEST(GainXFadeTest, RampsReachTheTargetWithoutOvershoot) {
  const GAIN gains[] = {GAIN_OFF, -32000, -18432, -18000, -1536, 0, 1536, 14400, 32767};
  for (GAIN from : gains) {
    for (GAIN to : gains) {
      for (UWORD time : {UWORD(1), UWORD(7), UWORD(100), UWORD(65535)}) {
        sGainXFade f = Fade(from, from, time);
        f.SetGain(to, true);
        // Read after SetGain, which may have lifted a start at off to -72 dB.
        const SLONG start = f.mCurrentGain;
        int calls = 0;
        while (f.RampGain()) {
          ++calls;
          const SLONG now = f.mCurrentGain;
          // A fade to off is checked only by its end and its length, because the target is not an
          // ordinary level to stay within.
          if (to != GAIN_OFF) {
            ASSERT_TRUE(to >= start ? (now >= start && now <= to) : (now <= start && now >= to))
                << from << " -> " << to << " time " << time << " at " << now;
          }
          // The slowest case moves by 1 per call: -32000 to 32767 takes 64767 calls at time 65535.
          ASSERT_LT(calls, 70000) << from << " -> " << to << " time " << time;
        }
        ASSERT_EQ(to, f.mCurrentGain) << from << " -> " << to << " time " << time;
      }
    }
  }
}

}  // namespace
