#pragma once
// Library entries on disk: one folder per entry type below a root, one ".lbf" file per
// entry, named by the entry.
#include <QString>
#include <QVector>
#include <vector>

#include "LibraryFile.h"

namespace nLibraryFolders {

struct sListed {
  QString name;  // the file name less ".lbf"
  bool isUserEntry = false;
};

// The path of an entry of type below root; false (with a trace) for a type outside
// 0 to 13, a name that is no entry name, or a path that leaves the type folder. With
// create the type folder is made first.
bool EntryPath(const QString& root, int type, const QString& name, bool create, QString& path);

// Writes the entry through the atomic-write helper, creating the type folder; false,
// with a trace, when the name or the write is refused (an old entry stays as it was).
bool WriteEntry(const QString& userRoot, int type, const QString& name, const std::vector<nLibraryFile::sItem>& items);

// The factory then the user entries of a type (files ending ".lbf", case-sensitive),
// sorted by name in UTF-16 code units, the user entry first on equal names.
QVector<sListed> ListEntries(const QString& factoryRoot, const QString& userRoot, int type);

}  // namespace nLibraryFolders
