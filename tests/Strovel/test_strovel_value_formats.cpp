// Value formats: wire words to value and units texts, typed texts back to wire words,
// the rounding helpers, the value interpreter's queued requests and the QML type.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <memory>
#include <optional>

#include "RegisterTypes.h"
#include "TraceCapture.h"
#include "ValueInterpreterQObject.h"
#include "VXCCFormat.h"

namespace {

using F = cVXCCFormat;

// One row of the word-to-text table. The same inputs are run twice, through a format built with
// the row's type and through the forms that take the type as an argument, so one row pins both
// paths.
struct sInterpretCase {
  // Decides the rule. The dB types read the word as an offset from 32768 in 1/256 dB: 33152 gives
  // (33152 - 32768) / 256 = 1.5. The types differ in how they treat the bottom word 0 ("-Inf",
  // "-10" or "<-40"), in the sign ("+1.5") and in a band around zero: with
  // GAIN_OFFSET_DB_FORCE_ZERO an offset of 51/256 = 0.199 still reads "0.0", while -52/256 =
  // -0.203 reads "-0.2".
  F::eVXCCType Type;
  // A request that several types ignore: frequencies, times and EQ_Q pick their own digits. With
  // one place asked for, 36864 still reads "1.02" kHz and 65535 as a time in seconds reads
  // "99923".
  int Places;
  // Drops the space in front of the unit, " dB" becoming "dB". A percentage has no space to drop,
  // so both of its rows expect "%".
  bool Compress;
  // Frequencies are logarithmic: the rows fit 4 Hz times 2 to the power of word / 4608. So 23040 /
  // 4608 = 5 octaves gives 128 Hz, and 36864 / 4608 = 8 gives 1024 Hz, shown as 1.02 kHz. Times
  // are logarithmic too: from 10 ms (23832) to 1 s (35747) is two decades in 11915 words, about
  // 5958 words a decade.
  UWORD Value;
  // In these rows it matters for PADDED_GAIN_OFFSET_DB, where it is added to the offset before the
  // division: word 32768 with 256.0 gives (0 + 256) / 256 = "1.00". The other types are given 1.0.
  double Exponent;
  // The cut differs by type. TEMP_C drops digits, so 38220 is 5452 / 256 = 21.297 and reads
  // "21.2", while the gain types round. TEMP_F takes the same Celsius word and converts it: 37888
  // is 20 degrees C, shown as 68.0.
  const char* ValueText;
  // Carries its own leading space, so value and units can simply be joined into a readout. The
  // text is UTF-8, which matters for the micro and degree signs.
  const char* UnitsText;
};

// Grouped by type, with rows placed at the edges of a rule: word 0, the middle 32768, the top
// 65535 and the points where the unit changes. The inverted time counts down from the top, so
// 65535 reads as zero and 0 as the longest time. RAW_HEX_SHIFTED_1 appends a zero digit, 26
// becoming "0x001a0". The last row uses a number outside the named types and expects the plain
// word, so an unknown type still shows something.
const sInterpretCase INTERPRET_CASES[] = {
    {F::GAIN_OFFSET_DB, 1, false, 0, 1.0, "-Inf", " dB"},
    {F::GAIN_OFFSET_DB, 1, false, 32768, 1.0, "0.0", " dB"},
    {F::GAIN_OFFSET_DB, 1, false, 33152, 1.0, "1.5", " dB"},
    {F::GAIN_OFFSET_DB, 0, false, 32640, 1.0, "-1", " dB"},  // -0.5 rounds away from zero
    {F::GAIN_OFFSET_DB, 1, true, 33152, 1.0, "1.5", "dB"},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, 1, false, 32717, 1.0, "0.0", " dB"},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, 1, false, 32819, 1.0, "0.0", " dB"},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, 1, false, 32716, 1.0, "-0.2", " dB"},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, 1, false, 0, 1.0, "-Inf", " dB"},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, 1, false, 0, 1.0, "-10", " dB"},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, 1, false, 33152, 1.0, "+1.5", " dB"},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, 1, false, 32768, 1.0, "0.0", " dB"},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, 1, false, 32384, 1.0, "-1.5", " dB"},
    {F::GAIN_OFFSET_DB_NO_UNITS, 1, false, 0, 1.0, "-Inf", ""},
    {F::GAIN_OFFSET_DB_NO_UNITS, 1, false, 33152, 1.0, "1.5", ""},
    {F::GAIN_OFFSET_DB_SUB_40, 1, false, 0, 1.0, "<-40", " dB"},
    {F::PADDED_GAIN_OFFSET_DB, 2, false, 32768, 256.0, "1.00", " dB"},
    {F::PADDED_GAIN_OFFSET_DB, 2, false, 0, 0.0, "-128.00", " dB"},  // -32767/256 rounded
    {F::FREQ_HZ, 1, false, 0, 1.0, "4.0", " Hz"},
    {F::FREQ_HZ, 1, false, 23040, 1.0, "128", " Hz"},
    {F::FREQ_HZ, 1, false, 36864, 1.0, "1.02", " kHz"},
    {F::FREQ_HZ, 1, false, 65535, 1.0, "76.44", " kHz"},
    {F::FREQ_HZ, 1, true, 65535, 1.0, "76.44", "kHz"},
    {F::FREQ_HZ_COMPACT, 1, false, 65535, 1.0, "76.4", " k"},
    {F::FREQ_HZ_COMPACT, 1, false, 23040, 1.0, "128", " Hz"},
    {F::TIME_SEC, 1, false, 1, 1.0, "1.00", " µs"},
    {F::TIME_SEC, 1, false, 35747, 1.0, "1.00", " s"},
    {F::TIME_SEC, 1, false, 0, 1.0, "0.00", " µs"},
    {F::TIME_SEC, 1, false, 65535, 1.0, "99923", " s"},
    {F::TIME_SEC, 1, false, 23832, 1.0, "10.0", " ms"},
    {F::TIME_MSEC, 1, true, 35747, 1.0, "1.00", "s"},
    {F::TIME_SEC_INVERTED, 1, false, 65535, 1.0, "0.00", " µs"},
    {F::TIME_SEC_INVERTED, 1, false, 0, 1.0, "99923", " s"},
    {F::TIME_SEC_DOUBLED, 1, false, 0, 1.0, "0.00", " µs"},
    {F::TIME_SEC_DOUBLED, 1, false, 35747, 1.0, "2.00", " s"},
    {F::DELAY_TIME_SAMPLES, 1, false, 480, 1.0, "480", " S"},
    {F::TEMP_C, 1, false, 38220, 1.0, "21.2", " °C"},
    {F::TEMP_C, 1, false, 32742, 1.0, "-0.1", " °C"},  // -0.1016 cut toward zero
    {F::TEMP_F, 1, false, 37888, 1.0, "68.0", " °F"},
    {F::DOUBLED_VALUE, 1, false, 40000, 1.0, "80000", ""},
    {F::TIME_8_DOT_8_SECONDS, 2, false, 385, 1.0, "1.50", " s"},
    {F::RAW_DIVIDED_10, 2, false, 15, 1.0, "1.50", ""},
    {F::RAW_DIVIDED_10000, 2, false, 65535, 1.0, "6.55", ""},  // no pre-rounding: 6.5535
    {F::RAW_PLUS_1, 1, false, 65535, 1.0, "65536", ""},
    {F::RAW_OFFSET, 1, false, 0, 1.0, "-32768", ""},
    {F::RAW_OFFSET_DIVIDED_10, 1, false, 32753, 1.0, "-1.5", ""},
    {F::RAW_OFFSET_DIVIDED_100, 2, false, 32918, 1.0, "1.50", ""},
    {F::RAW_HEX, 1, false, 26, 1.0, "0x001a", ""},
    {F::RAW_HEX_SHIFTED_1, 1, false, 26, 1.0, "0x001a0", ""},
    {F::PERCENTAGE, 1, false, 50, 1.0, "50", "%"},
    {F::PERCENTAGE, 1, true, 50, 1.0, "50", "%"},
    {F::EQ_Q, 0, false, 0, 1.0, "0.00", ""},
    {F::EQ_Q, 4, false, 21504, 1.0, "9.00", ""},
    {F::EQ_Q, 1, false, 32768, 1.0, "32.40", ""},
    {F::NO_UNITS, 2, false, 1234, 1.0, "1234", ""},
    {F::DONT_INTERPRET, 2, false, 1234, 1.0, "1234", ""},
    {F::DERIVED_TYPE, 2, false, 1234, 1.0, "1234", ""},
    {F::eVXCCType(40), 2, false, 1234, 1.0, "1234", ""},
};

