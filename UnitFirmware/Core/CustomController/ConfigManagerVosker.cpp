/*
 * Supplies the configuration manager with this unit's users, scene names and key mapping, and
 * tells subscribers when the answer for a widget key changes. A watcher object links to mixer,
 * socket and patch parameters and calls the manager when they change. The manager then replaces
 * its stored state and passes the previous one to Reevaluate, which maps the recorded keys under
 * both states and reports the differences. The member must already hold the new state when
 * Reevaluate runs, since the new answers are taken from there.
 */
#include "ConfigManagerVosker.h"

#include "ChannelMapper/ChannelMap.h"
#include "FileLocations.h"
#include "MeteringDescriberVosker.h"
#include "Orvix/TerrixStatusManager.h"
#include "SceneNames.h"
#include "Scenes/UnitSceneManager.h"
#include "PortBPlus/PortBSockets.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UserProfile.h"
#include "UserProfiles/UserProfileManager.h"

namespace CustomController {

const char* const PARAM_INTERFACE_OBJECT_NAME = "Custom Controller Config Manager Param Interface";

namespace {
// "Unit Scene Manager" parameters followed.
const VX_NET_DATA_SCALE SCENE_HEADER_CHANGED = 4100;
const VX_NET_DATA_SCALE CURRENT_SCENE = 4101;
const VX_NET_DATA_SCALE LAST_SCENE_RECALLED = 4102;
// What the change watcher follows.
const VX_NET_DATA_SCALE AMM_CHANNELS = 4161;
const VX_NET_DATA_SCALE FIRST_PORT_B_SOCKET = 4096;
const int PORT_B_SOCKETS = 128;
const char* const EXPANSION_PORT_OBJECT_NAME = "QW Net Object";
const VX_NET_DATA_SCALE FIRST_EXPANSION_DEVICE = 4117;
const int EXPANSION_DEVICES = 10;

// The lists are compared element by element, so the same entries in another order count as a
// different answer.
bool SameAnswer(UWORD oldStatus, const tNameParameterList& oldList, UWORD newStatus,
                const tNameParameterList& newList) {
  return oldStatus == newStatus && oldList == newList;
}
}  // namespace

// --- Change watcher

cConfigManagerParamInterface::cConfigManagerParamInterface(const char* name, cConfigManagerVosker* owner,
                                                           bool expansionPort)
    : cNetObject(name, 1, true), mOwner(owner) {
  // The AMM link has its own method because its payload is used. Every source link shares
  // M_INPUT_SOURCES, where the message is a mere trigger: the manager reads the whole patch again,
  // so it need not know which socket or channel changed.
  QueueParameterLink("Automatic Mic Mixer", AMM_CHANNELS, name, M_AMM_CHANNELS, true);
  // Covers parameters 4096 to 4223, one for each of the 128 sockets.
  for (int s = 0; s < PORT_B_SOCKETS; ++s)
    QueueParameterLink(cPortBSocketType::OBJECT_NAME, FIRST_PORT_B_SOCKET + VX_NET_DATA_SCALE(s), name,
                       M_INPUT_SOURCES, true);
  if (expansionPort) {
    // Covers parameters 4117 to 4126, and is linked just when the owner reports expansion status.
    for (int d = 0; d < EXPANSION_DEVICES; ++d)
      QueueParameterLink(EXPANSION_PORT_OBJECT_NAME, FIRST_EXPANSION_DEVICE + VX_NET_DATA_SCALE(d), name,
                         M_INPUT_SOURCES, true);
  }
  QueueParameterLink(cChannelMapperBase::OBJECT_NAME, PARAMETER_BASE, name, M_INPUT_SOURCES, true);
}

void cConfigManagerParamInterface::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_AMM_CHANNELS:
      // A message without the count byte is dropped, so the last known count stays in force.
      if (!HasPayload(message, 1)) return;
      mOwner->NumberOfAMMsChanged(message.GetDataBufferUBYTE(0));
      return;
    case M_INPUT_SOURCES:
      // A burst is handled once, counted from its first change.
      if (mCountdown == 0) mCountdown = mCountdownStart;
      return;
    default:
      cNetObject::EntrypointMessage(message);
  }
}

// Zero means idle, so the start value must be above zero for a change to be handled. With a start
// of 3, the third tick after the first change calls InputSourcesChanged; changes arriving in
// between neither extend nor restart the wait.
void cConfigManagerParamInterface::ActionTick() {
  if (mCountdown == 0) return;
  if (--mCountdown == 0) mOwner->InputSourcesChanged();
}

// --- Manager

