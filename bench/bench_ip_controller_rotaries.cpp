// Rotaries and faders of wall controllers: 16 KP6 slots whose 12 controllers each show an
// input meter; one meter frame of the 12 inputs is carried to every east meter and on to a
// stand-in controller subscribed to the 96 screens (the informs per second and the
// syscall-thread time of a frame). Also one layer change of a KP6 slot: the 12 setting
// managers take their new settings and the system builder makes their links until idle.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "IPControllers/IPCtlrManager.h"
#include "IPControllers/IPCtlrManagerLayout.h"
#include "IPCtlrContinuousControllerSetting.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Support/RecordingObject.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

const int CONTROLLERS = 12;
const int SCREENS = 6;

// Stand-ins for the unit objects the settings address: links find them, syncs get nothing.
class cStandIn : public cNetObject {
public:
  cStandIn(const char* name, VX_NET_DATA_SCALE parameters) : cNetObject(name, parameters) {}
  void UpdateNewObject(UWORD, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE, VX_NET_DATA_SCALE) override {}
  // One meter frame: inputs 0 to 11 informed (post-fader meters from 4680).
  void MeterFrame(SWORD level) {
    for (int i = 0; i < CONTROLLERS; ++i) InformOwnUWORD(VX_NET_DATA_SCALE(4680 + i), UWORD(level));
  }
};

// The controllers' side of the screens: counts the east meter values it receives.
class cScreenCounter : public cNetObject {
public:
  cScreenCounter() : cNetObject("Bench Screen Counter", 16) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == cIPCtlrLCDScreenManager::PARAMETER_EAST_METER) {
      ++mMeters;
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  long mMeters = 0;
};

cIPCtlrContinuousControllerSetting Level(UBYTE function, UBYTE channel) {
  return cIPCtlrContinuousControllerSetting(function, channel, 0, 0x4500, 0x8A00, true, 0, false, true, false, "");
}

void RunLinks() {
  for (int k = 0; k < 400000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) {
    gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
    gRegistryRouter->SyscallPoll();
  }
}

// KP6 slots on their own router: layer 0 has input levels 0-11 on the 12 controllers,
// layer 1 zone levels 0-11; the counter hears every screen's east meter.
struct sRotaryWorld {
  explicit sRotaryWorld(int count) {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(16);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, false, true));
    cSyscallLocker lock;
    mMixer.reset(new cStandIn("Mixer", 0x7300 - PARAMETER_BASE));
    mMeters.reset(new cStandIn("Metering Repeater", 1100));
    mInputNames.reset(new cStandIn("Input Channel Name Colour Manager", 128));
    mZoneNames.reset(new cStandIn("Zone Channel Name Colour Manager", 128));
    mCounter.reset(new cScreenCounter);
    for (int k = 0; k < count; ++k) {
      char name[32];
      std::snprintf(name, sizeof(name), "KP6 Manager %02d", k + 1);
      mSlots.emplace_back(new cIPCtlrManager(nullptr, name, IPCTLR_KP6, UBYTE(k), *mStorage,
                                             nIPCtlrLayout::ParameterCount(IPCTLR_KP6), mConfiguration, 500, nullptr));
      cIPCtlrManager* slot = mSlots.back().get();
      for (int c = 0; c < CONTROLLERS; ++c) {
        slot->NewContinuousControllerSetting(0, c, Level(1, UBYTE(c)));
        slot->NewContinuousControllerSetting(1, c, Level(2, UBYTE(c)));
      }
      for (int s = 0; s < SCREENS; ++s)
        slot->GetScreen(s)->AddObjectToInformList(LOCAL_CONNECTION_ID, mCounter->GetHandle(),
                                                  cIPCtlrLCDScreenManager::PARAMETER_EAST_METER,
                                                  cIPCtlrLCDScreenManager::PARAMETER_EAST_METER, 0, 0, false);
    }
  }
  ~sRotaryWorld() {
    mSlots.clear();
    mCounter.reset();
    mZoneNames.reset();
    mInputNames.reset();
    mMeters.reset();
    mMixer.reset();
    mStorage.reset();
    UninitialiseSyscall();
    SetTraceSink(nullptr, nullptr);
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration{32, 32};
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cStandIn> mMixer;
  tOwned<cStandIn> mMeters;
  tOwned<cStandIn> mInputNames;
  tOwned<cStandIn> mZoneNames;
  tOwned<cScreenCounter> mCounter;
  std::vector<tOwned<cIPCtlrManager>> mSlots;
};

// One meter frame of the 12 inputs through the 192 controllers (16 slots × 12) to the
// screens' east meters and on to the counter.
void MeterFrame(benchmark::State& state) {
  sRotaryWorld world(16);
  RunLinks();
  const long perFrame = 16L * CONTROLLERS;
  SWORD level = -20000;
  QElapsedTimer timer;
  timer.start();
  long meters = 0;
  for (auto _ : state) {
    const long before = world.mCounter->mMeters;
    {
      cSyscallLocker lock;
      world.mMeters->MeterFrame(level);
    }
    for (int n = 0; n < 1000 && world.mCounter->mMeters - before < perFrame; ++n) gRegistryRouter->SyscallPoll();
    if (world.mCounter->mMeters - before < perFrame) {
      state.SkipWithError("meters lost");
      break;
    }
    meters += world.mCounter->mMeters - before;
    level = SWORD(level >= 0 ? -20000 : level + 97);
  }
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  state.counters["meter_informs_per_frame"] = double(perFrame);
  state.counters["meter_informs_per_s"] = seconds > 0 ? double(meters) / seconds : 0.0;
}
BENCHMARK(MeterFrame)->Unit(benchmark::kMicrosecond);

// A layer write to one KP6 slot until the system builder has removed the old links and
// made the new ones of its 12 controllers.
void KP6LayerChangeLinks(benchmark::State& state) {
  sRotaryWorld world(1);
  RunLinks();
  cIPCtlrManager* slot = world.mSlots.front().get();
  UBYTE layer = 0;
  ULONG links = 0;
  for (auto _ : state) {
    layer ^= 1;
    const ULONG before = gSystemBuilder->GetRequestedCount();
    gRegistryRouter->PostLocalMessage(
        MakeMessage(LOCAL_CONNECTION_ID, slot->GetHandle(), world.mCounter->GetHandle(), cIPCtlrManager::PARAMETER_LAYER,
                    {layer}));
    gRegistryRouter->SyscallPoll();
    RunLinks();
    if (slot->GetCurrentLayer() != layer) {
      state.SkipWithError("the layer was refused");
      break;
    }
    links = gSystemBuilder->GetRequestedCount() - before;
  }
  state.counters["link_commands"] = double(links);
}
BENCHMARK(KP6LayerChangeLinks)->Unit(benchmark::kMillisecond);

}  // namespace
