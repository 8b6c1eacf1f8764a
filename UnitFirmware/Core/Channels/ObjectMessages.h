#pragma once
// Small helpers shared by the channel-strip objects: typed access to values kept in
// non-volatile storage, informs of one value, replies to a requester, length checks and
// scene change tracking.
#include <cstring>

#include "NetObject.h"
#include "Syscall.h"
#include "Trace.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

namespace nChannelObjects {

// Stored values are read and written byte-wise: the storage need not be aligned.
template <class T>
inline T ReadStored(const UBYTE* address) {
  T value;
  std::memcpy(&value, address, sizeof(value));
  return value;
}
template <class T>
inline void WriteStored(UBYTE* address, T value) {
  std::memcpy(address, &value, sizeof(value));
}
// Flags are kept as one byte; anything but 0 counts as set.
inline bool ReadStoredFlag(const UBYTE* address) { return address[0] != 0; }
inline void WriteStoredFlag(UBYTE* address, bool value) { address[0] = value ? 1 : 0; }

// Informs the subscribers of one parameter of object with a value of the object's own.
inline void InformBytes(cNetObject& object, VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  cVIDurMessage message(length);
  message.mConnectionId = LOCAL_CONNECTION_ID;
  message.mDestination = object.GetHandle();
  message.mSource = object.GetHandle();
  message.mMethod = method;
  for (VX_NET_DATA_SCALE i = 0; i < length; ++i) message.SetDataBufferUBYTE(bytes[i], i);
  object.InformOtherObjects(message);
}
inline void InformUBYTE(cNetObject& object, VX_NET_DATA_SCALE method, UBYTE value) {
  InformBytes(object, method, &value, 1);
}
inline void InformUWORD(cNetObject& object, VX_NET_DATA_SCALE method, UWORD value) {
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  InformBytes(object, method, bytes, 2);
}

// Sends bytes to one object (a reply to a requester or the value for a new subscriber).
inline void SendBytes(UWORD connectionId, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source,
                      VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length) {
  cVIDurMessage message(length);
  message.mConnectionId = connectionId;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (VX_NET_DATA_SCALE i = 0; i < length; ++i) message.SetDataBufferUBYTE(bytes[i], i);
  SyscallSendMessage(message);
}
inline void Reply(const cNetObject& object, const cVIDurMessage& request, VX_NET_DATA_SCALE method,
                  const UBYTE* bytes = nullptr, VX_NET_DATA_SCALE length = 0) {
  SendBytes(request.mConnectionId, request.mSource, object.GetHandle(), method, bytes, length);
}
inline void SendUBYTE(const cNetObject& object, UWORD connectionId, VX_NET_DATA_SCALE handle,
                      VX_NET_DATA_SCALE method, UBYTE value) {
  SendBytes(connectionId, handle, object.GetHandle(), method, &value, 1);
}
inline void SendUWORD(const cNetObject& object, UWORD connectionId, VX_NET_DATA_SCALE handle,
                      VX_NET_DATA_SCALE method, UWORD value) {
  const UBYTE bytes[2] = {UBYTE(value >> 8), UBYTE(value)};
  SendBytes(connectionId, handle, object.GetHandle(), method, bytes, 2);
}

// True when the payload holds at least needed bytes; otherwise a trace and false.
inline bool HasLength(const cNetObject& object, const cVIDurMessage& message, VX_NET_DATA_SCALE needed) {
  if (message.GetLength() >= needed) return true;
  ERR_TRACE("%s: message 0x%X dropped, %u bytes where %u are needed", object.GetName(), message.mMethod,
            unsigned(message.GetLength()), unsigned(needed));
  return false;
}

// Scene change tracking (M_CURRENT_STORE_TRACKING_CHANGES): tracking on or off, nothing changed yet.
inline void SetTrackingChanges(const cNetObject& object, const cVIDurMessage& message, bool& tracking,
                               bool& changed) {
  if (!HasLength(object, message, 1)) return;
  tracking = message.GetDataBufferUBYTE(0) != 0;
  changed = false;
}
// While tracking, an update request to an unchanged object is refused with M_REPLY_FAIL;
// true when it was.
inline bool RefuseUnchanged(const cNetObject& object, const cVIDurMessage& request, bool tracking, bool changed) {
  if (!tracking || changed) return false;
  Reply(object, request, M_REPLY_FAIL);
  return true;
}

// Marks a block of stored values as valid.
void WriteSentinels(UBYTE* start, UWORD startValue, UBYTE* end, UWORD endValue);

// Queues one parameter link with the system builder (when there is one).
void QueueLink(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
               VX_NET_DATA_SCALE destinationMethod, bool sync, bool bidirect, bool remove);

}  // namespace nChannelObjects
