// Event log lines: arbitrary bytes read as a line of a log file, and as the text of an
// event written and read back, which must come back exactly.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EventRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

  sTraceEvent read;
  ParseEventLogLine(QString::fromUtf8(bytes), read);
  if (strnlen(read.mText, sTraceEvent::EVENT_TEXT_SIZE) >= size_t(sTraceEvent::EVENT_TEXT_SIZE)) abort();

  // The text of an event: no NUL, at most the text size.
  QByteArray text = bytes.left(sTraceEvent::EVENT_TEXT_SIZE - 1);
  text.truncate(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
  sTraceEvent written;
  written.mTime = QLocale::c().toDateTime(QStringLiteral("Mon Jan 5 2026 09:03:07.045"),
                                          QLatin1String(EVENT_LOG_TIME_FORMAT));
  memcpy(written.mText, text.constData(), size_t(text.size()));
  written.mText[text.size()] = 0;
  written.mLevel = 2;
  written.mValue = -1;
  const QString line = FormatEventLogLine(written);
  if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) abort();
  sTraceEvent back;
  if (!ParseEventLogLine(line, back)) abort();
  if (QByteArray(back.mText) != text || back.mLevel != 2 || back.mValue != -1 || back.mTime != written.mTime) abort();
  return 0;
}
