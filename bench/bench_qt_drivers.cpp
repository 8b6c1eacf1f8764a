// Qt drivers of unit parameters: one meter message from the net object to the driver's
// signals, one action tick over 1000 switch and 1000 continuous drivers, one controller
// delta per row of the acceleration table, and one history path rebuild of 499 values.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "QtContinuousControllerDriver.h"
#include "QtMeterDrivers.h"
#include "QtSwitchDrivers.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Feeds the drivers directly on this thread and counts or reads back the result. Where net objects
// are registered by name, an sRouter is declared before the drivers, so that it outlives them and
// the network is still there when they are destroyed. Meter messages go straight into the object's
// entrypoint, while the tick passes through the router's queue. The controller and history
// benchmarks set up no router.
struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false); }
  ~sRouter() { UninitialiseSyscall(); }
};

void BM_MeterMessageToSignals(benchmark::State& state) {
  sRouter router;
  cQtSignalSlotMeterDriver meter("Bench Meter");
  long emitted = 0;
  // These connections are direct, so both counts are up to date when EntrypointMessage returns.
  QObject::connect(&meter, &cQtSignalSlotMeterDriver::MeterValuesChanged, [&](GAIN, GAIN) { ++emitted; });
  QObject::connect(&meter, &cQtSignalSlotMeterDriver::FloatValueChanged, [&](float) { ++emitted; });
  cVIDurMessage message(4);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = meter.GetMeterObject()->GetHandle();
  message.mMethod = cMeterNet::METER_VALUE;
  // Taken once for the whole loop, which keeps the cost of locking out of the figure.
  cSyscallLocker lock;
  GAIN value = -3000;
  for (auto _ : state) {
    value = GAIN(value == -3000 ? -2000 : -3000);  // every message changes the meter
    // Three bytes are used: the signed value in bytes 0 and 1, and a zero in byte 2.
    message.SetLength(3);
    message.SetDataBufferSWORD(value, 0);
    message.SetDataBufferUBYTE(0, 2);
    meter.GetMeterObject()->EntrypointMessage(message);
  }
  state.counters["signals_per_message"] = double(emitted) / double(state.iterations());
}
BENCHMARK(BM_MeterMessageToSignals);

void BM_PollTickOverTwoThousandDrivers(benchmark::State& state) {
  sRouter router;
  std::vector<std::unique_ptr<cQtSignalSlotSwitchDriver>> switches;
  std::vector<std::unique_ptr<cQtSignalSlotContinuousControllerDriver>> controllers;
  for (int i = 0; i < 1000; ++i) {
    const std::string s = "Bench Switch " + std::to_string(i);
    const std::string c = "Bench Controller " + std::to_string(i);
    switches.emplace_back(new cQtSignalSlotSwitchDriver(s.c_str()));
    controllers.emplace_back(new cQtSignalSlotContinuousControllerDriver(c.c_str(), 0, 1000));
  }
  cVIDurMessage tick(0);
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mDestination = 0;
  tick.mMethod = M_REG_TICK;
  // No driver is given a new value inside the loop, so this is the cost of a tick when nothing has
  // changed.
  for (auto _ : state) {
    gRegistryRouter->PostLocalMessage(tick);
    gRegistryRouter->SyscallPoll();
  }
  // Both vectors must be empty before the router's destructor calls UninitialiseSyscall.
  controllers.clear();
  switches.clear();
}
BENCHMARK(BM_PollTickOverTwoThousandDrivers)->Unit(benchmark::kMicrosecond);

// |d| = 3 .. 27 covers each row of the table.
void BM_WriteControllerDelta(benchmark::State& state) {
  cQtSignalSlotContinuousControllerDriver driver(static_cast<const char*>(nullptr), 0, 65535);
  const SWORD delta = SWORD(state.range(0));
  bool up = true;
  // Starting in the middle of 0 to 65535 and alternating the sign keeps the value from marching to
  // one end of the range.
  driver.WriteControllerValue(32768);
  for (auto _ : state) {
    driver.WriteControllerDelta(up ? delta : SWORD(-delta));
    up = !up;
  }
  benchmark::DoNotOptimize(driver.networkValue());
}
BENCHMARK(BM_WriteControllerDelta)->Arg(1)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)->Arg(9)->Arg(11)->Arg(13)
    ->Arg(27);

void BM_HistoryPathRebuild(benchmark::State& state) {
  cHistoryMeterDriver history;
  history.setWidth(500);
  history.setHeight(100);
  // Filled beforehand so that the first timed pass already works on a long history. The values
  // form a sawtooth from 0 down to -49 × 128 = -6272, repeated every 50 entries, which gives the
  // path a varied shape.
  for (int k = 0; k < 499; ++k) history.meterReceivedSlot(GAIN(-(k % 50) * 128));
  GAIN value = 0;
  for (auto _ : state) {
    history.meterReceivedSlot(value);  // one in, the oldest out, the path rebuilt
    value = GAIN(value == 0 ? -3200 : 0);
  }
  // Reported so that a reader can check how many values each rebuild covered.
  state.counters["values"] = double(history.HistorySize());
}
BENCHMARK(BM_HistoryPathRebuild);

}  // namespace

// Qt takes its own options from argv first, then the benchmark library. Nothing is set up for the
// object network here, as each benchmark that needs it has its own sRouter.
int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
