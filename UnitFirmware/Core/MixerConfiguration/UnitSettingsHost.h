#pragma once
// The unit as its mixer configuration and its scene managers see it: what it does when
// the configuration, the stereo pairs or the stored settings change. The unit object
// implements it.
#include "VIDurTypes.h"

class cAudioCoreDM;
class cUnitSceneSafesOrRecallFilter;

class cUnitSettingsHost {
public:
  virtual ~cUnitSettingsHost() = default;

  // The mixer-configuration change sequence.
  virtual void MixerConfigAboutToChange() = 0;
  virtual void MixerConfigChanged(bool settingsNotKept) = 0;
  // Once per changed pair, followed by StereosChanged().
  virtual void InputStereoChanged(UBYTE pair) = 0;
  virtual void ZoneStereoChanged(UBYTE pair) = 0;
  virtual void StereosChanged() = 0;

  virtual void CurrentSettingsStored(bool settingsNotKept) = 0;
  virtual void CurrentSettingSceneRestored() = 0;
  virtual void SetRecallFilters(cUnitSceneSafesOrRecallFilter& filter) = 0;
  // The audio core whose option cards a scene captures; null before it is built.
  virtual cAudioCoreDM* GetAudioCore() const = 0;
};
