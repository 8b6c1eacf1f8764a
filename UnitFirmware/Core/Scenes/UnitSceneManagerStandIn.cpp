#include "UnitSceneManagerStandIn.h"

#include "Syscall.h"
#include "Trace.h"

const char* const cUnitSceneManagerStandIn::OBJECT_NAME = "Unit Scene Manager";

cUnitSceneManagerStandIn::cUnitSceneManagerStandIn(const char* name) : cNetObject(name, 1), mLastScene(NO_SCENE) {}

cUnitSceneManagerStandIn::~cUnitSceneManagerStandIn() {
  cSyscallLocker lock;
  Unregister();
}

void cUnitSceneManagerStandIn::EntrypointMessage(cVIDurMessage& message) {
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
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = mHandle;
  message.mDestination = mHandle;
  message.mMethod = SCENE;
  message.SetDataBufferUWORD(scene, 0);
  InformOtherObjects(message);
}

void cUnitSceneManagerStandIn::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                               VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != SCENE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  if (mLastScene == NO_SCENE) return;
  cVIDurMessage reply(2);
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  reply.SetDataBufferUWORD(mLastScene, 0);
  SyscallSendMessage(reply);
}
