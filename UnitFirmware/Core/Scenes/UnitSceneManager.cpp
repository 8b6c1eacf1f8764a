/*
 * Keeps the unit's scenes: loads and stores them, starts captures and recalls, and answers scene
 * messages on top of cSceneManager. The working scene mScene is shared state, with
 * mSceneSceneNumber naming it and mSceneChanged marking edits not yet stored. UpdatemScene swaps
 * it, and code that writes the same scene to storage has to keep both copies in step. For a
 * capture, AddAllObjectsToSceneQueue lists the objects by name; a current-settings capture is sent
 * to its requester by SendCurrentSettings. The power-up scene and two flags live in non-volatile
 * memory.
 */
#include "Scenes/UnitSceneManager.h"

#include <QFile>
#include <cstdio>
#include <cstring>

#include "AudioCore/AudioCoreDM.h"
#include "Conversions.h"
#include "FileLocations.h"
#include "MessageReaderWriter.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "MixerConfiguration/UnitSettingsHost.h"
#include "NonVolatileStorage.h"
#include "PortBPlus/PortBPlus.h"
#include "SceneStorageManagerBase.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "ObjectNames.h"

const char* const cUnitSceneManager::OBJECT_NAME = sSceneManagerRows::OBJECT_NAME;

namespace {

const UBYTE AEC_CARD = 1;
// Records are matched on this exact name when embedded recalls are counted or removed.
const char* const EMBEDDED_SCENE_RECALL = "Embedded Scene Recall";

// One row stands for mCount objects numbered from 1. A pattern without a number field is used with
// a count of 1; the number passed to snprintf is then ignored.
struct sObjectRow {
  int mCount;
  const char* mPattern;
  UBYTE mRelativeUpdate;
  UBYTE mSendStoredStatus;
};

// Queued only when the current settings are captured, so a capture for another scene number leaves
// these objects out.
const sObjectRow SHOW_OBJECTS[] = {
    {1, "Audio Clock Source", 0, 0},       {1, "Metering Repeater", 0, 0},  {1, "Scheduled Events Manager", 0, 0},
    {8, "Signal Generator %02d", 0, 0},    {1, "Chromatic Meter", 0, 0},    {1, "Delay Settings", 0, 0},
    {1, "IP Controller Holder", 0, 0},     {1, "Playback Manager", 0, 0},   {1, nObjectNames::GLOBAL_DIRECT_OUTPUTS, 0, 0},
    {1, "Unit Scene Manager", 0, 0},       {1, "Room Combiner", 0, 0},      {1, "Date Time Manager", 0, 0},
    {1, "NTP Servers", 0, 0},              {1, "Email Notification Manager", 0, 0},
    {64, "Device Control %02d", 0, 0},
};

// The analogue input row here is the only one in these tables with the relative-update flag set.
const sObjectRow VOSKER_ONLY_OBJECTS[] = {
    {128, nObjectNames::ORVIX_ANALOGUE_INPUT, 1, 0},
    {64, nObjectNames::ORVIX_DIGITAL_INPUT, 0, 0},
    {64, "Unit Orvix Digital Output, Number %02d", 0, 0},
};

const sObjectRow FRONT_PANEL_OBJECTS[] = {
    {1, "Unit Front Panel", 0, 0},
    {1, "Unit Front Panel Brightness", 0, 0},
};

// The objects only some unit types have, by eZMXUnitType.
struct sObjectRows {
  const sObjectRow* mRows;
  size_t mCount;
};
// N is deduced from the array, so a count cannot drift from its table when rows are added.
template <size_t N>
constexpr sObjectRows Rows(const sObjectRow (&rows)[N]) {
  return {rows, N};
}
// Indexed by eZMXUnitType, so the order must follow that enum. A type added to the enum without an
// entry here gets a null table with count 0, and the compiler does not complain.
const sObjectRows TYPE_OBJECTS[NUMBER_OF_ZMX_UNIT_TYPES] = {
    Rows(FRONT_PANEL_OBJECTS), Rows(VOSKER_ONLY_OBJECTS), Rows(FRONT_PANEL_OBJECTS), Rows(FRONT_PANEL_OBJECTS)};

// Rows are queued from top to bottom, so moving a row changes the capture order.
const sObjectRow SYSTEM_OBJECTS[] = {
    {1, nObjectNames::CHANNEL_MAPPER, 0, 1},
    {1, "Output Socket Polarity", 0, 0},
    {1, "Socket Name Manager", 0, 0},
    {128, nObjectNames::PORT_B_ANALOGUE_INPUT, 0, 0},
    {64, nObjectNames::PORT_B_DIGITAL_INPUT, 0, 0},
    {64, "Port B Digital Output, Number %02d", 0, 0},
    {64, "Ambient Noise Compensator %02d", 0, 0},
    {1, nObjectNames::MIXER, 0, 1},
    {1, nObjectNames::MIX_MIXER, 0, 1},
    {1, nObjectNames::EXPANDER_RETURN_MIXER, 0, 1},
    {1, "Input Channel Name Colour Manager", 0, 1},
    {1, "Zone Channel Name Colour Manager", 0, 1},
    {1, "Group Channel Name Colour Manager", 0, 1},
    {16, "KP6 Manager %02d", 0, 0},
    {16, "KP8 Manager %02d", 0, 0},
    {64, "KP1 Manager %02d", 0, 0},
    {64, "KP4 Manager %02d", 0, 0},
    {8, "KPGPIO Manager %02d", 0, 1},
    {1, "GPIO Manager", 0, 1},
    {1, "Automatic Mic Mixer", 0, 0},
    {1, nObjectNames::MULTI_PRIORITY_DUCKER, 0, 1},
    {1, "level Sensing Soft Switch Manager", 0, 1},
    {1, "Room Dividers", 0, 0},
};

// The %s takes a channel name built by the caller, either a zone or one way of a crossover.
const char* const MIX_CHANNEL_OBJECTS[] = {"Mix Delay, %s", "Parametric EQ, %s",         "GEQ, %s",
                                           "GEQ-PEQ, %s",   "Compressor, %s",            "Compressor side chain, %s",
                                           "Insert, %s",    "Limiter, %s",               "Allpass EQ, %s"};

// Each pattern takes the input number, counted from 1.
const char* const INPUT_CHANNEL_OBJECTS[] = {
    "Delay, Input Channel %02d",         "Stereo Image Input Channel %02d",   nObjectNames::INPUT_DIGITAL_ATTENUATOR,
    nObjectNames::INPUT_DIRECT_OUTPUT, "Gate Input Channel %02d",           "Gate side chain, Input Channel %02d",
    "SCF Gate, Input Channel %02d",      "Insert 1, Input Channel %02d",      "Insert 2, Input Channel %02d",
    nObjectNames::INPUT_PEQ, "Compressor Input Channel %02d",     "Compressor side chain, Input Channel %02d"};

}  // namespace

