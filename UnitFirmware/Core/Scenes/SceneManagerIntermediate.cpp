/*
 * Carries the current-settings scene between the scene manager and a private copy in mScene.
 * StoreCurrentSettings starts a capture; replies then pass from EntrypointMessage through
 * SceneGotInfo into mTransfer, whose stage decides how each one is read, and the unit hears the
 * result through CurrentSettingsStored. ActionTick repeats a refused or postponed request and ends
 * a capture that takes too long. RestoreCurrentSettings later sends the same scene back.
 */
#include "SceneManagerIntermediate.h"

#include <cstdio>

#include "EventLogger.h"
#include "MessageReaderWriter.h"
#include "MixerConfiguration/UnitSettingsHost.h"
#include "Scenes/SceneManager.h"
#include "Scenes/UnitSceneManager.h"
#include "Trace.h"

// --- cSceneUploaderDownloader

cSceneUploaderDownloader::cSceneUploaderDownloader(cUnitScene& scene)
    : mScene(scene), mStage(0), mOffset(0), mLength(0) {}

cSceneUploaderDownloader::~cSceneUploaderDownloader() = default;

void cSceneUploaderDownloader::NewScene() {
  mStage = 0;
  mOffset = 0;
  mLength = 0;
}

bool cSceneUploaderDownloader::ExtractSceneHeader(cVIDurMessage& message) {
  if (!mScene.mHeader.UnpackVIDurMessage(message)) return false;
  mOffset = 0;
  return true;
}

bool cSceneUploaderDownloader::ExtractSceneFilters(cVIDurMessage& message) {
  sMessageReader reader(message);
  return mScene.mRecallFilter.GetSceneSafesOrRecallFilterFromVIDurMessage(reader);
}

bool cSceneUploaderDownloader::ExtractSceneDataLength(cVIDurMessage& message) {
  if (message.GetLength() < 4) {
    ERR_TRACE("Scene data length missing: %u bytes", unsigned(message.GetLength()));
    return false;
  }
  const ULONG length = message.GetDataBufferULONG(0);
  if (length > cSceneData::MAXIMUM_LENGTH) {
    ERR_TRACE("Scene download of %u bytes refused (at most %u)", unsigned(length),
              unsigned(cSceneData::MAXIMUM_LENGTH));
    return false;
  }
  mLength = length;
  mScene.mData.len = length;
  return true;
}

bool cSceneUploaderDownloader::ExtractSceneData(cVIDurMessage& message) {
  return mScene.mData.UnpackVIDurMessage(message, mOffset, mLength);
}

// The stage moves on before the reply is read and stops at 3, so every reply from the fourth on is
// taken as data. With a length of 1000, the header, filters and length each give GOING_ON, then
// chunks advance mOffset until it reaches 1000 and COMPLETE is returned.
cSceneUploaderDownloader::eProgress cSceneUploaderDownloader::SceneGotInfo(cVIDurMessage& message) {
  const UBYTE stage = mStage;
  if (mStage < 3) ++mStage;
  switch (stage) {
    case 0:
      return ExtractSceneHeader(message) ? GOING_ON : REFUSED;
    case 1:
      return ExtractSceneFilters(message) ? GOING_ON : REFUSED;
    case 2:
      if (!ExtractSceneDataLength(message)) return REFUSED;
      // An empty scene has no data chunks, so the length reply is its last.
      return mLength == 0 ? COMPLETE : GOING_ON;
    default:
      if (!ExtractSceneData(message)) {
        // Clears the length set at stage 2, so that RestoreCurrentSettings does not upload a
        // partly filled buffer.
        mScene.mData.len = 0;
        return REFUSED;
      }
      return mOffset >= mLength ? COMPLETE : GOING_ON;
  }
}

// One message buffer serves the whole upload. M_UPLOAD names the scene, and the rest goes in the
// order SceneGotInfo reads it: header, filters, length, data.
void cSceneUploaderDownloader::SendScene(const cNetObject& source, UWORD connectionId, ULONG handle,
                                         UWORD sceneNumber) {
  cVIDurMessage message(2);
  message.SetDataBufferUWORD(sceneNumber, 0);
  source.SendMessageTo(message, connectionId, handle, cSceneManager::M_UPLOAD);
  mScene.mHeader.CreateVIDurMessage(message);
  source.SendMessageTo(message, connectionId, handle, cSceneManager::M_UPLOAD_MESSAGE);
  {
    sMessageWriter writer(message);
    mScene.mRecallFilter.AddSceneSafesOrRecallFilterToVIDurMessage(writer);
  }
  source.SendMessageTo(message, connectionId, handle, cSceneManager::M_UPLOAD_MESSAGE);
  // The buffer still has the size of the filter block, so it is cut to the four bytes of the
  // ULONG.
  message.SetLength(4);
  message.SetDataBufferULONG(mScene.mData.len, 0);
  source.SendMessageTo(message, connectionId, handle, cSceneManager::M_UPLOAD_MESSAGE);
  ULONG position = 0;
  // CreateVIDurMessage moves position past the bytes it packed, which is what ends the loop.
  while (position < mScene.mData.len) {
    mScene.mData.CreateVIDurMessage(message, position);
    source.SendMessageTo(message, connectionId, handle, cSceneManager::M_UPLOAD_MESSAGE);
  }
}

// --- cSceneManagerIntermediate

const char* const cSceneManagerIntermediate::OBJECT_NAME = "Unit Scene Manager Intermediate";

