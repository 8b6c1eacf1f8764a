/*
 * Packs folders and single files into tar archives through libarchive and unpacks them again.
 * Packing a folder lists its contents, derives entry names from the paths, fits the archive suffix
 * and passes two parallel lists to a loop that writes one entry after another; a single file uses
 * the same entry writer. Unpacking pumps headers and data blocks from an archive reader into a
 * disk writer, after moving each entry name below the output folder. No state is shared between
 * calls, and each libarchive handle lives within one call.
 */
#include "ArchiveManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PathSafety.h"
#include "Trace.h"

const char* const TAR_FILE_EXTENSION = "tar";
const char* const BZIP2_FILE_EXTENSION = "bz2";
const char* const GZIP_FILE_EXTENSION = "gz";

namespace {

const int READ_BLOCK_SIZE = 10240;

// The returned array owns the bytes, so constData() is good only until the end of the statement
// that calls this.
QByteArray Local(const QString& text) { return text.toLocal8Bit(); }

// libarchive returns a null text when no error is recorded; the empty string keeps the result fit
// for %s and for the [0] test in Extract.
const char* ErrorText(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "";
}

// The caller owns the returned handle and has to close and free it. On nullptr the handle has
// already been freed and the error traced.
struct archive* OpenWriter(const QString& archivePath, cArchiveManager::eCompressionType type) {
  struct archive* a = archive_write_new();
  switch (type) {
    case cArchiveManager::BZIP2:
      archive_write_add_filter_bzip2(a);
      break;
    case cArchiveManager::GZIP:
      archive_write_add_filter_gzip(a);
      break;
    // A value outside the enum is written uncompressed, like NONE.
    default:
      archive_write_add_filter_none(a);
      break;
  }
  archive_write_set_format_ustar(a);
  if (archive_write_open_filename(a, QFile::encodeName(archivePath).constData()) != ARCHIVE_OK) {
    ERR_TRACE("Could not open tar file %s", Local(archivePath).constData());
    archive_write_free(a);
    return nullptr;
  }
  return a;
}

struct archive* OpenReader(const QString& archivePath) {
  // Only the tar formats and compressions written here: other decoders take memory as a
  // file's header asks (an LZMA header of a few bytes asks for gigabytes).
  struct archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_filename(a, QFile::encodeName(archivePath).constData(), READ_BLOCK_SIZE) != ARCHIVE_OK) {
    ERR_TRACE("Could not open tar file %s", Local(archivePath).constData());
    archive_read_free(a);
    return nullptr;
  }
  return a;
}

// Writes one entry (header and contents); false when anything failed.
bool WriteEntry(struct archive* a, const QString& inputPath, const QString& entryName, qint64& bytesDone,
                qint64 totalSize, cArchiveProgressListener* listener) {
  bool ok = true;
  const QFileInfo info(inputPath);
  // GetFileType looks through a link to a regular file, so such a link is stored as a full copy of
  // its target's contents.
  const int fileType = cArchiveManager::GetFileType(inputPath);
  const bool hasContents = fileType == AE_IFREG;

  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, Local(entryName).constData());
  // Tar puts the size ahead of the contents, so it has to be known before any data is written.
  // Folders and links carry no data and get 0.
  archive_entry_set_size(entry, hasContents ? info.size() : 0);
  archive_entry_set_uname(entry, Local(info.owner()).constData());
  archive_entry_set_gname(entry, Local(info.group()).constData());
  archive_entry_set_atime(entry, info.lastRead().toSecsSinceEpoch(), 0);
  const QDateTime birth = info.birthTime();
  if (birth.isValid()) {
    archive_entry_set_birthtime(entry, birth.toSecsSinceEpoch(), 0);
    archive_entry_set_ctime(entry, birth.toSecsSinceEpoch(), 0);
  }
  archive_entry_set_mtime(entry, info.lastModified().toSecsSinceEpoch(), 0);
  archive_entry_set_filetype(entry, unsigned(fileType));
  archive_entry_set_perm(entry, mode_t(cArchiveManager::GetFilePermissions(inputPath)));
  if (fileType == AE_IFLNK) {
    // Zero-filled and one longer than readlink may write, so the target ends in a NUL.
    std::vector<char> target(PATH_MAX + 1, '\0');
    const ssize_t length = readlink(QFile::encodeName(inputPath).constData(), target.data(), size_t(PATH_MAX));
    if (length >= 0) archive_entry_set_symlink(entry, target.data());
  }

  const int result = archive_write_header(a, entry);
  archive_entry_free(entry);
  if (result != ARCHIVE_OK) {
    ERR_TRACE("Error %d writing archive header %s", result, ErrorText(a));
    ok = false;
    // ARCHIVE_WARN is -20, ARCHIVE_FAILED -25 and ARCHIVE_FATAL -30: below the warning level there
    // is no entry to put data into. A mere warning goes on with the contents, but the entry still
    // counts as failed.
    if (result < ARCHIVE_WARN) return false;
  }
  // For folders and links the header is the whole entry.
  if (fileType == AE_IFDIR || fileType == AE_IFLNK) return ok;

  QFile file(inputPath);
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file %s", Local(inputPath).constData());
    return false;
  }
  // QFileInfo caches its data, so this is the same size the header has announced even if the file
  // has grown since.
  const qint64 size = info.size();
  uchar* piece = nullptr;
  // One piece is mapped at a time, which keeps memory use independent of the file size. A file of
  // 20000 bytes goes out as 8192, 8192 and 3616 bytes. An empty file skips the loop and is never
  // mapped.
  for (qint64 offset = 0; offset < size;) {
    const qint64 length = qMin(cArchiveManager::WRITE_PIECE_SIZE, size - offset);
    if (piece) file.unmap(piece);
    piece = file.map(offset, length);
    if (piece == nullptr) {
      ERR_TRACE("Could not open file %s", Local(inputPath).constData());
      ok = false;
      break;
    }
    archive_write_data(a, piece, size_t(length));
    offset += length;
    // The counter belongs to the caller and runs on across entries, so the listener sees progress
    // over the whole archive and not per file.
    bytesDone += length;
    if (listener) listener->ArchiveProgress(bytesDone, totalSize);
  }
  if (piece) file.unmap(piece);
  return ok;
}

}  // namespace