cUnitSceneManager::cUnitSceneManager(const char* name, cUnitSettingsHost* unit, cSceneStorageManagerBase* storage,
                                     cNonVolatileStorageManager& nonVolatile, cMixerConfigurationBase& configuration,
                                     UBYTE inputs, UBYTE, eZMXUnitType unitType, UBYTE analogueInputs,
                                     bool rescan)
    : cSceneManager(name, storage, HANDLE_CACHE_SIZE),
      mUnit(unit),
      mConfiguration(configuration),
      mNumberOfInputs(inputs),
      mUnitType(unitType),
      mNumberOfAnalogueInputs(analogueInputs) {
  // The sentinels bracket the settings, so the order of these allocations matters. They ask for 2
  // + 2 + 1 + 1 + 2 = 8 bytes.
  mStartSentinel = nonVolatile.AllocateBBSRAM(2);
  mPowerupScene = nonVolatile.AllocateBBSRAM(2);
  mTrackEmbeddedRecalls = nonVolatile.AllocateBBSRAM(1);
  mUseStartupUnmuteDelay = nonVolatile.AllocateBBSRAM(1);
  mEndSentinel = nonVolatile.AllocateBBSRAM(2);
  // The callback supplies the defaults: no power-up scene, embedded recalls tracked, no start-up
  // unmute delay.
  nonVolatile.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    cNonVolatileStorageManager::WriteSentinel(mPowerupScene, NO_SCENE);
    *mTrackEmbeddedRecalls = 1;
    *mUseStartupUnmuteDelay = 0;
  });
  // The rescan has to come first: it loads scene after scene into mScene, which would replace the
  // settings that RecallFirmwareUpdateScene puts there to be recalled.
  if (rescan) RescanAllScenes();
  RecallFirmwareUpdateScene();
}

cUnitSceneManager::~cUnitSceneManager() = default;

UWORD cUnitSceneManager::GetPowerupScene() const { return cNonVolatileStorageManager::ReadSentinel(mPowerupScene); }

