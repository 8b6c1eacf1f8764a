/*
 * Runs one unit's link to its config manager: login, layout transfer in chunks, name and parameter
 * lookups, and metering through a client object held here. Callers start work with the request
 * methods and learn the outcome from signals, while incoming messages enter through
 * EntrypointMessage. Lookup answers and updates are kept as records in two queues, apart from the
 * maps of pending requests and subscriptions. A login has to succeed before the manager will send
 * or accept a layout.
 */
#pragma once
// Client of a unit's "Custom Controller Config Manager": finds it, checks its version,
// logs in and moves the layout file. Where downloaded data goes is the subclass's.
// Network side on the syscall thread, requests and slots on the GUI thread.
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <list>
#include <set>
#include <string>
#include <unordered_map>

#include "ConfigManager.h"
#include "ConfigManagerVersion.h"
#include "SeekObject.h"
#include "MeteringSourcesClient.h"
#include "WidgetClientInterface.h"

namespace CustomController {

class cCustomControllerConfigClient : public QObject, public cSeekObject {
  Q_OBJECT
public:
  static const int CHUNK_SIZE = 32000;
  // Chunk numbers travel as UWORD, 0 to 65535, so 65536 is the most chunks one upload can number.
  // At 32000 bytes each that is 2,097,152,000 bytes, which still fits a 32-bit int.
  static const int MAX_CHUNKS = 65536;

  cCustomControllerConfigClient(const char* name, UBYTE major, UBYTE minor, UBYTE patch);
  ~cCustomControllerConfigClient() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  virtual void ClearConfigData() = 0;
  virtual bool AppendConfigData(const UBYTE* data, int length) = 0;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  void Authenticate(const QString& user, const QString& password);
  void DownloadFullConfig();
  void UploadConfig(const QByteArray& data);
  void RequestRunnerConfig(UBYTE deviceType, const std::set<int>& resourceIds);
  void RequestNextRunnerConfig();
  void RequestLoginToken(const QString& nameOrAddress, const QString& text);
  void AuthenticateByToken(const QByteArray& token);
  void AddRunnerToInformList(UBYTE value);
  // GUI thread: subscribe a requester to a key (its earlier key dropped first), or drop its key.
  void RequestNameParam(const std::string& key, cVIDurWidgetClientInterface* requester);
  void RemoveRequestsFor(cVIDurWidgetClientInterface* requester);
  void StartMetering();
  bool MeteringReady() { return mMeteringClient->Ready(); }
  cMeteringSourcesClient* MeteringClient() const { return mMeteringClient.get(); }

  int Status();
  bool RequestInProgress();
  int ManagerVersion();
  int NextRequestId() { return mNextRequestId++; }
  // Each part is one byte, so comparing two results compares the versions: 1.2.3 gives 65536 + 512
  // + 3 = 66051, below 1.3.0 with 66304.
  static int VersionToLong(UBYTE major, UBYTE minor, UBYTE patch) { return major * 65536 + minor * 256 + patch; }
  const char* VersionClientName() const { return mVersionClientName.constData(); }

signals:
  void SeekSuccessful();
  void SeekFailed();
  void DownloadConfigSuccessful();
  void DownloadConfigFailed();
  void UploadConfigSuccessful();
  void UploadConfigFailed();
  // Shares its name with the override above, so a pointer-to-member connect must pick the overload
  // explicitly, for example with qOverload<>().
  void ConnectionTerminated();
  void ConfigUpdated();
  void SceneChanged();
  void DownloadProgress(float ProgressFraction);
  void Authenticated();
  void AuthenticationFailed();
  void UploadProgress(float ProgressFraction);
  void LoginTokenReceived(QByteArray Token, std::string UnitNameOrIpAddress);
  void LoginTokenFailure(CustomController::eReplyFailureCodes FailureCode, std::string UnitNameOrIpAddress,
                         std::string HashedPasswordFallback);
  void NameAndParamReplyReceived();
  void NameAndParamUpdateReceived();
  void MeteringSetupCompleteSignal(bool RepeaterConnected);

private slots:
  void VersionManagerCheckComplete();
  void NameAndParamReplyReceivedSlot();
  void NameAndParamUpdateReceivedSlot();
  void MeterReLinkRequiredSlot();

private:
  bool HandleRequestReply(cVIDurMessage& message);
  // The manager expects two NUL-terminated base64 texts, name then password, each the SaltHash of
  // the text's Hash with the decoded salt. A salt is good for one answer, so a retry must ask for
  // a new one.
  void SendLoginResponse(const QByteArray& salt);
  void SendRequest(UWORD method);
  void SendPayload(VX_NET_DATA_SCALE method, const QByteArray& payload);
  void SetRequestMethod(UWORD method);
  // The manager reads the index from the first two bytes, the last index from the next two and
  // file data from offset 4. The chunk whose index equals last completes the upload.
  void SendConfigChunk(cVIDurMessage& message, const QByteArray& chunk, UWORD index, UWORD last);
  bool FromManager(const cVIDurMessage& message);
  void SendForgetNameParam(const std::string& key);
  void QueueNameParamReply(const cVIDurMessage& message);
  void QueueNameParamUpdate(const cVIDurMessage& message);
  void PrefixHost(tNameParameterList& pairs);
  void TranslateMeterKey(const std::string& key, UWORD kind, tNameParameterList& pairs);

  // A reply names its request by id, which the manager echoes in the first four bytes. An update
  // was not asked for at that moment, so its record carries the key instead.
  struct sReplyRecord {
    ULONG mRequestId;
    UWORD mKind;
    tNameParameterList mPairs;
  };
  struct sUpdateRecord {
    std::string mKey;
    UWORD mKind;
    tNameParameterList mPairs;
  };

  QMutex mMutex;
  UWORD mManagerConnectionId = 0xFFFF;
  ULONG mManagerHandle = 0xFFFFFFFF;
  UWORD mRequestMethod = 0;
  int mStatus = 0;
  bool mUploadInProgress = false;
  QByteArray mUserDigest;
  QByteArray mPasswordDigest;
  QByteArray mVersionClientName;
  tOwned<cConfigManagerVersionClient> mVersionClient;
  tOwned<cMeteringSourcesClient> mMeteringClient;
  bool mMeteringEnabled = true;
  int mClientVersion;
  int mNextRequestId = 0;
  std::list<std::pair<UBYTE, std::set<int>>> mRunnerRequestQueue;
  bool mRunnerDownloadActive = false;
  std::list<sReplyRecord> mReplyQueue;    // L
  std::list<sUpdateRecord> mUpdateQueue;  // L
  // GUI thread only.
  std::unordered_map<ULONG, std::pair<std::string, cVIDurWidgetClientInterface*>> mPendingRequests;
  std::unordered_multimap<std::string, cVIDurWidgetClientInterface*> mSubscriptions;
};

}  // namespace CustomController
