/*
 * Fills in the hooks of cSceneManager for one kind of unit. The base class works on scenes through
 * the header and data accessors, which lead to mScene for the working scene and to mUploadScene
 * for one arriving from outside. The remaining overrides copy, load, store, send and rename whole
 * cUnitScene objects, with LoadStored and Store as the private pair for stored ones. The scene
 * options are read through byte pointers on each use, so those pointers must be set before an
 * option getter is called.
 */
#pragma once
// "Unit Scene Manager": the scene engine with the unit's four scenes, their files, the
// objects a capture asks (in capture order), the recall filters handed to the unit
// object, and the scene options kept in battery-backed storage:
//
//   status (methods 10, 11): UBYTE version 3, UWORD power-up scene,
//                            UBYTE track embedded recalls, UBYTE start-up unmute delay
#include <memory>
#include <string>

#include "Scenes/SceneManager.h"
#include "UnitScene.h"
#include "UnitType.h"

// These types are used below only as pointers or references, so a forward declaration is enough
// and their headers stay out of this one.
class cStatusCodec;
class cUnitSettingsHost;
class cMixerConfigurationBase;
class cNonVolatileStorageManager;

class cUnitSceneManager : public cSceneManager {
public:
  static const char* const OBJECT_NAME;  // "Unit Scene Manager"
  // The ids are aliases of those in sSceneManagerRows. A change there moves them here too, so code
  // should use these names and not the numbers.
  static const VX_NET_DATA_SCALE M_GET_RECALL_FILTERS = sSceneManagerRows::METHOD_GET_RECALL_FILTERS;
  static const VX_NET_DATA_SCALE M_SET_RECALL_FILTERS = sSceneManagerRows::METHOD_SET_RECALL_FILTERS;
  static const VX_NET_DATA_SCALE M_PRE_RECALL = sSceneManagerRows::METHOD_PRE_RECALL;
  static const VX_NET_DATA_SCALE POWERUP_SCENE = sSceneManagerRows::PARAMETER_POWER_UP_SCENE;
  static const VX_NET_DATA_SCALE TRACK_EMBEDDED_RECALLS = sSceneManagerRows::PARAMETER_TRACK_EMBEDDED_RECALLS;
  static const VX_NET_DATA_SCALE STARTUP_UNMUTE_DELAY = sSceneManagerRows::PARAMETER_STARTUP_UNMUTE_DELAY;
  // The two values differ, so the mark of one end cannot pass for that of the other. Each is a
  // UWORD and takes two of the bytes its pointer leads to.
  static const UWORD START_SENTINEL = 0xA6A5;
  static const UWORD END_SENTINEL = 0x46A7;
  // A version 3 status is 1 + 2 + 1 + 1 = 5 bytes. A change to that layout needs a new number, or
  // a reader would take the old bytes for the new fields.
  static const UBYTE STATUS_VERSION = 3;
  static const UWORD HANDLE_CACHE_SIZE = 4000;

  // storage may be null (scenes are then not kept); zones is not needed here.
  cUnitSceneManager(const char* name, cUnitSettingsHost* unit, cSceneStorageManagerBase* storage,
                    cNonVolatileStorageManager& nonVolatile, cMixerConfigurationBase& configuration, UBYTE inputs,
                    UBYTE zones, eZMXUnitType unitType, UBYTE analogueInputs, bool rescan);
  ~cUnitSceneManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  bool RecallPowerupScene();
  void NewMixerConfiguration(bool = false);
  std::string GetSceneName(UWORD scene) const;
  // Any byte other than 0 counts as on. It is read afresh on each call, so a changed option takes
  // effect at once.
  bool IsStartupUnmuteDelayOn() const { return *mUseStartupUnmuteDelay != 0; }
  UWORD GetPowerupScene() const;

