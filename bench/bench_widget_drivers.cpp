// Widgets bound to unit parameters: one action tick over 1000 bound rotaries and over
// 1000 bound switch widgets (each read and compared, nothing changed), and one delta of a
// fader's driver in grid, fine and accelerated mode.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "BasicSwitchImageFactory.h"
#include "FaderWidget.h"
#include "FontManager.h"
#include "MachineLoad.h"
#include "RegistryRouter.h"
#include "RotaryWidget.h"
#include "SwitchWidget.h"
#include "SwitchWidgetDrivers.h"
#include "Syscall.h"
#include "UserControlDrivers.h"
#include "VXCCFormat.h"

namespace {

// Declared first in the benchmarks that use it, so it is destroyed last, after the widgets and
// drivers bound through the router.
struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false); }
  ~sRouter() { UninitialiseSyscall(); }
};

// Posts a tick to the local connection and polls the router in the same thread, so an iteration
// covers the delivery as well as the posting. The widgets must be bound and positioned before the
// call, since the untimed first tick takes their starting values.
void Tick(benchmark::State& state) {
  cVIDurMessage tick(0);
  tick.mConnectionId = LOCAL_CONNECTION_ID;
  tick.mDestination = 0;
  tick.mMethod = M_REG_TICK;
  gRegistryRouter->PostLocalMessage(tick);  // the first tick records every value
  gRegistryRouter->SyscallPoll();
  for (auto _ : state) {
    gRegistryRouter->PostLocalMessage(tick);
    gRegistryRouter->SyscallPoll();
  }
  ReportMachineLoad(state);
}

void BM_TickOverThousandBoundRotaries(benchmark::State& state) {
  sRouter router;
  cVXCCFormat format(cVXCCFormat::GAIN_OFFSET_DB, cVXCCFormat::ONE_DECIMAL_PLACE, false);
  std::vector<std::unique_ptr<cRotaryWidget>> rotaries;
  for (int i = 0; i < 1000; ++i) {
    rotaries.emplace_back(new cRotaryWidget(0));
    const std::string name = "Bench Rotary " + std::to_string(i);
    new cUserControlDriverWrapper(&format, rotaries.back().get(), name.c_str(), 0x6800, 0x9800, false, nullptr, CC,
                                  0, 0, 0);
    // Spreads the positions from 0 to 0.999, for example 0.25 for i = 250. Being set before Tick,
    // they are not seen as changes in the timed loop.
    rotaries.back()->SetPosition(float(i) / 1000.0f);
  }
  Tick(state);
  rotaries.clear();
}
// An iteration serves 1000 rotaries, so a reading of 500 microseconds means 0.5 microseconds per
// rotary.
BENCHMARK(BM_TickOverThousandBoundRotaries)->Unit(benchmark::kMicrosecond);

void BM_TickOverThousandBoundSwitches(benchmark::State& state) {
  sRouter router;
  std::vector<std::unique_ptr<cSwitchWidget>> switches;
  std::vector<std::unique_ptr<cSwitchControlDriverWrapper>> wrappers;
  for (int i = 0; i < 1000; ++i) {
    switches.emplace_back(new cSwitchWidget());
    const std::string name = "Bench Switch " + std::to_string(i);
    wrappers.emplace_back(new cSwitchControlDriverWrapper(switches.back().get(), name.c_str()));
  }
  Tick(state);
  // The wrappers hold plain pointers to the switches, so they must go first.
  wrappers.clear();
  switches.clear();
}
BENCHMARK(BM_TickOverThousandBoundSwitches)->Unit(benchmark::kMicrosecond);

// Argument: 0 grid (divisor 1, step 10), 1 fine (range 100), 2 accelerated (|d| 12, range 0x3000).
void BM_WriteControllerDelta(benchmark::State& state) {
  const int mode = int(state.range(0));
  cFaderWidget fader(0);
  // Modes 0 and 2 share the wide range; the grid set below and the size of the delta tell them
  // apart.
  const UWORD maximum = mode == 1 ? 100 : 0x3000;
  cUserControlCCDeltaDriver driver(nullptr, 0, maximum, false, &fader, false);
  if (mode == 0) driver.SetGrid(1, 10, 0);
  const SWORD delta = mode == 2 ? 12 : 1;
  // Starts at half the range, 50 in fine mode and 6144 in the others, leaving room on both sides.
  driver.WriteControllerValue(maximum / 2);
  bool up = true;
  int n = 0;
  for (auto _ : state) {
    // Negation promotes the value to int; the cast brings it back to the type of the other branch.
    driver.WriteControllerDelta(up ? delta : SWORD(-delta));
    // The direction turns after four writes, so the deltas sent cancel out every eight: in mode 2
    // their sum climbs 12, 24, 36, 48 and then falls back to 0.
    if (++n == 4) {  // stays in the middle of the range
      n = 0;
      up = !up;
    }
  }
  benchmark::DoNotOptimize(fader.GetPosition());
  ReportMachineLoad(state);
}
BENCHMARK(BM_WriteControllerDelta)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which picks the platform plugin; "offscreen"
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  cFontManager::Init(1.0f);
  auto basic = std::make_unique<cBasicSwitchImageFactory>();
  // The global only borrows the factory that basic owns, so it is cleared before basic is
  // destroyed at the end of main.
  gSwitchImageFactory = basic.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  cSwitchImageFactory::DeleteInstance();
  gSwitchImageFactory = nullptr;
  cFontManager::DeleteInstance();
  return 0;
}
