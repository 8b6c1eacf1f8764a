#pragma once
// The unit's "Custom Controller Config Manager": users from the user profiles, scene
// names from "Unit Scene Manager", whose recalls and renames it follows. Widget keys are
// not mapped yet: every key answers status 1.
#include "ConfigManager.h"
#include "MixerConfiguration/MixerConfiguration.h"

class cUserProfileManager;
class cUnitSceneManager;
class cPortBSocketType;
class cChannelMapper;

namespace CustomController {

class cConfigManagerVosker : public cConfigManager {
public:
  static const UWORD USER_PROFILES = 32;
  static const UWORD SCENES = 500;

  cConfigManagerVosker(cUserProfileManager* profiles, cUnitSceneManager* sceneManager,
                       cPortBSocketType* portBSocketType, cChannelMapper* channelMapper,
                       void* terrixStatusManager, cMixerConfigurationBase& configuration, UBYTE inputs, UBYTE zones,
                       UBYTE analogueInputs);

  void NewZoneConfiguration(cMixerConfigurationBase& configuration) { mConfiguration = configuration; }

  void GetNetObjectNameAndParameter(const QString& key, UWORD& status, tNameParameterList& list) override;
  QString UserName(UWORD user) override;
  QString UserPassword(UWORD user) override;
  bool UserHasPassword(UWORD user) override;
  bool UserIsActive(UWORD user) override;
  UWORD NumberOfUserProfiles() const override { return USER_PROFILES; }
  QString GetSceneName(UWORD scene) const override;

protected:
  cUserProfileManager* mProfiles;
  cUnitSceneManager* mSceneManager;
  cPortBSocketType* mPortBSocketType;
  cChannelMapper* mChannelMapper;
  void* mTerrixStatusManager;
  cMixerConfigurationBase mConfiguration;
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfZones;
  UBYTE mNumberOfAnalogueInputs;
};

}  // namespace CustomController
