#pragma once
// What the channel strips and input stages know of the unit's channel mapper: where an
// input channel's signal comes from, the socket bases and the mapper's look-up.
#include "VIDurTypes.h"

// Where an input channel's signal comes from.
enum eAudioSourceType : UBYTE {
  AUDIO_SOURCE_UNIT_ANALOGUE = 0,
  AUDIO_SOURCE_PORT_B = 7,
  AUDIO_SOURCE_EXPANSION_PORT = 8,
  AUDIO_SOURCE_NONE = 0xFF,  // not fed from a socket with a preamplifier
};

enum eAudioChannelType : ULONG {
  AUDIO_CHANNEL_INPUT = 0,
  AUDIO_CHANNEL_MIX = 1,
};

enum eExpansionModuleType : UBYTE {
  EXPANSION_MODULE_AEC16 = 1,
  EXPANSION_MODULE_TEST = 33,
  EXPANSION_MODULE_NONE = 63,
};

enum eAEC16Mode : UBYTE {
  AEC16_MODE_DEFAULT = 0,
};

struct sInputChannelSource {
  eAudioSourceType mType;
  UWORD mSocket;
};

// A digital input socket of an option card or expander; the scene-safe flag is all the
// input stages touch.
class cDigitalInput {
public:
  virtual ~cDigitalInput() {}
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }
  bool GetRecallFilter() const { return mRecallFilter; }

private:
  bool mRecallFilter = false;
};

// A digital output socket; the scene-safe flag is all the output drivers touch.
class cDigitalOutput {
public:
  virtual ~cDigitalOutput() {}
  void SetRecallFilter(bool safe) { mRecallFilter = safe; }
  bool GetRecallFilter() const { return mRecallFilter; }

private:
  bool mRecallFilter = false;
};

class cChannelMapperBase {
public:
  virtual ~cChannelMapperBase() {}
  virtual sInputChannelSource GetInputChannelSource(UBYTE input) = 0;
};