TEST(ValueFormat, InterpretsEveryTypeByItsRule) {
  for (const sInterpretCase& c : INTERPRET_CASES) {
    // One loop covers the whole table, so without this trace a failure would not say which row it
    // came from.
    SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " value " << c.Value);
    F format(c.Type, F::eVXCCTypeDecimalPlaces(c.Places), c.Compress);
    EXPECT_EQ(format.interpretValue(c.Value, c.Exponent).toStdString(), c.ValueText);
    EXPECT_EQ(format.interpretUnits(c.Value, c.Exponent).toStdString(), c.UnitsText);
    // The three-argument forms apply the given type with the format's own settings.
    F other(F::NO_UNITS, F::eVXCCTypeDecimalPlaces(c.Places), c.Compress);
    // The format was built as NO_UNITS, which would show 33152 as "33152" with no unit. Getting
    // "1.5" proves that the type passed in wins over the stored one, while the places and the
    // compress flag still come from the format.
    EXPECT_EQ(other.interpretValue(c.Value, c.Exponent, c.Type).toStdString(), c.ValueText);
    EXPECT_EQ(other.interpretUnits(c.Value, c.Exponent, c.Type).toStdString(), c.UnitsText);
  }
}

TEST(ValueFormat, DecimalCountAboveFourLeavesTheValueUnrounded) {
  // Six is outside the range of places that the rounding helper handles (0 to 4), hence the cast.
  // The offset is 1 / 256 = 0.00390625; rounding it to four places first would have lost the
  // digits 06 at the end of the expected text.
  F format(F::GAIN_OFFSET_DB, F::eVXCCTypeDecimalPlaces(6), false);
  EXPECT_EQ(format.interpretValue(32769, 1.0).toStdString(), "0.003906");
}

