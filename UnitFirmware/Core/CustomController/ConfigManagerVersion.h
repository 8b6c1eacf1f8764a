#pragma once
// The configuration-manager protocol version: "Custom Controller Manager Version" answers
// which version the unit speaks and which client version it needs; the version client
// asks another unit the same. Both run on the syscall thread; the client's results are
// also read from other threads, under its lock.
#include <QMutex>
#include <QObject>
#include <array>

#include "NetObject.h"
#include "SeekObject.h"

namespace CustomController {

typedef std::array<UBYTE, 3> tAppVersion;  // major, minor, patch

extern const char* const MANAGER_VERSION_OBJECT_NAME;  // "Custom Controller Manager Version"
const UWORD MANAGER_VERSION = 1;
const tAppVersion MINIMUM_CLIENT_APP_VERSION = {1, 3, 0};
const VX_NET_DATA_SCALE M_GET_MANAGER_VERSION = 256;

class cConfigManagerVersion : public cNetObject {
public:
  explicit cConfigManagerVersion(const char* name);
  void EntrypointMessage(cVIDurMessage& message) override;
};

class cConfigManagerVersionClient : public QObject, public cSeekObject {
  Q_OBJECT
public:
  explicit cConfigManagerVersionClient(const char* name);

  // Seeks host + "/Custom Controller Manager Version" (the name alone without a host).
  void StartSeek(const QString& host);
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;
  void EntrypointMessage(cVIDurMessage& message) override;

  void SetData(int version, const tAppVersion& minimum);
  int ManagerVersion();
  tAppVersion ClientAppMinVersion();
  bool IsComplete() const { return mComplete; }
  bool IsAwaitingReply() const { return mAwaitingReply; }

signals:
  void VersionCheckCompleteSignal();

private:
  void Complete();

  bool mAwaitingReply = false;
  QMutex mLock;
  int mManagerVersion = -1;
  const tAppVersion mDefaultMinVersion = MINIMUM_CLIENT_APP_VERSION;
  tAppVersion mClientAppMinVersion = MINIMUM_CLIENT_APP_VERSION;
  bool mComplete = false;
};

}  // namespace CustomController
