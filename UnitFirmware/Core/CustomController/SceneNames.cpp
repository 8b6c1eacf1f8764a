/*
 * Serves the names of stored scenes as text parameters and sends subscribers a new text when a
 * name really changes. A name is fetched on the first request and kept in mNames, which also
 * serves as the list of watched scenes. Change reports arrive through the link queued by
 * ConnectToSceneManager, and without it the kept names would go stale.
 */
#include "SceneNames.h"

#include "Scenes/UnitSceneManager.h"
#include "SystemBuilder.h"

namespace CustomController {

const char* const SCENE_NAMES_OBJECT_NAME = "Custom Controller Scene Names";

namespace {
const VX_NET_DATA_SCALE SCENE_MANAGER_HEADER_CHANGED = 4100;

QByteArray WithNul(const QString& name) { return name.toUtf8() + '\0'; }
}  // namespace

cSceneNames::cSceneNames(cUnitSceneManager* sceneManager)
    : cNetObject(SCENE_NAMES_OBJECT_NAME, SCENES + 1), mSceneManager(sceneManager) {}

void cSceneNames::ConnectToSceneManager() {
  QueueParameterLink(cUnitSceneManager::OBJECT_NAME, SCENE_MANAGER_HEADER_CHANGED, SCENE_NAMES_OBJECT_NAME,
                     M_SCENE_HEADER_CHANGED, false);
}

QString cSceneNames::SceneName(int scene) const {
  return mSceneManager ? QString::fromStdString(mSceneManager->GetSceneName(UWORD(scene))) : QString();
}

void cSceneNames::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_SCENE_HEADER_CHANGED) {
    SceneHeaderChanged(message);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

void cSceneNames::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                  VX_NET_DATA_SCALE sourceMethod) {
  // Parameter 4097 is scene 0 and 4596 is scene 499; 4096 and anything from 4597 up is left to the
  // base class.
  if (sourceMethod < M_FIRST_SCENE_NAME || sourceMethod >= M_FIRST_SCENE_NAME + VX_NET_DATA_SCALE(SCENES)) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  const int scene = int(sourceMethod - M_FIRST_SCENE_NAME);
  auto it = mNames.find(scene);
  if (it == mNames.end()) it = mNames.emplace(scene, SceneName(scene)).first;
  const QByteArray name = WithNul(it->second);
  SendBytes(connectionId, handle, method, reinterpret_cast<const UBYTE*>(name.constData()),
            VX_NET_DATA_SCALE(name.size()));
}

void cSceneNames::SceneHeaderChanged(const cVIDurMessage& message) {
  if (message.GetLength() != 2) return;
  const int scene = message.GetDataBufferUWORD(0);
  const auto it = mNames.find(scene);
  // A scene nobody has asked for is ignored, as its name will be read fresh on the first request.
  if (it == mNames.end()) return;
  const QString name = SceneName(scene);
  // A header can change without its name changing, so an equal name is not sent again.
  if (name == it->second) return;
  it->second = name;
  const QByteArray bytes = WithNul(name);
  InformOwnBytes(M_FIRST_SCENE_NAME + VX_NET_DATA_SCALE(scene), reinterpret_cast<const UBYTE*>(bytes.constData()),
                 VX_NET_DATA_SCALE(bytes.size()));
}

}  // namespace CustomController
