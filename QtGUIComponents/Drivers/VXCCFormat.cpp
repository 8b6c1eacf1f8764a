/*
 * Converts 16-bit parameter words to display text and typed text back to words, by a rule chosen
 * from the value type. InterpretRule holds the display rules and the static ParseValue the typing
 * rules; the object just supplies its stored type, decimal places and unit spacing to them. The
 * two are a pair, so a change to the scale, offset or special words of a type usually has to be
 * made in both. Display always yields some text, while parsing may refuse and then leaves the
 * caller's result as it was. The helpers at the top hold the gain, time, frequency and temperature
 * arithmetic.
 */
#include "VXCCFormat.h"

#include <QChar>
#include <QCoreApplication>
#include <climits>
#include <cmath>

#include "Conversions.h"
#include "Trace.h"

namespace {

// Time words are logarithmic: word 1 is 1 µs and each step multiplies the time by the same factor,
// so the 65536 steps span eleven decades. TimeRule and TimeCode both depend on this constant.
const double TIME_DECADES_PER_STEP = 0.0001678466796875;  // 11 / 65536

// Indexed by the number of places, so the rounding functions must turn away anything outside 0 to
// 4 before they use it.
const double POWERS_OF_TEN[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};

// The context name and the comment are part of the key under which a translation is found.
// Changing either one here makes existing translations stop matching, and the source text is shown
// instead.
QString Tr(const char* text, const char* comment = nullptr) {
  return QCoreApplication::translate("cValueInterpreterUnitsTr", text, comment);
}

QString Fixed(double x, int places) { return QString("%1").arg(x, 0, 'f', places); }

// Gain in dB of a gain word: the signed word offset by 0x8000, in 1/256 dB.
double Gain(UWORD v) { return SWORD(UWORD(v ^ 0x8000)) * 0.00390625; }

QString DbUnits(const QString& sep) { return sep + Tr("dB", "Units: Decibels"); }
QString SecondsUnits(const QString& sep) { return sep + Tr("s", "Units: seconds"); }
QString MillisecondsUnits(const QString& sep) { return sep + Tr("ms", "Units: milliseconds"); }
QString MicrosecondsUnits(const QString& sep) { return sep + Tr("µs", "Units: microseconds"); }
QString HertzUnits(const QString& sep) { return sep + Tr("Hz", "Units: Hertz"); }

// Thresholds of one time scale: above Seconds in s, above Milli in ms, else µs; each unit
// has its bound for no decimals (above) and for two (below, or at or below for seconds).
struct sTimeScale {
  double Multiplier;
  int Seconds, SecondsNone, SecondsTwo;
  int Milli, MilliNone, MilliTwo;
  int MicroNone, MicroTwo;
};
// The bounds are words, not times, and sit where the shown time passes a power of ten: about 1 ms
// at 17873, 10 ms at 23832 and 100 ms at 29789. This keeps about three digits in view.
const sTimeScale PLAIN_TIME = {1.0, 35746, 47662, 41704, 17873, 29789, 23832, 11915, 5958};
// Doubling the time moves it up by log10(2) / TIME_DECADES_PER_STEP, about 1793.5 words, so these
// bounds are the plain ones lowered by 1793 or 1794. If the multiplier changes, they must be
// worked out again.
const sTimeScale DOUBLED_TIME = {2.0, 33953, 45869, 39911, 16079, 27995, 22038, 10122, 4165};

void TimeRule(UWORD v, const sTimeScale& scale, const QString& sep, QString* value, QString* units) {
  // A logarithmic scale has no zero, so word 0 is set aside to mean exactly no time; the formula
  // below would give it nearly 1 µs.
  if (v == 0) {
    *value = Fixed(0.0, 2);
    *units = MicrosecondsUnits(sep);
    return;
  }
  // Time in microseconds. Word 17873 gives about 999.4, shown as 999 µs; word 17874 gives about
  // 999.8, which is past the Milli bound and shows as 1.00 ms.
  double t = scale.Multiplier * std::pow(10.0, (v - 1) * TIME_DECADES_PER_STEP);
  double shown;
  int places;
  if (v > scale.Seconds) {
    shown = t * 1e-6;
    places = v > scale.SecondsNone ? 0 : (v <= scale.SecondsTwo ? 2 : 1);
    *units = SecondsUnits(sep);
  } else if (v > scale.Milli) {
    shown = t * 1e-3;
    places = v > scale.MilliNone ? 0 : (v < scale.MilliTwo ? 2 : 1);
    *units = MillisecondsUnits(sep);
  } else {
    shown = t;
    places = v > scale.MicroNone ? 0 : (v < scale.MicroTwo ? 2 : 1);
    *units = MicrosecondsUnits(sep);
  }
  *value = Fixed(cVXCCFormat::RoundToDecimalPlaces(places, shown), places);
}

// The unit is chosen from the unrounded frequency, so 999.6 Hz stays in hertz and reads 1000. The
// compact form differs from 1 kHz upwards, with one decimal place fewer and a bare k.
void FrequencyRule(UWORD v, bool compact, const QString& sep, QString* value, QString* units) {
  double f = UWORDToFreq(v);
  if (f >= 1000.0) {
    int places = compact ? 1 : 2;
    *value = Fixed(cVXCCFormat::RoundToDecimalPlaces(places, f / 1000.0), places);
    *units = compact ? sep + Tr("k", "Units: kilohertz") : sep + Tr("kHz", "Units: kilohertz");
  } else if (f >= 100.0) {
    *value = Fixed(cVXCCFormat::RoundToDecimalPlaces(0, f), 0);
    *units = HertzUnits(sep);
  } else {
    *value = Fixed(cVXCCFormat::RoundToDecimalPlaces(1, f), 1);
    *units = HertzUnits(sep);
  }
}

// Removes every occurrence of each text.
QString Strip(QString text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) text.remove(QString::fromUtf8(part));
  return text;
}

