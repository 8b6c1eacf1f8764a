// Compressor benchmarks over the simulated DSP: a status with every field changed applied
// to one compressor (its parameters heard by a subscriber), the 128 compressors of a
// 64-channel unit in one scene recall, and the idle action tick of the 128.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Compressor.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "StatusCodec.h"
#include "Syscall.h"

using namespace nCompressor;

namespace {

// Used for the input and the mix side alike, so the bench holds 2 * 64 = 128 compressors.
const int CHANNELS = 64;
const double TICK_SECONDS = 0.020;

// Counts each message it gets, whatever the method. It is the subscriber of the status benchmark
// and also the sender named in posted messages, so a reply to a status would be counted along with
// the informs.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Compressor Bench Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override { ++mReceived; }
  unsigned long mReceived = 0;
};

// 64 input and 64 mix compressors on the simulated DSP.
class cCompressorBench {
public:
  // Built from the bottom up: the router, the storage, the DSP, then the two processors the
  // drivers point into. Only the sink and the drivers, which are objects on the router, are
  // created under the syscall lock.
  cCompressorBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    mInputProc.reset(new cFPGAInputProc(mDSP.get()));
    mMixProc = cSimulatedFPGAMixProc::Create(mDSP.get(), FDSP_MIX_PROCESSOR);
    char name[64];
    cSyscallLocker lock;
    mSink.reset(new cSink);
    // Input compressors come first, so mDrivers[0] is input channel 1 and mDrivers[64] is zone 1.
    // Object names count from 1, while the channel passed to the driver counts from 0.
    for (int c = 0; c < CHANNELS; ++c) {
      std::snprintf(name, sizeof(name), "Compressor Input Channel %02d", c + 1);
      mDrivers.emplace_back(new cCompressorDriver(name, *mStorage, mInputProc.get(),
                                                  mInputProc->GetCompParameterBase(UBYTE(c)),
                                                  cFPGAInputProc::GetCompSideChainPEQAddress(UBYTE(c)), UWORD(c), true));
    }
    for (int m = 0; m < CHANNELS; ++m) {
      std::snprintf(name, sizeof(name), "Compressor, Zone %02d", m + 1);
      mDrivers.emplace_back(new cCompressorDriver(name, *mStorage, mMixProc.get(),
                                                  mMixProc->GetCompParameterBase(UBYTE(m)),
                                                  mMixProc->GetCompSideChainPEQAddress(UBYTE(m)), UWORD(m), true));
    }
  }
  // The drivers hold pointers to the processors and a reference to the storage, so they go first.
  // The inner block releases the syscall lock before the router itself is taken down.
  ~cCompressorBench() {
    {
      cSyscallLocker lock;
      mDrivers.clear();
      mSink.reset();
    }
    mMixProc.reset();
    mInputProc.reset();
    mDSP.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  // Running total over both processors since the DSP was created; a caller takes the difference of
  // two readings.
  ULONG Commands() {
    return mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied + mDSP->GetCounters(FDSP_MIX_PROCESSOR).mApplied;
  }
  // Posts a copy of the payload with the address filled in, so one prepared status can be sent to
  // many compressors. The caller then polls the router to have it handled.
  void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const cVIDurMessage& payload) {
    cVIDurMessage m(payload);
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = destination;
    m.mSource = mSink->GetHandle();
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
  }
  // The default status and one with every field changed.
  void Statuses(cVIDurMessage& defaults, cVIDurMessage& changed) {
    // Read from the first compressor, so this must run before a status is applied to it, or the
    // first message would not hold the defaults.
    sStatus s;
    mDrivers[0]->GetCompressor()->GetStatus(s);
    Write(s, defaults);
    s.mType = COMPRESS_MANUAL_PEAK;
    s.mEnable = true;
    s.mWet = -256;
    s.mDry = -512;
    s.mParallel = true;
    s.mThreshold = -2560;
    s.mAttack = 1000;
    s.mRelease = 2000;
    s.mRatio = 33;
    s.mMakeup = 1024;
    s.mKnee = true;
    // The bypass flag and the band words are changed relative to what was read, so they differ
    // from the defaults whatever those are. The other fields get fixed values.
    s.mSideChain.mBypassed = !s.mSideChain.mBypassed;
    for (UBYTE b = 0; b < SIDE_CHAIN_BANDS; ++b) {
      s.mSideChain.mBand[b].mGain = -768;
      for (ULONG& w : s.mSideChain.mBand[b].mWords) w += 0x100;
    }
    Write(s, changed);
  }
  // The codec writes the fields into the message in the order StatusLayout visits them, for a
  // length of STATUS_LENGTH.
  static void Write(sStatus& s, cVIDurMessage& message) {
    cStatusCodec codec = cStatusCodec::Writer(message, STATUS_LENGTH);
    StatusLayout(codec, s);
    codec.Finish();
  }

  // Declared first and so destroyed last: the folder is removed only after the storage that keeps
  // its file there is gone.
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInputProc;
  std::unique_ptr<cFPGAMixProc> mMixProc;
  tOwned<cSink> mSink;
  std::vector<tOwned<cCompressorDriver>> mDrivers;
};

