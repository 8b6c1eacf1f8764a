/*
 * Thin wrappers over sync, empty on non-Unix builds, and QStorageInfo, whose invalid result
 * becomes -1.
 */
#include "DiskUtilities.h"

#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

void SyncFS() {
#ifdef Q_OS_UNIX
  ::sync();
#endif
}

qint64 DetermineFreeDiskSpace(const QString& path) {
  const QStorageInfo storage(path);
  return storage.isValid() ? storage.bytesAvailable() : -1;
}
