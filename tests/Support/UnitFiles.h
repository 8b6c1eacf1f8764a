#pragma once
// A unit's files in a fresh temporary folder: the data root the file locations point
// at while it lives, and the non-volatile storage file in it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "FileLocations.h"
#include "NonVolatileStorage.h"

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Writes content, making the folders on the way; false when it cannot.
inline bool WriteAll(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

class cUnitFiles {
public:
  // The storage file is opened at once unless told otherwise.
  explicit cUnitFiles(bool openStorage = true) {
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    if (openStorage) mStorage.reset(NewStorage());
  }
  virtual ~cUnitFiles() {
    mStorage.reset();
    cFileLocations::ResetConfiguration();
  }
  cUnitFiles(const cUnitFiles&) = delete;
  cUnitFiles& operator=(const cUnitFiles&) = delete;

  QString Path(const QString& relative) const { return mDir.filePath(relative); }
  QString StoragePath() const { return Path(QStringLiteral("nvs.bin")); }
  cNonVolatileStorageManager* NewStorage() const {
    return new cNonVolatileStorageManager(StoragePath(), 0x200000, false, true);
  }
  // The storage file opened afresh, as after a restart (objects made on it allocate anew).
  void ReopenStorage() {
    mStorage.reset();
    mStorage.reset(NewStorage());
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
};
