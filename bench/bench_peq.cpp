// Parametric EQ benchmarks over the simulated DSP: one band refresh per filter type, a
// client's gain change and EQ bypass from the message to the DSP command on the real
// router, and a status recall (version 3: words taken, version 2: recomputed) applied to
// the 64 input-channel EQs of a 64-channel unit, every band changing.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/BiquadFunctions.h"
#include "DSP/FPGAInputProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/ParametricEqIntermediate.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemBuilder.h"

using namespace nParametricEQ;

namespace {

// Sample period in seconds at 96 kHz, about 10.42 microseconds. It is passed along with the rate
// 96000.0 itself, so the two must be changed together.
const double T = 1.0 / 96000.0;
const int CHANNELS = 64;

// Times ComputeBandWords alone, with no router or DSP. The frequency code moves on one step per
// iteration, so no call repeats the input of the one before it.
void BM_PEQBandRefresh(benchmark::State& state) {
  // 268435456.0 equals 0x10000000, the value the drivers below are built with, so the words here
  // are computed at the same scale.
  const sFilterSetup setup = {1.0, T, 96000.0, 268435456.0, false};
  sBand band;
  band.mType = UBYTE(state.range(0));
  band.mGain = 1536;
  // Reads mType, so the type has to be set first.
  band.mQ = band.mType == nPEQ::PEQ_NOTCH ? 512 : 256;
  ULONG words[WORDS];
  UWORD code = 30000;
  for (auto _ : state) {
    band.mFrequency = code;
    // Runs from 30000 to 50000 inclusive and then starts again, 20001 different codes in all.
    code = UWORD(code == 50000 ? 30000 : code + 1);
    ComputeBandWords(setup, 1, band, false, words);
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(BM_PEQBandRefresh)->DenseRange(0, 16)->ArgName("type");

// 64 input-channel EQs on the simulated DSP (log kept short), optionally with the
// intermediate of channel 01 linked to its EQ.
class cPEQBench {
public:
  // Builds from the bottom up: storage and DSP, the input processor on that DSP, then one driver
  // per channel holding both. The closing loop works off what construction queued, so that it is
  // not measured.
  explicit cPEQBench(bool intermediate) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    char name[64];
    for (int c = 0; c < CHANNELS; ++c) {
      // Numbered from 01: c = 0 gives "Parametric EQ, Input Channel 01", the very name handed to
      // the intermediate below. Keep the two strings identical.
      std::snprintf(name, sizeof(name), "Parametric EQ, Input Channel %02d", c + 1);
      mDrivers.emplace_back(new cParametricEQDriver(name, 8, *mStorage, 1.0, T, 96000.0, 0x10000000,
                                                    cFPGAInputProc::GetPEQCoeffBase(UBYTE(c)), mInputProc.get(),
                                                    true, true, false, 0, 0));
    }
    if (intermediate) {
      cSyscallLocker lock;
      mIntermediate.reset(new cParametricEqIntermediate("Parametric EQ, Input Channel 01 - Intermediate", 8,
                                                        "Parametric EQ, Input Channel 01", nullptr, 1.0, true, false,
                                                        96000.0, T, 0x10000000));
    }
    // Ticks the registry until the builder has nothing queued and is not busy, giving up after
    // 100000 rounds.
    for (int k = 0; k < 100000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) {
      cVIDurMessage tick;
      tick.mConnectionId = LOCAL_CONNECTION_ID;
      tick.mDestination = 0;
      tick.mSource = 0;
      tick.mMethod = M_REG_TICK;
      gRegistryRouter->PostLocalMessage(tick);
      gRegistryRouter->SyscallPoll();
    }
  }
  ~cPEQBench() {
    {
      // The intermediate is destroyed under the lock, as it was created. The inner block releases
      // the lock before the drivers go.
      cSyscallLocker lock;
      mIntermediate.reset();
    }
    // Users go before what they use: drivers hold the input processor and storage, and the input
    // processor holds the DSP. The resets are explicit because members would otherwise be
    // destroyed only after UninitialiseSyscall.
    mDrivers.clear();
    mInputProc.reset();
    mDSP.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }

  // A running total, so callers subtract the value taken before their loop.
  ULONG Commands() { return mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied; }
  // A client message through the router, delivered with everything it causes.
  void Post(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    // Needs the intermediate, so Post may only be used on a bench built with true.
    m.mDestination = mIntermediate->GetHandle();
    m.mSource = 0;
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
    gRegistryRouter->SyscallPoll();
  }
  // A status straight to one EQ, as a recall's record reaches it.
  void Deliver(cParametricEQ* eq, const cVIDurMessage& status) {
    // Works on a copy, since the same status goes to all 64 EQs and each needs its own
    // destination.
    cVIDurMessage m(status);
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = eq->GetHandle();
    m.mSource = 0;
    m.mMethod = M_ALL_SET_CURRENT_STORE;
    cSyscallLocker lock;
    eq->EntrypointMessage(m);
  }
  // Status of version `version` with every band at gain `gain` and fresh words.
  static cVIDurMessage Status(UBYTE version, SWORD gain) {
    sAllBands all(8);
    all.mVersion = version;
    const sFilterSetup setup = {1.0, T, 96000.0, 268435456.0, false};
    for (int b = 0; b < 8; ++b) {
      sBand& band = all.mBand[b];
      band.mGain = gain;
      // Bands spread from 20000 (b = 0) to 48000 (b = 7), within a UWORD.
      band.mFrequency = UWORD(20000 + 4000 * b);
      band.mQ = 512;
      band.mType = 0;
      // Comes last because the words are derived from the fields set above.
      ComputeBandWords(setup, b, band, false, band.mWords);
    }
    cVIDurMessage message;
    cStatusCodec codec = cStatusCodec::Writer(message, AllBandsLength(8) + 1);
    StatusLayout(codec, all);
    codec.Finish();
    return message;
  }

  // Declared first and so destroyed last, after the storage whose file lies in it.
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::vector<std::unique_ptr<cParametricEQDriver>> mDrivers;
  tOwned<cParametricEqIntermediate> mIntermediate;
};

void BM_PEQClientGainToDSPCommand(benchmark::State& state) {
  cPEQBench bench(true);
  if (!bench.mIntermediate->IsReady()) state.SkipWithError("intermediate not synced");
  UWORD code = 0x8000;
  const ULONG before = bench.Commands();
  for (auto _ : state) {
    // The first message carries 0x8600, the next 0x8000, so each one is a real change. The value
    // is sent high byte first: 0x86, 0x00.
    code = UWORD(code == 0x8000 ? 0x8600 : 0x8000);
    bench.Post(4102 + 3, {UBYTE(code >> 8), UBYTE(code)});
  }
  state.counters["commands"] = double(bench.Commands() - before) / double(state.iterations());
}
BENCHMARK(BM_PEQClientGainToDSPCommand)->Unit(benchmark::kMicrosecond);

void BM_PEQClientBypass(benchmark::State& state) {
  cPEQBench bench(true);
  if (!bench.mIntermediate->IsReady()) state.SkipWithError("intermediate not synced");
  UBYTE bypass = 0;
  const ULONG before = bench.Commands();
  for (auto _ : state) {
    // Alternates 1, 0, 1, so no message repeats the state already set.
    bypass ^= 1;
    bench.Post(4099, {bypass});
  }
  state.counters["commands"] = double(bench.Commands() - before) / double(state.iterations());
}
BENCHMARK(BM_PEQClientBypass)->Unit(benchmark::kMicrosecond);

// One full 8-band recall of all 64 input EQs per iteration, alternating two settings.
void BM_PEQStatusRecall64(benchmark::State& state) {
  cPEQBench bench(false);
  const UBYTE version = UBYTE(state.range(0));
  // Both statuses are encoded before the loop, which keeps that cost out of the timing. They
  // differ in gain and the words that follow from it.
  const cVIDurMessage statuses[2] = {cPEQBench::Status(version, 768), cPEQBench::Status(version, -768)};
  int k = 0;
  const ULONG before = bench.Commands();
  for (auto _ : state) {
    // The first iteration delivers statuses[1], gain -768, the second statuses[0], gain 768.
    k ^= 1;
    for (auto& driver : bench.mDrivers) bench.Deliver(driver->GetParametricEQ(), statuses[k]);
  }
  // An item is one EQ recalled, not one band: 10 iterations count as 640 items.
  state.SetItemsProcessed(state.iterations() * CHANNELS);
  state.counters["commands"] = double(bench.Commands() - before) / double(state.iterations());
}
BENCHMARK(BM_PEQStatusRecall64)->Arg(3)->Arg(2)->ArgName("version")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
