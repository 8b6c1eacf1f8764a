// Feeds arbitrary messages to "Audio Clock Source": the first byte chooses the method
// (status set, get, scene recall, 4096 or 4097), the rest is the payload. The stored
// source stays 0-2 and matches the driver's view of the internal clock.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ClockSource/ClockSourceSelector.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Sends one message per input to a clock source selector, then checks that the selector and its
// driver agree. The driver and its storage are built on the first call and kept, so a source set
// by one input is still in force for the next. The router poll handles the message before the
// checks read the result under the lock.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    cSyscallLocker lock;
    mSink.reset(new cSink);
    mDriver.reset(new cClockSourceSelectorDriver(*mStorage));
    // Runs once, before any input fetches the selector from the driver.
    mDriver->Initialise();
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cClockSourceSelectorDriver> mDriver;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 1) return 0;
  static const VX_NET_DATA_SCALE METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                              M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, 4096, 4097};
  cClockSourceSelector* selector = world->mDriver->GetSelector();
  // The first byte is spent on the method, so a one-byte input still sends a message, with an
  // empty payload.
  cVIDurMessage message(VX_NET_DATA_SCALE(size - 1));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = selector->GetHandle();
  message.mSource = world->mSink->GetHandle();
  // The remainder picks the entry: a first byte of 13 gives index 3, set-if-not-safed.
  message.mMethod = METHODS[data[0] % 5];
  for (size_t i = 1; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 1));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  cSyscallLocker lock;
  const eClockSource source = selector->GetClockSource();
  if (source > CLOCK_SOURCE_ORVIX) abort();
  // Fails in both directions: an internal clock with another source stored, and a stored internal
  // source with the driver on another clock.
  if (world->mDriver->IsInternalClock() != (source == CLOCK_SOURCE_INTERNAL)) abort();
  return 0;
}
