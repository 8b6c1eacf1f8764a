#pragma once
// The audio core's surroundings: a fresh router with a system builder and a storage file
// in a temporary folder, and a whole unit's audio core built on the simulated board for
// one unit type.
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "AudioCore/AudioCoreDM.h"
#include "BrindelAndQuendle/AudioCoreDMBrindel.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Simulation/SimulatedBoard.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "Scenes/UnitSceneManager.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "Vosker/AudioCoreDMVosker.h"

struct sUnitSize {
  eZMXUnitType mType;
  UBYTE mChannels;
  UBYTE mDefaultZones;
  const char* mLabel;
};
inline std::ostream& operator<<(std::ostream& os, const sUnitSize& s) { return os << s.mLabel; }
inline const std::vector<sUnitSize>& UnitSizes() {
  static const std::vector<sUnitSize> sizes = {
      {ZMX_64_VOSKER, 64, 52, "ZMX64"}, {ZMX_32_BRINDEL, 32, 26, "ZMX32"}, {ZMX_16_QUENDLE, 16, 16, "ZMX16"}};
  return sizes;
}

// "Mixer" as far as the selectors and the repeater see it: it keeps what it is sent and
// answers a sync with 0 dB.
class cFakeMixer : public cRecordingObject {
public:
  cFakeMixer() : cRecordingObject("Mixer", 33505) {}
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE) override {
    SendUWORD(connectionId, handle, method, 0x8000);
  }
};

// Router with a system builder, storage file and the two probes.
class cRouterAndStorage : public cTestRouter, public cUnitFiles {
public:
  cRouterAndStorage() : cTestRouter(true) {
    Probe();
    Other();
  }
};

// A unit's audio core on the simulated board, as the unit object builds it.
class cUnitUnderTest {
public:
  cUnitUnderTest(cNonVolatileStorageManager& storage, eZMXUnitType type, UBYTE zones,
                 const std::function<void(cMixerConfiguration&)>& configure = nullptr, UBYTE expansionModule = 63,
                 const std::function<void(cSimulatedBoard&)>& prepareBoard = nullptr)
      : mBoard(new cSimulatedBoard(type)) {
    mBoard->Install();
    if (prepareBoard) prepareBoard(*mBoard);
    const UBYTE n = mBoard->GetNumberOfInputs();
    mConfiguration.reset(new cMixerConfiguration(n, n));
    mConfiguration->SetZonesInUse(zones);
    if (configure) configure(*mConfiguration);
    mMicPre.reset(new cUnitMicPreInputDriver(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), type));
    mSceneManager.reset(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, nullptr, storage,
                                              *mConfiguration, n, n, type, 12, false));
    cSyscallLocker lock;
    if (type == ZMX_64_VOSKER)
      mCore.reset(new cAudioCoreDMVosker(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), storage, *mConfiguration,
                                         mMicPre.get(), mBoard.get()));
    else
      mCore.reset(new cAudioCoreDMBrindel(mBoard->GetSPIMaster(), mBoard->GetGPIODriver(), storage, *mConfiguration,
                                          mMicPre.get(), mBoard.get()));
    mCore->SetExpansionModule(expansionModule, AEC16_MODE_DEFAULT);
    mCore->Initialise(nullptr, nullptr);
  }
  ~cUnitUnderTest() {
    {
      cSyscallLocker lock;
      mCore.reset();
      mMicPre.reset();
    }
    mSceneManager.reset();
    cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
  }
  // One action tick: the hardware side, then the router's tick.
  void Tick(int count = 1) {
    for (int k = 0; k < count; ++k) {
      mCore->TickEvent();
      RouterTick();
    }
  }
  // A new configuration, as the unit object runs the change.
  void ChangeConfiguration(const std::function<void(cMixerConfiguration&)>& change) {
    cSyscallLocker lock;
    mCore->MixerConfigAboutToChange();
    change(*mConfiguration);
    mCore->MixerConfigChanged();
  }

  std::unique_ptr<cSimulatedBoard> mBoard;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cUnitMicPreInputDriver> mMicPre;
  tOwned<cUnitSceneManager> mSceneManager;
  std::unique_ptr<cAudioCoreDM> mCore;
};

