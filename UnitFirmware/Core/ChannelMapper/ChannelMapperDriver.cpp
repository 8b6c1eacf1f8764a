/*
 * Builds the channel mapper from the board's parameters and keeps it for the driver's lifetime.
 */
#include "ChannelMapperDriver.h"

#include "ChannelMap.h"

cChannelMapperDriver::cChannelMapperDriver(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                                           cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE zones,
                                           bool hasBuiltInOrvixPort, eExpansionModuleType moduleType,
                                           bool sixteenChannelUnit, eAEC16Mode mode)
    : mChannelMapper(new cChannelMapper(storage, configuration, audioCore, inputs, zones, hasBuiltInOrvixPort,
                                        moduleType, sixteenChannelUnit, mode)) {}

// Defined here, where the mapper's full type is known, because the header only forward-declares
// it.
cChannelMapperDriver::~cChannelMapperDriver() = default;
