// Soft-control settings and custom IP messages: pack and read of one setting block per
// function and of a 24-block status; the start cost of a sender thread and the time from
// a "Custom IP Send" status to its datagram on loopback; held level keys on action ticks
// and soft controls of mixed functions made and removed through the system builder.
#include <QCoreApplication>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CustomIPSend.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "RegistryRouter.h"
#include "SoftControls/SoftControlFamily.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "SoftControlSetting.h"
#include "SoftControlStatusFields.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

// Measures soft-control settings as single packed blocks and as a 24-block status, custom IP
// messages over real loopback sockets, and live controls driven by router ticks. Block and
// FromRecord turn raw record bytes into settings; the codec benchmarks pack and read these, and
// the control benchmarks make switches and LEDs from them. Benchmarks that need the router start
// it and shut it down themselves, keeping their objects in an inner scope so that these are gone
// by then. No event loop runs, so polls, ticks and socket waits move everything on.
typedef cSoftControlSetting S;

// A typical block of each function code 1-40.
cVIDurMessage Block(int code) {
  S setting;
  UBYTE record[S::RECORD_SIZE] = {};
  record[0] = UBYTE(code);
  record[4] = 3;  // a length of 3 for the counted functions, a channel for the others
  // Nine bytes are the address without its terminator; the zeroed record supplies that.
  if (code == S::CUSTOM_IP) memcpy(record + 8, "127.0.0.1", 9);
  // Replaces the 3 put into byte 4 above, so it has to come after that line.
  if (code == S::UNUSED) memcpy(record + 4, "Key", 3);
  setting.FromRecord(record);
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return message;
}

void PackBlock(benchmark::State& state) {
  const int code = int(state.range(0));
  const cVIDurMessage block = Block(code);
  S setting;
  int offset = 0;
  // Loads the setting once, outside the loop, so that only the packing is timed. The message is
  // reused across iterations as well.
  setting.FromMessage(block, offset, false);
  cVIDurMessage message;
  for (auto _ : state) {
    setting.SetLengthAndPackMessage(message);
    benchmark::DoNotOptimize(message.GetDataBuffer());
  }
}
BENCHMARK(PackBlock)->DenseRange(1, 40);

void ReadBlock(benchmark::State& state) {
  const cVIDurMessage block = Block(int(state.range(0)));
  S setting;
  for (auto _ : state) {
    // Set back to 0 for each read, since the block starts at the front of the message.
    int offset = 0;
    benchmark::DoNotOptimize(setting.FromMessage(block, offset, true));
  }
}
BENCHMARK(ReadBlock)->DenseRange(1, 40);

struct sStatus {
  UBYTE mVersion = 1;
  S mKeys[24];
};
// The one description of the status layout, used by the writer and handed to cStatusCodec::Read.
// Fields added here therefore keep the same order in both directions.
void Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1});
  SoftControlSettingRun(codec, status.mKeys, 24, false);
}

sStatus TwentyFourKeys() {
  sStatus status;
  for (int i = 0; i < 24; ++i) {
    // With i below 24 this gives codes 1 to 24; the modulo would only take effect from the 41st
    // key on.
    const cVIDurMessage block = Block(1 + i % 40);
    int offset = 0;
    status.mKeys[i].FromMessage(block, offset, false);
  }
  return status;
}

void PackStatus(benchmark::State& state) {
  sStatus status = TwentyFourKeys();
  cVIDurMessage message;
  for (auto _ : state) {
    // A fresh writer per iteration starts the same message again; Finish has to follow Layout
    // before the message is used.
    cStatusCodec writer = cStatusCodec::Writer(message);
    Layout(writer, status);
    writer.Finish();
    benchmark::DoNotOptimize(message.GetDataBuffer());
  }
}
BENCHMARK(PackStatus);

