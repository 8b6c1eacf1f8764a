// The 32/16-channel front panel on the board model: syscall-thread time of one
// full-screen update (LCD transfer, two stream messages to each subscriber delivered, the
// screen copy) with 0, 1 and 4 screen subscribers; and the latency a message to another
// object gets while a full-screen update per tick runs before it ("frames" counts the
// updates sent); and bar redraws with the bytes each screen subscriber gets per second
// with 16 changing meters on the meters screen and with a level screen's two meters.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <vector>

#include "AXIToSPIVideoController.h"
#include "FrontPanel.h"
#include "FrontPanelLevelSoftControl.h"
#include "FrontPanelScreenMeters.h"
#include "LinuxMemoryMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NetObject.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBrindelBoard.h"
#include "Syscall.h"
#include "VIDurMessage.h"

namespace {

// Counts what reaches it.
class cSink : public cNetObject {
public:
  explicit cSink(const char* name) : cNetObject(name, 1) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    ++mReceived;
    mBytes += message.GetLength();
  }
  int64_t mReceived = 0;
  int64_t mBytes = 0;
};

// Owns everything a panel needs, from the board model up to the subscribers. The constructor
// builds in order of dependence, since the panel is handed references to the storage,
// configuration, video controller and mapper, and the destructor takes the parts down in roughly
// the reverse order.
class cPanelBench {
public:
  explicit cPanelBench(int subscribers) : mConfiguration(32, 32) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mModel.reset(new cSimulatedBrindelBoard(sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16), &mRecord, &mSPI,
                                            mDir.path() + "/sim/"));
    mModel->Open();
    mMapper.reset(new cLinuxMemoryMapper);
    mVideo.reset(new cAXIToSPIVideoController(*mMapper));
    mStorage.reset(new cNonVolatileStorageManager(mDir.path() + "/bb.bin", 0x4000, false, true));
    cSyscallLocker lock;
    mPanel.reset(new cFrontPanel(*mStorage, mConfiguration, 8, *mVideo, nullptr, nullptr, *mMapper, false,
                                 QStringList() << mDir.path() + "/none.gif"));
    for (int k = 0; k < subscribers; ++k) {
      mSinks.emplace_back(new cSink(("Screen Sink " + std::to_string(k)).c_str()));
      // Each sink goes on the inform list once per method, so one full-screen update reaches it as
      // two messages.
      for (VX_NET_DATA_SCALE method : {cFrontPanel::M_SCREEN_UPPER_HALF, cFrontPanel::M_SCREEN})
        mPanel->AddObjectToInformList(LOCAL_CONNECTION_ID, mSinks.back()->GetHandle(), method, method, 0, 0, false);
    }
    mOther.reset(new cSink("Other Object"));
    mImage = cFrontPanel::BlankScreen();
  }
  ~cPanelBench() {
    {
      // The net objects are destroyed under the syscall lock, the sinks before the panel they
      // subscribe to. The inner scope gives the lock back before the rest is torn down.
      cSyscallLocker lock;
      mSinks.clear();
      mOther.reset();
      mPanel.reset();
    }
    // These resets are explicit because members left to their own destructors would go only after
    // UninitialiseSyscall had run. The video controller was given the mapper by reference, so it
    // goes first.
    mVideo.reset();
    mMapper.reset();
    mModel->Close();
    mStorage.reset();
    UninitialiseSyscall();
  }
  void FullScreen() {
    // One pixel of the top row is rewritten per frame, so successive images differ. Frame 200
    // writes red 200 at x 40, over the red 40 that frame 40 left there.
    mImage.setPixel(mFrame % 160, 0, qRgb(mFrame & 0xFF, 0, 0));
    ++mFrame;
    cSyscallLocker lock;
    mPanel->UpdateScreen(mImage, QRect(0, 0, 160, 128));
  }
  static void Poll() { gRegistryRouter->SyscallPoll(); }
  cSink* Other() const { return mOther.get(); }
  cFrontPanel* Panel() const { return mPanel.get(); }
  cMixerConfiguration& Configuration() { return mConfiguration; }
  // Bytes the first screen subscriber got.
  int64_t SubscriberBytes() const { return mSinks.empty() ? 0 : mSinks.front()->mBytes; }
  // Posts through the router, so the value takes effect when a later Poll delivers it, not on
  // return.
  static void PostMeter(cNetObject* to, VX_NET_DATA_SCALE method, SWORD value) {
    cVIDurMessage message(2);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = to->GetHandle();
    message.mSource = 0;
    message.mMethod = method;
    message.SetLength(2);
    message.SetDataBufferSWORD(value, 0);
    gRegistryRouter->PostLocalMessage(message);
  }
  // Counts the updates sent and also picks the next pixel and its colour.
  int64_t mFrame = 0;

private:
  // Declared first, so the directory exists before the members that use paths in it and is removed
  // after they are gone. mRecord and mSPI likewise precede mModel, which is given pointers to
  // both.
  QTemporaryDir mDir;
  cSimulatedDSPRecord mRecord{32, 32, 256};
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cSimulatedBrindelBoard> mModel;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cAXIToSPIVideoController> mVideo;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cFrontPanel> mPanel;
  std::vector<tOwned<cSink>> mSinks;
  tOwned<cSink> mOther;
  QImage mImage;
};