// The suffix comes without a leading dot, for example "tar.gz". A value outside the enum gives an
// empty string.
QString cArchiveManager::GetCompleteSuffix(eCompressionType type) {
  switch (type) {
    case NONE:
      return QString::fromLatin1(TAR_FILE_EXTENSION);
    case BZIP2:
      return QString::fromLatin1(TAR_FILE_EXTENSION) + QLatin1Char('.') + QString::fromLatin1(BZIP2_FILE_EXTENSION);
    case GZIP:
      return QString::fromLatin1(TAR_FILE_EXTENSION) + QLatin1Char('.') + QString::fromLatin1(GZIP_FILE_EXTENSION);
  }
  return QString();
}

// Qt's permission flags are laid out differently from Unix mode bits, so each is translated on its
// own. Read and write for the user plus read for the group give 0400 | 0200 | 0040 = 0640.
// Set-user, set-group and sticky bits are not carried over.
int cArchiveManager::GetFilePermissions(QString path) {
  const QFile::Permissions p = QFile::permissions(path);
  int mode = 0;
  if (p & QFile::ReadUser) mode |= 0400;
  if (p & QFile::WriteUser) mode |= 0200;
  if (p & QFile::ExeUser) mode |= 0100;
  if (p & QFile::ReadGroup) mode |= 0040;
  if (p & QFile::WriteGroup) mode |= 0020;
  if (p & QFile::ExeGroup) mode |= 0010;
  if (p & QFile::ReadOther) mode |= 0004;
  if (p & QFile::WriteOther) mode |= 0002;
  if (p & QFile::ExeOther) mode |= 0001;
  return mode;
}

// The order of the tests matters because isFile and isDir both follow links. A link to a file is
// reported as a file; a link to a folder, or one whose target is gone, is reported as a link
// because isSymLink is asked before isDir. Whatever matches none of the tests falls back to a
// regular file.
int cArchiveManager::GetFileType(QString path) {
  const QFileInfo info(path);
  if (info.isFile()) return AE_IFREG;
  if (info.isSymLink()) return AE_IFLNK;
  if (info.isDir()) return AE_IFDIR;
  return AE_IFREG;
}

// Sizes are added to totalSize, so the caller sets it to 0 first. Linked folders are listed but
// not entered, since the iterator is not told to follow links; a link pointing back up the tree
// therefore cannot cause an endless walk.
QStringList cArchiveManager::GetRecursiveFilePathList(QString directory, qint64& totalSize) {
  QStringList paths;
  QDirIterator it(QDir(directory).absolutePath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    if (info.isFile()) totalSize += info.size();
    paths.append(path);
  }
  // A directory before what it holds, and the same order on every run.
  paths.sort();
  return paths;
}

QStringList cArchiveManager::GetArchiveFilePathList(QStringList paths, QString base) {
  // The closing slash makes the prefix end at a folder boundary: base "/data/log" must not match
  // "/data/logs/a".
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  QStringList names;
  names.reserve(paths.size());
  // With base "/data/logs/", the path "/data/logs/a/b.txt" becomes "a/b.txt". A path outside base
  // keeps its full form, and the result stays index for index in step with paths.
  for (const QString& path : paths) names.append(path.startsWith(base) ? path.mid(base.size()) : path);
  return names;
}

