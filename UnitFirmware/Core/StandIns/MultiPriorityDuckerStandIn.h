#pragma once
// "Multi Priority Ducker", reduced to what the mixers use: the ducking depth of each
// send and of each zone as a whole. The depths stay 0 (no ducking) until the ducking
// engine drives them. Reading a depth is a table look-up without side effects; the
// mixers do it on every recalculation.
#include "Conversions.h"
#include "NetObject.h"
#include "UnitType.h"
#include "VIDurTypes.h"

class cMixer;
class cMixMixer;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;
struct sMixSceneSafeRecallFilter;

class cMultiPriorityDuckerStandIn {
public:
  static const char* const OBJECT_NAME;     // "Multi Priority Ducker"
  static constexpr UBYTE WHOLE_ZONE = 255;  // input index of a zone's own depth
  static constexpr int MAX_CHANNELS = 64;

  cMultiPriorityDuckerStandIn(const char* name, cNonVolatileStorageManager& storage,
                              cMixerConfigurationBase& configuration, eZMXUnitType unitType, UBYTE inputs, UBYTE mixes);
  virtual ~cMultiPriorityDuckerStandIn();

  // The objects it ducks through (set by the audio core after construction).
  void SetMixers(cMixer* mixer, cMixMixer* mixMixer);

  // Depth (0 or negative, 1/256 dB) on the send of input into zone; input 255 gives the
  // depth of the zone as a whole. 0 outside the table.
  GAIN GetDuckerDepth(UBYTE input, UBYTE zone) const {
    const int row = input == WHOLE_ZONE ? MAX_CHANNELS : input;
    if (row > MAX_CHANNELS || zone >= MAX_CHANNELS) return 0;
    return mDepth[row][zone];
  }
  // Sets a depth (the ducking engine; tests). Positive values are taken as 0.
  void SetDuckerDepth(UBYTE input, UBYTE zone, GAIN depth);

  void InputStereoChanged(UBYTE pair);
  void SetRecallFilters(const sMixSceneSafeRecallFilter* zoneFilters, bool duckerFlag);

  cMixer* GetMixer() const { return mMixer; }
  cMixMixer* GetMixMixer() const { return mMixMixer; }

private:
  tOwned<cNetObject> mNetObject;  // the registered name
  cMixer* mMixer;
  cMixMixer* mMixMixer;
  GAIN mDepth[MAX_CHANNELS + 1][MAX_CHANNELS];
};
