#include "DiskUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "Trace.h"

void SyncFS() {
#ifdef Q_OS_UNIX
  ::sync();
#endif
}

qint64 DetermineFreeDiskSpace(const QString& path) {
  const QStorageInfo storage(path);
  return storage.isValid() ? storage.bytesAvailable() : -1;
}

void RecursivelyRemoveDirectory(const QString& path) {
  const QFileInfo self(path);
  if (self.isSymLink()) {
    // A link is not the directory it points to: only the link goes.
    if (!QFile::remove(path)) ERR_TRACE("Unable to remove file: %s", path.toLocal8Bit().constData());
    return;
  }
  const QFileInfoList entries =
      QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::DirsFirst | QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      RecursivelyRemoveDirectory(entry.absoluteFilePath());
    } else if (!QFile::remove(entry.absoluteFilePath())) {
      ERR_TRACE("Unable to remove file: %s", entry.absoluteFilePath().toLocal8Bit().constData());
    }
  }
  if (QDir(path).exists() && !QDir().rmdir(path))
    ERR_TRACE("Unable to remove directory: %s", path.toLocal8Bit().constData());
}
