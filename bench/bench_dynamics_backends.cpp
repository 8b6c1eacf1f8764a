// Dynamics editor backends of the PC application: one ratio chosen from a drag slope
// (the table search alone, and set on a compressor's ratio driver).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "DynamicsBackends.h"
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
