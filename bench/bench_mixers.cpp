// Mixer benchmarks on a 64 x 64 unit over the simulated DSP: a group gain change that
// recomputes every crosspoint (all of them changing, or none), a status recall at once,
// one crossfade pass over every send, and the zone-to-zone matrix after a configuration
// change.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixProc.h"
#include "DSP/FPGAMixer.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "ProcessingBlocks/MultiPriorityDucker.h"
#include "Syscall.h"

namespace {

// Holds a complete mixer over a simulated DSP, built afresh for each benchmark function. Messages
// do not pass through the router: Deliver takes the syscall lock and calls the object's entry
// point directly, so the timings show the handling alone. The gain benchmarks send single
// parameters, the recall and ramp benchmarks send whole status blocks from BuildStatus, and the
// last one calls the zone-to-zone driver itself.
class cMixerBench {
public:
  cMixerBench() : mConfiguration(64, 64) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    // Must precede the making of cFPGAMixProcManager below, so that the simulated processors are
    // in place by then.
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    // With 64 inputs this gives the 64 x 52 = 3328 crosspoints that a change of group 0 rewrites.
    mConfiguration.SetZonesInUse(52);
    mConfiguration.SetXOverWays(0, 4);
    mConfiguration.SetXOverWays(1, 4);
    mConfiguration.SetXOverWays(2, 4);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mFPGAMixer.reset(new cFPGAMixer(mDSP.get(), 64, 64));
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, *mStorage, mConfiguration,
                                           ZMX_64_VOSKER, 64, 64));
    mMixer.reset(new cMixerDriver(*mStorage, mFPGAMixer.get(), mMixProcs->GetFPGAMixProc2(), mConfiguration, 64,
                                  64, mDucker.get()));
    mMixMixer.reset(new cMixMixerDriver(*mStorage, mFPGAMixer.get(), mConfiguration, 64, mDucker.get()));
    mMixer->SetRecallFilters(mFilters);
    // Every input at 0 dB into every zone, every crosspoint in group 0.
    std::vector<UBYTE> groups(32, 0);
    // One byte per group: only entry 0 is set, so each crosspoint belongs to group 0 and a gain
    // change of another group reaches none.
    groups[0] = 1;
    for (int i = 0; i < 64; ++i) {
      Set(cMixer::INPUT_GAIN + i, 0x8000);
      for (int z = 0; z < 64; ++z) {
        // Send parameters are numbered by input first: input 2 into zone 5 is 64 * 2 + 5 = 133.
        // The status block built below is ordered by zone first instead.
        Set(cMixer::SEND_LEVEL + VX_NET_DATA_SCALE(64 * i + z), 0x8000);
        SetByte(cMixer::SEND_ON + VX_NET_DATA_SCALE(64 * i + z), 1);
        SetBytes(cMixer::XPOINT_GROUPS + VX_NET_DATA_SCALE(64 * i + z), groups);
      }
    }
  }
  // Takes everything down in the reverse order of construction, users before what they were given.
  // The resets are explicit because members would otherwise be destroyed only after this body,
  // when UninitialiseSyscall has already run.
  ~cMixerBench() {
    mMixMixer.reset();
    mMixer.reset();
    mDucker.reset();
    mMixProcs.reset();
    mFPGAMixer.reset();
    mDSP.reset();
    mStorage.reset();
    // The creator is global, so it is put back once the manager is gone and does not carry over to
    // the next fixture.
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    UninitialiseSyscall();
  }

  // Fills in the addressing on each call, so a caller sets only the method and data and may
  // deliver the same message again.
  void Deliver(cNetObject* object, cVIDurMessage& message) {
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = object->GetHandle();
    message.mSource = 0;
    cSyscallLocker lock;
    object->EntrypointMessage(message);
  }
  void Set(VX_NET_DATA_SCALE method, UWORD value) {
    cVIDurMessage m(2);
    m.mMethod = method;
    m.SetDataBufferUWORD(value, 0);
    Deliver(Mixer(), m);
  }
  void SetByte(VX_NET_DATA_SCALE method, UBYTE value) {
    cVIDurMessage m(1);
    m.mMethod = method;
    m.SetDataBufferUBYTE(value, 0);
    Deliver(Mixer(), m);
  }
  void SetBytes(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& bytes) {
    cVIDurMessage m(VX_NET_DATA_SCALE(bytes.size()));
    m.mMethod = method;
    for (size_t k = 0; k < bytes.size(); ++k) m.SetDataBufferUBYTE(bytes[k], VX_NET_DATA_SCALE(k));
    Deliver(Mixer(), m);
  }
  cMixer* Mixer() { return mMixer->GetMixer(); }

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
};

// Group 0 holds every crosspoint: each change rewrites all 64 x 52 of them.
void BM_MixerGroupGainAllCrosspoints(benchmark::State& state) {
  cMixerBench bench;
  UWORD code = 0x8000;
  for (auto _ : state) {
    // Starts with 0x7F00, as the constructor's gains match 0x8000, and then alternates, so no
    // iteration repeats the value before it.
    code = code == 0x8000 ? 0x7F00 : 0x8000;
    bench.Set(cMixer::GROUP_GAIN + 0, code);
  }
}
BENCHMARK(BM_MixerGroupGainAllCrosspoints)->Unit(benchmark::kMicrosecond);

