// Controller slots: one tick pass of "IP Controller Holder"'s 168 slots, idle and with 32
// connected controllers (the share of the 20 ms tick is the time divided by 20 ms), and
// the unit side of a 256 KiB firmware upload to a scripted controller answering every
// block at once (no network between them). Also the scene-header cache filling all 500
// named scenes from a scripted "Unit Scene Manager" answering at once, and the refetch of
// one renamed scene (unit side only). A KP8 slot whose keys and LEDs select layers: a
// layer write until the last of its 23 LED colours has reached a stand-in controller, a
// key press on the new layer until its layer has taken effect there, and a full status
// (method 10) changing every record of the six layers.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FileLocations.h"
#include "IPControllers/IPCtlrManager.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "Support/FakeIPController.h"
#include "SoftControlStatusFields.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

void Tick() {
  gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
  gRegistryRouter->SyscallPoll();
}

// A router, a data root and a holder on a fresh storage file.
struct sWorld {
  explicit sWorld(eZMXUnitType type = ZMX_64_VOSKER) {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::ResetConfiguration();
    cFileLocations::SetDataRoot(mDir.path());
    cFileLocations::SetApplicationDirectory(mDir.path());
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, false, true));
    mHolder.reset(new cIPCtlrManagerHolderBase(cIPCtlrManagerHolderBase::OBJECT_NAME, *mStorage, mConfiguration, type));
  }
  ~sWorld() {
    mHolder.reset();
    mStorage.reset();
    UninitialiseSyscall();
    cFileLocations::ResetConfiguration();
    SetTraceSink(nullptr, nullptr);
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration{64, 64};
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cIPCtlrManagerHolderBase> mHolder;
};

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

// Ticks until every given slot is connected (at most 20 s).
bool ConnectAll(const std::vector<cIPCtlrManagerBase*>& managers) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 20000) {
    bool all = true;
    for (cIPCtlrManagerBase* slot : managers) all = all && slot->GetIPConnectionState() == IP_CONNECTED;
    if (all) return true;
    Tick();
    QThread::usleep(200);
  }
  return false;
}

// The scripted controllers also answer the finds of the objects a connected slot links
// (its screens, LEDs, keys and controllers) as a real controller does, so the system
// builder is free for the next slot at once; what the links then send them is kept.
class cLinkedControllers : public cFakeIPController {
public:
  static const VX_NET_DATA_SCALE OBJECTS = HANDLE + 1;
  bool SendMessageHandler(cVIDurMessage& message) override {
    if (message.mMethod == M_REG_FIND_OBJECT && message.mConnectionId == LOCAL_CONNECTION_ID &&
        message.mDestination == 0 && !IsIdentityFind(message) &&
        sRecordedMessage::From(message).Text().rfind("127.0.43.", 0) == 0) {
      ReplyTo(message.mSource, M_REPLY_OK,
              {UBYTE(OBJECTS >> 24), UBYTE(OBJECTS >> 16), UBYTE(OBJECTS >> 8), UBYTE(OBJECTS)}, CONNECTION, 0);
      return true;
    }
    if (message.mConnectionId == CONNECTION && message.mDestination == OBJECTS) return true;
    return cFakeIPController::SendMessageHandler(message);
  }
};

void HolderTickPass(benchmark::State& state) {
  const int connected = int(state.range(0));
  sWorld world;
  cLinkedControllers fake;
  std::vector<std::unique_ptr<cReachableAddress>> listeners;
  std::vector<cIPCtlrManagerBase*> managers;
  QDir().mkpath(QFileInfo(cFileLocations::KP1FirmwareVersionPath()).absolutePath());
  WriteFile(cFileLocations::KP1FirmwareVersionPath(), "V1.50");
  fake.mUnitType = 6;
  for (int k = 0; k < connected; ++k) {
    const std::string address = "127.0.43." + std::to_string(100 + k);
    listeners.emplace_back(new cReachableAddress(address.c_str(), 51321));
    cIPCtlrManagerBase* slot = world.mHolder->GetManager(IPCTLR_KP1, k);
    slot->SetTargetHostName(address.c_str());
    managers.push_back(slot);
  }
  if (!ConnectAll(managers)) {
    state.SkipWithError("the controllers did not connect");
    return;
  }
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) Tick();
  const double perTick = double(timer.nsecsElapsed()) / double(state.iterations());
  state.counters["share_of_20ms_percent"] = 100.0 * perTick / 20e6;
}
BENCHMARK(HolderTickPass)->Arg(0)->Arg(32)->Unit(benchmark::kMicrosecond);

