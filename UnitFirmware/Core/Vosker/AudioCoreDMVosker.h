#pragma once
// Audio core of the 64-channel unit: 64 inputs and 64 mixes. Until the board-controller
// drivers exist it builds on the simulated board's drivers (the DSP driver, delay unit
// and link status driver stay the board's; the metering driver reads its meter store).
// The unit type stays at NUMBER_OF_ZMX_UNIT_TYPES.
#include "AudioCore/AudioCoreDM.h"

class cSimulatedBoard;

class cAudioCoreDMVosker : public cAudioCoreDM {
public:
  cAudioCoreDMVosker(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                     cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cSimulatedBoard* board);
  ~cAudioCoreDMVosker() override;

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;

private:
  cSimulatedBoard* mBoard;
};
