/*
 * Turns a method number into a table row with two indices and runs sets, reads and syncs through
 * that result. A set from a client (EntrypointMessage) or from local code (SetParameterValue)
 * meets in ApplyParameterMessage, which validates it, calls SetParameter and informs according to
 * the result. Reads, informs and syncs all end in GetParameterFor, so one hook supplies the value
 * held.
 */
#include "ParameterObject.h"

#include <climits>
#include <cstring>

#include "Syscall.h"
#include "Trace.h"

bool cParameterTable::Decode(VX_NET_DATA_SCALE method, sParameter& parameter) const {
  for (size_t i = 0; i < mCount; ++i) {
    const sParameterRow& row = mRows[i];
    // Ruling out smaller methods first lets the offset be compared with mCount, with no mBase +
    // mCount that could overflow.
    if (method < row.mBase || method - row.mBase >= row.mCount) continue;
    const VX_NET_DATA_SCALE offset = method - row.mBase;
    parameter.mRow = &row;
    parameter.mMethod = method;
    // With mBase 0x100 and mStride 8, method 0x113 has offset 19, giving first 2 and second 3;
    // sParameterRow::Method is the inverse.
    parameter.mFirst = int(row.mStride ? offset / row.mStride : offset);
    parameter.mSecond = int(row.mStride ? offset % row.mStride : 0);
    return true;
  }
  return false;
}

namespace nParameterValue {

void SetUBYTE(cVIDurMessage& message, UBYTE value) {
  message.SetLength(1);
  message.SetDataBufferUBYTE(value, 0);
}

void SetUWORD(cVIDurMessage& message, UWORD value) {
  message.SetLength(2);
  message.SetDataBufferUWORD(value, 0);
}

void SetULONG(cVIDurMessage& message, ULONG value) {
  message.SetLength(4);
  message.SetDataBufferULONG(value, 0);
}

void SetBytes(cVIDurMessage& message, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  message.SetLength(length);
  // The guard lets callers pass a null pointer with length 0, which memcpy does not allow.
  if (length > 0) memcpy(message.GetDataBuffer(), bytes, length);
}

}  // namespace nParameterValue

cParameterObject::cParameterObject(const char* name, VX_NET_DATA_SCALE numberOfParameters,
                                   const cParameterTable& table, bool tickScan, bool tockScan)
    : cNetObject(name, numberOfParameters, tickScan, tockScan), mTable(table) {}

bool cParameterObject::HandleMethod(cVIDurMessage&) { return false; }

bool cParameterObject::GetParameter(const sParameter&, cVIDurMessage&) const { return false; }

bool cParameterObject::GetParameterFor(const sParameter& parameter, cVIDurMessage& value, eParameterOrigin) const {
  return GetParameter(parameter, value);
}

// Leaves a named dimension effectively unlimited until the object overrides this.
int cParameterObject::DimensionSize(UBYTE) const { return INT_MAX; }

void cParameterObject::ReportOutOfRange(const cVIDurMessage& message) const {
  ERR_TRACE("%s: parameter 0x%X out of range", GetName(), message.mMethod);
}

bool cParameterObject::IsInRange(const cVIDurMessage& message, const sParameter& parameter, bool report) const {
  const sParameterRow& row = *parameter.mRow;
  const bool inRange = (row.mFirstDimension == 0 || parameter.mFirst < DimensionSize(row.mFirstDimension)) &&
                       (row.mSecondDimension == 0 || parameter.mSecond < DimensionSize(row.mSecondDimension));
  if (!inRange && report) ReportOutOfRange(message);
  return inRange;
}

// True means the set reached SetParameter, even if it was refused there; false means a check
// dropped it before the object saw it.
bool cParameterObject::ApplyParameterMessage(cVIDurMessage& message, const sParameter& parameter,
                                             eParameterOrigin origin) {
  if (!IsInRange(message, parameter, true)) return false;
  if (!HasPayload(message, parameter.mRow->mPayload)) return false;
  if (parameter.mRow->mDomain == PARAMETER_TEXT && !message.HasTerminatedString(0)) {
    ERR_TRACE("%s: message 0x%X dropped, its text has no end", GetName(), message.mMethod);
    return false;
  }
  // Must be taken before SetParameter, which may overwrite the payload with the value it stored;
  // comparing the two afterwards decides whether the sender is informed.
  const cSentValue sent(*this, message);
  // Only a reference to message: once SetParameter rewrites message, value reads the new bytes.
  const sParameterValue value{message};
  switch (SetParameter(parameter, value, message, origin)) {
    case PARAMETER_INFORM:
      InformOtherObjects(message, sent);
      break;
    case PARAMETER_REFUSED:
      // A sender that does not listen is told nothing, so the held value is not even read for it.
      if (sent.IsKept()) {
        cVIDurMessage held;
        if (ReadParameter(sent.GetMethod(), held, PARAMETER_FROM_MESSAGE)) InformSender(held, sent);
      }
      break;
    case PARAMETER_HANDLED:
      break;
  }
  return true;
}

