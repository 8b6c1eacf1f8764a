// Feeds arbitrary messages to "IP Controller Holder" and to a GPIO box slot: the first
// two bytes choose the object, the method (status set, get, set-if-not-safed, or a
// parameter around 4096-4440) and the box's safes, the rest is the payload. After each
// message every slot's target is a terminated text of at most 16 characters and the
// box's own status reads back as the settings it holds. A first byte of 0x7F sends a
// header reply or a change report to the scene-header cache instead, from its scene
// manager or from another object; every cached name stays a terminated text. A first
// byte of 0x7E (KP6) or 0x7D (KP1) sends a status, a layer status or a parameter up to
// 4605 to that model's first wall-controller slot, whose level, layer and settings must
// stay in range and whose status must read back as written.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "IPControllers/GPIOUnitManager.h"
#include "IPControllers/IPCtlrManager.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RegistryRouter.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "Syscall.h"
#include "Trace.h"

namespace {

class cSink : public cNetObject {
public:
  explicit cSink(const char* name = "Fuzz Sink") : cNetObject(name, 13) {}
  void EntrypointMessage(cVIDurMessage&) override {}
};

struct sWorld {
  sWorld() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mStorage.reset(new cNonVolatileStorageManager(mDir.filePath("nvs.bin"), 0x200000, false, true));
    mConfiguration.SetZonesInUse(8);
    mSink.reset(new cSink);
    mSceneManager.reset(new cSink("Unit Scene Manager"));
    mHolder.reset(new cIPCtlrManagerHolderBase(cIPCtlrManagerHolderBase::OBJECT_NAME, *mStorage, mConfiguration,
                                               ZMX_16_QUENDLE));
    // No router ticks run here, so no slot ever tries to reach a controller.
    mCache.reset(new cVeltroSceneHeaderGetter("Fuzz Scene Header Getter", "", false));
    gRegistryRouter->SyscallPoll();  // the cache finds its scene manager
  }
  QTemporaryDir mDir;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  cMixerConfiguration mConfiguration{64, 64};
  tOwned<cSink> mSink;
  tOwned<cSink> mSceneManager;
  tOwned<cIPCtlrManagerHolderBase> mHolder;
  tOwned<cVeltroSceneHeaderGetter> mCache;
};

