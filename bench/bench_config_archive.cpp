// The scene part of a unit's configuration archive: 500 scene files that are not empty
// (the current settings' size, about 30 kB each) written into the archive folder and the
// folder archived with gzip, and such an archive extracted and its scenes read back.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "ArchiveManager.h"
#include "UnitScene.h"

namespace {

constexpr int SCENES = 500;
constexpr int SCENE_BYTES = 30000;

cUnitScene Scene(int index) {
  cUnitScene scene;
  scene.mHeader.SetName(QByteArray("Scene ").append(QByteArray::number(index + 1)).constData());
  std::vector<UBYTE> status(SCENE_BYTES);
  for (size_t k = 0; k < status.size(); ++k) status[k] = UBYTE((k * 31 + size_t(index)) % 251);
  if (!scene.mData.AppendRecord("Mixer", status.data(), ULONG(status.size()))) abort();
  scene.mHeader.hasData = true;
  return scene;
}

// The scene files of the archive folder, and the folder archived.
void WriteAndArchive(const std::vector<cUnitScene>& scenes, const QString& work) {
  const QDir archive(work + QStringLiteral("/archive"));
  QDir().mkpath(archive.path());
  for (int i = 0; i < SCENES; ++i) {
    QFile file(archive.filePath(QStringLiteral("Scene%1.dat").arg(i + 1)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file << scenes[size_t(i)];
  }
  if (!cArchiveManager::ArchiveDirectory(archive.path(), work + QStringLiteral("/archived.tar"), cArchiveManager::GZIP,
                                         nullptr, true))
    abort();
}

void BM_WriteAndArchive500Scenes(benchmark::State& state) {
  std::vector<cUnitScene> scenes;
  for (int i = 0; i < SCENES; ++i) scenes.push_back(Scene(i));
  for (auto _ : state) {
    QTemporaryDir work;
    WriteAndArchive(scenes, work.path());
  }
  state.SetItemsProcessed(state.iterations() * SCENES);
}
BENCHMARK(BM_WriteAndArchive500Scenes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractAndRead500Scenes(benchmark::State& state) {
  std::vector<cUnitScene> scenes;
  for (int i = 0; i < SCENES; ++i) scenes.push_back(Scene(i));
  QTemporaryDir source;
  WriteAndArchive(scenes, source.path());
  const QString archive = source.path() + QStringLiteral("/archived.tar.gz");
  for (auto _ : state) {
    QTemporaryDir work;
    if (!cArchiveManager::Extract(archive, work.path())) abort();
    const QDir folder(work.path() + QStringLiteral("/archive"));
    int read = 0;
    for (int i = 0; i < SCENES; ++i) {
      cUnitScene scene;
      QFile file(folder.filePath(QStringLiteral("Scene%1.dat").arg(i + 1)));
      if (!file.open(QIODevice::ReadOnly)) abort();
      file >> scene;
      if (!scene.IsEmpty()) ++read;
    }
    if (read != SCENES) abort();
  }
  state.SetItemsProcessed(state.iterations() * SCENES);
}
BENCHMARK(BM_ExtractAndRead500Scenes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