void BM_FullScreenUpdate(benchmark::State& state) {
  cPanelBench bench(int(state.range(0)));
  for (auto _ : state) {
    bench.FullScreen();
    cPanelBench::Poll();
  }
  // A rate counter, so the reported figure is updates per second of real time.
  state.counters["frames"] = benchmark::Counter(double(bench.mFrame), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullScreenUpdate)->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A message posted to another object just before a full-screen update: time until it
// is delivered.
void BM_OtherMessageLatencyDuringScreenUpdate(benchmark::State& state) {
  cPanelBench bench(int(state.range(0)));
  for (auto _ : state) {
    // The sink keeps its count across iterations, so delivery is detected as a change from this
    // value and not as a fixed number.
    const int64_t before = bench.Other()->mReceived;
    const auto start = std::chrono::steady_clock::now();
    cVIDurMessage message(0);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mDestination = bench.Other()->GetHandle();
    message.mSource = 0;
    message.mMethod = 4096;
    gRegistryRouter->PostLocalMessage(message);
    // The update runs after the post and inside the measured interval, so the latency includes the
    // whole UpdateScreen call plus the polls needed until the message arrives.
    bench.FullScreen();
    while (bench.Other()->mReceived == before) cPanelBench::Poll();
    const auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    // Runs after the time is recorded, so screen messages still waiting are handled off the clock
    // and do not burden the next iteration.
    cPanelBench::Poll();
  }
}
BENCHMARK(BM_OtherMessageLatencyDuringScreenUpdate)->Arg(0)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Meter values that move every bar each round (0 dB and -24 dB in turn).
SWORD MeterValue(int64_t round) { return round & 1 ? SWORD(-6144) : SWORD(0); }

void BM_MeterScreenBars(benchmark::State& state) {
  cPanelBench bench(int(state.range(0)));
  tOwned<cFrontPanelScreenMeters> meters;
  {
    cSyscallLocker lock;
    meters.reset(new cFrontPanelScreenMeters(cFrontPanelScreenMeters::OBJECT_NAME, bench.Panel(),
                                             bench.Configuration(), false, 0));
  }
  // Delivers what building the screen left queued before the byte count is read, so that traffic
  // stays out of subscriber_bytes.
  cPanelBench::Poll();
  const int64_t bytesBefore = bench.SubscriberBytes();
  int64_t round = 0;
  for (auto _ : state) {
    // Slots have consecutive method numbers from M_METER, so slot 3 is addressed as M_METER + 3.
    // All slots get the same value within a round.
    for (int s = 0; s < cFrontPanelScreenMeters::SLOTS; ++s)
      cPanelBench::PostMeter(meters.get(), VX_NET_DATA_SCALE(cFrontPanelScreenMeters::M_METER + s), MeterValue(round));
    cPanelBench::Poll();
    // A second poll gives messages queued while the first one was delivering a chance to go out in
    // the same round.
    cPanelBench::Poll();
    ++round;
  }
  state.counters["bars"] = benchmark::Counter(double(round * cFrontPanelScreenMeters::SLOTS), benchmark::Counter::kIsRate);
  state.counters["subscriber_bytes"] =
      benchmark::Counter(double(bench.SubscriberBytes() - bytesBefore), benchmark::Counter::kIsRate);
  // The meters go under the lock and before the panel they were given. Locals are destroyed in
  // reverse order, so this lock is released before the destructor of bench takes it again. Without
  // the explicit reset the meters would be destroyed after the lock was gone.
  cSyscallLocker lock;
  meters.reset();
}
BENCHMARK(BM_MeterScreenBars)->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_LevelScreenMeters(benchmark::State& state) {
  cPanelBench bench(int(state.range(0)));
  tOwned<cFrontPanelLevelSoftControl> control;
  {
    cSyscallLocker lock;
    // The zones are configured, with pair 0 as stereo, before the control is constructed from this
    // configuration.
    bench.Configuration().SetZonesInUse(32);
    bench.Configuration().SetZonePairStereo(0, true);
    control.reset(new cFrontPanelLevelSoftControl("Level Key", true, cSoftControlSetting::ZONE_LEVEL, 0, 0, 0x4400,
                                                  0x8A00, true, bench.Panel(), 0, bench.Configuration()));
    control->ScreenControl(true);
  }
  cPanelBench::Poll();
  const int64_t bytesBefore = bench.SubscriberBytes();
  int64_t round = 0;
  for (auto _ : state) {
    cPanelBench::PostMeter(control.get(), cFrontPanelLevelSoftControl::METER_LEFT, MeterValue(round));
    cPanelBench::PostMeter(control.get(), cFrontPanelLevelSoftControl::METER_RIGHT, MeterValue(round));
    cPanelBench::Poll();
    cPanelBench::Poll();
    ++round;
  }
  // Two bars a round, left and right, so 500 rounds in a second report as 1000.
  state.counters["bars"] = benchmark::Counter(double(round * 2), benchmark::Counter::kIsRate);
  state.counters["subscriber_bytes"] =
      benchmark::Counter(double(bench.SubscriberBytes() - bytesBefore), benchmark::Counter::kIsRate);
  cSyscallLocker lock;
  control.reset();
}
BENCHMARK(BM_LevelScreenMeters)->Arg(0)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The panel's drawing and animation need the GUI application (offscreen unless told).
int main(int argc, char** argv) {
  // Qt picks its platform plugin when the application object is constructed, so the variable has
  // to be set before that. A variable that is set but empty is replaced as well.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