// Reads with a decimal point whatever the user's locale, so a decimal comma is refused. Qt also
// accepts words such as inf and nan as numbers, and the finite test keeps them out of the
// arithmetic that follows. The output is left alone on failure.
bool ReadNumber(const QString& text, double& number) {
  bool ok = false;
  double read = text.toDouble(&ok);
  if (!ok || !std::isfinite(read)) return false;
  number = read;
  return true;
}

// A typed gain: "-inf"/"<-40" say Off; otherwise h in 1/256 dB from 0 dB, or false.
enum class eGainText { Off, Word, Refused };
// Padding is in 1/256 dB and is taken off here, the reverse of the Exponent that InterpretRule
// adds for the padded type.
eGainText ReadGain(const QString& text, double padding, double& h) {
  QString compact = Strip(text.toLower(), {" "});
  if (compact == "-inf" || compact == "<-40") return eGainText::Off;
  double g;
  if (!ReadNumber(Strip(text.toLower(), {"db", " "}), g)) return eGainText::Refused;
  // Moves the gain 0.01 dB away from zero before rounding to a step. With no padding, -6 becomes
  // -6.01 * 256 = -1538.56, so h is -1539, which still reads -6.0 at one place. The sign bit is
  // tested so that a typed -0 moves downwards.
  double biased = std::signbit(g) ? g - 0.01 : g + 0.01;
  h = std::round(biased * 256.0 - padding);
  if (!std::isfinite(h)) return eGainText::Refused;
  return eGainText::Word;
}

// Turns a signed gain step into the offset word, so 256 becomes 0x8100. Out of range gains are
// refused, not clamped, as the cast would wrap them round to a quite different level.
bool GainWord(double h, UWORD& result) {
  if (h < -32768.0 || h > 32767.0) return false;
  // Step -32767 would be word 1, but it is folded into word 0. This matches the padded display,
  // which shows word 0 as -32767 / 256.
  result = h == -32767.0 ? 0 : UWORD(int(h) + 0x8000);
  return true;
}

bool ParseGain(const QString& text, double padding, UWORD& result) {
  double h = 0.0;
  switch (ReadGain(text, padding, h)) {
    case eGainText::Off:
      result = 0;
      return true;
    case eGainText::Word:
      return GainWord(h, result);
    case eGainText::Refused:
      break;
  }
  return false;
}