// A subclass that overrides Interpret changes the two-argument forms only.
class cShoutingFormat : public F {
 public:
  // Uses a real gain type with one decimal, so that the path around the override has a
  // recognisable answer of its own, "0.0" for 32768.
  cShoutingFormat() : F(F::GAIN_OFFSET_DB, F::ONE_DECIMAL_PLACE, false) {}
  // Ignores the word and the exponent and returns both texts in one owned object. A caller that
  // still showed a number would therefore not have come through here.
  std::unique_ptr<cValueUnitStrings> Interpret(UWORD, double) const override {
    return std::make_unique<cValueUnitStrings>("LOUD", "!");
  }
};

// Fixes the extension point for subclasses: replacing Interpret is enough to change the value and
// units calls that take no type.
TEST(ValueFormat, TwoArgumentFormsGoThroughInterpret) {
  cShoutingFormat format;
  EXPECT_EQ(format.interpretValue(32768, 1.0), "LOUD");
  EXPECT_EQ(format.interpretUnits(32768, 1.0), "!");
  // The form without an exponent must also reach the override.
  EXPECT_EQ(format.interpretValue(32768), "LOUD");
  // Naming a type bypasses the override, even when it is the type the format already has: offset 0
  // with one decimal gives "0.0".
  EXPECT_EQ(format.interpretValue(32768, 1.0, F::GAIN_OFFSET_DB), "0.0");
}

TEST(ValueFormat, RoundingHelpers) {
  struct sCase {
    int Places;
    double In, Rounded, Truncated;
  };
  // The ties are numbers that binary floating point holds exactly, such as 1.25 and 0.125, so they
  // are true halves and not values slightly to one side. Place counts of 5 and -1 lie outside the
  // supported range and must hand the number back untouched.
  const sCase cases[] = {
      {0, 2.5, 3.0, 2.0},          {0, -2.5, -3.0, -2.0},       {1, 1.25, 1.3, 1.2},
      {1, -1.25, -1.3, -1.2},      {2, 0.125, 0.13, 0.12},      {3, 1.23456, 1.235, 1.234},
      {4, -1.23456, -1.2346, -1.2345}, {5, 1.234567, 1.234567, 1.234567}, {-1, 7.77, 7.77, 7.77},
      {0, 1e12, 1e12, 1e12},  // beyond a 32-bit integer: left as it is
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Places << " places of " << c.In);
    // Compares within a few units of the last place, since results such as 1.3 have no exact
    // binary form.
    EXPECT_DOUBLE_EQ(F::RoundToDecimalPlaces(c.Places, c.In), c.Rounded);
    EXPECT_DOUBLE_EQ(F::TruncateToDecimalPlaces(c.Places, c.In), c.Truncated);
  }
}

