#pragma once
// "Custom Controller Scene Names": the name of stored scene n as parameter 4097 + n, for
// runners to link to. A scene once asked for is watched: a new name reaches its
// subscribers when "Unit Scene Manager" reports the scene's header changed (4096).
#include <QString>
#include <map>

#include "NetObject.h"

class cUnitSceneManager;

namespace CustomController {

extern const char* const SCENE_NAMES_OBJECT_NAME;  // "Custom Controller Scene Names"

class cSceneNames : public cNetObject {
public:
  static const VX_NET_DATA_SCALE M_SCENE_HEADER_CHANGED = PARAMETER_BASE;
  static const VX_NET_DATA_SCALE M_FIRST_SCENE_NAME = PARAMETER_BASE + 1;
  static const int SCENES = 500;

  explicit cSceneNames(cUnitSceneManager* sceneManager);

  void ConnectToSceneManager();
  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

protected:
  // The scene manager's name of a scene.
  virtual QString SceneName(int scene) const;

private:
  void SceneHeaderChanged(const cVIDurMessage& message);

  cUnitSceneManager* mSceneManager;
  std::map<int, QString> mNames;
};

}  // namespace CustomController
