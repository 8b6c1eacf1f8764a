// Arbitrary bytes as what a restore reads of an extracted configuration archive: its
// "Version.txt", the name of a unit-type file and of an audio file. The version is a
// number the first line holds or 0, the type one of the four, and a track keeps a name
// that ends its file's name.
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "ConfigArchive.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = FuzzFolder("config_archive");
  if (path.isEmpty()) abort();
  QDir folder(path);
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) folder.remove(name);
  QDir(folder.filePath(QStringLiteral("Audio"))).removeRecursively();
  cFuzzInput input(data, size);
  const std::vector<UBYTE> version = input.Record();
  const std::vector<UBYTE> typeName = input.Record();
  const std::vector<UBYTE> trackName = input.Record();
  {
    QFile file(folder.filePath(QStringLiteral("Version.txt")));
    if (!file.open(QIODevice::WriteOnly)) abort();
    file.write(reinterpret_cast<const char*>(version.data()), qint64(version.size()));
  }
  const QString type = QString::fromUtf8(reinterpret_cast<const char*>(typeName.data()), int(typeName.size()));
  if (!type.isEmpty() && !type.contains(QLatin1Char('/')) && !type.contains(QChar(0))) {
    QFile file(folder.filePath(QStringLiteral("UnitType_") + type + QStringLiteral(".txt")));
    if (file.open(QIODevice::WriteOnly)) file.close();
  }
  const int read = nConfigArchive::ArchiveVersion(path);
  if (nConfigArchive::AcceptedVersion(read) && (read < 1 || read > 152)) abort();
  const int archiveType = nConfigArchive::ArchiveUnitType(path);
  if (archiveType < 0 || archiveType > 3) abort();

  const QString track = QString::fromUtf8(reinterpret_cast<const char*>(trackName.data()), int(trackName.size()));
  const QString upload = nConfigArchive::AudioUploadName(track);
  if (!track.endsWith(upload) || (upload.isEmpty() && !track.isEmpty())) abort();
  if (!track.isEmpty() && !track.contains(QLatin1Char('/')) && !track.contains(QChar(0))) {
    QDir().mkpath(folder.filePath(QStringLiteral("Audio")));
    QFile file(folder.filePath(QStringLiteral("Audio/") + track));
    if (file.open(QIODevice::WriteOnly)) file.close();
  }
  int audio = -1;
  const int options = nConfigArchive::OfferedOptions(path, archiveType, 1, true, &audio);
  if (audio < 0 || ((options & nConfigOptionsNameSpace::CONFIG_OPTIONS_AUDIO) != 0) != (audio > 0)) abort();
  return 0;
}
