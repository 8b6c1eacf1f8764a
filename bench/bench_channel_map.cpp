// Channel mapper benchmarks on the 64-channel router image (and the 32/16 driver): a full
// re-patch after a mixer-configuration change, one driver tick with 1, 100 and every map
// entry changed, and input trim updates.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Syscall.h"

namespace {

class cChannelMapBench {
public:
  explicit cChannelMapBench(bool vosker) : mConfiguration(64, 64) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mConfiguration.SetZonesInUse(32);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, true, true));
    const UBYTE channels = vosker ? 64 : 32;
    mDriver.reset(new cZynqChannelMapperDriver(mRouter, *mStorage, mConfiguration, nullptr, channels, channels,
                                               EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT, vosker));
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

}  // namespace

BENCHMARK_MAIN();