void Quiet(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  static sWorld* world = new sWorld;
  if (size < 2 || size > 8192) return 0;
  const unsigned selector = unsigned(data[0]) << 8 | data[1];
  static const VX_NET_DATA_SCALE STORE_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                    M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED};
  const VX_NET_DATA_SCALE method =
      selector % 4 < 3 ? STORE_METHODS[selector % 4] : VX_NET_DATA_SCALE(4094 + (selector / 4) % 344);
  cGPIOUnitManager* box = static_cast<cGPIOUnitManager*>(world->mHolder->GetManager(IPCTLR_KPGPIO, 0));
  sGPIOControllerSceneSafeRecallFilter safes;
  safes.SetAll(false);
  safes.mInputs[(selector >> 9) & 7] = true;
  safes.mOutputs[(selector >> 12) & 7] = true;
  world->mHolder->SetRecallFilters(0, safes);

  cVIDurMessage message(VX_NET_DATA_SCALE(size - 2));
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = (selector & 0x8000) ? box->GetHandle() : world->mHolder->GetHandle();
  message.mSource = world->mSink->GetHandle();
  message.mMethod = method;
  for (size_t i = 2; i < size; ++i) message.SetDataBufferUBYTE(data[i], VX_NET_DATA_SCALE(i - 2));
  const cVeltroSceneHeaderGetter* cache = world->mCache.get();
  if ((selector >> 8) == 0x7F) {
    message.mDestination = cache->GetHandle();
    message.mMethod = (selector & 1) ? cVeltroSceneHeaderGetter::PARAMETER_HEADER_CHANGED : M_REPLY_OK;
    message.mSource = (selector & 2) ? world->mSceneManager->GetHandle() : world->mSink->GetHandle();
  }
  cIPCtlrManager* wall = nullptr;
  if ((selector >> 8) == 0x7E || (selector >> 8) == 0x7D) {
    wall = static_cast<cIPCtlrManager*>(
        world->mHolder->GetManager((selector >> 8) == 0x7E ? IPCTLR_KP6 : IPCTLR_KP1, 0));
    static const VX_NET_DATA_SCALE WALL_METHODS[] = {M_ALL_SET_CURRENT_STORE, M_ALL_GET_CURRENT_STORE,
                                                     M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, 256, 257, 261, 262, 263,
                                                     267};
    const unsigned low = selector & 0xFF;
    message.mDestination = wall->GetHandle();
    message.mMethod = low < 9 ? WALL_METHODS[low] : VX_NET_DATA_SCALE(4094 + low * 2 + (size & 1));
  }
  gRegistryRouter->PostLocalMessage(message);
  gRegistryRouter->SyscallPoll();

  if (wall) {
    const nIPCtlrLayout::sDimensions& d = wall->GetDimensions();
    if (wall->GetBrightnessLevel() > cIPCtlrManager::MAX_LEVEL || wall->GetCurrentLayer() >= d.mLayers) abort();
    cIPCtlrManager::sStatus status;
    status.mLayers = d.mLayers;
    status.mKeys = d.mKeys;
    status.mLEDs = d.mLEDs;
    status.mContinuous = d.mContinuous;
    status.mSixtyFourInputs = true;
    for (int layer = 0; layer < d.mLayers; ++layer) {
      for (int k = 0; k < d.mKeys; ++k) {
        status.mSwitches.push_back(wall->GetPressSetting(layer, k));
        status.mSwitches.push_back(wall->GetReleaseSetting(layer, k));
      }
      for (int l = 0; l < d.mLEDs; ++l) status.mLEDSettings.push_back(wall->GetLEDSetting(layer, l));
      for (int c = 0; c < d.mContinuous; ++c) status.mControllers.push_back(wall->GetControllerSetting(layer, c));
    }
    cVIDurMessage written;
    cStatusCodec writer = cStatusCodec::Writer(written);
    cIPCtlrManager::Layout(writer, status);
    writer.Finish();
    cIPCtlrManager::sStatus back = status;
    if (!cStatusCodec::Read(written, "fuzz", &cIPCtlrManager::Layout, back)) abort();
    for (size_t k = 0; k < status.mSwitches.size(); ++k)
      if (back.mSwitches[k] != status.mSwitches[k]) abort();
    for (size_t k = 0; k < status.mControllers.size(); ++k)
      if (back.mControllers[k] != status.mControllers[k]) abort();
  }

  if (cache->GetNextScene() > cVeltroSceneHeaderGetter::HEADERS) abort();
  for (UWORD scene = 0; scene < cVeltroSceneHeaderGetter::HEADERS; ++scene) {
    const cSceneHeader* header = cache->GetSceneHeader(scene);
    if (!header || std::strlen(header->name) > size_t(cSceneHeader::NAME_LENGTH)) abort();
  }

  for (int slot = 0; slot < cIPCtlrManagerHolderBase::MANAGERS; ++slot) {
    const char* target = world->mHolder->GetManager(slot)->GetTargetHostName();
    if (target[16] != '\0' || std::strlen(target) > 16) abort();
  }
  cGPIOUnitManager::sStatus status;
  status.mSixtyFourInputs = true;
  for (int n = 0; n < cGPIOUnitManager::IO; ++n) {
    status.mSettings[2 * n] = box->GetPressSetting(UBYTE(n));
    status.mSettings[2 * n + 1] = box->GetReleaseSetting(UBYTE(n));
    status.mSettings[2 * cGPIOUnitManager::IO + n] = box->GetOutputSetting(UBYTE(n));
  }
  cVIDurMessage written;
  cStatusCodec writer = cStatusCodec::Writer(written);
  cGPIOUnitManager::Layout(writer, status);
  writer.Finish();
  cGPIOUnitManager::sStatus back;
  back.mSixtyFourInputs = true;
  if (!cStatusCodec::Read(written, "fuzz", &cGPIOUnitManager::Layout, back)) abort();
  for (int k = 0; k < cGPIOUnitManager::SETTINGS; ++k)
    if (back.mSettings[k] != status.mSettings[k]) abort();
  return 0;
}
