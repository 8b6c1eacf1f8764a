// "Playback Manager" of the 64-channel unit: RefreshTrackList over tracks without info
// files, each probed with the simulated board's probe through the shell helper and waited
// for on the syscall thread, as at start-up. Reported per track.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "ShellCommand.h"
#include "SimulatedPlaybackManager.h"
#include "Syscall.h"
#include "VoskerPlaybackManager.h"

namespace {

const int TRACKS = 20;
QString gPrograms;

// The data root is set before the audio directory is asked for, and the manager is built last
// because it takes the storage by reference.
struct sWorld {
  sWorld() {
    cFileLocations::SetDataRoot(mRoot.path());
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mRoot.path() + "/nvs.bin", 0x1000, false, true));
    QDir().mkpath(cFileLocations::AudioFileDirectory());
    // The length is passed explicitly because the literal holds zero bytes; without it the array
    // would end after "RIFF".
    QByteArray wav("RIFF\0\0\0\0WAVEfmt ", 16);
    const UBYTE format[] = {16, 0, 0, 0, 1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0, 0x7D, 0, 0, 4, 0, 16, 0};
    wav.append(reinterpret_cast<const char*>(format), sizeof(format));
    wav.append("data\0\x7D\0\0", 8);
    wav.append(QByteArray(4096, '\0'));
    for (int i = 1; i <= TRACKS; ++i) {
      // Numbers are padded to five digits: i = 7 gives "00007 - Track.wav".
      QFile file(cFileLocations::AudioFileDirectory() + QString("/%1 - Track.wav").arg(i, 5, 10, QChar('0')));
      if (file.open(QIODevice::WriteOnly)) file.write(wav);
    }
    cSyscallLocker lock;
    mManager.reset(new cVoskerPlaybackManager(*mStorage));
  }
  // The manager goes before the storage it was given, and the inner scope releases the syscall
  // lock before UninitialiseSyscall runs.
  ~sWorld() {
    {
      cSyscallLocker lock;
      mManager.reset();
    }
    mStorage.reset();
    UninitialiseSyscall();
    cFileLocations::ResetConfiguration();
  }
  // Runs untimed before a refresh, so that info files left by the previous iteration cannot spare
  // the probes.
  void RemoveInfoFiles() {
    QDir audio(cFileLocations::AudioFileDirectory());
    for (const QString& name : audio.entryList({"track*.info"}, QDir::Files)) audio.remove(name);
  }
  QTemporaryDir mRoot;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cVoskerPlaybackManager> mManager;
};

void ProbeTracksWithoutInfoFiles(benchmark::State& state) {
  sWorld world;
  for (auto _ : state) {
    state.PauseTiming();
    world.RemoveInfoFiles();
    state.ResumeTiming();
    // Taken after timing resumes, so a wait for the lock counts too; released when the iteration
    // ends, before the next removal.
    cSyscallLocker lock;
    world.mManager->RefreshTrackList();
  }
  if (world.mManager->GetTrackDuration(1) != 1) state.SkipWithError("the probe gave no duration");
  // Five iterations count 100 tracks; if they take 50 s, the inverted rate below reads 0.5 s per
  // track.
  state.SetItemsProcessed(state.iterations() * TRACKS);
  // Seconds per probed track.
  state.counters["s_per_track"] =
      benchmark::Counter(double(state.iterations() * TRACKS), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Wall time, because the probes run outside this process and its CPU time would leave them out.
BENCHMARK(ProbeTracksWithoutInfoFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The probe is the simulated board's, first in the helper's PATH.
  QTemporaryDir programs;
  // The directory is deleted when main returns, so it outlasts the benchmarks.
  gPrograms = programs.path();
  if (!nSimulatedPlayback::InstallPlayerPrograms(gPrograms, QStringLiteral(ZMX_SIM_PLAYER))) return 1;
  PrependShellSearchPath(gPrograms);
  StartRunShellCommandChildProcess();
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
