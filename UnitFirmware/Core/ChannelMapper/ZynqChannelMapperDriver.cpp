/*
 * Keeps the router's tables in step with the channel mapper's. The constructor copies the whole
 * sequence, which is possible there because the base class has already set up mChannelMapper.
 * After that TickEvent carries the traffic: the mapper picks out what changed and calls back once
 * per item, and map entries are packed by MapWord on the way.
 */
#include "ZynqChannelMapperDriver.h"

cZynqChannelMapperDriver::cZynqChannelMapperDriver(cRouterDevice& router, cNonVolatileStorageManager& storage,
                                                   cMixerConfigurationBase& configuration, cAudioCoreEvents* audioCore,
                                                   UBYTE inputs, UBYTE zones, eExpansionModuleType moduleType,
                                                   bool sixteenChannelUnit, eAEC16Mode mode, bool hasBuiltInOrvixPort)
    : cChannelMapperDriver(storage, configuration, audioCore, inputs, zones, hasBuiltInOrvixPort, moduleType,
                           sixteenChannelUnit, mode),
      mRouter(router) {
  const UWORD* sequence = mChannelMapper->GetSequence();
  for (UWORD p = 0; p < mChannelMapper->GetMapSize(); ++p) mRouter.WriteSequenceWord(p, sequence[p]);
}

// Coefficient index 5, element 3, port 2 and not silent give 5 | 0x1000 | 0x6000 | 0x2000000 =
// 0x02007005. Nothing is masked, so an index of 0x1000 or more would run into the not-silent bit.
ULONG cZynqChannelMapperDriver::MapWord(const RouterStructures::sChannelMap& entry) {
  return ULONG(entry.mCoefficientIndex) | (entry.mSilent == 0 ? 0x1000u : 0u) | (ULONG(entry.mElement) << 13) |
         (ULONG(entry.mPort) << 24);
}

void cZynqChannelMapperDriver::TickEvent() {
  mChannelMapper->WriteChangedCoefficients(
      [this](UWORD index, SLONG coefficient) { mRouter.WriteCoefficient(index, ULONG(coefficient)); });
  mChannelMapper->WriteChangedMapEntries([this](UWORD position, const RouterStructures::sChannelMap& entry) {
    mRouter.WriteMapWord(position, MapWord(entry));
  });
}