// Group 5 holds nothing: the full recomputation without a DSP write.
void BM_MixerGroupGainNoCrosspoint(benchmark::State& state) {
  cMixerBench bench;
  UWORD code = 0x8000;
  for (auto _ : state) {
    code = code == 0x8000 ? 0x7F00 : 0x8000;
    bench.Set(cMixer::GROUP_GAIN + 5, code);
  }
}
BENCHMARK(BM_MixerGroupGainNoCrosspoint)->Unit(benchmark::kMicrosecond);

// A status with every send on at sendGain (crossfade time 1000) and every input and zone at 0 dB.
void BuildStatus(cVIDurMessage& m, GAIN sendGain) {
  // Adds up to 3 + 43392 + 2368 + 160 = 45923 bytes. The loops fill the 3 header bytes and 64 zone
  // blocks of 38 + 64 * 10 = 678 bytes; the last 2528 bytes stay as memset leaves them.
  m.SetLength(VX_NET_DATA_SCALE(3 + 64 * (38 + 640) + 37 * 64 + 160));
  // Clears the block first, because the loops write only some bytes of each record.
  std::memset(m.GetDataBuffer(), 0, m.GetLength());
  VX_NET_DATA_SCALE p = 0;
  m.SetDataBufferUBYTE(2, p++);
  m.SetDataBufferUBYTE(64, p++);
  m.SetDataBufferUBYTE(64, p++);
  for (int z = 0; z < 64; ++z) {
    // Gains in the status are signed with 0 as 0 dB, unlike the single parameters, where 0x8000 is
    // 0 dB.
    m.SetDataBufferSWORD(0, p);
    m.SetDataBufferUBYTE(37, p + 5);
    p += 38;
    // Send i of zone z starts at 3 + 678 * z + 38 + 10 * i; for zone 1 and input 2 that is 739.
    for (int i = 0; i < 64; ++i) {
      m.SetDataBufferSWORD(sendGain, p);
      m.SetDataBufferUWORD(1000, p + 2);
      m.SetDataBufferUBYTE(1, p + 5);
      // Group 0 is the top bit here, whereas XPOINT_GROUPS takes a whole byte for each group.
      m.SetDataBufferUBYTE(0x80, p + 6);  // group 0
      p += 10;
    }
  }
}

// Method 10 with a full 45,923-byte status, alternating two states.
void BM_MixerStatusRecall(benchmark::State& state) {
  cMixerBench bench;
  cVIDurMessage a, b;
  // Both blocks are built before the loop, so only their recall is timed. They differ in every
  // send gain, 0 against -256, which makes each recall after the first change all sends.
  BuildStatus(a, 0);
  BuildStatus(b, -256);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    cVIDurMessage& m = flip ? a : b;
    m.mMethod = M_ALL_SET_CURRENT_STORE;
    bench.Deliver(bench.Mixer(), m);
  }
}
BENCHMARK(BM_MixerStatusRecall)->Unit(benchmark::kMicrosecond);

// One crossfade pass with every send ramping (the pass on every fourth tick).
void BM_MixerRampPass(benchmark::State& state) {
  cMixerBench bench;
  bench.mFilters.Clear();
  cVIDurMessage a, b;
  BuildStatus(a, 0);
  BuildStatus(b, -2560);
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    // The first recall is b, at -2560: the fixture starts with its sends at 0 dB, so a would give
    // the first pass nothing to ramp.
    flip = !flip;
    cVIDurMessage& m = flip ? b : a;
    m.mMethod = M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED;
    bench.Deliver(bench.Mixer(), m);
    // Three untimed ticks bring the mixer to the fourth, which does the pass. Each iteration makes
    // exactly four ticks, so the timed one stays on the pass; one more or less would shift it into
    // the untimed part.
    for (int k = 0; k < 3; ++k) {
      cSyscallLocker lock;
      bench.Mixer()->ActionTick();
    }
    state.ResumeTiming();
    cSyscallLocker lock;
    bench.Mixer()->ActionTick();
  }
}
BENCHMARK(BM_MixerRampPass)->Unit(benchmark::kMicrosecond);

// The zone-to-zone matrix recomputed after a configuration change (4096 crosspoints).
void BM_MixMixerConfigurationChanged(benchmark::State& state) {
  cMixerBench bench;
  int ways = 0;
  for (auto _ : state) {
    // Goes 4, 2, 4 and so on, so the configuration really differs at each call. The setter and the
    // taking of the lock are timed as well.
    ways = ways == 4 ? 2 : 4;
    bench.mConfiguration.SetXOverWays(3, UBYTE(ways));
    cSyscallLocker lock;
    bench.mMixMixer->MixerConfigurationChanged();
  }
}
BENCHMARK(BM_MixMixerConfigurationChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

// The stock main is enough, since each fixture starts and stops the syscall layer itself.
BENCHMARK_MAIN();
