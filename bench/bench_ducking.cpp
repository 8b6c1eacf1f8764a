// Ducking and noise compensation on a 64 x 64 unit over the simulated DSP, with the real
// "Mixer" and "Mix Mixer": the syscall thread's work of one meter tick with 64
// priority-linked inputs and 64 enabled compensators, the worst-case release (all 64
// zones ducked by one input, every send open; its p99 per meter message is reported as
// p99_ms), and GetDuckerDepth over a full 64 x 64 recompute.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/FPGAMixProc.h"
#include "MachineLoad.h"
#include "DSP/FPGAMixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitSceneSafesOrRecallFilter.h"

namespace {

// Without a system builder every link is traced; the links are not measured here.
void Quiet(const char*, void*) {}

class cDuckingBench {
public:
  cDuckingBench() : mConfiguration(64, 64) {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    mConfiguration.SetZonesInUse(64);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mFPGAMixer.reset(new cFPGAMixer(mDSP.get(), 64, 64));
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    cSyscallLocker lock;
    mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, *mStorage, mConfiguration,
                                           ZMX_64_VOSKER, 64, 64));
    mMixer.reset(new cMixerDriver(*mStorage, mFPGAMixer.get(), mMixProcs->GetFPGAMixProc2(), mConfiguration, 64,
                                  64, mDucker.get()));
    mMixMixer.reset(new cMixMixerDriver(*mStorage, mFPGAMixer.get(), mConfiguration, 64, mDucker.get()));
    mDucker->SetMixers(mMixer->GetMixer(), mMixMixer->GetMixMixer());
    mMixer->SetRecallFilters(mFilters);
    // Every send open at 0 dB, into every zone and from every zone.
    for (int i = 0; i < 64; ++i) {
      Set(mMixer->GetMixer(), cMixer::INPUT_GAIN + i, 0x8000);
      for (int z = 0; z < 64; ++z) {
        Set(mMixer->GetMixer(), cMixer::SEND_LEVEL + VX_NET_DATA_SCALE(64 * i + z), 0x8000);
        SetByte(mMixer->GetMixer(), cMixer::SEND_ON + VX_NET_DATA_SCALE(64 * i + z), 1);
        Set(mMixMixer->GetMixMixer(), cMixMixer::SEND_LEVEL + VX_NET_DATA_SCALE(64 * i + z), 0x8000);
        SetByte(mMixMixer->GetMixMixer(), cMixMixer::SEND_ON + VX_NET_DATA_SCALE(64 * i + z), 1);
      }
    }
  }
  ~cDuckingBench() {
    {
      cSyscallLocker lock;
      for (auto& anc : mANC) anc.reset();
      mMixMixer.reset();
      mMixer.reset();
      mDucker.reset();
    }
    mMixProcs.reset();
    mFPGAMixer.reset();
    mDSP.reset();
    mStorage.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    UninitialiseSyscall();
    SetTraceSink(nullptr, nullptr);
  }

  void Deliver(cNetObject* object, cVIDurMessage& message) {
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = object->GetHandle();
    message.mSource = 0;
    cSyscallLocker lock;
    object->EntrypointMessage(message);
  }
  void Set(cNetObject* object, VX_NET_DATA_SCALE method, UWORD value) {
    cVIDurMessage m(2);
    m.mMethod = method;
    m.SetDataBufferUWORD(value, 0);
    Deliver(object, m);
  }
  void SetByte(cNetObject* object, VX_NET_DATA_SCALE method, UBYTE value) {
    cVIDurMessage m(1);
    m.mMethod = method;
    m.SetDataBufferUBYTE(value, 0);
    Deliver(object, m);
  }
  void Meter(cNetObject* object, VX_NET_DATA_SCALE method, GAIN level, VX_NET_DATA_SCALE length = 2) {
    cVIDurMessage m(length);
    m.mMethod = method;
    for (VX_NET_DATA_SCALE at = 0; at < length; at += 2) m.SetDataBufferSWORD(level, at);
    Deliver(object, m);
  }
  void CreateCompensators() {
    for (int z = 0; z < 64; ++z) {
      char name[40];
      std::snprintf(name, sizeof(name), "Ambient Noise Compensator %02d", z + 1);
      {
        cSyscallLocker lock;
        mANC[z].reset(new cAmbientNoiseCompensator(name, *mStorage, UBYTE(z), mConfiguration));
      }
      SetByte(mANC[z].get(), cAmbientNoiseCompensator::METHOD_ENABLE, 1);
      Set(mANC[z].get(), cAmbientNoiseCompensator::METHOD_GAP_TIME, 0);
    }
  }

  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  cUnitSceneSafesOrRecallFilter mFilters;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAMixer> mFPGAMixer;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  tOwned<cMultiPriorityDucker> mDucker;
  std::unique_ptr<cMixerDriver> mMixer;
  std::unique_ptr<cMixMixerDriver> mMixMixer;
  tOwned<cAmbientNoiseCompensator> mANC[64];
};

