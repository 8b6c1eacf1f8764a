#pragma once
// "Unit Scene Manager Intermediate": keeps the unit's settings across a mixer-
// configuration change. Before the change it asks "Unit Scene Manager" for the
// current-settings scene (method 261, 0xFFFE) and takes the download into a scene of
// its own; after the change it uploads that scene back (263, then 264 messages), and
// the scene manager recalls it.
//
// A capture that cannot complete does not hold the change: a refusal is asked again on
// the next tick, and after CAPTURE_LIMIT_TICKS, a download out of bounds or without a
// scene manager, the change goes on without keeping settings.
#include <memory>

#include "SeekObject.h"
#include "UnitScene.h"

class cUnitSettingsHost;

// Fills a scene from the replies of a download and sends a scene as an upload.
class cSceneUploaderDownloader {
public:
  enum eProgress { GOING_ON = 0, COMPLETE = 1, REFUSED = 2 };

  explicit cSceneUploaderDownloader(cUnitScene& scene);
  virtual ~cSceneUploaderDownloader();

  // The next download starts at the header.
  void NewScene();
  // One reply of a download: header, recall-filter block, ULONG data length, then data
  // chunks up to that length. REFUSED for a reply that does not fit its stage.
  eProgress SceneGotInfo(cVIDurMessage& message);
  bool ExtractSceneHeader(cVIDurMessage& message);
  bool ExtractSceneFilters(cVIDurMessage& message);
  bool ExtractSceneDataLength(cVIDurMessage& message);
  bool ExtractSceneData(cVIDurMessage& message);
  // Uploads the scene to (connection, handle) into scene number; source is the sender.
  void SendScene(const cNetObject& source, UWORD connectionId, ULONG handle, UWORD sceneNumber);

  UBYTE GetStage() const { return mStage; }
  ULONG GetOffset() const { return mOffset; }

private:
  cUnitScene& mScene;
  UBYTE mStage;
  ULONG mOffset;
  ULONG mLength;
};

class cSceneManagerIntermediate : public cSeekObject {
public:
  static const char* const OBJECT_NAME;  // "Unit Scene Manager Intermediate"
  static const UWORD TICKS_PER_SECOND = 50;
  static const ULONG CAPTURE_LIMIT_TICKS = 60 * TICKS_PER_SECOND;

  explicit cSceneManagerIntermediate(cUnitSettingsHost* unit);
  ~cSceneManagerIntermediate() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  void StoreCurrentSettings();
  void RestoreCurrentSettings();
  void SceneGotInfo(cVIDurMessage& message);

  bool IsAwaitingCapture() const { return mAwaitingCapture; }
  ULONG GetSceneManagerHandle() const { return mSceneManagerHandle; }
  const cUnitScene& GetScene() const { return *mScene; }

private:
  void RequestCapture();
  // Ends an awaited capture that cannot complete: the change goes on without keeping settings.
  void GiveUpCapture(const char* why);

  cUnitSettingsHost* mUnit;
  UWORD mSceneManagerConnectionId;
  ULONG mSceneManagerHandle;
  bool mSceneManagerSought;  // a find has been answered
  std::unique_ptr<cUnitScene> mScene;
  std::unique_ptr<cSceneUploaderDownloader> mTransfer;
  bool mAwaitingCapture;
  bool mRequestPending;  // method 261 goes out on the next tick
  ULONG mCaptureTicks;
};
