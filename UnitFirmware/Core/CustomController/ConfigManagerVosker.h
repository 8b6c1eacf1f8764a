#pragma once
// The unit's "Custom Controller Config Manager": users from the user profiles, scene
// names from "Unit Scene Manager", whose recalls and renames it follows, and widget keys
// mapped on the unit's live state (mixer configuration, input patching, automatic mic
// mixer size). When a change alters the answer to a key a runner asked for, the runner
// is sent the new answer. Syscall thread only.
#include "ConfigManager.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "RequestKeyMapping.h"

class cUserProfileManager;
class cUnitSceneManager;
class cPortBSocketType;
class cChannelMapper;
class cTerrixStatusManager;
class cMeteringDescriberVosker;

namespace CustomController {

class cSceneNames;
class cConfigManagerVosker;

extern const char* const PARAM_INTERFACE_OBJECT_NAME;  // "Custom Controller Config Manager Param Interface"

// Watches what the key mapping depends on: the mic mixer's size (4096) and, through 4097,
// input patching and socket types, handled once 10 ticks after the first of a burst.
class cConfigManagerParamInterface : public cNetObject {
public:
  static const VX_NET_DATA_SCALE M_AMM_CHANNELS = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE M_INPUT_SOURCES = PARAMETER_BASE + 1;
  static const int COUNTDOWN_TICKS = 10;

  cConfigManagerParamInterface(const char* name, cConfigManagerVosker* owner, bool expansionPort);
  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;

private:
  cConfigManagerVosker* mOwner;
  int mCountdown = 0;
  int mCountdownStart = COUNTDOWN_TICKS;
};

class cConfigManagerVosker : public cConfigManager {
public:
  static const UWORD USER_PROFILES = 32;
  static const UWORD SCENES = 500;
  static const UBYTE DEFAULT_AMM_CHANNELS = 8;

  cConfigManagerVosker(cUserProfileManager* profiles, cUnitSceneManager* sceneManager,
                       cPortBSocketType* portBSocketType, cChannelMapper* channelMapper,
                       cTerrixStatusManager* terrixStatusManager, cMixerConfigurationBase& configuration,
                       UBYTE inputs, UBYTE zones, UBYTE analogueInputs);
  ~cConfigManagerVosker() override;

  // Told after every mixer-configuration and stereo change; both do the same.
  void NewZoneConfiguration(cMixerConfigurationBase& configuration) { NewInputConfiguration(configuration); }
  void NewInputConfiguration(cMixerConfigurationBase& configuration);
  void InputSourcesChanged();
  void NumberOfAMMsChanged(UBYTE count);

  void GetNetObjectNameAndParameter(const QString& key, UWORD& status, tNameParameterList& list) override;
  // The mapping with other state, for comparisons.
  void GetNetObjectNameAndParameter(const QByteArray& key, UWORD& status, tNameParameterList& list,
                                    const cSceneNames* sceneNames, const cMixerConfigurationBase& configuration,
                                    const cMeteringDescriberVosker* describer, UBYTE ammChannels,
                                    const tInputSources& inputSources) const;
  QString UserName(UWORD user) override;
  QString UserPassword(UWORD user) override;
  bool UserHasPassword(UWORD user) override;
  bool UserIsActive(UWORD user) override;
  UWORD NumberOfUserProfiles() const override { return USER_PROFILES; }
  QString GetSceneName(UWORD scene) const override;

  bool HasExpansionStatus() const { return mTerrixStatusManager != nullptr; }
  UBYTE AMMChannels() const { return mAMMChannels; }
  const tInputSources& InputSources() const { return mInputSources; }
  const cMixerConfigurationBase& Configuration() const { return mConfiguration; }

private:
  sKeyMappingState MappingState(const cSceneNames* sceneNames, const cMixerConfigurationBase& configuration,
                                const cMeteringDescriberVosker* describer, UBYTE ammChannels,
                                const tInputSources& inputSources) const;
  // Sends the new answer of every recorded key whose answer differs between the states.
  void Reevaluate(const cMixerConfigurationBase& oldConfiguration, UBYTE oldAMMChannels,
                  const tInputSources& oldSources, bool configurationChange);

  UBYTE mNumberOfInputs;
  UBYTE mNumberOfSourceSelectors;
  UBYTE mNumberOfAnalogueInputs;
  cUserProfileManager* mProfiles;
  cUnitSceneManager* mSceneManager;
  cPortBSocketType* mPortBSocketType;
  cChannelMapper* mChannelMapper;
  cTerrixStatusManager* mTerrixStatusManager;
  tOwned<cSceneNames> mSceneNames;
  cMixerConfiguration mConfiguration;
  UBYTE mAMMChannels = DEFAULT_AMM_CHANNELS;
  tInputSources mInputSources;
  tOwned<cConfigManagerParamInterface> mParamInterface;
  tOwned<cMeteringDescriberVosker> mDescriber;
};

}  // namespace CustomController
