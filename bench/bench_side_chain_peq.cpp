// Gate key filter benchmarks over the simulated DSP: a client's gain change on the
// intermediate of a stereo pair, from the message to the DSP commands of both objects on
// the real router, and the idle action tick of the 64 input channels' filter objects.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/FPGAInputProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SideChainPEQ.h"
#include "ProcessingBlocks/SideChainPEQIntermediate.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

const double T = 1.0 / 96000.0;
const int CHANNELS = 64;
const double TICK_SECONDS = 0.020;

// The 64 input channels' filters on the simulated DSP, with the intermediate of the pair
// 01/02 linked to both.
class cSideChainBench {
public:
  cSideChainBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    char name[64];
    cSyscallLocker lock;
    for (int c = 0; c < CHANNELS; ++c) {
      std::snprintf(name, sizeof(name), "SCF Gate, Input Channel %02d", c + 1);
      mDrivers.emplace_back(new cSideChainPEQDriver(name, 2, *mStorage, 1.0, T, 96000.0, 0x10000000,
                                                    cFPGAInputProc::GetGateSideChainPEQAddress(UBYTE(c)),
                                                    mInputProc.get(), true));
    }
    mIntermediate.reset(new cSideChainPEQIntermediate("SCF Gate, Input Channel 01 - Intermediate", 2,
                                                      "SCF Gate, Input Channel 01", "SCF Gate, Input Channel 02"));
  }
  ~cSideChainBench() {
    {
      cSyscallLocker lock;
      mIntermediate.reset();
      mDrivers.clear();
    }
    mInputProc.reset();
    mDSP.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  void Link() {
    for (int k = 0; k < 100000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
      Deliver(0, M_REG_TICK, {});
  }
  ULONG Commands() { return mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied; }
  // A message through the router, delivered with everything it causes.
  void Deliver(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = destination;
    m.mSource = 0;
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
    gRegistryRouter->SyscallPoll();
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::vector<tOwned<cSideChainPEQDriver>> mDrivers;
  tOwned<cSideChainPEQIntermediate> mIntermediate;
};

// One gain change per iteration: the first object computes and writes, the second writes
// the words it is passed; both commands are counted.
void BM_SideChainClientGainToPairCommands(benchmark::State& state) {
  cSideChainBench bench;
  bench.Link();
  const VX_NET_DATA_SCALE intermediate = bench.mIntermediate->GetHandle();
  bench.Deliver(intermediate, 4096, {0});
  bench.Deliver(intermediate, 4108, {0});
  UWORD code = 0x8000;
  const ULONG before = bench.Commands();
  for (auto _ : state) {
    code = UWORD(code == 0x8000 ? 0x8600 : 0x8000);
    bench.Deliver(intermediate, 4102, {UBYTE(code >> 8), UBYTE(code)});
  }
  state.counters["commands"] = double(bench.Commands() - before) / double(state.iterations());
}
BENCHMARK(BM_SideChainClientGainToPairCommands)->Unit(benchmark::kMicrosecond);

// The action tick of 64 idle filter objects; tick_fraction is its share of the 20 ms tick.
void BM_SideChainIdleTick64(benchmark::State& state) {
  cSideChainBench bench;
  std::vector<cSideChainPEQNetObject*> objects;
  for (auto& driver : bench.mDrivers) objects.push_back(driver->GetSideChainPEQ());
  cSyscallLocker lock;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (cSideChainPEQNetObject* object : objects) object->ActionTick();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  state.counters["tick_fraction"] = elapsed.count() / double(state.iterations()) / TICK_SECONDS;
}
BENCHMARK(BM_SideChainIdleTick64)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
