// Arbitrary bytes as an archive file: listed, then extracted with the real libarchive.
// Nothing may appear beside the output folder, whatever the entries say.
#include <QDir>
#include <QFile>
#include <cstdlib>

#include "ArchiveManager.h"
#include "DirectoryRemoval.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = FuzzFolder("archive");
  if (path.isEmpty()) abort();
  const QDir folder(path);
  const QString archivePath = folder.filePath(QStringLiteral("input.tar"));
  const QString outputPath = folder.filePath(QStringLiteral("out"));
  {
    QFile file(archivePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  cArchiveManager::GetFileList(archivePath);
  cArchiveManager::Extract(archivePath, outputPath);

  const QStringList names =
      folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names)
    if (name != QLatin1String("input.tar") && name != QLatin1String("out")) abort();
  if (!QFileInfo(outputPath).isDir() || QFileInfo(outputPath).isSymLink()) abort();
  RecursivelyRemoveDirectory(outputPath);
  return 0;
}