// Brings each stored scene into line with the present mixer configuration. The flag is cleared
// after each save, so the next UpdatemScene does not store the same scene again. The last scene
// stays behind as the working scene.
void cUnitSceneManager::RescanAllScenes() {
  for (UWORD scene = 0; scene < NUMBER_OF_SCENES; ++scene) {
    UpdatemScene(scene);
    mScene.Rescan(mConfiguration);
    SavemScene();
    mSceneChanged = false;
    InformHeaderChanged(scene);
  }
}

// The settings kept over a firmware update come back once, ignoring every safe.
void cUnitSceneManager::RecallFirmwareUpdateScene() {
  const QString path = cFileLocations::FirmwareUpdateSettingsSceneFile();
  if (!QFile::exists(path)) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file %s", path.toLocal8Bit().constData());
    return;
  }
  file >> mScene;
  file.close();
  // Removed before the recall starts, so a restart during the recall does not bring the same
  // settings back. A failed removal is traced and the recall still goes ahead.
  if (!QFile::remove(path)) ERR_TRACE("Failed to delete file %s", path.toLocal8Bit().constData());
  // Under this number UpdatemScene never writes the scene to storage, and SceneRecallComplete
  // reports the end of the recall to the unit.
  mSceneSceneNumber = CURRENT_SETTINGS_SCENE_NUMBER;
  mSceneChanged = false;
  SetRecallFilters();
  mRecallCursor = 0;
  ProcessEvent(EVENT_RECALL, nullptr);
}

bool cUnitSceneManager::RecallPowerupScene() {
  const UWORD scene = GetPowerupScene();
  if (scene == NO_SCENE) return false;
  // The undo scene is captured only from idle, so work already under way keeps its requester. The
  // requester is cleared because nobody asked for this capture by message.
  if (GetState() == IDLE) {
    mRequesterHandle = INVALID_HANDLE;
    mRequesterConnectionId = INVALID_CONNECTION_ID;
    CaptureAllObjects(UNDO_SCENE_NUMBER);
  }
  SetCurrentScene(scene);
  SceneRecall(scene);
  return true;
}

// Which objects exist depends on the zones and crossover ways in use, so cached objects are
// dropped whatever the argument says.
void cUnitSceneManager::NewMixerConfiguration(bool) { ClearObjectCache(INVALID_CONNECTION_ID); }

// The working copy comes first because it may hold a name not yet stored. For other scenes only
// the header is loaded; without storage the name is that of a default header.
std::string cUnitSceneManager::GetSceneName(UWORD scene) const {
  if (scene == mSceneSceneNumber) return mScene.mHeader.name;
  cSceneHeader header;
  if (mStorage) mStorage->LoadSceneHeader(scene, header);
  return header.name;
}

// --- Messages

void cUnitSceneManager::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_GET_RECALL_FILTERS: {
      if (!HasPayload(message, 2)) return;
      const UWORD scene = message.GetDataBufferUWORD(0);
      std::unique_ptr<cUnitScene> stored;
      const cUnitScene* source = &mScene;
      // The working scene is answered from memory and any other from storage, without disturbing
      // mScene.
      if (scene != mSceneSceneNumber) {
        stored.reset(new cUnitScene());
        LoadStored(scene, *stored);
        source = stored.get();
      }
      cVIDurMessage reply;
      sMessageWriter writer(reply);
      source->mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
      ReplyMessage(message, reply, M_REPLY_OK);
      return;
    }
    case M_SET_RECALL_FILTERS:
      SceneSetRecallFilters(message);
      return;
    case M_PRE_RECALL:
      // Only the manager's own message may move a recall on.
      if (message.mConnectionId != LOCAL_CONNECTION_ID || message.mSource != GetHandle()) {
        ERR_TRACE("%s: pre-recall message from elsewhere dropped (connection %d, handle %u)", GetName(),
                  int(message.mConnectionId), unsigned(message.mSource));
        return;
      }
      // While the system builder is busy the message is posted again, so the recall waits while
      // other messages are still handled.
      if (gSystemBuilder && gSystemBuilder->IsBusy()) {
        SendBytes(LOCAL_CONNECTION_ID, GetHandle(), M_PRE_RECALL, nullptr, 0);
        return;
      }
      ResumeRecall();
      return;
    case POWERUP_SCENE:
      if (!HasPayload(message, 2)) return;
      cNonVolatileStorageManager::WriteSentinel(mPowerupScene, message.GetDataBufferUWORD(0));
      InformOtherObjects(message);
      return;
    case TRACK_EMBEDDED_RECALLS:
    case STARTUP_UNMUTE_DELAY:
      // Both flags take the same path. The byte goes through bool first, as in SetStoredStatus, so
      // the two ways of setting a flag store the same form.
      if (!HasPayload(message, 1)) return;
      *(message.mMethod == TRACK_EMBEDDED_RECALLS ? mTrackEmbeddedRecalls : mUseStartupUnmuteDelay) =
          BoolToUBYTE(UBYTEToBool(message.GetDataBuffer()[0]));
      InformOtherObjects(message);
      return;
    default:
      cSceneManager::EntrypointMessage(message);
      return;
  }
}

