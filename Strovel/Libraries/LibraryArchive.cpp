/*
 * Moves library entries in and out of a single archive by way of working folders below tempRoot.
 * Export gathers the entry files into a fresh "Libraries" tree, packs it and writes the target.
 * For import, Unpack has to run first, and ListUnpacked then reads the folder it reports.
 */
#include "LibraryArchive.h"

#include <QDir>
#include <QFile>

#include "ArchiveManager.h"
#include "AtomicFile.h"
#include "LibraryEntryType.h"
#include "LibraryFolders.h"
#include "Trace.h"

namespace nLibraryArchive {
namespace {
const QString LIBRARIES = QStringLiteral("Libraries");
const QString EXTENSION = QStringLiteral(".lbf");
}  // namespace

QString ExportTarget(const QString& path) {
  // "set" becomes "set.lba", and "set.LBA" becomes "set.LBA.lba".
  return path.endsWith(QStringLiteral(".lba"), Qt::CaseSensitive) ? path : path + QStringLiteral(".lba");
}

bool Export(const QString& tempRoot, const QString& userRoot, const QVector<sEntry>& entries, const QString& target) {
  QDir exportFolder(QDir(tempRoot).filePath(QStringLiteral("strovelexportlib")));
  // Leftovers of an interrupted export would otherwise be packed too.
  exportFolder.removeRecursively();
  QDir().mkpath(userRoot);
  const QString libraries = exportFolder.filePath(LIBRARIES);
  bool done = QDir().mkpath(libraries);
  for (const sEntry& entry : entries) {
    if (!done) break;
    QString source;
    // A refused or uncopied entry does not fail the export; the others are still packed. An entry
    // listed twice is copied once, as QFile::copy does not overwrite.
    if (!nLibraryFolders::EntryPath(userRoot, entry.type, entry.name, false, source)) continue;
    QString copy;
    if (!nLibraryFolders::EntryPath(libraries, entry.type, entry.name, true, copy) || !QFile::copy(source, copy))
      ERR_TRACE("Library entry %s not exported", entry.name.toUtf8().constData());
  }
  // The archive lies beside "Libraries", not inside it, so it is never packed into itself.
  const QString archive = cArchiveManager::FitArchiveName(exportFolder.filePath(QStringLiteral("libsarchived.tar")),
                                                          cArchiveManager::GZIP);
  if (done) done = cArchiveManager::ArchiveDirectory(libraries, archive, cArchiveManager::GZIP, nullptr, true);
  if (done) {
    QFile file(archive);
    done = file.open(QIODevice::ReadOnly) && cAtomicFile::Write(target, file.readAll());
  }
  if (!done) ERR_TRACE("Library export to %s failed", target.toUtf8().constData());
  exportFolder.removeRecursively();
  return done;
}

bool Unpack(const QString& tempRoot, const QString& archive, QString& folder) {
  folder = QDir(tempRoot).filePath(QStringLiteral("strovelimportlib"));
  QDir(folder).removeRecursively();
  if (!QDir().mkpath(folder)) {
    ERR_TRACE("Unable to create temporary path for library restore");
    return false;
  }
  // A failed extraction is only traced; true means that the folder exists.
  if (!cArchiveManager::Extract(archive, folder)) ERR_TRACE("Library archive %s not unpacked", archive.toUtf8().constData());
  return true;
}

QVector<sEntry> ListUnpacked(const QString& folder) {
  QVector<sEntry> entries;
  const QDir libraries(QDir(folder).filePath(LIBRARIES));
  for (int type = 0; type < nLibraryEntryType::NUMBER_OF_LIBRARY_ENTRY_TYPES; ++type) {
    const QStringList files =
        QDir(libraries.filePath(nLibraryEntryType::FolderForEntryType(type))).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files)
      if (file.endsWith(EXTENSION, Qt::CaseSensitive)) entries.append({type, file.left(file.size() - EXTENSION.size())});
  }
  return entries;
}

}  // namespace nLibraryArchive
