// The PC's mirror of a unit's patch tables: one 256-entry table message that changes every
// entry, and one patch change on the input table of a 64-channel unit (checked, stored,
// the whole table sent, and its announcements delivered).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <vector>

#include "ChannelMapperManager.h"
#include "Syscall.h"
#include "VIDurMessage.h"

namespace {

class cCountingMirror : public cChannelMapperDiscovery {
 public:
  cCountingMirror() : cChannelMapperDiscovery("Bench Channel Mapper Mirror", nullptr, 64, 64) {}
  void SourceChanged(ePatchType, UWORD, sAudioSource, sAudioSource) override { ++mChanges; }
  long mChanges = 0;
};

cVIDurMessage TableMessage(UBYTE type) {
  cVIDurMessage message(256 * 3);
  for (VX_NET_DATA_SCALE i = 0; i < 256; ++i) {
    message.SetDataBufferUBYTE(type, 3 * i);
    message.SetDataBufferUWORD(UWORD(i), 3 * i + 1);
  }
  message.mMethod = PARAMETER_BASE + 9;  // the feedback-suppressor inputs
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = 7;
  return message;
}

void BM_TableMessageEveryEntryChanged(benchmark::State& state) {
  cSyscallLocker lock;
  auto mirror = std::make_unique<cCountingMirror>();
  cVIDurMessage tables[2] = {TableMessage(12), TableMessage(13)};
  int k = 0;
  for (auto _ : state) {
    mirror->EntrypointMessage(tables[k]);
    k ^= 1;
  }
  if (mirror->mChanges != long(state.iterations()) * 256) state.SkipWithError("not every entry changed");
  state.SetItemsProcessed(state.iterations() * 256);
  mirror->Unregister();
}
BENCHMARK(BM_TableMessageEveryEntryChanged);

void BM_SetSourceForPatchOnAnInputOf64(benchmark::State& state) {
  std::unique_ptr<cChannelMapperManager> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cChannelMapperManager("Bench Channel Mapper Manager", nullptr, {64, 64, 64}, nullptr));
  }
  UWORD number = 0;
  for (auto _ : state) {
    manager->SetSourceForPatch(cChannelMapperDiscovery::PATCH_INPUT_CHANNEL, UWORD(number % 64),
                               AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, UWORD(number % 63)));
    QCoreApplication::processEvents();  // the queued announcements
    ++number;
  }
  cSyscallLocker lock;
  manager->Unregister();
  manager.reset();
}
BENCHMARK(BM_SetSourceForPatchOnAnInputOf64);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