// Answers with the present value of the item named by sourceMethod, sent under the method the new
// object asked for.
void cUnitSceneManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                        VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case POWERUP_SCENE:
      SendUWORD(connectionId, handle, method, GetPowerupScene());
      return;
    case TRACK_EMBEDDED_RECALLS:
      SendUBYTE(connectionId, handle, method, *mTrackEmbeddedRecalls);
      return;
    case STARTUP_UNMUTE_DELAY:
      SendUBYTE(connectionId, handle, method, *mUseStartupUnmuteDelay);
      return;
    default:
      cSceneManager::UpdateNewObject(connectionId, handle, method, sourceMethod);
      return;
  }
}

// Fields that an older version does not carry keep the zeros set here.
struct cUnitSceneManager::sStatus {
  UBYTE mVersion = STATUS_VERSION;
  UWORD mScene = 0;
  UBYTE mTrack = 0;
  UBYTE mUnmute = 0;
};

// Version 1 ends after the power-up scene, version 2 after the tracking flag.
void cUnitSceneManager::Layout(cStatusCodec& codec, sStatus& status) {
  // The same layout serves GetStoredStatus and SetStoredStatus, so the order of these calls is the
  // byte order in both directions. The version has to come first because the later lines test it.
  codec.Version(status.mVersion, {1, 2, 3}, "Version number mismatch, Version  = %u");
  codec.Word(status.mScene);
  if (status.mVersion >= 2) codec.Byte(status.mTrack);
  if (status.mVersion >= 3) codec.Byte(status.mUnmute);
}

void cUnitSceneManager::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mScene = GetPowerupScene();
  status.mTrack = *mTrackEmbeddedRecalls;
  status.mUnmute = *mUseStartupUnmuteDelay;
  // A version 3 status takes 1 + 2 + 1 + 1 = 5 bytes.
  cStatusCodec::Reply(*this, request, Layout, status, 5);
}

// Only values that differ are written and announced. A version 1 status holding scene 4 sets the
// power-up scene to 4 and the tracking flag to 0, but leaves the unmute flag as it is, because
// that one falls back to its present value.
void cUnitSceneManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  const UWORD scene = status.mScene;
  const UBYTE track = status.mVersion >= 2 ? BoolToUBYTE(UBYTEToBool(status.mTrack)) : 0;
  const UBYTE unmute = status.mVersion >= 3 ? BoolToUBYTE(UBYTEToBool(status.mUnmute)) : *mUseStartupUnmuteDelay;
  if (scene != GetPowerupScene()) {
    cNonVolatileStorageManager::WriteSentinel(mPowerupScene, scene);
    InformOwnUWORD(POWERUP_SCENE, scene);
  }
  if (track != *mTrackEmbeddedRecalls) {
    *mTrackEmbeddedRecalls = track;
    InformOwnUBYTE(TRACK_EMBEDDED_RECALLS, track);
  }
  if (unmute != *mUseStartupUnmuteDelay) {
    *mUseStartupUnmuteDelay = unmute;
    InformOwnUBYTE(STARTUP_UNMUTE_DELAY, unmute);
  }
}

// --- Scenes

void cUnitSceneManager::LoadStored(UWORD scene, cUnitScene& into) const {
  // Without storage a scene reads as empty, so callers need no check of their own.
  if (mStorage)
    mStorage->LoadScene(scene, into);
  else
    into.Reset();
}

void cUnitSceneManager::Store(UWORD scene, cUnitScene& data) {
  if (mStorage) mStorage->SaveScene(scene, data);
}

// Makes the given scene the working one. Asking for the present scene does nothing, so its unsaved
// edits survive.
void cUnitSceneManager::UpdatemScene(UWORD scene) {
  if (scene == mSceneSceneNumber) return;
  // Unsaved edits are stored before mScene is overwritten. Current settings are left out, as they
  // are held only in memory.
  if (mSceneChanged && mSceneSceneNumber != CURRENT_SETTINGS_SCENE_NUMBER) SavemScene();
  mSceneSceneNumber = scene;
  // These three numbers are served from memory; every other number goes to storage.
  if (scene == CURRENT_SETTINGS_SCENE_NUMBER)
    mScene.Reset();
  else if (scene == UNDO_SCENE_NUMBER)
    mScene = mUndoScene;
  else if (scene == UPDATE_SCENE_NUMBER)
    mScene = mUpdateScene;
  else
    LoadStored(scene, mScene);
  mSceneChanged = false;
}

