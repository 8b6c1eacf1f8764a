// "Playback Manager": RefreshTrackList over 1000 track files, with their info files and
// without them (each header read and its info file written), and one disk-usage inform,
// the shell round trip to "df" included, on the syscall thread.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "ShellCommand.h"
#include "SimulatedPlaybackManager.h"
#include "Syscall.h"

namespace {

// Times calls on one simulated playback manager whose data root is a temporary folder of small WAV
// files. Each benchmark builds an sWorld before its timed loop and drops it afterwards, so the
// syscall layer, the storage and the manager are set up in that order and torn down in reverse.
// The manager is created, called and destroyed with cSyscallLocker held.
const int TRACKS = 1000;

struct sWorld {
  explicit sWorld(bool systemBuilder = false) {
    cFileLocations::SetDataRoot(mRoot.path());
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, systemBuilder);
    mStorage.reset(new cNonVolatileStorageManager(mRoot.path() + "/nvs.bin", 0x1000, false, true));
    QDir().mkpath(cFileLocations::AudioFileDirectory());
    // Lengths are passed because the literals hold zero bytes, at which a plain C string would
    // end. The format gives 0x1F40 = 8000 Hz and two 16-bit channels, hence 4 bytes a frame and
    // 0x7D00 = 32000 bytes a second.
    QByteArray wav("RIFF\0\0\0\0WAVEfmt ", 16);
    const UBYTE format[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0, 0x7D, 0, 0, 4, 0, 16, 0};
    wav.append(reinterpret_cast<const char*>(format), sizeof(format));
    wav.append("data\0\x7D\0\0", 8);
    wav.append(QByteArray(4096, '\0'));
    for (int i = 1; i <= TRACKS; ++i) {
      QFile file(cFileLocations::AudioFileDirectory() + QString("/%1 - Track.wav").arg(i, 5, 10, QChar('0')));
      if (file.open(QIODevice::WriteOnly)) file.write(wav);
    }
    cSyscallLocker lock;
    mManager.reset(new cSimulatedPlaybackManager(*mStorage, ZMX_64_VOSKER));
  }
  ~sWorld() {
    {
      // The manager was given a reference to the storage, so it goes first; the inner block frees
      // the lock before UninitialiseSyscall runs.
      cSyscallLocker lock;
      mManager.reset();
    }
    mStorage.reset();
    UninitialiseSyscall();
    cFileLocations::ResetConfiguration();
  }
  void RemoveInfoFiles() {
    QDir audio(cFileLocations::AudioFileDirectory());
    for (const QString& name : audio.entryList({"track*.info"}, QDir::Files)) audio.remove(name);
  }
  // Declared first and so destroyed last: the folder outlasts the storage file and the manager.
  QTemporaryDir mRoot;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSimulatedPlaybackManager> mManager;
};

void RefreshTrackListWithInfoFiles(benchmark::State& state) {
  sWorld world;
  for (auto _ : state) {
    cSyscallLocker lock;
    world.mManager->RefreshTrackList();
  }
  state.SetItemsProcessed(state.iterations() * TRACKS);
}
BENCHMARK(RefreshTrackListWithInfoFiles)->Unit(benchmark::kMillisecond);

void RefreshTrackListWithoutInfoFiles(benchmark::State& state) {
  sWorld world;
  for (auto _ : state) {
    // Deleting the files stays out of the figure; taking the lock is part of it.
    state.PauseTiming();
    world.RemoveInfoFiles();
    state.ResumeTiming();
    cSyscallLocker lock;
    world.mManager->RefreshTrackList();
  }
  state.SetItemsProcessed(state.iterations() * TRACKS);
}
BENCHMARK(RefreshTrackListWithoutInfoFiles)->Unit(benchmark::kMillisecond);

void InformDiskUsage(benchmark::State& state) {
  sWorld world;
  for (auto _ : state) {
    cSyscallLocker lock;
    world.mManager->InformDiskUsage();
    gRegistryRouter->SyscallPoll();
  }
}
BENCHMARK(InformDiskUsage)->Unit(benchmark::kMillisecond);

}  // namespace

// A fork copies only the calling thread, so it has to precede whatever may start others.
int main(int argc, char** argv) {
  // The helper is forked before anything else, as in the unit programs.
  StartRunShellCommandChildProcess();
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