// A typed time in seconds, with the unit named in it or the default unit.
bool ReadTime(const QString& text, double defaultUnit, double& seconds) {
  QString compact = Strip(text.toLower(), {" "});
  double scale = defaultUnit;
  // The longer units have to be tried before the plain s, which they also contain; otherwise 5ms
  // would lose its s and fail to read as a number.
  if (compact.contains("ms")) {
    compact = Strip(compact, {"ms"});
    scale = 0.001;
  } else if (compact.contains("us")) {
    compact = Strip(compact, {"us"});
    scale = 0.000001;
  } else if (compact.contains(QString::fromUtf8("µs"))) {
    compact = Strip(compact, {"µs"});
    scale = 0.000001;
  } else if (compact.contains("s")) {
    compact = Strip(compact, {"s"});
    scale = 1.0;
  }
  double number;
  if (!ReadNumber(compact, number)) return false;
  seconds = number * scale;
  return true;
}

// The time code of a time in seconds; a code outside the word would wrap, so it is refused.
bool TimeCode(double seconds, UWORD& code) {
  if (seconds == 0.0) {
    code = 0;
    return true;
  }
  double c = std::log10(seconds / 0.000001) / TIME_DECADES_PER_STEP + 1.0;
  if (!std::isfinite(c) || c < 0.0 || c >= 65536.0) return false;
  code = UWORD(c);
  return true;
}

// The factor is applied to the time and not to the word, because on a logarithmic scale halving
// the word would not halve the time.
bool ParseTime(const QString& text, double defaultUnit, double factor, UWORD& result) {
  double seconds;
  UWORD code;
  if (!ReadTime(text, defaultUnit, seconds) || !TimeCode(seconds * factor, code)) return false;
  result = code;
  return true;
}

bool ParseFrequency(const QString& text, UWORD& result) {
  QString compact = Strip(text.toLower(), {" "});
  double scale = 1.0;
  // Tried from the longest unit to the shortest, since khz contains both k and hz. With no unit
  // the number is taken as hertz, and 1.5k gives 1500 Hz.
  if (compact.contains("khz")) {
    compact = Strip(compact, {"khz"});
    scale = 1000.0;
  } else if (compact.contains("k")) {
    compact = Strip(compact, {"k"});
    scale = 1000.0;
  } else if (compact.contains("hz")) {
    compact = Strip(compact, {"hz"});
  }
  double number;
  if (!ReadNumber(compact, number)) return false;
  result = FreqToUWORD(number * scale);  // 0 below 4 Hz, 65535 above the top
  return true;
}

// Both unit spellings must be passed in lower case, because the text is lowered before the search.
// The form with the degree sign goes first; removing the bare letter alone would leave the sign
// behind and the number would not read.
bool ParseTemperature(const QString& text, const char* withDegree, const char* bare, bool fahrenheit,
                      UWORD& result) {
  QString compact = Strip(text.toLower(), {" "});
  if (compact.contains(QString::fromUtf8(withDegree)))
    compact = Strip(compact, {withDegree});
  else if (compact.contains(bare))
    compact = Strip(compact, {bare});
  double e;
  if (!ReadNumber(compact, e)) return false;
  if (fahrenheit) e = (e - 32.0) * 0.5555555555555556;
  // Rounds up because the display cuts off digits. For 20.1 degrees, 5145.6 becomes 5146, which is
  // 20.1016 and shows as 20.1; rounding down to 5145 would give 20.098 and show as 20.0.
  double w = std::ceil(e * 256.0 + 32768.0);
  if (w < 0.0 || w > 65535.0) return false;
  result = UWORD(w);
  return true;
}

}  // namespace

cVXCCFormat::cVXCCFormat() : cVXCCFormat(NO_UNITS, NO_DECIMAL_PLACES, false, nullptr) {}

cVXCCFormat::cVXCCFormat(eVXCCType type, eVXCCTypeDecimalPlaces decimalPlaces, bool compressUnits, QObject* parent)
    : QObject(parent), mType(type), mDecimalPlaces(decimalPlaces), mCompressUnits(compressUnits) {}

// Affects later calls that do not name a type themselves. Text that was already produced is not
// refreshed, as no signal is sent.
void cVXCCFormat::setVxCCType(eVXCCType type) {
  if (type != mType) mType = type;
}

void cVXCCFormat::setDecimalPlaces(eVXCCTypeDecimalPlaces places) {
  if (places != mDecimalPlaces) mDecimalPlaces = places;
}

void cVXCCFormat::setCompressUnits(bool compress) {
  if (compress != mCompressUnits) mCompressUnits = compress;
}

