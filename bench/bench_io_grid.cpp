// The I/O patch grid of a connected simulated ZMX-64 (a unit program on 127.0.0.80): a
// rebuild of the tie-line mode with 256 sources by 128 outputs, a rebuild of the zone mode
// with crossovers, and one patch change placing its cell.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "ChannelMapperManager.h"
#include "IOGridBackend.h"
#include "Strovel.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "UnitProgramBench.h"
#include "ZonesPage.h"
#include "OwnedLater.h"

namespace {

const char* const ADDRESS = "127.0.0.80";
using nUnitProgramBench::PASSWORD;
using nUnitProgramBench::WaitFor;

// The unit program, the PC's network side and a connected unit manager.
struct sConnectedUnit {
  // Returns early when the program has not booted, leaving mStrovel null and mConnected false.
  // mProgram is declared first, so it exists before the network side and the manager and is
  // destroyed after them.
  sConnectedUnit() : mProgram("BenchGrid", ADDRESS) {
    if (!mProgram.mBooted) return;
    mNetwork.reset(new nUnitProgramBench::sPCNetwork());
    mStrovel.reset(new cStrovel());
    mStrovel->unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
    // mainUnit() is tested for null before its connection state is read. The result is stored
    // once, after at most 60 s, and Grid() relies on it.
    mConnected = WaitFor([&] { return mStrovel->unitList()->mainUnit() && mStrovel->unitList()->mainUnit()->connectedToUnit(); }, 60000);
  }
  ~sConnectedUnit() {
    if (mStrovel) {
      mStrovel->unitList()->disconnectFromUnits();
      // A condition that never holds makes this a plain 300 ms wait between the disconnect and the
      // destruction of the manager.
      WaitFor([] { return false; }, 300);
      mStrovel.reset();
      // Objects handed to deleteLater are deleted here, while mNetwork and mProgram still exist;
      // members go only after this body.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Needs a non-null mStrovel, so callers check mConnected first.
  cUnitManager* Unit() const { return mStrovel->unitList()->mainUnit(); }

  nUnitProgramBench::sUnitProgram mProgram;
  std::unique_ptr<nUnitProgramBench::sPCNetwork> mNetwork;
  std::unique_ptr<cStrovel> mStrovel;
  bool mConnected = false;
};

// Set by main() just while the benchmarks run; all of them share this one unit and its grid, so
// each selects its own mode before timing.
sConnectedUnit* gUnit = nullptr;

// A showing grid of the connected unit, or null with the benchmark skipped.
cIOGridBackend* Grid(benchmark::State& state) {
  if (gUnit == nullptr || !gUnit->mConnected || gUnit->Unit()->mirror()->ioGrid() == nullptr) {
    state.SkipWithError("no connected unit");
    return nullptr;
  }
  return gUnit->Unit()->mirror()->ioGrid();
}

void Rebuild(benchmark::State& state, cIOGridBackend* grid) {
  for (auto _ : state) {
    grid->RefreshCurrentMode();
    state.PauseTiming();
    // Deletes what a refresh left to deleteLater, outside the timing, so that it does not pile up
    // from one iteration to the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  // Read after the loop, so the counters describe the grid as the last refresh left it.
  state.counters["cells"] = double(grid->cells().size());
  state.counters["rows"] = double(grid->leftAxis()->count());
  state.counters["columns"] = double(grid->topAxis()->count());
}

void BM_RefreshTieLine256By128(benchmark::State& state) {
  cIOGridBackend* grid = Grid(state);
  if (grid == nullptr) return;
  grid->setForTieLine(QStringLiteral("AEC"), QStringLiteral("I/O Port"));
  grid->setShowing(true);
  Rebuild(state, grid);
}
BENCHMARK(BM_RefreshTieLine256By128)->Unit(benchmark::kMillisecond);

void BM_RefreshZoneModeWithCrossovers(benchmark::State& state) {
  cIOGridBackend* grid = Grid(state);
  if (grid == nullptr) return;
  cUnitManager* unit = gUnit->Unit();
  cStrovelMixerConfigurationDiscovery* mixer = unit->mirror()->MixerConfiguration();
  // Sizes the lists below: 32 mixes would give 16 entries per pair list and 32 crossover counts,
  // while the zone count stays 16.
  const int mixes = unit->mirror()->unitNumberOfMixes();
  // Sixteen zones in stereo pairs, each with three crossover ways.
  mixer->SetZonesConfig(16, QList<bool>(mixes / 2, true), QList<int>(mixes, 3), QList<bool>(mixes / 2, false),
                        false);
  // The timed part must not start on the old layout, so both the zone count and the first zone's
  // ways have to show the new values within 30 s.
  if (!WaitFor([&] { return mixer->NumberOfZones() == 16 && mixer->ZoneXOverWays(0) == 3; }, 30000)) {
    state.SkipWithError("zone layout not taken");
    return;
  }
  grid->setForZone(QStringLiteral("I/O Port"));
  grid->setShowing(true);
  Rebuild(state, grid);
}
BENCHMARK(BM_RefreshZoneModeWithCrossovers)->Unit(benchmark::kMillisecond);

void BM_PatchSourceChanged(benchmark::State& state) {
  cIOGridBackend* grid = Grid(state);
  if (grid == nullptr) return;
  grid->setForTieLine(QStringLiteral("SigGen"), QStringLiteral("I/O Port"));
  grid->setShowing(true);
  int k = 0;
  for (auto _ : state) {
    // Outputs cycle through 0 to 127 and source channels through 0 to 7: k = 138 gives output 10
    // and channel 2. As 8 divides 128, an output gets the same channel on every round.
    grid->PatchSourceChanged(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, k & 127, AUDIO_SOURCE_MONITOR_SIG_GEN,
                             k & 7, AUDIO_SOURCE_NONE, 0);
    ++k;
  }
}
BENCHMARK(BM_PatchSourceChanged);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // The environment is set before QApplication is constructed, because Qt picks its platform
  // plugin there; offscreen needs no display.
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("TMPDIR", home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    // The inner block destroys the unit while the application still exists, which its destructor
    // needs for posted events.
    sConnectedUnit unit;
    gUnit = &unit;
    benchmark::RunSpecifiedBenchmarks();
    gUnit = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
