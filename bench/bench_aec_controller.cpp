// "AEC Controller": the cost of queueing a host command behind 500 queued entries (the
// linear coalescing search under the lock the tick also takes), the tick's framing of one
// transfer (the time it holds that lock), and a client's parameter change through the
// router to the simulated card (CPU time and ticks until the card has it).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "Expansion/AECChannel.h"
#include "Expansion/AECController.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedAECCard.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cControllerBench {
public:
  explicit cControllerBench(cSPIMasterBase* spi) {
    cFileLocations::SetDataRoot(mRoot.path());
    QDir().mkpath(cFileLocations::PersistentDataDirectory());
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    SetTraceSink([](const char*, void*) {}, nullptr);
    mStorage.reset(new cNonVolatileStorageManager(mRoot.filePath("nvs.bin"), 0x20000, false, true));
    cSyscallLocker lock;
    mController.reset(new cAECController(spi, *mStorage, "AEC Controller", AEC16_MODE_ECHO_CANCELLING));
  }
  ~cControllerBench() {
    {
      cSyscallLocker lock;
      mController.reset();
    }
    mStorage.reset();
    UninitialiseSyscall();
    cFileLocations::ResetConfiguration();
    SetTraceSink(nullptr, nullptr);
  }
  void Flush() {
    for (int k = 0; k < 400 && mController->GetAECQueueSize(0) + mController->GetAECQueueSize(1) > 0; ++k)
      mController->TickEvent();
  }

  QTemporaryDir mRoot;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cAECController> mController;
};

// 500 distinct entries queued for FPGA 0; the command replaces the last one.
void BM_AECEnqueueBehind500(benchmark::State& state) {
  cControllerBench bench(nullptr);
  bench.Flush();
  int queued = 0;
  for (ULONG command = 27; queued < 500; ++command)
    for (UBYTE channel = 0; channel < 6 && queued < 500; ++channel, ++queued)
      bench.mController->AddAECCommandToQueue(channel, eHostCommand(command), 0, false);
  const sHostMessage last = bench.mController->GetAECQueue(0).back();
  ULONG value = 0;
  for (auto _ : state)
    bench.mController->AddAECCommandToQueue(last.mChannel, eHostCommand(last.mCommand), ++value, false);
  state.counters["queued"] = double(bench.mController->GetAECQueueSize(0));
}
BENCHMARK(BM_AECEnqueueBehind500);

// One echo-canceller tick framing eight messages, without an SPI master: what the tick
// does under the queue lock.
void BM_AECTickFraming(benchmark::State& state) {
  cControllerBench bench(nullptr);
  bench.Flush();
  ULONG value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (UBYTE channel = 0; channel < 8; ++channel)
      bench.mController->AddAECCommandToQueue(UBYTE(channel < 6 ? channel : channel + 4), HOST_FAR_END_TRIM, ++value,
                                              false);
    state.ResumeTiming();
    bench.mController->TickEvent();
    bench.mController->TickEvent();
  }
}
BENCHMARK(BM_AECTickFraming);

// A client's far-end trim for channel 12 (FPGA 1) through the router, then ticks until
// the card model has taken it. "ticks" counts the 20 ms ticks it waited.
void BM_AECParameterToCard(benchmark::State& state) {
  cSimulatedSPIMaster spi;
  cSimulatedAECCard card{sSimulatedAECCardSettings(), QString()};
  spi.RegisterDevice(SPI_CS_9, &card);
  {
    cControllerBench bench(&spi);
    bench.Flush();
    std::vector<UBYTE> reply;
    card.Request({2, 1}, reply);
    cAECNetObject* channel = bench.mController->GetAECChannel(11);
    UWORD gain = 0x8000;
    double ticks = 0;
    for (auto _ : state) {
      ++gain;
      cVIDurMessage message(2);
      message.SetDataBufferUWORD(gain, 0);
      message.mConnectionId = LOCAL_CONNECTION_ID;
      message.mDestination = channel->GetHandle();
      message.mSource = channel->GetHandle();
      message.mMethod = 4097;
      gRegistryRouter->PostLocalMessage(message);
      gRegistryRouter->SyscallPoll();
      for (int k = 1; k <= 4; ++k) {
        bench.mController->TickEvent();
        card.Request({2, 1}, reply);
        if (reply.size() > 2) {
          ticks += k;
          break;
        }
      }
    }
    state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
  }
  spi.RegisterDevice(SPI_CS_9, nullptr);
}
BENCHMARK(BM_AECParameterToCard);

}  // namespace

BENCHMARK_MAIN();
