// Zone crossover benchmarks on the real router: one edge change with the longest cascade
// of a linked 4-way stereo zone (edge 1 raised past every edge up to way 3's low edge), from
// the client message to the band words stored in both zones' way EQs; and the informs one
// 4-way scene recall brings (each way EQ's all-bands message, 19 informs each) to a client.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/XOverIntermediate.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

const double T = 1.0 / 96000.0;
const UBYTE WAYS = 4;

// Counts what reaches it.
class cCounter : public cNetObject {
public:
  cCounter(const char* name, VX_NET_DATA_SCALE parameters) : cNetObject(name, parameters) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= PARAMETER_BASE) ++mCount;
  }
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
  size_t mCount = 0;
};

std::vector<UBYTE> AllBands(UWORD low, UWORD high) {
  std::vector<UBYTE> out(cXOverIntermediate::ALL_BANDS_LENGTH, 0);
  for (int b = 0; b < 8; ++b) {
    const UWORD code = b < 2 ? low : b >= 6 ? high : 36707;
    out[size_t(28 * b + 22)] = UBYTE(code >> 8);
    out[size_t(28 * b + 23)] = UBYTE(code);
    out[size_t(28 * b + 26)] = b < 2 ? 14 : 8;
  }
  return out;
}

class cXOverBench {
public:
  cXOverBench() : mConfiguration(64, 64) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x100000, true, true));
    mConfiguration.SetZonesInUse(4);
    mConfiguration.SetZonePairStereo(0, true);
    mConfiguration.SetXOverWays(0, WAYS);
    mConfiguration.SetXOverWays(1, WAYS);
    cSyscallLocker lock;
    mMixer.reset(new cCounter("Mixer", 0x7180 - PARAMETER_BASE));
    mClient.reset(new cCounter("Client", cXOverIntermediate::NUMBER_OF_PARAMETERS));
    for (int zone = 0; zone < 2; ++zone)
      for (UBYTE w = 0; w < WAYS; ++w)
        mEQs.emplace_back(new cParametricEQDriver(cXOverIntermediate::WayEQName(zone, w, WAYS).c_str(), 8, *mStorage,
                                                  1.0, T, 96000.0, 0x10000000, 0, nullptr, true, true, true, WAYS, w));
    mLevels.emplace_back(new cXOverLevelControl("XOver Levels 01", *mStorage, mConfiguration, 0));
    mLevels.emplace_back(new cXOverLevelControl("XOver Levels 02", *mStorage, mConfiguration, 1));
    mIntermediate.reset(new cXOverIntermediate("XOver 01 - Intermediate", 0, WAYS, true));
  }
  void Build() {
    for (int k = 0; k < 100000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) {
      cVIDurMessage tick;
      tick.mConnectionId = LOCAL_CONNECTION_ID;
      tick.mDestination = 0;
      tick.mSource = 0;
      tick.mMethod = M_REG_TICK;
      gRegistryRouter->PostLocalMessage(tick);
      gRegistryRouter->SyscallPoll();
    }
    cSyscallLocker lock;
    for (VX_NET_DATA_SCALE m = 4098; m <= 4126; ++m)
      if (m < 4103 || m > 4106)
        mIntermediate->AddObjectToInformList(LOCAL_CONNECTION_ID, mClient->GetHandle(), m, m, 0, 0, false);
  }
  ~cXOverBench() {
    {
      cSyscallLocker lock;
      mIntermediate.reset();
      mLevels.clear();
      mClient.reset();
      mMixer.reset();
    }
    mEQs.clear();
    mStorage.reset();
    UninitialiseSyscall();
  }
  // A message to the intermediate, delivered with everything it causes.
  void Post(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload, VX_NET_DATA_SCALE source = 0) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = mIntermediate->GetHandle();
    m.mSource = source;
    m.mMethod = method;
    gRegistryRouter->PostLocalMessage(m);
    gRegistryRouter->SyscallPoll();
  }
  // Every way's edges apart: way w from the code of the way below it.
  void SpreadEdges() {
    const UWORD codes[WAYS + 1] = {10699, 36707, 41314, 45922, 56622};
    for (UBYTE w = 0; w < WAYS; ++w) Post(VX_NET_DATA_SCALE(4103 + w), AllBands(codes[w], codes[w + 1]));
  }

  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cMixerConfiguration mConfiguration;
  tOwned<cCounter> mMixer;
  tOwned<cCounter> mClient;
  std::vector<std::unique_ptr<cParametricEQDriver>> mEQs;
  std::vector<tOwned<cXOverLevelControl>> mLevels;
  tOwned<cXOverIntermediate> mIntermediate;
};

// Each iteration raises way 0's high edge by one code above every edge up to way 3's low
// edge: way 0's high edge and five more edges move, each informed and refreshed.
void BM_XOverEdgeCascade4WayStereo(benchmark::State& state) {
  cXOverBench bench;
  bench.Build();
  bench.SpreadEdges();
  const UWORD FIRST = 46000, LAST = 55000;
  UWORD code = FIRST;
  size_t iterations = 0;
  const size_t before = bench.mClient->mCount;
  for (auto _ : state) {
    if (code > LAST) {
      state.PauseTiming();
      bench.SpreadEdges();
      code = FIRST;
      state.ResumeTiming();
    }
    bench.Post(4116, {UBYTE(code >> 8), UBYTE(code)});
    ++code;
    ++iterations;
  }
  const double moved = double(bench.mIntermediate->GetCode(6) == bench.mIntermediate->GetCode(1));
  state.counters["way 3 low edge follows"] = moved;
  state.counters["client informs"] = double(bench.mClient->mCount - before) / double(iterations);
}
BENCHMARK(BM_XOverEdgeCascade4WayStereo)->Unit(benchmark::kMicrosecond);

// The four all-bands messages of a 4-way scene recall, as the way EQs pass them on.
void BM_XOverRecallInforms4Way(benchmark::State& state) {
  cXOverBench bench;
  bench.Build();
  const std::vector<UBYTE> bands[2] = {AllBands(10699, 36707), AllBands(36707, 45922)};
  int k = 0;
  const size_t before = bench.mClient->mCount;
  for (auto _ : state) {
    k ^= 1;
    for (UBYTE w = 0; w < WAYS; ++w)
      bench.Post(VX_NET_DATA_SCALE(4103 + w), bands[k], bench.mEQs[w]->GetParametricEQ()->GetHandle());
  }
  state.counters["client informs"] = double(bench.mClient->mCount - before) / double(state.iterations());
}
BENCHMARK(BM_XOverRecallInforms4Way)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
