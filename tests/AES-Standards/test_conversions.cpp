/*
 * Checks conversions between control words and physical values (gain, frequency, Q, time,
 * booleans) and the fader table that maps positions to gain words. Each pair is pinned at chosen
 * points and at its clamped ends. The table test decodes entries through UWORDToGain, so a change
 * to the gain scale shows up there as well. Tests of logged messages create the cTraceCapture
 * before the call that logs.
 */
#include <gtest/gtest.h>

#include "Conversions.h"
#include "NonLinearLookup.h"
#include "TraceCapture.h"

TEST(Conversions, BoolWords) {
  cTraceCapture capture;
  EXPECT_FALSE(UBYTEToBool(0));
  EXPECT_TRUE(UBYTEToBool(1));
  EXPECT_EQ(capture.Count("Bad conversion"), 0);
  EXPECT_TRUE(UBYTEToBool(2));
  // The tab ends the logged value, so a longer number such as 0x2F would not match.
  EXPECT_TRUE(capture.Contains("ERROR: Bad conversion to boolean for UBYTE with value 0x2\t"));
  EXPECT_EQ(BoolToUBYTE(true), 1);
  EXPECT_EQ(BoolToUBYTE(false), 0);
}

// A word is the gain plus 0x8000, in steps of 1/256 dB: 0x8100 - 0x8000 = 256, or 1 dB. Words 0
// and 1 both mean off, so exact round trips start at 2.
TEST(Conversions, GainWords) {
  struct Case {
    UWORD word;
    GAIN gain;
  } cases[] = {{0x8000, 0}, {0, GAIN_OFF}, {1, GAIN_OFF}, {0x8100, 256}, {0x7F00, -256}, {0xFFFF, 32767}};
  for (const Case& c : cases) EXPECT_EQ(UWORDToGain(c.word), c.gain) << c.word;
  EXPECT_EQ(GainToUWORD(GAIN_OFF), 0);
  EXPECT_EQ(GainToUWORD(-32768), 0);
  EXPECT_EQ(GainToUWORD(0), 0x8000);
  EXPECT_EQ(GainToUWORD(UWORDToGain(1)), 0);  // word 1 comes back as off
  for (int w = 2; w <= 0xFFFF; w += 97) EXPECT_EQ(GainToUWORD(UWORDToGain(UWORD(w))), w);
}

TEST(Conversions, FrequencyWords) {
  EXPECT_EQ(FreqToUWORD(4), 0);
  // One octave above the 4 Hz origin is 4608 steps; 1000 Hz is log2(250) = 7.966 octaves, giving
  // 36706.
  EXPECT_EQ(FreqToUWORD(8), 4608);
  EXPECT_EQ(FreqToUWORD(1000), 36706);
  EXPECT_EQ(FreqToUWORD(1), 0);
  EXPECT_EQ(FreqToUWORD(1e9), 65535);
  EXPECT_DOUBLE_EQ(UWORDToFreq(0), 4.0);
  EXPECT_NEAR(UWORDToFreq(65535), 76400, 100);
  EXPECT_NEAR(UWORDToFreq(4608), 8.0, 1e-9);
}

TEST(Conversions, QAndTimeWordsClampInsteadOfWrapping) {
  EXPECT_EQ(QToUWORD(0), 0);
  EXPECT_EQ(QToUWORD(9), 21504);  // one decade of Q + 1
  EXPECT_NEAR(UWORDToQ(21504), 9.0, 1e-9);
  // log10(5001) * 21504 is about 79500, beyond 16 bits, so it must stop at 65535.
  EXPECT_EQ(QToUWORD(5000), 65535);
  EXPECT_EQ(QToUWORD(-5), 0);

  EXPECT_EQ(TimeToUWORD(0), 0);
  EXPECT_EQ(TimeToUWORD(1e-6), 1);
  EXPECT_DOUBLE_EQ(UWORDToTime(0), 0.0);
  EXPECT_DOUBLE_EQ(UWORDToTime(1), 1e-6);
  EXPECT_EQ(TimeToUWORD(1e6), 65535);
  for (UWORD w : {UWORD(2), UWORD(1000), UWORD(30000), UWORD(65000)})
    EXPECT_NEAR(TimeToUWORD(UWORDToTime(w) * (1 + 1e-12)), w, 1) << w;
}

TEST(FaderLookup, TableLandmarks) {
  struct Case {
    int position;
    double dB;
  } landmarks[] = {{1, -99}, {8, -69}, {16, -50}, {31, -40}, {124, -10}, {157, -5}, {196, 0}, {231, 5}, {255, 10}};
  EXPECT_EQ(LEVEL_FADER_LOOKUP[0], 0);
  for (const Case& c : landmarks)
    EXPECT_NEAR(UWORDToGain(LEVEL_FADER_LOOKUP[c.position]) / 256.0, c.dB, 0.1) << c.position;
}

TEST(FaderLookup, GetIndex) {
  cFaderLookup full(255);
  struct Case {
    UWORD value;
    int index;
  } cases[] = {{0, 0}, {1, 1}, {7424, 1}, {7425, 2}, {32768, 196}, {32769, 197}, {35328, 255}, {40000, 255}};
  for (const Case& c : cases) EXPECT_EQ(full.GetIndex(c.value), c.index) << c.value;
  // Exhaustive: the smallest position whose entry is not below the value.
  for (int v = 0; v <= 0xFFFF; ++v) {
    int expected = 255;
    for (int i = 0; i <= 255; ++i)
      if (LEVEL_FADER_LOOKUP[i] >= v) {
        expected = i;
        break;
      }
    ASSERT_EQ(full.GetIndex(UWORD(v)), expected) << v;
  }

  // The constructor argument is the highest position returned, so louder values stop at 196.
  cFaderLookup zeroDb(196);
  EXPECT_EQ(zeroDb.GetIndex(32768), 196);
  EXPECT_EQ(zeroDb.GetIndex(40000), 196);
  EXPECT_EQ(zeroDb.GetIndex(7424), 1);

  cNonLinearLookup copy = zeroDb;
  EXPECT_EQ(copy.GetIndex(32000), zeroDb.GetIndex(32000));
  EXPECT_EQ(cFaderLookup(0).GetIndex(12345), 0);
}

TEST(FaderLookup, Diagnose) {
  cTraceCapture capture;
  cFaderLookup(255).Diagnose();
  EXPECT_EQ(capture.Count("Index:"), 0);
  // Equal neighbours count as faults too, because entries must strictly rise.
  const UWORD broken[] = {1, 5, 5, 3};
  cNonLinearLookup(broken, 3).Diagnose();
  EXPECT_TRUE(capture.Contains("Index: 1 >= 2  --  Value: 5 >= 5"));
  EXPECT_TRUE(capture.Contains("Index: 2 >= 3  --  Value: 5 >= 3"));
  EXPECT_EQ(capture.Count("Index:"), 2);
}
