#pragma once
// One event of the event log: its text line for the log files and its packed form
// for VIDur messages.
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

class QTextStream;

namespace EventLogger {
enum eEventLogLevel {
  EVENT_LOG_HISTORY = 0,
  EVENT_LOG_NOTIFICATION = 1,
  EVENT_LOG_ERROR = 2,
  EVENT_LOG_EVENT = 3,
  EVENT_LOG_EXPLICIT_ERROR = 4,
};
}

struct sTraceEvent {
  static constexpr int EVENT_TEXT_SIZE = 512;
  // Fixed bytes of the packed form besides the text.
  static constexpr int PACKED_HEADER_SIZE = 24;

  sTraceEvent();

  // Copies text, cut to EVENT_TEXT_SIZE - 1 bytes.
  void SetText(const char* text);
  void SetText(const QString& text);
  QString Text() const { return QString::fromLocal8Bit(mText); }

  UWORD PackVIDurMessageLength() const;
  // Writes the packed form at offset (the payload grows when needed); returns the
  // offset behind it.
  VX_NET_DATA_SCALE PackVIDurMessage(cVIDurMessage& message, VX_NET_DATA_SCALE offset) const;
  // Reads a packed event; returns the offset behind it by the received text length.
  // Callers check PackedEventFits first.
  VX_NET_DATA_SCALE UnpackVIDurMessage(const cVIDurMessage& message, VX_NET_DATA_SCALE offset);
  // True when a whole packed event (header, text and its NUL) lies at offset.
  static bool PackedEventFits(const cVIDurMessage& message, VX_NET_DATA_SCALE offset);

  QDateTime mTime;
  char mText[EVENT_TEXT_SIZE];
  SLONG mLevel;
  SLONG mValue;
  SLONG mId;
};

Q_DECLARE_METATYPE(sTraceEvent)

// Time format of the log lines, always read and written with the C locale.
extern const char* const EVENT_LOG_TIME_FORMAT;

// The text field of a log line: printable ASCII only, so that every text reads back
// exactly. '&' is "&amp;", the field delimiter " :: " is "&delim;", any other byte outside
// printable ASCII is "&#xHH;", and so is the last ':' of a text ending in " ::". Reading
// also takes lines written before the last two were escaped.
QByteArray EscapeEventlogCharacters(const QByteArray& text);
QByteArray UnescapeEventlogCharacters(const QByteArray& field);

// One log line without its line end: time, text, level and value joined by " :: ".
QString FormatEventLogLine(const sTraceEvent& event);
// Reads a line of 2 to 4 parts (a missing level reads 0, a missing value -1); false, the
// event untouched, for any other line.
bool ParseEventLogLine(const QString& line, sTraceEvent& event);

QTextStream& operator<<(QTextStream& stream, const sTraceEvent& event);
// A line that does not parse only empties the text.
QTextStream& operator>>(QTextStream& stream, sTraceEvent& event);

// Registers sTraceEvent, QList<sTraceEvent>, UWORD and VX_NET_DATA_SCALE for queued
// signals. Safe to call more than once.
void RegisterEventLogMetaTypes();
