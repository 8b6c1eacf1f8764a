#pragma once
// "MIDI Soft Control Manager" as far as the audio core uses it: told of configuration
// and stereo changes.
#include "NetObject.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cMIDISoftControlManagerStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;
  cMIDISoftControlManagerStandIn(const char* name, cNonVolatileStorageManager& storage,
                                 cMixerConfigurationBase& configuration);
  void NewMixerConfiguration() {}
};
