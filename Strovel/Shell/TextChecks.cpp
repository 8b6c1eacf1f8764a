/*
 * Checks and converts text typed in the interface, without keeping any state between calls. Number
 * lists pass through ParseByteText, which both the verify and the convert methods use, so the two
 * agree on where tokens begin and end. Plain text with backslash escapes has its own pair of
 * converters, and its verify methods count the converted bytes. Convert methods do not reject bad
 * input, so a caller that needs valid bytes must verify first.
 */
#include "TextChecks.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstring>

#include "Trace.h"
#include "UnitIdentity.h"
#include "UnitManager.h"

namespace {
const QRgb CHANNEL_COLOURS[] = {qRgb(50, 50, 50),   qRgb(116, 0, 0),    qRgb(0, 78, 0),     qRgb(110, 110, 0),
                                qRgb(0, 99, 150),   qRgb(61, 34, 134),  qRgb(22, 114, 114), qRgb(220, 220, 220)};
const int NUMBER_OF_CHANNEL_COLOURS = 8;
const int LIGHT_CHANNEL_COLOUR = 7;
const int MAX_MESSAGE_VALUES = 50;
const int MAX_PRESET_MESSAGE_VALUES = 1000;

struct sParsedBytes {
  QList<int> values;
  int errorPosition = -1;  // -1: every token is a byte
};

// Splits the text at blanks and commas and keeps one value per token. "12,300 7" in base 10 gives
// 12, 300 and 7 with errorPosition 6, the separator after 300. An out-of-range number keeps its
// value; only an unreadable token becomes 0.
sParsedBytes ParseByteText(const QString& text, int base) {
  sParsedBytes parsed;
  QString token;
  const auto endToken = [&](int endPosition) {
    // Repeated, leading or trailing separators produce empty tokens, which add no value and are no
    // error.
    if (token.isEmpty()) return;
    // Qt's conversion stops at a NUL; a character from 256 up must spoil the token.
    bool ok = false;
    const int value = token.contains(QChar(0)) ? 0 : token.toInt(&ok, base);
    parsed.values.append(ok ? value : 0);
    if (!ok || value < 0 || value > 255) parsed.errorPosition = endPosition;
    token.clear();
  };
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char(' ') || c == QLatin1Char(',')) {
      endToken(i);
      continue;
    }
    token.append(c.unicode() >= 256 ? QChar(0) : c);
  }
  // The last token has no separator after it, so its end is the last character: "300" alone
  // reports position 2. For empty text the position would be -1, but the empty token returns
  // before using it.
  endToken(text.size() - 1);
  return parsed;
}

// A bad token takes precedence over too many values. With a limit of 50, 51 good values give -50,
// which cannot be confused with a position or with -1.
int VerifyByteText(const QString& text, int base, int limit) {
  const sParsedBytes parsed = ParseByteText(text, base);
  if (parsed.errorPosition >= 0) return parsed.errorPosition;
  return parsed.values.size() > limit ? -limit : -1;
}
}  // namespace

cTextChecks::cTextChecks(QObject* parent) : QObject(parent) {}

bool cTextChecks::IsIPAddressText(const QString& IPAddress, bool AllowDomainNames) {
  static const QRegularExpression ipv4(QStringLiteral(
      "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-4]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
  static const QRegularExpression domain(QStringLiteral("^((?!-)[A-Za-z0-9-]{1,63}(?<!-)\\.)+([A-Za-z]{2,6})$"));
  if (ipv4.match(IPAddress).hasMatch()) return true;
  return AllowDomainNames && domain.match(IPAddress).hasMatch();
}

bool cTextChecks::isUnitNameValid(const QString& text) const {
  // Length is measured after trimming, so blanks around a 16-character name do not make it too
  // long.
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16 && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\'));
}

bool cTextChecks::isUserNameValid(const QString& text) const {
  const QString name = text.trimmed();
  return !name.isEmpty() && name.size() <= 16;
}

QColor cTextChecks::colourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(CHANNEL_COLOURS[0]);
  }
  return QColor(CHANNEL_COLOURS[index]);
}

QColor cTextChecks::contrastColourForIndex(UBYTE index) {
  if (index >= NUMBER_OF_CHANNEL_COLOURS) {
    ERR_TRACE("Invalid colour index requested");
    return QColor(Qt::white);
  }
  // Index 7 is the one light colour in the table, so it takes black as contrast. Reordering the
  // table means changing LIGHT_CHANNEL_COLOUR too.
  return index == LIGHT_CHANNEL_COLOUR ? QColor(Qt::black) : QColor(Qt::white);
}

QList<QColor> cTextChecks::availableLEDColours() {
  QList<QColor> colours;
  for (QRgb colour : CHANNEL_COLOURS) colours.append(QColor(colour));
  return colours;
}

