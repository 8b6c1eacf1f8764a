#pragma once
// A copy of the headers of all scenes of a "Unit Scene Manager", so screens show scene
// names without a round trip. Fetches every header once, one request at a time, then each
// header the scene manager reports as changed (first in, first out; a scene reported
// twice is fetched twice).
//
// The scene manager is sought once, at construction, and a failed find is not retried:
// this relies on finds posted during construction being answered after the syscall
// thread starts, when "Unit Scene Manager" exists.
//
// With fillAfterBuilding the fill pauses whenever the system builder has a link left to
// make (looked at before each request and on action ticks), so it never slows links.
#include <deque>
#include <string>
#include <vector>

#include "Scene.h"
#include "SeekObject.h"

class cVeltroSceneHeaderGetter : public cSeekObject {
public:
  static const char* const SCENE_MANAGER_NAME;  // "Unit Scene Manager"
  enum : VX_NET_DATA_SCALE {
    METHOD_GET_HEADER = 260,
    PARAMETER_HEADER_CHANGED = 4096,
    SCENE_MANAGER_HEADER_CHANGED = 4100,
  };
  enum : UWORD { HEADERS = NUMBER_OF_SCENES };

  // prefix: empty for this unit's scene manager, else a unit path ending in "/".
  cVeltroSceneHeaderGetter(const char* name, const char* prefix, bool limited, bool fillAfterBuilding = false);

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void ActionTick() override;
  // Called for every header received.
  virtual void SceneHeaderRxed(UWORD scene) { (void)scene; }

  // The cached header of a scene; null beyond the last scene.
  const cSceneHeader* GetSceneHeader(UWORD scene) const;
  const std::string& GetTarget() const { return mTarget; }
  bool IsAwaitingFind() const { return mAwaitingFind; }
  bool IsFilled() const { return mNextScene >= HEADERS; }
  UWORD GetNextScene() const { return mNextScene; }
  size_t GetQueuedChanges() const { return mChanges.size(); }
  bool IsFillWaiting() const { return mFillWaiting; }

protected:
  void CreateAssignments();
  void RequestSceneHeader(UWORD scene);
  void StoreSceneHeader(cVIDurMessage& message);
  void SceneHeaderChanged(cVIDurMessage& message);

private:
  // Whether message answers the request outstanding, from the scene manager found.
  bool IsAwaitedHeader(const cVIDurMessage& message) const;
  // Sends the next fill request, or waits for the system builder to finish.
  void ContinueFill();

  std::vector<cSceneHeader> mHeaders;
  std::string mTarget;
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mHandle;
  bool mLimited;
  UWORD mNextScene;
  bool mAwaitingFind;
  std::deque<UWORD> mChanges;
  bool mRequestOutstanding;
  bool mFillAfterBuilding;
  bool mFillWaiting;
};
