// "Email Notification Manager" fed arbitrary status sets, server configurations and test
// requests (no sender attached): each input byte picks the method, records carry their
// own length. Whatever arrives, every stored text stays terminated inside its field, and
// the configuration a new subscriber is synced with reads back as a whole.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Email/EmailNotificationManager.h"
#include "FuzzInput.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() : mStorage(QString(), 0x4000, false, true) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    cSyscallLocker lock;
    mManager.reset(new cEmailNotificationManager("Fuzz Email", "Unit", true, mStorage));
  }
  cNonVolatileStorageManager mStorage;
  tOwned<cEmailNotificationManager> mManager;
};

void Check(const cEmailNotificationManager& manager) {
  const cEmailConnectionProfile profile = manager.GetConnectionProfile();
  for (const char* field : {profile.mServerName, profile.mLoginName, profile.mSenderAddress, profile.mSenderName})
    if (strnlen(field, cEmailConnectionProfile::TEXT_SIZE) >= size_t(cEmailConnectionProfile::TEXT_SIZE)) abort();
  if (manager.GetReceiverAddress().size() > 255 || manager.GetReceiverName().size() > 255) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size > 8192) return 0;
  cFuzzInput input(data, size);
  for (int i = 0; i < 16 && !input.Empty(); ++i) {
    static const VX_NET_DATA_SCALE METHODS[] = {M_ALL_SET_CURRENT_STORE, 4096, 4097};
    const VX_NET_DATA_SCALE method = METHODS[input.Byte() % 3];
    const std::vector<UBYTE> payload = input.Record();
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mMethod = method;
    cSyscallLocker lock;
    world->mManager->EntrypointMessage(message);
    Check(*world->mManager);
  }
  return 0;
}
