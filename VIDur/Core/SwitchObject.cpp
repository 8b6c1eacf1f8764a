/*
 * Joins two-state drivers to the object network: a driver owns its network object, and the object
 * calls back into the driver to read or write the state. For a switch, ticks poll ReadSwitch and
 * report changes, while a set from the network goes down through SetValue to WriteSwitch. An LED
 * takes values in through SetParameter and is not polled here. Both objects keep the last value,
 * which answers gets and decides what counts as a change. Links are queued with the system builder
 * by object path and parameter.
 */
#include "SwitchObject.h"

#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

// A null path is queued as an empty one. The builder takes its own copy of the command, so the
// path strings need not outlive the call.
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

namespace {

// SWITCH_DELTA has no row because it holds no value to get; cSwitchObject::HandleMethod deals with
// it.
const sParameterRow SWITCH_PARAMETERS[] = {
    ParameterRow(cSwitchObject::SWITCH_VALUE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable SWITCH_TABLE(SWITCH_PARAMETERS);

const sParameterRow LED_PARAMETERS[] = {
    ParameterRow(cLEDObject::LED_VALUE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
};
const cParameterTable LED_TABLE(LED_PARAMETERS);

}  // namespace

// ---------------------------------------------------------------- switch

cSwitchBaseDriver::cSwitchBaseDriver(const char* name, bool scanned) {
  // Without a name the driver starts with no object, and Link and ReverseLink do nothing until
  // CreateSwitchObject has made one.
  if (name) mAudioObject.reset(new cSwitchObject(name, this, scanned));
}

cSwitchBaseDriver::~cSwitchBaseDriver() { DestroyAudioObject(); }

cSwitchObject* cSwitchBaseDriver::GetSwitchObject() const { return static_cast<cSwitchObject*>(mAudioObject.get()); }

cSwitchObject* cSwitchBaseDriver::CreateSwitchObject(const char* name, bool scanned) {
  cSyscallLocker lock;
  // The old object goes before the new one is constructed, both under one hold of the registry
  // lock, so no other holder of that lock sees the driver between the two.
  DestroyAudioObject();
  mAudioObject.reset(new cSwitchObject(name, this, scanned));
  return GetSwitchObject();
}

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

// By default a delta is ignored; a driver that understands relative changes overrides this.
void cSwitchBaseDriver::WriteSwitchDelta(SWORD) {}

cSwitchObject::cSwitchObject(const char* name, cSwitchBaseDriver* driver, bool scanned)
    : cParameterObject(name, 2, SWITCH_TABLE, scanned), mDriver(driver), mValue(0), mFirstRead(true) {}

void cSwitchObject::SetValue(UBYTE value) {
  // SetValue informs nobody itself. Since mValue takes the written value, a later tick that reads
  // the same value back sees no change, while a differing read is reported by ActionTick.
  mDriver->WriteSwitch(value);
  mValue = value;
}

void cSwitchObject::ActionTick() {
  const UBYTE value = mDriver->ReadSwitch();
  // The first read only sets the baseline. Reads of 1, 1, 0 store 1 silently, do nothing, then
  // inform subscribers of 0.
  if (mFirstRead) {
    mValue = value;
    mFirstRead = false;
    return;
  }
  if (value == mValue) return;
  mValue = value;
  InformOwnUBYTE(SWITCH_VALUE, value);
}

bool cSwitchObject::HandleMethod(cVIDurMessage& message) {
  if (message.mMethod != SWITCH_DELTA) return false;
  // A payload too short for the two-byte delta is dropped, yet the method still counts as handled.
  if (HasPayload(message, 2)) mDriver->WriteSwitchDelta(message.GetDataBufferSWORD(0));
  return true;
}

cParameterObject::eSetResult cSwitchObject::SetParameter(const sParameter&, const sParameterValue& value,
                                                         cVIDurMessage&, eParameterOrigin) {
  SetValue(value.Byte());
  // Returned even when the value is unchanged, unlike cLEDObject::SetParameter, which compares
  // first.
  return PARAMETER_INFORM;
}

bool cSwitchObject::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, mValue);
  return true;
}

void cSwitchObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                    VX_NET_DATA_SCALE sourceMethod) {
  // A subscriber before the first tick gets what the switch reads now.
  if (sourceMethod == SWITCH_VALUE && mFirstRead) ActionTick();
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// ---------------------------------------------------------------- LED

cLEDBaseDriver::cLEDBaseDriver(const char* name) {
  if (name) mAudioObject.reset(new cLEDObject(name, this));
}

cLEDBaseDriver::~cLEDBaseDriver() { DestroyAudioObject(); }

cLEDObject* cLEDBaseDriver::GetLEDObject() const { return static_cast<cLEDObject*>(mAudioObject.get()); }

cLEDObject::cLEDObject(const char* name, cLEDBaseDriver* driver)
    : cParameterObject(name, 1, LED_TABLE), mDriver(driver), mValue(0) {}

// Every value is written; only changes are passed on.
cParameterObject::eSetResult cLEDObject::SetParameter(const sParameter&, const sParameterValue& value,
                                                      cVIDurMessage&, eParameterOrigin) {
  // The comparison must come before mValue is overwritten. mValue starts at 0, so a first set to 0
  // reaches the driver but returns PARAMETER_HANDLED; a set to 1 then returns PARAMETER_INFORM.
  const bool changed = value.Byte() != mValue;
  mValue = value.Byte();
  mDriver->WriteLed(mValue);
  return changed ? PARAMETER_INFORM : PARAMETER_HANDLED;
}

bool cLEDObject::GetParameter(const sParameter&, cVIDurMessage& value) const {
  nParameterValue::SetUBYTE(value, mValue);
  return true;
}

void cLEDObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                 VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod != LED_VALUE) {
    ERR_TRACE("Method undefined at this level");
    return;
  }
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
