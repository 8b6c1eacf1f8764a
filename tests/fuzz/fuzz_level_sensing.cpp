// Feeds arbitrary messages to "level Sensing Soft Switch Manager" and its first LED: the
// first byte chooses the method (a store method, a setting or state 4095-4136, or a meter
// level to the LED), the rest is the payload. The status must always read back whole and
// every setting must equal what a sync of its parameter gives.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "RegistryRouter.h"
#include "SoftControlStatusFields.h"
#include "StatusCodec.h"
#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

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
    mManager.reset(new cLevelSensingSoftSwitches(cLevelSensingSoftSwitches::OBJECT_NAME, *mStorage, mConfiguration));
  }
  QTemporaryDir mDir;
  cMixerConfiguration mConfiguration;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cSink> mSink;
  tOwned<cLevelSensingSoftSwitches> mManager;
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
  cLevelSensingSoftSwitches* manager = world->mManager.get();
  const unsigned choice = data[0] % 47;
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_COPY_DEFAULT_TO_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  if (choice < 4) {
    Post(manager->GetHandle(), world->mSink->GetHandle(), STORE_METHODS[choice], data + 1, size - 1);
  } else if (choice < 46) {
    Post(manager->GetHandle(), world->mSink->GetHandle(), VX_NET_DATA_SCALE(4095 + choice - 4), data + 1, size - 1);
  } else if (cSoftLEDControl* led = manager->GetLED(0)) {
    Post(led->GetHandle(), world->mSink->GetHandle(), cLevelSensingSoftLED::METER_LEVEL, data + 1, size - 1);
  }

  // The links the new objects queued are made (or found missing) before the next input.
  for (int k = 0; k < 1000 && (gSystemBuilder->GetQueuedCount() > 0 || gSystemBuilder->IsBusy()); ++k)
    Post(0, 0, M_REG_TICK, nullptr, 0);

  // The status it answers reads back whole, setting by setting.
  Post(manager->GetHandle(), world->mSink->GetHandle(), M_ALL_GET_CURRENT_STORE, nullptr, 0);
  const cVIDurMessage& reply = world->mSink->mReply;
  cStatusCodec codec = cStatusCodec::Reader(reply, "fuzz");
  UBYTE version = 0;
  codec.Version(version, {1});
  cSoftControlSetting settings[cLevelSensingSoftSwitches::SETTINGS];
  SoftControlSettingRun(codec, settings, cLevelSensingSoftSwitches::SETTINGS, false);
  if (!codec.Finish()) abort();
  for (int entry = 0; entry < cLevelSensingSoftSwitches::ENTRIES; ++entry) {
    if (settings[2 * entry] != manager->GetPressSetting(entry)) abort();
    if (settings[2 * entry + 1] != manager->GetReleaseSetting(entry)) abort();
    if (settings[2 * cLevelSensingSoftSwitches::ENTRIES + entry] != manager->GetLEDSetting(entry)) abort();
  }
  return 0;
}
