/*
 * Records MIDI calls instead of sending them. The methods here and the inline senders of the
 * header funnel into Keep, which appends one entry to mSent, and Sent filters that list by call
 * name. The constructor registers the object with the mixers and the room combiner it was given,
 * and the destructor withdraws it.
 */
#include "UnitMIDIManagerStandIn.h"

#include "Mixers/MixMixer.h"
#include "Mixers/Mixer.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Syscall.h"

const char* const cUnitMIDIManagerStandIn::OBJECT_NAME = "MIDI Manager";

namespace {
const size_t SENT_LIMIT = 100000;
}

cUnitMIDIManagerStandIn::cUnitMIDIManagerStandIn(const char* name, cMixer* mixer, cMixMixer* mixMixer,
                                                 cPlaybackManager*, cRoomCombinerController* roomCombiner,
                                                 cMIDISoftControlManager*, cMixerConfigurationBase&,
                                                 cAudioCoreDM*, UBYTE inputs)
    : cMIDIManager(name, nullptr, NUMBER_OF_PARAMETERS),
      mMixer(mixer),
      mMixMixer(mixMixer),
      mRoomCombiner(roomCombiner),
      mInputs(inputs) {
  if (mMixer) mMixer->SetUnitMIDIManager(this);
  if (mMixMixer) mMixMixer->SetUnitMIDIManager(this);
  if (mRoomCombiner) mRoomCombiner->SetUnitMIDIManager(this);
}

// Passing null leaves none of them with a pointer to this object once it is gone, so the three
// must still exist at this point.
cUnitMIDIManagerStandIn::~cUnitMIDIManagerStandIn() {
  if (mMixer) mMixer->SetUnitMIDIManager(nullptr);
  if (mMixMixer) mMixMixer->SetUnitMIDIManager(nullptr);
  if (mRoomCombiner) mRoomCombiner->SetUnitMIDIManager(nullptr);
}

void cUnitMIDIManagerStandIn::NewRoomSource(UBYTE room, UBYTE source, UBYTE colour, const char* name) {
  Keep("NewRoomSource", room, source, colour, name);
}

void cUnitMIDIManagerStandIn::NewSource(UBYTE zone, UBYTE source, UBYTE colour, const char* name) {
  Keep("NewSource", zone, source, colour, name);
}

void cUnitMIDIManagerStandIn::SourceSelectorSettings(const cSourceSelectorController& selector) {
  Keep("SourceSelectorSettings", selector.GetZone(), selector.GetSelectedSource(), selector.GetNumberOfSources());
}

void cUnitMIDIManagerStandIn::Keep(const char* what, int first, int second, int value, const char* text) {
  // At the limit the older half goes in one erase: of 100000 entries the first 50000 are dropped
  // and the rest keep their order, so the list never grows beyond 100000.
  if (mSent.size() >= SENT_LIMIT) mSent.erase(mSent.begin(), mSent.begin() + SENT_LIMIT / 2);
  // A null text becomes an empty string, because std::string cannot be built from a null pointer.
  mSent.push_back(sSent{what, first, second, value, text ? text : ""});
}

std::vector<cUnitMIDIManagerStandIn::sSent> cUnitMIDIManagerStandIn::Sent(const std::string& what) const {
  std::vector<sSent> out;
  for (const sSent& s : mSent)
    if (s.mWhat == what) out.push_back(s);
  return out;
}
