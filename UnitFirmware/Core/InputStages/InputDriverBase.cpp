/*
 * Passes MIDI requests and recall-filter settings to the input object that the derived driver
 * returns for a socket. The setters are const because they alter that object, not the driver; an
 * analogue input then calls its own driver back through the virtual functions.
 */
#include "InputDriverBase.h"

#include "AnalogueInput.h"
#include "ChannelMapper/ChannelMapper.h"
#include "Orvix/TerrixNetObject.h"

void cInputDriverBase::SetAnalogueInputRecallFilter(UWORD socket, bool safe) {
  if (cAnalogueInput* input = GetAnalogueInput(socket)) input->SetRecallFilter(safe);
}

void cInputDriverBase::SetDigitalInputRecallFilter(UWORD socket, bool safe) {
  if (cDigitalInput* input = GetDigitalInput(socket)) input->SetRecallFilter(safe);
}

void cInputDriverBase::MIDISetGain(UWORD socket, GAIN gain) const {
  if (cAnalogueInput* input = GetAnalogueInput(socket)) input->MIDISetGain(gain);
}

void cInputDriverBase::MIDISetPad(UWORD socket, bool on) const {
  if (cAnalogueInput* input = GetAnalogueInput(socket)) input->MIDISetPad(on);
}

void cInputDriverBase::MIDISetPhPwr(UWORD socket, bool on) const {
  if (cAnalogueInput* input = GetAnalogueInput(socket)) input->MIDISetPhPwr(on);
}

GAIN cInputDriverBase::MIDIGetGain(UWORD socket) const {
  const cAnalogueInput* input = GetAnalogueInput(socket);
  // GAIN_OFF marks the absent input, because 0 is a genuine gain, the 0 dB minimum.
  return input ? input->GetGain() : GAIN_OFF;
}

bool cInputDriverBase::MIDIGetPad(UWORD socket) const {
  const cAnalogueInput* input = GetAnalogueInput(socket);
  return input && input->GetPad();
}

bool cInputDriverBase::MIDIGetPhantomPower(UWORD socket) const {
  const cAnalogueInput* input = GetAnalogueInput(socket);
  return input && input->GetPhantomPower();
}
