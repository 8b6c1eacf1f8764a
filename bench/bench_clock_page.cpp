// The clock page's backends: the second-level zone popup over 150 names, and 100 time
// replies of a local "Date Time Manager", each asked for, decoded and applied through the
// queued slot.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <memory>

#include "DateTimeUIManager.h"
#include "GridSelectionBackend.h"
#include "MachineLoad.h"
#include "NTPBackend.h"
#include "OwnedLater.h"
#include "RegisterTypes.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Answers every time request with one fixed time.
class cTimeSource : public cNetObject {
 public:
  cTimeSource() : cNetObject("Date Time Manager", 3) {}
  ~cTimeSource() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != cDateTimeUIManager::M_GET_DATE_TIME) return;
    // The same 14 bytes answer each request, so decoding costs the same in each of the hundred
    // rounds.
    const UBYTE reply[14] = {0x07, 0xEA, 12, 16, 7, 30, 15, 0x07, 0xEA, 12, 16, 6, 30, 15};
    cVIDurMessage answer(14);
    for (int k = 0; k < 14; ++k) answer.SetDataBufferUBYTE(reply[k], VX_NET_DATA_SCALE(k));
    // The answer retraces the request's path: same connection id, the asker's handle as
    // destination and this object's own as source.
    answer.mMethod = M_REPLY_OK;
    answer.mConnectionId = message.mConnectionId;
    answer.mDestination = message.mSource;
    answer.mSource = GetHandle();
    SyscallSendMessage(answer);
  }
};

// One pass of the router. The time benchmark below needs one pass for the request and a second for
// the reply sent while handling it.
void Drain() { gRegistryRouter->SyscallPoll(); }

void BM_SecondLevelZonePopupOf150(benchmark::State& state) {
  QStringList names;
  // Names run Azone 0, Bzone 1 and so on, with Azone 26 after Zzone 25. Sorted, the 150 share 26
  // first letters: six names each for A to T, five each for U to Z.
  for (int k = 0; k < 150; ++k) names.append(QStringLiteral("%1zone %2").arg(QChar('A' + k % 26)).arg(k));
  names.sort();
  for (auto _ : state) {
    std::unique_ptr<cGridSelectionTabsBackend> popup(cNTPBackend::BuildZonePopup(nullptr, names, 75, nullptr));
    benchmark::DoNotOptimize(popup->grids()->count());
  }
  ReportMachineLoad(state);
}
BENCHMARK(BM_SecondLevelZonePopupOf150)->Unit(benchmark::kMicrosecond);

void BM_HundredTimeReplies(benchmark::State& state) {
  std::unique_ptr<cTimeSource> source;
  tOwnedLater<cDateTimeUIManager> clock;
  {
    cSyscallLocker lock;
    source.reset(new cTimeSource);
    clock.reset(new cDateTimeUIManager(nullptr, nullptr, nullptr));
  }
  // A negative handle means the manager has not found the source yet; at most ten passes are
  // allowed for that.
  for (int k = 0; k < 10 && clock->ManagerHandle() < 0; ++k) Drain();
  Drain();
  QCoreApplication::sendPostedEvents();
  if (clock->ManagerHandle() < 0) {
    state.SkipWithError("Date Time Manager not found");
    return;
  }
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      clock->requestUpdatedTime();
      Drain();  // the request to the source
      Drain();  // its reply to the manager
      // Runs the queued slot that applies the decoded time; a router pass alone does not send
      // posted Qt events.
      QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(clock->hour());
  }
  ReportMachineLoad(state);
  clock.reset();
  // Carries out a pending deferred delete of the clock now, while the source and the router still
  // exist.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cSyscallLocker lock;
  source.reset();
}
BENCHMARK(BM_HundredTimeReplies)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  RegisterTypes();
  // The source and the clock manager both work through the router, so it is up before the first
  // benchmark and goes down after the last.
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
