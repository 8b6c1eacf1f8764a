// Audio core benchmarks on the simulated board: building a unit's whole graph (until every
// queued link is made), a scene-recall-sized burst of parameter messages through the
// router and the DSP layer, a mixer-configuration rebuild, and one metering tick with
// every meter changing and 0, 1 or 4 subscribers per meter (also under load shedding).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioCore/AudioCoreDM.h"
#include "BrindelAndQuendle/AudioCoreDMBrindel.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "DSP/FPGAMixProc.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Metering/UnitMeteringRepeater.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedMeteringDriver.h"
#include "Scenes/UnitSceneManager.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Vosker/AudioCoreDMVosker.h"

namespace {

// Takes meters and ignores them.
class cSink : public cNetObject {
public:
  explicit cSink(const char* name) : cNetObject(name, 0) {}
  ~cSink() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage&) override { ++mReceived; }
  ULONG mReceived = 0;
};

long PeakKilobytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

eZMXUnitType TypeFor(int channels) {
  return channels == 64 ? ZMX_64_VOSKER : channels == 32 ? ZMX_32_BRINDEL : ZMX_16_QUENDLE;
}
UBYTE DefaultZones(int channels) { return channels == 64 ? 52 : channels == 32 ? 26 : 16; }

int CountObjects() {
  cSyscallLocker lock;
  int count = 0;
  for (VX_NET_DATA_SCALE h = 1; h <= MAX_HANDLE; ++h)
    if (gRegistryRouter->GetObject(h)) ++count;
  return count;
}

void Drain() { gRegistryRouter->SyscallPoll(); }

// One unit's audio core on the simulated board, over a router of its own.
class cBenchUnit {
public:
  explicit cBenchUnit(int channels, bool build = true) : mType(TypeFor(channels)) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    mBoard.reset(new cSimulatedBoard(mType, 1000));
    mBoard->Install();
    mConfiguration.reset(new cMixerConfiguration(UBYTE(channels), UBYTE(channels)));
    mConfiguration->SetZonesInUse(DefaultZones(channels));
    mSceneManager.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, nullptr, *mStorage,
                                              *mConfiguration, UBYTE(channels), UBYTE(channels), mType, 12, false));
    if (build) Build();
  }
  ~cBenchUnit() {
    Destroy();
    mSceneManager.reset();
    mBoard.reset();
    mStorage.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
    UninitialiseSyscall();
  }
  void Build() {
    cSyscallLocker lock;
    mMicPre.reset(new cUnitMicPreInputDriver(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), mType));
    if (mType == ZMX_64_VOSKER)
      mCore.reset(new cAudioCoreDMVosker(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), *mStorage, *mConfiguration,
                                         mMicPre.get(), mBoard.get()));
    else
      mCore.reset(new cAudioCoreDMBrindel(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), *mStorage,
                                          *mConfiguration, mMicPre.get(), mBoard.get()));
    mCore->Initialise(nullptr, nullptr);
  }
  void Destroy() {
    cSyscallLocker lock;
    mCore.reset();
    mMicPre.reset();
  }
  // Delivers everything queued and drains the DSP rings, as the ticks would.
  void Settle() {
    Drain();
    mBoard->GetFDSPDriver()->DrainQueues();
  }
  ULONG DSPCommands() {
    ULONG total = 0;
    for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p)
      total += mBoard->GetFDSPDriver()->GetCounters(eFPGAProcessors(p)).mApplied;
    return total;
  }
  VX_NET_DATA_SCALE Handle(const char* name) { return gRegistryRouter->GetHandle(name); }
  void Post(VX_NET_DATA_SCALE to, VX_NET_DATA_SCALE method, UWORD value) {
    cVIDurMessage m(2);
    m.mConnectionId = LOCAL_CONNECTION_ID;
    m.mDestination = to;
    m.mSource = 0;
    m.mMethod = method;
    m.SetDataBufferUWORD(value, 0);
    gRegistryRouter->PostLocalMessage(m);
  }
  void Tick() {
    mCore->TickEvent();
    cVIDurMessage tick(0);
    tick.mConnectionId = LOCAL_CONNECTION_ID;
    tick.mDestination = 0;
    tick.mMethod = M_REG_TICK;
    gRegistryRouter->PostLocalMessage(tick);
    Drain();
  }

  eZMXUnitType mType;
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cUnitSceneManager> mSceneManager;
  std::unique_ptr<cUnitMicPreInputDriver> mMicPre;
  std::unique_ptr<cAudioCoreDM> mCore;
};