// Runs the rule once for both texts, so the number and its unit belong together. That matters for
// times and frequencies, where the unit depends on the value.
std::unique_ptr<cValueUnitStrings> cVXCCFormat::Interpret(UWORD Value, double Exponent) const {
  QString value, units;
  InterpretRule(Value, Exponent, mType, mDecimalPlaces, mCompressUnits, &value, &units);
  return std::make_unique<cValueUnitStrings>(value, units);
}

// Uses the type passed in and ignores the stored one, but the decimal places and the unit spacing
// still come from the object.
QString cVXCCFormat::interpretValue(UWORD Value, double Exponent, cVXCCFormat::eVXCCType Type) const {
  QString value;
  InterpretRule(Value, Exponent, Type, mDecimalPlaces, mCompressUnits, &value, nullptr);
  return value;
}

QString cVXCCFormat::interpretUnits(UWORD Value, double Exponent, cVXCCFormat::eVXCCType Type) const {
  QString units;
  InterpretRule(Value, Exponent, Type, mDecimalPlaces, mCompressUnits, nullptr, &units);
  return units;
}

QString cVXCCFormat::interpretValue(UWORD Value, double Exponent) const { return Interpret(Value, Exponent)->value(); }

QString cVXCCFormat::interpretUnits(UWORD Value, double Exponent) const { return Interpret(Value, Exponent)->units(); }

bool cVXCCFormat::ParseValue(const QString& Text, UWORD& Result, double Padding) const {
  return ParseValue(Text, mType, Result, Padding);
}

QVariant cVXCCFormat::parseValue(QString InputText, double Padding) const {
  UWORD word = 0;
  // An invalid QVariant marks text that was refused, so a caller can tell it apart from a valid
  // word of 0.
  if (!ParseValue(InputText, word, Padding)) return QVariant();
  return QVariant::fromValue(word);
}

// Rounds halves away from zero: -1.25 at one place becomes -12.5 - 0.5 = -13, so -1.3. A number of
// places outside 0 to 4 returns x unchanged.
double cVXCCFormat::RoundToDecimalPlaces(int Places, double x) {
  if (Places < 0 || Places > 4) return x;
  double scaled = x * POWERS_OF_TEN[Places];
  scaled += scaled < 0.0 ? -0.5 : 0.5;
  // Beyond a 32-bit integer (or not a number) there is nothing left to round.
  if (!(scaled > double(INT_MIN) - 1.0 && scaled < double(INT_MAX) + 1.0)) return x;
  // Going through an integer also removes a negative zero, so -0.04 at one place displays as 0.0
  // and not as -0.0.
  int whole = int(scaled);
  return Places == 0 ? double(whole) : whole / POWERS_OF_TEN[Places];
}

// Cuts towards zero instead of rounding, so -1.29 at one place gives -1.2. The range test comes
// before the cast because converting a double that does not fit an int is undefined.
double cVXCCFormat::TruncateToDecimalPlaces(int Places, double x) {
  if (Places < 0 || Places > 4) return x;
  double scaled = x * POWERS_OF_TEN[Places];
  if (!(scaled > double(INT_MIN) - 1.0 && scaled < double(INT_MAX) + 1.0)) return x;
  return int(scaled) / POWERS_OF_TEN[Places];
}