// One row of the text-to-word table, the opposite direction of the table above. It is not an exact
// mirror: typed gains are biased slightly and several types refuse or clamp what they cannot hold.
struct sParseCase {
  // Also sets the unit of a bare number: "10" is 10 ms for TIME_MSEC and "1" is one second for
  // TIME_SEC. What is out of range depends on the type as well: frequencies clamp ("2" gives 0,
  // "200k" gives 65535), whereas times, raw values and percentages above 100 are refused.
  F::eVXCCType Type;
  // Spaces around the text are ignored and unit letters may be in either case, as in " -6 DB " or
  // "1 KHZ". DELAY_TIME_SAMPLES is stricter: "480 S" is accepted but "480 s" is refused.
  const char* Text;
  // Subtracted from the typed gain for the padded type: "1" with 256 gives 256 - 256 + 3, so
  // 0x8000 + 3.
  double Padding;
  // Being optional, it keeps an accepted word of 0, such as "-inf" for a gain, apart from a
  // refusal.
  std::optional<int> Word;  // none: refused
};

// An empty optional under a readable name, so refused rows stand out in the table.
const std::optional<int> REFUSED;

// Typed gains are cut to 1/256 dB and then pushed 3 further from zero: "-6" is -1536 - 3 = -1539,
// and "0.3" is 76 + 3 = 79. "-127.98" gives -32762 - 3 = -32765, which is word 3.
// GAIN_OFFSET_DB_MIN_MINUS_10 has a floor of 0x7600, which is 0x8000 - 10 * 256, and "-300" lands
// there too. Temperatures take the next word up: 21.3 * 256 = 5452.8 gives 5453, and -25.6 gives
// -25. Plain and divided values drop the fraction, so "1.55" in tenths is 15.
const sParseCase PARSE_CASES[] = {
    {F::GAIN_OFFSET_DB, "0", 0, 0x8000 + 3},
    {F::GAIN_OFFSET_DB, "0 dB", 0, 0x8000 + 3},
    {F::GAIN_OFFSET_DB, "-6", 0, 0x8000 - 1539},
    {F::GAIN_OFFSET_DB, " -6 DB ", 0, 0x8000 - 1539},
    {F::GAIN_OFFSET_DB, "-0", 0, 0x8000 - 3},  // negative zero biases down
    {F::GAIN_OFFSET_DB, "-inf", 0, 0},
    {F::GAIN_OFFSET_DB, "-INF", 0, 0},
    {F::GAIN_OFFSET_DB, "<-40", 0, 0},
    {F::GAIN_OFFSET_DB, "200", 0, REFUSED},
    {F::GAIN_OFFSET_DB, "loud", 0, REFUSED},
    {F::GAIN_OFFSET_DB, "", 0, REFUSED},
    {F::GAIN_OFFSET_DB_NO_UNITS, "1.5", 0, 33152 + 3},
    {F::GAIN_OFFSET_DB_SUB_40, "<-40", 0, 0},
    {F::GAIN_OFFSET_DB, "-127.986", 0, 0},  // h = -32767 is Off
    {F::GAIN_OFFSET_DB, "-127.98", 0, 3},
    {F::GAIN_OFFSET_DB, "-128.01", 0, REFUSED},
    {F::PADDED_GAIN_OFFSET_DB, "0", 256, 0x8000 - 253},
    {F::PADDED_GAIN_OFFSET_DB, "1", 256, 0x8000 + 3},
    {F::GAIN_OFFSET_DB, "1", 256, 0x8000 + 259},  // padding only for the padded type
    {F::GAIN_OFFSET_DB_FORCE_ZERO, "0.1", 0, 0x8000},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, "-0.19", 0, 0x8000},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, "0.3", 0, 0x8000 + 79},
    {F::GAIN_OFFSET_DB_FORCE_ZERO, "-inf", 0, 0},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "-20", 0, 0x7600},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "-inf", 0, 0x7600},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "<-40", 0, 0x7600},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "-300", 0, 0x7600},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "-5", 0, 0x8000 - 1283},
    {F::GAIN_OFFSET_DB_MIN_MINUS_10, "200", 0, REFUSED},
    {F::TIME_MSEC, "10", 0, 23832},
    {F::TIME_MSEC, "0.01 s", 0, 23832},
    {F::TIME_MSEC, "10000 us", 0, 23832},
    {F::TIME_MSEC, "10000µs", 0, 23832},
    {F::TIME_MSEC, "0", 0, 0},
    {F::TIME_SEC, "1", 0, 35747},
    {F::TIME_SEC, "1000 MS", 0, 35747},
    {F::TIME_SEC, "1 us", 0, 1},
    {F::TIME_SEC, "90000", 0, 65264},
    {F::TIME_SEC, "100000", 0, REFUSED},  // would wrap past the top word
    {F::TIME_SEC, "0.1 us", 0, REFUSED},  // would be a negative code
    {F::TIME_SEC, "-1", 0, REFUSED},
    {F::TIME_SEC, "soon", 0, REFUSED},
    {F::TIME_SEC_INVERTED, "0", 0, 0xFFFF},
    {F::TIME_SEC_INVERTED, "1", 0, 0xFFFF - 35747},
    {F::TIME_SEC_INVERTED, "100000", 0, REFUSED},
    {F::TIME_SEC_INVERTED, "0.1 µs", 0, REFUSED},
    {F::TIME_SEC_DOUBLED, "2 s", 0, 35747},  // shown doubled, so the word holds half
    {F::FREQ_HZ, "1k", 0, 36706},
    {F::FREQ_HZ, "1000 Hz", 0, 36706},
    {F::FREQ_HZ, "1 KHZ", 0, 36706},
    {F::FREQ_HZ, "2", 0, 0},
    {F::FREQ_HZ, "-100", 0, 0},
    {F::FREQ_HZ, "200k", 0, 65535},
    {F::FREQ_HZ_COMPACT, "128", 0, 23040},
    {F::FREQ_HZ, "1 kilo", 0, REFUSED},
    {F::DELAY_TIME_SAMPLES, "480 S", 0, 480},
    {F::DELAY_TIME_SAMPLES, "480 s", 0, REFUSED},
    {F::DELAY_TIME_SAMPLES, "65536", 0, REFUSED},
    {F::DELAY_TIME_SAMPLES, "-1", 0, REFUSED},
    {F::DELAY_TIME_SAMPLES, "4.5", 0, REFUSED},
    {F::TEMP_C, "-0.1", 0, 32743},
    {F::TEMP_C, "21.3 °C", 0, 38221},
    {F::TEMP_C, "21.3c", 0, 38221},
    {F::TEMP_C, "200", 0, REFUSED},
    {F::TEMP_F, "32 °F", 0, 32768},
    {F::TEMP_F, "32f", 0, 32768},
    {F::DOUBLED_VALUE, "100", 0, 50},
    {F::DOUBLED_VALUE, "131072", 0, REFUSED},
    {F::TIME_8_DOT_8_SECONDS, "1.5", 0, 384},
    {F::TIME_8_DOT_8_SECONDS, "500 ms", 0, 128},
    {F::TIME_8_DOT_8_SECONDS, "256", 0, REFUSED},
    {F::RAW_DIVIDED_10, "1.55", 0, 15},
    {F::RAW_DIVIDED_100, "1.5", 0, 150},
    {F::RAW_DIVIDED_1000, "65.5", 0, 65500},
    {F::RAW_DIVIDED_10000, "6.6", 0, REFUSED},
    {F::RAW_PLUS_1, "1", 0, 0},
    {F::RAW_PLUS_1, "0", 0, REFUSED},
    {F::RAW_OFFSET, "-1", 0, 32767},
    {F::RAW_OFFSET, "-32769", 0, REFUSED},
    {F::RAW_OFFSET_DIVIDED_10, "-1.5", 0, 32753},
    {F::RAW_OFFSET_DIVIDED_100, "1.5", 0, 32918},
    {F::RAW_HEX, "ff", 0, 255},
    {F::RAW_HEX, "0xFF", 0, 255},
    {F::RAW_HEX, "10000", 0, REFUSED},
    {F::RAW_HEX, "-1", 0, REFUSED},
    {F::RAW_HEX, "fg", 0, REFUSED},
    {F::RAW_HEX_SHIFTED_1, "ff", 0, 4080},
    {F::RAW_HEX_SHIFTED_1, "1000", 0, REFUSED},
    {F::PERCENTAGE, "50 %", 0, 50},
    {F::PERCENTAGE, "100", 0, 100},
    {F::PERCENTAGE, "101", 0, REFUSED},
    {F::NO_UNITS, " 12.9 ", 0, 12},
    {F::NO_UNITS, "12x", 0, REFUSED},
    {F::NO_UNITS, "65536", 0, REFUSED},
    {F::EQ_Q, "21504", 0, 21504},
};

