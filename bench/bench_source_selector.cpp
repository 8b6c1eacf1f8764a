// The zones' source selectors of a 64-channel unit: the 64 selectors built with their
// 64 links each queued, and one full send of a selector (sources, 20 names, 20 colours,
// 20 on levels) delivered to a subscriber of every parameter.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <vector>

#include "NetObject.h"
#include "RegistryRouter.h"
#include "SourceSelectorBackend.h"
#include "Syscall.h"
#include "SystemBuilder.h"

namespace {

// Measures building the selectors with their links queued, and sending one selector's settings to
// a subscriber. The first benchmark never lets the system builder run: it compares request counts,
// then aborts the links. The second subscribes a counting sink to every parameter and polls the
// router after each send. Both use the router that main starts once, and both flush deferred
// deletions by hand because no event loop runs.
const int ZONES = 64;
// The sources list, the two fade times, the current source, and per slot a level, a name
// and a colour.
const int LINKS_PER_SELECTOR = 4 + 3 * cSourceSelectorBackend::SLOTS;

class cSink : public cNetObject {
 public:
  cSink() : cNetObject("Bench Selector Subscriber", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= PARAMETER_BASE) ++mReceived;
  }
  long mReceived = 0;
};

void BM_Construct64SourceSelectorsWithLinksQueued(benchmark::State& state) {
  QObject zone;
  std::vector<QByteArray> local, unit;
  for (int z = 0; z < ZONES; ++z) {
    const QByteArray number = QByteArray::number(z + 1).rightJustified(2, '0');
    // Kept in vectors that outlive the selectors, as these are handed plain pointers to the text.
    local.push_back("U1-SV Source Select Ctlr " + number);
    unit.push_back("Bench Source Select Controller " + number);  // local: no connection
  }
  ULONG queued = 0;
  for (auto _ : state) {
    const ULONG before = gSystemBuilder->GetRequestedCount();
    std::vector<cSourceSelectorBackend*> selectors;
    selectors.reserve(ZONES);
    for (int z = 0; z < ZONES; ++z)
      selectors.push_back(new cSourceSelectorBackend(&zone, nullptr, z, local[size_t(z)].constData(),
                                                     unit[size_t(z)].constData()));
    state.PauseTiming();
    queued = gSystemBuilder->GetRequestedCount() - before;
    // Drops the queued links before their selectors are deleted, so that the next iteration starts
    // with an empty queue. All of this is off the clock.
    gSystemBuilder->AbortAllLinksAndExitbusy();
    for (cSourceSelectorBackend* selector : selectors) delete selector;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["links"] = double(queued);
  // Checks the last iteration's count, so a change in the links per selector shows up as an error
  // and not as a faster result.
  if (queued != ULONG(ZONES * LINKS_PER_SELECTOR)) state.SkipWithError("links not queued");
  state.SetItemsProcessed(state.iterations() * ZONES);
}
BENCHMARK(BM_Construct64SourceSelectorsWithLinksQueued)->Unit(benchmark::kMillisecond);

void BM_SendAllSettingsToASubscriber(benchmark::State& state) {
  auto* selector = new cSourceSelectorBackend(nullptr, nullptr, 0, "U1-SV Source Select Ctlr 01", nullptr);
  std::unique_ptr<cSink> sink(new cSink());
  {
    cSyscallLocker lock;
    for (VX_NET_DATA_SCALE p = 0; p < cSourceSelectorBackend::NUMBER_OF_PARAMETERS; ++p)
      selector->AddObjectToInformList(LOCAL_CONNECTION_ID, sink->GetHandle(), PARAMETER_BASE + p,
                                      PARAMETER_BASE + p, 0, 0, false);
  }
  for (int i = 0; i < cSourceSelectorBackend::SLOTS; ++i)
    selector->AppendSource(cSourceSelectorBackend::SOURCE_INPUT_CHANNEL, i, QStringLiteral("Source %1").arg(i), i);
  gRegistryRouter->SyscallPoll();
  // Cleared after a poll, so that messages from subscribing and from appending the sources are not
  // counted.
  sink->mReceived = 0;
  for (auto _ : state) {
    selector->SendAllSettings();
    gRegistryRouter->SyscallPoll();
  }
  // One sources list plus 20 names, 20 colours and 20 on levels make 61 messages per send.
  if (sink->mReceived != long(state.iterations()) * 61) state.SkipWithError("not every message delivered");
  state.SetItemsProcessed(state.iterations() * 61);
  {
    cSyscallLocker lock;
    // The sink is unregistered under the lock before the selector that informs it is deleted.
    sink->Unregister();
  }
  delete selector;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SendAllSettingsToASubscriber)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // Started once for both benchmarks and ended after the library's shutdown, since neither
  // benchmark sets up a router itself.
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
