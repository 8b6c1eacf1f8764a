#include "ZynqChannelMapperDriver.h"

cZynqChannelMapperDriver::cZynqChannelMapperDriver(cRouterDevice& router, cNonVolatileStorageManager& storage,
                                                   cMixerConfigurationBase& configuration, cAudioCoreDM* audioCore,
                                                   UBYTE inputs, UBYTE zones, eExpansionModuleType moduleType,
                                                   bool sixteenChannelUnit, eAEC16Mode mode, bool hasBuiltInOrvixPort)
    : cChannelMapperDriver(storage, configuration, audioCore, inputs, zones, hasBuiltInOrvixPort, moduleType,
                           sixteenChannelUnit, mode),
      mRouter(router) {
  const UWORD* sequence = mChannelMapper->GetSequence();
  for (UWORD p = 0; p < mChannelMapper->GetMapSize(); ++p) mRouter.WriteSequenceWord(p, sequence[p]);
}

ULONG cZynqChannelMapperDriver::MapWord(const RouterStructures::sChannelMap& entry) {
  return ULONG(entry.mElement & 0x7FF) | (ULONG(entry.mPort & 0xF) << 11) | (entry.mSilent ? 0x8000u : 0u) |
         (ULONG(entry.mCoefficientIndex & 0x3FF) << 16);
}

void cZynqChannelMapperDriver::TickEvent() {
  mChannelMapper->WriteChangedCoefficients(
      [this](UWORD index, SLONG coefficient) { mRouter.WriteCoefficient(index, ULONG(coefficient)); });
  mChannelMapper->WriteChangedMapEntries([this](UWORD position, const RouterStructures::sChannelMap& entry) {
    mRouter.WriteMapWord(position, MapWord(entry));
  });
}
