// Dynamics editor backends of the PC application: one ratio chosen from a drag slope
// (the table search alone, and set on a compressor's ratio driver); the side-chain popup
// of a 64-input unit with 64 zones; the computed sizes of a large tabbed popup.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "DynamicsBackends.h"
#include "GridSelectionBackend.h"
#include "ParamHub.h"
#include "Syscall.h"
#include "ZoneChannelBackend.h"

namespace {

struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true); }
  ~sRouter() { UninitialiseSyscall(); }
};

void BM_RatioIndexForSlope(benchmark::State& state) {
  float deltaY = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cCompressorBackend::RatioIndexForSlope(deltaY, 40.0f));
    deltaY = deltaY >= 40.0f ? 0.0f : deltaY + 0.37f;
  }
}
BENCHMARK(BM_RatioIndexForSlope);

void BM_SetRatio(benchmark::State& state) {
  sRouter router;
  std::unique_ptr<cZoneChannelBackend> zone;
  {
    cSyscallLocker lock;
    zone.reset(new cZoneChannelBackend(nullptr, 0, nullptr));
  }
  cCompressorBackend* compressor = zone->compressorBackend();  // the zone's own
  float deltaY = 0.0f;
  for (auto _ : state) {
    compressor->setRatio(deltaY, 40.0f);
    deltaY = deltaY >= 40.0f ? 0.0f : deltaY + 0.37f;
  }
  state.counters["index"] = compressor->ratioDriver()->valueUWORD();
  zone.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SetRatio);

// Builds and fills the popup, then drops it as QML would.
void BM_SideChainPopup64Inputs64Zones(benchmark::State& state) {
  QList<sSideChainChannel> inputs;
  QList<sSideChainChannel> zones;
  for (int i = 0; i < 64; ++i) {
    inputs.append({QStringLiteral("%1: Input %1").arg(i + 1), i % 4 == 1});
    zones.append({QStringLiteral("%1: Zone %1").arg(i + 1), i % 8 == 7});
  }
  QObject result;
  for (auto _ : state) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(BuildSideChainSelectGrid(
        &result, QStringLiteral("Side Chain Source for Input 3 Compressor"), 0, 2, {1, 4}, inputs, zones));
    benchmark::DoNotOptimize(popup->grids()->count());
  }
}
BENCHMARK(BM_SideChainPopup64Inputs64Zones);

// Width and height of a popup of 10 tabs with 500 items each.
void BM_PopupSizes10Tabs500Items(benchmark::State& state) {
  cGridSelectionTabsBackend popup(nullptr, 1, 2, QStringLiteral("Sizes"), nullptr, 0, QString(), false, 0, 0, 200, 100);
  QList<cGridSelectionBackend*> grids;
  for (int g = 0; g < 10; ++g) {
    auto* grid = new cGridSelectionBackend(nullptr, QString::number(g), 16, 37, 25, QString(), true);
    QList<cGridSelectionBackendItem*> items;
    for (int i = 0; i < 500; ++i)
      items.append(new cGridSelectionBackendItem(nullptr, QString::number(i), false, true, false, true, i, g, 10));
    grid->AddItems(items);
    grids.append(grid);
  }
  popup.SetGrids(grids);
  for (auto _ : state) {
    benchmark::DoNotOptimize(popup.width());
    benchmark::DoNotOptimize(popup.height());
  }
  state.counters["width"] = popup.width();
  state.counters["height"] = popup.height();
}
BENCHMARK(BM_PopupSizes10Tabs500Items);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
