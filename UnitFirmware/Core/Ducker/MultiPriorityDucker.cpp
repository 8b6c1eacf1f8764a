/*
 * Holds ducking depths by input and zone along with the two mixer pointers; stereo changes and
 * recall filters have no effect here.
 */
#include "MultiPriorityDucker.h"

#include <cstring>

const char* const cMultiPriorityDucker::OBJECT_NAME = "Multi Priority Ducker";

cMultiPriorityDucker::cMultiPriorityDucker(const char*, cNonVolatileStorageManager&, cMixerConfigurationBase&,
                                           eZMXUnitType, UBYTE, UBYTE)
    : mMixer(nullptr), mMixMixer(nullptr) {
  std::memset(mDepth, 0, sizeof(mDepth));
}

cMultiPriorityDucker::~cMultiPriorityDucker() {}

void cMultiPriorityDucker::SetMixers(cMixer* mixer, cMixMixer* mixMixer) {
  mMixer = mixer;
  mMixMixer = mixMixer;
}

// WHOLE_ZONE selects the row after the inputs, index MAX_CHANNELS. Out-of-range rows or zones are
// ignored, and positive depths become 0: 100 is stored as 0, -600 unchanged.
void cMultiPriorityDucker::SetDuckerDepth(UBYTE input, UBYTE zone, GAIN depth) {
  const int row = input == WHOLE_ZONE ? MAX_CHANNELS : input;
  if (row > MAX_CHANNELS || zone >= MAX_CHANNELS) return;
  mDepth[row][zone] = depth > 0 ? GAIN(0) : depth;
}

void cMultiPriorityDucker::InputStereoChanged(UBYTE) {}

void cMultiPriorityDucker::SetRecallFilters(const sMixSceneSafeRecallFilter*, bool) {}
