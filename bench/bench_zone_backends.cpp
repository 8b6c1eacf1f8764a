// Zone channel backends of a 64-mix unit: building them with the hubs they drive, and
// one settled zone layout passed through all 64.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "Syscall.h"
#include "SystemBuilder.h"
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
#include "ZonesPage.h"
#include "OwnedLater.h"
#include "ZoneChannelBackend.h"

namespace {

const int MIXES = 64;

void Drop(cUnitManager* unit) {
  gSystemBuilder->AbortAllLinksAndExitbusy();
  delete unit;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A unit without inputs: what is built is the 64 zones with their meters, limiters,
// compressors and crossover-levels hubs, and the shared hubs and mirrors.
void BM_CreateZoneBackendsOf64MixUnit(benchmark::State& state) {
  int id = 100;
  for (auto _ : state) {
    state.PauseTiming();
    auto* unit = new cUnitManager(nullptr, ++id, QStringLiteral("Bench"), QStringLiteral("Admin"), 0);
    state.ResumeTiming();
    unit->mirror()->BuildUnreached(0, MIXES, 0);
    state.PauseTiming();
    if (unit->mirror()->zones()->zoneChannelBackends()->count() != MIXES) state.SkipWithError("zones missing");
    Drop(unit);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * MIXES);
}
BENCHMARK(BM_CreateZoneBackendsOf64MixUnit)->Unit(benchmark::kMillisecond);

void BM_ApplyZoneConfigurationOver64Zones(benchmark::State& state) {
  auto* unit = new cUnitManager(nullptr, 1, QStringLiteral("Bench"), QStringLiteral("Admin"), 0);
  unit->mirror()->BuildUnreached(0, MIXES, 0);
  gSystemBuilder->AbortAllLinksAndExitbusy();
  for (auto _ : state) {
    unit->mirror()->ApplyZoneConfiguration(0);
    QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * MIXES);
  Drop(unit);
}
BENCHMARK(BM_ApplyZoneConfigurationOver64Zones)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
