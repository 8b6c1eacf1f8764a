#pragma once
// The echo-canceller controller, a unit service the audio core creates and tells of
// configuration changes. It registers its network object and keeps the recall flags it is
// given; its processing comes with the module, and until then what the audio core tells
// it changes nothing.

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