QString cArchiveManager::FitArchiveName(QString archivePath, eCompressionType type) {
  archivePath.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString suffix = GetCompleteSuffix(type);
  const QString fileName = QFileInfo(archivePath).fileName();
  // The suffix is taken from the first dot of the file name, so that double ones such as "tar.gz"
  // are compared and replaced as a whole.
  const int firstDot = fileName.indexOf(QLatin1Char('.'));
  const QString completeSuffix = firstDot < 0 ? QString() : fileName.mid(firstDot + 1);
  if (completeSuffix == suffix) return archivePath;
  // Only the end of the file name: the same letters elsewhere in the path stay.
  archivePath.chop(completeSuffix.size());
  // "/tmp/logs.tar" with GZIP is cut to "/tmp/logs." and becomes "/tmp/logs.tar.gz". A name
  // without a dot lost nothing above and gets its dot here.
  if (!archivePath.endsWith(QLatin1Char('.'))) archivePath += QLatin1Char('.');
  return archivePath + suffix;
}

bool cArchiveManager::ArchiveDirectory(QString directory, QString archivePath, eCompressionType type,
                                       cArchiveProgressListener* listener, bool includeTopDirectory) {
  const QDir input(directory);
  if (directory.isEmpty() || !input.exists()) {
    ERR_TRACE("Input directory %s does not exist", Local(directory).constData());
    return false;
  }
  const QString absolute = input.absolutePath();
  qint64 totalSize = 0;
  // The listing is taken before the archive is created, so a new archive placed inside the input
  // folder does not try to pack itself.
  const QStringList paths = GetRecursiveFilePathList(absolute, totalSize);
  // For "/data/logs" the base is "/data" with the top folder included, giving names like
  // "logs/a.txt", and "/data/logs" without it, giving "a.txt". The top folder gets no entry of its
  // own either way.
  const QString base = includeTopDirectory ? QFileInfo(absolute).absolutePath() : absolute;
  const QStringList names = GetArchiveFilePathList(paths, base);

  const QString destination = QFileInfo(archivePath).absolutePath();
  if (!QDir().mkpath(destination)) {
    ERR_TRACE("Archive destination doesn't exist. Failed to created it");
    return false;
  }
  return Archive(paths, totalSize, names, FitArchiveName(archivePath, type), type, listener);
}

bool cArchiveManager::Archive(const QStringList& inputPaths, qint64 totalSize, const QStringList& archiveNames,
                              QString archivePath, eCompressionType type, cArchiveProgressListener* listener) {
  // The lists are paired by index. A mismatch is caught before the output is opened, so no file is
  // created or overwritten.
  if (inputPaths.size() != archiveNames.size()) {
    ERR_TRACE("InputFilePathList count %d does not match ArchiveFilePathList count %d", int(inputPaths.size()),
              int(archiveNames.size()));
    return false;
  }
  struct archive* a = OpenWriter(archivePath, type);
  if (a == nullptr) return false;
  bool ok = true;
  if (listener) listener->ArchiveProgress(0, totalSize);
  qint64 bytesDone = 0;
  for (int i = 0; i < inputPaths.size(); ++i) {
    const QString& name = archiveNames.at(i);
    if (name.size() > MAX_ENTRY_NAME_LENGTH) {
      ERR_TRACE("Path too long '%s'", Local(name).constData());
      // A name that is too long costs only its own entry. The rest is still written, so a false
      // result may come with an archive that holds the other entries.
      ok = false;
      continue;
    }
    if (!WriteEntry(a, inputPaths.at(i), name, bytesDone, totalSize, listener)) ok = false;
  }
  archive_write_close(a);
  archive_write_free(a);
  // Sent after the archive has been closed, also when entries failed, but not when the archive
  // could not be opened.
  if (listener) listener->ArchiveFinished();
  return ok;
}

// The archive is placed beside the source: "/tmp/events.log" with BZIP2 gives
// "/tmp/events.tar.bz2", holding one entry named "events.log".
bool cArchiveManager::ArchiveFile(QString filePath, eCompressionType type) {
  const QString archivePath = FitArchiveName(filePath, type);
  struct archive* a = OpenWriter(archivePath, type);
  if (a == nullptr) return false;
  qint64 bytesDone = 0;
  const bool ok = WriteEntry(a, filePath, QFileInfo(filePath).fileName(), bytesDone, QFileInfo(filePath).size(),
                             nullptr);
  archive_write_close(a);
  archive_write_free(a);
  return ok;
}

