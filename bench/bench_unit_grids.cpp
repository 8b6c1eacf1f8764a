// The unit page's popups: the track popup over 500 tracks and the polarity popup of a
// 64-channel unit (12 local, 128 Orvix and 128 I/O port outputs).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "GridSelectionBackend.h"
#include "SelectionGrids.h"

namespace {

// The 500 entries, numbered 1 to 500, are built once outside the loop. The popup is owned inside
// it, so each iteration times its destruction as well as its creation.
void BM_TrackGrid500(benchmark::State& state) {
  QList<sTrackGridEntry> tracks;
  for (int n = 0; n < 500; ++n) tracks.append({n + 1, QStringLiteral("Track %1").arg(n + 1)});
  for (auto _ : state) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(CreateTrackGridSelection(nullptr, 0, tracks, 250));
    benchmark::DoNotOptimize(popup.get());
  }
}
BENCHMARK(BM_TrackGrid500)->Unit(benchmark::kMicrosecond);

// The callback returns true for every third index, so among 12 outputs it does so for 0, 3, 6 and
// 9. That gives each tab a mix of both states.
void BM_PolarityGrid64(benchmark::State& state) {
  const QList<sPolarityGridTab> tabs = {{QStringLiteral("Local Outputs"), 4, 12},
                                        {QStringLiteral("Orvix Outputs"), 6, 128},
                                        {QStringLiteral("I/O Port Outputs"), 7, 128}};
  for (auto _ : state) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(CreateOutputPolarityGridSelection(
        nullptr, QStringLiteral("Select Which Outputs Should Have Polarities Inverted"), tabs,
        [](int, int index) { return index % 3 == 0; }));
    benchmark::DoNotOptimize(popup.get());
  }
}
BENCHMARK(BM_PolarityGrid64)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application object is created before the benchmarks run and outlives them, as the popups are
// built on Qt.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
