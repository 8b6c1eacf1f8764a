#pragma once
// Audio core of the 64-channel unit: 64 inputs and 64 mixes, built on the board's drivers
// (the DSP driver, delay unit and link status driver stay the board's; the metering and
// channel-mapper drivers the board makes are its own).
// The unit type stays at NUMBER_OF_ZMX_UNIT_TYPES.
#include "AudioCore/AudioCoreDM.h"

class cUnitBoard;

class cAudioCoreDMVosker : public cAudioCoreDM {
public:
  cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                     cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cUnitBoard* board);

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;

private:
  cUnitBoard* mBoard;
};