bool cArchiveManager::Extract(QString archivePath, QString outputDirectory) {
  if (!QDir().mkpath(outputDirectory)) {
    ERR_TRACE("Could not make output directory %s", Local(outputDirectory).constData());
    return false;
  }
  // Entries are joined onto the real output directory; the working directory stays.
  const QString root = QFileInfo(outputDirectory).canonicalFilePath();
  if (root.isEmpty()) {
    ERR_TRACE("Could not make output directory %s", Local(outputDirectory).constData());
    return false;
  }
  struct archive* reader = OpenReader(archivePath);
  if (reader == nullptr) return false;

  struct archive* writer = archive_write_disk_new();
  // The flag that refuses absolute paths is left out on purpose of the design below: entry names
  // become absolute once root is put in front of them.
  archive_write_disk_set_options(writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_ACL |
                                             ARCHIVE_EXTRACT_FFLAGS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                             ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  bool ok = true;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int result = archive_read_next_header(reader, &entry);
    if (result == ARCHIVE_EOF) break;
    if (result != ARCHIVE_OK) {
      ERR_TRACE("Error reading header: %s", ErrorText(reader));
      if (result < ARCHIVE_WARN) {
        ERR_TRACE("Fatal error");
        ok = false;
        break;
      }
    }
    const QString name = QString::fromLocal8Bit(archive_entry_pathname(entry));
    const char* hardlink = archive_entry_hardlink(entry);
    const QString linkName = hardlink ? QString::fromLocal8Bit(hardlink) : QString();
    // Names are checked here; links met on the way are the extractor's to refuse.
    // Only a folder entry may stand for the output folder itself ("." or "./").
    const bool replacesRoot =
        QDir::cleanPath(name) == QLatin1String(".") && (hardlink || archive_entry_filetype(entry) != AE_IFDIR);
    // The first refused entry stops the extraction. Entries already written stay on disk.
    if (replacesRoot || !nPathSafety::IsSafeName(name, nPathSafety::RELATIVE_PATH) ||
        (hardlink && !nPathSafety::IsSafeName(linkName, nPathSafety::RELATIVE_PATH))) {
      ERR_TRACE("Refused archive entry '%s'", Local(name).constData());
      ERR_TRACE("Fatal error");
      ok = false;
      break;
    }
    archive_entry_set_pathname(entry, Local(root + QLatin1Char('/') + name).constData());
    // A hard link names another entry of the archive, so its target needs the same prefix; without
    // it the target would be looked up from the working directory.
    if (hardlink) archive_entry_set_hardlink(entry, Local(root + QLatin1Char('/') + linkName).constData());
    // Owners are not restored, so neither are set-user and set-group bits.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t(S_ISUID | S_ISGID));
    result = archive_write_header(writer, entry);
    if (result >= ARCHIVE_WARN && archive_entry_size(entry) > 0) {
      if (result != ARCHIVE_OK) ERR_TRACE("%s", ErrorText(writer));
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      // Each block brings its own offset, so gaps in a sparse file stay where they were. The loop
      // leaves in result the code that stopped it: end of data, or a failure on the reading or
      // writing side.
      while ((result = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        result = archive_write_data_block(writer, block, size, offset);
        if (result < ARCHIVE_WARN) break;
      }
      if (result == ARCHIVE_EOF) result = ARCHIVE_OK;
    }
    if (result >= ARCHIVE_WARN) result = archive_write_finish_entry(writer);
    // Either side may have failed, so the writer's text is preferred and the reader's is used when
    // that is empty.
    if (result < ARCHIVE_WARN) {
      // A refused entry (insecure name or path) ends the extraction too.
      ERR_TRACE("%s", ErrorText(writer)[0] ? ErrorText(writer) : ErrorText(reader));
      ERR_TRACE("Fatal error");
      ok = false;
      break;
    }
  }
  // Freeing the disk writer also closes it, and only then does libarchive apply the folder times
  // and permissions it held back while the contents were being written.
  archive_write_free(writer);
  archive_read_close(reader);
  archive_read_free(reader);
  return ok;
}

QStringList cArchiveManager::GetFileList(QString archivePath) {
  QStringList names;
  struct archive* a = OpenReader(archivePath);
  if (a == nullptr) return names;
  struct archive_entry* entry = nullptr;
  // The loop ends at the first result other than ARCHIVE_OK, so a damaged archive yields the names
  // read up to that point.
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    names.append(QString::fromLocal8Bit(archive_entry_pathname(entry)));
    archive_read_data_skip(a);
  }
  if (archive_read_free(a) != ARCHIVE_OK) ERR_TRACE("Could not release tar file %s", Local(archivePath).constData());
  return names;
}
