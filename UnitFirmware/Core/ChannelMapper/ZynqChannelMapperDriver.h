#pragma once
// The 32/16-channel router driver: writes the mapper's sequence into the router once,
// then on every tick the changed coefficients (under the coefficient lock) and the
// changed map entries (under the map lock), never holding both locks.
#include "Board/RouterDevice.h"
#include "ChannelMap.h"
#include "ChannelMapperDriver.h"

class cZynqChannelMapperDriver : public cChannelMapperDriver {
public:
  // hasBuiltInOrvixPort: false on the 32/16-channel units; a board that models the
  // 64-channel router passes true with 64 inputs and 64 zones.
  cZynqChannelMapperDriver(cRouterDevice& router, cNonVolatileStorageManager& storage,
                           cMixerConfigurationBase& configuration, cAudioCoreEvents* audioCore, UBYTE inputs, UBYTE zones,
                           eExpansionModuleType moduleType, bool sixteenChannelUnit, eAEC16Mode mode,
                           bool hasBuiltInOrvixPort = false);

  void TickEvent() override;

  // The router's word of one map entry: coefficient index, 0x1000 when not silent, the
  // source element from bit 13 and the source port from bit 24. Both families use it.
  static ULONG MapWord(const RouterStructures::sChannelMap& entry);

private:
  cRouterDevice& mRouter;
};
