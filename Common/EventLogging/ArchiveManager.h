#pragma once
// Tar archives (ustar, with no, bzip2 or gzip compression) written and read through
// libarchive. Every function is static and may run on any thread.
#include <QString>
#include <QStringList>

extern const char* const TAR_FILE_EXTENSION;
extern const char* const BZIP2_FILE_EXTENSION;
extern const char* const GZIP_FILE_EXTENSION;

class cArchiveProgressListener {
public:
  virtual ~cArchiveProgressListener() = default;
  virtual void ArchiveProgress(qint64 bytesDone, qint64 totalBytes) = 0;
  virtual void ArchiveFinished() = 0;
};

class cArchiveManager {
public:
  enum eCompressionType : int { NONE = 0, BZIP2 = 1, GZIP = 2 };

  // Size of the pieces file contents are written in.
  static constexpr qint64 WRITE_PIECE_SIZE = 8192;
  // Longest entry name written to an archive.
  static constexpr int MAX_ENTRY_NAME_LENGTH = 1023;

  static QString GetCompleteSuffix(eCompressionType type);
  static int GetFilePermissions(QString path);
  static int GetFileType(QString path);
  static QStringList GetRecursiveFilePathList(QString directory, qint64& totalSize);
  static QStringList GetArchiveFilePathList(QStringList paths, QString base);
  // The archive path with its suffix fitted to the compression.
  static QString FitArchiveName(QString archivePath, eCompressionType type);

  static bool ArchiveDirectory(QString directory, QString archivePath, eCompressionType type,
                               cArchiveProgressListener* listener, bool includeTopDirectory);
  static bool Archive(const QStringList& inputPaths, qint64 totalSize, const QStringList& archiveNames,
                      QString archivePath, eCompressionType type, cArchiveProgressListener* listener);
  static bool ArchiveFile(QString filePath, eCompressionType type);
  // Extracts below outputDirectory only: entries with "..", absolute names, or whose
  // location would pass through a symbolic link are refused; owners are not restored.
  static bool Extract(QString archivePath, QString outputDirectory);
  static QStringList GetFileList(QString archivePath);
};
