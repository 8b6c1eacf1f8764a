#include "ConfigManagerVosker.h"

#include "FileLocations.h"
#include "Scenes/UnitSceneManager.h"
#include "SystemBuilder.h"
#include "UserProfile.h"
#include "UserProfiles/UserProfileManager.h"

namespace CustomController {

namespace {
// "Unit Scene Manager" parameters followed.
const VX_NET_DATA_SCALE SCENE_HEADER_CHANGED = 4100;
const VX_NET_DATA_SCALE CURRENT_SCENE = 4101;
const VX_NET_DATA_SCALE LAST_SCENE_RECALLED = 4102;
}  // namespace

cConfigManagerVosker::cConfigManagerVosker(cUserProfileManager* profiles, cUnitSceneManager* sceneManager,
                                           cPortBSocketType* portBSocketType, cChannelMapper* channelMapper,
                                           void* terrixStatusManager, cMixerConfigurationBase& configuration,
                                           UBYTE inputs, UBYTE zones, UBYTE analogueInputs)
    : cConfigManager(CONFIG_MANAGER_OBJECT_NAME, 0xFFFF, SCENES, cFileLocations::CustomControllerConfigPath(),
                     &cFileLocations::mCustomControllerConfigFileMutex),
      mProfiles(profiles),
      mSceneManager(sceneManager),
      mPortBSocketType(portBSocketType),
      mChannelMapper(channelMapper),
      mTerrixStatusManager(terrixStatusManager),
      mConfiguration(configuration),
      mNumberOfInputs(inputs),
      mNumberOfZones(zones),
      mNumberOfAnalogueInputs(analogueInputs) {
  const char* scenes = cUnitSceneManager::OBJECT_NAME;
  QueueParameterLink(scenes, CURRENT_SCENE, CONFIG_MANAGER_OBJECT_NAME, M_LAST_SCENE_RECALLED, true);
  QueueParameterLink(scenes, LAST_SCENE_RECALLED, CONFIG_MANAGER_OBJECT_NAME, M_LAST_SCENE_RECALLED, false);
  QueueParameterLink(scenes, SCENE_HEADER_CHANGED, CONFIG_MANAGER_OBJECT_NAME, M_SCENE_HEADER_CHANGED, false);
}

void cConfigManagerVosker::GetNetObjectNameAndParameter(const QString&, UWORD& status, tNameParameterList&) {
  status = 1;
}

QString cConfigManagerVosker::UserName(UWORD user) {
  return mProfiles ? mProfiles->GetUserProfile(user).GetUserName() : QString();
}

QString cConfigManagerVosker::UserPassword(UWORD user) {
  return mProfiles ? QString::number(mProfiles->GetUserProfile(user).password) : QString();
}

bool cConfigManagerVosker::UserHasPassword(UWORD user) {
  return mProfiles && mProfiles->GetUserProfile(user).password != ENCRYPTED_BLANK_PASSWORD;
}

bool cConfigManagerVosker::UserIsActive(UWORD user) {
  return mProfiles && user < USER_PROFILES && mProfiles->GetUserProfile(user).isActive;
}

QString cConfigManagerVosker::GetSceneName(UWORD scene) const {
  if (!mSceneManager || scene >= SCENES) return QString();
  return QString::fromStdString(mSceneManager->GetSceneName(scene));
}

}  // namespace CustomController
