// The simulators' screens: a full front-panel frame (two blocks of 160 x 64, the second
// ending the frame) from the messages to the image the screen item shows, and 1000 LCD
// messages through the queued hand-over to the screen driver's properties.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <vector>

#include "FrontPanelBackend.h"
#include "FrontPanelScreen.h"
#include "MachineLoad.h"
#include "QtLCDScreenDriver.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "VIDurMessage.h"

namespace {

struct sRouter {
  // With a system builder: the links the objects queue are dropped unmade.
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true); }
  ~sRouter() { UninitialiseSyscall(); }
};

cVIDurMessage Message(VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mMethod = method;
  message.SetLength(VX_NET_DATA_SCALE(payload.size()));
  memcpy(message.GetDataBuffer(), payload.data(), payload.size());
  return message;
}

// Rows y to y + 63, every pixel of one colour.
std::vector<UBYTE> HalfScreen(int y, UBYTE shade) {
  std::vector<UBYTE> bytes = {0, UBYTE(y), 160, 64};
  bytes.resize(4 + 160 * 64 * 3, shade);
  return bytes;
}

void BM_FrontPanelFullFrame(benchmark::State& state) {
  sRouter router;
  cFrontPanelBackend* backend = nullptr;
  {
    cSyscallLocker lock;
    backend = cFrontPanelBackend::Make(cFrontPanelBackend::sUnit{});
  }
  gSystemBuilder->AbortAllLinksAndExitbusy();
  cFrontPanelScreen item;
  item.setSize(QSizeF(320, 256));
  item.setBackend(backend);
  cVIDurMessage top[2] = {Message(4115, HalfScreen(0, 10)), Message(4115, HalfScreen(0, 20))};
  cVIDurMessage bottom[2] = {Message(4116, HalfScreen(64, 10)), Message(4116, HalfScreen(64, 20))};
  int k = 0;
  for (auto _ : state) {
    backend->EntrypointMessage(top[k]);
    backend->EntrypointMessage(bottom[k]);
    QCoreApplication::sendPostedEvents();
    if (qGreen(item.Image().pixel(300, 250)) != (k ? 20 : 10)) state.SkipWithError("frame not shown");
    k ^= 1;
  }
  state.counters["bytes"] = double(2 * (4 + 160 * 64 * 3));
  ReportMachineLoad(state);
  item.setBackend(nullptr);
  backend->ReleaseDrivers();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_FrontPanelFullFrame)->Unit(benchmark::kMicrosecond);

void BM_LCDMessagesThroughTheQueuedRoad(benchmark::State& state) {
  sRouter router;
  cQtSignalSlotLCDScreenDriver* driver = nullptr;
  {
    cSyscallLocker lock;
    driver = new cQtSignalSlotLCDScreenDriver("Bench LCD Screen");
  }
  // Texts, colours, widget types, fader and meter values and pan, as a screen manager sends them.
  std::vector<cVIDurMessage> messages;
  for (int i = 0; i < 1000; ++i) {
    switch (i % 5) {
      case 0: messages.push_back(Message(4100, {'I', 'n', 'p', 'u', 't', UBYTE('0' + i % 10), 0})); break;
      case 1: messages.push_back(Message(4096, {UBYTE(i % 8)})); break;
      case 2: messages.push_back(Message(4098, {1, 0, 1, UBYTE(i & 1), 'M', 'u', 't', 'e', 0})); break;
      case 3: messages.push_back(Message(4104, {UBYTE(i)})); break;
      default: messages.push_back(Message(4108, {UBYTE(i)})); break;
    }
  }
  for (auto _ : state) {
    for (cVIDurMessage& message : messages) driver->NetObject()->EntrypointMessage(message);
    QCoreApplication::sendPostedEvents();
    if (driver->midAreaText1() != QStringLiteral("Input5")) state.SkipWithError("texts not shown");
  }
  state.counters["messages"] = 1000;
  ReportMachineLoad(state);
  {
    cSyscallLocker lock;
    delete driver;
  }
}
BENCHMARK(BM_LCDMessagesThroughTheQueuedRoad)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
