/*
 * Keeps its own copy of a byte string and sends it through its one link when the switch reaches
 * the state given by isPress.
 */
#include "CustomMIDISoftControl.h"

#include <cstring>

const char* const cCustomMIDISoftControl::MIDI_MANAGER = "MIDI Manager";

cCustomMIDISoftControl::cCustomMIDISoftControl(const char* name, bool isPress, UBYTE length, const UBYTE* data)
    : cSoftSwitchControl(name, 1, isPress, false), mLength(length > MAX_LENGTH || !data ? 0 : length) {
  memset(mData, 0, sizeof(mData));
  // Null data has already forced the length to 0, so nothing is read through it.
  if (mLength) memcpy(mData, data, mLength);
  CreateAssignments();
}

void cCustomMIDISoftControl::CreateAssignments() {
  nSoftControlLinks::LinkSentParameter(*this, MIDI_MANAGER, MIDI_DATA);
}

void cCustomMIDISoftControl::SwitchStateChanged(bool state) {
  if (state != mIsPress) return;
  InformOwnBytes(OUTPUT, mData, mLength);
}
