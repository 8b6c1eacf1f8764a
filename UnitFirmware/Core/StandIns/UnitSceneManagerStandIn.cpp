/*
 * Keeps the last scene number and the one-byte unmute option, and handles the messages about them.
 * EntrypointMessage sorts by method and checks the length before it reads a value; other methods
 * go to the base class. UpdateNewObject gives a new subscriber the current value, and Recalled
 * announces a scene without a message having asked for it.
 */
#include "UnitSceneManagerStandIn.h"

#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cUnitSceneManagerStandIn::OBJECT_NAME = "Unit Scene Manager";

// The parameter count is 4110 - 4096 + 1 = 15, which spans both parameters. Without storage the
// option lives in the object's own byte and starts at 0.
cUnitSceneManagerStandIn::cUnitSceneManagerStandIn(const char* name, cNonVolatileStorageManager* storage)
    : cNetObject(name, STARTUP_UNMUTE_DELAY - 4096 + 1),
      mLastScene(NO_SCENE),
      mOwnStartupUnmuteDelay(0),
      mStartupUnmuteDelay(&mOwnStartupUnmuteDelay) {
  if (!storage) return;
  UBYTE* start = storage->AllocateBBSRAM(2);
  mStartupUnmuteDelay = storage->AllocateBBSRAM(1);
  UBYTE* end = storage->AllocateBBSRAM(2);
  // One wrong sentinel is enough to distrust the option byte between them. It is cleared before
  // the sentinels are written, so that they never vouch for an old value.
  if (cNonVolatileStorageManager::ReadSentinel(start) != START_SENTINEL ||
      cNonVolatileStorageManager::ReadSentinel(end) != END_SENTINEL) {
    *mStartupUnmuteDelay = 0;
    cNonVolatileStorageManager::WriteSentinel(start, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(end, END_SENTINEL);
  }
}

void cUnitSceneManagerStandIn::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_SCENE_REQUEST) {
    if (message.GetLength() < 2) {
      ERR_TRACE("%s: scene request dropped, %u bytes where 2 are needed", GetName(), unsigned(message.GetLength()));
      return;
    }
    // The scene number is not read: a request that is long enough is refused whichever scene it
    // names.
    Reply(message, M_REPLY_FAIL);
    return;
  }
  if (message.mMethod == STARTUP_UNMUTE_DELAY) {
    if (message.GetLength() < 1) {
      ERR_TRACE("%s: unmute delay option dropped, it is empty", GetName());
      return;
    }
    *mStartupUnmuteDelay = message.GetDataBufferUBYTE(0) != 0 ? 1 : 0;
    // A new message carries the normalised value: an incoming 7 is kept and announced as 1.
    cVIDurMessage inform(1);
    inform.SetDataBufferUBYTE(*mStartupUnmuteDelay, 0);
    InformOwnValue(inform, STARTUP_UNMUTE_DELAY);
    return;
  }
  if (message.mMethod != SCENE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (message.GetLength() < 2) {
    ERR_TRACE("%s: scene message dropped, %u bytes where 2 are needed", GetName(), unsigned(message.GetLength()));
    return;
  }
  mLastScene = message.GetDataBufferUWORD(0);
  // After 10000 entries the list stops growing, but mLastScene still follows each request.
  if (mRequests.size() < 10000) mRequests.push_back(mLastScene);
  InformOtherObjects(message);
}

void cUnitSceneManagerStandIn::Recalled(UWORD scene) {
  mLastScene = scene;
  cVIDurMessage message(2);
  message.SetDataBufferUWORD(scene, 0);
  InformOwnValue(message, SCENE);
}

void cUnitSceneManagerStandIn::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                               VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod == STARTUP_UNMUTE_DELAY) {
    SendUBYTE(connectionId, handle, method, *mStartupUnmuteDelay);
    return;
  }
  if (sourceMethod != SCENE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  if (mLastScene != NO_SCENE) SendUWORD(connectionId, handle, method, mLastScene);
}
