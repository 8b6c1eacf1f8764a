#pragma once
// Stored files replaced whole. The new content goes to a temporary file in the target's
// folder, is synced to storage and renamed over the target, and the folder is synced
// after the rename: a crash or power cut at any moment leaves the old file or the new
// one, never a part of either. Every stored file of the units and the PC application is
// written through here.
//
//   cAtomicFile::Write(path, bytes)           the whole content at once
//   cAtomicFile file(path); file.Open(); ...; file.Commit()
//                                             written in pieces (a stream, a transfer)
//   cAtomicFile::ReplaceTogether(...)         several files of one folder, all or none
#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <vector>

class cAtomicFile {
 public:
  // permissions: the mode of the new file; none keeps the mode of the file it replaces
  // (a new file gets the process default).
  explicit cAtomicFile(const QString& path, QFileDevice::Permissions permissions = QFileDevice::Permissions());
  // Drops an uncommitted write: the target stays as it was.
  ~cAtomicFile();

  // Opens the temporary file; the folder must exist.
  bool Open();
  bool Write(const QByteArray& bytes);
  bool Write(const char* data, qint64 length);
  // The temporary file, for streams that write to a device.
  QIODevice* Device() { return &mFile; }
  // Syncs the temporary file, renames it over the target and syncs the folder. False
  // (and the target as it was) when any step fails.
  bool Commit();
  void Cancel();
  QString Path() const { return mPath; }
  QString ErrorString() const;

  // The whole content, the folder created when missing; false, with a diagnostic trace
  // of the reason, when it fails (the caller traces the error).
  static bool Write(const QString& path, const QByteArray& content,
                    QFileDevice::Permissions permissions = QFileDevice::Permissions());
  // Makes renames and removals in folder durable.
  static bool SyncFolder(const QString& folder);
  // Renames from over to in one step (to is replaced, never removed first) and syncs the
  // folder; false, with both files as they were, when the rename fails.
  static bool ReplaceByRename(const QString& from, const QString& to);

  // One file of a set replaced together.
  struct sMember {
    QString mName;  // file name in the set's folder
    QByteArray mContent;
    QFileDevice::Permissions mPermissions;
  };
  // Replaces the members in folder together: after a crash at any moment either every
  // member is old or, once CompleteReplacement has run, every member is new. The new
  // files are first kept in a folder named after the set; renaming that folder into
  // place is the point of no return.
  static bool ReplaceTogether(const QString& folder, const QString& setName, const std::vector<sMember>& members);
  // Finishes a replacement a crash interrupted after its point of no return and drops
  // one interrupted before it. Run before the members are read.
  static void CompleteReplacement(const QString& folder, const QString& setName);

 private:
  QString mPath;
  QFileDevice::Permissions mPermissions;
  QSaveFile mFile;
  QString mError;
};
