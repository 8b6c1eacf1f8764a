// The parent's reader of an offline child's output lines. Whatever a line holds, a port
// is always one a connection can use, a failure always carries its reason, and a port line
// that is refused names the whole line.
#include <QString>
#include <cstdlib>

#include "FuzzInput.h"
#include "OfflineChildOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  int port = -1;
  QString failure = QStringLiteral("untouched");
  switch (nOfflineChildOutput::Parse(line, port, failure)) {
    case nOfflineChildOutput::LINE_PORT:
      if (port < 1 || port > 65535 || !failure.isEmpty()) abort();
      break;
    case nOfflineChildOutput::LINE_FAILED:
      if (port != 0) abort();
      if (line.trimmed().startsWith(QLatin1String(nOfflineChildOutput::PORT_PREFIX)) &&
          failure != QStringLiteral("Failed to parse Port: ") + line.trimmed())
        abort();
      break;
    case nOfflineChildOutput::LINE_OTHER:
      if (port != 0 || !failure.isEmpty()) abort();
      break;
  }
  return 0;
}
