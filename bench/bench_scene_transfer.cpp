// Settings kept over a zone-count change on the whole simulated 32- and 64-channel unit
// objects: wall time of the change requested through "Mixer Configuration", split into
// the capture (request to the captured scene), the rebuild (adoption and new graph) and
// the restore (upload and recall of the capture). And the latency of an embedded recall
// of this unit at delay 0, from the recalled status to the recall's start. Ticks run back
// to back, so the tick counters tell what the phases would take at 20 ms a tick. And the
// latency from a parameter message to its word in the 32-channel board's physical memory.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "BrindelAndQuendle/FPGAMixProcBrindel.h"
#include "BrindelAndQuendle/JTBoxBrindel.h"
#include "DSP/FPGAMixProc.h"
#include "FileLocations.h"
#include "RegistryRouter.h"
#include "Scenes/EmbeddedPatchRecall.h"
#include "Scenes/SceneManager.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedBoardProfile.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Vosker/JTBoxVosker.h"

namespace {

// Notes the times of the change's steps.
template <class tFamily>
class cTimedUnit : public tFamily {
public:
  cTimedUnit(cSimulatedBoard* board, UBYTE boardId) : tFamily(nullptr, false, ZMX_REAL_HW, board, boardId) {}
  void CurrentSettingsStored(bool settingsNotKept) override {
    mStored = mClock.nsecsElapsed();
    tFamily::CurrentSettingsStored(settingsNotKept);
  }
  void MixerConfigChanged(bool settingsNotKept) override {
    tFamily::MixerConfigChanged(settingsNotKept);
    mRebuilt = mClock.nsecsElapsed();
  }
  void CurrentSettingSceneRestored() override {
    tFamily::CurrentSettingSceneRestored();
    mRestored = mClock.nsecsElapsed();
  }
  QElapsedTimer mClock;
  qint64 mStored = -1;
  qint64 mRebuilt = -1;
  qint64 mRestored = -1;
};

// Counts what reaches it.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Bench Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == cSceneManager::STORED_RECALL_STARTING) ++mStarted;
  }
  int mStarted = 0;
};

void Tick(cJTBox& unit) {
  cVIDurMessage tick;
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mDestination = 0;
  tick.mSource = 0;
  tick.mMethod = M_REG_TICK;
  gRegistryRouter->PostLocalMessage(tick);
  gRegistryRouter->SyscallPoll();
  unit.TickEvent();
}

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method,
          const std::vector<UBYTE>& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  for (size_t k = 0; k < payload.size(); ++k) message.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

// A unit object of either family on the simulated board, built and linked.
class cBenchUnit {
public:
  explicit cBenchUnit(int channels) {
    const bool vosker = channels == 64;
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    cFileLocations::SetUnitFamily(vosker ? UNIT_FAMILY_VOSKER : UNIT_FAMILY_BRINDEL);
    mBoard.reset(new cSimulatedBoard(vosker ? ZMX_64_VOSKER : ZMX_32_BRINDEL));
    mBoard->Install();
    // BrindelUnit's object reads the board identifier from its board over SPI.
    if (!vosker) mBoard->OpenDeviceModel(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), true);
    cSyscallLocker lock;
    if (vosker) {
      auto* unit = new cTimedUnit<cJTBoxVosker>(mBoard.get(), 1);
      mUnit.reset(unit);
      mClock = &unit->mClock;
      mTimes = [unit] { return std::vector<qint64>{unit->mStored, unit->mRebuilt, unit->mRestored}; };
    } else {
      auto* unit = new cTimedUnit<cJTBoxBrindel>(mBoard.get(), 16);
      mUnit.reset(unit);
      mClock = &unit->mClock;
      mTimes = [unit] { return std::vector<qint64>{unit->mStored, unit->mRebuilt, unit->mRestored}; };
    }
    mUnit->Initialise(nullptr);
    mSink.reset(new cSink);
  }
  ~cBenchUnit() {
    mUnit->DestroyTCPMIDIServerThread();
    mUnit->DestroyEmailNotificationManagerThread();
    {
      cSyscallLocker lock;
      mSink.reset();
      mUnit.reset();
    }
    mBoard.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    cFileLocations::ResetConfiguration();
    UninitialiseSyscall();
  }
  void Settle() {
    for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
      Tick(*mUnit);
  }
  VX_NET_DATA_SCALE Handle(const char* name) { return gRegistryRouter->GetHandle(name); }

  QTemporaryDir mDir;
  std::unique_ptr<cSimulatedBoard> mBoard;
  tOwned<cJTBox> mUnit;
  QElapsedTimer* mClock = nullptr;
  std::function<std::vector<qint64>()> mTimes;
  tOwned<cSink> mSink;
};

// A zone record of a unit: zones in use, one way each, no pairs, store flag clear.
std::vector<UBYTE> ZoneRecord(int channels, int zonesInUse) {
  std::vector<UBYTE> record(size_t(2 + 2 * channels), 0);
  record[0] = UBYTE(zonesInUse);
  for (int z = 0; z < channels; ++z) record[size_t(1 + z)] = 1;
  return record;
}

