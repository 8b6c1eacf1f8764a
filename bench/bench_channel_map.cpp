// Channel mapper benchmarks on the 64-channel router image (and the 32/16 driver): a full
// re-patch after a mixer-configuration change, one driver tick with 1, 100 and every map
// entry changed, input trim updates, a status with every table changed, a mixer-
// configuration change on both families and a client's input patch up to the router.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

class cChannelMapBench {
public:
  explicit cChannelMapBench(bool vosker, eAEC16Mode mode = AEC16_MODE_DEFAULT) : mConfiguration(64, 64) {
    // A system builder takes the links the mapper queues (never run here).
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(32);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    const UBYTE channels = vosker ? 64 : 32;
    cSyscallLocker lock;
    mDriver.reset(new cZynqChannelMapperDriver(mRouter, *mStorage, mConfiguration, nullptr, channels, channels,
                                               EXPANSION_MODULE_NONE, false, mode, vosker));
    mDriver->TickEvent();
  }
  ~cChannelMapBench() {
    mDriver.reset();
    mStorage.reset();
    UninitialiseSyscall();
  }
  cChannelMapper* Mapper() { return mDriver->GetChannelMapper(); }

  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cSimulatedRouter mRouter;
  tOwned<cZynqChannelMapperDriver> mDriver;
};

// Every table re-patched, half the local outputs' zones gone and back each time.
void BM_FullRepatch(benchmark::State& state) {
  cChannelMapBench bench(true);
  bool fewer = false;
  for (auto _ : state) {
    bench.mConfiguration.SetZonesInUse(fewer ? 6 : 32);
    fewer = !fewer;
    bench.Mapper()->NewMixerConfiguration();
    bench.Mapper()->ConfigureInputInsertReturn1PatchBay();
    bench.Mapper()->ConfigureInputInsertReturn2PatchBay();
    bench.Mapper()->ConfigureZoneInsertReturnPatchBay();
    bench.Mapper()->ConfigureFixedRouting(EXPANSION_MODULE_NONE);
  }
}
BENCHMARK(BM_FullRepatch);

// One driver tick with n map entries changed (the 32/16 map of 2048 positions).
void BM_DriverTick(benchmark::State& state) {
  cChannelMapBench bench(false);
  const int changed = int(state.range(0));
  const UWORD size = bench.Mapper()->GetMapSize();
  UWORD element = 0;
  for (auto _ : state) {
    state.PauseTiming();
    element = UWORD((element + 1) & 0x3F);
    for (int k = 0; k < changed; ++k)
      bench.Mapper()->SetChannelMap(UWORD(k * size / changed), RouterStructures::sChannelMap{0, 0, 0, 1, 0, element, 0, 0});
    state.ResumeTiming();
    bench.mDriver->TickEvent();
  }
}
BENCHMARK(BM_DriverTick)->Arg(1)->Arg(100)->Arg(2048);

void BM_TrimUpdates(benchmark::State& state) {
  cChannelMapBench bench(false);
  GAIN gain = 0;
  for (auto _ : state) {
    gain = GAIN(gain == 0 ? -256 : 0);
    for (UBYTE input = 0; input < 12; ++input) bench.Mapper()->SetUnitInputGain(input, gain);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 12);
}
BENCHMARK(BM_TrimUpdates);

void PutSource(cVIDurMessage& message, VX_NET_DATA_SCALE& at, int type, int number) {
  message.SetDataBufferUBYTE(UBYTE(type), at);
  message.SetDataBufferUWORD(UWORD(number), at + 1);
  at += 3;
}

