// Feeds arbitrary messages to "Unit Scene Manager": each record of the input is one
// message, its first byte choosing the method (upload steps, object adds and removals,
// header operations, recalls, filters, options) and the rest its payload. Whatever
// arrives, the working scene stays inside its buffer and the machine in a known state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FileLocations.h"
#include "FuzzInput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "Syscall.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

class cSink : public cNetObject {
public:
  cSink() : cNetObject("Mixer", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_ALL_GET_CURRENT_STORE) {
      const UBYTE status[3] = {1, 2, 3};
      Reply(message, M_REPLY_OK, status, 3);
    }
  }
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cFileLocations::SetDataRoot(FuzzFolder("scene_manager"));
    mStorage.reset(new cNonVolatileStorageManager(FuzzFolder("scene_manager") + "/nvs.bin", 0x10000, false, true));
    mSink.reset(new cSink);
    mScenes.reset(new cUnitSceneStorageManager());
    mManager.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, mScenes.get(), *mStorage,
                                         mConfiguration, 0, 0, ZMX_16_QUENDLE, 1, false));
  }
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cMixerConfiguration mConfiguration{16, 16};
  tOwned<cSink> mSink;
  std::unique_ptr<cUnitSceneStorageManager> mScenes;
  tOwned<cUnitSceneManager> mManager;
};

const VX_NET_DATA_SCALE METHODS[] = {
    M_REPLY_OK, M_REPLY_FAIL, M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE, 256, 257, 258, 259, 260, 261, 262,
    263, 264, 264, 264, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 275, 276, 277, 278, 279, 280, 281, 282,
    4096, 4097, 4098, 4099, 4108, 4109, 4110};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sWorld* world = new sWorld;
  cFuzzInput input(data, size);
  cVIDurMessage message;
  while (!input.Empty()) {
    const UBYTE selector = input.Byte();
    std::vector<UBYTE> payload = input.Record();
    // Bulk headers over the whole number range only read missing files for long.
    if (selector % (sizeof(METHODS) / sizeof(METHODS[0])) == 38 && payload.size() >= 4) payload[2] = 0;
    SetPayload(message, payload);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    message.mSource = world->mSink->GetHandle();
    message.mDestination = world->mManager->GetHandle();
    message.mMethod = METHODS[selector % (sizeof(METHODS) / sizeof(METHODS[0]))];
    gRegistryRouter->PostLocalMessage(message);
    gRegistryRouter->SyscallPoll();
    Require(world->mManager->GetWorkingScene().mData.len <= cSceneData::MAXIMUM_LENGTH);
    Require(world->mManager->GetState() >= 0 && world->mManager->GetState() <= 4);
  }
  return 0;
}
