// Feeds arbitrary messages to "GPIO Manager": the first byte chooses the method (a store
// method or a parameter 4096-4107), the rest is the payload. The status must always read
// back whole, and every setting must equal what the manager holds.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "SoftControlStatusFields.h"
#include "SoftControls/GPIOManager.h"
#include "SoftControls/UnitGPIODriver.h"
#include "StatusCodec.h"
#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

// Board lines: inputs read open, outputs kept.
class cLines : public cHWGPIODriverBase {
public:
  bool GetGPIState(eHWGPIOIdents) override { return true; }
  void SetGPOState(eHWGPIOIdents ident, bool state) override { mOutputs[ident & 31] = state; }
  bool mOutputs[32] = {};
};

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Fuzz Sink", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK) mReply = message;
  }
  cVIDurMessage mReply;
};

void Quiet(const char*, void*) {}

struct sWorld {
  sWorld() : mConfiguration(32, 32) {
    SetTraceSink(&Quiet, nullptr);
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mConfiguration.SetZonesInUse(16);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x10000, false, true));
    mSink.reset(new cSink);
    mDriver.reset(new cExtGPIODriver(*mStorage, mConfiguration, mBoard));
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cLines mBoard;
  tOwned<cSink> mSink;
  tOwned<cExtGPIODriver> mDriver;
};

void Post(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const uint8_t* data,
          size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (size_t i = 0; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i));
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  if (size < 1) return 0;
  cGPIOManager* manager = world->mDriver->GetManager();
  const unsigned choice = data[0] % 16;
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const VX_NET_DATA_SCALE method = choice < 4 ? STORE_METHODS[choice] : VX_NET_DATA_SCALE(4096 + choice - 4);
  Post(manager->GetHandle(), world->mSink->GetHandle(), method, data + 1, size - 1);

  // The links the new objects queued are made (or found missing) before the next input.
  for (int k = 0; k < 1000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
    Post(0, 0, M_REG_TICK, nullptr, 0);

  // The status it answers reads back whole, setting by setting.
  Post(manager->GetHandle(), world->mSink->GetHandle(), M_ALL_GET_CURRENT_STORE, nullptr, 0);
  const cVIDurMessage& reply = world->mSink->mReply;
  cStatusCodec codec = cStatusCodec::Reader(reply, "fuzz");
  UBYTE version = 0;
  codec.Version(version, {1});
  cSoftControlSetting settings[cGPIOManager::SETTINGS];
  SoftControlSettingRun(codec, settings, cGPIOManager::SETTINGS, false);
  if (!codec.Finish()) abort();
  for (UBYTE n = 0; n < cGPIOManager::IO; ++n) {
    if (settings[2 * n] != manager->GetPressSetting(n)) abort();
    if (settings[2 * n + 1] != manager->GetReleaseSetting(n)) abort();
    if (settings[2 * cGPIOManager::IO + n] != manager->GetLEDSetting(n)) abort();
  }
  return 0;
}