void BM_ZoneCountChange(benchmark::State& state) {
  const int channels = int(state.range(0));
  cBenchUnit unit(channels);
  unit.Settle();
  const VX_NET_DATA_SCALE configuration = unit.Handle("Mixer Configuration");
  const int base = channels == 64 ? 52 : 26;
  double capture = 0, rebuild = 0, restore = 0;
  int changes = 0, ticks = 0, captureTickSum = 0;
  for (auto _ : state) {
    const std::vector<UBYTE> record = ZoneRecord(channels, base - 2 - (changes % 2) * 2);
    int captureTicks = -1;
    auto* clock = unit.mClock;
    clock->start();
    Post(configuration, unit.mSink->GetHandle(), 4096, record);
    std::vector<qint64> times;
    int k = 0;
    for (; k < 100000; ++k) {
      times = unit.mTimes();
      if (times[0] >= 0 && captureTicks < 0) captureTicks = k;
      if (times[2] >= 0 && times[2] >= times[1] && times[1] >= 0) break;
      Tick(*unit.mUnit);
    }
    ticks += k;
    times = unit.mTimes();
    state.SetIterationTime(double(times[2]) / 1e9);
    capture += double(times[0]) / 1e6;
    rebuild += double(times[1] - times[0]) / 1e6;
    restore += double(times[2] - times[1]) / 1e6;
    captureTickSum += captureTicks;
    ++changes;
    unit.Settle();
  }
  state.counters["capture_ms"] = capture / changes;
  state.counters["rebuild_ms"] = rebuild / changes;
  state.counters["restore_ms"] = restore / changes;
  // Ticks run back to back here; on a unit each is 20 ms.
  state.counters["capture_ticks"] = double(captureTickSum) / changes;
  state.counters["ticks"] = double(ticks) / changes;
}
BENCHMARK(BM_ZoneCountChange)->Arg(32)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EmbeddedRecallLocalLatency(benchmark::State& state) {
  cBenchUnit unit(32);
  unit.Settle();
  const VX_NET_DATA_SCALE manager = unit.Handle("Unit Scene Manager");
  const VX_NET_DATA_SCALE recall = unit.Handle(cEmbeddedPatchRecall::OBJECT_NAME);
  {
    // The sink hears the recalls that start.
    cSyscallLocker lock;
    gRegistryRouter->GetObject(manager)->AddObjectToInformList(LOCAL_CONNECTION_ID, unit.mSink->GetHandle(),
                                                               cSceneManager::STORED_RECALL_STARTING,
                                                               cSceneManager::STORED_RECALL_STARTING, 0, 0, false);
  }
  const std::vector<UBYTE> status = {1, 0, 3, 0, 0, 'L', 'o', 'c', 'a', 'l', ' ', 'U', 'n', 'i', 't', 0};
  int ticks = 0;
  for (auto _ : state) {
    const int before = unit.mSink->mStarted;
    QElapsedTimer clock;
    clock.start();
    Post(recall, unit.mSink->GetHandle(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
    int k = 0;
    for (; k < 1000 && unit.mSink->mStarted == before; ++k) Tick(*unit.mUnit);
    ticks += k;
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    for (int n = 0; n < 5; ++n) Tick(*unit.mUnit);
  }
  state.counters["ticks"] = double(ticks) / double(state.iterations());
}
BENCHMARK(BM_EmbeddedRecallLocalLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The 32-channel unit on its register windows: a parameter message posted as a client's
// (the attack of zone 01's limiter, two values in turn) to its word in the board's
// physical memory file. "unchanged" counts messages whose word was not there at once.
void BM_ParameterMessageToPhysicalMemory(benchmark::State& state) {
  cBenchUnit unit(32);
  unit.Settle();
  const VX_NET_DATA_SCALE limiter = unit.Handle("Limiter, Zone 01");
  std::unique_ptr<cFPGAMixProc> map(CreateBrindelMixProc(nullptr, FDSP_MIX_2_PROCESSOR));
  const uint64_t physical = 0x80200000ull + 8ull * map->GetLimiterKAttkAddress(0);
  cSimulatedPhysicalMemory& memory = unit.mBoard->GetBrindelModel()->Memory();
  const UWORD times[2] = {20000, 9545};  // 9545: the default
  int turn = 0;
  int64_t unchanged = 0;
  for (auto _ : state) {
    const uint64_t before = memory.Read64(physical);
    Post(limiter, 0, 4097, {UBYTE(times[turn] >> 8), UBYTE(times[turn])});
    if (memory.Read64(physical) == before) ++unchanged;
    turn ^= 1;
  }
  state.counters["unchanged"] = double(unchanged);
}
BENCHMARK(BM_ParameterMessageToPhysicalMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
