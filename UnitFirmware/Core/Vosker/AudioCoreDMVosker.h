#pragma once
// Audio core of the 64-channel unit: 64 inputs and 64 mixes. On the board-controller link
// it makes its own router, DSP, delay, metering and link status drivers and installs the
// mix-processor map; without a link every driver is the board's.
// The unit type stays at NUMBER_OF_ZMX_UNIT_TYPES.
#include <memory>

#include "AudioCore/AudioCoreDM.h"

class cFPGADelayUnit;
class cQWDriver;
class cMixFPGAHSLinkStatusDriver;
class cUSBDriverFDSP;
class cUSBManager;
class cUnitBoard;

// The drivers the core makes on the link: a base ahead of cAudioCoreDM, so they outlive
// everything the core's base deletes.
struct sVoskerCoreDrivers {
  sVoskerCoreDrivers();
  ~sVoskerCoreDrivers();
  std::unique_ptr<cUSBDriverFDSP> mUSBDriverFDSP;
  std::unique_ptr<cFPGADelayUnit> mDelayUnit;
  std::unique_ptr<cMixFPGAHSLinkStatusDriver> mHSLinkStatusDriver;
};

class cAudioCoreDMVosker : private sVoskerCoreDrivers, public cAudioCoreDM {
public:
  // link: the unit object's link manager, null without a link.
  cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                     cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cUnitBoard* board,
                     cUSBManager* link = nullptr);
  ~cAudioCoreDMVosker() override;

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;
  // The base's tick, then the built-in expander port's.
  void TickEvent() override;
  // The built-in expander port ("QW Net Object"), on the link only.
  cQWDriver* GetQWDriver() const { return mQWDriver.get(); }
  // Sends what the DSP driver still queues, under the link lock; the bytes written to the
  // link so far.
  uint64_t DrainDSP();
  // The expander port's MAC address as read from the board controller (zero without a link).
  ULONG GetMACWord(int index) const { return mMACWords[index == 0 ? 0 : 1]; }

private:
  cUnitBoard* mBoard;
  cUSBManager* mUSBManager;
  ULONG mMACWords[2];
  tOwned<cQWDriver> mQWDriver;
};