cConfigManagerVosker::cConfigManagerVosker(cUserProfileManager* profiles, cUnitSceneManager* sceneManager,
                                           cPortBSocketType* portBSocketType, cChannelMapper* channelMapper,
                                           cTerrixStatusManager* terrixStatusManager,
                                           cMixerConfigurationBase& configuration, UBYTE inputs, UBYTE zones,
                                           UBYTE analogueInputs)
    : cConfigManager(CONFIG_MANAGER_OBJECT_NAME, 0xFFFF, SCENES, cFileLocations::CustomControllerConfigPath(),
                     &cFileLocations::mCustomControllerConfigFileMutex),
      mNumberOfInputs(inputs),
      mNumberOfSourceSelectors(zones),
      mNumberOfAnalogueInputs(analogueInputs),
      mProfiles(profiles),
      mSceneManager(sceneManager),
      mPortBSocketType(portBSocketType),
      mChannelMapper(channelMapper),
      mTerrixStatusManager(terrixStatusManager),
      mConfiguration(configuration.GetMaxInputs(), configuration.GetMaxZones()) {
  // The initialiser gives this copy its maximum sizes; the assignment then takes over the
  // settings. Keeping a copy lets NewInputConfiguration compare old with new later.
  mConfiguration = configuration;
  mSceneNames.reset(new cSceneNames(sceneManager));
  mSceneNames->ConnectToSceneManager();
  mParamInterface.reset(new cConfigManagerParamInterface(PARAM_INTERFACE_OBJECT_NAME, this, HasExpansionStatus()));
  mDescriber.reset(new cMeteringDescriberVosker(METERING_DESCRIBER_OBJECT_NAME, inputs, zones));
  const char* scenes = cUnitSceneManager::OBJECT_NAME;
  // Parameters 4101 and 4102 both arrive as M_LAST_SCENE_RECALLED, so the handler cannot tell from
  // the method which of them changed.
  QueueParameterLink(scenes, CURRENT_SCENE, CONFIG_MANAGER_OBJECT_NAME, M_LAST_SCENE_RECALLED, true);
  QueueParameterLink(scenes, LAST_SCENE_RECALLED, CONFIG_MANAGER_OBJECT_NAME, M_LAST_SCENE_RECALLED, false);
  QueueParameterLink(scenes, SCENE_HEADER_CHANGED, CONFIG_MANAGER_OBJECT_NAME, M_SCENE_HEADER_CHANGED, false);
}

// The scene names, the watcher and the describer go through their owners.
cConfigManagerVosker::~cConfigManagerVosker() = default;

void cConfigManagerVosker::GetNetObjectNameAndParameter(const QString& key, UWORD& status, tNameParameterList& list) {
  GetNetObjectNameAndParameter(key.toUtf8(), status, list, mSceneNames.get(), mConfiguration, mDescriber.get(),
                               mAMMChannels, mInputSources);
}

// Takes the state as arguments instead of reading the members, so a key can also be mapped for a
// state other than the current one.
void cConfigManagerVosker::GetNetObjectNameAndParameter(const QByteArray& key, UWORD& status,
                                                        tNameParameterList& list, const cSceneNames* sceneNames,
                                                        const cMixerConfigurationBase& configuration,
                                                        const cMeteringDescriberVosker* describer, UBYTE ammChannels,
                                                        const tInputSources& inputSources) const {
  MapRequestKey(key, status, list, MappingState(sceneNames, configuration, describer, ammChannels, inputSources));
}

// The result points at the configuration and the input sources without copying them, so both must
// outlive it. Without a scene names object the default object name is used, and without a
// describer the meter count is 0.
sKeyMappingState cConfigManagerVosker::MappingState(const cSceneNames* sceneNames,
                                                    const cMixerConfigurationBase& configuration,
                                                    const cMeteringDescriberVosker* describer, UBYTE ammChannels,
                                                    const tInputSources& inputSources) const {
  sKeyMappingState state;
  state.mConfiguration = &configuration;
  state.mSceneNamesObject = QString::fromLatin1(sceneNames ? sceneNames->GetName() : SCENE_NAMES_OBJECT_NAME);
  state.mMeterDescriptions = describer ? describer->DescriptionCount() : 0;
  state.mAMMChannels = ammChannels;
  state.mInputSources = &inputSources;
  state.mSourceSelectors = mNumberOfSourceSelectors;
  state.mOwnAnalogueInputs = mNumberOfAnalogueInputs;
  return state;
}

// The old values must be separate from the members, which supply the new side. A subscriber hears
// about a key when its status or list differs. After a configuration change it may also hear about
// an equal answer, if CheckForUnchangedParamUpdate asks for that.
void cConfigManagerVosker::Reevaluate(const cMixerConfigurationBase& oldConfiguration, UBYTE oldAMMChannels,
                                      const tInputSources& oldSources, bool configurationChange) {
  // Both states are built once; each key is then mapped without further set-up.
  const sKeyMappingState oldState =
      MappingState(mSceneNames.get(), oldConfiguration, mDescriber.get(), oldAMMChannels, oldSources);
  const sKeyMappingState newState =
      MappingState(mSceneNames.get(), mConfiguration, mDescriber.get(), mAMMChannels, mInputSources);
  tNameParameterList oldList, newList;
  // Nothing called from this loop may erase the current item from the set, as that would
  // invalidate the iterator.
  for (const sParamChangeInformItem& item : ParamChangeInformItems()) {
    const QByteArray& key = item.mKey;
    UWORD oldStatus = 1;
    UWORD newStatus = 1;
    MapRequestKey(key, oldStatus, oldList, oldState);
    MapRequestKey(key, newStatus, newList, newState);
    if (SameAnswer(oldStatus, oldList, newStatus, newList) &&
        !(configurationChange && CheckForUnchangedParamUpdate(key, oldConfiguration, mConfiguration)))
      continue;
    SendNameParamChangeMessage(item, newStatus, newList);
  }
}