// One status per iteration, every field changed from the last; a subscriber hears every
// parameter (about 35 informs per status).
void BM_CompressorStatusEverythingChanged(benchmark::State& state) {
  cCompressorBench bench;
  cVIDurMessage defaults, changed;
  bench.Statuses(defaults, changed);
  cCompressor* compressor = bench.mDrivers[0]->GetCompressor();
  {
    cSyscallLocker lock;
    // One subscription per method, both ends of the range included, with the same number used for
    // the source's parameter and for the sink's method.
    for (VX_NET_DATA_SCALE m = METHOD_THRESHOLD; m <= METHOD_SC_SETTINGS; ++m)
      compressor->AddObjectToInformList(LOCAL_CONNECTION_ID, bench.mSink->GetHandle(), m, m, 0, 0, false);
  }
  // Both baselines are read after subscribing, so set-up traffic stays out of the per-iteration
  // averages.
  const ULONG commands = bench.Commands();
  const unsigned long received = bench.mSink->mReceived;
  bool flip = false;
  for (auto _ : state) {
    // The first pass sends the changed status to a compressor still at its defaults, so even that
    // one changes each field.
    flip = !flip;
    bench.Post(compressor->GetHandle(), M_ALL_SET_CURRENT_STORE, flip ? changed : defaults);
    gRegistryRouter->SyscallPoll();
  }
  state.counters["commands"] = double(bench.Commands() - commands) / double(state.iterations());
  state.counters["informs"] = double(bench.mSink->mReceived - received) / double(state.iterations());
}
BENCHMARK(BM_CompressorStatusEverythingChanged)->Unit(benchmark::kMicrosecond);

// A scene recall of the 128 compressors (method 14), every field changed each time.
void BM_CompressorSceneRecall128(benchmark::State& state) {
  cCompressorBench bench;
  cVIDurMessage defaults, changed;
  bench.Statuses(defaults, changed);
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    for (auto& driver : bench.mDrivers)
      bench.Post(driver->GetCompressor()->GetHandle(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, flip ? changed : defaults);
    // One poll for the whole recall: the 128 statuses are queued first and then handled together.
    gRegistryRouter->SyscallPoll();
  }
  // Seconds per compressor.
  state.counters["per_compressor"] = benchmark::Counter(double(state.iterations()) * double(bench.mDrivers.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressorSceneRecall128)->Unit(benchmark::kMicrosecond);

// The action tick of 128 idle compressors; tick_fraction is its share of the 20 ms tick.
void BM_CompressorIdleTick128(benchmark::State& state) {
  cCompressorBench bench;
  std::vector<cCompressor*> objects;
  for (auto& driver : bench.mDrivers) objects.push_back(driver->GetCompressor());
  // The ticks are called directly and not through the router, so the lock is taken once around the
  // loop and its cost stays out of each pass.
  cSyscallLocker lock;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (cCompressor* object : objects) object->ActionTick();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // Time per pass over the 128, divided by the tick length: a pass of 200 microseconds gives
  // 0.0002 / 0.020 = 0.01, one percent of the tick.
  state.counters["tick_fraction"] = elapsed.count() / double(state.iterations()) / TICK_SECONDS;
}
BENCHMARK(BM_CompressorIdleTick128)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
