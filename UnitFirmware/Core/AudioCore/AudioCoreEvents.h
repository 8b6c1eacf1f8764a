#pragma once
// What the blocks below the audio core tell it: the channel mapper's insert assignments
// and feedback-channel resets, an input channel's trim for MIDI and the preamplifier
// changes of the input drivers. The audio core implements it.
#include "ChannelMapperRows.h"
#include "VIDurTypes.h"

class cAudioCoreEvents {
public:
  virtual ~cAudioCoreEvents() = default;

  // The channel mapper assigns the inserts whose returns are in use.
  virtual void AssignInputInsert1(UBYTE input, bool assign) = 0;
  virtual void AssignInputInsert2(UBYTE input, bool assign) = 0;
  virtual void AssignZoneInsert(UBYTE zone, bool assign) = 0;
  // The channel mapper resets a feedback channel whose source changed.
  virtual void ResetFBAChannel(UBYTE channel) = 0;
  // The trim of an input channel changed (not from MIDI): sent to the MIDI peers.
  virtual void MIDISendInputTrim(UBYTE input) = 0;
  // A socket's preamplifier gain (1/256 dB), pad or phantom power changed.
  virtual void NewMicPreGain(eAudioSourceType type, UWORD socket, SWORD gain) = 0;
  virtual void NewMicPrePad(eAudioSourceType type, UWORD socket, bool on) = 0;
  virtual void NewMicPrePP(eAudioSourceType type, UWORD socket, bool on) = 0;
};