// One meter tick: 64 ducker meter messages (every input some zone's priority-1 input, all
// quiet) and the gap and ambient messages of 64 enabled compensators in a gap, each
// moving its zone gain by a step.
void BM_MeterTickAllLinked(benchmark::State& state) {
  cDuckingBench bench;
  for (int z = 0; z < 64; ++z) bench.SetByte(bench.mDucker.get(), cMultiPriorityDucker::METHOD_PRIORITY_1 + z, UBYTE(z));
  bench.CreateCompensators();
  GAIN ambient = -10240;
  for (auto _ : state) {
    ambient = ambient == -10240 ? GAIN(-2560) : GAIN(-10240);
    for (int i = 0; i < 64; ++i)
      bench.Meter(bench.mDucker.get(), cMultiPriorityDucker::METHOD_METER + i, -20000);
    for (int z = 0; z < 64; ++z) {
      bench.Meter(bench.mANC[z].get(), cAmbientNoiseCompensator::METHOD_AMBIENT_METER, ambient, 4);
      bench.Meter(bench.mANC[z].get(), cAmbientNoiseCompensator::METHOD_GAP_METER, -20000);
    }
  }
}
BENCHMARK(BM_MeterTickAllLinked)->Unit(benchmark::kMicrosecond);

// Input 0 is every zone's priority-1 input: each iteration ducks all 64 zones and then
// releases them over 31 messages, every one recomputing 64 zones x (64 + 64) sends. The
// machine's load is beside the figure.
void BM_WorstCaseRelease(benchmark::State& state) {
  cDuckingBench bench;
  for (int z = 0; z < 64; ++z) bench.SetByte(bench.mDucker.get(), cMultiPriorityDucker::METHOD_PRIORITY_1 + z, 0);
  bench.Set(bench.mDucker.get(), cMultiPriorityDucker::METHOD_RELEASE + 0, GainToUWORD(12800));
  std::vector<double> milliseconds;
  for (auto _ : state) {
    bench.Meter(bench.mDucker.get(), cMultiPriorityDucker::METHOD_METER, 0);
    for (int k = 0; k < 16; ++k) bench.Meter(bench.mDucker.get(), cMultiPriorityDucker::METHOD_METER, -20000);
    for (int k = 0; k < 31; ++k) {
      const auto start = std::chrono::steady_clock::now();
      bench.Meter(bench.mDucker.get(), cMultiPriorityDucker::METHOD_METER, -20000);
      milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  if (!milliseconds.empty()) state.counters["p99_ms"] = milliseconds[milliseconds.size() * 99 / 100];
  ReportMachineLoad(state);
}
BENCHMARK(BM_WorstCaseRelease)->Unit(benchmark::kMillisecond);

// Every input-to-zone and zone-to-zone send of a 64 x 64 unit asked once (4096 + 4096).
void BM_GetDuckerDepthFullRecompute(benchmark::State& state) {
  cDuckingBench bench;
  for (int z = 0; z < 64; ++z) {
    bench.SetByte(bench.mDucker.get(), cMultiPriorityDucker::METHOD_PRIORITY_1 + z, UBYTE(z));
    bench.SetByte(bench.mDucker.get(), cMultiPriorityDucker::METHOD_PRIORITY_2 + z, UBYTE(63 - z));
  }
  const cMultiPriorityDucker& ducker = *bench.mDucker;
  for (auto _ : state) {
    int sum = 0;
    for (int z = 0; z < 64; ++z) {
      for (int i = 0; i < 64; ++i) sum += ducker.GetDuckerDepth(UBYTE(i), UBYTE(z));
      for (int r = 0; r < 64; ++r) sum += ducker.GetDuckerDepth(cMultiPriorityDucker::WHOLE_ZONE, UBYTE(z));
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GetDuckerDepthFullRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