// 1. The whole graph: construction, Initialise, and every link the build queued.
void BM_AudioCoreBuild(benchmark::State& state) {
  const int channels = int(state.range(0));
  cBenchUnit unit(channels, false);
  const int baseObjects = CountObjects();
  int objects = 0;
  ULONG links = 0;
  ULONG commands = 0;
  // Each build starts from the same storage, as after a restart.
  UBYTE* storageStart = unit.mStorage->GetNextFreeAddress();
  for (auto _ : state) {
    const ULONG madeBefore = gSystemBuilder->GetMadeCount();
    unit.mBoard->GetFDSPDriver()->ClearLogAndCounters();
    unit.Build();
    unit.Settle();
    state.PauseTiming();
    objects = CountObjects() - baseObjects;
    links = gSystemBuilder->GetMadeCount() - madeBefore;
    commands = unit.DSPCommands();
    unit.Destroy();
    Drain();
    unit.mStorage->SetNextFreeAddress(storageStart);
    state.ResumeTiming();
  }
  state.counters["objects"] = objects;
  state.counters["links"] = links;
  state.counters["dsp_commands"] = commands;
  state.counters["peak_MB"] = double(PeakKilobytes()) / 1024.0;
}
BENCHMARK(BM_AudioCoreBuild)->Arg(64)->Arg(32)->Arg(16)->Unit(benchmark::kMillisecond);

// 2. Every crosspoint and channel parameter of a 64-channel unit once, through the router
// and the DSP layer: 4096 send levels into "Mixer", 4096 into "Mix Mixer", and per input
// and zone its gain and mute.
void BM_SceneRecallBurst(benchmark::State& state) {
  cBenchUnit unit(64);
  unit.Settle();
  const VX_NET_DATA_SCALE mixer = unit.Handle("Mixer");
  const VX_NET_DATA_SCALE mixMixer = unit.Handle("Mix Mixer");
  // Every send on, so every level reaches the FPGA mixer.
  for (VX_NET_DATA_SCALE k = 0; k < 4096; ++k) {
    unit.Post(mixer, cMixer::SEND_ON + k, 0x0100);
    unit.Post(mixer, cMixer::SEND_LEVEL + k, 0x8000);
    unit.Post(mixMixer, cMixMixer::SEND_ON + k, 0x0100);
  }
  unit.Settle();
  UWORD level = 0x7000;
  ULONG messages = 0;
  ULONG commands = 0;
  for (auto _ : state) {
    level = level == 0x7000 ? 0x7100 : 0x7000;
    unit.mBoard->GetFDSPDriver()->ClearLogAndCounters();
    for (VX_NET_DATA_SCALE k = 0; k < 4096; ++k) {
      unit.Post(mixer, cMixer::SEND_LEVEL + k, level);
      unit.Post(mixMixer, cMixMixer::SEND_LEVEL + k, level);
    }
    for (VX_NET_DATA_SCALE c = 0; c < 64; ++c) {
      unit.Post(mixer, cMixer::INPUT_GAIN + c, level);
      unit.Post(mixer, cMixer::ZONE_GAIN + c, level);
      unit.Post(mixer, cMixer::INPUT_MUTE + c, 0);
      unit.Post(mixer, cMixer::ZONE_MUTE + c, 0);
    }
    unit.Settle();
    messages = 2 * 4096 + 4 * 64;
    commands = unit.DSPCommands();
  }
  state.counters["messages"] = messages;
  state.counters["dsp_commands"] = commands;
}
BENCHMARK(BM_SceneRecallBurst)->Unit(benchmark::kMillisecond);

// 3. A configuration change on a 64-channel unit: the zone side destroyed and rebuilt,
// relinked, with the links made (52 and 48 zones in turn, crossovers on the first zones).
void BM_ConfigurationRebuild(benchmark::State& state) {
  cBenchUnit unit(64);
  unit.Settle();
  bool wide = false;
  ULONG links = 0;
  for (auto _ : state) {
    wide = !wide;
    const ULONG madeBefore = gSystemBuilder->GetMadeCount();
    {
      cSyscallLocker lock;
      unit.mCore->MixerConfigAboutToChange();
      unit.mConfiguration->SetZonesInUse(wide ? 48 : 52);
      unit.mConfiguration->SetXOverWays(0, wide ? 3 : 0);
      unit.mConfiguration->SetXOverWays(1, wide ? 3 : 0);
      unit.mCore->MixerConfigChanged();
    }
    unit.Settle();
    links = gSystemBuilder->GetMadeCount() - madeBefore;
  }
  state.counters["links"] = links;
  state.counters["objects"] = CountObjects();
}
BENCHMARK(BM_ConfigurationRebuild)->Unit(benchmark::kMillisecond);

