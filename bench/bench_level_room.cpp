// Level sensing, the chromatic meter and room combining: "level Sensing Soft Switch
// Manager" making its thirty controls and LEDs afresh after a configuration change (press
// and release scene keys, meter LEDs) until the system builder is idle; one level on a
// meter LED; one level through "Chromatic Meter" to its colour; a new zone table of "Room
// Combiner" until the system builder is idle; one divider opened and closed with 16 rooms
// in a 64-channel unit's audio core (every crosspoint write of the mixers included).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/ChromaticMeter.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "Support/AudioCoreFixture.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

// Drives small in-process systems with locally posted messages: Post queues one message and polls
// the router once, while RunBuilder keeps ticking until the system builder has nothing left to do.
// sWorld sets up the level sensing manager beside two counting sinks, and sRoomWorld sets up a
// whole audio core. Both end their setup with the builder run down, so the links counters, which
// are differences of its made count, cover the timed rounds alone.
class cCountingSink : public cNetObject {
public:
  cCountingSink(const char* name, VX_NET_DATA_SCALE parameters) : cNetObject(name, parameters) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Methods below PARAMETER_BASE are dropped uncounted, and nothing goes on to the base class,
    // so the sink sends no reply.
    if (message.mMethod >= PARAMETER_BASE) ++mCount;
  }
  long mCount = 0;
};

void RouterTick() {
  cVIDurMessage tick(0);
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mMethod = M_REG_TICK;
  gRegistryRouter->PostLocalMessage(tick);
  gRegistryRouter->SyscallPoll();
}

void RunBuilder() {
  // Both tests are needed, because the queue can be empty while the last job is still in progress.
  // The cap of 200,000 ticks ends the loop if the builder does not settle, and the caller gets no
  // sign of that.
  for (int k = 0; k < 200000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k) RouterTick();
}

// Source and destination are the same handle, so the object sees itself as the sender. Work that
// the message passes to the system builder is not waited for; a caller that needs it finished runs
// RunBuilder afterwards.
void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  cVIDurMessage message(length);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = destination;
  message.mMethod = method;
  for (VX_NET_DATA_SCALE i = 0; i < length; ++i) message.SetDataBufferUBYTE(bytes[i], i);
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

struct sWorld {
  sWorld() : mConfiguration(32, 32) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(16);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    // Both sinks exist under their fixed names before the manager is made.
    mRepeater.reset(new cCountingSink("Metering Repeater", 2000));
    mScenes.reset(new cCountingSink("Unit Scene Manager", 14));
    mManager.reset(
        new cLevelSensingSoftSwitches(cLevelSensingSoftSwitches::OBJECT_NAME, *mStorage, mConfiguration));
    // Every entry presses and releases a scene.
    for (int entry = 0; entry < cLevelSensingSoftSwitches::ENTRIES; ++entry)
      for (VX_NET_DATA_SCALE method :
           {cLevelSensingSoftSwitches::METHOD_PRESS, cLevelSensingSoftSwitches::METHOD_RELEASE}) {
        // Press and release of one entry carry the same four bytes. The last byte is the entry
        // number, so no two entries ask for the same scene.
        const UBYTE scene[] = {cSoftControlSetting::SCENE_RECALL, 1, 0, UBYTE(entry)};
        Post(mManager->GetHandle(), VX_NET_DATA_SCALE(method + entry), scene, sizeof(scene));
      }
    // Finishes the building that the setup caused, so that it does not fall into the first timed
    // round.
    RunBuilder();
  }
  // The manager goes before the sinks, and the builder then works off what their removal queued.
  // This has to happen while the router still exists, so UninitialiseSyscall comes last.
  ~sWorld() {
    mManager.reset();
    mScenes.reset();
    mRepeater.reset();
    RunBuilder();
    UninitialiseSyscall();
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cCountingSink> mRepeater;
  tOwned<cCountingSink> mScenes;
  tOwned<cLevelSensingSoftSwitches> mManager;
};

void LevelSensingNewMixerConfiguration(benchmark::State& state) {
  sWorld world;
  // Read after the world is complete, so the links made during setup are left out.
  const ULONG before = gSystemBuilder->GetMadeCount();
  long rounds = 0;
  for (auto _ : state) {
    world.mManager->NewMixerConfiguration();
    RunBuilder();
    ++rounds;
  }
  // Average links made per configuration change; the test of rounds avoids a division by zero when
  // the loop did not run.
  state.counters["links"] = rounds ? double(gSystemBuilder->GetMadeCount() - before) / double(rounds) : 0.0;
}
BENCHMARK(LevelSensingNewMixerConfiguration)->Unit(benchmark::kMillisecond)->UseRealTime();

