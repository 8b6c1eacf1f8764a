#include "SwitchObject.h"

#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

void QueueControlLink(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, const char* destinationPath,
                      VX_NET_DATA_SCALE destinationParameter, bool remove, bool sync, bool bidirect) {
  if (!gSystemBuilder) {
    ERR_TRACE("No system builder to link \"%s\" to \"%s\"", sourcePath ? sourcePath : "",
              destinationPath ? destinationPath : "");
    return;
  }
  sParameterLinkingCommand command;
  command.SetSourcePath(sourcePath ? sourcePath : "");
  command.SetDestinationPath(destinationPath ? destinationPath : "");
  command.mSourceParameter = sourceParameter;
  command.mDestinationParameter = destinationParameter;
  command.mRemove = remove;
  command.mSync = sync;
  gSystemBuilder->AddLinkCommandToList(command, bidirect);
}

void PrepareOwnParameterMessage(cVIDurMessage& message, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                VX_NET_DATA_SCALE length) {
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = handle;
  message.mSource = handle;
  message.mMethod = method;
  message.SetLength(length);
}

namespace {

// Sends one value to a new subscriber.
void SendValue(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, VX_NET_DATA_SCALE source,
               UBYTE value) {
  cVIDurMessage message(1);
  message.mConnectionId = connectionId;
  message.mDestination = handle;
  message.mSource = source;
  message.mMethod = method;
  message.SetDataBufferUBYTE(value, 0);
  SyscallSendMessage(message);
}

}  // namespace

// ---------------------------------------------------------------- switch

cSwitchBaseDriver::cSwitchBaseDriver(const char* name, bool scanned) {
  if (name) mAudioObject = new cSwitchObject(name, this, scanned);
}

cSwitchBaseDriver::~cSwitchBaseDriver() { DestroyAudioObject(); }

cSwitchObject* cSwitchBaseDriver::GetSwitchObject() const { return static_cast<cSwitchObject*>(mAudioObject); }

void cSwitchBaseDriver::Link(const char* sourcePath, VX_NET_DATA_SCALE sourceParameter, bool remove, bool sync,
                             bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(sourcePath, sourceParameter, mAudioObject->GetName(), cSwitchObject::SWITCH_VALUE, remove, sync,
                   bidirect);
}

void cSwitchBaseDriver::ReverseLink(const char* destinationPath, VX_NET_DATA_SCALE destinationParameter, bool remove,
                                    bool sync, bool bidirect) {
  if (!mAudioObject) return;
  QueueControlLink(mAudioObject->GetName(), cSwitchObject::SWITCH_VALUE, destinationPath, destinationParameter, remove,
                   sync, bidirect);
}

void cSwitchBaseDriver::WriteSwitchDelta(SWORD) {}

cSwitchObject::cSwitchObject(const char* name, cSwitchBaseDriver* driver, bool scanned)
    : cNetObject(name, 2, scanned), mDriver(driver), mValue(0), mFirstRead(true) {}

void cSwitchObject::SetValue(UBYTE value) {
  mDriver->WriteSwitch(value);
  mValue = value;
}

void cSwitchObject::ActionTick() {
  const UBYTE value = mDriver->ReadSwitch();
  if (mFirstRead) {
    mValue = value;
    mFirstRead = false;
    return;
  }
  if (value == mValue) return;
  mValue = value;
  PrepareOwnParameterMessage(mValueMessage, mHandle, SWITCH_VALUE, 1);
  mValueMessage.SetDataBufferUBYTE(value, 0);
  InformOtherObjects(mValueMessage);
}

void cSwitchObject::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case SWITCH_VALUE:
      if (message.GetLength() < 1) {
        ERR_TRACE("Switch value message without a value, \"%s\"", GetName());
        return;
      }
      SetValue(message.GetDataBufferUBYTE(0));
      InformOtherObjects(message);
      return;
    case SWITCH_DELTA:
      if (message.GetLength() < 2) {
        ERR_TRACE("Switch delta message of %u bytes, \"%s\"", unsigned(message.GetLength()), GetName());
        return;
      }
      mDriver->WriteSwitchDelta(message.GetDataBufferSWORD(0));
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cSwitchObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != SWITCH_VALUE) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  if (mFirstRead) ActionTick();
  SendValue(connectionId, handle, method, mHandle, mValue);
}

// ---------------------------------------------------------------- LED

cLEDBaseDriver::cLEDBaseDriver(const char* name) {
  if (name) mAudioObject = new cLEDObject(name, this);
}

cLEDBaseDriver::~cLEDBaseDriver() { DestroyAudioObject(); }

cLEDObject* cLEDBaseDriver::GetLEDObject() const { return static_cast<cLEDObject*>(mAudioObject); }

cLEDObject::cLEDObject(const char* name, cLEDBaseDriver* driver) : cNetObject(name, 1), mDriver(driver), mValue(0) {}

void cLEDObject::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != LED_VALUE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  if (message.GetLength() < 1) {
    ERR_TRACE("LED value message without a value, \"%s\"", GetName());
    return;
  }
  const UBYTE value = message.GetDataBufferUBYTE(0);
  if (value != mValue) {
    InformOtherObjects(message);
    mValue = value;
  }
  mDriver->WriteLed(value);
}

void cLEDObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                 VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != LED_VALUE) {
    ERR_TRACE("Method undefined at this level");
    return;
  }
  SendValue(connectionId, handle, method, mHandle, mValue);
}
