#pragma once
// What the mixers use of the unit's MIDI manager: values sent to the MIDI peers and
// values remembered without sending. Gains travel as gain codes (0 = off, else gain +
// 32768). The mixers run without a manager until one is bound to them.
#include "VIDurTypes.h"

class cSourceSelectorController;

class cUnitMIDIManager {
public:
  virtual ~cUnitMIDIManager() {}

  virtual void SendInputSendGain(UBYTE, UBYTE, UWORD) {}
  virtual void SendInputSendMute(UBYTE, UBYTE, bool) {}
  virtual void SendInputMainGain(UBYTE, UWORD) {}
  virtual void SendInputMute(UBYTE, bool) {}
  virtual void SendZoneMainGain(UBYTE, UWORD) {}
  virtual void SendZoneMute(UBYTE, bool) {}
  virtual void SendGroupGain(UBYTE, UWORD) {}
  virtual void SendGroupMute(UBYTE, bool) {}
  virtual void SendMixSendGain(UBYTE, UBYTE, UWORD) {}
  virtual void SendMixSendMute(UBYTE, UBYTE, bool) {}

  virtual void SyncInputMainGain(UBYTE, UWORD) {}
  virtual void SyncZoneMainGain(UBYTE, UWORD) {}
  virtual void SyncInputSendGain(UBYTE, UBYTE, UWORD) {}
  virtual void SyncGroupGain(UBYTE, UWORD) {}
  virtual void SyncMixSendGain(UBYTE, UBYTE, UWORD) {}

  // Preamplifiers, trims and source selectors (the audio core and the selectors).
  virtual void SendMicPreGain(UBYTE, SWORD) {}
  virtual void SendMicPrePad(UBYTE, bool) {}
  virtual void SendMicPrePP(UBYTE, bool) {}
  virtual void SendInputTrim(UBYTE, UWORD) {}
  virtual void NewSource(UBYTE, UBYTE, UBYTE, const char*) {}
  virtual void SourceSelectorSettings(const cSourceSelectorController&) {}

  // Rooms of the room combiner: a room's gain code, its selected source with that source's
  // colour and name, and whether the divider between two rooms is open.
  virtual void SendRoomGain(UBYTE, UWORD) {}
  virtual void NewRoomSource(UBYTE, UBYTE, UBYTE, const char*) {}
  virtual void SendRoomDivider(UBYTE, UBYTE, bool) {}
};
