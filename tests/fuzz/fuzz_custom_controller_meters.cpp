// Feeds arbitrary describer messages to a metering sources client and arbitrary level arrays
// to its repeater, with action ticks between. Each record: a byte picking what to do
// (0 repeated count, 1 a description, 2 a level array, 3 a tick), a byte for the method offset,
// then the payload. Nothing may read past a payload or a value table.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "CustomController/MeteringSourcesClient.h"
#include "FuzzInput.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

using namespace CustomController;

namespace {

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  }
};

void Deliver(cNetObject* to, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
  cVIDurMessage message(0);
  SetPayload(message, payload);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = to->GetHandle();
  message.mSource = to->GetHandle();
  message.mMethod = method;
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld world;
  cFuzzInput input(data, size);
  tOwned<cMeteringSourcesClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cMeteringSourcesClient("Fuzz_MeteringClient"));
  }
  client->NameAndParamReceived(
      0, {{"Metering Sources", 4096}, {"Describer", 4096}, {"Describer", 4097}, {"Describer", 4098}});
  while (!input.Empty()) {
    const UBYTE action = input.Byte();
    const UBYTE offset = input.Byte();
    const std::vector<UBYTE> payload = input.Record();
    switch (action % 4) {
      case 0: Deliver(client.get(), PARAMETER_BASE, payload); break;
      case 1: Deliver(client.get(), PARAMETER_BASE + 1 + offset % 3, payload); break;
      case 2:
        if (cMeterRepeater* repeater = client->Repeater()) Deliver(repeater, PARAMETER_BASE + offset, payload);
        break;
      default:
        if (cMeterRepeater* repeater = client->Repeater()) {
          cSyscallLocker lock;
          repeater->ActionTick();
        }
        break;
    }
    QCoreApplication::sendPostedEvents(client.get());
  }
  cSyscallLocker lock;
  client.reset();
  return 0;
}