TEST(ValueFormat, ParsesTypedTextByTheRuleOfItsType) {
  for (const sParseCase& c : PARSE_CASES) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " text '" << c.Text << "'");
    // A marker that no row expects. A refused text must leave the caller's word as it was, and the
    // check below would notice a partial write.
    UWORD word = 0x1234;
    // The table is UTF-8, so the text has to be decoded as such or the micro and degree signs
    // would not match their units.
    bool accepted = F::ParseValue(QString::fromUtf8(c.Text), c.Type, word, c.Padding);
    // Stops the whole test at the first wrong verdict, because comparing words means little once
    // acceptance itself is wrong.
    ASSERT_EQ(accepted, c.Word.has_value());
    EXPECT_EQ(int(word), c.Word.value_or(0x1234));
    // The format's own forms agree with the static rule.
    F format(c.Type, F::ONE_DECIMAL_PLACE, false);
    // The member form has no output argument and reports a refusal as an invalid QVariant, which
    // QML sees as undefined.
    QVariant parsed = format.parseValue(QString::fromUtf8(c.Text), c.Padding);
    EXPECT_EQ(parsed.isValid(), c.Word.has_value());
    if (c.Word) {
      EXPECT_EQ(int(parsed.value<UWORD>()), *c.Word);
    }
  }
}

