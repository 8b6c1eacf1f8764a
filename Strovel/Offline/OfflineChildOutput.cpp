/*
 * Sorts one line of a child's output by its prefix into a port number, a failure text or anything
 * else; a line with INIT_PREFIX falls into the last group.
 */
#include "OfflineChildOutput.h"

#include <cstring>

namespace nOfflineChildOutput {

const char* const INIT_PREFIX = "[OFFLINE INIT]";
const char* const PORT_PREFIX = "[OFFLINE PORT]";
const char* const FAILED_PREFIX = "[OFFLINE FAILED]";

eLine Parse(const QString& text, int& port, QString& failure) {
  const QString line = text.trimmed();
  port = 0;
  failure.clear();
  if (line.startsWith(QLatin1String(PORT_PREFIX))) {
    bool ok = false;
    const int value = line.mid(int(strlen(PORT_PREFIX))).trimmed().toInt(&ok);
    // Port 0 is refused too: "[OFFLINE PORT] 0" returns LINE_FAILED and leaves port at 0.
    if (ok && value >= 1 && value <= 65535) {
      port = value;
      return LINE_PORT;
    }
    failure = QStringLiteral("Failed to parse Port: %1").arg(line);
    return LINE_FAILED;
  }
  if (line.startsWith(QLatin1String(FAILED_PREFIX))) {
    failure = line.mid(int(strlen(FAILED_PREFIX))).trimmed();
    return LINE_FAILED;
  }
  return LINE_OTHER;
}

}  // namespace nOfflineChildOutput
