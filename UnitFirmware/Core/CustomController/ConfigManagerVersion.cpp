/*
 * Answers which configuration-manager version the unit speaks and lets one unit put that question
 * to another. The client runs in steps: StartSeek looks for the object, FoundObject sends the
 * request, and EntrypointMessage stores the answer and signals completion. Failures take the same
 * path with version -1, so a listener hears about those too.
 */
#include "ConfigManagerVersion.h"

#include <QMutexLocker>

namespace CustomController {

const char* const MANAGER_VERSION_OBJECT_NAME = "Custom Controller Manager Version";

cConfigManagerVersion::cConfigManagerVersion(const char* name) : cNetObject(name, 0) {}

void cConfigManagerVersion::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != M_GET_MANAGER_VERSION) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // Any payload is ignored.
  const UBYTE reply[5] = {UBYTE(MANAGER_VERSION >> 8), UBYTE(MANAGER_VERSION), MINIMUM_CLIENT_APP_VERSION[0],
                          MINIMUM_CLIENT_APP_VERSION[1], MINIMUM_CLIENT_APP_VERSION[2]};
  // The version goes high byte first: version 1 with minimum client 1.3.0 is sent as 0, 1, 1, 3,
  // 0, which the client reads back at offsets 0 and 2 to 4.
  Reply(message, M_REPLY_OK, reply, sizeof(reply));
}

cConfigManagerVersionClient::cConfigManagerVersionClient(const char* name) : cSeekObject(name, 0, false, 0) {}

void cConfigManagerVersionClient::StartSeek(const QString& host) {
  mComplete = false;
  const QString path =
      host.isEmpty() ? QString::fromLatin1(MANAGER_VERSION_OBJECT_NAME) : host + "/" + MANAGER_VERSION_OBJECT_NAME;
  SeekObject(path.toLatin1().constData());
}

void cConfigManagerVersionClient::FoundObject(const char*, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (connectionId == 0xFFFF) {
    SetData(-1, mDefaultMinVersion);
    Complete();
    return;
  }
  // Set before sending, because EntrypointMessage hands messages to the base class until this flag
  // is up.
  mAwaitingReply = true;
  SendBytes(connectionId, handle, M_GET_MANAGER_VERSION, nullptr, 0);
}

void cConfigManagerVersionClient::EntrypointMessage(cVIDurMessage& message) {
  if (!mAwaitingReply) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  // A reply too short for the version counts as a failure.
  if (message.mMethod == M_REPLY_OK && message.GetLength() >= 5) {
    SetData(message.GetDataBufferUWORD(0), {message.GetDataBufferUBYTE(2), message.GetDataBufferUBYTE(3),
                                            message.GetDataBufferUBYTE(4)});
  } else if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL) {
    SetData(-1, mDefaultMinVersion);
  }
  // Cleared before the signal, so a directly connected slot already finds the wait over and the
  // result stored.
  mAwaitingReply = false;
  Complete();
}

void cConfigManagerVersionClient::Complete() {
  mComplete = true;
  emit VersionCheckCompleteSignal();
}

void cConfigManagerVersionClient::SetData(int version, const tAppVersion& minimum) {
  QMutexLocker locker(&mLock);
  mManagerVersion = version;
  mClientAppMinVersion = minimum;
}

int cConfigManagerVersionClient::ManagerVersion() {
  QMutexLocker locker(&mLock);
  return mManagerVersion;
}

tAppVersion cConfigManagerVersionClient::ClientAppMinVersion() {
  QMutexLocker locker(&mLock);
  return mClientAppMinVersion;
}

}  // namespace CustomController