void FirmwareUpload(benchmark::State& state) {
  const int size = int(state.range(0));
  sWorld world;
  cFakeIPController fake;
  cReachableAddress reachable("127.0.43.99", 51321);
  const QString folder = QFileInfo(cFileLocations::KP6FirmwarePath()).absolutePath();
  QDir().mkpath(folder);
  WriteFile(folder + "/KP6FirmwareVersion.txt", "V1.50");
  WriteFile(cFileLocations::KP6FirmwarePath(), QByteArray(size, 'x'));
  fake.mUnitType = 3;
  fake.mVersion = "V1.40";
  cIPCtlrManagerBase* slot = world.mHolder->GetManager(IPCTLR_KP6, 0);
  slot->SetTargetHostName("127.0.43.99");
  for (auto _ : state) {
    state.PauseTiming();
    // Ticks until the slot has found the controller; the handshake and the upload then
    // run within the tick that answers its find.
    fake.mImage.clear();
    QElapsedTimer timer;
    timer.start();
    while (fake.Count(M_REG_FIND_OBJECT) == 0 && timer.elapsed() < 20000) {
      if (slot->GetCountdown() == 0) {
        state.ResumeTiming();
        Tick();
        state.PauseTiming();
        QThread::usleep(200);
      } else {
        Tick();
      }
    }
    if (fake.mImage.size() != size_t(size)) {
      state.SkipWithError("the image did not arrive whole");
      break;
    }
    fake.mReceived.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(FirmwareUpload)->Arg(256 * 1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// Answers every header request at once with "Scene <n>" (or the renamed text).
class cScriptedSceneManager : public cNetObject {
public:
  cScriptedSceneManager() : cNetObject("Unit Scene Manager", 13) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != cVeltroSceneHeaderGetter::METHOD_GET_HEADER || message.GetLength() < 2) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    const UWORD scene = message.GetDataBufferUWORD(0);
    cSceneHeader header;
    header.SetName(scene == mRenamed ? "Renamed" : ("Scene " + std::to_string(scene)).c_str());
    header.hasData = true;
    cVIDurMessage reply;
    header.CreateVIDurMessage(reply);
    ReplyMessage(message, reply, M_REPLY_OK);
  }
  UWORD mRenamed = NO_SCENE;
};

void SceneHeaderCache(benchmark::State& state) {
  SetTraceSink(&Quiet, nullptr);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  tOwned<cScriptedSceneManager> manager(new cScriptedSceneManager);
  const bool refetch = state.range(0) != 0;
  tOwned<cVeltroSceneHeaderGetter> cache;
  auto fill = [&] {
    cache.reset();
    cache.reset(new cVeltroSceneHeaderGetter("Bench Scene Header Getter", "", false));
    for (int n = 0; n < 100000 && !cache->IsFilled(); ++n) gRegistryRouter->SyscallPoll();
  };
  if (refetch) fill();
  UWORD scene = 0;
  for (auto _ : state) {
    if (!refetch) {
      fill();
      continue;
    }
    scene = UWORD((scene + 37) % cVeltroSceneHeaderGetter::HEADERS);
    manager->mRenamed = scene;
    gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, cache->GetHandle(), manager->GetHandle(),
                                                  cVeltroSceneHeaderGetter::PARAMETER_HEADER_CHANGED,
                                                  {UBYTE(scene >> 8), UBYTE(scene)}));
    for (int n = 0; n < 1000 && std::string(cache->GetSceneHeader(scene)->name) != "Renamed"; ++n)
      gRegistryRouter->SyscallPoll();
  }
  if (!cache->IsFilled() || std::string(cache->GetSceneHeader(refetch ? scene : 499)->name).empty())
    state.SkipWithError("cache not filled");
  cache.reset();
  manager.reset();
  UninitialiseSyscall();
  SetTraceSink(nullptr, nullptr);
}
BENCHMARK(SceneHeaderCache)->ArgName("refetch")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The controller's side of a wall slot's LED links: counts the colours it receives.
class cLEDCounter : public cNetObject {
public:
  cLEDCounter() : cNetObject("Bench LED Counter", 64) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= 4096 && message.mMethod < 4096 + 64) {
      ++mColours;
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  int mColours = 0;
};

cSoftControlSetting SettingOf(UBYTE function, UBYTE value) {
  UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
  record[0] = function;
  record[4] = value;
  cSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}

void RunLinks() {
  for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) Tick();
}

