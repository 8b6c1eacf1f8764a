#pragma once
// The audio core as the channel strips see it: the calls they report back on.
// The core that builds the processing graph derives from this.
#include "ChannelMapper/ChannelMapper.h"
#include "VIDurTypes.h"

class cAudioCoreDM {
public:
  virtual ~cAudioCoreDM() = default;

  virtual void MIDISendInputTrim(UBYTE) {}
  virtual void NewMicPreGain(eAudioSourceType, UWORD, SWORD) {}
  virtual void NewMicPrePad(eAudioSourceType, UWORD, bool) {}
  virtual void NewMicPrePP(eAudioSourceType, UWORD, bool) {}

protected:
  cAudioCoreDM() = default;
};
