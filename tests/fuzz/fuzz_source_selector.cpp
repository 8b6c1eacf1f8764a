// A zone's source selector fed arbitrary messages from its unit object, mixed with the
// edits QML makes: each record of the input is one step (a selector byte, then a method
// or an edit with its argument, then the payload). Whatever arrives, the list holds one
// item per source in use with its slot as index and the slot's values, at most 20, and
// every name the selector would send fits its 17-byte field.
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "SourceSelectorBackend.h"
#include "Syscall.h"

namespace {

typedef cSourceSelectorBackend S;

class cSink : public cSyscallSendMessageCallback {
 public:
  bool SendMessageHandler(cVIDurMessage&) override { return true; }
};

void Check(const S& selector) {
  const int count = selector.Count();
  if (count < 0 || count > S::SLOTS || selector.sourcesList()->count() != count) abort();
  for (int row = 0; row < count; ++row) {
    const cSourceSelectorSourceBackend* item = selector.sourcesList()->at(row);
    if (!item || item->Index() != row) abort();
    if (item->channel() != selector.SlotChannel(row) || item->channelType() != selector.SlotChannelType(row)) abort();
  }
  for (int slot = 0; slot < S::SLOTS; ++slot) {
    UBYTE field[S::NAME_FIELD_BYTES];
    S::NameField(selector.SlotName(slot), field);
    const size_t length = strnlen(reinterpret_cast<const char*>(field), sizeof(field));
    if (length >= sizeof(field)) abort();
    for (size_t i = length; i < sizeof(field); ++i)
      if (field[i] != 0) abort();
    // The text sent is a prefix of the whole name's local form.
    const QByteArray whole = selector.SlotName(slot).toLocal8Bit();
    if (std::memcmp(field, whole.constData(), std::min(length, size_t(whole.size()))) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_source_selector";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static cSink sink;
  SetSyscallSendMessageCallback(&sink);
  static S* selector = [] {
    cSyscallLocker lock;
    return new S(nullptr, nullptr, 0, "Fuzz Source Select Ctlr 01", nullptr);
  }();
  cFuzzInput input(data, size);
  for (int step = 0; step < 32 && !input.Empty(); ++step) {
    const UBYTE kind = input.Byte();
    const int argument = int(SBYTE(input.Byte()));
    const std::vector<UBYTE> payload = input.Record();
    switch (kind % 8) {
      case 0:
        selector->removeSource(argument);
        break;
      case 1:
        selector->moveSourceUp(argument);
        break;
      case 2:
        selector->moveSourceDown(argument);
        break;
      case 3:
        selector->AppendSource(argument & 3, argument, QString::fromUtf8(reinterpret_cast<const char*>(payload.data()),
                                                                         int(payload.size())), argument);
        break;
      case 4:
        selector->setSourceName(argument, QString::fromUtf8(reinterpret_cast<const char*>(payload.data()),
                                                            int(payload.size())));
        break;
      default: {
        // Methods 0x0F00 to 0x10FF: the selector's own and some either side.
        cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
        SetPayload(message, payload);
        message.mMethod = VX_NET_DATA_SCALE(0x0F00 + ((kind >> 3) & 1) * 0x100 + UBYTE(argument));
        message.mDestination = selector->GetHandle();
        message.mSource = 7;
        message.mConnectionId = LOCAL_CONNECTION_ID;
        {
          cSyscallLocker lock;
          selector->EntrypointMessage(message);
        }
        break;
      }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Check(*selector);
  }
  return 0;
}
