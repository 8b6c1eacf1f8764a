/*
 * Finds, writes and lists entry files, kept in one folder per type below a factory or a user root.
 * EntryPath is the gate for single entries: WriteEntry, like the archive export, gets its path
 * there. Listing reads whole folders instead and merges both roots.
 */
#include "LibraryFolders.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "AtomicFile.h"
#include "LibraryEntry.h"
#include "LibraryEntryType.h"
#include "PathSafety.h"
#include "Trace.h"

namespace nLibraryFolders {
namespace {
const QString EXTENSION = QStringLiteral(".lbf");

// An unknown type would give a folder called "ERROR", so callers check the range first.
QString TypeFolder(const QString& root, int type) {
  return QDir(root).filePath(nLibraryEntryType::FolderForEntryType(type));
}

void AppendFolder(const QString& folder, bool isUser, QVector<sListed>& listed) {
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
  for (const QFileInfo& file : files) {
    const QString fileName = file.fileName();
    if (!fileName.endsWith(EXTENSION, Qt::CaseSensitive)) continue;
    listed.append({fileName.left(fileName.size() - EXTENSION.size()), isUser});
  }
}
}  // namespace

bool EntryPath(const QString& root, int type, const QString& name, bool create, QString& path) {
  if (type < 0 || type >= nLibraryEntryType::NUMBER_OF_LIBRARY_ENTRY_TYPES) {
    ERR_TRACE("Unhandled eLibraryEntryType");
    return false;
  }
  // Separators are refused here, before the name becomes part of a path.
  if (!nLibraryNames::IsEntryName(name)) {
    ERR_TRACE("Library entry name refused: %s", name.toUtf8().constData());
    return false;
  }
  const QString folder = TypeFolder(root, type);
  // Only callers about to write pass create, so a mere lookup leaves no empty folder behind.
  if (create && !QDir().mkpath(folder)) {
    ERR_TRACE("Unable to create library folder %s", folder.toUtf8().constData());
    return false;
  }
  if (!nPathSafety::ResolveUnderRoot(folder, name + EXTENSION, nPathSafety::SINGLE_NAME, nPathSafety::REFUSE_LINKS,
                                     path)) {
    ERR_TRACE("Library entry path refused: %s", path.toUtf8().constData());
    return false;
  }
  return true;
}

bool WriteEntry(const QString& userRoot, int type, const QString& name, const std::vector<nLibraryFile::sItem>& items) {
  QString path;
  if (!EntryPath(userRoot, type, name, true, path)) return false;
  QByteArray bytes;
  // Encoding comes before the write, so an entry that does not fit leaves an existing file as it
  // was.
  if (!nLibraryFile::Encode(type, items, bytes)) {
    ERR_TRACE("Library entry %s does not fit its file", name.toUtf8().constData());
    return false;
  }
  if (!cAtomicFile::Write(path, bytes)) {
    ERR_TRACE("Could not write library entry %s", path.toUtf8().constData());
    return false;
  }
  return true;
}

QVector<sListed> ListEntries(const QString& factoryRoot, const QString& userRoot, int type) {
  QVector<sListed> listed;
  if (type < 0 || type >= nLibraryEntryType::NUMBER_OF_LIBRARY_ENTRY_TYPES) return listed;
  AppendFolder(TypeFolder(factoryRoot, type), false, listed);
  AppendFolder(TypeFolder(userRoot, type), true, listed);
  // Sorts by name, with the user's entry ahead of a factory entry of the same name; both stay
  // listed. The comparison is case-sensitive, so "Zed" comes before "abc".
  std::stable_sort(listed.begin(), listed.end(), [](const sListed& a, const sListed& b) {
    const int order = QString::compare(a.name, b.name, Qt::CaseSensitive);
    if (order != 0) return order < 0;
    return a.isUserEntry && !b.isUserEntry;
  });
  return listed;
}

}  // namespace nLibraryFolders
