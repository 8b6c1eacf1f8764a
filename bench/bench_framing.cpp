// Receive parser throughput on a stream of V2 parameter messages (2-byte payloads),
// fed in chunks of a fixed size.
#include <benchmark/benchmark.h>

#include <vector>

#include "ConnectionBase.h"

namespace {

// Feeds one long run of framed messages to a connection in slices of at most the chunk argument
// and times the parsing. ParameterStream packs the frames once, outside the timed loop. Parse then
// passes the same bytes to MessageReceived on each iteration, and parsed messages come back
// through VIDurMessageReceived. One connection serves all iterations and carries its parser state
// from pass to pass, which relies on the stream ending on a frame boundary.
class cCountingConnection : public cConnectionBase {
public:
  void VIDurMessageReceived(cVIDurMessage& m) override {
    ++mMessages;
    mSum += m.GetDataBufferUWORD(0);
  }
  void UtilMessageReceived(UBYTE*, UWORD) override {}
  void CheckDisconnectMessage(UBYTE*, UWORD) override {}

  size_t mMessages = 0;
  ULONG mSum = 0;
};

std::vector<UBYTE> ParameterStream(int frames, bool v2) {
  std::vector<UBYTE> stream;
  cVIDurMessage m(2);
  m.mConnectionId = 1;
  m.mSource = 0x120;
  for (int i = 0; i < frames; ++i) {
    m.mDestination = 0x200 + VX_NET_DATA_SCALE(i % 64);
    m.mMethod = PARAMETER_BASE + VX_NET_DATA_SCALE(i % 16);
    // With 8192 frames the values run from 32768 to 40959, which still fits a UWORD.
    m.SetDataBufferUWORD(UWORD(32768 + i), 0);
    // Sized for a V2 frame and used for V1 frames too, so a V1 frame must not be the longer one.
    UBYTE frame[VIDUR_V2_FRAME_OVERHEAD + 2];
    const ULONG n = v2 ? cConnectionBase::PackageMessageV2(m, frame) : cConnectionBase::PackageMessage(m, frame);
    stream.insert(stream.end(), frame, frame + n);
  }
  return stream;
}

void Parse(benchmark::State& state, bool v2) {
  const size_t chunk = size_t(state.range(0));
  std::vector<UBYTE> stream = ParameterStream(8192, v2);
  cCountingConnection conn;
  for (auto _ : state) {
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      const size_t n = stream.size() - pos < chunk ? stream.size() - pos : chunk;
      conn.MessageReceived(stream.data() + pos, ULONG(n));
    }
    benchmark::DoNotOptimize(conn.mSum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * 8192);
  state.counters["frame_bytes"] = double(stream.size()) / 8192.0;
}

void BM_ParseV2ParameterFrames(benchmark::State& state) { Parse(state, true); }
void BM_ParseV1ParameterFrames(benchmark::State& state) { Parse(state, false); }

}  // namespace

BENCHMARK(BM_ParseV2ParameterFrames)->Arg(1)->Arg(256)->Arg(65536);
BENCHMARK(BM_ParseV1ParameterFrames)->Arg(1)->Arg(256);

BENCHMARK_MAIN();