// Infinity and NaN have no word, and converting them to an integer is undefined in C++, so they
// must be caught before any arithmetic result is cast.
TEST(ValueFormat, NonFiniteNumbersAreRefusedByEveryType) {
  // Walks the types as integers up to and including EQ_Q, so a type numbered after EQ_Q would not
  // be covered here.
  for (int type = 0; type <= F::EQ_Q; ++type) {
    // These two refuse any text, with a trace of their own, and are tested below.
    if (type == F::DONT_INTERPRET || type == F::DERIVED_TYPE) continue;
    // "1e999" is written as an ordinary number but overflows a double. The texts with units check
    // that the number is still examined once its suffix is removed. "-inf" is left out because the
    // gain types accept it as off.
    for (const char* text : {"nan", "inf", "1e999", "-1e999", "NaN dB", "inf ms", "inf khz", "inf °c"}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " text '" << text << "'");
      UWORD word = 0x1234;
      EXPECT_FALSE(F::ParseValue(QString::fromUtf8(text), F::eVXCCType(type), word, 0.0));
      EXPECT_EQ(word, 0x1234);
    }
  }
  UWORD word = 0x1234;
  // The text is fine here and the padding is not, so the check has to cover the padded sum and not
  // just the typed number.
  EXPECT_FALSE(F::ParseValue("0", F::PADDED_GAIN_OFFSET_DB, word, qInf()));
  EXPECT_FALSE(F::ParseValue("0", F::PADDED_GAIN_OFFSET_DB, word, qQNaN()));
  EXPECT_EQ(word, 0x1234);
}

TEST(ValueFormat, TypesWithoutAParseRuleAreRefusedWithTheirTrace) {
  struct sCase {
    // An int, so that the table can also hold numbers that name no type, 40 and -1.
    int Type;
    const char* Trace;
  };
  const sCase cases[] = {{F::DONT_INTERPRET, "Can't parse a DONT_INTERPRET VXCCType"},
                         {F::DERIVED_TYPE, "Can't parse a DERIVED_TYPE VXCCType"},
                         {40, "Unhandled VXCCType 40"},
                         {-1, "Unhandled VXCCType -1"}};
  for (const sCase& c : cases) {
    // Built anew for each case, so a message from an earlier case cannot satisfy the check.
    cTraceCapture trace;
    UWORD word = 7;
    // "12" is a plain number that other types accept, so the refusal can only come from the type.
    EXPECT_FALSE(F::ParseValue("12", F::eVXCCType(c.Type), word, 1.0));
    EXPECT_EQ(word, 7);
    EXPECT_TRUE(trace.Contains(c.Trace)) << c.Trace;
  }
}

