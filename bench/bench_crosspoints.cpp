// Crosspoints of a 64-channel unit: making the 4096 + 4096 input and zone crosspoints with
// their assign switches, level and mute of a zone's 64 assigned inputs once it links, one
// rebuild of a zone's list of 64 + 64 + 12 assigned crosspoints, and the mix routing popup.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "GridSelectionBackend.h"
#include "InputsPage.h"
#include "ParamHub.h"
#include "StrovelMixerConfigurationDiscovery.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "ZoneChannelBackend.h"
#include "ZoneInputCrossBackend.h"
#include "ZoneZoneCrossBackend.h"
#include "ZonesPage.h"

namespace {

const int CHANNELS = 64;
const int RETURNS = 12;

// A built 64 x 64 unit with nothing to reach; every crosspoint into zone 0 assigned when
// asked.
struct sUnit {
  explicit sUnit(bool assignZone0) {
    mUnit = new cUnitManager(nullptr, 1, QStringLiteral("Bench"), QStringLiteral("Admin"), 0);
    mUnit->mirror()->BuildUnreached(CHANNELS, CHANNELS, 0);
    gSystemBuilder->AbortAllLinksAndExitbusy();
    if (!assignZone0) return;
    cUnitMirror* mirror = mUnit->mirror();
    // A settled layout of 64 unpaired zones, as the unit reports it.
    QList<int> status{CHANNELS};
    // The braces above make a list of one element holding 64, not 64 elements. With these 128
    // zeros and the closing 0, 1 the status has 131 entries.
    for (int k = 0; k < 2 * CHANNELS; ++k) status.append(0);
    status.append({0, 1});
    mirror->MixerConfiguration()->Hub()->setValueForMultiValFromNWSlot(1, status);
    // The parameters run source by source with 64 zones each, so a stride of CHANNELS stays on
    // zone 0: source 0 is 0x5000, source 1 is 0x5040 and source 63 is 0x5FC0.
    for (int c = 0; c < CHANNELS; ++c) {
      mirror->Hub(cUnitMirror::MIXER_HUB)->setValueForBoolFromNWSlot(0x5000 + c * CHANNELS - PARAMETER_BASE, true);
      mirror->Hub(cUnitMirror::MIX_MIXER_HUB)->setValueForBoolFromNWSlot(0x5000 + c * CHANNELS - PARAMETER_BASE, true);
    }
    for (int r = 0; r < RETURNS; ++r)
      mirror->Hub(cUnitMirror::EXPRET_MIXER_HUB)->setValueForBoolFromNWSlot(0x3000 + r * CHANNELS - PARAMETER_BASE, true);
    // Lets queued reactions to these values run now, so that they do not fall into the first timed
    // iteration.
    QCoreApplication::processEvents();
  }
  ~sUnit() {
    gSystemBuilder->AbortAllLinksAndExitbusy();
    delete mUnit;
    // deleteLater takes effect through an event loop, and main never runs one, so deferred deletes
    // left by the unit are sent by hand. Otherwise they could pile up from run to run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cUnitManager* mUnit;
};

void BM_Create4096Plus4096Crosspoints(benchmark::State& state) {
  sUnit unit(false);
  cUnitMirror* mirror = unit.mUnit->mirror();
  std::vector<std::unique_ptr<QObject>> made;
  // Room for all 8192 pointers is taken before timing; clear() keeps it, so the vector never
  // reallocates inside the loop.
  made.reserve(2 * CHANNELS * CHANNELS);
  for (auto _ : state) {
    for (int z = 0; z < CHANNELS; ++z)
      for (int i = 0; i < CHANNELS; ++i)
        made.emplace_back(
            new cZoneInputCrossBackend(mirror, z, i, mirror->inputs()->At(i), mirror->zones()->At(z)));
    for (int t = 0; t < CHANNELS; ++t)
      for (int f = 0; f < CHANNELS; ++f) made.emplace_back(new cZoneZoneCrossBackend(mirror, t, f));
    state.PauseTiming();
    made.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * CHANNELS * CHANNELS);
}
BENCHMARK(BM_Create4096Plus4096Crosspoints)->Unit(benchmark::kMillisecond);

void BM_EnableAdditionalDriversOf64AssignedInputs(benchmark::State& state) {
  sUnit unit(true);
  cUnitMirror* mirror = unit.mUnit->mirror();
  // Declared after unit, so the last iteration's crosspoints are destroyed before the mirror they
  // were built on.
  std::vector<std::unique_ptr<cZoneInputCrossBackend>> crosspoints;
  for (auto _ : state) {
    state.PauseTiming();
    // The figure is for a first call on each crosspoint, so every iteration starts with fresh
    // ones, made off the clock.
    crosspoints.clear();
    for (int i = 0; i < CHANNELS; ++i)
      crosspoints.emplace_back(
          new cZoneInputCrossBackend(mirror, 0, i, mirror->inputs()->At(i), mirror->zones()->At(0)));
    state.ResumeTiming();
    for (auto& crosspoint : crosspoints) crosspoint->EnableAdditionalDrivers();
  }
  if (crosspoints.empty() || crosspoints.front()->faderDriver() == nullptr) state.SkipWithError("no drivers made");
  state.SetItemsProcessed(state.iterations() * CHANNELS);
}
BENCHMARK(BM_EnableAdditionalDriversOf64AssignedInputs)->Unit(benchmark::kMicrosecond);

void BM_RebuildActiveListOf140Crosspoints(benchmark::State& state) {
  sUnit unit(true);
  cZoneChannelBackend* zone = unit.mUnit->mirror()->zones()->At(0);
  for (auto _ : state) zone->allActiveCrosspointsChangedApply();
  // 64 inputs, 64 zones and 12 returns give 140. A shorter list would mean that assigns made by
  // sUnit did not arrive, and the time would be for less work.
  if (zone->activeCrosspoints().size() != CHANNELS + CHANNELS + RETURNS) state.SkipWithError("crosspoints missing");
  state.SetItemsProcessed(state.iterations() * (CHANNELS + CHANNELS + RETURNS));
}
BENCHMARK(BM_RebuildActiveListOf140Crosspoints)->Unit(benchmark::kMicrosecond);

void BM_MixRoutingPopupOf64ChannelUnit(benchmark::State& state) {
  sUnit unit(true);
  cZoneChannelBackend* zone = unit.mUnit->mirror()->zones()->At(0);
  for (auto _ : state) {
    // The popup is owned by the loop body, so the time includes destroying it as well as making
    // it.
    std::unique_ptr<cGridSelectionTabsBackend> popup(zone->createMixRoutingGridSelection());
    benchmark::DoNotOptimize(popup.get());
  }
}
BENCHMARK(BM_MixRoutingPopupOf64ChannelUnit)->Unit(benchmark::kMicrosecond);

}  // namespace

// The benchmarks need a QCoreApplication and a syscall environment, so main is written out instead
// of using BENCHMARK_MAIN. Each sUnit is local to its benchmark and gone before
// UninitialiseSyscall.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
