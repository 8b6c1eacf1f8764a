#pragma once
// Interface of every driver that owns analogue input sockets (gain 0 to 60 dB, pad,
// phantom power, mute), with the MIDI and recall-filter operations common to all.
#include "Conversions.h"
#include "VIDurTypes.h"

class cAnalogueInput;
class cDigitalInput;

class cInputDriverBase {
public:
  virtual ~cInputDriverBase() {}
  virtual void SetGain(UWORD socket, GAIN gain) = 0;
  virtual void SetPad(UWORD socket, bool on) = 0;
  virtual void SetPhPwr(UWORD socket, bool on) = 0;
  virtual void MuteInput(UWORD) {}
  virtual void UnMuteInput(UWORD) {}
  virtual void SendMIDIPad(UWORD socket, bool on) = 0;
  virtual void SendMIDIPhPwr(UWORD socket, bool on) = 0;
  virtual void SetSRCBypass(UWORD, bool) {}
  virtual cAnalogueInput* GetAnalogueInput(UWORD socket) const = 0;
  virtual cDigitalInput* GetDigitalInput(UWORD) const { return nullptr; }

  void SetAnalogueInputRecallFilter(UWORD socket, bool safe);
  void SetDigitalInputRecallFilter(UWORD socket, bool safe);

  // MIDI requests for one socket; nothing (or off / false) without an analogue input.
  void MIDISetGain(UWORD socket, GAIN gain) const;
  void MIDISetPad(UWORD socket, bool on) const;
  void MIDISetPhPwr(UWORD socket, bool on) const;
  GAIN MIDIGetGain(UWORD socket) const;
  bool MIDIGetPad(UWORD socket) const;
  bool MIDIGetPhantomPower(UWORD socket) const;
};