// 4. One metering tick on a 64-channel unit with every meter changing; range(0) sinks
// subscribed to every meter parameter of "Metering Repeater"; range(1) messages queued
// behind the blocks (above 2000 the repeater sheds its meters). A sink count whose
// messages exceed the router's pools loses the excess (counted in meter_messages).
void BM_MeteringTick(benchmark::State& state) {
  cBenchUnit unit(64);
  unit.Settle();
  const int sinks = int(state.range(0));
  const int backlog = int(state.range(1));
  cSink idle("Audio Core Bench Idle");
  const VX_NET_DATA_SCALE idleHandle = idle.GetHandle();
  std::vector<std::unique_ptr<cSink>> subscribers;
  cUnitMeteringRepeater* repeater = unit.mCore->GetMeteringRepeater();
  cMeteringSources* sources = unit.mCore->GetMeteringDriver()->GetMeteringSources();
  for (int s = 0; s < sinks; ++s) {
    subscribers.emplace_back(new cSink(("Meter Sink " + std::to_string(s)).c_str()));
    cSyscallLocker lock;
    for (VX_NET_DATA_SCALE p = cMeteringRepeaterBase::INPUT_1_BASE; p <= cMeteringRepeaterBase::LAST_PARAMETER; ++p)
      if (p < cMeteringRepeaterBase::ATTACK || p > cMeteringRepeaterBase::FADER_GAIN + 63)
        repeater->AddObjectToInformList(LOCAL_CONNECTION_ID, subscribers.back()->GetHandle(), p, p, 0, 0, false);
  }
  std::vector<UWORD> low(cSimulatedMeterStore::RAW_METER_WORDS, 3000), high(cSimulatedMeterStore::RAW_METER_WORDS, 20000);
  bool up = false;
  ULONG delivered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    up = !up;
    unit.mBoard->GetMeterStore()->SetValues(0, up ? high.data() : low.data(), cSimulatedMeterStore::RAW_METER_WORDS);
    // The backlog sits behind the tick: the repeater sees it queued while it works.
    ULONG before = 0;
    for (auto& s : subscribers) before += s->mReceived;
    state.ResumeTiming();
    // The hardware side, then "Metering Sources" as the router's tick runs it; the
    // backlog is queued behind its blocks.
    unit.mCore->TickEvent();
    {
      cSyscallLocker lock;
      sources->GetMeters();
    }
    for (int k = 0; k < backlog; ++k) unit.Post(idleHandle, 300, 0);
    Drain();
    state.PauseTiming();
    ULONG after = 0;
    for (auto& s : subscribers) after += s->mReceived;
    delivered = after - before;
    state.ResumeTiming();
  }
  state.counters["meter_messages"] = delivered;
  subscribers.clear();
}
BENCHMARK(BM_MeteringTick)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 2500})
    ->Unit(benchmark::kMicrosecond);

// 5. A current-settings scene of the whole 64-channel unit (every captured object, with
// the show objects): the capture and download a client asks for with method 261, then
// the upload that recalls it with method 10. The recalled scene starts with a probe's
// record, so the probe sees the queue right after the recall has handed over every
// record (against the tick source's ceiling of 4999).
class cSceneClient : public cNetObject {
public:
  explicit cSceneClient(const char* name) : cNetObject(name, 0) {}
  ~cSceneClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK) {
      mReplies.emplace_back(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
    } else if (message.mMethod == M_ALL_SET_CURRENT_STORE) {
      mQueuedAtFirstRecord = gRegistryRouter->GetNumberOfMessagesInBuffer();
    } else if (message.mMethod == M_ALL_GET_CURRENT_STORE) {
      const UBYTE status[1] = {1};
      Reply(message, M_REPLY_OK, status, 1);
    }
  }
  std::vector<std::vector<UBYTE>> mReplies;
  ULONG mQueuedAtFirstRecord = 0;
};

void SendScene(VX_NET_DATA_SCALE to, VX_NET_DATA_SCALE from, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& bytes) {
  cVIDurMessage m(VX_NET_DATA_SCALE(bytes.size()));
  m.mConnectionId = LOCAL_CONNECTION_ID;
  m.mDestination = to;
  m.mSource = from;
  m.mMethod = method;
  if (!bytes.empty()) std::memcpy(m.GetDataBuffer(), bytes.data(), bytes.size());
  gRegistryRouter->PostLocalMessage(m);
}

ULONG RecordCount(const cSceneData& data) {
  ULONG count = 0, offset = 0, length, statusLength;
  const char* name;
  const UBYTE* status;
  while (data.RecordAt(offset, length, name, status, statusLength)) {
    ++count;
    offset += length;
  }
  return count;
}