TEST(ValueFormat, ShownTextsReadBackToTheirWords) {
  // What a readout shows, typed back, lands within one display step of the word.
  struct sCase {
    F::eVXCCType Type;
    int Places;
    UWORD Word;
    // The allowed distance in words, about one step of the last digit shown. For a gain with one
    // decimal that is 0.1 * 256 = 25.6, hence 26.
    int Step;
  };
  // Word 36864 shows as "1.02 kHz"; read back as 1020 Hz it gives about 36838, some 26 words lower
  // and inside the 70 allowed. Types whose text loses nothing, such as RAW_HEX, must return the
  // exact word.
  const sCase cases[] = {{F::GAIN_OFFSET_DB, 2, 31229, 3},   {F::GAIN_OFFSET_DB, 1, 33152, 26},
                         {F::FREQ_HZ, 2, 36864, 70},         {F::FREQ_HZ, 2, 23040, 20},
                         {F::TIME_SEC, 2, 35747, 0},         {F::TIME_SEC_DOUBLED, 2, 40000, 20},
                         {F::RAW_HEX, 0, 4660, 0},           {F::TEMP_C, 2, 38220, 3},
                         {F::RAW_OFFSET, 0, 100, 0},         {F::PERCENTAGE, 0, 50, 0}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " word " << c.Word);
    F format(c.Type, F::eVXCCTypeDecimalPlaces(c.Places), false);
    UWORD back = 0;
    // Value and units are joined just as a readout shows them, so this also proves that the parser
    // understands the units the formatter writes.
    ASSERT_TRUE(format.ParseValue(format.interpretValue(c.Word, 1.0) + format.interpretUnits(c.Word, 1.0), back, 1.0));
    EXPECT_LE(std::abs(int(back) - int(c.Word)), c.Step);
  }
}

TEST(ValueFormat, PropertiesStoreAndQmlCreatesTheDefaultFormat) {
  // Has to come before the QML is compiled, or the import of ZMXStrovel would not resolve.
  RegisterTypes();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  // The properties are bindings evaluated while the object is created, so the calls run from QML
  // with a single argument and their results can be read back from C++.
  component.setData("import ZMXStrovel\n"
                    "VXCCFormat { property string shown: interpretValue(33152) + interpretUnits(33152)\n"
                    "  property bool refused: parseValue('-6') === undefined\n"
                    "  property var parsed: parseValue(' 12 ') }",
                    QUrl());
  // create() hands ownership to the caller. Declared after the engine, the object is destroyed
  // before it.
  std::unique_ptr<QObject> object(component.create());
  ASSERT_TRUE(object) << component.errorString().toStdString();
  auto* format = qobject_cast<F*>(object.get());
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->vxCCType(), F::NO_UNITS);
  EXPECT_EQ(format->decimalPlaces(), F::NO_DECIMAL_PLACES);
  EXPECT_FALSE(format->compressUnits());
  EXPECT_EQ(format->parent(), nullptr);
  // With the default NO_UNITS the word is shown as it stands and the units text is empty.
  EXPECT_EQ(object->property("shown").toString(), "33152");
  EXPECT_TRUE(object->property("refused").toBool());  // "-6" is no plain word
  EXPECT_EQ(object->property("parsed").toInt(), 12);

  // Enumerators by name, and the two-argument QML calls.
  QQmlComponent named(&engine);
  // Here the same calls go through a gain format set up by enumerator names. parseValue('-6')
  // passes no padding and gives the usual -1536 - 3.
  named.setData("import ZMXStrovel\n"
                "VXCCFormat { vxCCType: VXCCFormat.GAIN_OFFSET_DB; decimalPlaces: VXCCFormat.ONE_DECIMAL_PLACE\n"
                "  compressUnits: true\n"
                "  property string shown: interpretValue(33152, 1.0) + interpretUnits(33152, 1.0)\n"
                "  property var parsed: parseValue('-6')\n"
                "  property bool refused: parseValue('loud') === undefined }",
                QUrl());
  std::unique_ptr<QObject> gain(named.create());
  ASSERT_TRUE(gain) << named.errorString().toStdString();
  EXPECT_EQ(gain->property("shown").toString(), "1.5dB");
  EXPECT_EQ(gain->property("parsed").toInt(), 0x8000 - 1539);
  EXPECT_TRUE(gain->property("refused").toBool());
}

// Tests the interpreter that sits between a requested value and the texts on screen. Requests are
// queued, so the tests have to run the event loop before looking at results.
class ValueInterpreter : public testing::Test {
 protected:
  // Runs before each test and again in the QML test above, so registering has to tolerate being
  // repeated in one process.
  void SetUp() override { RegisterTypes(); }
  // Queued signals are delivered by the event loop, and no loop runs in these tests unless this is
  // called.
  static void Deliver() { QCoreApplication::processEvents(); }
  // A fixture member outlives the interpreters, which are locals of the test body and hold its
  // address.
  F mGain{F::GAIN_OFFSET_DB, F::ONE_DECIMAL_PLACE, false};
};

