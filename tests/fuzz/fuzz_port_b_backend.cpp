// The PC's option-card slot fed arbitrary messages from the unit: each record of the
// input is one message (a selector for the parameter, then the payload). Whatever
// arrives, the card id stays one byte, the card's backend is the one its id asks for and
// no other, and the version is the payload's text up to its NUL.
#include <QCoreApplication>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "MADIBackend.h"
#include "PortBBackend.h"
#include "Syscall.h"
#include "TerrixStatusBackend.h"

namespace {

class cSink : public cSyscallSendMessageCallback {
 public:
  bool SendMessageHandler(cVIDurMessage&) override { return true; }
};

void Check(const cPortBBackend& portB) {
  const int id = portB.optionCardID();
  if (id < 0 || id > 255) abort();
  if ((portB.terrixStatusBackend() != nullptr) != cPortBBackend::IsOrvix(id)) abort();
  if ((portB.madiBackend() != nullptr) != (id == cPortBBackend::MADI_CARD)) abort();
  if (portB.optionCardText().isEmpty()) abort();
  if (!portB.optionCardPresent() && (portB.IsInputChannelAvailable(0) || portB.IsOutputChannelAvailable(0))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_port_b_backend";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static cSink sink;
  SetSyscallSendMessageCallback(&sink);
  static cPortBBackend* portB = [] {
    cPortBBackend::sNaming naming;
    naming.mLocalName = [](const char* local) { return QByteArray("Fuzz ") + local; };
    naming.mUnitPath = [](const char* object) { return QByteArray(object); };
    cSyscallLocker lock;
    return new cPortBBackend(naming);
  }();
  cFuzzInput input(data, size);
  for (int i = 0; i < 16 && !input.Empty(); ++i) {
    const UBYTE selector = input.Byte();
    const VX_NET_DATA_SCALE method = cPortBBackend::CARD_ID + VX_NET_DATA_SCALE(selector % 5);
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mMethod = method;
    message.mDestination = portB->GetHandle();
    message.mSource = 7;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    {
      cSyscallLocker lock;
      portB->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Check(*portB);
    if (method == cPortBBackend::VERSION) {
      size_t end = 0;
      while (end < payload.size() && payload[end] != 0) ++end;
      const QString expected = QString::fromUtf8(reinterpret_cast<const char*>(payload.data()), int(end));
      if (portB->optionCardVersion() != expected) abort();
    }
    if (method == cPortBBackend::CARD_ID && !payload.empty() && portB->optionCardID() != payload[0]) abort();
  }
  return 0;
}
