#include "UnitSceneManagerStandIn.h"

#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

const char* const cUnitSceneManagerStandIn::OBJECT_NAME = "Unit Scene Manager";

cUnitSceneManagerStandIn::cUnitSceneManagerStandIn(const char* name, cNonVolatileStorageManager* storage)
    : cNetObject(name, STARTUP_UNMUTE_DELAY - 4096 + 1),
      mLastScene(NO_SCENE),
      mOwnStartupUnmuteDelay(0),
      mStartupUnmuteDelay(&mOwnStartupUnmuteDelay) {
  if (!storage) return;
  UBYTE* start = storage->AllocateBBSRAM(2);
  mStartupUnmuteDelay = storage->AllocateBBSRAM(1);
  UBYTE* end = storage->AllocateBBSRAM(2);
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
    cVIDurMessage reply = Message(message.mConnectionId, message.mSource, M_REPLY_FAIL, 0);
    SyscallSendMessage(reply);
    return;
  }
  if (message.mMethod == STARTUP_UNMUTE_DELAY) {
    if (message.GetLength() < 1) {
      ERR_TRACE("%s: unmute delay option dropped, it is empty", GetName());
      return;
    }
    *mStartupUnmuteDelay = message.GetDataBufferUBYTE(0) != 0 ? 1 : 0;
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
    SendStartupUnmuteDelay(connectionId, handle, method);
    return;
  }
  if (sourceMethod != SCENE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  if (mLastScene == NO_SCENE) return;
  cVIDurMessage reply = Message(connectionId, handle, method, 2);
  reply.SetDataBufferUWORD(mLastScene, 0);
  SyscallSendMessage(reply);
}

void cUnitSceneManagerStandIn::SendStartupUnmuteDelay(UWORD connectionId, VX_NET_DATA_SCALE handle,
                                                      VX_NET_DATA_SCALE method) {
  cVIDurMessage reply = Message(connectionId, handle, method, 1);
  reply.SetDataBufferUBYTE(*mStartupUnmuteDelay, 0);
  SyscallSendMessage(reply);
}

cVIDurMessage cUnitSceneManagerStandIn::Message(UWORD connectionId, VX_NET_DATA_SCALE destination,
                                                VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE length) const {
  cVIDurMessage message(length);
  message.mConnectionId = connectionId;
  message.mDestination = destination;
  message.mSource = mHandle;
  message.mMethod = method;
  return message;
}
