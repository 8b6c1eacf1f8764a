/*
 * Converts an event between its in-memory form, a packed byte layout in a VIDur message and one
 * text line of a log file. Each form has a writer and a reader that must change together: packing
 * and unpacking share fixed offsets, while formatting and parsing share the delimiter, time format
 * and escaping. Text is held as NUL-terminated bytes in a fixed array, and SetText and unpacking
 * both cut it to fit. The id travels in messages but is not written to the text line.
 */
#include "EventRecord.h"

#include <QLocale>
#include <QStringList>
#include <QTextStream>
#include <cctype>
#include <cstring>
#include <limits>

const char* const EVENT_LOG_TIME_FORMAT = "ddd MMM d yyyy hh:mm:ss.zzz";

namespace {
const char* const FIELD_DELIMITER = " :: ";
}

sTraceEvent::sTraceEvent() : mLevel(0), mValue(0), mId(0) { memset(mText, 0, sizeof(mText)); }

void sTraceEvent::SetText(const char* text) {
  if (text == nullptr) text = "";
  // Looks at no more than 511 bytes, leaving room for the NUL: a 600-byte text keeps its first
  // 511. The cut counts bytes, not characters.
  size_t length = strnlen(text, EVENT_TEXT_SIZE - 1);
  memcpy(mText, text, length);
  mText[length] = 0;
}

void sTraceEvent::SetText(const QString& text) { SetText(text.toLocal8Bit().constData()); }

UWORD sTraceEvent::PackVIDurMessageLength() const {
  // The 24 fixed bytes are day 8, milliseconds 4, level 1, value 4, id 4, text length 2 and the
  // closing NUL 1. "hello" therefore takes 29 bytes, and the longest text 535.
  return UWORD(PACKED_HEADER_SIZE + strnlen(mText, EVENT_TEXT_SIZE - 1));
}

VX_NET_DATA_SCALE sTraceEvent::PackVIDurMessage(cVIDurMessage& message, VX_NET_DATA_SCALE offset) const {
  const UWORD textLength = UWORD(strnlen(mText, EVENT_TEXT_SIZE - 1));
  const VX_NET_DATA_SCALE end = offset + PACKED_HEADER_SIZE + textLength;
  if (message.GetLength() < end) message.ExtendLengthTo(end);

  // Stands for an invalid time: no valid QDate has this day number, so the reader gets an invalid
  // date back.
  qint64 day = std::numeric_limits<qint64>::min();
  ULONG milliseconds = 0;
  if (mTime.isValid()) {
    day = mTime.date().toJulianDay();
    milliseconds = ULONG(mTime.time().msecsSinceStartOfDay());
  }
  // The day number goes least significant byte first; everything else big-endian.
  const quint64 dayBits = quint64(day);
  // Day 2460311 is 0x258A97 and goes out as 97 8A 25, followed by five zero bytes.
  for (int i = 0; i < 8; ++i) message.SetDataBufferUBYTE(UBYTE(dayBits >> (8 * i)), offset + i);
  message.SetDataBufferULONG(milliseconds, offset + 8);
  // The level has a single byte, so only 0 to 255 survives the trip.
  message.SetDataBufferUBYTE(UBYTE(mLevel), offset + 12);
  message.SetDataBufferSLONG(mValue, offset + 13);
  message.SetDataBufferSLONG(mId, offset + 17);
  message.SetDataBufferUWORD(textLength, offset + 21);
  memcpy(message.GetDataBuffer() + offset + 23, mText, textLength);
  message.SetDataBufferUBYTE(0, offset + 23 + textLength);
  return end;
}

bool sTraceEvent::PackedEventFits(const cVIDurMessage& message, VX_NET_DATA_SCALE offset) {
  const quint64 length = message.GetLength();
  // The header must fit before the text length at offset 21 may be read. Values are widened to 64
  // bits before adding, and a 5-byte text at offset 0 needs a length of at least 29.
  if (quint64(offset) + PACKED_HEADER_SIZE > length) return false;
  const quint64 textLength = message.GetDataBufferUWORD(offset + 21);
  return quint64(offset) + PACKED_HEADER_SIZE + textLength <= length;
}

VX_NET_DATA_SCALE sTraceEvent::UnpackVIDurMessage(const cVIDurMessage& message, VX_NET_DATA_SCALE offset) {
  const quint64 length = message.GetLength();
  // Only the 23 bytes before the text are required here, which also keeps the subtraction for
  // available from going below zero.
  if (quint64(offset) + PACKED_HEADER_SIZE - 1 > length) {
    // Not even a header: nothing is read.
    mText[0] = 0;
    return VX_NET_DATA_SCALE(quint64(offset) + PACKED_HEADER_SIZE);
  }
  quint64 dayBits = 0;
  for (int i = 0; i < 8; ++i) dayBits |= quint64(message.GetDataBufferUBYTE(offset + i)) << (8 * i);
  const qint64 day = qint64(dayBits);
  const ULONG milliseconds = message.GetDataBufferULONG(offset + 8);
  const QDate date = QDate::fromJulianDay(day);
  mTime = QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(milliseconds)));
  mLevel = message.GetDataBufferUBYTE(offset + 12);
  mValue = message.GetDataBufferSLONG(offset + 13);
  mId = message.GetDataBufferSLONG(offset + 17);
  const UWORD textLength = message.GetDataBufferUWORD(offset + 21);

  // Copy at most 511 bytes, and never past the payload.
  quint64 copy = textLength < EVENT_TEXT_SIZE - 1 ? textLength : EVENT_TEXT_SIZE - 1;
  const quint64 available = length - (quint64(offset) + 23);
  if (copy > available) copy = available;
  memcpy(mText, message.GetDataBuffer() + offset + 23, size_t(copy));
  mText[copy] = 0;
  // Advances by the received length, not the copied one: a 600-byte text fills 511 bytes, yet the
  // next event is sought 624 bytes on.
  return VX_NET_DATA_SCALE(quint64(offset) + PACKED_HEADER_SIZE + textLength);
}