void cConfigManagerVosker::NewInputConfiguration(cMixerConfigurationBase& configuration) {
  // The copy has to come before the assignment, or both sides of the comparison would be the new
  // configuration.
  const cMixerConfiguration old(mConfiguration);
  mConfiguration = configuration;
  Reevaluate(old, mAMMChannels, mInputSources, true);
}

// Builds a fresh table with one source and socket type per input, then compares it with the stored
// one. Missing helpers are tolerated: without a mapper each input counts as unpatched, and without
// a socket object the type stays 0.
void cConfigManagerVosker::InputSourcesChanged() {
  std::vector<sAudioSource> patched;
  if (mChannelMapper) patched = mChannelMapper->GetInputChannelSources();
  ULONG expansionTypes[cTerrixStatusManager::REMOTE_INPUTS] = {};
  if (mTerrixStatusManager) mTerrixStatusManager->GetSocketTypes(expansionTypes);
  tInputSources sources;
  sources.reserve(mNumberOfInputs);
  for (size_t i = 0; i < mNumberOfInputs; ++i) {
    sInputSource input;
    // The mapper's list may be shorter than the input count: with 4 sources and 8 inputs, inputs 4
    // to 7 get AUDIO_SOURCE_NONE.
    input.mSource = i < patched.size() ? patched[i] : AudioSource(AUDIO_SOURCE_NONE, 0);
    input.mSocketType = 0;
    const UWORD index = input.mSource.mSourceNumber;
    switch (input.mSource.mSourceType) {
      case AUDIO_SOURCE_UNIT_ANALOGUE:
        if (index < mNumberOfAnalogueInputs) input.mSocketType = 2;
        break;
      case AUDIO_SOURCE_PORT_B:
        // The limit of 128 also keeps the index within the UBYTE cast below.
        if (mPortBSocketType && index < PORT_B_SOCKETS)
          input.mSocketType = mPortBSocketType->GetInputSocketType(UBYTE(index));
        break;
      case AUDIO_SOURCE_EXPANSION_PORT:
        // Guards the read of expansionTypes, which has REMOTE_INPUTS entries.
        if (mTerrixStatusManager && index < cTerrixStatusManager::REMOTE_INPUTS)
          input.mSocketType = expansionTypes[index];
        break;
      default:
        break;
    }
    sources.push_back(input);
  }
  // A patch changed and put back before the countdown ends gives an equal table, and no key is
  // mapped again.
  if (sources == mInputSources) return;
  // The move leaves the member's content unspecified, so it must be refilled before Reevaluate
  // reads it.
  const tInputSources old = std::move(mInputSources);
  mInputSources = std::move(sources);
  Reevaluate(mConfiguration, mAMMChannels, old, false);
}

// Going from 1 to 2, the member becomes 2 first and 1 is passed as the old count. A repeated count
// does nothing.
void cConfigManagerVosker::NumberOfAMMsChanged(UBYTE count) {
  if (count == mAMMChannels) return;
  const UBYTE old = mAMMChannels;
  mAMMChannels = count;
  Reevaluate(mConfiguration, old, mInputSources, false);
}

QString cConfigManagerVosker::UserName(UWORD user) {
  return mProfiles ? mProfiles->GetUserProfile(user).GetUserName() : QString();
}

// The stored number is returned as decimal text, or an empty string without a profile manager.
QString cConfigManagerVosker::UserPassword(UWORD user) {
  return mProfiles ? QString::number(mProfiles->GetUserProfile(user).password) : QString();
}

bool cConfigManagerVosker::UserHasPassword(UWORD user) {
  // A blank password is stored as a value of its own, so the test is against that constant and not
  // against zero.
  return mProfiles && mProfiles->GetUserProfile(user).password != ENCRYPTED_BLANK_PASSWORD;
}

bool cConfigManagerVosker::UserIsActive(UWORD user) {
  // The range test comes before the profile is fetched, so a number past the last profile counts
  // as inactive.
  return mProfiles && user < USER_PROFILES && mProfiles->GetUserProfile(user).isActive;
}

QString cConfigManagerVosker::GetSceneName(UWORD scene) const {
  // Scenes run from 0 to SCENES - 1; a number outside, such as the 0xFFFF given to the base class
  // at construction, yields an empty name.
  if (!mSceneManager || scene >= SCENES) return QString();
  return QString::fromStdString(mSceneManager->GetSceneName(scene));
}

}  // namespace CustomController
