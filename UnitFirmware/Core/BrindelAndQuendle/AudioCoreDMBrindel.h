#pragma once
// Audio core of the 32- and 16-channel units: the board identifier read by the mic-pre
// driver gives the unit size (16: 32 channels, 24: 16 channels). On the register windows
// it makes its own router, DSP, delay-memory, metering and link-status drivers and
// installs the two mix-processor maps. Without a mapper
// (offline units) every driver is the board's.
#include <memory>

#include "AudioCore/AudioCoreDM.h"

class cBrindelMixFPGAHSLinkStatusDriver;
class cLinuxMemoryMapper;
class cUnitBoard;
class cZynqFDSPDriver;
class cZynqFPGADelayUnit;
class cZynqRouterRAM;

// The drivers the core makes on the register windows: a base ahead of cAudioCoreDM, so
// they outlive everything the core's base deletes.
struct sBrindelCoreDrivers {
  sBrindelCoreDrivers();
  ~sBrindelCoreDrivers();
  std::unique_ptr<cZynqRouterRAM> mRouterRAM;
  std::unique_ptr<cZynqFDSPDriver> mZynqFDSPDriver;
  std::unique_ptr<cZynqFPGADelayUnit> mZynqDelayUnit;
  std::unique_ptr<cBrindelMixFPGAHSLinkStatusDriver> mZynqLinkStatusDriver;
};

class cAudioCoreDMBrindel : private sBrindelCoreDrivers, public cAudioCoreDM {
public:
  // What a board identifier makes of the unit.
  struct sBoardRow {
    eZMXUnitType mUnitType;
    UBYTE mInputs;
    UBYTE mZones;
    bool mSixteenChannelRouter;
    const char* mTrace;  // error trace, null for none
  };
  static sBoardRow BoardRow(UBYTE boardId);

  // mapper: the unit object's register windows, null without them.
  cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                      cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cUnitBoard* board,
                      cLinuxMemoryMapper* mapper = nullptr);

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;

private:
  cUnitBoard* mBoard;
  cLinuxMemoryMapper* mMemoryMapper;
};
