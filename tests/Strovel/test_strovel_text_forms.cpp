// The text checks QML calls on the shell: addresses, names and the two text forms of byte
// lists (numbers in a base, plain text with backslash escapes), both ways.
#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "TextChecks.h"

namespace {

// Joins count copies with the separator between them and none at the end, so 51 copies of "7F"
// hold 50 spaces. A null separator gives one unbroken run, which the escape limits below use.
QString Repeated(const QString& item, int count, const QString& separator) {
  QStringList items;
  for (int i = 0; i < count; ++i) items << item;
  return items.join(separator);
}

}  // namespace

TEST(TextForms, AddressesAndNames) {
  const cTextChecks texts(nullptr);
  struct sAddress {
    const char* text;
    bool allowDomains;
    bool valid;
  };
  const sAddress addresses[] = {
      {"192.168.1.255", false, false},  {"192.168.1.254", false, true},  {"255.255.255.254", false, true},
      {"192.168.001.010", false, true}, {"example.com", false, false},   {"example.com", true, true},
      {"-a.example.com", true, false},  {"a-.example.com", true, false}, {"192.168.1.1 ", false, false},
      {"example.com ", true, false},    {"256.1.1.1", false, false},     {"", true, false},
  };
  for (const sAddress& a : addresses)
    EXPECT_EQ(texts.isIPAddressValid(QString::fromLatin1(a.text), a.allowDomains), a.valid)
        << '"' << a.text << "\" domains " << a.allowDomains;

  struct sName {
    QString text;
    bool unitValid;
    bool userValid;
    bool controllerValid;
  };
  const QString sixteen = QStringLiteral("ABCDEFGHIJKLMNOP");
  // The first row is 19 characters long: unit and user names are measured without the outer
  // spaces, while the controller check counts them and refuses it. That is also why three spaces
  // alone are an empty name for the first two checks and a valid one for the controller.
  const sName names[] = {
      {QStringLiteral("  ") + sixteen + QStringLiteral(" "), true, true, false},
      {sixteen, true, true, true},
      {sixteen + QStringLiteral("Q"), false, false, false},
      {QStringLiteral("a/b"), false, true, false},
      {QStringLiteral("a\\b"), false, true, false},
      {QString(), false, false, false},
      {QStringLiteral("   "), false, false, true},
      {QStringLiteral(" Front"), true, true, true},
      {QStringLiteral("Fro\tnt"), true, true, false},
      {QStringLiteral("Caf\u00e9"), true, true, false},
      {QStringLiteral("~!@#$%^&*()"), true, true, true},
  };
  for (const sName& n : names) {
    EXPECT_EQ(texts.isUnitNameValid(n.text), n.unitValid) << '"' << qPrintable(n.text) << '"';
    EXPECT_EQ(texts.isUserNameValid(n.text), n.userValid) << '"' << qPrintable(n.text) << '"';
    EXPECT_EQ(texts.isIPControllerNameValid(n.text), n.controllerValid) << '"' << qPrintable(n.text) << '"';
  }
}

TEST(TextForms, NumbersInABaseToValuesAndTheirCheck) {
  const cTextChecks texts(nullptr);
  struct sCase {
    QString text;
    int base;
    QList<int> values;
    // -1 means accepted. A position is the index of the separator that ends the bad token, or of
    // the text's last character when the token ends the text: "12 300 4" gives 6, "F0 G1" gives 4.
    // Too many values give the limit negated, -50 or -1000.
    int verified;  // the MIDI and custom IP forms
    int presetVerified;
  };
  const QString fiftyOne = Repeated(QStringLiteral("7F"), 51, QStringLiteral(" "));
  const QString thousandOne = Repeated(QStringLiteral("1"), 1001, QStringLiteral(","));
  // Runs of spaces and commas count as one separator. Converting never refuses: an unreadable
  // token becomes 0 and keeps its place, and 300 stays 300. Only the check reports them, and where
  // several tokens are bad it gives the last one's position.
  const sCase cases[] = {
      {QStringLiteral("F0 7E,7F  F7"), 16, {240, 126, 127, 247}, -1, -1},
      {QStringLiteral("F0 7F,00"), 16, {240, 127, 0}, -1, -1},
      {QStringLiteral("F0 G1"), 16, {240, 0}, 4, 4},
      {QStringLiteral("12 300 4"), 10, {12, 300, 4}, 6, 6},
      {QStringLiteral("1 2 zz"), 16, {1, 2, 0}, 5, 5},
      {QStringLiteral("300 1 2"), 10, {300, 1, 2}, 3, 3},
      {QStringLiteral("300 zz 1"), 16, {768, 0, 1}, 6, 6},  // the later bad token's position
      {QStringLiteral(" , ,, "), 16, {}, -1, -1},
      {QString(), 16, {}, -1, -1},
      {QStringLiteral("1,,2 ,3"), 10, {1, 2, 3}, -1, -1},
      {QStringLiteral("abc"), 10, {0}, 2, 2},
      {QStringLiteral("-1"), 10, {-1}, 1, 1},
      {QStringLiteral("99999999999"), 10, {0}, 10, 10},  // beyond a 32-bit int
      {QStringLiteral("4\u01001"), 16, {0}, 2, 2},          // a character from 256 up spoils its token
      {fiftyOne, 16, QList<int>(51, 127), -50, -1},
      {thousandOne, 10, QList<int>(1001, 1), -50, -1000},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(qPrintable(c.text.left(40)));
    EXPECT_EQ(texts.convertMIDIFromQString(c.text, c.base), c.values);
    EXPECT_EQ(texts.convertCustomIPFromQString(c.text, c.base), c.values);
    EXPECT_EQ(texts.verifyMIDIFromQString(c.text, c.base), c.verified);
    EXPECT_EQ(texts.verifyCustomIPMessageFromQString(c.text, c.base), c.verified);
    EXPECT_EQ(texts.verifyPresetCustomIPMessageFromQString(c.text, c.base), c.presetVerified);
  }
}