TEST_F(ValueInterpreter, ValueRequestedTwiceIsShownOnce) {
  cVXCCValueInterpreterQObject interpreter(32768, &mGain, nullptr);
  QSignalSpy values(&interpreter, &cValueInterpreterQObject::ValueTextChanged);
  QSignalSpy units(&interpreter, &cValueInterpreterQObject::UnitsTextChanged);
  QSignalSpy changed(&interpreter, &cValueInterpreterQObject::ValueChanged);
  QSignalSpy requests(&interpreter, &cVXCCValueInterpreterQObject::RequestInterpretedValue);
  interpreter.SetRequestedValue(33152);
  // The value is already pending, so no second request is emitted; otherwise the same text would
  // be shown twice.
  interpreter.SetRequestedValue(33152);
  EXPECT_EQ(requests.count(), 1);
  EXPECT_EQ(values.count(), 0);  // queued: shown on the interpreter's thread
  Deliver();
  ASSERT_EQ(values.count(), 1);
  EXPECT_EQ(values.at(0).at(0).toString(), "1.5");
  ASSERT_EQ(units.count(), 1);
  EXPECT_EQ(units.at(0).at(0).toString(), " dB");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(interpreter.GetValue(), 33152);

  // The same value as the one shown changes nothing; a new exponent or format re-shows.
  interpreter.SetRequestedValue(33152);
  // Neither the repeated value nor an exponent of 1.0 adds a text: of the two texts counted at the
  // end, the first is "1.5" and the second the hexadecimal one.
  emit interpreter.RequestExponentChange(1.0);
  Deliver();
  EXPECT_EQ(changed.count(), 1);
  F hex(F::RAW_HEX, F::NO_DECIMAL_PLACES, false);
  // A new format must show the stored value again although the value has not changed: 33152 is
  // 0x8180.
  emit interpreter.RequestFormatChange(&hex);
  Deliver();
  ASSERT_EQ(values.count(), 2);
  EXPECT_EQ(values.at(1).at(0).toString(), "0x8180");
}

// With DONT_INTERPRET the value is still stored and ValueChanged still fires, so listeners that
// want the number work without any text being made.
TEST_F(ValueInterpreter, DontInterpretOnlyReportsTheChange) {
  F raw(F::DONT_INTERPRET, F::NO_DECIMAL_PLACES, false);
  cVXCCValueInterpreterQObject interpreter(0, &raw, nullptr);
  QSignalSpy values(&interpreter, &cValueInterpreterQObject::ValueTextChanged);
  QSignalSpy units(&interpreter, &cValueInterpreterQObject::UnitsTextChanged);
  QSignalSpy changed(&interpreter, &cValueInterpreterQObject::ValueChanged);
  interpreter.SetRequestedValue(5);
  Deliver();
  EXPECT_EQ(values.count(), 0);
  EXPECT_EQ(units.count(), 0);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(interpreter.GetValue(), 5);
}

TEST_F(ValueInterpreter, TypedTextIsParsedWithTheExponentAsPadding) {
  F padded(F::PADDED_GAIN_OFFSET_DB, F::ONE_DECIMAL_PLACE, false);
  cVXCCValueInterpreterQObject interpreter(32768, &padded, nullptr);
  QSignalSpy entered(&interpreter, &cVXCCValueInterpreterQObject::NewUserValueEntered);
  // Text that does not parse is dropped without a signal.
  interpreter.TextInputReceived("loud");
  EXPECT_EQ(entered.count(), 0);
  // The change of exponent is queued, so it has to be delivered before the next text is typed, or
  // the padding would still be the old one.
  emit interpreter.RequestExponentChange(256.0);
  Deliver();
  interpreter.TextInputReceived("0");
  ASSERT_EQ(entered.count(), 1);
  // 0 dB less the padding of 256, plus the bias of 3, gives -253.
  EXPECT_EQ(entered.at(0).at(0).value<UWORD>(), 0x8000 - 253);
  // Without a manager the external-control slots do nothing.
  interpreter.ToggleConnection();
  interpreter.ConnectionRequested();
  interpreter.DisconnectionRequested();
  // Typed text is reported through NewUserValueEntered and not stored, so the shown value is still
  // the one from construction.
  EXPECT_EQ(interpreter.GetValue(), 32768);
}

}  // namespace
