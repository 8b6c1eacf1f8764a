#pragma once
// "MIDI Soft Control Manager" as far as the audio core uses it: told of configuration
// and stereo changes.
#include "NetObject.h"

class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cMIDISoftControlManager : public cNetObject {
public:
  static const char* const OBJECT_NAME;
  cMIDISoftControlManager(const char* name, cNonVolatileStorageManager& storage,
                          cMixerConfigurationBase& configuration);
  ~cMIDISoftControlManager() override;
  void NewMixerConfiguration() { ++mConfigurationChanges; }
  int GetConfigurationChanges() const { return mConfigurationChanges; }

private:
  int mConfigurationChanges = 0;
};