cParameterObject::eSetResult cParameterObject::InformHeldValue(const sParameter& parameter,
                                                               cVIDurMessage& message) const {
  cVIDurMessage held;
  held.mMethod = parameter.mMethod;
  if (GetParameterFor(parameter, held, PARAMETER_FROM_MESSAGE))
    nParameterValue::SetBytes(message, held.GetDataBuffer(), held.GetLength());
  return PARAMETER_INFORM;
}

cParameterObject::eSetResult cParameterObject::PassOnThenHeldValue(const sParameter& parameter,
                                                                   cVIDurMessage& message) {
  // Goes out before the held value so that the held value is the last one subscribers hear. If 5
  // was sent and 3 is held, they hear 5 then 3, and a listening sender hears 3.
  InformOtherObjects(message);
  cVIDurMessage held;
  held.mMethod = parameter.mMethod;
  if (!GetParameterFor(parameter, held, PARAMETER_FROM_MESSAGE)) return PARAMETER_HANDLED;
  // Equal payloads need no second inform; the length test keeps memcmp away from empty buffers.
  if (held.GetLength() == message.GetLength() &&
      (held.GetLength() == 0 || memcmp(held.GetDataBuffer(), message.GetDataBuffer(), held.GetLength()) == 0))
    return PARAMETER_HANDLED;
  nParameterValue::SetBytes(message, held.GetDataBuffer(), held.GetLength());
  return PARAMETER_INFORM;
}

cParameterObject::eSetResult cParameterObject::PassOnAndRefuse(cVIDurMessage& message) {
  InformOtherObjects(message);
  return PARAMETER_REFUSED;
}

void cParameterObject::EntrypointMessage(cVIDurMessage& message) {
  // Runs before the table, so an object can also take over a method that a row declares. Rows that
  // are not settable fall through to cNetObject, while a settable one stops here even when its set
  // is dropped.
  if (HandleMethod(message)) return;
  sParameter parameter;
  if (mTable.Decode(message.mMethod, parameter) && parameter.Is(PARAMETER_SETTABLE)) {
    ApplyParameterMessage(message, parameter, PARAMETER_FROM_MESSAGE);
    return;
  }
  cNetObject::EntrypointMessage(message);
}

bool cParameterObject::SetParameterValue(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length,
                                         eParameterOrigin origin) {
  sParameter parameter;
  // Unlike a client message, a local set does not pass through HandleMethod, so only settable rows
  // can be reached.
  if (!mTable.Decode(method, parameter) || !parameter.Is(PARAMETER_SETTABLE)) return false;
  // Local changes are rare next to informs: a message of their own keeps the base free of
  // reentrancy rules (an object may set its own parameters from inside SetParameter).
  cVIDurMessage message;
  nParameterValue::SetBytes(message, bytes, length);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mSource = mHandle;
  message.mDestination = mHandle;
  message.mMethod = method;
  return ApplyParameterMessage(message, parameter, origin);
}

bool cParameterObject::SetParameterUWORD(VX_NET_DATA_SCALE method, UWORD value, eParameterOrigin origin) {
  // High byte first, as sParameterValue::Word reads it: 0x1234 becomes 0x12, 0x34.
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  return SetParameterValue(method, bytes, 2, origin);
}

bool cParameterObject::ReadParameter(VX_NET_DATA_SCALE method, cVIDurMessage& value,
                                     eParameterOrigin origin) const {
  sParameter parameter;
  value.mMethod = method;
  // A probe outside the object's size is a normal answer here, so it is not traced. value keeps
  // the method even when this fails.
  if (!mTable.Decode(method, parameter) || !IsInRange(value, parameter, false)) return false;
  return GetParameterFor(parameter, value, origin);
}

void cParameterObject::InformParameter(VX_NET_DATA_SCALE method) {
  const VX_NET_DATA_SCALE index = method - PARAMETER_BASE;
  // Bounds the index into mInformLists and skips the read when the list is empty.
  if (method < PARAMETER_BASE || index >= mNumberOfParameters || mInformLists[index] == nullptr) return;
  cVIDurMessage value;
  if (ReadParameter(method, value)) InformOwnValue(value, method);
}

void cParameterObject::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod) {
  sParameter parameter;
  // Decoded here rather than through ReadParameter because the failures part ways: an undeclared
  // or unreadable method goes to cNetObject, an index out of range sends nothing.
  if (!mTable.Decode(sourceMethod, parameter)) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  if (parameter.Is(PARAMETER_NO_SYNC)) return;
  cVIDurMessage value;
  value.mMethod = sourceMethod;
  if (!IsInRange(value, parameter, false)) return;
  if (!GetParameterFor(parameter, value, PARAMETER_FROM_MESSAGE)) {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  // sourceMethod names this object's parameter, method the one the subscriber wants the value
  // delivered to.
  SendMessageTo(value, connectionId, handle, method);
}
