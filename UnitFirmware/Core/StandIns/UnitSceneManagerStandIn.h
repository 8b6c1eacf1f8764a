#pragma once
// "Unit Scene Manager" until the scene manager exists: parameter 4096 takes a scene
// number to recall (kept, and passed on to the other subscribers, as a recall would
// announce it). A new subscriber gets the last recalled number once there is one.
// Parameter 4110 is the start-up unmute delay option (one byte, kept in non-volatile
// storage when the manager is given one). It cannot capture settings: a request for
// the current settings (method 261, scene 0xFFFE) is answered M_REPLY_FAIL.
#include <vector>

#include "NetObject.h"

class cNonVolatileStorageManager;

class cUnitSceneManagerStandIn : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Unit Scene Manager"
  static const VX_NET_DATA_SCALE SCENE = 4096;
  static const VX_NET_DATA_SCALE STARTUP_UNMUTE_DELAY = 4110;
  static const VX_NET_DATA_SCALE M_SCENE_REQUEST = 261;
  static const UWORD NO_SCENE = 0xFFFF;
  static const UWORD START_SENTINEL = 0x5C3E;
  static const UWORD END_SENTINEL = 0xE3C5;

  explicit cUnitSceneManagerStandIn(const char* name = OBJECT_NAME, cNonVolatileStorageManager* storage = nullptr);

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Announces a recall of scene as the scene manager does after recalling it.
  void Recalled(UWORD scene);
  // No power-up scene is kept yet: recalls nothing.
  void RecallPowerupScene() {}
  void NewMixerConfiguration() {}
  bool IsStartupUnmuteDelayOn() const { return *mStartupUnmuteDelay != 0; }
  const std::vector<UWORD>& GetRecallRequests() const { return mRequests; }
  UWORD GetLastScene() const { return mLastScene; }

private:
  UWORD mLastScene;
  std::vector<UWORD> mRequests;
  UBYTE mOwnStartupUnmuteDelay;
  UBYTE* mStartupUnmuteDelay;
};
