// The assigns hub of a 16-channel unit fed arbitrary crosspoint-group messages: each
// record of the input is one message (a selector, for a crosspoint its id, then the
// payload). Whatever arrives, every stored list is 32 flags whose has-group byte agrees,
// crosspoints outside the unit stay empty, and a whole list received for a crosspoint of
// the unit is stored as sent.
#include <QCoreApplication>
#include <cstdlib>
#include <vector>

#include "AssignsHub.h"
#include "FuzzInput.h"
#include "Syscall.h"

namespace {

const int CHANNELS = 16;

class cSink : public cSyscallSendMessageCallback {
 public:
  bool SendMessageHandler(cVIDurMessage&) override { return true; }
};

void CheckTables(const cAssignsHub& hub) {
  for (int i = 0; i < CHANNELS; ++i)
    for (int z = 0; z < CHANNELS; ++z) {
      const QList<bool> list = hub.CrosspointGroups(i, z);
      if (list.size() != cAssignsHub::GROUPS) abort();
      if (hub.CrosspointInGroup(i, z, -1) != list.contains(true)) abort();
    }
  if (!hub.CrosspointGroups(CHANNELS, 0).isEmpty() || hub.CrosspointInGroup(0, CHANNELS, -1)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_assigns_hub";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static cSink sink;
  SetSyscallSendMessageCallback(&sink);
  static cAssignsHub* hub = [] {
    cSyscallLocker lock;
    return new cAssignsHub("Fuzz Assigns Hub", nullptr, {CHANNELS, CHANNELS, 12}, {nullptr, nullptr, nullptr});
  }();
  cFuzzInput input(data, size);
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    const UBYTE selector = input.Byte();
    VX_NET_DATA_SCALE method = cAssignsHub::RUN_LENGTH_ID;
    if (selector % 3 == 1) method = cAssignsHub::CROSSPOINT_ID + VX_NET_DATA_SCALE(input.Word() % 4096);
    if (selector % 3 == 2) method = cAssignsHub::RUN_LENGTH_ID + cAssignsHub::NUMBER_OF_PARAMETERS;
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mMethod = method;
    message.mDestination = hub->GetHandle();
    message.mSource = 7;
    message.mConnectionId = LOCAL_CONNECTION_ID;
    {
      cSyscallLocker lock;
      hub->EntrypointMessage(message);
    }
    QCoreApplication::processEvents();
    CheckTables(*hub);
    const int x = int(method) - int(cAssignsHub::CROSSPOINT_ID);
    if (selector % 3 == 1 && payload.size() >= size_t(cAssignsHub::GROUPS) && x / 64 < CHANNELS && x % 64 < CHANNELS) {
      const QList<bool> stored = hub->CrosspointGroups(x / 64, x % 64);
      for (int g = 0; g < cAssignsHub::GROUPS; ++g)
        if (stored.at(g) != (payload[size_t(g)] != 0)) abort();
    }
  }
  return 0;
}