cSceneManagerIntermediate::cSceneManagerIntermediate(cUnitSettingsHost* unit)
    : cSeekObject(OBJECT_NAME, 0, true, 0),
      mUnit(unit),
      mSceneManagerConnectionId(INVALID_CONNECTION_ID),
      mSceneManagerHandle(INVALID_HANDLE),
      mSceneManagerSought(false),
      mScene(new cUnitScene()),
      mAwaitingCapture(false),
      mRequestPending(false),
      mCaptureTicks(0) {
  // mTransfer keeps a reference to *mScene, so mScene has to exist first; declared later in the
  // class, mTransfer is also destroyed first.
  mTransfer.reset(new cSceneUploaderDownloader(*mScene));
  SeekObject(cUnitSceneManager::OBJECT_NAME);
}

cSceneManagerIntermediate::~cSceneManagerIntermediate() = default;

// Unless both values are valid, both are stored as invalid, so testing the handle alone is enough
// elsewhere. A waiting request is sent by the next ActionTick, not from here.
void cSceneManagerIntermediate::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mSceneManagerSought = true;
  const bool found = connectionId != INVALID_CONNECTION_ID && handle != INVALID_HANDLE;
  mSceneManagerConnectionId = found ? connectionId : INVALID_CONNECTION_ID;
  mSceneManagerHandle = found ? ULONG(handle) : INVALID_HANDLE;
  if (!found && mAwaitingCapture) GiveUpCapture("Unit Scene Manager not found");
}

void cSceneManagerIntermediate::StoreCurrentSettings() {
  mAwaitingCapture = true;
  mCaptureTicks = 0;
  mTransfer->NewScene();
  if (mSceneManagerHandle != INVALID_HANDLE) {
    RequestCapture();
    return;
  }
  // Sought again, in case it came after this object; the answer decides.
  mRequestPending = true;
  // Until the first answer arrives, the seek begun in the constructor is still open and no second
  // one is needed.
  if (mSceneManagerSought && !IsSeekPending()) SeekObject(cUnitSceneManager::OBJECT_NAME);
}

void cSceneManagerIntermediate::RequestCapture() {
  mRequestPending = false;
  mTransfer->NewScene();
  cVIDurMessage message(2);
  message.SetDataBufferUWORD(CURRENT_SETTINGS_SCENE_NUMBER, 0);
  SendMessageTo(message, mSceneManagerConnectionId, mSceneManagerHandle, cSceneManager::M_DOWNLOAD);
}

void cSceneManagerIntermediate::GiveUpCapture(const char* why) {
  mAwaitingCapture = false;
  mRequestPending = false;
  char text[TRACE_BUFFER_SIZE];
  std::snprintf(text, sizeof(text), "Settings not kept over the mixer configuration change: %s", why);
  DEBUG_TRACE("%s", text);
  if (cBaseEventLogger* logger = cBaseEventLogger::BaseEventLoggerInstance())
    logger->EventLoggerReportExplicitErrorEvent(text);
  // Here true reports a failed capture; SceneGotInfo passes false on success.
  if (mUnit) mUnit->CurrentSettingsStored(true);
}

void cSceneManagerIntermediate::SceneGotInfo(cVIDurMessage& message) {
  switch (mTransfer->SceneGotInfo(message)) {
    case cSceneUploaderDownloader::GOING_ON:
      return;
    case cSceneUploaderDownloader::COMPLETE:
      mAwaitingCapture = false;
      if (mUnit) mUnit->CurrentSettingsStored(false);
      return;
    case cSceneUploaderDownloader::REFUSED:
      GiveUpCapture("capture refused");
      return;
  }
}

// Replies count as download parts only while a sent request is outstanding; with mRequestPending
// set they go to cSeekObject.
void cSceneManagerIntermediate::EntrypointMessage(cVIDurMessage& message) {
  const bool reply = message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL;
  if (reply && mAwaitingCapture && !mRequestPending) {
    if (message.mConnectionId == LOCAL_CONNECTION_ID && mSceneManagerHandle != INVALID_HANDLE &&
        message.mSource == mSceneManagerHandle) {
      if (message.mMethod == M_REPLY_OK) {
        SceneGotInfo(message);
      } else {
        NOTIF_TRACE("%s: capture refused, asked again", GetName());
        // Left to ActionTick, so a busy scene manager is asked at most once per tick;
        // mCaptureTicks keeps running across the retries.
        mRequestPending = true;
      }
      return;
    }
    if (!IsSeekPending())
      ERR_TRACE("%s: reply from connection %u handle %u dropped while awaiting the capture", GetName(),
                unsigned(message.mConnectionId), unsigned(message.mSource));
  }
  cSeekObject::EntrypointMessage(message);
}

void cSceneManagerIntermediate::ActionTick() {
  if (!mAwaitingCapture) return;
  // 60 * 50 gives 3000, so the 3000th tick after StoreCurrentSettings ends the capture, however
  // many requests were sent.
  if (++mCaptureTicks >= CAPTURE_LIMIT_TICKS) {
    GiveUpCapture("capture timed out");
    return;
  }
  if (mRequestPending && mSceneManagerHandle != INVALID_HANDLE) RequestCapture();
}

// For a scene with data, cUnitSceneManager::SceneRecallComplete calls CurrentSettingSceneRestored
// when the recall ends.
void cSceneManagerIntermediate::RestoreCurrentSettings() {
  mTransfer->SendScene(*this, mSceneManagerConnectionId, mSceneManagerHandle, CURRENT_SETTINGS_SCENE_NUMBER);
  // The scene manager recalls only a scene with data; nothing else would end the change.
  if (mScene->mData.len == 0 && mUnit) mUnit->CurrentSettingSceneRestored();
}