void LevelSensingMeterMessage(benchmark::State& state) {
  sWorld world;
  const VX_NET_DATA_SCALE led = world.mManager->GetLED(0)->GetHandle();
  // Levels are signed 16-bit values, high byte first, with 256 steps to a dB: 0xEE00 is -4608, and
  // -4608 / 256 = -18.
  const UBYTE on[] = {0xEE, 0x00};   // -18 dB
  const UBYTE off[] = {0xE0, 0x00};  // -32 dB
  long k = 0;
  for (auto _ : state) {
    // Only each 64th message carries the on level, the first at k = 64; the other 63 repeat the
    // off level, so mostly the cost of an unchanged level is measured.
    Post(led, cLevelSensingSoftLED::METER_LEVEL, (++k % 64) ? off : on, 2);
  }
}
BENCHMARK(LevelSensingMeterMessage);

void ChromaticMeterLevel(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    QTemporaryDir dir;
    cNonVolatileStorageManager storage(dir.filePath("nvs.bin"), 0x10000, false, true);
    tOwned<cChromaticMeter> meter(new cChromaticMeter(cChromaticMeter::OBJECT_NAME, storage));
    tOwned<cCountingSink> led(new cCountingSink("Front Panel RGB LED", 4));
    {
      // The lock covers the subscription alone and is released before the loop, where Post polls
      // the router.
      cSyscallLocker lock;
      meter->AddObjectToInformList(LOCAL_CONNECTION_ID, led->GetHandle(), 4099, cChromaticMeter::COLOUR, 0, 0,
                                   false);
    }
    long k = 0;
    for (auto _ : state) {
      // Runs from -1 down to -16999, then 0, and starts again, so the value stays within an SWORD
      // and nearly every message brings a new level.
      const SWORD level = SWORD(-(++k % 17000));
      // High byte first: -16999 is 0xBD99 and is sent as BD 99.
      const UBYTE bytes[] = {UBYTE(UWORD(level) >> 8), UBYTE(level)};
      Post(meter->GetHandle(), cChromaticMeter::M_METER_LEVEL, bytes, 2);
    }
    // A total over the whole run, not a rate: it counts the messages that reached the sink, which
    // can be compared with the number of levels sent.
    state.counters["colours"] = double(led->mCount);
  }
  // Runs after the inner block has destroyed the meter, the sink and the storage.
  UninitialiseSyscall();
}
BENCHMARK(ChromaticMeterLevel);

// The audio core of a 64-channel unit with rooms 0-15 on zones 0-15.
struct sRoomWorld {
  sRoomWorld() {
    mUnit.reset(new cUnitUnderTest(*mFiles.mStorage, ZMX_64_VOSKER, 16));
    RunBuilder();
    mCombiner = mUnit->mCore->GetRoomCombiner();
    Zones(0);
  }
  // Gives room r the zone (first + r) % 16. With first = 3, room 0 gets zone 3, room 12 zone 15
  // and room 13 zone 0. Table entries after the sixteenth stay 0.
  void Zones(int first) {
    UBYTE table[cRoomCombinerController::ZONES_LENGTH] = {};
    for (int r = 0; r < 16; ++r) table[r] = UBYTE((first + r) % 16);
    Post(mCombiner->GetHandle(), cRoomCombinerController::ASSIGNED_ZONES, table, sizeof(table));
    RunBuilder();
  }
  // Declared before mUnit, so the storage that the unit was given outlives it.
  cRouterAndStorage mFiles;
  std::unique_ptr<cUnitUnderTest> mUnit;
  // Borrowed from the unit's core; not to be used once mUnit is reset.
  cRoomCombinerController* mCombiner = nullptr;
};

void RoomZoneTableChange(benchmark::State& state) {
  sRoomWorld world;
  int first = 0;
  const ULONG before = gSystemBuilder->GetMadeCount();
  long rounds = 0;
  for (auto _ : state) {
    // The constructor sent the table for 0, so starting at 1 makes each table differ from the one
    // before. The sequence repeats after 16 rounds.
    world.Zones(++first);
    ++rounds;
  }
  state.counters["links"] = rounds ? double(gSystemBuilder->GetMadeCount() - before) / double(rounds) : 0.0;
  world.mUnit.reset();
}
BENCHMARK(RoomZoneTableChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void RoomDividerOpenAndClose(benchmark::State& state) {
  sRoomWorld world;
  const VX_NET_DATA_SCALE dividers = world.mCombiner->GetDividers()->GetHandle();
  const UBYTE open = 0, closed = 1;
  for (auto _ : state) {
    // Both posts use method 4096 + 48 + 4 = 4148 and so act on the same divider, which is closed
    // again at the end of each iteration. The builder is not run here, so the time covers the two
    // messages and their polls.
    Post(dividers, 4096 + 16 * 3 + 4, &open, 1);
    Post(dividers, 4096 + 16 * 3 + 4, &closed, 1);
  }
  world.mUnit.reset();
}
BENCHMARK(RoomDividerOpenAndClose)->Unit(benchmark::kMicrosecond);

}  // namespace

// The syscall layer is not started here, because the benchmarks bring it up and take it down with
// their own worlds.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
