#include "HardwareDriverBases.h"

#include "ChannelMapper/ChannelMap.h"
#include "Trace.h"

cChannelMapperDriver::cChannelMapperDriver(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                           cAudioCoreDM* audioCore, UBYTE inputs, UBYTE zones,
                                           bool hasBuiltInOrvixPort, eExpansionModuleType moduleType,
                                           bool sixteenChannelUnit, eAEC16Mode mode)
    : mChannelMapper(new cChannelMapper(storage, configuration, audioCore, inputs, zones, hasBuiltInOrvixPort,
                                        moduleType, sixteenChannelUnit, mode)) {}

cChannelMapperDriver::~cChannelMapperDriver() = default;

void cSPIMasterBase::SPIDeferredRead(sSPIConfig&, UBYTE*, ULONG) {
  ERR_TRACE("SPIDeferredRead not available on this platform");
}

void cHWGPIODriverBase::SetupGPODefaultStates() {
  SetGPOState(HW_GPIO_1, false);
  SetGPOState(HW_GPIO_0, false);
  SetGPOState(HW_GPIO_2, true);
  SetGPOState(HW_GPIO_4, true);
  SetGPOState(HW_GPIO_3, true);
}
