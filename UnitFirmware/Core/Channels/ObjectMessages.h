#pragma once
// Small helpers shared by the channel-strip objects: typed access to values kept in
// non-volatile storage and scene change tracking. Informs, replies and length checks are
// cNetObject's.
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

// Scene change tracking: while a scene tracks changes (M_CURRENT_STORE_TRACKING_CHANGES),
// an absolute or relative update request to an object that has not changed since is
// refused with M_REPLY_FAIL. An object keeps one and marks every change of its status.
class cSceneChangeTracking {
public:
  // M_CURRENT_STORE_TRACKING_CHANGES: tracking on or off, nothing changed yet.
  void SetTracking(const cNetObject& object, const cVIDurMessage& message) {
    if (!object.HasPayload(message, 1)) return;
    mTracking = message.GetDataBufferUBYTE(0) != 0;
    mChanged = false;
  }
  void Changed() { mChanged = true; }
  // Not tracking, nothing changed (an object's state once built).
  void Clear() { mTracking = mChanged = false; }
  // Refuses request while tracking an unchanged object; true when it did.
  bool RefuseUnchanged(const cNetObject& object, const cVIDurMessage& request) const {
    if (!mTracking || mChanged) return false;
    object.Reply(request, M_REPLY_FAIL);
    return true;
  }

private:
  bool mTracking = false;
  bool mChanged = false;
};

// Queues one parameter link with the system builder (when there is one).
void QueueLink(const char* sourcePath, VX_NET_DATA_SCALE sourceMethod, const char* destinationPath,
               VX_NET_DATA_SCALE destinationMethod, bool sync, bool bidirect, bool remove);

}  // namespace nChannelObjects