// Works from its arguments alone, so the same inputs give the same text whatever the object holds.
// Exponent matters just for the padded gain. Type is a plain int, and a number without a case of
// its own falls through to the raw display.
void cVXCCFormat::InterpretRule(UWORD v, double Exponent, int Type, int d, bool CompressUnits, QString* ValueText,
                                QString* UnitsText) {
  const QString sep = CompressUnits ? QString() : QString(" ");
  QString value;
  QString units;
  switch (Type) {
    case GAIN_OFFSET_DB:
    case GAIN_OFFSET_DB_NO_UNITS:
      value = v == 0 ? Tr("-Inf") : Fixed(RoundToDecimalPlaces(d, Gain(v)), d);
      if (Type == GAIN_OFFSET_DB) units = DbUnits(sep);
      break;
    case PADDED_GAIN_OFFSET_DB: {
      // Word 0 becomes a number here and not -Inf, because the exponent still has to be added to
      // it. The exponent counts 1/256 dB, so 256 raises the shown gain by 1 dB.
      double g = v == 0 ? -32767.0 / 256.0 : Gain(v);
      value = Fixed(RoundToDecimalPlaces(d, g) + Exponent / 256.0, d);
      units = DbUnits(sep);
      break;
    }
    case GAIN_OFFSET_DB_FORCE_ZERO:
      if (v == 0)
        value = Tr("-Inf");
      else if (v >= 32717 && v <= 32819)
        value = Fixed(0.0, d);
      else
        value = Fixed(RoundToDecimalPlaces(d, Gain(v)), d);
      units = DbUnits(sep);
      break;
    case GAIN_OFFSET_DB_SUB_40:
      value = v == 0 ? Tr("<-40") : Fixed(RoundToDecimalPlaces(d, Gain(v)), d);
      units = DbUnits(sep);
      break;
    case GAIN_OFFSET_DB_MIN_MINUS_10:
      if (v == 0) {
        value = "-10";
      } else {
        double r = RoundToDecimalPlaces(d, Gain(v));
        // The sign is chosen from the rounded value, so a tiny positive gain that rounds to zero
        // gets no plus in front of it.
        value = QString("%1%2").arg(r > 0.0 ? "+" : "").arg(r, 0, 'f', d);
      }
      units = DbUnits(sep);
      break;
    // Both types look the same on display; they differ when parsing, in the unit assumed for a
    // number typed without one.
    case TIME_SEC:
    case TIME_MSEC:
      TimeRule(v, PLAIN_TIME, sep, &value, &units);
      break;
    case TIME_SEC_INVERTED:
      // 65535 - v flips every bit of the word, and ParseValue undoes it with a complement. Word
      // 65535 therefore shows as zero time.
      TimeRule(UWORD(65535 - v), PLAIN_TIME, sep, &value, &units);
      break;
    case TIME_SEC_DOUBLED:
      TimeRule(v, DOUBLED_TIME, sep, &value, &units);
      break;
    case FREQ_HZ:
    case FREQ_HZ_COMPACT:
      FrequencyRule(v, Type == FREQ_HZ_COMPACT, sep, &value, &units);
      break;
    case DELAY_TIME_SAMPLES:
      value = QString("%1").arg(v);
      units = sep + Tr("S", "Units: samples");
      break;
    case TEMP_C:
      value = Fixed(TruncateToDecimalPlaces(d, Gain(v)), d);
      units = sep + Tr("°C", "Units: degrees Celsius");
      break;
    case TEMP_F: {
      // The word holds degrees Celsius in 1/256 steps, so 0x9400 is 5120 / 256 = 20 degrees and
      // shows as 68.
      float f = float(Gain(v) * 1.8);
      f = f + 32.0f;
      value = Fixed(TruncateToDecimalPlaces(d, f), d);
      units = sep + Tr("°F", "Units: degrees Fahrenheit");
      break;
    }
    case DOUBLED_VALUE:
      // Calculated as an int because the result can reach 131070, which does not fit in the word.
      value = QString("%1").arg(2 * int(v));
      break;
    case TIME_8_DOT_8_SECONDS:
      // The high byte holds whole seconds and the low byte 1/256 parts, so 384 is 1.5 s. Spare
      // digits are cut off, not rounded.
      value = Fixed(TruncateToDecimalPlaces(d, v / 256.0), d);
      units = SecondsUnits(sep);
      break;
    case RAW_DIVIDED_10:
      value = Fixed(v / 10.0, d);
      break;
    case RAW_DIVIDED_100:
      value = Fixed(v / 100.0, d);
      break;
    case RAW_DIVIDED_1000:
      value = Fixed(v / 1000.0, d);
      break;
    case RAW_DIVIDED_10000:
      value = Fixed(v / 10000.0, d);
      break;
    case RAW_PLUS_1:
      // Widened to int first, so that word 65535 shows as 65536 and does not wrap to 0.
      value = QString("%1").arg(int(v) + 1);
      break;
    case RAW_OFFSET:
      value = QString("%1").arg(int(v) - 32768);
      break;
    case RAW_OFFSET_DIVIDED_10:
      value = Fixed((int(v) - 32768) / 10.0, d);
      break;
    case RAW_OFFSET_DIVIDED_100:
      value = Fixed((int(v) - 32768) / 100.0, d);
      break;
    case RAW_HEX:
    case RAW_HEX_SHIFTED_1:
      value = QString("0x%1").arg(uint(v), 4, 16, QChar('0'));
      if (Type == RAW_HEX_SHIFTED_1) value += "0";
      break;
    case PERCENTAGE:
      value = QString("%1").arg(v);
      units = "%";
      break;
    case EQ_Q:
      value = Fixed(RoundToDecimalPlaces(2, UWORDToQ(v)), 2);
      break;
    default:  // NO_UNITS, DONT_INTERPRET, DERIVED_TYPE and unknown types
      value = QString("%1").arg(v);
      break;
  }
  // Either pointer may be null when the caller wants one text only, which is why the rules write
  // to locals first.
  if (ValueText) *ValueText = value;
  if (UnitsText) *UnitsText = units;
}

