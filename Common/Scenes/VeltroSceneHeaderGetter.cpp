/*
 * Keeps a local cache of scene headers in step with a scene manager that is reached by messages.
 * The constructor links the manager's change parameter and starts the search; FoundObject supplies
 * the connection and handle that requests need, and ContinueFill then sends the next one. Each
 * reply passes through EntrypointMessage to StoreSceneHeader, which sends the request after it, so
 * the replies drive the sequence. A reply is paired with its scene by mNextScene during the fill
 * and by the front of mChanges afterwards, which holds only while a single request is outstanding.
 */
#include "Scenes/VeltroSceneHeaderGetter.h"

#include "SystemBuilder.h"
#include "Trace.h"

const char* const cVeltroSceneHeaderGetter::SCENE_MANAGER_NAME = "Unit Scene Manager";

cVeltroSceneHeaderGetter::cVeltroSceneHeaderGetter(const char* name, const char* prefix, bool limited,
                                                   bool fillAfterBuilding)
    : cSeekObject(name, 1, fillAfterBuilding, 0),
      mHeaders(HEADERS),
      mTarget(std::string(prefix ? prefix : "") + SCENE_MANAGER_NAME),
      mConnectionId(INVALID_CONNECTION_ID),
      mHandle(INVALID_HANDLE),
      mLimited(limited),
      mNextScene(0),
      mAwaitingFind(true),
      mRequestOutstanding(false),
      mFillAfterBuilding(fillAfterBuilding),
      mFillWaiting(false) {
  CreateAssignments();
  SeekObject(mTarget.c_str());
}

void cVeltroSceneHeaderGetter::CreateAssignments() {
  // A failed link leaves the cache as filled; nothing to do.
  QueueParameterLink(mTarget.c_str(), SCENE_MANAGER_HEADER_CHANGED, GetName(), PARAMETER_HEADER_CHANGED, false, false,
                     false, false, [](const sParameterLinkingCommand&) {});
}

void cVeltroSceneHeaderGetter::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mConnectionId = connectionId;
  mHandle = handle;
  // With no connection mAwaitingFind stays true, so replies still go to the base class and
  // reported changes are only queued.
  if (connectionId == INVALID_CONNECTION_ID) return;
  mAwaitingFind = false;
  ContinueFill();
}

void cVeltroSceneHeaderGetter::ContinueFill() {
  mFillWaiting = false;
  // A second request sent now would break the pairing of replies with scenes.
  if (IsFilled() || mRequestOutstanding) return;
  cSystemBuilder* builder = gSystemBuilder;
  // A null builder counts as idle. When it is busy, mFillWaiting makes ActionTick call here again
  // until the request can go out.
  if (mFillAfterBuilding && builder && (builder->IsBusy() || builder->GetQueuedCount() > 0)) {
    mFillWaiting = true;
    return;
  }
  RequestSceneHeader(mNextScene);
}

void cVeltroSceneHeaderGetter::ActionTick() {
  if (mFillWaiting) ContinueFill();
}

const cSceneHeader* cVeltroSceneHeaderGetter::GetSceneHeader(UWORD scene) const {
  return scene < HEADERS ? &mHeaders[scene] : nullptr;
}

void cVeltroSceneHeaderGetter::RequestSceneHeader(UWORD scene) {
  // High byte first: scene 258 is sent as 1, 2.
  const UBYTE bytes[2] = {UBYTE(scene >> 8), UBYTE(scene)};
  SendBytes(mConnectionId, mHandle, METHOD_GET_HEADER, bytes, 2);
  mRequestOutstanding = true;
}

void cVeltroSceneHeaderGetter::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_REPLY_OK && !mAwaitingFind) {
    if (IsAwaitedHeader(message))
      StoreSceneHeader(message);
    else
      DIAG_TRACE("%s: scene header from connection %u, handle %u not awaited - dropped", GetName(),
                  unsigned(message.mConnectionId), unsigned(message.mSource));
    return;
  }
  if (message.mMethod == PARAMETER_HEADER_CHANGED) {
    SceneHeaderChanged(message);
    return;
  }
  cSeekObject::EntrypointMessage(message);
}

bool cVeltroSceneHeaderGetter::IsAwaitedHeader(const cVIDurMessage& message) const {
  return mRequestOutstanding && message.mConnectionId == mConnectionId && message.mSource == mHandle;
}

void cVeltroSceneHeaderGetter::StoreSceneHeader(cVIDurMessage& message) {
  mRequestOutstanding = false;
  // Taken before mNextScene moves: the reply for the last scene must still count as part of the
  // fill, or the code below would pop a change that has not been fetched.
  const bool filling = !IsFilled();
  const UWORD scene = filling ? mNextScene : mChanges.front();
  cSceneHeader& header = mHeaders[scene];
  // A reply too short for a header still answers the request: the cache moves on.
  if (mLimited ? header.UnpackVIDurMessageLimited(message) : header.UnpackVIDurMessage(message))
    SceneHeaderRxed(scene);
  else
    ERR_TRACE("%s: scene header of %u bytes for scene %u too short - dropped", GetName(),
              unsigned(message.GetLength()), unsigned(scene));
  if (filling) {
    ++mNextScene;
    if (!IsFilled())
      ContinueFill();
    else if (!mChanges.empty())
      RequestSceneHeader(mChanges.front());
    return;
  }
  // The front entry stays queued until its reply is here, so after the fill a queue that is not
  // empty means a request is under way.
  mChanges.pop_front();
  if (!mChanges.empty()) RequestSceneHeader(mChanges.front());
}

void cVeltroSceneHeaderGetter::SceneHeaderChanged(cVIDurMessage& message) {
  if (!HasPayload(message, 2)) return;
  const UWORD scene = message.GetDataBufferUWORD(0);
  if (scene >= HEADERS) {
    ERR_TRACE("SceneHeaderChanged invalid Scene: %d", int(scene));
    return;
  }
  const bool wasEmpty = mChanges.empty();
  mChanges.push_back(scene);
  // During the fill, or before the find, the change only waits in the queue; StoreSceneHeader
  // starts on the queue once the last scene has been answered.
  if (wasEmpty && IsFilled() && !mAwaitingFind && !mRequestOutstanding) RequestSceneHeader(scene);
}