  // This is a reference to the live scene and not a copy: what the caller sees changes when a
  // later recall, capture or reset changes mScene. Copy it to keep a snapshot.
  const cUnitScene& GetWorkingScene() const { return mScene; }

protected:
  bool GetTrackEmbeddedRecalls() const override { return *mTrackEmbeddedRecalls != 0; }
  // The base class edits mScene in place through these references. The const overloads give its
  // const methods the same object, so each pair must keep naming the same member.
  cSceneHeader& SceneHeader() override { return mScene.mHeader; }
  const cSceneHeader& SceneHeader() const override { return mScene.mHeader; }
  cSceneData& SceneData() override { return mScene.mData; }
  const cSceneData& SceneData() const override { return mScene.mData; }
  // These lead to a scene of their own, so what the base class writes through them leaves the
  // working scene as it was.
  cSceneHeader& UploadSceneHeader() override { return mUploadScene.mHeader; }
  cSceneData& UploadSceneData() override { return mUploadScene.mData; }
  void SceneRecallComplete() override;
  void AddAllObjectsToSceneQueue(sSceneObjectInfo& info) override;
  void SetRecallFilters() override;
  void UpdatemScene(UWORD scene) override;
  void SavemScene() override;
  void ResetmScene() override;
  void CopymSceneToUndoScene() override;
  void CopymSceneToUpdateScene() override;
  void SavemUploadScene(UWORD scene) override;
  // Both answers are constants and do not depend on the scene. The work itself belongs in
  // ContinuePreRecallWork.
  bool DoPreRecallWork() override { return false; }
  bool HasPreRecallWork() const override { return true; }
  void ContinuePreRecallWork() override;
  void RemoveEmbeddedSceneRecall(cVIDurMessage& message) override;
  void SceneDownload(cVIDurMessage& message) override;
  void DownloadSceneData(UWORD scene, cSceneData& data) override;
  void SendCurrentSettings() override;
  void SceneSetName(UWORD scene, std::string& name) override;
  void SceneSetDescription(UWORD scene, std::string& description) override;
  void SceneSetLocked(UWORD scene, bool locked) override;
  void CopyScene(cVIDurMessage& message) override;
  void PasteScene(cVIDurMessage& message) override;
  bool ExtractSceneRecallFilters(cVIDurMessage& message) override;
  void StoreUpdateSceneBase() override;
  void LogRecallScene(UWORD scene) override;

private:
  void LoadStored(UWORD scene, cUnitScene& into) const;
  void Store(UWORD scene, cUnitScene& data);
  void SendScene(UWORD connectionId, VX_NET_DATA_SCALE handle, const cUnitScene& scene);
  // The two flags go with the two overrides below, SetStoredStatus and GetStoredStatus. Dropping a
  // flag or an override means looking at its partner.
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  struct sStatus;
  // One function describes the status for reading and for writing, so the two cannot drift apart.
  // It is static and sees no members: the caller moves the values between sStatus and the stored
  // bytes.
  static void Layout(cStatusCodec& codec, sStatus& status);
  void SceneSetRecallFilters(cVIDurMessage& message);
  void Queue(sSceneObjectInfo& info, const char* name, UBYTE relativeUpdate = 0, UBYTE sendStoredStatus = 0);
  void RescanAllScenes();
  void RecallFirmwareUpdateScene();
  // The change is a plain function pointer, so it cannot capture anything and gets its argument
  // through value. The compiler does not check the type behind the void pointer: the function must
  // cast it back to exactly what the caller passed.
  void ChangeStored(UWORD scene, void (*change)(cUnitScene&, const void*), const void* value);

  cUnitSettingsHost* mUnit;
  // A reference cannot be null or set again, so the configuration must outlive this object.
  cMixerConfigurationBase& mConfiguration;
  UBYTE mNumberOfInputs;
  eZMXUnitType mUnitType;
  UBYTE mNumberOfAnalogueInputs;
  cUnitScene mScene;
  cUnitScene mUndoScene;
  cUnitScene mUploadScene;
  cUnitScene mUpdateScene;
  UBYTE* mStartSentinel;
  // The power-up scene is a UWORD behind a byte pointer, so use GetPowerupScene to read it.
  // Dereferencing gives one byte only: of scene 300 (0x012C) that would be 1 or 44.
  UBYTE* mPowerupScene;
  UBYTE* mTrackEmbeddedRecalls;
  UBYTE* mUseStartupUnmuteDelay;
  UBYTE* mEndSentinel;
};
