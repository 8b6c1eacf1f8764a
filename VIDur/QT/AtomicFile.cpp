/*
 * Replaces stored files by writing the new content beside the target and renaming it into place,
 * with syncs between the steps that must reach storage in order. A single file goes through Open,
 * Write and Commit on one object; the static Write runs all three. ReplaceTogether builds on that
 * Write: it fills a staging folder, renames it to a pending folder, and CompleteReplacement moves
 * the members out. The two folder names are the only record of progress, so a rerun after a crash
 * works from them alone.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "Trace.h"

namespace {

QByteArray Local(const QString& path) { return QFile::encodeName(path); }

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Renames from over to, replacing to in one step where the system can.
bool RenameOver(const QString& from, const QString& to) {
#ifdef Q_OS_UNIX
  return std::rename(Local(from).constData(), Local(to).constData()) == 0;
#else
  // QFile::rename refuses an existing target, so to is removed first. Until the rename the content
  // exists only under from, where the next CompleteReplacement still finds it in the pending
  // folder.
  QFile::remove(to);
  return QFile::rename(from, to);
#endif
}

// Renames from over to in one step: a failure leaves both as they were.
bool RenameReplacing(const QString& from, const QString& to) {
#ifdef Q_OS_WIN
  return MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(Local(from).constData(), Local(to).constData()) == 0;
#endif
}

// Removes a folder of plain files (the set folders hold nothing else).
bool RemoveFlatFolder(const QString& folder) {
  // A missing folder counts as removed. The single removals go unchecked because rmdir fails on a
  // folder that still holds anything.
  QDir directory(folder);
  if (!directory.exists()) return true;
  for (const QString& name : directory.entryList(QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(directory.filePath(name));
  return QDir().rmdir(folder);
}

QString StagingFolder(const QString& folder, const QString& setName) {
  return QDir(folder).filePath(setName + QStringLiteral(".staging"));
}

QString PendingFolder(const QString& folder, const QString& setName) {
  return QDir(folder).filePath(setName + QStringLiteral(".pending"));
}

}  // namespace

cAtomicFile::cAtomicFile(const QString& path, QFileDevice::Permissions permissions)
    : mPath(path), mPermissions(permissions), mFile(path) {}

cAtomicFile::~cAtomicFile() {
  // QSaveFile removes its temporary file when it goes without a commit.
  if (mFile.isOpen()) mFile.cancelWriting();
}

bool cAtomicFile::Open() {
  mError.clear();
  if (!mFile.open(QIODevice::WriteOnly)) {
    mError = mFile.errorString();
    return false;
  }
  // Set before any byte is written, so a private file never holds content under a wider mode.
  if (mPermissions != QFileDevice::Permissions() && !mFile.setPermissions(mPermissions)) {
    mError = QStringLiteral("cannot set the permissions: ") + mFile.errorString();
    // Closes mFile, so a later Write or Commit returns false instead of storing content under the
    // wrong mode.
    Cancel();
    return false;
  }
  return true;
}

bool cAtomicFile::Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }

bool cAtomicFile::Write(const char* data, qint64 length) {
  if (!mFile.isOpen()) return false;
  if (length > 0 && mFile.write(data, length) != length) {
    mError = mFile.errorString();
    return false;
  }
  return true;
}

// The order matters: flush empties Qt's buffer into the descriptor, fsync brings those bytes to
// storage, and only then does the rename expose them under the target's name.
bool cAtomicFile::Commit() {
  if (!mFile.isOpen()) {
    if (mError.isEmpty()) mError = QStringLiteral("not open");
    return false;
  }
  if (!mFile.flush()) {
    mError = mFile.errorString();
    Cancel();
    return false;
  }
#ifdef Q_OS_UNIX
  if (::fsync(mFile.handle()) != 0) {
    mError = QStringLiteral("cannot sync: ") + QString::fromLocal8Bit(strerror(errno));
    Cancel();
    return false;
  }
#endif
  if (!mFile.commit()) {
    mError = mFile.errorString();
    return false;
  }
  if (!SyncFolder(FolderOf(mPath))) {
    mError = QStringLiteral("cannot sync the folder");
    return false;
  }
  return true;
}

void cAtomicFile::Cancel() {
  if (!mFile.isOpen()) return;
  mFile.cancelWriting();
  mFile.commit();  // closes and removes the temporary file
}

QString cAtomicFile::ErrorString() const { return mError; }

bool cAtomicFile::Write(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions) {
  cAtomicFile file(path, permissions);
  if (!QDir().mkpath(FolderOf(path))) {
    DIAG_TRACE("Could not create the folder of %s", Local(path).constData());
    return false;
  }
  if (file.Open() && file.Write(content) && file.Commit()) return true;
  // The caller traces the failure in its own words; the reason goes with it here.
  DIAG_TRACE("Could not write %s: %s", Local(path).constData(), file.ErrorString().toLocal8Bit().constData());
  return false;
}

bool cAtomicFile::SyncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
  const int descriptor = ::open(Local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return synced;
#else
  (void)folder;
  return true;
#endif
}

bool cAtomicFile::ReplaceTogether(const QString& folder, const QString& setName, const std::vector<sMember>& members) {
  // A committed earlier set goes in first.
  CompleteReplacement(folder, setName);
  const QString staging = StagingFolder(folder, setName);
  const QString pending = PendingFolder(folder, setName);
  if (!QDir().mkpath(staging) ||
      !QFile::setPermissions(staging, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    ERR_TRACE("Could not create %s", Local(staging).constData());
    return false;
  }
  for (const sMember& member : members) {
    // Each Write syncs the member and the staging folder, so the set is on storage before the
    // rename below commits it. One failure drops the set while the members in folder are
    // untouched.
    if (!Write(QDir(staging).filePath(member.mName), member.mContent, member.mPermissions)) {
      RemoveFlatFolder(staging);
      return false;
    }
  }
  // One rename commits the whole set. It fails when a pending folder is still there because an
  // earlier set could not be finished, so two sets never mix.
  if (!QDir().rename(staging, pending) || !SyncFolder(folder)) {
    ERR_TRACE("Could not commit %s", Local(pending).constData());
    RemoveFlatFolder(staging);
    return false;
  }
  CompleteReplacement(folder, setName);
  // The pending folder is removed only after every member was moved, so its absence is the proof
  // of success.
  return !QFileInfo::exists(pending);
}

void cAtomicFile::CompleteReplacement(const QString& folder, const QString& setName) {
  const QString staging = StagingFolder(folder, setName);
  if (QFileInfo::exists(staging)) {
    DIAG_TRACE("Dropping the unfinished replacement %s", Local(staging).constData());
    if (!RemoveFlatFolder(staging)) ERR_TRACE("Could not remove %s", Local(staging).constData());
  }
  const QString pending = PendingFolder(folder, setName);
  const QDir set(pending);
  if (!set.exists()) return;
  bool moved = true;
  // Each rename takes its file out of the set, so a rerun finds just the rest: with a and b
  // pending and a crash after a, the next run moves b.
  for (const QString& name : set.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!RenameOver(set.filePath(name), QDir(folder).filePath(name))) {
      ERR_TRACE("Could not move %s into place", Local(set.filePath(name)).constData());
      moved = false;
    }
  }
  // The first sync puts the moved names on storage before the pending folder, the sign of
  // unfinished work, disappears. When a move failed, the short circuit keeps that folder for the
  // next run.
  if (!moved || !SyncFolder(folder) || !QDir().rmdir(pending) || !SyncFolder(folder))
    ERR_TRACE("Could not finish the replacement %s", Local(pending).constData());
}

bool cAtomicFile::ReplaceByRename(const QString& from, const QString& to) {
  if (!RenameReplacing(from, to)) return false;
  SyncFolder(FolderOf(to));
  return true;
}