// Applies the scale before the offset: with scale 10 and offset 32768, -1.5 becomes -15 + 32768 =
// 32753. The range is checked before the cast, and a fraction that remains is dropped, so 2.7 at
// scale 1 gives 2.
bool cVXCCFormat::ReadDecimal(const QString& Text, double Scale, double Offset, UWORD& Result) {
  double v;
  if (!ReadNumber(Text, v)) return false;
  double w = v * Scale + Offset;
  if (!(w >= 0.0 && w <= 65535.0)) return false;
  Result = UWORD(w);
  return true;
}

bool cVXCCFormat::ReadHex(const QString& Text, int Scale, UWORD& Result) {
  bool ok = false;
  int v = Text.toInt(&ok, 16);
  if (!ok) return false;
  // Multiplied in 64 bits so that a large input cannot overflow before the range test sees it.
  // Base 16 parsing accepts the text with or without a leading 0x.
  long long w = static_cast<long long>(v) * Scale;
  if (w < 0 || w > 65535) return false;
  Result = UWORD(w);
  return true;
}

// Same arithmetic as ReadDecimal but with no 16-bit limit and no cut to a whole number, so the
// caller has to do its own range check.
bool cVXCCFormat::ReadDecimalUnchecked(const QString& Text, double Scale, double Offset, double& Result) {
  double v;
  if (!ReadNumber(Text, v)) return false;
  Result = v * Scale + Offset;
  return true;
}

// Accepts whole decimal numbers only, so 1.5 is refused. The 64-bit intermediate holds the product
// of two ints, and the limits are tested before narrowing.
bool cVXCCFormat::ReadInteger(const QString& Text, int Scale, int Offset, int& Result) {
  bool ok = false;
  int n = Text.toInt(&ok, 10);
  if (!ok) return false;
  long long r = static_cast<long long>(n) * Scale + Offset;
  if (r < INT_MIN || r > INT_MAX) return false;
  Result = int(r);
  return true;
}

