#pragma once
// Library archives ".lba": the folder "Libraries" with one folder per entry type holding
// ".lbf" files, as a gzip tar.
#include <QString>
#include <QVector>

namespace nLibraryArchive {

struct sEntry {
  int type = 0;
  QString name;  // without ".lbf"
};

// The export target: ".lba" appended unless the path ends with it (case-sensitive).
QString ExportTarget(const QString& path);

// Copies the entries' user files into "strovelexportlib" below tempRoot, archives its
// "Libraries" folder and replaces target with the archive through the atomic-write
// helper; the export folder is removed afterwards. False, with a trace, when the archive
// cannot be made or the target written (the target stays as it was).
bool Export(const QString& tempRoot, const QString& userRoot, const QVector<sEntry>& entries, const QString& target);

// Empties "strovelimportlib" below tempRoot and unpacks the archive there; folder is the
// import folder. False, with a trace, when the folder cannot be made.
bool Unpack(const QString& tempRoot, const QString& archive, QString& folder);

// The ".lbf" files of every type folder of folder's "Libraries", by type.
QVector<sEntry> ListUnpacked(const QString& folder);

}  // namespace nLibraryArchive
