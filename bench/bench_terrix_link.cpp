// Expansion-link benchmarks: one 20 ms tick of the device manager's scheduler with 0, 100
// and 8192 queued messages (at most 100 transactions and fewer than 256 message bytes a
// tick), a client gain change through the driver base, and the port object's action tick
// publishing all ten positions to a subscriber, with their delivery.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "NonVolatileStorage.h"
#include "Orvix/TerrixDriverBase.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Syscall.h"

namespace {

class cBenchPortDriver : public cTerrixDriverBase {
public:
  cBenchPortDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage)
      : cTerrixDriverBase(spi, SPI_CS_7, "Bench Terrix Port", nullptr, storage) {
    SetWindows(0x0900, 0x0A00);
    for (UBYTE link = 0; link < LINKS; ++link) SetLinkUp(link, true);
    GetDeviceManager()->SetParent(this);
  }
  void UpdateDigitalGain(UWORD) override {}
};

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Bench Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    cSyscallLocker lock;
    mDriver.reset(new cBenchPortDriver(&mSPI, *mStorage));
    mSink.reset(new cSink);
  }
  QTemporaryDir mDir;
  cSimulatedSPIMaster mSPI;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cBenchPortDriver> mDriver;
  tOwned<cSink> mSink;
};

sWorld& World() {
  static sWorld* world = new sWorld;
  return *world;
}

cTerrixDeviceManager::sTerrixMessage BenchMessage() {
  cTerrixDeviceManager::sTerrixMessage message(5, ZOZER_SET_DEVICE_CONFIG, 0);
  message.mExpectsReply = false;
  message.mNeedsMessageId = false;
  return message;
}

void BM_SchedulerTick(benchmark::State& state) {
  sWorld& world = World();
  cTerrixDeviceManager& manager = *world.mDriver->GetDeviceManager();
  const size_t queued = size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    while (manager.QueueSize() < queued) manager.AddMessageToQueue(BenchMessage(), false);
    world.mSPI.Clear();
    state.ResumeTiming();
    world.mDriver->RunLinkTick();
  }
  state.counters["transactions_per_tick"] = double(world.mSPI.GetTransferCounts()[SPI_CS_7]);
}
BENCHMARK(BM_SchedulerTick)->Arg(0)->Arg(100)->Arg(8192);

// Until card configuration queues mic-pre messages, a gain change stops at the driver
// base: lookup, stored word, digital trim and the device look-up.
void BM_GainChange(benchmark::State& state) {
  sWorld& world = World();
  int i = 0;
  for (auto _ : state) {
    world.mDriver->SetGain(UBYTE(i & 0x7F), GAIN((i * 97) % 15360));
    ++i;
  }
}
BENCHMARK(BM_GainChange);

void BM_PublishTenPositions(benchmark::State& state) {
  sWorld& world = World();
  cTerrixNetObject* port = world.mDriver->GetTerrixNetObject();
  {
    cSyscallLocker lock;
    for (UBYTE p = 0; p < ZOZER_POSITIONS; ++p)
      port->AddObjectToInformList(LOCAL_CONNECTION_ID, world.mSink->GetHandle(), 4117 + p, 4117 + p, 0, 0, false);
  }
  for (auto _ : state) {
    for (UBYTE p = 0; p < ZOZER_POSITIONS; ++p) port->TerrixDeviceStatusChanged(p);
    {
      cSyscallLocker lock;
      port->ActionTick();
    }
    gRegistryRouter->SyscallPoll();  // the ten messages delivered
  }
}
BENCHMARK(BM_PublishTenPositions);

}  // namespace

BENCHMARK_MAIN();
