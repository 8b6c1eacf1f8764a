// "Automatic Mic Mixer" on a 64-input unit with 8 AMMs of 8 active inputs: the tick
// (p50 and p99 in both modes, with meters that move every tick), the time the tick holds
// the settings mutex for a merge of a fully changed record, the ticks from a meter change
// to its coefficient write, and the heap allocations of the tick (operator new counted).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "CountingNew.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AutoMicMixer.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

const int INPUTS = 64;

// Keeps the last word of each input-processor address; allocates nothing.
class cMemory : public cFDSPDriver {
public:
  void LoadDSPProgramCode(eFPGAProcessors, const ULONGLONG*) override {}
  void WriteMixerMicroCode() override {}
  void WriteAudioProcessorMicroCode(eFPGAProcessors) override {}
  void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) override {
    if (processor != FDSP_INPUT_PROCESSOR) return;
    for (UBYTE k = 0; k < count; ++k) mWords[UWORD(address + k)] = words[k];
    ++mWrites;
  }
  ULONG mWords[65536] = {};
  unsigned long mWrites = 0;
};

class cMeters : public cMeteringDriverBase {
public:
  cMeters() : cMeteringDriverBase("Bench Meters", INPUTS, INPUTS) {}
  void TickEvent() override {}
};

class cAMMBench {
public:
  explicit cAMMBench(bool gating) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    mMemory.reset(new cMemory);
    mInputProc.reset(new cFPGAInputProc(mMemory.get()));
    mConfiguration.reset(new cMixerConfiguration(INPUTS, INPUTS));
    mMeters.reset(new cMeters);
    cSyscallLocker lock;
    mAMM.reset(new cAutoMicMixer(*mStorage, *mConfiguration, mInputProc.get(), INPUTS, mMeters.get()));
    Set(cAutoMicMixer::METHOD_NUMBER_OF_AMMS, {8});
    std::vector<UBYTE> table(INPUTS);
    for (int s = 0; s < INPUTS; ++s) table[s] = UBYTE(s);
    Set(cAutoMicMixer::METHOD_AMM_CHANNELS, table);
    for (int k = 0; k < 8; ++k) Set(VX_NET_DATA_SCALE(cAutoMicMixer::METHOD_BEST_MIC + k), {0});
    Set(cAutoMicMixer::METHOD_MODE, {UBYTE(gating ? 1 : 0)});
    Set(cAutoMicMixer::METHOD_ATTENUATION, {1});
    mAMM->TickEvent();
  }
  ~cAMMBench() {
    mAMM.reset();
    mMeters.reset();
    mInputProc.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  void Set(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = mAMM->GetHandle();
    m.mSource = mAMM->GetHandle();
    m.mMethod = method;
    mAMM->EntrypointMessage(m);
  }
  // Levels that move every tick: about half the inputs above the open threshold.
  void MoveMeters(unsigned tick) {
    for (int i = 0; i < INPUTS; ++i) {
      const ULONG level = ((tick * 7 + unsigned(i) * 13) % 32) * 1024 + 512;
      mMeters->SetInputMeter(10, i, level << 6);
      mMeters->SetInputMeter(11, i, (level / 2) << 6);
    }
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cMemory> mMemory;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cMeters> mMeters;
  tOwned<cAutoMicMixer> mAMM;
};

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_TickEvent(benchmark::State& state) {
  cAMMBench bench(state.range(0) != 0);
  std::vector<double> micros;
  unsigned tick = 0;
  micros.reserve(size_t(state.max_iterations));
  for (auto _ : state) {
    bench.MoveMeters(tick++);
    const auto start = std::chrono::steady_clock::now();
    bench.mAMM->TickEvent();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Percentiles(state, micros);
  state.SetLabel(state.range(0) ? "gating" : "gain sharing");
}
BENCHMARK(BM_TickEvent)->Arg(1)->Arg(0)->Iterations(5000);

// Allocations per tick, meters moving and a structural change merged now and then.
void BM_TickAllocations(benchmark::State& state) {
  cAMMBench bench(state.range(0) != 0);
  unsigned long long allocations = 0;
  unsigned long long ticks = 0;
  unsigned tick = 0;
  for (auto _ : state) {
    bench.MoveMeters(tick);
    if (tick % 50 == 0) {
      cSyscallLocker lock;
      bench.Set(VX_NET_DATA_SCALE(cAutoMicMixer::METHOD_BYPASS + (tick / 50) % 8), {UBYTE((tick / 400) & 1)});
    }
    ++tick;
    const unsigned long long before = gAllocations.load();
    bench.mAMM->TickEvent();
    allocations += gAllocations.load() - before;
    ++ticks;
  }
  state.counters["allocations_per_tick"] = ticks ? double(allocations) / double(ticks) : 0.0;
  state.SetLabel(state.range(0) ? "gating" : "gain sharing");
}
BENCHMARK(BM_TickAllocations)->Arg(1)->Arg(0)->Iterations(2000);

// The settings mutex is held for exactly one GetDirtyMembers: a record with every flag set.
void BM_MergeUnderSettingsMutex(benchmark::State& state) {
  cAMMBench bench(true);
  sCrossThreadMembers working(bench.mAMM->Settings());
  sCrossThreadMembers changed(bench.mAMM->Settings());
  std::vector<double> micros;
  for (auto _ : state) {
    state.PauseTiming();
    for (bool& dirty : changed.mArrayDirty) dirty = true;
    for (bool& dirty : changed.mOtherDirty) dirty = true;
    for (int i = 0; i < INPUTS; ++i) changed.mSendGainDirty[i] = changed.mPreviousSendGainDirty[i] = true;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    working.GetDirtyMembers(changed);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Percentiles(state, micros);
}
BENCHMARK(BM_MergeUnderSettingsMutex)->Iterations(5000);

// A detector rising above the threshold reaches its coefficient in one tick (another input
// of the AMM open, so the closed one sits at the gate depth).
void BM_MeterToCoefficient(benchmark::State& state) {
  cAMMBench bench(true);
  const UWORD address = UWORD(cFPGAInputProc::GetChannelBaseAddress(5) + cAutoMicMixer::SEND_GAIN_OFFSET);
  double worstTicks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < INPUTS; ++i) {
      bench.mMeters->SetInputMeter(10, i, i == 6 ? ULONG(32767) << 6 : 0);
      bench.mMeters->SetInputMeter(11, i, ULONG(4000) << 6);
    }
    for (int t = 0; t < 200; ++t) bench.mAMM->TickEvent();  // every hold runs out; input 6 stays open
    const ULONG closed = bench.mMemory->mWords[address];
    state.ResumeTiming();
    bench.mMeters->SetInputMeter(10, 5, ULONG(32767) << 6);
    int ticks = 0;
    while (bench.mMemory->mWords[address] == closed && ticks < 10) {
      bench.mAMM->TickEvent();
      ++ticks;
    }
    worstTicks = std::max(worstTicks, double(ticks));
  }
  state.counters["ticks_to_write"] = worstTicks;
}
BENCHMARK(BM_MeterToCoefficient)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
