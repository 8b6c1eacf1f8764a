// Delay benchmarks: the latency in action ticks from a change to the delay unit's write,
// with and without mute while changing (a regression guard: 2 and 4), and the cost of one
// idle action tick over 64 input and 64 zone delays through the router. tick_fraction is
// the share of the 20 ms action tick.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Delay.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Syscall.h"

namespace {

const int CHANNELS = 64;
const double TICK_SECONDS = 0.020;

class cDelayBench {
public:
  cDelayBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x100000, true, true));
    char name[64];
    cSyscallLocker lock;
    for (int c = 0; c < CHANNELS; ++c) {
      std::snprintf(name, sizeof(name), "Delay, Input Channel %02d", c + 1);
      mDelays.emplace_back(new cInputDelayDriver(name, &mUnit, UBYTE(c), *mStorage));
      std::snprintf(name, sizeof(name), "Mix Delay, Zone %02d", c + 1);
      mDelays.emplace_back(new cMixDelayDriver(name, &mUnit, UBYTE(c), *mStorage, true));
    }
  }
  ~cDelayBench() {
    {
      cSyscallLocker lock;
      mDelays.clear();
    }
    mStorage.reset();
    UninitialiseSyscall();
  }
  void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = destination;
    m.mSource = 0;
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
    gRegistryRouter->SyscallPoll();
  }
  void Tick() { Post(0, M_REG_TICK, {}); }
  void Settle() {
    for (int k = 0; k < 8; ++k) Tick();
  }
  cDelay* First() const { return mDelays.front()->GetDelay(); }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cSimulatedFPGADelayUnit mUnit;
  std::vector<tOwned<cDelayDriver>> mDelays;
};

void BM_DelayLatencyTicks(benchmark::State& state) {
  cDelayBench bench;
  const bool mute = state.range(0) != 0;
  bench.Post(bench.First()->GetHandle(), cDelay::METHOD_BYPASS, {0});
  bench.Post(bench.First()->GetHandle(), cDelay::METHOD_MUTE_WHILE_CHANGING, {UBYTE(mute ? 1 : 0)});
  bench.Settle();
  UWORD amount = 0;
  int ticks = 0;
  for (auto _ : state) {
    amount = UWORD(amount + 1);
    const ULONG before = bench.mUnit.GetWriteCount();
    bench.Post(bench.First()->GetHandle(), cDelay::METHOD_AMOUNT, {UBYTE(amount >> 8), UBYTE(amount)});
    ticks = 0;
    while (bench.mUnit.GetWriteCount() == before && ticks < 16) {
      bench.Tick();
      ++ticks;
    }
  }
  state.counters["ticks"] = ticks;
}
BENCHMARK(BM_DelayLatencyTicks)->Arg(0)->Arg(1);

void BM_IdleTickOf128Delays(benchmark::State& state) {
  cDelayBench bench;
  bench.Settle();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench.Tick();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["tick_fraction"] = seconds / double(state.iterations()) / TICK_SECONDS;
}
BENCHMARK(BM_IdleTickOf128Delays);

}  // namespace

BENCHMARK_MAIN();
