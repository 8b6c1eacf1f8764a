// The assigns hub of a 64-channel unit: built over fresh mixer hubs with its 4096
// crosspoint links queued, and one run-length message describing all 4096 crosspoints
// (decoded, and every list delivered to the tables).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>

#include "OwnedLater.h"
#include "AssignsHub.h"
#include "MessageReaderWriter.h"
#include "ParamHub.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "VIDurMessage.h"

namespace {

// Both benchmarks build their hub from these counts. The 64 * 64 links that the construction
// benchmark expects are written out there and do not follow a change here.
const cAssignsHub::sCounts COUNTS = {64, 64, 12};

// The three hubs an assigns hub is built over, owned here. They are created and handed over for
// deletion under the syscall lock; the deletions themselves run once the lock is released.
struct sMixerHubs {
  sMixerHubs() {
    cSyscallLocker lock;
    mMixer = new cParamHub("Bench Mixer Hub", nullptr, 33505);
    mMixMixer = new cParamHub("Bench Mix Mixer Hub", nullptr, 20544);
    mExpRet = new cParamHub("Bench ExpRet Mixer Hub", nullptr, 10240);
  }
  ~sMixerHubs() {
    {
      cSyscallLocker lock;
      sRegistryDeleteLater()(mMixer);
      sRegistryDeleteLater()(mMixMixer);
      sRegistryDeleteLater()(mExpRet);
    }
    // No event loop runs in this program, so deferred deletions happen only when flushed by hand
    // like this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cAssignsHub::sHubs Hubs() const { return {mMixer, mMixMixer, mExpRet}; }
  cParamHub* mMixer;
  cParamHub* mMixMixer;
  cParamHub* mExpRet;
};

void BM_ConstructAssignsHubOf64WithLinksQueued(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto hubs = std::make_unique<sMixerHubs>();
    state.ResumeTiming();
    cAssignsHub* hub = new cAssignsHub("Bench Assigns Hub", "Bench Unit Mixer", COUNTS, hubs->Hubs());
    state.PauseTiming();
    // Checked before the abort below empties the queue. Without that abort, links would carry over
    // and the next iteration would count more than 4096.
    if (gSystemBuilder->GetQueuedCount() != 64 * 64) state.SkipWithError("links not queued");
    gSystemBuilder->AbortAllLinksAndExitbusy();
    // The assigns hub goes first, while the mixer hubs it was given still exist.
    sRegistryDeleteLater()(hub);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    hubs.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConstructAssignsHubOf64WithLinksQueued)->Unit(benchmark::kMillisecond);

// Alternating runs of one and two crosspoints with changing groups, so every list changes
// from one message to the next.
cVIDurMessage RunLengthMessage(ULONG salt) {
  cVIDurMessage message;
  sMessageWriter writer(message);
  int crosspoint = 0;
  // Two runs cover three crosspoints, so 2730 runs reach 4095 and the last run, of one, ends
  // exactly on 4096: 2731 runs of 5 bytes, 13655 bytes in all.
  for (ULONG k = 0; crosspoint < cAssignsHub::MATRIX_CROSSPOINTS; ++k) {
    const int count = (k % 2) + 1;
    writer.WriteUBYTE(UBYTE(count));
    const ULONG mask = (k * 2654435761u) ^ salt;
    // The low 32 bits of the mask, lowest byte first.
    for (int b = 0; b < 4; ++b) writer.WriteUBYTE(UBYTE(mask >> (8 * b)));
    crosspoint += count;
  }
  message.mMethod = cAssignsHub::RUN_LENGTH_ID;
  message.mConnectionId = LOCAL_CONNECTION_ID;
  return message;
}

void BM_RunLengthMessageFor4096Crosspoints(benchmark::State& state) {
  sMixerHubs hubs;
  cAssignsHub* hub = new cAssignsHub("Bench Assigns Hub", nullptr, COUNTS, hubs.Hubs());
  // The two salts are complements, so for the same run the masks differ in all 32 bits.
  cVIDurMessage messages[2] = {RunLengthMessage(0x0F0F0F0F), RunLengthMessage(0xF0F0F0F0)};
  long changes = 0;
  QObject::connect(hub, &cAssignsHub::crosspointToGroupsChanged, [&changes] { ++changes; });
  int k = 0;
  for (auto _ : state) {
    {
      cSyscallLocker lock;
      hub->EntrypointMessage(messages[k]);
    }
    QCoreApplication::processEvents();  // the queued lists reach the tables
    k ^= 1;
  }
  // Guards against timing messages that change nothing: 10 iterations must give at least 40000
  // signals, slightly under the full 40960.
  if (changes < long(state.iterations()) * 4000) state.SkipWithError("lists did not change");
  state.SetItemsProcessed(state.iterations() * cAssignsHub::MATRIX_CROSSPOINTS);
  sRegistryDeleteLater()(hub);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_RunLengthMessageFor4096Crosspoints)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Posted events and deferred deletions need the application object, so it is created before the
  // syscall layer and outlives it.
  QCoreApplication application(argc, argv);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UninitialiseSyscall();
  return 0;
}
