#pragma once
// A key set to a custom MIDI string: when it acts, its bytes go to "MIDI Manager",
// which parses them like MIDI from a peer and passes them on to its peers.
#include "SoftControlSetting.h"
#include "SoftSwitchControl.h"

class cCustomMIDISoftControl : public cSoftSwitchControl {
public:
  static const char* const MIDI_MANAGER;  // "MIDI Manager"
  static constexpr VX_NET_DATA_SCALE MIDI_DATA = 4096;
  static constexpr UBYTE MAX_LENGTH = cSoftControlSetting::MAX_STRING_LENGTH;

  // A length above MAX_LENGTH gives an empty string.
  cCustomMIDISoftControl(const char* name, bool isPress, UBYTE length, const UBYTE* data);
  void SwitchStateChanged(bool state) override;
  UBYTE GetLength() const { return mLength; }

private:
  void CreateAssignments();

  UBYTE mLength;
  UBYTE mData[MAX_LENGTH];
};
