#pragma once
// A registered object that keeps a scene-safe flag, for unit services the audio core
// tells of configuration changes.

#include "ChannelMapper/ChannelMapper.h"
#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "VIDurTypes.h"

class cExpanderReturnMixerDriver;
class cFPGAInputProc;
class cMeteringDriverBase;
class cMixMixerDriver;
class cMixerConfigurationBase;
class cMixerDriver;
class cNonVolatileStorageManager;
class cSPIMasterBase;

// A registered object that keeps a scene-safe flag.
class cServiceObjectStandIn : public cNoStatusStandIn {
public:
  cServiceObjectStandIn(const char* name, VX_NET_DATA_SCALE parameters = 0, bool tick = false);
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }
  bool GetRecallFilter() const { return mRecallFilter; }

private:
  bool mRecallFilter;
};
