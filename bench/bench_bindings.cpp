// Library bindings: one mix-level array of a 64-mix unit (640 levels) through a meter
// lookup with its exchange, one processed message over 1000 live meter drivers of one
// lookup, and one 16-character text set on a string driver's net object with one
// subscriber (delivery included).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "MeterHub.h"
#include "QtStringDriver.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

std::vector<UBYTE> Levels(int count, int first, int step) {
  std::vector<UBYTE> bytes;
  for (int i = 0; i < count; ++i) {
    const int v = first + (i * step) % 20000;
    bytes.push_back(UBYTE(UWORD(v) >> 8));
    bytes.push_back(UBYTE(v));
  }
  return bytes;
}

// Two arrays taken in turn: every element rises or falls with every message.
void BM_ProcessLevelsOf64Mixes(benchmark::State& state) {
  cMeterHubLookup lookup(640);
  const std::vector<UBYTE> a = Levels(640, -20000, 37);
  const std::vector<UBYTE> b = Levels(640, -12000, 53);
  long messages = 0;
  for (auto _ : state) {
    const std::vector<UBYTE>& levels = (messages & 1) ? b : a;
    lookup.ProcessLevels(levels.data(), VX_NET_DATA_SCALE(levels.size()), 640);
    if ((++messages & 4095) == 0) {
      state.PauseTiming();  // the queued hand-overs to the GUI thread
      QCoreApplication::sendPostedEvents();
      state.ResumeTiming();
    }
  }
  QCoreApplication::sendPostedEvents();
  state.counters["levels_per_s"] = benchmark::Counter(640.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessLevelsOf64Mixes);

// Every driver's element changes with every message: each compares, caches and signals.
void BM_MeteringProcessedOverThousandDrivers(benchmark::State& state) {
  cMeterHubLookup lookup(640);
  std::vector<cMeterHubDriver*> drivers;
  long changed = 0;
  for (int i = 0; i < 1000; ++i) {
    drivers.push_back(new cMeterHubDriver(&lookup, i % 640, -18432, 0, true));
    QObject::connect(drivers.back(), &cMeterHubDriver::StateChanged, [&changed] { ++changed; });
  }
  const std::vector<UBYTE> a = Levels(640, -20000, 37);
  const std::vector<UBYTE> b = Levels(640, -12000, 53);
  long messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<UBYTE>& levels = (messages++ & 1) ? b : a;
    lookup.ProcessLevels(levels.data(), VX_NET_DATA_SCALE(levels.size()), 640);
    state.ResumeTiming();
    emit lookup.meteringProcessed();
  }
  state.counters["signals_per_message"] = double(changed) / double(state.iterations());
  QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_MeteringProcessedOverThousandDrivers)->Unit(benchmark::kMicrosecond);

class cSubscriber : public cNetObject {
 public:
  cSubscriber() : cNetObject("Bench Text Subscriber", 1) {}
  void EntrypointMessage(cVIDurMessage& message) override { mLength += message.GetLength(); }
  long mLength = 0;
};

// Two texts in turn, so every set differs from the stored one and is sent.
void BM_SetStringWithOneSubscriber(benchmark::State& state) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  {
    cQtSignalSlotStringDriver driver("Bench Text");
    std::unique_ptr<cSubscriber> subscriber;
    {
      cSyscallLocker lock;
      subscriber.reset(new cSubscriber());
      driver.NetObject()->AddObjectToInformList(LOCAL_CONNECTION_ID, subscriber->GetHandle(), PARAMETER_BASE,
                                                PARAMETER_BASE, 0, 0, false);
    }
    const QString texts[2] = {QStringLiteral("Main Hall Left 1"), QStringLiteral("Main Hall Left 2")};
    long sets = 0;
    for (auto _ : state) {
      driver.NetObject()->SetString(texts[sets++ & 1]);
      gRegistryRouter->SyscallPoll();
    }
    state.counters["bytes_per_set"] = double(subscriber->mLength) / double(state.iterations());
    cSyscallLocker lock;
    subscriber->Unregister();
    subscriber.reset();
  }
  UninitialiseSyscall();
}
BENCHMARK(BM_SetStringWithOneSubscriber);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
