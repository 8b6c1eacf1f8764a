// The scenes page's backend: the bulk reply of 500 scene headers through the queued slot
// into the list, and 1000 header-change notices handled one header request each.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "MessageReaderWriter.h"
#include "OwnedLater.h"
#include "RegisterTypes.h"
#include "SceneManagerBackend.h"
#include "Syscall.h"

namespace {

// Drives the scenes page's backend by hand, with silent sinks in place of the unit's objects and
// no router delivery. NewBackend tells a backend the sinks' handles, and Deliver then calls its
// message entry point directly, posing as the scene manager. Work the backend queues runs only
// when a benchmark sends posted events, so each benchmark decides what falls inside its timing.
// The bulk reply has to be delivered before any header notices, since both kinds of reply use
// M_REPLY_OK.
typedef cSceneManagerBackend B;

// A unit object that takes every request and answers none.
class cSink : public cNetObject {
 public:
  explicit cSink(const char* name) : cNetObject(name, 15) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    // Only methods below NON_PARAMETER_BASE reach the base class; the rest are dropped, so the
    // replies the backend sees are those the benchmarks deliver.
    if (message.mMethod < NON_PARAMETER_BASE) cNetObject::EntrypointMessage(message);
  }
};

struct sUnit {
  tOwned<cSink> mManager;
  tOwned<cSink> mMIDI;
  tOwned<cSink> mPlayback;
  tOwned<cSink> mIP;
  sUnit() {
    cSyscallLocker lock;
    mManager.reset(new cSink(B::UNIT_SCENE_MANAGER));
    mMIDI.reset(new cSink(B::SCENE_CUSTOM_MIDI));
    mPlayback.reset(new cSink(B::PLAYBACK_MANAGER));
    mIP.reset(new cSink(B::CUSTOM_IP_SEND));
  }
};

// A backend told where the unit's four objects are, waiting for the bulk reply (no
// syscall thread runs here: the finds are answered by hand).
tOwnedLater<cSceneManagerBackend> NewBackend(const sUnit& unit) {
  tOwnedLater<cSceneManagerBackend> backend;
  cSyscallLocker lock;
  backend.reset(new cSceneManagerBackend(nullptr));
  for (const tOwned<cSink>* object : {&unit.mManager, &unit.mMIDI, &unit.mPlayback, &unit.mIP})
    backend->FoundObject("", LOCAL_CONNECTION_ID, (*object)->GetHandle());
  return backend;
}

// Overwrites the message's method and addressing, so callers that reuse a prepared reply pass a
// copy. The lock is held for the whole call, as the handler runs on the calling thread.
void Deliver(cSceneManagerBackend& backend, const sUnit& unit, cVIDurMessage& message, VX_NET_DATA_SCALE method) {
  message.mMethod = method;
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = unit.mManager->GetHandle();
  cSyscallLocker lock;
  message.mDestination = backend.GetHandle();
  backend.EntrypointMessage(message);
}

cVIDurMessage AllHeaders() {
  cVIDurMessage message;
  sMessageWriter writer(message);
  for (int n = 0; n < B::SCENES; ++n) {
    cSceneHeader header;
    header.SetName(QByteArray("Preset " + QByteArray::number(n + 1)).constData());
    header.SetDescription("Evening programme, all zones");
    // Every third scene is marked as holding data: numbers 0, 3, 6 and so on.
    header.hasData = n % 3 == 0;
    header.AppendBulkVIDurMessage(writer);
  }
  return message;
}

void BM_BulkOf500HeadersIntoTheList(benchmark::State& state) {
  sUnit unit;
  const cVIDurMessage headers = AllHeaders();
  int collated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tOwnedLater<cSceneManagerBackend> backend = NewBackend(unit);
    int names = 0;
    // Counts by reference, so the backend must be gone before names leaves scope at the end of the
    // iteration.
    QObject::connect(backend.get(), &B::sceneNamesChanged, [&names] { ++names; });
    cVIDurMessage reply = headers;
    state.ResumeTiming();
    Deliver(*backend, unit, reply, M_REPLY_OK);
    // Runs the queued slot that fills the list, inside the timed part; the name read next needs
    // the filled list.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(backend->sceneBackends()->at(499)->name());
    state.PauseTiming();
    QElapsedTimer waited;
    waited.start();
    // Waits untimed for the names signal, for about a second at most. processEvents also serves
    // timers, which sendPostedEvents does not. A signal that never comes adds 0 to the sum,
    // pulling the reported average below 1.
    while (names == 0 && waited.elapsed() < 1000) {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    }
    collated += names;
    backend.reset();
    // Carries out deferred deletions now, while timing is paused, instead of leaving them to a
    // later iteration.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The timer has to be running again when the iteration ends, because the next one begins by
    // pausing it.
    state.ResumeTiming();
  }
  state.counters["sceneNamesChanged per bulk"] = double(collated) / double(state.iterations());
}
BENCHMARK(BM_BulkOf500HeadersIntoTheList)->Unit(benchmark::kMillisecond);

void BM_ThousandHeaderNotices(benchmark::State& state) {
  sUnit unit;
  tOwnedLater<cSceneManagerBackend> backend = NewBackend(unit);
  cVIDurMessage headers = AllHeaders();
  // Answers the bulk request first, so that later replies are taken as answers to single header
  // requests.
  Deliver(*backend, unit, headers, M_REPLY_OK);
  QCoreApplication::sendPostedEvents();
  cSceneHeader changed;
  changed.SetName("Renamed");
  changed.hasData = true;
  cVIDurMessage header;
  changed.CreateVIDurMessage(header);
  for (auto _ : state) {
    for (int k = 0; k < 1000; ++k) {
      cVIDurMessage notice(2);
      // 1000 notices over 500 scenes name each scene twice: k = 0 and k = 500 both give scene 0.
      notice.SetDataBufferUWORD(UWORD(k % B::SCENES), 0);
      Deliver(*backend, unit, notice, B::P_HEADER_CHANGED);
      // The reply follows its notice at once, so header requests do not pile up. Every scene gets
      // the same prepared header.
      cVIDurMessage reply = header;
      Deliver(*backend, unit, reply, M_REPLY_OK);
    }
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(backend->JobState());
  }
  // The backend is deleted while the sinks it knows by handle still exist.
  backend.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_ThousandHeaderNotices)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The application object must exist before the benchmarks process Qt events, and the syscall
  // layer before they create net objects, hence a main of its own here.
  QCoreApplication application(argc, argv);
  RegisterTypes();
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