void BM_CurrentSettingsSceneCapture(benchmark::State& state) {
  cBenchUnit unit(64);
  unit.Settle();
  cSceneClient client("Bench Scene Client");
  const VX_NET_DATA_SCALE manager = unit.Handle(cUnitSceneManager::OBJECT_NAME);
  const std::vector<UBYTE> current = {0xFF, 0xFE};
  ULONG records = 0, bytes = 0, replies = 0;
  for (auto _ : state) {
    client.mReplies.clear();
    SendScene(manager, client.GetHandle(), cSceneManager::M_DOWNLOAD, current);
    Drain();
    // Objects that never answer are given up on after their time-out.
    while (unit.mSceneManager->GetState() != cSceneManager::IDLE) unit.Tick();
    state.PauseTiming();
    replies = ULONG(client.mReplies.size());
    if (replies >= 3) {
      const std::vector<UBYTE>& length = client.mReplies[2];
      bytes = length.size() == 4 ? ULONG(length[0]) << 24 | ULONG(length[1]) << 16 | ULONG(length[2]) << 8 | length[3]
                                 : 0;
      cSceneData data;
      ULONG position = 0;
      for (size_t k = 3; k < client.mReplies.size(); ++k) {
        cVIDurMessage chunk(VX_NET_DATA_SCALE(client.mReplies[k].size()));
        std::memcpy(chunk.GetDataBuffer(), client.mReplies[k].data(), client.mReplies[k].size());
        data.UnpackVIDurMessage(chunk, position);
      }
      data.len = position;
      records = RecordCount(data);
    }
    state.ResumeTiming();
  }
  state.counters["records"] = records;
  state.counters["scene_bytes"] = bytes;
  state.counters["replies"] = replies;
  state.counters["largest_allowed"] = cSceneData::MAXIMUM_LENGTH;
}
BENCHMARK(BM_CurrentSettingsSceneCapture)->Unit(benchmark::kMillisecond);

void BM_CurrentSettingsSceneRecall(benchmark::State& state) {
  cBenchUnit unit(64);
  unit.Settle();
  cSceneClient client("Bench Scene Probe");
  const VX_NET_DATA_SCALE manager = unit.Handle(cUnitSceneManager::OBJECT_NAME);
  SendScene(manager, client.GetHandle(), cSceneManager::M_DOWNLOAD, {0xFF, 0xFE});
  Drain();
  while (unit.mSceneManager->GetState() != cSceneManager::IDLE) unit.Tick();
  if (client.mReplies.size() < 3) {
    state.SkipWithError("no current settings");
    return;
  }
  // The probe's record first, then the captured ones.
  std::unique_ptr<cSceneData> data(new cSceneData());
  const UBYTE probeStatus[1] = {0};
  data->AppendRecord("Bench Scene Probe", probeStatus, 1);
  for (size_t k = 3; k < client.mReplies.size(); ++k) {
    std::memcpy(data->Buffer() + data->len, client.mReplies[k].data(), client.mReplies[k].size());
    data->len += ULONG(client.mReplies[k].size());
  }
  const std::vector<std::vector<UBYTE>> head(client.mReplies.begin(), client.mReplies.begin() + 2);
  const ULONG records = RecordCount(*data);
  ULONG peak = 0;
  for (auto _ : state) {
    SendScene(manager, client.GetHandle(), cSceneManager::M_UPLOAD, {0xFF, 0xFE});
    for (const std::vector<UBYTE>& part : head) SendScene(manager, client.GetHandle(), cSceneManager::M_UPLOAD_MESSAGE, part);
    SendScene(manager, client.GetHandle(), cSceneManager::M_UPLOAD_MESSAGE,
              {UBYTE(data->len >> 24), UBYTE(data->len >> 16), UBYTE(data->len >> 8), UBYTE(data->len)});
    ULONG position = 0;
    cVIDurMessage chunk;
    while (position < data->len) {
      data->CreateVIDurMessage(chunk, position);
      SendScene(manager, client.GetHandle(), cSceneManager::M_UPLOAD_MESSAGE,
                std::vector<UBYTE>(chunk.GetDataBuffer(), chunk.GetDataBuffer() + chunk.GetLength()));
    }
    unit.Settle();
    peak = client.mQueuedAtFirstRecord + 1;
  }
  state.counters["records"] = records;
  state.counters["peak_queue"] = peak;
  state.counters["tick_ceiling"] = 4999;
}
BENCHMARK(BM_CurrentSettingsSceneRecall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
