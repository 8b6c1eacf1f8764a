// Delay and signal-generator benchmarks: the latency in action ticks from a change to the
// delay unit's write, with and without mute while changing (a regression guard: 2 and 4),
// the cost of one idle action tick over 64 input and 64 zone delays and the eight signal
// generators through the router (tick_fraction is the share of the 20 ms action tick),
// and a generator's type change from the message to its level being back (19 ticks).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "NonVolatileStorage.h"
#include "DSP/FPGAMonitorProc.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/SignalGenerator.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Syscall.h"

namespace {

const int CHANNELS = 64;
const int GENERATORS = 8;
const double TICK_SECONDS = 0.020;

class cDelayBench {
public:
  cDelayBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x100000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, CHANNELS, CHANNELS, 1024));
    mMonitor.reset(new cFPGAMonitorProc(mDSP.get()));
    char name[64];
    cSyscallLocker lock;
    for (int c = 0; c < CHANNELS; ++c) {
      std::snprintf(name, sizeof(name), "Delay, Input Channel %02d", c + 1);
      mDelays.emplace_back(new cInputDelayDriver(name, &mUnit, UBYTE(c), *mStorage));
      std::snprintf(name, sizeof(name), "Mix Delay, Zone %02d", c + 1);
      mDelays.emplace_back(new cMixDelayDriver(name, &mUnit, UBYTE(c), *mStorage, true));
    }
    for (int g = 0; g < GENERATORS; ++g)
      mGenerators.emplace_back(new cSignalGeneratorDriver(mMonitor.get(), *mStorage, UBYTE(g)));
  }
  ~cDelayBench() {
    {
      cSyscallLocker lock;
      mDelays.clear();
      mGenerators.clear();
    }
    mMonitor.reset();
    mDSP.reset();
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
  // Past the delays' first write and the generators' start-up.
  void Settle() {
    for (int k = 0; k < 24; ++k) Tick();
  }
  cDelay* First() const { return mDelays.front()->GetDelay(); }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cSimulatedFPGADelayUnit mUnit;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAMonitorProc> mMonitor;
  std::vector<tOwned<cDelayDriver>> mDelays;
  std::vector<tOwned<cSignalGeneratorDriver>> mGenerators;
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

void BM_IdleTickOf128DelaysAnd8Generators(benchmark::State& state) {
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
BENCHMARK(BM_IdleTickOf128DelaysAnd8Generators);

// From a type change (sine and pink noise in turn) to the level being back: ticks, and
// the monitor-processor commands one change writes.
void BM_SignalGeneratorTypeChangeTicks(benchmark::State& state) {
  cDelayBench bench;
  bench.Settle();
  cSignalGeneratorManager* generator = bench.mGenerators.front()->GetGenerator();
  UBYTE type = cSignalGeneratorManager::SIGNAL_SINE;
  int ticks = 0;
  ULONG commands = 0;
  for (auto _ : state) {
    type = UBYTE(type == cSignalGeneratorManager::SIGNAL_SINE ? cSignalGeneratorManager::SIGNAL_PINK_NOISE
                                                              : cSignalGeneratorManager::SIGNAL_SINE);
    const ULONG before = bench.mDSP->GetCounters(FDSP_MONITOR_PROCESSOR).mApplied;
    bench.Post(generator->GetHandle(), cSignalGeneratorManager::METHOD_TYPE, {type});
    ticks = 0;
    while (generator->IsUpdating() && ticks < 64) {
      bench.Tick();
      ++ticks;
    }
    commands = bench.mDSP->GetCounters(FDSP_MONITOR_PROCESSOR).mApplied - before;
  }
  state.counters["ticks"] = ticks;
  state.counters["commands"] = double(commands);
}
BENCHMARK(BM_SignalGeneratorTypeChangeTicks);

}  // namespace

BENCHMARK_MAIN();
