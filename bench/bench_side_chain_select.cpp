// Side-chain selects and the compressor intermediate: the refresh of every select of a
// 64-channel unit (two per input, one per zone, every fourth input keyed from a zone
// through the channel mapper) after one stereo change, and one client change of a pair's
// compressor through its intermediate (both setters and the pass-on).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "ChannelMapper/ChannelMap.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMixProc.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Compressor.h"
#include "ProcessingBlocks/CompressorIntermediate.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

// Times side-chain select refreshes and compressor changes against simulated hardware. A cBench
// brings up the message router, storage, DSP simulator and FPGA processors, and BuildSelects or
// BuildPair then adds just the objects that one benchmark needs. The client change enters as a
// posted message that is polled at once, while the stereo change calls the selects directly under
// the syscall lock. Both loops keep their own clock around the measured work and report it as
// us_per_change.
const int CHANNELS = 64;

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Bench Client", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

// Sets up process-wide state, namely the router and the static mix processor creator, so only one
// instance may exist at a time.
class cBench {
public:
  cBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x100000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, CHANNELS, CHANNELS));
    // The creator is static and has to be in place before the manager is constructed below, so
    // that its mix processors are simulated ones.
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    mInput.reset(new cFPGAInputProc(mDSP.get()));
    mMixes.reset(new cFPGAMixProcManager(mDSP.get()));
    cSyscallLocker lock;
    mSink.reset(new cSink);
  }
  ~cBench() {
    {
      // Objects registered with the router go first, under the lock and while the router is still
      // up. The selects go before the mapper, to which they were given a raw pointer.
      cSyscallLocker lock;
      mSelects.clear();
      mIntermediate.reset();
      mCompressors.clear();
      mMapper.reset();
      mSink.reset();
    }
    // The mix manager and the input processor were built on mDSP.get(), so the simulator has to
    // outlive them.
    mMixes.reset();
    mInput.reset();
    mDSP.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    mStorage.reset();
    UninitialiseSyscall();
  }
  void Drain() { gRegistryRouter->SyscallPoll(); }
  // Sends as a client would: names the sink as the source and polls the router before returning,
  // so a clock around Post includes the delivery. An empty payload gives a message of length zero.
  void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = destination;
    m.mSource = mSink->GetHandle();
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
    Drain();
  }

  // Fills mSelects in a fixed order, three per channel: gate at 3c, input compressor at 3c + 1,
  // zone compressor at 3c + 2, 192 in all. The refresh benchmark picks selects by these indices,
  // so a new order here would change which ones it resets.
  void BuildSelects() {
    mConfiguration.reset(new cMixerConfiguration(CHANNELS, CHANNELS));
    mConfiguration->SetZonesInUse(CHANNELS);
    cSyscallLocker lock;
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, nullptr, CHANNELS, CHANNELS, true,
                                     EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
    cFPGAMixProc* mix = mMixes->GetFPGAMixProc2();
    char name[64];
    for (int c = 0; c < CHANNELS; ++c) {
      std::snprintf(name, sizeof(name), "Gate side chain, Input Channel %02d", c + 1);
      mSelects.emplace_back(new cSideChainSelectDriver(name, mMapper.get(), AUDIO_CHANNEL_INPUT, UWORD(c), false,
                                                       false, *mStorage, mInput.get(), 0, 1, true));
      std::snprintf(name, sizeof(name), "Compressor side chain, Input Channel %02d", c + 1);
      mSelects.emplace_back(new cSideChainSelectDriver(name, mMapper.get(), AUDIO_CHANNEL_INPUT, UWORD(c), false,
                                                       true, *mStorage, mInput.get(), 2, 3, true));
      // back() is the input's compressor select only because this runs before the zone's select is
      // added. c = 3 is keyed from mix 0 and c = 63 from mix 15, so 16 selects take a zone as
      // source.
      if (c % 4 == 3) mSelects.back()->GetSideChainSelect()->SetSource(AUDIO_CHANNEL_MIX, UBYTE(c / 4));
      std::snprintf(name, sizeof(name), "Compressor side chain, Zone %02d", c + 1);
      mSelects.emplace_back(new cSideChainSelectDriver(name, mMapper.get(), AUDIO_CHANNEL_MIX, UWORD(c), false, true,
                                                       *mStorage, mix, mix->GetCompSCStereoFlag(),
                                                       mix->GetCompSCSelfKeyedFlag(), true));
    }
  }

  void BuildPair() {
    {
      cSyscallLocker lock;
      for (UWORD c = 0; c < 2; ++c) {
        char name[64];
        std::snprintf(name, sizeof(name), "Compressor Input Channel %02d", c + 1);
        // The names come out as ending in 01 and 02 and have to match the two names handed to the
        // intermediate below.
        mCompressors.emplace_back(new cCompressorDriver(name, *mStorage, mInput.get(), mInput->GetCompParameterBase(c),
                                                        cFPGAInputProc::GetCompSideChainPEQAddress(c), c, true));
      }
      mIntermediate.reset(new cCompressorIntermediate("Compressor Input Channel 01 - Intermediate",
                                                      "Compressor Input Channel 01", "Compressor Input Channel 02"));
    }
    // Ticks until the system builder has nothing queued and is not busy, so that link building
    // stays out of the timed loop. The limit on k ends the wait if the builder never becomes idle.
    for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
      Post(0, M_REG_TICK, {});
  }

  // Declared first and so destroyed last: the directory holding nvs.bin outlasts the storage that
  // uses it.
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mInput;
  std::unique_ptr<cFPGAMixProcManager> mMixes;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
  tOwned<cSink> mSink;
  std::vector<std::unique_ptr<cSideChainSelectDriver>> mSelects;
  std::vector<std::unique_ptr<cCompressorDriver>> mCompressors;
  tOwned<cCompressorIntermediate> mIntermediate;
};

