#pragma once
// Logs a runner in on another unit named in the layout file: checks the unit answers on
// its VIDur port, finds its configuration manager, checks the manager's version, logs in
// there as Admin with the digest from the file, stores a fresh token for the runner's
// address and hands the token to the runner. One per token request, owned by the manager,
// which deletes it on its tick once it reports itself finished. Syscall thread only.
#include <QByteArray>
#include <QString>
#include <memory>

#include "ConfigManagerVersion.h"
#include "SeekObject.h"

class cTestDottedIPAddress;

namespace CustomController {

class cSecondaryUnitAuthenticator : public cSeekObject {
public:
  static const UWORD UNIT_PORT = 51321;
  static const ULONG TOKEN_LENGTH = 64;

  cSecondaryUnitAuthenticator(UWORD runnerConnectionId, ULONG runnerHandle, ULONG managerHandle,
                              const QString& nameOrAddress, const QString& unitAddress, const QString& password);
  ~cSecondaryUnitAuthenticator() override;

  // Starts the reachability test of the unit's address.
  void Start();

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  bool IsFinished() const { return mFinished; }
  const QByteArray& Token() const { return mToken; }
  const char* GetVersionClientNetObjectName() const { return mVersionClientName.constData(); }
  UWORD RemoteConnectionId() const { return mRemoteConnectionId; }
  ULONG PendingRequestMethod() const { return mPendingRequestMethod; }
  bool ReachabilityTestRunning() const { return mReachabilityTest != nullptr; }

  static ULONG ToVersionLong(UBYTE major, UBYTE minor, UBYTE patch);
  // The next authenticator's name: "Custom Controller 2ndaryAuth_" and a count from 0.
  static QByteArray GetNextNetObjectName();

private:
  QString Host() const;
  void SetPendingRequest(ULONG method);
  void SendToRemote(VX_NET_DATA_SCALE method, const QByteArray& payload);
  void SendToRunner(VX_NET_DATA_SCALE method, const QByteArray& payload);
  void SendFailMessage(UWORD code);
  void SendLoginTokenToClient();
  void AuthenticatePart2(const cVIDurMessage& reply);
  void SendLoginTokenToUnit();
  void CheckVersion();

  UWORD mRunnerConnectionId;
  ULONG mRunnerHandle;
  ULONG mManagerHandle;
  QString mNameOrAddress;
  QString mUnitAddress;
  QByteArray mAdminNameDigest;
  QByteArray mUnitPasswordDigest;
  std::unique_ptr<cTestDottedIPAddress> mReachabilityTest;
  bool mConnectionExisted = false;
  bool mUseNameOrAddress = false;  // a connection to the name-or-address was open
  UWORD mRemoteConnectionId = 0xFFFF;
  ULONG mRemoteManagerHandle = 0xFFFFFFFF;
  QByteArray mVersionClientName;
  tOwned<cConfigManagerVersionClient> mVersionClient;
  ULONG mRequiredVersion;
  ULONG mPendingRequestMethod = 0;
  bool mVersionCheckRunning = false;
  bool mFinished = false;
  QByteArray mToken;
};

}  // namespace CustomController
