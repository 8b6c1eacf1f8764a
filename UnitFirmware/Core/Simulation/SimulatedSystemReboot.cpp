/*
 * Logs a reboot request to the marker file and standard output in place of carrying it out; if the
 * file cannot be opened, nothing is printed and the caller gets false.
 */
#include "SimulatedSystemReboot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "FileLocations.h"
#include "SystemClock.h"
#include "Trace.h"

QString cSimulatedSystemReboot::MarkerPath() {
  const QString root = cFileLocations::DataRoot();
  // An empty root would otherwise place the marker in the file system's root directory.
  return (root.isEmpty() ? QDir::currentPath() : root) + QStringLiteral("/.simulated_reboot");
}

bool cSimulatedSystemReboot::RebootNow() {
  QFile marker(MarkerPath());
  if (!marker.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    ERR_TRACE("Could not open file %s", marker.fileName().toLocal8Bit().constData());
    return false;
  }
  // Stamped with the time of the installed cSystemClock, which may differ from the host's.
  const QDateTime now = cSystemClock::Instance()->NowUTC();
  marker.write("reboot " + now.toString(Qt::ISODate).toLatin1() + "\n");
  marker.close();
  printf("[SIMULATED] reboot\n");
  // Shows the line at once even when stdout is a buffered pipe.
  fflush(stdout);
  return true;
}