QByteArray EscapeEventlogCharacters(const QByteArray& text) {
  static const char HEX[] = "0123456789ABCDEF";
  const int delimiterLength = int(strlen(FIELD_DELIMITER));
  QByteArray field;
  field.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const uchar c = uchar(text.at(i));
    if (c == '&') {
      field += "&amp;";
    } else if (c == ' ' && text.mid(i, delimiterLength) == FIELD_DELIMITER) {
      field += "&delim;";
      // Skips three bytes and the loop adds the fourth, so "a :: b" becomes "a&delim;b".
      i += delimiterLength - 1;
    } else if (c < 0x20 || c >= 0x7F) {
      field += "&#x";
      // The high half of the byte comes first: a line feed, 0x0A, becomes "&#x0A;" and cannot
      // break the line.
      field += HEX[c >> 4];
      field += HEX[c & 15];
      field += ';';
    } else {
      field += char(c);
    }
  }
  // A text ending in " ::" would run into the delimiter behind it.
  if (field.endsWith(" ::")) {
    // "x ::" becomes "x :&#x3A;". Left alone, "x :: :: 3" would split right after the x and lose
    // the colons from the text.
    field.chop(1);
    field += "&#x3A;";
  }
  return field;
}

// Makes one pass and does not reread its own output: "&amp;delim;" yields the text "&delim;", not
// a delimiter.
QByteArray UnescapeEventlogCharacters(const QByteArray& field) {
  QByteArray text;
  text.reserve(field.size());
  for (int i = 0; i < field.size(); ++i) {
    const char c = field.at(i);
    if (c != '&') {
      text += c;
    } else if (field.mid(i, 5) == "&amp;") {
      text += '&';
      i += 4;
    } else if (field.mid(i, 7) == "&delim;") {
      text += FIELD_DELIMITER;
      i += 6;
    } else if (field.mid(i, 3) == "&#x" && i + 5 < field.size() && isxdigit(uchar(field.at(i + 3))) &&
               isxdigit(uchar(field.at(i + 4))) && field.at(i + 5) == ';') {
      // The two digits are read as hexadecimal, so "3A" gives 58, a colon. The bounds test in the
      // condition keeps a cut-off sequence at the end from being read past the field.
      text += char(field.mid(i + 3, 2).toUInt(nullptr, 16));
      i += 5;
    } else {
      text += c;  // not written by the escaping: kept as it stands
    }
  }
  return text;
}

QString FormatEventLogLine(const sTraceEvent& event) {
  const QByteArray text(event.mText, int(strnlen(event.mText, sTraceEvent::EVENT_TEXT_SIZE - 1)));
  return QLocale::c().toString(event.mTime, QLatin1String(EVENT_LOG_TIME_FORMAT)) + QLatin1String(FIELD_DELIMITER) +
         QString::fromLatin1(EscapeEventlogCharacters(text)) + QLatin1String(FIELD_DELIMITER) +
         QString::number(event.mLevel) + QLatin1String(FIELD_DELIMITER) + QString::number(event.mValue);
}

bool ParseEventLogLine(const QString& line, sTraceEvent& event) {
  // Escaped text cannot contain the delimiter, so splitting finds just the field borders.
  const QStringList parts = line.split(QLatin1String(FIELD_DELIMITER));
  if (parts.size() < 2 || parts.size() > 4) return false;
  // A time that does not match the format leaves mTime invalid, but the line is still accepted.
  event.mTime = QLocale::c().toDateTime(parts.at(0), QLatin1String(EVENT_LOG_TIME_FORMAT));
  // Lines written before every byte was escaped may hold other characters.
  event.SetText(UnescapeEventlogCharacters(parts.at(1).toLocal8Bit()).constData());
  event.mLevel = parts.size() >= 3 ? parts.at(2).toInt() : 0;
  event.mValue = parts.size() == 4 ? parts.at(3).toInt() : -1;
  return true;
}

QTextStream& operator<<(QTextStream& stream, const sTraceEvent& event) {
  stream << FormatEventLogLine(event) << '\n';
  // Pushes each line out at once instead of leaving it in the stream's buffer, at the price of a
  // write per event.
  stream.flush();
  return stream;
}

QTextStream& operator>>(QTextStream& stream, sTraceEvent& event) {
  // At the end of the stream readLine gives an empty line, which has one part and so fails to
  // parse too. The other fields then keep their earlier values.
  if (!ParseEventLogLine(stream.readLine(), event)) event.mText[0] = 0;
  return stream;
}

void RegisterEventLogMetaTypes() {
  // The names match the spelling in the signal declarations, since Qt can look up queued argument
  // types by name.
  qRegisterMetaType<sTraceEvent>("sTraceEvent");
  qRegisterMetaType<QList<sTraceEvent>>("QList<sTraceEvent>");
  qRegisterMetaType<UWORD>("UWORD");
  qRegisterMetaType<VX_NET_DATA_SCALE>("VX_NET_DATA_SCALE");
}
