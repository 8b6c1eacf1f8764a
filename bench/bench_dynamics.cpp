// Gate and limiter benchmarks over the simulated DSP: UpdateGate (the eight words of one
// gate) for one gate and the 64 input channels', and a limiter status that changes all
// four values, through the router, for one limiter and 64. tick_fraction is the share of
// the 20 ms action tick; commands counts the DSP commands per iteration.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/Limiter.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Syscall.h"

namespace {

// Builds 64 gate and 64 limiter drivers on a simulated DSP and times their updates. One bench
// object owns the storage, the DSP, the processors and the drivers, and takes them down before the
// registry goes. The gate benchmark calls the gates directly under the syscall lock, while the
// limiter benchmark posts status messages to the limiters' handles and then polls the router. Both
// read the applied-command counters before and after the loop, and Report turns the differences
// into figures per iteration.
const int CHANNELS = 64;
const double TICK_SECONDS = 0.020;

class cDynamicsBench {
public:
  cDynamicsBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    // The creator is set on the class, not on an object, so it has to be in place before the
    // manager is constructed.
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    cFPGAMixProc* mix = mMixProcs->GetFPGAMixProc2();
    char name[64];
    cSyscallLocker lock;
    for (int c = 0; c < CHANNELS; ++c) {
      // Names count from 01 while addresses and indexes count from 0: c = 0 makes "Gate Input
      // Channel 01" on the base address of channel 0.
      std::snprintf(name, sizeof(name), "Gate Input Channel %02d", c + 1);
      mGates.emplace_back(
          new cGateDriver(name, *mStorage, mInputProc.get(), cFPGAInputProc::GetChannelBaseAddress(UBYTE(c))));
      std::snprintf(name, sizeof(name), "Limiter, Zone %02d", c + 1);
      const UBYTE m = UBYTE(c);
      mLimiters.emplace_back(new cLimiterDriver(name, *mStorage, mix, mix->GetLimiterThresholdAddress(m),
                                                mix->GetLimiterBypassCoefAddress(m), mix->GetLimiterKAttkAddress(m),
                                                mix->GetLimiterKRelAddress(m), true));
    }
  }
  // The drivers were given the storage and the processors, so they go first, and the processors go
  // before the DSP they were built on.
  ~cDynamicsBench() {
    {
      // The inner block releases the lock before the rest is taken down and the registry is
      // uninitialised.
      cSyscallLocker lock;
      mGates.clear();
      mLimiters.clear();
    }
    mMixProcs.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    mInputProc.reset();
    mDSP.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  // Sums the running totals of the input and mix processors; only the difference between two
  // readings describes a run.
  ULONG Commands() {
    return mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied +
           mDSP->GetCounters(mMixProcs->GetFPGAMixProc2()->GetProcessor()).mApplied;
  }
  void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = destination;
    m.mSource = 0;
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
  }

  // Declared first and so destroyed last, because the storage file lies in this folder.
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  std::vector<tOwned<cGateDriver>> mGates;
  std::vector<tOwned<cLimiterDriver>> mLimiters;
};

// Call it straight after the loop, as the clock runs until here. 200 microseconds per iteration
// give 0.0002 / 0.020 = 0.01 of a tick.
void Report(benchmark::State& state, std::chrono::steady_clock::time_point start, ULONG commands) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["tick_fraction"] = elapsed.count() / double(state.iterations()) / TICK_SECONDS;
  state.counters["commands"] = double(commands) / double(state.iterations());
}

void BM_UpdateGate(benchmark::State& state) {
  cDynamicsBench bench;
  const size_t gates = size_t(state.range(0));
  cSyscallLocker lock;
  // Read after the bench is built, so commands sent during construction are not counted.
  const ULONG before = bench.Commands();
  const auto start = std::chrono::steady_clock::now();
  // The argument must not exceed CHANNELS, the number of drivers built.
  for (auto _ : state)
    for (size_t g = 0; g < gates; ++g) bench.mGates[g]->GetGate()->UpdateGate();
  Report(state, start, bench.Commands() - before);
}
BENCHMARK(BM_UpdateGate)->Arg(1)->Arg(CHANNELS)->Unit(benchmark::kMicrosecond);

// Two statuses that differ in every value, in turn.
void BM_LimiterFullStatus(benchmark::State& state) {
  cDynamicsBench bench;
  const size_t limiters = size_t(state.range(0));
  const std::vector<UBYTE> statuses[2] = {{1, 0xF6, 0x00, 0x2E, 0xE0, 0x75, 0x30, 0},
                                          {1, 0x00, 0x00, 0x25, 0x49, 0x6D, 0x5C, 1}};
  std::vector<VX_NET_DATA_SCALE> handles;
  // Handles are collected ahead of the loop to keep the lookups out of the measured time.
  for (auto& limiter : bench.mLimiters) handles.push_back(limiter->GetLimiter()->GetHandle());
  int turn = 0;
  const ULONG before = bench.Commands();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (size_t l = 0; l < limiters; ++l) bench.Post(handles[l], M_ALL_SET_CURRENT_STORE, statuses[turn]);
    gRegistryRouter->SyscallPoll();
    // Flips between 0 and 1, so no iteration repeats the status of the one before it.
    turn ^= 1;
  }
  Report(state, start, bench.Commands() - before);
}
BENCHMARK(BM_LimiterFullStatus)->Arg(1)->Arg(CHANNELS)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