void ReadStatus(benchmark::State& state) {
  sStatus status = TwentyFourKeys();
  cVIDurMessage message;
  cStatusCodec writer = cStatusCodec::Writer(message);
  Layout(writer, status);
  writer.Finish();
  for (auto _ : state) {
    // Made anew in each iteration, so the time includes constructing 24 settings as well as
    // reading them.
    sStatus read;
    benchmark::DoNotOptimize(cStatusCodec::Read(message, "Bench", &Layout, read));
  }
}
BENCHMARK(ReadStatus);

sCustomIPMessageLong UdpMessage(UWORD port) {
  sCustomIPMessageLong message;
  // Clears the whole structure, so the 16 bytes announced by mLength are zeros and the unused
  // fields are defined.
  memset(&message, 0, sizeof(message));
  message.mSendType = CUSTOM_IP_UDP;
  strcpy(message.mIPAddress, "127.0.0.1");
  message.mPort = port;
  message.mLength = 16;
  return message;
}

// Creating and starting one sender thread, and joining it.
void SenderStart(benchmark::State& state) {
  QUdpSocket sink;
  // Port 0 lets the system choose a free port. UdpMessage then needs localPort(), which is known
  // only after the bind.
  sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
  const sCustomIPMessageLong message = UdpMessage(sink.localPort());
  for (auto _ : state) {
    cIPMessageSenderLong sender(message);
    sender.start(QThread::InheritPriority);
    // Joins the thread before the sender leaves scope, as a QThread must not be destroyed while it
    // runs.
    sender.wait();
    state.PauseTiming();
    // Empties the socket off the clock, so that datagrams do not pile up over many iterations. A
    // wait of 0 ms checks for a late arrival without blocking.
    while (sink.hasPendingDatagrams() || sink.waitForReadyRead(0)) {
      QByteArray datagram(int(sink.pendingDatagramSize()), 0);
      sink.readDatagram(datagram.data(), datagram.size());
    }
    state.ResumeTiming();
  }
}
// Wall-clock time is used because the work happens in the sender's thread, which this thread's CPU
// time would not show.
BENCHMARK(SenderStart)->UseRealTime();

// A status set on "Custom IP Send" until its datagram arrives.
void StatusToDatagram(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    QUdpSocket sink;
    sink.bind(QHostAddress(QHostAddress::LocalHost), 0);
    tOwned<cCustomIPSend> send(new cCustomIPSend());
    const sCustomIPMessageLong body = UdpMessage(sink.localPort());
    // One byte at offset 0 plus the body, which PackMessage writes from offset 1; the length has
    // to cover both.
    cVIDurMessage status(VX_NET_DATA_SCALE(1 + nCustomIPMessage::BodyLength(body)));
    status.SetDataBufferUBYTE(2, 0);
    int offset = 1;
    nCustomIPMessage::PackMessage(status, offset, body);
    status.mConnectionId = LOCAL_CONNECTION_ID;
    status.mDestination = send->GetHandle();
    status.mMethod = M_ALL_SET_CURRENT_STORE;
    for (auto _ : state) {
      gRegistryRouter->PostLocalMessage(status);
      gRegistryRouter->SyscallPoll();
      // The wait ends as soon as a datagram arrives; the 5000 ms only bound it.
      sink.waitForReadyRead(5000);
      while (sink.hasPendingDatagrams()) {
        QByteArray datagram(int(sink.pendingDatagramSize()), 0);
        sink.readDatagram(datagram.data(), datagram.size());
      }
      // The slot is free once the thread ended.
      state.PauseTiming();
      while (send->GetRunningSenders() > 0) QThread::usleep(50);
      state.ResumeTiming();
    }
    // The sending object goes first, then the reaper is shut down, and the router is taken down
    // last.
    send.reset();
  }
  cIPMessageSenderReaper::Instance().Shutdown();
  UninitialiseSyscall();
}
BENCHMARK(StatusToDatagram)->UseRealTime();

