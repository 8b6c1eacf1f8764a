// Library entry files: reading a crossover entry of fourteen items and 4 KiB from disk, and
// one store of an input channel's five objects answered on this process's router.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "FileLocations.h"
#include "LibraryEntryType.h"
#include "LibraryFile.h"
#include "LibraryManager.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Times two parts of the entry library separately: decoding an entry file, and a complete store in
// which the manager collects the status of five objects. The first needs only a file in a
// temporary folder. The second needs the router that main starts, since the manager's requests and
// the objects' answers move only when the loop polls it.
void BM_ReadCrossoverEntry(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("XOver.lbf"));
  std::vector<nLibraryFile::sItem> items;
  // The ids run from 0 to 12 and the fourteenth item has id 0 again. Each item holds 4096 / 14 =
  // 292 bytes, 4088 in all.
  for (int i = 0; i < 14; ++i) items.push_back({quint8(i % 13), QByteArray(4096 / 14, char(i))});
  QByteArray bytes;
  nLibraryFile::Encode(3, items, bytes);
  QFile file(path);
  // A failed open or a short write marks the run as an error, and the timed loop below then runs
  // no iterations.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) state.SkipWithError("no entry file");
  file.close();
  std::vector<nLibraryFile::sItem> read;
  int type = 14;
  for (auto _ : state) {
    QString error = nLibraryFile::Read(path, read, type);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(read.data());
  }
  // Counts the encoded file size, not just the 4088 bytes of item data.
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ReadCrossoverEntry);

// Answers a get of its current store with 64 bytes.
class cAnsweringObject : public cNetObject {
 public:
  explicit cAnsweringObject(const char* name) : cNetObject(name, 0), mStatus(64, 0x5A) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_ALL_GET_CURRENT_STORE)
      Reply(message, M_REPLY_OK, mStatus.data(), VX_NET_DATA_SCALE(mStatus.size()));
  }
  std::vector<UBYTE> mStatus;
};

void BM_StorePlanOfFiveObjectsAnsweredLocally(benchmark::State& state) {
  QTemporaryDir application;
  // Set before the manager is made, so that it works in the temporary folder.
  cFileLocations::SetApplicationDirectory(application.path());
  std::vector<tOwned<cAnsweringObject>> objects;
  tOwned<cLibraryManager> manager;
  {
    cSyscallLocker lock;
    for (const char* name : {"Delay, Input Channel 01", "Gate Input Channel 01", "SCF Gate, Input Channel 01",
                             "Compressor Input Channel 01", "Parametric EQ, Input Channel 01"})
      objects.emplace_back(new cAnsweringObject(name));
    manager.reset(new cLibraryManager(nullptr));
  }
  const nLibraryKinds::sChannel input{nullptr, true, 0, 0, false};
  for (auto _ : state) {
    manager->StartStore(input, -1, true, nLibraryEntryType::LIBRARY_ENTRY_INPUT, QStringLiteral("Bench"));
    // The store finishes over several polls; the limit of 1000 keeps a missing answer from hanging
    // the run.
    for (int k = 0; k < 1000 && manager->busy(); ++k) gRegistryRouter->SyscallPoll();
    QCoreApplication::processEvents();  // the queued reload of the entry list
  }
  // The loop does not check single stores, so an empty list afterwards is what reveals that none
  // succeeded.
  if (manager->userLibraryEntries().isEmpty()) state.SkipWithError("no entry stored");
  manager.reset();
  objects.clear();
  // No event loop is ever entered here, so objects released with deleteLater must be flushed by
  // hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cFileLocations::SetApplicationDirectory(QString());
}
BENCHMARK(BM_StorePlanOfFiveObjectsAnsweredLocally)->Unit(benchmark::kMicrosecond);

}  // namespace

// The router has to exist before any net object is made and must outlast them all, so it is
// started and stopped around the whole run.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
