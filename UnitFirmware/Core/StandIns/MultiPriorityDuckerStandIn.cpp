/*
 * Keeps a table of ducking depths, one row per input plus one for whole zones, and owns a separate
 * net object that carries the registered name. The mixer pointers stay null until SetMixers is
 * called and are not owned.
 */
#include "MultiPriorityDuckerStandIn.h"

#include <cstring>

#include "NetObject.h"
#include "StandIns/NoStatusStandIn.h"
#include "Syscall.h"

const char* const cMultiPriorityDuckerStandIn::OBJECT_NAME = "Multi Priority Ducker";

namespace {
// The ducker's addressable object; its parameters come with the ducking engine.
class cDuckerObject : public cNoStatusStandIn {
public:
  explicit cDuckerObject(const char* name) : cNoStatusStandIn(name, 0) {}
};
}  // namespace

cMultiPriorityDuckerStandIn::cMultiPriorityDuckerStandIn(const char* name, cNonVolatileStorageManager&,
                                                         cMixerConfigurationBase&, eZMXUnitType, UBYTE, UBYTE)
    : mNetObject(new cDuckerObject(name ? name : OBJECT_NAME)), mMixer(nullptr), mMixMixer(nullptr) {
  std::memset(mDepth, 0, sizeof(mDepth));
}

cMultiPriorityDuckerStandIn::~cMultiPriorityDuckerStandIn() = default;

void cMultiPriorityDuckerStandIn::SetMixers(cMixer* mixer, cMixMixer* mixMixer) {
  mMixer = mixer;
  mMixMixer = mixMixer;
}

void cMultiPriorityDuckerStandIn::SetDuckerDepth(UBYTE input, UBYTE zone, GAIN depth) {
  // Whole-zone depths sit in the row after the 64 input rows, so input 255 maps to row 64.
  const int row = input == WHOLE_ZONE ? MAX_CHANNELS : input;
  if (row > MAX_CHANNELS || zone >= MAX_CHANNELS) return;
  // Ducking can only lower a level: 256 is stored as 0, while -512 is stored unchanged.
  mDepth[row][zone] = depth > 0 ? GAIN(0) : depth;
}

void cMultiPriorityDuckerStandIn::InputStereoChanged(UBYTE) {}

void cMultiPriorityDuckerStandIn::SetRecallFilters(const sMixSceneSafeRecallFilter*, bool) {}
