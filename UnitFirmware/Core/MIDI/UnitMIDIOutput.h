/*
 * Declares the calls that carry mute, gain, source and room divider changes to the MIDI side. They
 * form two families: the Send and source calls pass a change on to the peers, the Sync calls only
 * move the recorded value. Every method is pure, so an implementer must supply them all, while a
 * caller needs only this header and not the manager's.
 */
#pragma once
// What the mixers, source selectors and room combiner hand to the unit's MIDI peers: a
// value changed elsewhere (sent), or one relative changes start from (recorded only).
// "MIDI Manager" implements it.
#include "VIDurTypes.h"

class cSourceSelectorController;

class cUnitMIDIOutput {
public:
  virtual ~cUnitMIDIOutput() = default;

  virtual void SendInputMute(UBYTE input, bool mute) = 0;
  virtual void SendZoneMute(UBYTE zone, bool mute) = 0;
  virtual void SendGroupMute(UBYTE group, bool mute) = 0;
  virtual void SendInputMainGain(UBYTE input, UWORD gain) = 0;
  virtual void SendZoneMainGain(UBYTE zone, UWORD gain) = 0;
  virtual void SendGroupGain(UBYTE group, UWORD gain) = 0;
  virtual void SendRoomGain(UBYTE room, UWORD gain) = 0;
  virtual void SendInputSendMute(UBYTE input, UBYTE zone, bool mute) = 0;
  virtual void SendInputSendGain(UBYTE input, UBYTE zone, UWORD gain) = 0;
  virtual void SendMixSendMute(UBYTE from, UBYTE to, bool mute) = 0;
  virtual void SendMixSendGain(UBYTE from, UBYTE to, UWORD gain) = 0;
  virtual void NewSource(UBYTE selector, UBYTE source, UBYTE colour, const char* name) = 0;
  virtual void SourceSelectorSettings(const cSourceSelectorController& selector) = 0;
  virtual void NewRoomSource(UBYTE room, UBYTE source, UBYTE colour, const char* name) = 0;
  virtual void SendRoomDivider(UBYTE roomA, UBYTE roomB, bool open) = 0;

  // Only gains have a Sync form. If one is skipped after a gain moves without being sent, the next
  // relative MIDI step starts from the old value and the level jumps.
  virtual void SyncInputMainGain(UBYTE input, UWORD gain) = 0;
  virtual void SyncZoneMainGain(UBYTE zone, UWORD gain) = 0;
  virtual void SyncGroupGain(UBYTE group, UWORD gain) = 0;
  virtual void SyncRoomGain(UBYTE room, UWORD gain) = 0;
  virtual void SyncInputSendGain(UBYTE input, UBYTE zone, UWORD gain) = 0;
  virtual void SyncMixSendGain(UBYTE from, UBYTE to, UWORD gain) = 0;
};
