// Feeds arbitrary messages to "Output Socket Polarity": the first two bytes choose the
// method (status set, get, defaults, set-if-not-safed, or a parameter around 4096-4363)
// and the safe flag, the rest is the payload. After each message every local output's
// map entry must carry its stored invert flag.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/OutputPolarity.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Syscall.h"

namespace {

// Gives the messages a real source handle and ignores whatever is sent to it.
class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  // The order matters: the mapper's constructor takes the opened storage and the configuration,
  // whose zone count is already set by then.
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mConfiguration.SetZonesInUse(8);
    mSink.reset(new cSink);
    mMapper.reset(new cChannelMapper(*mStorage, mConfiguration, nullptr, 32, 32, false, EXPANSION_MODULE_NONE, false,
                                     AEC16_MODE_DEFAULT));
  }
  // Declared first so that the folder exists before the storage file is opened in it.
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cMixerConfiguration mConfiguration{64, 64};
  tOwned<cSink> mSink;
  tOwned<cChannelMapper> mMapper;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  // Both selector bytes are needed, and size - 2 below would wrap round for a shorter input.
  if (size < 2) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  // Remainders 0-3 pick a store method and 4 picks a parameter from 4090 to 4369. Selector 34
  // gives remainder 4 and quotient 6, so parameter 4096.
  const VX_NET_DATA_SCALE method =
      selector % 5 < 4 ? STORE_METHODS[selector % 5] : VX_NET_DATA_SCALE(4090 + (selector / 5) % 280);
  cOutputPolarity* polarity = world->mMapper->GetOutputPolarity();
  // Set for every input because the world outlives it. The top bit also counts in the remainder
  // above: 0x0022 selects parameter 4096, but 0x8022 selects the copy of defaults.
  polarity->SetRecallFilter((selector & 0x8000) != 0);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = polarity->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  gRegistryRouter->PostLocalMessage(message);
  // The poll has to come before the checks, which read the state the message leaves behind.
  gRegistryRouter->SyscallPoll();

  const UBYTE* flags = polarity->GetLocalOutputFlags();
  // This must hold for refused messages too, since flags and map entries may only change together.
  // A flag other than 0 or 1 aborts before the comparison.
  for (UBYTE i = 0; i < cOutputPolarity::LOCAL_OUTPUTS; ++i) {
    if (flags[i] > 1) abort();
    if (world->mMapper->GetChannelMapEntry(i).mInvert != flags[i]) abort();
  }
  return 0;
}
