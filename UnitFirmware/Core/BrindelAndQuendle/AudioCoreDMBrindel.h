#pragma once
// Audio core of the 32- and 16-channel units: the board identifier read by the mic-pre
// driver gives the unit size (16: 32 channels, 24: 16 channels). Until the Zynq drivers
// exist it builds on the simulated board's drivers (the DSP driver, delay unit and link
// status driver stay the board's; the metering driver reads its meter store).
#include "AudioCore/AudioCoreDM.h"

class cSimulatedBoard;

class cAudioCoreDMBrindel : public cAudioCoreDM {
public:
  cAudioCoreDMBrindel(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, cNonVolatileStorageManager& storage,
                      cMixerConfigurationBase& configuration, cUnitMicPreInputDriver* micPre, cSimulatedBoard* board);
  ~cAudioCoreDMBrindel() override;

  void CreateAudioCoreObjects(cEthernetSwitchSetup* setup) override;

private:
  cSimulatedBoard* mBoard;
};
