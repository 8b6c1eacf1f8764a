// Feeds arbitrary bytes to the stream parser twice, once whole and once in chunks whose
// size is taken from the first input byte, and checks that both give the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ConnectionBase.h"

namespace {

// FNV-1a over everything the parser hands on.
class cDigestConnection : public cConnectionBase {
public:
  cDigestConnection() { SetConnectionId(7); }

  void VIDurMessageReceived(cVIDurMessage& m) override {
    if (m.GetLength() > VIDUR_MAX_RECEIVE_PAYLOAD || m.GetCapacity() > VIDUR_MAX_RECEIVE_PAYLOAD) abort();
    Mix('M');
    Mix(m.mConnectionId);
    Mix(m.mDestination);
    Mix(m.mSource);
    Mix(m.mMethod);
    Mix(m.GetLength());
    const UBYTE* d = m.GetDataBuffer();
    for (ULONG i = 0; i < m.GetLength(); ++i) Mix(d[i]);
    ++mEvents;
    DeliverReceivedMessage(m, GetConnectionId());
  }

  void CheckDisconnectMessage(UBYTE* data, UWORD length) override {
    if (data == nullptr) abort();
    Mix('U');
    Mix(length);
    ++mEvents;
    UtilMessageReceived(data, length);
  }

  void UtilMessageReceived(UBYTE* data, UWORD length) override {
    for (UWORD i = 0; i < length; ++i) Mix(data[i]);
  }

  uint64_t mDigest = 1469598103934665603ull;
  size_t mEvents = 0;

private:
  void Mix(uint64_t value) {
    mDigest ^= value;
    mDigest *= 1099511628211ull;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] == 0 ? 1 : data[0];
  std::vector<UBYTE> stream(data + 1, data + size);

  cDigestConnection whole;
  if (!stream.empty()) whole.MessageReceived(stream.data(), ULONG(stream.size()));

  // Each chunk is copied to the end of one buffer of the chunk size, so a read past the
  // chunk's end leaves the allocation.
  cDigestConnection chunked;
  std::vector<UBYTE> piece(chunk);
  for (size_t pos = 0; pos < stream.size(); pos += chunk) {
    const size_t n = stream.size() - pos < chunk ? stream.size() - pos : chunk;
    UBYTE* at = piece.data() + (chunk - n);
    memcpy(at, stream.data() + pos, n);
    chunked.MessageReceived(at, ULONG(n));
  }

  if (whole.mDigest != chunked.mDigest || whole.mEvents != chunked.mEvents) abort();
  return 0;
}
