#include "DirectoryRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Trace.h"

namespace {

bool RemoveFile(const QString& path) {
  if (QFile::remove(path)) return true;
  ERR_TRACE("Unable to remove file: %s", path.toLocal8Bit().constData());
  return false;
}

}  // namespace

bool RecursivelyRemoveDirectory(const QString& path) {
  const QFileInfo self(path);
  // A link is not the directory it points to: only the link goes.
  if (self.isSymLink() || (self.exists() && !self.isDir())) return RemoveFile(path);
  if (!self.exists()) return true;
  const QFileInfoList entries =
      QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::DirsFirst | QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      RecursivelyRemoveDirectory(entry.absoluteFilePath());
    } else {
      RemoveFile(entry.absoluteFilePath());
    }
  }
  // Whatever could not be removed keeps the folder.
  if (QDir().rmdir(path)) return true;
  ERR_TRACE("Unable to remove directory: %s", path.toLocal8Bit().constData());
  return false;
}
