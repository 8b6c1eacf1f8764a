/*
 * Wraps a payload's bytes in a message and passes it to linked objects or to one unit object. Both
 * senders build the message before taking the syscall lock, then hold the lock until they return.
 */
#include "UnitObjectMessages.h"

#include "NetObject.h"
#include "Syscall.h"
#include "Trace.h"

namespace nUnitObjectMessages {

cVIDurMessage FromPayload(VX_NET_DATA_SCALE method, const QByteArray& payload) {
  cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
  // An empty payload skips the loop and gives a message of size 0.
  for (int k = 0; k < payload.size(); ++k) message.SetDataBufferUBYTE(UBYTE(payload[k]), VX_NET_DATA_SCALE(k));
  message.mMethod = method;
  return message;
}

void InformParameter(cNetObject& from, VX_NET_DATA_SCALE parameter, const QByteArray& payload) {
  cVIDurMessage message = FromPayload(parameter, payload);
  message.mConnectionId = 0xFFFF;
  message.mDestination = 0xFFFFFFFF;
  message.mSource = 0xFFFFFFFF;
  cSyscallLocker lock;
  from.InformOtherObjects(message);
}

bool SendToFound(cNetObject& from, const char* unitObject, const std::atomic<int>& connectionId,
                 const std::atomic<int>& handle, VX_NET_DATA_SCALE method, const QByteArray& payload,
                 const char* what) {
  // Loaded once, so the check and the destination use the same value even if another thread stores
  // a new handle meanwhile.
  const int found = handle.load();
  if (found < 0) {
    ERR_TRACE("%s: %s not sent: %s not found yet", from.GetName(), what, unitObject);
    return false;
  }
  cVIDurMessage message = FromPayload(method, payload);
  message.mConnectionId = UWORD(connectionId.load());
  message.mDestination = VX_NET_DATA_SCALE(found);
  cSyscallLocker lock;
  message.mSource = from.GetHandle();
  SyscallSendMessage(message);
  return true;
}

}  // namespace nUnitObjectMessages