void cUnitSceneManager::SavemScene() { Store(mSceneSceneNumber, mScene); }

void cUnitSceneManager::ResetmScene() { mScene.Reset(); }

// UpdatemScene reads this copy back when the undo scene is asked for.
void cUnitSceneManager::CopymSceneToUndoScene() { mUndoScene = mScene; }

void cUnitSceneManager::CopymSceneToUpdateScene() { mUpdateScene = mScene; }

// The uploaded scene is rescanned before it is stored, so what goes into storage already matches
// the mixer configuration.
void cUnitSceneManager::SavemUploadScene(UWORD scene) {
  if (mUploadScene.Rescan(mConfiguration)) InformHeaderChanged(scene);
  Store(scene, mUploadScene);
  // The working scene must not keep the contents the upload replaced.
  if (scene == mSceneSceneNumber) {
    LoadStored(scene, mScene);
    // Left set, the flag would make UpdatemScene store the working scene again on the next change
    // of scene.
    mSceneChanged = false;
  }
}

void cUnitSceneManager::SetRecallFilters() {
  if (mUnit) mUnit->SetRecallFilters(mScene.mRecallFilter);
}

// Closes the settings cycle begun by cSceneManagerIntermediate: after a recall of the current
// settings the unit is told that they are back.
void cUnitSceneManager::SceneRecallComplete() {
  cSceneManager::SceneRecallComplete();
  if (mSceneSceneNumber == CURRENT_SETTINGS_SCENE_NUMBER && mUnit) mUnit->CurrentSettingSceneRestored();
}

// The recall goes on through a message to itself; EntrypointMessage receives it, checks the system
// builder and calls ResumeRecall.
void cUnitSceneManager::ContinuePreRecallWork() { SendBytes(LOCAL_CONNECTION_ID, GetHandle(), M_PRE_RECALL, nullptr, 0); }

// Logged numbers count from 1, so scene 0 appears as 1. The special scene numbers are not logged.
void cUnitSceneManager::LogRecallScene(UWORD scene) {
  if (scene < NUMBER_OF_SCENES) HISTORY_TRACE("Preset Recall: %d", int(scene) + 1);
}

