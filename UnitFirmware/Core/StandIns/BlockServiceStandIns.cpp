#include "BlockServiceStandIns.h"

#include <cstdio>

#include "Syscall.h"

const char* const cAutoMicMixerStandIn::OBJECT_NAME = "Automatic Mic Mixer";

cServiceObjectStandIn::cServiceObjectStandIn(const char* name, VX_NET_DATA_SCALE parameters, bool tick)
    : cNoStatusStandIn(name, parameters, tick), mRecallFilter(false) {}

cAmbientNoiseCompensatorStandIn::cAmbientNoiseCompensatorStandIn(const char* name, cNonVolatileStorageManager&,
                                                                 UBYTE zone, cMixerConfigurationBase&)
    : cServiceObjectStandIn(name), mZone(zone) {}

cAutoMicMixerStandIn::cAutoMicMixerStandIn(cNonVolatileStorageManager&, cMixerConfigurationBase&, cFPGAInputProc*,
                                           UBYTE, cMeteringDriverBase* meters)
    : cServiceObjectStandIn(OBJECT_NAME), mMeters(meters) {}

cRoomCombinerControllerStandIn::cRoomCombinerControllerStandIn(const char* name, cNonVolatileStorageManager&,
                                                               cMixerConfigurationBase&, cMixerDriver*,
                                                               cMixMixerDriver*, cExpanderReturnMixerDriver*)
    : cServiceObjectStandIn(name) {}

cSignalGeneratorDriverStandIn::cSignalGeneratorDriverStandIn(cFPGAMonitorProc*, cNonVolatileStorageManager&,
                                                             UBYTE index)
    : mIndex(index) {
  char name[MAX_OBJECT_NAME_LENGTH + 1];
  std::snprintf(name, sizeof(name), "Signal Generator %02d", index + 1);
  mAudioObject = new cServiceObjectStandIn(name);
}

cSignalGeneratorDriverStandIn::~cSignalGeneratorDriverStandIn() { DestroyAudioObject(); }

cAECControllerStandIn::cAECControllerStandIn(cSPIMasterBase*, cNonVolatileStorageManager&, const char* name, eAEC16Mode)
    : cServiceObjectStandIn(name) {}

void cAECControllerStandIn::SetAECRecallFilter(UBYTE channel, bool safe) {
  if (channel < AEC_CHANNELS) mAECFilters[channel] = safe;
}

void cAECControllerStandIn::SetFBARecallFilter(UBYTE channel, bool safe) {
  if (channel < FBA_CHANNELS) mFBAFilters[channel] = safe;
}
