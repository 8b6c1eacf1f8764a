// The PC's mirror of a unit's patch tables fed arbitrary parameter messages: each record
// is one message. Whatever arrives, every reported change is already in its table and
// within it, an entry changes only to what a message of whole entries said, and reads
// outside a table give no source.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ChannelMapperDiscovery.h"
#include "FuzzInput.h"
#include "Syscall.h"

namespace {

// Replays the input as up to 32 patch-table messages into one mirror and aborts at the first
// broken rule. The mirror checks each change from inside its own callback, while the loop compares
// the number of callbacks and the resulting tables with the payload sent. Each input gets a new
// mirror, but the sink is static because the pointer registered with it stays in use after the
// call returns.
class cSink : public cSyscallSendMessageCallback {
 public:
  bool SendMessageHandler(cVIDurMessage&) override { return true; }
};

class cFuzzMirror : public cChannelMapperDiscovery {
 public:
  cFuzzMirror(UBYTE inputs, UBYTE mixes) : cChannelMapperDiscovery("Fuzz Channel Mapper Mirror", nullptr, inputs, mixes) {}
  void SourceChanged(ePatchType type, UWORD index, sAudioSource source, sAudioSource prior) override {
    if (index >= TableSize(type) || source == prior) abort();
    // The table has to be updated before the callback runs: reading the entry here must give the
    // new source, not the prior one.
    if (GetSourceForPatch(type, index) != source) abort();
    ++mChanges;
  }
  int mChanges = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cSink sink;
  SetSyscallSendMessageCallback(&sink);
  cFuzzInput input(data, size);
  const UBYTE inputs = input.Byte();
  const UBYTE mixes = input.Byte();
  cFuzzMirror mirror(inputs, mixes);
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    const UBYTE method = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mMethod = PARAMETER_BASE + (method % 12);
    message.mDestination = mirror.GetHandle();
    message.mSource = 7;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    const int type = cChannelMapperDiscovery::PatchTypeForParameter(message.mMethod);
    const int before = mirror.mChanges;
    mirror.EntrypointMessage(message);
    const int changes = mirror.mChanges - before;
    // Entries are 3 bytes, so 7 bytes are not whole and must change nothing; an empty payload is
    // whole with no entries.
    const bool whole = payload.size() % cChannelMapperDiscovery::ENTRY_BYTES == 0;
    if (type < 0 && changes != 0) abort();
    if (type >= 0 && (!whole ? changes != 0 : changes > mirror.TableSize(type))) abort();
    if (type >= 0 && whole) {
      // A payload may carry more entries than the table holds: 9 bytes against a table of 2
      // compares min(2, 3) = 2 entries.
      const size_t count = std::min(size_t(mirror.TableSize(type)), payload.size() / 3);
      for (size_t e = 0; e < count; ++e) {
        const sAudioSource s =
            mirror.GetSourceForPatch(cChannelMapperDiscovery::ePatchType(type), UWORD(e));
        // The type byte comes first, then the number with its high byte first: 2, 1, 4 reads as
        // type 2, number 260.
        if (UBYTE(s.mSourceType) != payload[3 * e] || s.mSourceNumber != UWORD(payload[3 * e + 1] << 8 | payload[3 * e + 2]))
          abort();
      }
    }
  }
  // The bound is inclusive, so one type past the last is asked as well, each at the first index
  // beyond its table.
  for (int type = 0; type <= cChannelMapperDiscovery::NUMBER_OF_PATCH_TYPES; ++type) {
    const sAudioSource outside =
        mirror.GetSourceForPatch(cChannelMapperDiscovery::ePatchType(type), UWORD(mirror.TableSize(type)));
    if (outside.mSourceType != AUDIO_SOURCE_NONE || outside.mSourceNumber != 0) abort();
  }
  return 0;
}
