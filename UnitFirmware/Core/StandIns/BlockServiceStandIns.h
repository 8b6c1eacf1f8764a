#pragma once
// Zone and unit services of the processing-block family that the audio core creates and
// tells of configuration changes: the automatic mic mixer, the room combiner and the
// echo-canceller controller. Each registers its network object
// and keeps the recall flags it is given; their processing comes with the blocks, and
// until then what the audio core tells them changes nothing.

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

// "Room Combiner".
class cRoomCombinerControllerStandIn : public cServiceObjectStandIn {
public:
  cRoomCombinerControllerStandIn(const char* name, cNonVolatileStorageManager& storage,
                                 cMixerConfigurationBase& configuration, cMixerDriver* mixer, cMixMixerDriver* mixMixer,
                                 cExpanderReturnMixerDriver* expanderReturnMixer);
  void MixerConfigChanged(cMixerConfigurationBase&) {}
  void SetDividersRecallFilter(bool safe) { mDividersRecallFilter = safe; }
  bool GetDividersRecallFilter() const { return mDividersRecallFilter; }

private:
  bool mDividersRecallFilter = false;
};

// "AEC Controller" of the echo-canceller module. TickEvent runs on the action tick thread.
class cAECControllerStandIn : public cServiceObjectStandIn {
public:
  static const int METER_WORDS = 48;
  static const int AEC_CHANNELS = 12;
  static const int FBA_CHANNELS = 8;

  cAECControllerStandIn(cSPIMasterBase* spi, cNonVolatileStorageManager& storage, const char* name, eAEC16Mode mode);
  void TickEvent() {}
  void ResetFBAChannel(UBYTE) {}
  void SetAECRecallFilter(UBYTE channel, bool safe);
  void SetFBARecallFilter(UBYTE channel, bool safe);
  // The module's 48 raw meter words.
  const ULONG* GetMeterDataPointer() const { return mMeters; }
  void SetMeterWord(int index, ULONG value) {
    if (index >= 0 && index < METER_WORDS) mMeters[index] = value;
  }

  bool GetAECRecallFilter(UBYTE channel) const { return channel < AEC_CHANNELS && mAECFilters[channel]; }
  bool GetFBARecallFilter(UBYTE channel) const { return channel < FBA_CHANNELS && mFBAFilters[channel]; }

private:
  ULONG mMeters[METER_WORDS] = {};
  bool mAECFilters[AEC_CHANNELS] = {};
  bool mFBAFilters[FBA_CHANNELS] = {};
};
