// Input channel backends of the PC application: the 64 strips of a 64-channel unit built
// and given their first link pass, and a channel's source changed across source types.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "OwnedLater.h"
#include "InputChannelBackend.h"
#include "ParamHub.h"
#include "SystemBuilder.h"
#include "Syscall.h"

namespace {

// Creates 64 input channel backends on two shared parameter hubs and times either building them
// with their first link pass or changing the source of channel 0. main sets up the router once
// before the benchmarks run, while each benchmark makes its own hubs, which must outlive the
// backends built on them. No event loop runs here, so the teardown code flushes deferred deletions
// itself.
const int INPUTS = 64;

// One router and system builder for the whole run: the link pass queues its links there.
struct sRouter {
  sRouter() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cSyscallLocker lock;
    SetSystemBuilder(new cSystemBuilder("VIDur System Builder", 0, 256,
                                        cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST,
                                        nullptr));
  }
  ~sRouter() { UninitialiseSyscall(); }
};

struct sHubs {
  sHubs() {
    cSyscallLocker lock;
    mMixer = new cParamHub("Bench Mixer Hub", nullptr, 33505);
    mNames = new cParamHub("Bench Input Names", nullptr, 128);
  }
  ~sHubs() {
    // Hands both hubs over for later deletion; the sendPostedEvents call below then carries out
    // the deferred deletes at once.
    sRegistryDeleteLater()(mMixer);
    sRegistryDeleteLater()(mNames);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cParamHub* mMixer;
  cParamHub* mNames;
};

std::vector<cInputChannelBackend*> BuildInputs(sHubs& hubs) {
  std::vector<cInputChannelBackend*> inputs;
  cSyscallLocker lock;
  // Odd channels are passed the one before them, and even channels null. Channel 5 gets channel 4,
  // because back() is read before the new backend is appended.
  for (int i = 0; i < INPUTS; ++i)
    inputs.push_back(new cInputChannelBackend(nullptr, i, i % 2 ? inputs.back() : nullptr, hubs.mNames, hubs.mMixer));
  return inputs;
}

void Release(std::vector<cInputChannelBackend*>& inputs) {
  for (cInputChannelBackend* input : inputs) delete input;
  inputs.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_BuildAndLinkSixtyFourInputs(benchmark::State& state) {
  sHubs hubs;
  for (auto _ : state) {
    std::vector<cInputChannelBackend*> inputs = BuildInputs(hubs);
    for (cInputChannelBackend* input : inputs) input->becameVisible(false);
    // Keeps teardown out of the measured time while still freeing each set before the next is
    // built.
    state.PauseTiming();
    Release(inputs);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAndLinkSixtyFourInputs)->Unit(benchmark::kMillisecond);

void BM_SetSourceAcrossTypes(benchmark::State& state) {
  sHubs hubs;
  std::vector<cInputChannelBackend*> inputs = BuildInputs(hubs);
  struct sSource {
    int mType;
    int mNumber;
  } const sources[] = {{0, 3}, {7, 5}, {8, 9}, {9, 2}, {4, 1}, {1, 0}, {6, 9}, {17, 30}, {5, 0}};
  size_t next = 0;
  for (auto _ : state) {
    const sSource& source = sources[next];
    inputs[0]->SetSource(source.mType, source.mNumber);
    benchmark::DoNotOptimize(inputs[0]->sourceString());
    // Steps through the table and wraps. All nine types differ, so each call changes the type,
    // also from the last entry back to the first.
    next = (next + 1) % (sizeof(sources) / sizeof(sources[0]));
  }
  // The backends go before hubs leaves scope.
  Release(inputs);
}
BENCHMARK(BM_SetSourceAcrossTypes);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  sRouter router;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
