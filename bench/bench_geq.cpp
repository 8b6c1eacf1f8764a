// Graphic EQ benchmarks over the simulated DSP: the worst action tick (all 28 faders of
// every EQ moved since the last tick, non-constant-Q type) for the 64 EQs of a unit, shown
// also as a fraction of the 20 ms tick, and the graph data every EQ's intermediate sends a
// new subscriber of its graph (28 messages each).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include "DSP/FPGAMixProc.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/GraphicEqIntermediate.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedFDSPDriver.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Syscall.h"

namespace {

// Builds a parametric EQ, a graphic EQ and an intermediate for each of 64 zones on a simulated
// DSP, then times two loads on them. The tick benchmark moves the faders with the timer paused and
// times one ActionTick per EQ. The graph benchmark asks each intermediate to update the sink as a
// new subscriber, then polls the router to deliver the messages. Deliver skips the router and
// calls the target directly, and its callers hold the syscall lock around it.
const int EQS = 64;
// Base of tick_fraction, which comes out as seconds per iteration divided by this value: 2 ms for
// all 64 EQs would show as 0.1.
const double TICK_SECONDS = 0.020;

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Bench Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override { ++mReceived; }
  size_t mReceived = 0;
};

class cGEQBench {
public:
  cGEQBench() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mDSP.reset(new cSimulatedFDSPDriver(SIMULATED_DSP_IMMEDIATE, 64, 64, 1000));
    // The creator is a static setting, so it is installed before the manager is constructed and
    // put back to null in the destructor. Otherwise it would outlive this object.
    cFPGAMixProcManager::SetMixProcCreator(&cSimulatedFPGAMixProc::Create, false);
    mMixProcs.reset(new cFPGAMixProcManager(mDSP.get()));
    cFPGAMixProc* mix = mMixProcs->GetFPGAMixProc1();
    cSyscallLocker lock;
    mSink.reset(new cSink);
    char name[64], intermediate[80];
    for (int z = 0; z < EQS; ++z) {
      const UBYTE m = UBYTE(z);
      std::snprintf(name, sizeof(name), "GEQ-PEQ, Zone %02d", z + 1);
      mPEQs.emplace_back(new cParametricEQDriver(name, 8, *mStorage, 1.0, 1.0 / 96000, 96000.0, 0x10000000,
                                                 mix->GetGEQCoeffBase(m), mix, true, false, false, 0, 0));
      // The buffer is reused, and the order counts: after this line it holds the graphic EQ's
      // name, which the intermediate below is also given. For z = 0 that is "GEQ, Zone 01".
      std::snprintf(name, sizeof(name), "GEQ, Zone %02d", z + 1);
      // Takes the parametric EQ just appended for the same zone, and both drivers use the same
      // coefficient base. The parametric driver must therefore be created first.
      mGEQs.emplace_back(new cGraphicEQDriver(name, mix, mix->GetGEQCoeffBase(m), mix->GetGEQDryBypassParamAddress(m),
                                              mix->GetGEQWetBypassParamAddress(m), *mStorage,
                                              mPEQs.back()->GetParametricEQ(), true));
      std::snprintf(intermediate, sizeof(intermediate), "GEQ, Zone Channel %02d - Intermediate", z + 1);
      mIntermediates.emplace_back(new cGraphicEqIntermediate(intermediate, name, nullptr));
    }
  }
  ~cGEQBench() {
    {
      cSyscallLocker lock;
      mIntermediates.clear();
      mSink.reset();
    }
    // The graphic EQs go before the parametric EQs they were given, and both go before the mix
    // processor and storage underneath them.
    mGEQs.clear();
    mPEQs.clear();
    mMixProcs.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    mDSP.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  // EntrypointMessage runs within this call, so no poll is needed. Payload bytes are stored in
  // index order, so the caller decides the byte order of a word, and the sink is named as the
  // source.
  void Deliver(cNetObject* object, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = object->GetHandle();
    m.mSource = mSink->GetHandle();
    m.mMethod = method;
    object->EntrypointMessage(m);
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAMixProcManager> mMixProcs;
  tOwned<cSink> mSink;
  std::vector<std::unique_ptr<cParametricEQDriver>> mPEQs;
  std::vector<std::unique_ptr<cGraphicEQDriver>> mGEQs;
  std::vector<tOwned<cGraphicEqIntermediate>> mIntermediates;
};

// Every fader of every EQ moved (a different pattern each time, all bands changing),
// then one tick of each EQ; only the ticks are timed.
void BM_GEQWorstTick64(benchmark::State& state) {
  cGEQBench bench;
  const UBYTE type = UBYTE(state.range(0));
  {
    cSyscallLocker lock;
    for (auto& geq : bench.mGEQs) {
      // The type is set and followed by one untimed tick, so the work of changing type does not
      // fall into the first measured tick.
      bench.Deliver(geq->GetGraphicEQ(), cGraphicEQUnit::METHOD_TYPE, {type});
      geq->GetGraphicEQ()->ActionTick();
    }
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    {
      cSyscallLocker lock;
      for (auto& geq : bench.mGEQs)
        for (int b = 0; b < nGraphicEQ::NUMBER_OF_BANDS; ++b) {
          // The first term runs from -12 to 12 steps of 256, and the 37 changes sign each round,
          // so each band gets a new value every time. Band 0 in round 1 gives -11 * 256 + 37 =
          // -2779, sent as 29989, high byte first.
          const int gain = ((b * 7 + round) % 25 - 12) * 256 + (round % 2 ? 37 : -37);
          const UWORD word = UWORD(0x8000 + gain);
          bench.Deliver(geq->GetGraphicEQ(), VX_NET_DATA_SCALE(cGraphicEQUnit::METHOD_FADER + b),
                        {UBYTE(word >> 8), UBYTE(word)});
        }
    }
    state.ResumeTiming();
    // Taken after the timer resumes, so the cost of locking is part of the measured tick.
    cSyscallLocker lock;
    for (auto& geq : bench.mGEQs) geq->GetGraphicEQ()->ActionTick();
  }
  state.SetItemsProcessed(state.iterations() * EQS);
  // Seconds per iteration over the tick's 20 ms.
  state.counters["tick_fraction"] = benchmark::Counter(
      TICK_SECONDS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GEQWorstTick64)->Arg(1)->Arg(0)->Arg(3)->ArgName("type")->Unit(benchmark::kMicrosecond);

// A new subscriber of the graph of every EQ: 28 graph data messages each, delivered.
void BM_GEQFlushAllGraphData(benchmark::State& state) {
  cGEQBench bench;
  for (auto _ : state) {
    for (auto& intermediate : bench.mIntermediates) {
      {
        cSyscallLocker lock;
        static_cast<cNetObject*>(intermediate.get())->UpdateNewObject(LOCAL_CONNECTION_ID, bench.mSink->GetHandle(),
                                      cGraphicEqIntermediate::METHOD_GRAPH_DATA,
                                      cGraphicEqIntermediate::METHOD_GRAPH_DATA);
      }
      // Polling after each intermediate, with the lock released, delivers one EQ's messages before
      // the next EQ queues its own.
      gRegistryRouter->SyscallPoll();
    }
  }
  state.SetItemsProcessed(state.iterations() * EQS);
  // With 28 messages from each of 64 EQs this reads 1792, so a lower figure means that some did
  // not arrive.
  state.counters["messages"] = double(bench.mSink->mReceived) / double(state.iterations());
}
BENCHMARK(BM_GEQFlushAllGraphData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