TEST(TextForms, ValuesToNumbersInABase) {
  const cTextChecks texts(nullptr);
  EXPECT_EQ(texts.convertMIDIOrCustomIPToQString({240, 0, 127}, 16), QStringLiteral("F0,00,7F"));
  // Two digits are a minimum width and not a fixed one: 9 is padded to "09", while 255 keeps its
  // three digits.
  EXPECT_EQ(texts.convertMIDIOrCustomIPToQString({9, 10, 255}, 10), QStringLiteral("09,10,255"));
  EXPECT_EQ(texts.convertMIDIOrCustomIPToQString({}, 16), QString());
  // Written and read again, every byte comes back.
  QList<int> all;
  for (int value = 0; value < 256; ++value) all << value;
  for (int base : {10, 16})
    EXPECT_EQ(texts.convertMIDIFromQString(texts.convertMIDIOrCustomIPToQString(all, base), base), all) << base;
}

TEST(TextForms, PlainTextWithEscapesBothWays) {
  const cTextChecks texts(nullptr);
  struct sCase {
    QString text;
    QList<int> values;
  };
  // An unknown escape keeps both its characters, so \q becomes 92 and 113. A single backslash at
  // the end of the text has nothing to escape and is dropped, which leaves the lone backslash with
  // an empty list.
  const sCase cases[] = {
      {QStringLiteral("A\\n\\q"), {65, 10, 92, 113}},
      {QStringLiteral("a\\tb\\"), {97, 9, 98}},
      {QStringLiteral("a\\qb"), {97, 92, 113, 98}},
      {QStringLiteral("\\0\\\\\\a\\b\\f\\n\\r\\t\\v"), {0, 92, 7, 8, 12, 10, 13, 9, 11}},
      {QStringLiteral("\\"), {}},
      {QStringLiteral("\u00ff\u0100"), {255, 63}},  // outside Latin-1: "?"
  };
  for (const sCase& c : cases) EXPECT_EQ(texts.convertPlainStringToList(c.text), c.values) << qPrintable(c.text);

  EXPECT_EQ(texts.convertCustomIPToPlainQString({0, 7, 8, 9, 10, 11, 12, 13, 92, 65}),
            QStringLiteral("\\0\\a\\b\\t\\n\\v\\f\\r\\\\A"));
  QList<int> all;
  for (int value = 0; value < 256; ++value) all << value;
  // Covers the bytes without an escape of their own too: 128 to 255 have to travel as single
  // Latin-1 characters to come back unchanged.
  EXPECT_EQ(texts.convertPlainStringToList(texts.convertCustomIPToPlainQString(all)), all);

  // The limits count bytes, an escape being one.
  EXPECT_TRUE(texts.verifyCustomIPPlainString(QString(50, QLatin1Char('x'))));
  EXPECT_FALSE(texts.verifyCustomIPPlainString(QString(51, QLatin1Char('x'))));
  // The text is 100 characters long but stands for 50 bytes, so a check that measured the text's
  // length would fail here.
  EXPECT_TRUE(texts.verifyCustomIPPlainString(Repeated(QStringLiteral("\\n"), 50, QString())));
  EXPECT_TRUE(texts.verifyPresetCustomIPPlainString(QString(1000, QLatin1Char('x'))));
  EXPECT_FALSE(texts.verifyPresetCustomIPPlainString(QString(1001, QLatin1Char('x'))));
}
