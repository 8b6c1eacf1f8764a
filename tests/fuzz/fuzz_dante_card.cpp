// Feeds arbitrary bytes from the Dante card, 4 at a time, through the receive state
// machine and hands every message to "Port B Dante". Each message keeps at most 125
// data bytes and no more than its payload carries; the version text stays terminated
// within its 16 characters and nothing the card sends marks a channel changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PortBPlus/PortBDante.h"
#include "PortBPlus/PortBSockets.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cSyscallLocker lock;
    mTypes.reset(new cPortBSocketType(cPortBSocketType::OBJECT_NAME));
    // No channels: no links to make.
    mDante.reset(new cPortBPlusDanteNetObject("Port B Dante", nullptr, mTypes.get(),
                                              cPortBPlusDanteNetObject::PREAMP_NAME_FORMAT, nullptr, 0));
  }
  tOwned<cPortBSocketType> mTypes;
  tOwned<cPortBPlusDanteNetObject> mDante;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cDanteFrameReceiver receiver;
  std::vector<sDanteSPIMessage> messages;
  for (size_t i = 0; i + 4 <= size; i += 4) receiver.Receive(data + i, messages);
  cSyscallLocker lock;
  for (const sDanteSPIMessage& m : messages) {
    const int carried = m.mLength > 4 ? m.mLength - 4 : 0;
    if (m.mDataCount > sDanteSPIMessage::DATA_SIZE || m.mDataCount > carried) abort();
    world->mDante->HandleCardMessage(m);
  }
  if (std::strlen(world->mDante->GetVersionText()) > 16) abort();
  for (int c = 0; c < cPortBPlusDanteNetObject::CHANNELS; ++c)
    if (world->mDante->IsChanged(UBYTE(c))) abort();
  return 0;
}
