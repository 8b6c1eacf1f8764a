#include "StrovelLog.h"

#include <QDir>
#include <QSharedMemory>
#include <atomic>

#include "FileEventLogger.h"
#include "FileLocations.h"

namespace {

std::atomic<bool> gOfflineProcess{false};

const int MAX_CLAIMED_INSTANCES = 9;

// "V1.61" of "V1.61 - Rev. 94016".
QString VersionNumber() { return QString::fromLatin1(ZMX_VERSION_TEXT).section(QLatin1String(" - "), 0, 0); }

// Held for the life of the process once an instance is claimed.
QSharedMemory& InstanceLock() {
  static QSharedMemory lock;
  return lock;
}

QString Suffix(int instance) {
  return instance == 1 ? QString() : QStringLiteral(".instance%1").arg(instance);
}

}  // namespace

void SetOfflineProcess(bool offline) { gOfflineProcess.store(offline); }

bool IsOfflineProcess() { return gOfflineProcess.load(); }

QString LogInstanceSuffix() {
  QSharedMemory& lock = InstanceLock();
  for (int instance = 1; instance <= MAX_CLAIMED_INSTANCES; ++instance) {
    lock.setKey(QStringLiteral("ZMXStrovelLog %1 %2").arg(VersionNumber()).arg(instance));
    // A segment nobody holds any more goes away with this detach.
    if (lock.attach(QSharedMemory::ReadOnly)) lock.detach();
    if (lock.attach(QSharedMemory::ReadOnly)) continue;  // another copy holds it
    // Two copies may get here at once for the same number: only one creates it.
    if (lock.create(1, QSharedMemory::ReadWrite)) return Suffix(instance);
  }
  lock.setKey(QString());
  return Suffix(MAX_CLAIMED_INSTANCES + 1);
}

QString StrovelLogDirectory() { return cFileLocations::DataDirectory() + QStringLiteral("EventLogs/"); }

QString StrovelLogFileName() {
  if (IsOfflineProcess()) return cFileLocations::UnitEventLogFileName();
  return cFileLocations::StrovelEventLogFileName() + LogInstanceSuffix();
}

std::unique_ptr<cBaseEventLogger> CreateStrovelEventLogger() {
  const QString name = StrovelLogFileName();
  const QString logDirectory = StrovelLogDirectory();
  const QString exportDirectory = cFileLocations::EventExportDirectory();
  QDir().mkpath(logDirectory);
  QDir().mkpath(exportDirectory);
  return std::make_unique<cFileEventLogger>(QDir(logDirectory), name, QDir(exportDirectory));
}