// A KP8 slot on its own router: every LED of layer L lit on layer L, every key press of
// layer L selects layer L + 1; a counter subscribed to the 23 LED states.
struct sKP8World {
  sKP8World() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, false, true));
    mSlot.reset(new cIPCtlrManager(nullptr, "KP8 Manager 01", IPCTLR_KP8, 0, *mStorage, 542, mConfiguration, 500,
                                   nullptr));
    mCounter.reset(new cLEDCounter);
    cSyscallLocker lock;
    for (int layer = 0; layer < 6; ++layer)
      for (int n = 0; n < 23; ++n) {
        mSlot->NewSoftSwitchPressSetting(layer, n, SettingOf(cSoftControlSetting::LAYER, UBYTE((layer + 1) % 6)));
        mSlot->NewSoftLEDSetting(layer, n, SettingOf(cSoftControlSetting::LAYER, UBYTE(layer)));
      }
    for (int n = 0; n < 23; ++n)
      mSlot->AddObjectToInformList(LOCAL_CONNECTION_ID, mCounter->GetHandle(), VX_NET_DATA_SCALE(4096 + n),
                                   VX_NET_DATA_SCALE(4129 + n), 0, 0, false);
  }
  ~sKP8World() {
    mCounter.reset();
    mSlot.reset();
    mStorage.reset();
    UninitialiseSyscall();
    SetTraceSink(nullptr, nullptr);
  }
  void Post(VX_NET_DATA_SCALE method, const tBytes& payload) {
    gRegistryRouter->PostLocalMessage(
        MakeMessage(LOCAL_CONNECTION_ID, mSlot->GetHandle(), mCounter->GetHandle(), method, payload));
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration{32, 32};
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cIPCtlrManager> mSlot;
  tOwned<cLEDCounter> mCounter;
};

void KP8LayerChange(benchmark::State& state) {
  const bool byKey = state.range(0) != 0;
  sKP8World world;
  RunLinks();
  for (auto _ : state) {
    const UBYTE next = UBYTE((world.mSlot->GetCurrentLayer() + 1) % 6);
    const int before = world.mCounter->mColours;
    if (byKey) {
      world.Post(4106, {1});
      world.Post(4106, {0});
    } else {
      world.Post(cIPCtlrManager::PARAMETER_LAYER, {next});
    }
    gRegistryRouter->SyscallPoll();
    RunLinks();
    // The old LEDs go dark and the new layer's light up: at least one colour per LED.
    for (int n = 0; n < 1000 && world.mCounter->mColours - before < 23; ++n) gRegistryRouter->SyscallPoll();
    if (world.mSlot->GetCurrentLayer() != next || world.mCounter->mColours - before < 23) {
      state.SkipWithError("the layer did not reach the controller");
      break;
    }
  }
}
BENCHMARK(KP8LayerChange)->ArgName("by_key")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void KP8FullStatus(benchmark::State& state) {
  sKP8World world;
  RunLinks();
  // Two statuses differing in every record of the six layers.
  tBytes statuses[2];
  for (int v = 0; v < 2; ++v) {
    cIPCtlrManager::sStatus status;
    status.mLayers = 6;
    status.mKeys = 23;
    status.mLEDs = 23;
    status.mContinuous = 8;
    status.mLevel = UWORD(4 + v);
    for (int layer = 0; layer < 6; ++layer) {
      for (int k = 0; k < 23; ++k) {
        status.mSwitches.push_back(SettingOf(v ? cSoftControlSetting::INPUT_MUTE : cSoftControlSetting::ZONE_MUTE,
                                             UBYTE(k)));
        status.mSwitches.push_back(SettingOf(cSoftControlSetting::LAYER, UBYTE((layer + v) % 6)));
      }
      for (int n = 0; n < 23; ++n)
        status.mLEDSettings.push_back(SettingOf(cSoftControlSetting::LAYER, UBYTE((layer + 2 + v) % 6)));
      for (int c = 0; c < 8; ++c)
        status.mControllers.push_back(cIPCtlrContinuousControllerSetting(UBYTE(1 + v), UBYTE(c), 0, 0, 0xFFFF, false,
                                                                         0, false, false, false, ""));
    }
    cVIDurMessage message;
    cStatusCodec writer = cStatusCodec::Writer(message);
    cIPCtlrManager::Layout(writer, status);
    writer.Finish();
    statuses[v].assign(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  }
  int v = 0;
  for (auto _ : state) {
    world.Post(M_ALL_SET_CURRENT_STORE, statuses[v]);
    gRegistryRouter->SyscallPoll();
    RunLinks();
    if (world.mSlot->GetBrightnessLevel() != 4 + v) {
      state.SkipWithError("the status was refused");
      break;
    }
    v ^= 1;
  }
  state.counters["status_bytes"] = double(statuses[0].size());
}
BENCHMARK(KP8FullStatus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