QString cTextChecks::UnitLocationText(cUnitManager* unit) const {
  // Must come first: the lines below use the unit, and its address is asked for only when it is
  // connected and not simulated.
  if (unit == nullptr || !unit->connectedToUnit()) return QStringLiteral("N/A");
  if (unit->isConnectedOffline()) return QStringLiteral("(Simulated)");
  return QStringLiteral("at %1").arg(unit->identity()->connectedUnitIPAddressActual());
}

bool cTextChecks::isIPControllerNameValid(const QString& text) const {
  if (text.isEmpty() || text.size() > 16) return false;
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
  return true;
}

int cTextChecks::verifyMIDIFromQString(const QString& text, int Base) const {
  return VerifyByteText(text, Base, MAX_MESSAGE_VALUES);
}

int cTextChecks::verifyCustomIPMessageFromQString(const QString& text, int Base) const {
  return VerifyByteText(text, Base, MAX_MESSAGE_VALUES);
}

int cTextChecks::verifyPresetCustomIPMessageFromQString(const QString& text, int Base) const {
  return VerifyByteText(text, Base, MAX_PRESET_MESSAGE_VALUES);
}

QList<int> cTextChecks::convertMIDIFromQString(const QString& text, int Base) const {
  return ParseByteText(text, Base).values;
}

QList<int> cTextChecks::convertCustomIPFromQString(const QString& text, int Base) const {
  return ParseByteText(text, Base).values;
}

QString cTextChecks::convertMIDIOrCustomIPToQString(const QList<int>& values, int Base) const {
  QStringList parts;
  for (int value : values) {
    QString part = QString::number(value, Base).toUpper();
    // A value below the base has a single digit and gets a leading zero: in base 16, 10 and 255
    // become "0A,FF".
    if (value < Base) part.prepend(QLatin1Char('0'));
    parts.append(part);
  }
  return parts.join(QLatin1Char(','));
}

bool cTextChecks::verifyCustomIPPlainString(const QString& text) const {
  // The limit applies to converted bytes, so a backslash followed by n counts once, not twice.
  return convertPlainStringToList(text).size() <= MAX_MESSAGE_VALUES;
}

bool cTextChecks::verifyPresetCustomIPPlainString(const QString& text) const {
  return convertPlainStringToList(text).size() <= MAX_PRESET_MESSAGE_VALUES;
}

QList<int> cTextChecks::convertPlainStringToList(const QString& text) const {
  const QByteArray bytes = text.toLatin1();
  QList<int> values;
  for (int i = 0; i < bytes.size(); ++i) {
    const int byte = static_cast<unsigned char>(bytes.at(i));
    if (byte != '\\') {
      values.append(byte);
      continue;
    }
    if (i + 1 == bytes.size()) break;  // a final backslash is dropped
    static const char ESCAPES[] = "0\\abfnrtv";
    // Runs parallel to ESCAPES: the letter n is at index 5 there, and index 5 here is 10, the line
    // feed. Both arrays must keep the same order.
    static const int ESCAPED[] = {0, 92, 7, 8, 12, 10, 13, 9, 11};
    // strchr also matches the terminating zero of ESCAPES, which would give index 9, past the end
    // of ESCAPED. A zero byte is therefore ruled out first.
    const char* escape = bytes.at(i + 1) != 0 ? std::strchr(ESCAPES, bytes.at(i + 1)) : nullptr;
    if (escape == nullptr) {
      // An unknown escape keeps its backslash, and i is not moved on, so the next round handles
      // the following character: backslash and q give 92 and 113.
      values.append('\\');
      continue;
    }
    values.append(ESCAPED[escape - ESCAPES]);
    ++i;
  }
  return values;
}

// Writes the form convertPlainStringToList reads. Doubling the backslash keeps the bytes 92 and
// 110 from being read back as a single line feed.
QString cTextChecks::convertCustomIPToPlainQString(const QList<int>& values) const {
  QString text;
  for (int value : values) {
    switch (value) {
      case 0: text += QStringLiteral("\\0"); break;
      case 7: text += QStringLiteral("\\a"); break;
      case 8: text += QStringLiteral("\\b"); break;
      case 9: text += QStringLiteral("\\t"); break;
      case 10: text += QStringLiteral("\\n"); break;
      case 11: text += QStringLiteral("\\v"); break;
      case 12: text += QStringLiteral("\\f"); break;
      case 13: text += QStringLiteral("\\r"); break;
      case 92: text += QStringLiteral("\\\\"); break;
      default: text += QChar(static_cast<char16_t>(value)); break;
    }
  }
  return text;
}
