// The tools page's analyser: one combined message of the repeater from its arrival to the
// 31 band bandSignals (the hand-over to the GUI thread included), and 62 band meters fed at
// the repeater's rate, as a share of its 20 ms tick.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <vector>

#include "MachineLoad.h"
#include "OwnedLater.h"
#include "QtMeterDrivers.h"
#include "RTABackend.h"
#include "RegisterTypes.h"
#include "Syscall.h"

namespace {

// Only the divisor for the reported share; the loops run as fast as they can and are not paced by
// it.
const double TICK_SECONDS = 0.020;

// The repeater's summary: 31 levels, the loudest band.
cVIDurMessage Summary(VX_NET_DATA_SCALE handle, GAIN offset) {
  // 31 levels of two bytes, high byte first, and one byte for the loudest band make 63.
  cVIDurMessage message(63);
  for (int b = 0; b < cRTANetObject::BANDS; ++b) {
    // Band 0 is at -0x1000 and each band after it 0x80 lower, down to -0x1F00 for band 30 when the
    // offset is 0. Band 0 is therefore the loudest, which byte 62 states.
    const UWORD level = UWORD(GAIN(-0x1000 - 0x80 * b + offset));
    message.SetDataBufferUBYTE(UBYTE(level >> 8), VX_NET_DATA_SCALE(2 * b));
    message.SetDataBufferUBYTE(UBYTE(level & 0xFF), VX_NET_DATA_SCALE(2 * b + 1));
  }
  message.SetDataBufferUBYTE(0, 62);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = handle;
  message.mMethod = PARAMETER_BASE;
  return message;
}

void BM_CombinedAnalyserMessageToBandSignals(benchmark::State& state) {
  tOwnedLater<cRTANetObject> combined;
  {
    cSyscallLocker lock;
    combined.reset(new cRTANetObject("Bench RTA Combined", nullptr));
  }
  // The lambda has no receiver object, so it runs directly in the emitting call. It refers to this
  // local, so the bands must be gone before the function returns.
  long bandSignals = 0;
  for (int b = 0; b < cRTANetObject::BANDS; ++b)
    QObject::connect(combined->Bands()->at(b), &cRTABand::valueChanged, [&bandSignals] { ++bandSignals; });
  // Every band changes on every message.
  cVIDurMessage even = Summary(combined->GetHandle(), 0);
  // The offset 0x40 moves band 0 from -0x1000 to -0x0FC0; sending one message repeatedly would
  // leave the values unchanged.
  cVIDurMessage odd = Summary(combined->GetHandle(), 0x40);
  bool flip = false;
  for (auto _ : state) {
    {
      // The lock covers only the message's arrival and is released before the posted events run.
      cSyscallLocker lock;
      combined->EntrypointMessage(flip ? odd : even);
    }
    // No event loop runs in this program, so the hand-over is delivered here, inside the measured
    // time.
    QCoreApplication::sendPostedEvents();
    flip = !flip;
  }
  // The count must match exactly: 1000 messages need 31000 signals, so a lost or a doubled one
  // fails the run.
  if (bandSignals != long(state.iterations()) * cRTANetObject::BANDS) state.SkipWithError("a band did not signal");
  ReportMachineLoad(state);
  combined.reset();
  // Deferred deletes are asked for by type, since no event loop is there to carry them out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_CombinedAnalyserMessageToBandSignals)->Unit(benchmark::kMicrosecond);

void BM_SixtyTwoBandMetersPerRepeaterTick(benchmark::State& state) {
  std::vector<std::unique_ptr<cQtSignalSlotMeterDriver>> meters;
  {
    cSyscallLocker lock;
    for (int m = 0; m < 2 * cRTANetObject::BANDS; ++m)
      meters.emplace_back(new cQtSignalSlotMeterDriver(QStringLiteral("Bench RTA Meter %1").arg(m).toLatin1().constData(),
                                                       GAIN(0xD000), 0, 0x7FFF, GAIN(0xFD00), false, 1));
  }
  GAIN level = GAIN(-0x1000);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Alternates between two levels, starting with -0x1800, so every update brings each meter a
    // new value.
    level = GAIN(level == -0x1000 ? -0x1800 : -0x1000);
    for (auto& meter : meters) meter->UpdateMeterDisplay(level, level);
    QCoreApplication::sendPostedEvents();
  }
  // Wall time per round divided by the tick: 100 microseconds per round would give 0.005.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["share_of_20ms_tick"] = state.iterations() ? seconds / double(state.iterations()) / TICK_SECONDS : 0.0;
  ReportMachineLoad(state);
  // The meters are destroyed under the lock, as they were made.
  cSyscallLocker lock;
  meters.clear();
}
BENCHMARK(BM_SixtyTwoBandMetersPerRepeaterTick)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application object and the syscall layer must exist before a benchmark posts events or makes
// net objects, and the layer is shut down only after the last one has run.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  RegisterTypes();
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
