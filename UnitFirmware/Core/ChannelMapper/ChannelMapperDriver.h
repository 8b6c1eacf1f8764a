#pragma once
// Creates and owns the unit's channel mapper; the family's TickEvent copies its changes
// into the router.
#include "Expansion/ExpansionModuleTypes.h"
#include "NetObject.h"
#include "VIDurTypes.h"

class cAudioCoreEvents;
class cChannelMapper;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cChannelMapperDriver {
public:
  cChannelMapperDriver(cNonVolatileStorageManager& storage, cMixerConfigurationBase& configuration,
                       cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE zones, bool hasBuiltInOrvixPort,
                       eExpansionModuleType moduleType, bool sixteenChannelUnit, eAEC16Mode mode);
  virtual ~cChannelMapperDriver();
  virtual void TickEvent() {}
  cChannelMapper* GetChannelMapper() const { return mChannelMapper.get(); }

protected:
  tOwned<cChannelMapper> mChannelMapper;
};
