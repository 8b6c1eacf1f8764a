// PEQ graph of the PC application: one band recalculation per band type at the start
// width and at a wide graph, one thinning pass over a band's points, the combined curve of
// eight bands, and one 20 ms tick with one band changed, also as a share of the tick.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <memory>
#include <vector>

#include "PEQQmlBackEnd.h"

namespace {

const double TICK_NS = 20e6;

// A backend of eight bands at width w, every band a bell unless told.
struct sGraph {
  explicit sGraph(int width) {
    backend.setWidth(width);
    backend.setHeight(325);
    backend.setAllowSizeChanges(true);
    for (int i = 0; i < 8; ++i) {
      bands[i] = new cPEQQmlBand2(&backend);
      backend.AppendBand(bands[i]);
      bands[i]->SetFrequency(UWORD(15000 + 5000 * i));
      bands[i]->SetGain(UWORD(GAIN(256 * (i - 4))));
      bands[i]->SetQualityFactor(UWORD(256 + 100 * i));
      bands[i]->RecalculatePath();
    }
  }
  cPEQQmlBackEnd2 backend;
  cPEQQmlBand2* bands[8] = {};
};

void BM_BandRecalculation(benchmark::State& state) {
  sGraph graph(int(state.range(1)));
  cPEQQmlBand2* band = graph.bands[3];
  band->SetBandType(UBYTE(state.range(0)));
  for (auto _ : state) {
    band->MarkDirty();
    band->RecalculatePath();
    benchmark::DoNotOptimize(band->Curve().data());
  }
}
BENCHMARK(BM_BandRecalculation)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 22, 1), {649, 1600}})
    ->ArgNames({"type", "W"});

void BM_ThinningPass(benchmark::State& state) {
  sGraph graph(649);
  std::vector<QPointF> points;
  for (size_t i = 0; i < graph.bands[3]->Curve().size(); ++i)
    points.emplace_back(double(i), graph.backend.YOfLevel(graph.bands[3]->Curve()[i]));
  for (auto _ : state) benchmark::DoNotOptimize(nGraphPaths::Thin(points).size());
}
BENCHMARK(BM_ThinningPass);

void BM_CombinedCurve(benchmark::State& state) {
  sGraph graph(649);
  for (auto _ : state) {
    graph.backend.UpdateCombinedCalculation();
    benchmark::DoNotOptimize(graph.backend.combinedPathLine());
  }
}
BENCHMARK(BM_CombinedCurve);

void BM_TickWithOneDirtyBand(benchmark::State& state) {
  sGraph graph(int(state.range(0)));
  graph.backend.InternalActionTick();
  UWORD word = 30000;
  double total = 0;
  for (auto _ : state) {
    graph.bands[2]->SetFrequency(word ^= 1);
    const auto start = std::chrono::steady_clock::now();
    graph.backend.InternalActionTick();
    total += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                        .count());
  }
  state.counters["share_of_20ms_pct"] = 100.0 * total / double(state.iterations()) / TICK_NS;
}
BENCHMARK(BM_TickWithOneDirtyBand)->Arg(649)->Arg(1600)->ArgName("W");

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