// Works on a local word and copies it out at the end, so refused text never disturbs Result.
// Padding is used by the padded gain type alone.
bool cVXCCFormat::ParseValue(const QString& Text, eVXCCType Type, UWORD& Result, double Padding) {
  UWORD word = 0;
  bool accepted = false;
  switch (Type) {
    case NO_UNITS:
    case EQ_Q:
      accepted = ReadDecimal(Text, 1.0, 0.0, word);
      break;
    case GAIN_OFFSET_DB:
    case GAIN_OFFSET_DB_NO_UNITS:
    case GAIN_OFFSET_DB_SUB_40:
      accepted = ParseGain(Text, 0.0, word);
      break;
    case PADDED_GAIN_OFFSET_DB:
      accepted = ParseGain(Text, Padding, word);
      break;
    case GAIN_OFFSET_DB_FORCE_ZERO:
      accepted = ParseGain(Text, 0.0, word);
      // Snaps a gain near zero to exactly 0x8000. Even a typed 0 needs this, because the 0.01 dB
      // shift in ReadGain turns it into step 3, word 32771.
      if (accepted && word >= 32717 && word <= 32819) word = 0x8000;
      if (accepted && word == 1) word = 0;
      break;
    case GAIN_OFFSET_DB_MIN_MINUS_10: {
      double h = 0.0;
      switch (ReadGain(Text, 0.0, h)) {
        case eGainText::Off:
          // 0x7600 lies 2560 steps below 0x8000, which is -10 dB. It is the lowest gain typing can
          // give for this type, so even -inf ends here and not at word 0.
          word = 0x7600;
          accepted = true;
          break;
        case eGainText::Word:
          // Gains under the floor are raised to it instead of being refused. A typed -10 takes
          // this path too, as the shift in ReadGain makes it step -2563.
          if (h < -2560.0) {
            word = 0x7600;
            accepted = true;
          } else {
            accepted = GainWord(h, word);
          }
          break;
        case eGainText::Refused:
          break;
      }
      break;
    }
    case TIME_SEC:
      accepted = ParseTime(Text, 1.0, 1.0, word);
      break;
    case TIME_SEC_INVERTED:
      accepted = ParseTime(Text, 1.0, 1.0, word);
      // Also runs after a refusal, which does no harm because the word is copied out only when
      // accepted.
      word = UWORD(~word);
      break;
    case TIME_SEC_DOUBLED:
      // The word holds half the shown time.
      accepted = ParseTime(Text, 1.0, 0.5, word);
      break;
    case TIME_MSEC:
      // Differs from TIME_SEC in the default unit: a bare 250 means 0.25 s here, while a typed
      // unit still wins.
      accepted = ParseTime(Text, 0.001, 1.0, word);
      break;
    case FREQ_HZ:
    case FREQ_HZ_COMPACT:
      accepted = ParseFrequency(Text, word);
      break;
    case DELAY_TIME_SAMPLES: {
      bool ok = false;
      // The text is not lowered first, so a capital S is removed but a small s makes the input
      // fail.
      int n = Strip(Text, {"S", " "}).toInt(&ok, 10);
      accepted = ok && n >= 0 && n <= 65535;
      if (accepted) word = UWORD(n);
      break;
    }
    case TEMP_C:
      accepted = ParseTemperature(Text, "°c", "c", false, word);
      break;
    case TEMP_F:
      accepted = ParseTemperature(Text, "°f", "f", true, word);
      break;
    case DOUBLED_VALUE:
      // The word holds half the shown number and the fraction is dropped, so typing 7 stores 3,
      // which then shows as 6.
      accepted = ReadDecimal(Text, 0.5, 0.0, word);
      break;
    case DONT_INTERPRET:
      ERR_TRACE("Can't parse a DONT_INTERPRET VXCCType");
      break;
    case TIME_8_DOT_8_SECONDS: {
      double seconds;
      // Accepts the same units as the logarithmic times, but the word is linear here: 1500ms gives
      // 1.5 * 256 = 384.
      if (ReadTime(Text, 1.0, seconds)) {
        double w = 256.0 * seconds;
        accepted = w >= 0.0 && w <= 65535.0;
        if (accepted) word = UWORD(w);
      }
      break;
    }
    case RAW_DIVIDED_10:
      accepted = ReadDecimal(Text, 10.0, 0.0, word);
      break;
    case RAW_DIVIDED_100:
      accepted = ReadDecimal(Text, 100.0, 0.0, word);
      break;
    case RAW_DIVIDED_1000:
      accepted = ReadDecimal(Text, 1000.0, 0.0, word);
      break;
    case RAW_DIVIDED_10000:
      accepted = ReadDecimal(Text, 10000.0, 0.0, word);
      break;
    case RAW_PLUS_1:
      // The reverse of the display's plus one, so 1 gives word 0, and a typed 0 is refused because
      // it would fall below the range.
      accepted = ReadDecimal(Text, 1.0, -1.0, word);
      break;
    case RAW_OFFSET:
      accepted = ReadDecimal(Text, 1.0, 32768.0, word);
      break;
    case RAW_OFFSET_DIVIDED_10:
      accepted = ReadDecimal(Text, 10.0, 32768.0, word);
      break;
    case RAW_OFFSET_DIVIDED_100:
      accepted = ReadDecimal(Text, 100.0, 32768.0, word);
      break;
    case RAW_HEX:
      accepted = ReadHex(Text, 1, word);
      break;
    case RAW_HEX_SHIFTED_1:
      accepted = ReadHex(Text, 16, word);
      break;
    case DERIVED_TYPE:
      ERR_TRACE("Can't parse a DERIVED_TYPE VXCCType");
      break;
    case PERCENTAGE:
      // The word is compared only after ReadDecimal has succeeded. The limit of 100 applies to
      // typing alone; the display shows whatever the word holds.
      accepted = ReadDecimal(Strip(Text.toLower(), {" ", "%"}), 1.0, 0.0, word) && word <= 100;
      break;
    default:
      ERR_TRACE("Unhandled VXCCType %d", int(Type));
      break;
  }
  if (accepted) Result = word;
  return accepted;
}