// A version-3 status of the unit's size with every entry of every table from one of two
// sets (variant 0 or 1), all valid.
cVIDurMessage EveryTableStatus(cChannelMapper& mapper, int variant) {
  const int n = mapper.GetNumberOfInputs();
  const int z = mapper.GetNumberOfZones();
  const bool orvix = mapper.GetMapSize() == cChannelMapper::MAP_SIZE_VOSKER;
  cVIDurMessage message(mapper.GetStatusLength());
  VX_NET_DATA_SCALE at = 0;
  message.SetDataBufferUBYTE(3, at++);
  message.SetDataBufferUBYTE(UBYTE(n), at++);
  message.SetDataBufferUBYTE(UBYTE(z), at++);
  message.SetDataBufferUBYTE(orvix ? 1 : 0, at++);
  for (int i = 0; i < n; ++i) PutSource(message, at, AUDIO_SOURCE_PORT_B, i + variant);
  for (int i = 0; i < n; ++i) PutSource(message, at, AUDIO_SOURCE_UNIT_ANALOGUE, (i + variant) % 12);
  for (int i = 0; i < n; ++i) PutSource(message, at, AUDIO_SOURCE_DIRECT_OUTPUT, (i + variant) % n);
  for (int k = 0; k < z; ++k) PutSource(message, at, AUDIO_SOURCE_SERIAL_IO, (k + variant) % 4);
  for (int k = 0; k < 12; ++k) PutSource(message, at, AUDIO_SOURCE_MIXER_OUTPUT, k + variant);
  for (int k = 0; k < 4; ++k) PutSource(message, at, AUDIO_SOURCE_POST_PROCESSING, k + variant);
  for (int k = 0; k < 128; ++k) PutSource(message, at, AUDIO_SOURCE_POST_PROCESSING, (k + variant) % 64);
  if (orvix)
    for (int k = 0; k < 128; ++k) PutSource(message, at, AUDIO_SOURCE_MIXER_OUTPUT, (k + variant) % 32);
  for (int k = 0; k < 256; ++k) PutSource(message, at, AUDIO_SOURCE_INSERT_SEND_2, (k + variant) % n);
  for (int k = 0; k < 256; ++k) PutSource(message, at, AUDIO_SOURCE_INSERT_SEND_1, (k + variant) % n);
  return message;
}

// A scene recall's status with every table changed (feedback-suppression mode, so both
// expansion tables are applied and one is patched); counter: map positions marked.
void BM_SetStatusEveryTableChanged(benchmark::State& state) {
  cChannelMapBench bench(state.range(0) != 0, AEC16_MODE_FEEDBACK_SUPPRESSION);
  cVIDurMessage statuses[2] = {EveryTableStatus(*bench.Mapper(), 0), EveryTableStatus(*bench.Mapper(), 1)};
  int variant = 0;
  int64_t marked = 0;
  for (auto _ : state) {
    variant ^= 1;
    {
      cSyscallLocker lock;
      bench.Mapper()->SetStatus(statuses[variant], true);
    }
    state.PauseTiming();
    marked += bench.Mapper()->WriteChangedMapEntries([](UWORD, const RouterStructures::sChannelMap&) {});
    gSystemBuilder->AbortAllLinksAndExitbusy();
    state.ResumeTiming();
  }
  state.counters["positions"] = benchmark::Counter(double(marked), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SetStatusEveryTableChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A mixer-configuration change (zone count 32 and 6 in turn) on the 32-channel (0) and the
// 64-channel unit (1).
void BM_NewMixerConfiguration(benchmark::State& state) {
  cChannelMapBench bench(state.range(0) != 0, AEC16_MODE_FEEDBACK_SUPPRESSION);
  bool fewer = false;
  for (auto _ : state) {
    bench.mConfiguration.SetZonesInUse(fewer ? 6 : 32);
    fewer = !fewer;
    cSyscallLocker lock;
    bench.Mapper()->NewMixerConfiguration();
  }
}
BENCHMARK(BM_NewMixerConfiguration)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

class cBenchClient : public cNetObject {
public:
  cBenchClient() : cNetObject("Bench Client", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

// A client's 4096 with one input changed, through the router to the mapper, and the next
// driver tick writing the router's map entry (32-channel unit).
void BM_InputPatchRoundTrip(benchmark::State& state) {
  cChannelMapBench bench(false);
  tOwned<cBenchClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cBenchClient);
  }
  cChannelMapper& mapper = *bench.Mapper();
  const UWORD position = UWORD(mapper.GetChannelMapIndex(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 5);
  cVIDurMessage message(VX_NET_DATA_SCALE(3 * mapper.GetNumberOfInputs()));
  VX_NET_DATA_SCALE at = 0;
  for (int i = 0; i < mapper.GetNumberOfInputs(); ++i) PutSource(message, at, AUDIO_SOURCE_UNIT_ANALOGUE, i % 12);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = mapper.GetHandle();
  message.mSource = client->GetHandle();
  message.mMethod = cChannelMapper::METHOD_INPUT_SOURCES;
  UWORD number = 0;
  for (auto _ : state) {
    number = UWORD((number + 1) % 128);
    message.SetDataBufferUBYTE(AUDIO_SOURCE_PORT_B, 15);
    message.SetDataBufferUWORD(number, 16);
    gRegistryRouter->PostLocalMessage(message);
    gRegistryRouter->SyscallPoll();
    bench.mDriver->TickEvent();
    bool written = false;
    ULONG word = 0;
    bench.mRouter.Read(cSimulatedRouter::WINDOW_MAP, position, written, word);
    if ((word & 0x7FF) != number) state.SkipWithError("router entry not written");
  }
}
BENCHMARK(BM_InputPatchRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
