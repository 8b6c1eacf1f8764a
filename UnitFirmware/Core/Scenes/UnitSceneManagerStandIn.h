#pragma once
// "Unit Scene Manager" until the scenes subsystem exists: parameter 4096 takes a scene
// number to recall (kept, and passed on to the other subscribers, as a recall would
// announce it). A new subscriber gets the last recalled number once there is one.
#include <vector>

#include "NetObject.h"

class cUnitSceneManagerStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Unit Scene Manager"
  static const VX_NET_DATA_SCALE SCENE = 4096;
  static const UWORD NO_SCENE = 0xFFFF;

  explicit cUnitSceneManagerStandIn(const char* name = OBJECT_NAME);
  ~cUnitSceneManagerStandIn() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Announces a recall of scene as the scene manager does after recalling it.
  void Recalled(UWORD scene);
  const std::vector<UWORD>& GetRecallRequests() const { return mRequests; }
  UWORD GetLastScene() const { return mLastScene; }

private:
  UWORD mLastScene;
  std::vector<UWORD> mRequests;
};
