// The PC's discovery object fed arbitrary replies, failures and ticks: each record of the
// input is one event. Whatever arrives, the identification record's texts stay terminated
// inside their fields, the state stays in the table, the completion comes at most once and
// the channel counts are those of a known type or zero.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DiscoveryObject.h"
#include "FuzzInput.h"
#include "Syscall.h"

namespace {

// Takes every request the object sends, so nothing leaves the process.
class cSink : public cSyscallSendMessageCallback {
 public:
  bool SendMessageHandler(cVIDurMessage&) override { return true; }
};

class cFuzzDiscovery : public cDiscoveryObjectBase {
 public:
  explicit cFuzzDiscovery(int attempts)
      : cDiscoveryObjectBase("Fuzz Discovery Object", "Fuzz Unit", "Box Identification", 0, attempts) {}
  void InitialEnquiryComplete() override { ++mCompletions; }
  int mCompletions = 0;
};

template <size_t N>
void CheckText(const char (&field)[N]) {
  if (strnlen(field, N) >= N) abort();
}

void Check(const cFuzzDiscovery& d) {
  CheckText(d.mBoxTypeText);
  CheckText(d.mVersionText);
  CheckText(d.mUnitName);
  CheckText(d.mHostPrefix);
  CheckText(d.mRemoteObjectName);
  CheckText(d.mIPAddress);
  CheckText(d.mSubnetMask);
  CheckText(d.mGateway);
  CheckText(d.mDNS1);
  CheckText(d.mDNS2);
  CheckText(d.mLPCVersion);
  CheckText(d.mActualIPAddress);
  CheckText(d.mMACAddress);
  if (d.mState < 0 || d.mState >= cDiscoveryObjectBase::NUMBER_OF_STATES) abort();
  if (d.mCompletions > 1) abort();
  const int inputs = d.mNumberOfInputs;
  if (inputs != 0 && inputs != 64 && inputs != 32 && inputs != 16) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cSink sink;
  SetSyscallSendMessageCallback(&sink);
  cFuzzInput input(data, size);
  cFuzzDiscovery discovery(1 + input.Byte() % 12);
  for (int i = 0; i < 64 && !input.Empty(); ++i) {
    const UBYTE kind = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mDestination = discovery.GetHandle();
    // Most replies come from the found object; some from elsewhere.
    const bool stranger = (kind & 0x40) != 0;
    message.mConnectionId = stranger ? UWORD(kind & 0x3) : discovery.mConnectionId;
    message.mSource = stranger ? VX_NET_DATA_SCALE(kind) : discovery.mRemoteHandle;
    if (!discovery.mFound) message.mConnectionId = LOCAL_CONNECTION_ID;
    switch (kind % 3) {
      case 0:
        message.mMethod = M_REPLY_OK;
        discovery.EntrypointMessage(message);
        break;
      case 1:
        message.mMethod = M_REPLY_FAIL;
        discovery.EntrypointMessage(message);
        break;
      default:
        for (int t = 0; t < 1 + (kind >> 2) % 130; ++t) discovery.ActionTick();
        break;
    }
    Check(discovery);
  }
  SetSyscallSendMessageCallback(nullptr);
  return 0;
}