// An object that counts what reaches it.
class cCountingSink : public cNetObject {
public:
  // The second argument is the number of parameters, whose methods start at PARAMETER_BASE. A sink
  // made with 0x7300 - PARAMETER_BASE thus spans methods up to 0x72FF.
  cCountingSink(const char* name, VX_NET_DATA_SCALE parameters) : cNetObject(name, parameters) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Lower methods are passed on but not counted, so system traffic such as link handling does
    // not distort the result.
    if (message.mMethod >= PARAMETER_BASE) ++mCount;
    cNetObject::EntrypointMessage(message);
  }
  long mCount = 0;
};

void PollRouter() { gRegistryRouter->SyscallPoll(); }
// Posts one tick to destination 0 and polls at once, so its effects are delivered before the next
// tick. Ticks follow each other without waiting for real time.
void RouterTick() {
  cVIDurMessage tick(0);
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mDestination = 0;
  tick.mMethod = M_REG_TICK;
  gRegistryRouter->PostLocalMessage(tick);
  PollRouter();
}
// Ticks until the system builder is idle, or at most 200000 times, so that a link that never
// completes cannot hang the run.
void RunBuilder() {
  for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) RouterTick();
}

// Builds a setting from pairs of byte offset and value; bytes not named stay zero. Offsets are not
// checked and must lie below RECORD_SIZE. Words go low byte first: {6, 0x00}, {7, 0xFF} is 0xFF00.
cUnitSoftControlSetting FromRecord(std::initializer_list<std::pair<const int, int>> bytes) {
  UBYTE record[S::RECORD_SIZE] = {};
  for (const auto& b : bytes) record[b.first] = UBYTE(b.second);
  cUnitSoftControlSetting setting;
  setting.FromRecord(record);
  return setting;
}

