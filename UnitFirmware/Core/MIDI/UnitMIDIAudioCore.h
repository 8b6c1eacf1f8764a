#pragma once
// What "MIDI Manager" asks of the audio core: apply a value from MIDI, send one to the
// MIDI peers, and the names and colours of the channels (null or 0 out of range). The
// audio core implements it.
#include "VIDurTypes.h"

class cUnitMIDIAudioCore {
public:
  virtual ~cUnitMIDIAudioCore() = default;

  virtual void MIDINewSourceSelectorSource(UBYTE zone, UBYTE source) = 0;
  virtual void MIDIGetSourceSelectorSource(UBYTE zone) = 0;
  virtual void MIDIInputMicPreGain(UBYTE input, SWORD gain) = 0;
  virtual void MIDIInputMicPrePad(UBYTE input, bool on) = 0;
  virtual void MIDIInputMicPrePP(UBYTE input, bool on) = 0;
  virtual void MIDIGetMicPreGain(UBYTE input) = 0;
  virtual void MIDIGetMicPrePad(UBYTE input) = 0;
  virtual void MIDIGetMicPrePP(UBYTE input) = 0;
  virtual void MIDIInputTrim(UBYTE input, UWORD trim) = 0;
  virtual void MIDISendInputTrim(UBYTE input) = 0;

  virtual const char* GetInputChannelName(UBYTE input) const = 0;
  virtual const char* GetZoneChannelName(UBYTE zone) const = 0;
  virtual const char* GetControlGroupChannelName(UBYTE group) const = 0;
  virtual UBYTE GetInputChannelColour(UBYTE input) const = 0;
  virtual UBYTE GetZoneChannelColour(UBYTE zone) const = 0;
  virtual UBYTE GetControlGroupChannelColour(UBYTE group) const = 0;
};