// The order is the one cSceneUploaderDownloader expects: header, filter block, length, then data
// chunks. An empty scene ends with the length message.
void cUnitSceneManager::SendScene(UWORD connectionId, VX_NET_DATA_SCALE handle, const cUnitScene& scene) {
  cVIDurMessage message;
  scene.mHeader.CreateVIDurMessage(message);
  SendMessageTo(message, connectionId, handle, M_REPLY_OK);
  {
    sMessageWriter writer(message);
    scene.mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  SendMessageTo(message, connectionId, handle, M_REPLY_OK);
  SendULONG(connectionId, handle, M_REPLY_OK, scene.mData.len);
  ULONG position = 0;
  while (position < scene.mData.len) {
    scene.mData.CreateVIDurMessage(message, position);
    SendMessageTo(message, connectionId, handle, M_REPLY_OK);
  }
}

void cUnitSceneManager::SceneDownload(cVIDurMessage& message) {
  const UWORD scene = message.GetDataBufferUWORD(0);
  if (scene < NUMBER_OF_SCENES) {
    // Edits are stored first, because the download is read from storage and not from mScene.
    if (scene == mSceneSceneNumber && mSceneChanged) {
      SavemScene();
      mSceneChanged = false;
    }
    std::unique_ptr<cUnitScene> stored(new cUnitScene());
    LoadStored(scene, *stored);
    SendScene(message.mConnectionId, message.mSource, *stored);
    return;
  }
  if (scene != CURRENT_SETTINGS_SCENE_NUMBER) return;
  // cSceneManagerIntermediate takes this refusal as a reason to ask again on its next tick.
  if (GetState() != IDLE) {
    Reply(message, M_REPLY_FAIL);
    return;
  }
  // The requester is remembered because the answer is not sent here; SendCurrentSettings sends it
  // from the captured mScene.
  mRequesterHandle = message.mSource;
  mRequesterConnectionId = message.mConnectionId;
  CaptureAllObjects(CURRENT_SETTINGS_SCENE_NUMBER);
}

void cUnitSceneManager::SendCurrentSettings() {
  if (mRequesterHandle != INVALID_HANDLE && mRequesterConnectionId != INVALID_CONNECTION_ID)
    SendScene(mRequesterConnectionId, mRequesterHandle, mScene);
  // Emptied even when there was no valid requester, so captured settings do not linger in the
  // working scene.
  mScene.Reset();
}

void cUnitSceneManager::DownloadSceneData(UWORD scene, cSceneData& data) {
  std::unique_ptr<cUnitScene> stored(new cUnitScene());
  LoadStored(scene, *stored);
  data = stored->mData;
}

// Applies one change to the stored copy and, for the working scene, to mScene too. Only the stored
// copy is written, so other unsaved edits in mScene stay unsaved. The change is a plain function
// pointer: a lambda passed here cannot capture, and must cast value back to the type its caller
// supplied.
void cUnitSceneManager::ChangeStored(UWORD scene, void (*change)(cUnitScene&, const void*), const void* value) {
  std::unique_ptr<cUnitScene> stored(new cUnitScene());
  LoadStored(scene, *stored);
  change(*stored, value);
  if (scene == mSceneSceneNumber) change(mScene, value);
  Store(scene, *stored);
}

void cUnitSceneManager::SceneSetName(UWORD scene, std::string& name) {
  ChangeStored(
      scene, [](cUnitScene& s, const void* v) { s.mHeader.SetName(static_cast<const std::string*>(v)->c_str()); },
      &name);
}

void cUnitSceneManager::SceneSetDescription(UWORD scene, std::string& description) {
  ChangeStored(
      scene,
      [](cUnitScene& s, const void* v) { s.mHeader.SetDescription(static_cast<const std::string*>(v)->c_str()); },
      &description);
}

void cUnitSceneManager::SceneSetLocked(UWORD scene, bool locked) {
  ChangeStored(
      scene, [](cUnitScene& s, const void* v) { s.mHeader.locked = *static_cast<const bool*>(v); }, &locked);
}

// The copy is kept in storage under COPY_SCENE_NUMBER, where PasteScene picks it up.
void cUnitSceneManager::CopyScene(cVIDurMessage& message) {
  std::unique_ptr<cUnitScene> stored(new cUnitScene());
  LoadStored(message.GetDataBufferUWORD(0), *stored);
  Store(COPY_SCENE_NUMBER, *stored);
}

namespace {

// Removes every "Embedded Scene Recall" record.
void RemoveEmbeddedRecalls(cSceneData& data) {
  // The search starts afresh after each removal, since the records behind the removed one have
  // moved.
  ULONG offset;
  while (data.FindObjectInScene(EMBEDDED_SCENE_RECALL, offset)) data.RemoveRecord(offset);
}

}  // namespace

// Takes the contents from the copied scene but keeps the name and description of the target.
void cUnitSceneManager::PasteScene(cVIDurMessage& message) {
  const UWORD scene = message.GetDataBufferUWORD(0);
  std::unique_ptr<cUnitScene> target(new cUnitScene());
  std::unique_ptr<cUnitScene> pasted(new cUnitScene());
  LoadStored(scene, *target);
  LoadStored(COPY_SCENE_NUMBER, *pasted);
  if (target->mHeader.name[0] != '\0') {
    pasted->mHeader.SetName(target->mHeader.name);
  } else {
    char name[cSceneHeader::NAME_LENGTH + 1];
    // A target without a name gets one counted from 1: scene 4 becomes "Scene 5".
    std::snprintf(name, sizeof(name), "Scene %d", int(scene) + 1);
    pasted->mHeader.SetName(name);
  }
  pasted->mHeader.SetDescription(target->mHeader.description);
  RemoveEmbeddedRecalls(pasted->mData);
  // Has to go with the removal above, or the header would announce recalls that the data no longer
  // holds.
  pasted->mHeader.hasEmbeddedRecall = false;
  Store(scene, *pasted);
  if (scene == mSceneSceneNumber) {
    LoadStored(scene, mScene);
    mSceneChanged = false;
  }
  InformHeaderChanged(scene);
}

// The index counts embedded recall records only, from 0. With index 1, the first match lowers left
// to 0 and the second match is removed.
void cUnitSceneManager::RemoveEmbeddedSceneRecall(cVIDurMessage& message) {
  const UWORD scene = message.GetDataBufferUWORD(0);
  const UWORD index = message.GetDataBufferUWORD(2);
  if (scene >= NUMBER_OF_SCENES) return;
  const bool working = scene == mSceneSceneNumber;
  std::unique_ptr<cUnitScene> stored;
  cUnitScene* target = &mScene;
  // The working scene is edited in place, so its unsaved edits are stored along with the removal.
  if (!working) {
    stored.reset(new cUnitScene());
    LoadStored(scene, *stored);
    target = stored.get();
  }
  cSceneData& data = target->mData;
  ULONG offset = 0;
  int left = index;
  bool removed = false;
  while (offset < data.len) {
    ULONG recordLength, statusLength;
    const char* name;
    const UBYTE* status;
    // A record that cannot be read ends the walk, as there is no length to step over it.
    if (!data.RecordAt(offset, recordLength, name, status, statusLength)) break;
    if (std::strcmp(name, EMBEDDED_SCENE_RECALL) == 0) {
      if (left == 0) {
        data.RemoveRecord(offset);
        removed = true;
        break;
      }
      --left;
    }
    offset += recordLength;
  }
  if (!removed) {
    ERR_TRACE("Ask to remove embedded recall that doesn't exist - EmbeddedRecallNumber = %d", left);
    return;
  }
  // A scene left without records is deleted instead of being stored empty.
  if (data.IsEmpty()) {
    DeleteScene(scene);
  } else {
    // The header flag is cleared only when the last embedded recall is gone; others may remain in
    // the scene.
    if (!data.FindObjectInScene(EMBEDDED_SCENE_RECALL, offset)) {
      target->mHeader.hasEmbeddedRecall = false;
      InformHeaderChanged(scene);
    }
    Store(scene, *target);
  }
  if (working) {
    // Storage now holds the result, so forgetting the number makes the next UpdatemScene load the
    // scene from there.
    mSceneSceneNumber = NO_SCENE;
    mSceneChanged = false;
  }
}

// The filters go into the upload scene, which SavemUploadScene stores later; the working scene is
// not touched.
bool cUnitSceneManager::ExtractSceneRecallFilters(cVIDurMessage& message) {
  sMessageReader reader(message);
  return mUploadScene.mRecallFilter.GetSceneSafesOrRecallFilterFromVIDurMessage(reader);
}

// The scene number and the filter block are read in turn by one reader. A message too short or
// with an unusable block returns before anything is stored.
void cUnitSceneManager::SceneSetRecallFilters(cVIDurMessage& message) {
  sMessageReader reader(message);
  const UWORD scene = reader.ReadUWORD();
  if (reader.Overran()) return;
  std::unique_ptr<cUnitScene> stored(new cUnitScene());
  LoadStored(scene, *stored);
  if (!stored->mRecallFilter.GetSceneSafesOrRecallFilterFromVIDurMessage(reader)) return;
  const bool any = stored->mRecallFilter.AreAnyFiltersSet(mConfiguration);
  const bool all = stored->mRecallFilter.AreAllFiltersSet(mConfiguration);
  // The header holds two summary flags, so listeners are told only when one of them changes, even
  // if single filters differ.
  const bool changed = any != stored->mHeader.hasAnyFiltersSet || all != stored->mHeader.hasAllFiltersSet;
  stored->mHeader.hasAnyFiltersSet = any;
  stored->mHeader.hasAllFiltersSet = all;
  if (changed) InformHeaderChanged(scene);
  // Only the filters and their flags are copied, so unsaved data in the working scene is kept.
  if (scene == mSceneSceneNumber) {
    mScene.mRecallFilter = stored->mRecallFilter;
    mScene.mHeader.hasAnyFiltersSet = any;
    mScene.mHeader.hasAllFiltersSet = all;
  }
  Store(scene, *stored);
}

// Automatic scope captures the live settings; manual scope loads the current scene from storage.
// Otherwise, or in manual scope without a current scene, the update scene stays empty.
void cUnitSceneManager::StoreUpdateSceneBase() {
  mUpdateScene.Reset();
  if (mUpdateScope == AUTO_SCOPE) {
    CaptureAllObjects(UPDATE_SCENE_NUMBER);
  } else if (mUpdateScope == MANUAL_SCOPE && mCurrentScene != NO_SCENE) {
    LoadStored(mCurrentScene, mUpdateScene);
  }
}

// --- Capture order

void cUnitSceneManager::Queue(sSceneObjectInfo& info, const char* name, UBYTE relativeUpdate, UBYTE sendStoredStatus) {
  // The entry starts as a copy of info, so the scene number and other fields carry over while the
  // caller's info stays unchanged for the next name.
  sSceneObjectInfo entry = info;
  std::strncpy(entry.mName, name, sizeof(entry.mName) - 1);
  // strncpy does not terminate a name that fills the buffer; longer names are cut short.
  entry.mName[sizeof(entry.mName) - 1] = '\0';
  entry.mRelativeUpdate = relativeUpdate;
  entry.mSendStoredStatus = sendStoredStatus;
  mActionQueue.push_back(entry);
}

// Fills the queue in a fixed order: analogue inputs, zones, crossover ways, input channels, option
// card, unit type objects, system objects, AEC objects and, for current settings, the show
// objects.
void cUnitSceneManager::AddAllObjectsToSceneQueue(sSceneObjectInfo& info) {
  char name[cSceneData::NAME_SIZE];
  char prefix[cSceneData::NAME_SIZE];
  auto rows = [&](const sObjectRow* table, size_t count) {
    for (size_t r = 0; r < count; ++r)
      for (int k = 1; k <= table[r].mCount; ++k) {
        // A row of 8 with "Signal Generator %02d" gives "Signal Generator 01" to "Signal Generator
        // 08".
        std::snprintf(name, sizeof(name), table[r].mPattern, k);
        Queue(info, name, table[r].mRelativeUpdate, table[r].mSendStoredStatus);
      }
  };
  // Reads prefix by reference, so the caller has to fill prefix before each call.
  auto mixChannel = [&]() {
    for (const char* pattern : MIX_CHANNEL_OBJECTS) {
      std::snprintf(name, sizeof(name), pattern, prefix);
      Queue(info, name);
    }
  };

  for (int k = 1; k <= mNumberOfAnalogueInputs; ++k) {
    std::snprintf(name, sizeof(name), nObjectNames::UNIT_ANALOGUE_INPUT, k);
    Queue(info, name);
  }
  const int zones = mConfiguration.GetZonesInUse();
  for (int z = 1; z <= zones; ++z) {
    std::snprintf(prefix, sizeof(prefix), nObjectNames::ZONE, z);
    mixChannel();
    std::snprintf(name, sizeof(name), nObjectNames::SOURCE_SELECT_CONTROLLER, z);
    Queue(info, name);
    std::snprintf(name, sizeof(name), nObjectNames::ZONE_XOVER_LEVELS, z);
    Queue(info, name);
  }
  for (int z = 1; z <= zones; ++z) {
    // The configuration counts zones from 0 and the object names from 1. A zone with 0 ways adds
    // nothing.
    const int ways = mConfiguration.GetXOverWays(UBYTE(z - 1));
    for (int k = 1; k <= ways; ++k) {
      // Way 1 of 3 in zone 2 gives "XOver Zone 02 Way 01 - 03". The number of ways is part of the
      // name, so a different split means different objects.
      std::snprintf(prefix, sizeof(prefix), "XOver Zone %02d Way %02d - %02d", z, k, ways);
      mixChannel();
    }
  }
  for (int c = 1; c <= mNumberOfInputs; ++c)
    for (const char* pattern : INPUT_CHANNEL_OBJECTS) {
      std::snprintf(name, sizeof(name), pattern, c);
      Queue(info, name);
    }
  // The option card's object, when the fitted card has one.
  if (cAudioCoreDM* audioCore = mUnit ? mUnit->GetAudioCore() : nullptr)
    if (cPortBPlusManager* portB = audioCore->GetPortBManager())
      if (cNetObject* card = portB->GetNetObject()) Queue(info, card->GetName());
  // A type outside the table falls back to the ZMX_REAL_HW row, which keeps the index within
  // bounds.
  const sObjectRows& typeObjects = TYPE_OBJECTS[mUnitType < NUMBER_OF_ZMX_UNIT_TYPES ? mUnitType : ZMX_REAL_HW];
  rows(typeObjects.mRows, typeObjects.mCount);
  rows(SYSTEM_OBJECTS, sizeof(SYSTEM_OBJECTS) / sizeof(SYSTEM_OBJECTS[0]));
  cAudioCoreDM* core = mUnit ? mUnit->GetAudioCore() : nullptr;
  // With this card fitted, 1 + 12 + 8 = 21 more names are queued; their numbers have no leading
  // zero.
  if (core && core->GetExpansionModuleId() == AEC_CARD) {
    Queue(info, "AEC Controller");
    for (int k = 1; k <= 12; ++k) {
      std::snprintf(name, sizeof(name), "AEC Channel %d", k);
      Queue(info, name);
    }
    for (int k = 1; k <= 8; ++k) {
      std::snprintf(name, sizeof(name), "FBA Channel %d", k);
      Queue(info, name);
    }
  }
  if (info.mScene == CURRENT_SETTINGS_SCENE_NUMBER) rows(SHOW_OBJECTS, sizeof(SHOW_OBJECTS) / sizeof(SHOW_OBJECTS[0]));
}
