// The MIDI parser: one 1024-byte tick of fader NRPN from a local link (nothing taken, so
// all of it is passed on as one batch to a subscriber), and one 39999-byte network
// message of the same MIDI with its untaken messages written to the link.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <vector>

#include "MIDI/MIDIManager.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Fader moves as NRPN under running status (63 n 62 n 06 v 26 v), size bytes of them;
// the B0 status comes first when asked.
std::vector<UBYTE> FaderNRPN(size_t size, bool withStatus) {
  std::vector<UBYTE> out;
  if (withStatus) out.push_back(0xB0);
  for (UBYTE n = 0; out.size() < size; ++n) {
    const UBYTE move[] = {0x63, UBYTE(n & 0x7F), 0x62, UBYTE((n * 3) & 0x7F), 0x06, 0x40, 0x26, UBYTE(n & 0x7F)};
    for (size_t i = 0; i < sizeof(move) && out.size() < size; ++i) out.push_back(move[i]);
  }
  return out;
}

class cRepeatingLink : public cAbstractMIDISendReceiver {
public:
  explicit cRepeatingLink(std::vector<UBYTE> bytes) : mBytes(std::move(bytes)) {}
  UWORD GetData(UBYTE* destination) override {
    std::copy(mBytes.begin(), mBytes.end(), destination);
    return UWORD(mBytes.size());
  }
  void SendData(UBYTE*, UWORD length) override { mWritten += length; }
  std::vector<UBYTE> mBytes;
  size_t mWritten = 0;
};

class cCountingSink : public cNetObject {
public:
  cCountingSink() : cNetObject("MIDI Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == cMIDIManager::MIDI_DATA) ++mBatches;
    else cNetObject::EntrypointMessage(message);
  }
  long mBatches = 0;
};

struct sRouter {
  sRouter() { InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false); }
  ~sRouter() { UninitialiseSyscall(); }
};

void LocalStreamTick(benchmark::State& state) {
  sRouter router;
  // 128 whole moves a tick, under the status the first byte set.
  cRepeatingLink link(FaderNRPN(1024, false));
  tOwned<cMIDIManager> manager(new cMIDIManager("MIDI Bench", &link, 1));
  tOwned<cCountingSink> sink(new cCountingSink);
  {
    cSyscallLocker lock;
    manager->AddObjectToInformList(LOCAL_CONNECTION_ID, sink->GetHandle(), cMIDIManager::MIDI_DATA,
                                   cMIDIManager::MIDI_DATA, 0, 0, false);
  }
  {
    cSyscallLocker lock;
    manager->ProcessMessage(0xB0);
  }
  gRegistryRouter->SyscallPoll();
  for (auto _ : state) {
    {
      cSyscallLocker lock;
      manager->ActionTick();
    }
    gRegistryRouter->SyscallPoll();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 1024);
  state.counters["batches_per_tick"] = double(sink->mBatches) / double(state.iterations());
  sink.reset();
  manager.reset();
}
BENCHMARK(LocalStreamTick);

void NetworkMessage(benchmark::State& state) {
  sRouter router;
  cRepeatingLink link({});
  tOwned<cMIDIManager> manager(new cMIDIManager("MIDI Bench", &link, 1));
  const std::vector<UBYTE> bytes = FaderNRPN(cMIDIManager::MAX_BATCH, true);
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), message.GetDataBuffer());
  message.mMethod = cMIDIManager::MIDI_DATA;
  {
    cSyscallLocker lock;
    for (auto _ : state) {
      manager->OffNodeMessage(message);
      benchmark::DoNotOptimize(link.mWritten);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  manager.reset();
}
BENCHMARK(NetworkMessage);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