// One stereo change of inputs 1/2 (their four selects reset), then every select refreshed.
void BM_RefreshAllSelectsAfterStereoChange(benchmark::State& state) {
  cBench bench;
  bench.BuildSelects();
  bool stereo = false;
  double seconds = 0;
  for (auto _ : state) {
    // Alternates, so that each iteration is a real change: first to stereo, then back to mono.
    stereo = !stereo;
    const auto start = std::chrono::steady_clock::now();
    {
      cSyscallLocker lock;
      bench.mConfiguration->SetInputPairStereo(0, stereo);
      // Indices 3c and 3c + 1 for c = 0 and 1. Indices 2 and 5 are zone selects, which an input
      // pair's stereo change does not reset.
      for (int k : {0, 1, 3, 4}) bench.mSelects[size_t(k)]->SetStereo(stereo);
      for (auto& select : bench.mSelects) select->RefreshSource();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Delivers what the refresh posted. This lies outside the bench's own clock but inside the
    // time the benchmark library reports, so the two figures differ.
    bench.Drain();
  }
  state.counters["selects"] = double(bench.mSelects.size());
  state.counters["us_per_change"] = seconds / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_RefreshAllSelectsAfterStereoChange)->Unit(benchmark::kMicrosecond);

// A client's ratio through a pair's intermediate: delivered to the intermediate, passed on
// to both compressors, each writing its words.
void BM_ClientCompressorChangeOnPair(benchmark::State& state) {
  cBench bench;
  bench.BuildPair();
  const VX_NET_DATA_SCALE intermediate = bench.mIntermediate->GetHandle();
  UBYTE ratio = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Starts at 1 and wraps to 0 after the last ratio, so that successive posts carry different
    // values.
    ratio = UBYTE((ratio + 1) % nCompressor::RATIO_COUNT);
    const auto start = std::chrono::steady_clock::now();
    bench.Post(intermediate, nCompressor::METHOD_RATIO, {0, ratio});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["us_per_change"] = seconds / double(state.iterations()) * 1e6;
}
BENCHMARK(BM_ClientCompressorChangeOnPair)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
