// The Dante option card against the slot model: one tick reading a full burst of card
// messages (64 reads of 4 bytes, the most a tick reads), and a recall that changed all
// 128 preamps draining to the card at one frame per 20 ms tick ("ticks" counts them,
// "card_seconds" is the time that takes on the unit).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "NonVolatileStorage.h"
#include "PortBPlus/PortBDante.h"
#include "PortBPlus/PortBPlus.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Syscall.h"

namespace {

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    for (eSPIChipSelect select : {SPI_CS_6, SPI_CS_7}) mSPI.RegisterDevice(select, &mSlot);
    sSimulatedOptionCardSettings settings;
    settings.mCardId = cPortBPlusManager::CARD_DANTE_128;
    mSlot.Configure(settings);
    cSyscallLocker lock;
    mDriver.reset(new cPortBPlusDante(&mSPI, SPI_CS_6, SPI_CS_7, nullptr, nullptr, settings.mCardId));
    mDriver->CreateNetObjects(*mStorage);
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cSimulatedSPIMaster mSPI;
  cSimulatedOptionCardSlot mSlot;
  std::unique_ptr<cPortBPlusDante> mDriver;
};

sWorld& World() {
  static sWorld* world = new sWorld;
  return *world;
}

void BM_DanteReceiveTick(benchmark::State& state) {
  sWorld& world = World();
  // 21 version messages of 3 reads and one more read: 64 reads in all.
  std::vector<UBYTE> burst;
  for (int k = 0; k < 21; ++k) {
    const std::vector<UBYTE> frame = {'D', 'N', 'T', 'E', 0, 6, 0, 1, 0, 3, 0, 0, 1, UBYTE(k), 0, 0};
    burst.insert(burst.end(), frame.begin(), frame.end() - 4);
  }
  for (int k = 0; k < 4; ++k) burst.push_back(0);
  for (auto _ : state) {
    state.PauseTiming();
    world.mSlot.QueueDanteBytes(burst);
    state.ResumeTiming();
    world.mDriver->TickEvent();
    state.PauseTiming();
    benchmark::DoNotOptimize(world.mDriver->TakeMessages());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(burst.size()));
  state.counters["bytes_per_tick"] = double(burst.size());
}
BENCHMARK(BM_DanteReceiveTick);

void BM_DanteRecallDrain(benchmark::State& state) {
  sWorld& world = World();
  cPortBPlusDanteNetObject* dante = world.mDriver->GetDanteObject();
  int ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      cSyscallLocker lock;
      for (int c = 0; c < cPortBPlusDanteNetObject::CHANNELS; ++c)
        dante->SetParameterUWORD(VX_NET_DATA_SCALE(cPortBPlusDanteNetObject::GAIN + c), UWORD(0x8000 + c));
    }
    state.ResumeTiming();
    const UBYTE start = world.mDriver->GetSendCount();
    for (ticks = 0; ticks < 1000 && UBYTE(world.mDriver->GetSendCount() - start) < 128; ++ticks)
      world.mDriver->TickEvent();
  }
  state.counters["ticks"] = ticks;
  state.counters["card_seconds"] = ticks * 0.020;
}
BENCHMARK(BM_DanteRecallDrain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
