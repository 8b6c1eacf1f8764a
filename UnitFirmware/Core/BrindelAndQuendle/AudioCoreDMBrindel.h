#pragma once
// Audio core of the 32- and 16-channel units: the board identifier read by the mic-pre
// driver gives the unit size (16: 32 channels, 24: 16 channels). It builds on the board's
// drivers (the DSP driver, delay unit and link status driver stay the board's; the
// metering and channel-mapper drivers the board makes are its own).
#include "AudioCore/AudioCoreDM.h"

class cUnitBoard;

class cAudioCoreDMBrindel : public cAudioCoreDM {
public:
  cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                      cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cUnitBoard* board);

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;

private:
  cUnitBoard* mBoard;
};