// 20 level-up keys held for 5 s of action ticks (250): every key steps once per tick.
void HeldLevelKeys(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  {
    const int keys = 20, ticks = 250;
    cMixerConfiguration configuration(32, 32);
    configuration.SetZonesInUse(16);
    tOwned<cCountingSink> sink(new cCountingSink("Level Sink", 1));
    std::vector<tOwned<cSoftSwitchControl>> switches;
    for (int k = 0; k < keys; ++k) {
      // Input k up from 0x0100 to 0xFF00: never at the maximum within the run.
      const cUnitSoftControlSetting setting =
          FromRecord({{0, S::INPUT_LEVEL_UP}, {4, k}, {6, 0x00}, {7, 0xFF}, {8, 0x00}, {9, 0x01}});
      const std::string name = "Level Key " + std::to_string(k);
      switches.emplace_back(setting.CreateSoftControl(name.c_str(), true, "Owner", configuration, nullptr, nullptr, 255));
      cSyscallLocker lock;
      // Routes each switch's OUTPUT to the sink's single parameter, so one counter collects the
      // steps of all 20 keys.
      switches.back()->AddObjectToInformList(LOCAL_CONNECTION_ID, sink->GetHandle(), PARAMETER_BASE,
                                             cSoftSwitchControl::OUTPUT, 0, 0, false);
    }
    RunBuilder();
    long steps = 0;
    for (auto _ : state) {
      state.PauseTiming();
      // Puts every key back to 0x0100 off the clock, so that each iteration climbs over the same
      // range.
      for (auto& key : switches) {
        cVIDurMessage level(2);
        level.mConnectionId = LOCAL_CONNECTION_ID;
        level.mDestination = key->GetHandle();
        level.mMethod = cSoftSwitchControl::OUTPUT;
        level.SetDataBufferUWORD(0x0100, 0);
        gRegistryRouter->PostLocalMessage(level);
      }
      PollRouter();
      // Cleared only after the poll above, so that messages caused by the reset to 0x0100 are not
      // counted as steps.
      sink->mCount = 0;
      state.ResumeTiming();
      for (auto& key : switches) key->SwitchStateChanged(true);
      PollRouter();
      for (int t = 0; t < ticks; ++t) RouterTick();
      for (auto& key : switches) key->SwitchStateChanged(false);
      PollRouter();
      // Holds the last iteration's count alone. With 20 keys and 251 steps each it is 5020, which
      // the division below turns back into 251.
      steps = sink->mCount;
    }
    // 1 + 250 steps per key: the press, then one per tick.
    state.counters["steps_per_key"] = double(steps) / keys;
    state.counters["ticks"] = ticks;
    // The switches go before the sink they inform, and the builder then works off whatever their
    // removal queued.
    switches.clear();
    sink.reset();
    RunBuilder();
  }
  UninitialiseSyscall();
}
BENCHMARK(HeldLevelKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 soft controls (50 keys, switch and LED) of mixed functions made and removed, each
// time until the system builder is idle.
void CreateAndDeleteSoftControls(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  {
    cMixerConfiguration configuration(32, 32);
    configuration.SetZonesInUse(16);
    // These sinks give the controls' links named objects to reach; "Owner" is the name passed to
    // every control below. They live through all iterations, so only the controls are made and
    // removed.
    tOwned<cCountingSink> mixer(new cCountingSink("Mixer", 0x7300 - PARAMETER_BASE));
    tOwned<cCountingSink> mixMixer(new cCountingSink("Mix Mixer", 0x5000 - PARAMETER_BASE));
    tOwned<cCountingSink> scenes(new cCountingSink("Unit Scene Manager", 14));
    tOwned<cCountingSink> owner(new cCountingSink("Owner", 7));
    std::vector<cUnitSoftControlSetting> settings = {
        FromRecord({{0, S::INPUT_MUTE}, {4, 1}}),
        FromRecord({{0, S::ZONE_MUTE}, {4, 2}, {8, 1}}),
        FromRecord({{0, S::SCENE_RECALL}, {4, 3}}),
        FromRecord({{0, S::LAYER}, {4, 1}}),
        FromRecord({{0, S::INPUT_LEVEL_UP}, {4, 3}, {6, 0xFF}, {9, 0x10}}),
        FromRecord({{0, S::ZONE_CROSSPOINT_LEVEL_DOWN}, {4, 1}, {5, 2}, {6, 0xFF}, {9, 0x10}}),
        FromRecord({{0, S::PAGING}, {4, 2}, {5, 1}, {6, 1}, {8, 1}}),
        FromRecord({{0, S::STATIC_LED}, {4, LED_BLUE}}),
        FromRecord({{0, S::INPUT_CROSSPOINT_MUTE}, {4, 2}, {5, 3}}),
        FromRecord({{0, S::ZONE_CROSSPOINT_MUTE}, {4, 1}, {5, 3}}),
    };
    std::vector<tOwned<cSoftSwitchControl>> switches;
    std::vector<tOwned<cSoftLEDControl>> leds;
    long made = 0;
    for (auto _ : state) {
      const ULONG madeBefore = gSystemBuilder->GetMadeCount();
      for (int k = 0; k < 50; ++k) {
        // Ten settings over 50 keys, so each is used five times: k = 0, 10, 20, 30 and 40 share
        // the first.
        const cUnitSoftControlSetting& setting = settings[size_t(k) % settings.size()];
        const std::string press = "Bench Key Press " + std::to_string(k);
        const std::string led = "Bench Key LED " + std::to_string(k);
        switches.emplace_back(
            setting.CreateSoftControl(press.c_str(), true, "Owner", configuration, nullptr, nullptr, 255));
        // Receives the name of the switch made just before, which ties the LED to its own key.
        leds.emplace_back(setting.CreateSoftLED(led.c_str(), press.c_str(), "Owner", 4100, configuration));
      }
      // Runs while the controls still exist, so that their links are really made and counted.
      RunBuilder();
      made = long(gSystemBuilder->GetMadeCount() - madeBefore);
      switches.clear();
      leds.clear();
      // Leaves the builder idle, so that the next iteration can use the same names again and
      // starts from an empty queue.
      RunBuilder();
    }
    state.counters["links"] = double(made);
    owner.reset();
    scenes.reset();
    mixMixer.reset();
    mixer.reset();
    RunBuilder();
  }
  UninitialiseSyscall();
}
BENCHMARK(CreateAndDeleteSoftControls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The application object has to exist before the benchmarks use sockets and threads, but exec() is
// not called.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
