#include "SystemReboot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <atomic>
#include <cstdio>

#include "FileLocations.h"
#include "ShellCommand.h"
#include "SystemClock.h"
#include "Trace.h"

namespace {
std::atomic<int> gMode(cSystemReboot::REBOOT_REFUSED);
const char* const REBOOT_COMMAND = "/sbin/reboot";
}  // namespace

void cSystemReboot::SetMode(eMode mode) { gMode.store(mode); }

cSystemReboot::eMode cSystemReboot::GetMode() { return eMode(gMode.load()); }

QString cSystemReboot::SimulatedMarkerPath() {
  const QString root = cFileLocations::DataRoot();
  return (root.isEmpty() ? QDir::currentPath() : root) + QStringLiteral("/.simulated_reboot");
}

bool cSystemReboot::Reboot() {
  switch (GetMode()) {
    case REBOOT_REAL: {
      int exitCode = 0;
      QString error;
      const bool ok = RunShellCommand(QString::fromLatin1(REBOOT_COMMAND), &exitCode, nullptr, &error, true, 0);
      if (!ok) ERR_TRACE("Reboot failed: %d %s", exitCode, error.toLocal8Bit().constData());
      return ok;
    }
    case REBOOT_SIMULATED: {
      QFile marker(SimulatedMarkerPath());
      if (!marker.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        ERR_TRACE("Could not open file %s", marker.fileName().toLocal8Bit().constData());
        return false;
      }
      const QDateTime now = cSystemClock::Instance()->NowUTC();
      marker.write("reboot " + now.toString(Qt::ISODate).toLatin1() + "\n");
      marker.close();
      printf("[SIMULATED] reboot\n");
      fflush(stdout);
      return true;
    }
    default:
      ERR_TRACE("Reboot refused: no reboot layer chosen");
      return false;
  }
}
