#include "BlockServiceStandIns.h"

#include "Syscall.h"

cServiceObjectStandIn::cServiceObjectStandIn(const char* name, VX_NET_DATA_SCALE parameters, bool tick)
    : cNoStatusStandIn(name, parameters, tick), mRecallFilter(false) {}


cAECControllerStandIn::cAECControllerStandIn(cSPIMasterBase*, cNonVolatileStorageManager&, const char* name, eAEC16Mode)
    : cServiceObjectStandIn(name) {}

void cAECControllerStandIn::SetAECRecallFilter(UBYTE channel, bool safe) {
  if (channel < AEC_CHANNELS) mAECFilters[channel] = safe;
}

void cAECControllerStandIn::SetFBARecallFilter(UBYTE channel, bool safe) {
  if (channel < FBA_CHANNELS) mFBAFilters[channel] = safe;
}
