// Port B benchmarks: a scene's "Socket Name Manager" status loaded with 1 and 3
// subscribers of every name (536 informs each), with their delivery; one Orvix PHY poll
// against the slot model, answering at once and stuck (both status waits run out).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "NonVolatileStorage.h"
#include "PortBPlus/PortBCards.h"
#include "PortBPlus/PortBSockets.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Simulation/SimulatedOptionCardSlot.h"
#include "Syscall.h"

namespace {

// Runs two independent measurements on the calling thread. For the socket names, a status message
// is posted to cSocketName and the router is polled until it is idle, which delivers the resulting
// informs to cSink objects whose empty handler adds next to no cost. The world behind this is
// shared by all runs, so each run subscribes its own sinks and has to take them off again. The
// Orvix poll uses only a simulated SPI master and slot.
class cSink : public cNetObject {
public:
  explicit cSink(const char* name) : cNetObject(name, 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, true, true));
    cSyscallLocker lock;
    mNames.reset(new cSocketName(cSocketName::OBJECT_NAME, *mStorage));
    mSender.reset(new cSink("Bench Sender"));
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSocketName> mNames;
  tOwned<cSink> mSender;
};

// Built on first use, so a run filtered to the Orvix poll never creates it. It is never deleted,
// which keeps its objects out of static destruction at exit.
sWorld& World() {
  static sWorld* world = new sWorld;
  return *world;
}

void BM_SocketNameSetStatus(benchmark::State& state) {
  sWorld& world = World();
  std::vector<tOwned<cSink>> sinks;
  {
    cSyscallLocker lock;
    const char* names[] = {"Bench PC 1", "Bench PC 2", "Bench PC 3"};
    for (int s = 0; s < state.range(0); ++s) {
      sinks.emplace_back(new cSink(names[s]));
      // One subscription per name, source and destination parameter being the same; three sinks
      // make 3 × 536 = 1608 informs per status.
      for (int k = 0; k < cSocketName::NAMES; ++k)
        world.mNames->AddObjectToInformList(LOCAL_CONNECTION_ID, sinks.back()->GetHandle(),
                                            VX_NET_DATA_SCALE(PARAMETER_BASE + k), VX_NET_DATA_SCALE(PARAMETER_BASE + k),
                                            0, 0, false);
    }
  }
  cVIDurMessage status(cSocketName::STATUS_LENGTH);
  status.SetDataBufferUBYTE(1, 0);
  // Text in a 17-byte cycle: 12 letters, then 5 zeros. Byte 11 is 'L', bytes 12 to 16 are zero and
  // byte 17 is 'R'.
  for (VX_NET_DATA_SCALE i = 1; i < cSocketName::STATUS_LENGTH; ++i)
    status.SetDataBufferUBYTE(UBYTE((i % 17) < 12 ? 'A' + i % 26 : 0), i);
  status.mConnectionId = LOCAL_CONNECTION_ID;
  status.mDestination = world.mNames->GetHandle();
  status.mSource = world.mSender->GetHandle();
  status.mMethod = M_ALL_SET_CURRENT_STORE;
  for (auto _ : state) {
    gRegistryRouter->PostLocalMessage(status);
    // Informs may join the queue only while the status is being handled, so polling goes on until
    // a poll returns 0.
    while (gRegistryRouter->SyscallPoll() > 0) {
    }
  }
  state.SetItemsProcessed(state.iterations() * cSocketName::NAMES * state.range(0));
  cSyscallLocker lock;
  // The name object outlives this run and must not keep handles of deleted sinks. The explicit
  // clear matters too: the lock is released before the vector's own destructor would run.
  for (tOwned<cSink>& sink : sinks) world.mNames->RemoveObjectFromInformLists(LOCAL_CONNECTION_ID, sink->GetHandle());
  sinks.clear();
}
BENCHMARK(BM_SocketNameSetStatus)->Arg(1)->Arg(3);

void BM_OrvixPoll(benchmark::State& state) {
  cSimulatedSPIMaster spi;
  cSimulatedOptionCardSlot slot;
  for (eSPIChipSelect select : {SPI_CS_5, SPI_CS_6, SPI_CS_7}) spi.RegisterDevice(select, &slot);
  sSimulatedOptionCardSettings settings;
  settings.mCardId = 40;
  settings.mPHY = 0x8800;
  slot.Configure(settings);
  // The argument is inverted: 0 means ready, 1 means stuck.
  slot.SetStatusReady(state.range(0) == 0);
  cOrvixOptionCardDriver orvix(&spi, SPI_CS_6, SPI_CS_7, false);
  for (auto _ : state) benchmark::DoNotOptimize(orvix.GetLocalStatus());
}
// 0: the card answers at once; 1: both waits make their 100 reads.
BENCHMARK(BM_OrvixPoll)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
