// Walking the embedded recalls of a full scene: 600000 bytes holding 2000 records, every
// tenth of them an "Embedded Scene Recall"; and a loop search over a chain of 20 scenes on
// one simulated ZMX-64 (a unit program on 127.0.0.187) reached by its address.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <string>

#include "EmbeddedRecallForm.h"
#include "SceneManagerBackend.h"
#include "EmbeddedRecallScene.h"
#include "MachineLoad.h"
#include "Strovel.h"
#include "Syscall.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "UnitProgramBench.h"

namespace {

void FillScene(cSceneData& data) {
  const ULONG records = 2000;
  const ULONG size = cSceneData::BUFFER_SIZE / records;
  data.len = 0;
  for (ULONG k = 0; k < records; ++k) {
    UBYTE* record = data.Buffer() + data.len;
    const bool recall = k % 10 == 0;
    const char* name = recall ? nEmbeddedRecallScene::EMBEDDED_SCENE_RECALL : "Parametric EQ, Input Channel 01";
    const ULONG body = size - 2;
    std::memset(record, 0, size);
    record[0] = UBYTE(body >> 8);
    record[1] = UBYTE(body);
    std::strcpy(reinterpret_cast<char*>(record + 2), name);
    UBYTE* status = record + 2 + std::strlen(name) + 1;
    if (recall) {
      status[0] = nEmbeddedRecallScene::RECORD_VERSION;
      status[2] = UBYTE(k % 500);
      std::strcpy(reinterpret_cast<char*>(status + 5), "Local Unit");
    }
    data.len += size;
  }
}

void BM_WalkFullScene(benchmark::State& state) {
  cSceneData data;
  FillScene(data);
  for (auto _ : state) {
    int recalls = 0;
    nEmbeddedRecallScene::ForEachRecall(data, [&](const nEmbeddedRecallScene::sRecall& recall) {
      recalls += recall.mVersion;
      return true;
    });
    benchmark::DoNotOptimize(recalls);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.len));
}
BENCHMARK(BM_WalkFullScene);

const char* const ADDRESS = "127.0.0.187";
const int CHAIN = 20;
const int HOST_SCENE = 400;

using nUnitProgramBench::PASSWORD;
using nUnitProgramBench::WaitFor;

// The unit program on a fresh data root, the PC's network side and a unit manager
// connected to the unit by its address, with the unit's embedded recall form.
struct sConnectedUnit {
  sConnectedUnit() : mProgram("BenchRecall", ADDRESS) {
    if (!mProgram.mBooted) return;
    mNetwork.reset(new nUnitProgramBench::sPCNetwork());
    mStrovel.reset(new cStrovel());
    mStrovel->unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"),
                                        QString::fromLatin1(PASSWORD));
    mConnected = WaitFor([&] { return Unit() && Unit()->connectedToUnit(); }, 60000);
    if (!mConnected || !(mForm = (Unit()->mirror()->sceneManager() ? Unit()->mirror()->sceneManager()->embeddedRecallBackend() : nullptr))) return;
    mForm->initialise();
    mReady = WaitFor(
        [&] {
          cSyscallLocker lock;
          return mForm->Interface() && mForm->Interface()->IsReady();
        },
        30000);
  }
  ~sConnectedUnit() {
    if (mStrovel) {
      mStrovel->unitList()->disconnectFromUnits();
      WaitFor([] { return false; }, 300);
      mStrovel.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  cUnitManager* Unit() const { return mStrovel->unitList()->mainUnit(); }
  bool Idle() const {
    cSyscallLocker lock;
    return !mForm->Interface()->IsWaitingForAdd() && !mForm->Interface()->IsWaitingForScene();
  }
  // Scene host recalls scene target of this unit; true once the refreshed host scene lists it.
  bool Add(int host, int target) {
    if (!WaitFor([&] { return Idle(); }, 30000)) return false;
    mForm->RecallRows().clear();
    mForm->sceneNumberDriver()->set(target + 1);
    mForm->storeEmbeddedRecall(host, QStringLiteral("This ZMX"));
    mForm->setHostScene(host);
    return WaitFor([&] { return Idle() && mForm->RecallRows().count() == 1; }, 30000);
  }

  nUnitProgramBench::sUnitProgram mProgram;
  std::unique_ptr<nUnitProgramBench::sPCNetwork> mNetwork;
  std::unique_ptr<cStrovel> mStrovel;
  cEmbeddedRecallFormBackend* mForm = nullptr;
  bool mConnected = false;
  bool mReady = false;
  int mChain = 0;  // scenes of the chain stored
};

std::unique_ptr<sConnectedUnit> gUnit;

// Scene 400 is to recall scene 1; scenes 1 to 19 each recall the next, scene 20 recalls
// nothing: 20 fetches, no loop.
void BM_LoopSearchChainOf20Scenes(benchmark::State& state) {
  if (!gUnit) gUnit.reset(new sConnectedUnit());
  if (!gUnit->mReady) {
    state.SkipWithError("no connected unit");
    return;
  }
  cEmbeddedRecallFormBackend* form = gUnit->mForm;
  // The benchmark function runs more than once; the chain is stored by the first run.
  for (; gUnit->mChain + 1 < CHAIN; ++gUnit->mChain) {
    if (!gUnit->Add(gUnit->mChain, gUnit->mChain + 1)) {
      state.SkipWithError("recall not stored");
      return;
    }
  }
  form->sceneNumberDriver()->set(1);
  for (auto _ : state) {
    const nEmbeddedRecall::eLoopSearcherStatus status = form->checkForLoops(HOST_SCENE, QStringLiteral("This ZMX"));
    if (status != nEmbeddedRecall::LS_NO_LOOP) {
      state.SkipWithError("unexpected search result");
      return;
    }
  }
  state.counters["scenes"] = CHAIN;
  state.counters["per_scene"] =
      benchmark::Counter(double(CHAIN) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ReportMachineLoad(state);
}
BENCHMARK(BM_LoopSearchChainOf20Scenes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("TMPDIR", home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  gUnit.reset();
  benchmark::Shutdown();
  return 0;
}
