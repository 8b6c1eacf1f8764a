/*
 * Accepts scene numbers as messages, remembers the latest and passes it on to subscribers, without
 * loading any scene. A number comes in through EntrypointMessage or Recalled, and UpdateNewObject
 * later hands the remembered one to a new subscriber. The unmute option takes the same route, but
 * its byte is reached through a pointer, so the code is the same whether it lies in this object or
 * in battery-backed storage.
 */
#include "UnitSceneManagerStandIn.h"

#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cUnitSceneManagerStandIn::OBJECT_NAME = "Unit Scene Manager";

// Parameter ids count from 4096, so an option n places above it needs n + 1 parameters. The option
// pointer starts at the object's own byte, which leaves it usable when there is no storage.
cUnitSceneManagerStandIn::cUnitSceneManagerStandIn(const char* name, cNonVolatileStorageManager* storage)
    : cNetObject(name, STARTUP_UNMUTE_DELAY - 4096 + 1),
      mLastScene(NO_SCENE),
      mOwnStartupUnmuteDelay(0),
      mStartupUnmuteDelay(&mOwnStartupUnmuteDelay) {
  if (!storage) return;
  UBYTE* start = storage->AllocateBBSRAM(2);
  mStartupUnmuteDelay = storage->AllocateBBSRAM(1);
  UBYTE* end = storage->AllocateBBSRAM(2);
  // One wrong sentinel is enough to distrust the byte between them. The option is cleared before
  // the sentinels are written, so a power loss in between leaves the block invalid and the next
  // start clears it again.
  if (cNonVolatileStorageManager::ReadSentinel(start) != START_SENTINEL ||
      cNonVolatileStorageManager::ReadSentinel(end) != END_SENTINEL) {
    *mStartupUnmuteDelay = 0;
    cNonVolatileStorageManager::WriteSentinel(start, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(end, END_SENTINEL);
  }
}

cUnitSceneManagerStandIn::~cUnitSceneManagerStandIn() {
  // The lock is taken first and so is held until Unregister has returned.
  cSyscallLocker lock;
  Unregister();
}

void cUnitSceneManagerStandIn::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod == M_SCENE_REQUEST) {
    if (message.GetLength() < 2) {
      ERR_TRACE("%s: scene request dropped, %u bytes where 2 are needed", GetName(), unsigned(message.GetLength()));
      return;
    }
    // A request of full length is answered with a failure and no data, so the requester is not
    // left waiting. Source and destination are swapped to send it back.
    cVIDurMessage reply(0);
    reply.mConnectionId = message.mConnectionId;
    reply.mDestination = message.mSource;
    reply.mSource = mHandle;
    reply.mMethod = M_REPLY_FAIL;
    SyscallSendMessage(reply);
    return;
  }
  if (message.mMethod == STARTUP_UNMUTE_DELAY) {
    if (message.GetLength() < 1) {
      ERR_TRACE("%s: unmute delay option dropped, it is empty", GetName());
      return;
    }
    *mStartupUnmuteDelay = message.GetDataBufferUBYTE(0) != 0 ? 1 : 0;
    // Subscribers get a new message with the stored value and not the one received: a 7 is kept
    // and announced as 1.
    cVIDurMessage inform(1);
    inform.mConnectionId = LOCAL_CONNECTION_ID;
    inform.mSource = mHandle;
    inform.mDestination = mHandle;
    inform.mMethod = STARTUP_UNMUTE_DELAY;
    inform.SetDataBufferUBYTE(*mStartupUnmuteDelay, 0);
    InformOtherObjects(inform);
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
  // The list stops growing at 10000 entries. Later scenes are still remembered and announced.
  if (mRequests.size() < 10000) mRequests.push_back(mLastScene);
  InformOtherObjects(message);
}

// Does not add to mRequests, which therefore holds only scenes that came in by message.
void cUnitSceneManagerStandIn::Recalled(UWORD scene) {
  mLastScene = scene;
  cVIDurMessage message(2);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = mHandle;
  message.mDestination = mHandle;
  message.mMethod = SCENE;
  message.SetDataBufferUWORD(scene, 0);
  InformOtherObjects(message);
}

void cUnitSceneManagerStandIn::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                               VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod == STARTUP_UNMUTE_DELAY) {
    SendStartupUnmuteDelay(connectionId, handle, method);
    return;
  }
  if (sourceMethod != SCENE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  // Before the first scene there is nothing to tell, so a new subscriber gets no message at all.
  if (mLastScene == NO_SCENE) return;
  cVIDurMessage reply(2);
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  // The method is the subscriber's own, so the value arrives at the parameter it linked.
  reply.mMethod = method;
  reply.SetDataBufferUWORD(mLastScene, 0);
  SyscallSendMessage(reply);
}

void cUnitSceneManagerStandIn::SendStartupUnmuteDelay(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                      VX_NET_DATA_SCALE method) {
  cVIDurMessage reply(1);
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  reply.SetDataBufferUBYTE(*mStartupUnmuteDelay, 0);
  SyscallSendMessage(reply);
}
