#pragma once
// "Custom Controller Config Manager": custom-control runners and the PC layout editor log
// in here (salted digests or a one-time token), fetch the layout file or their runner copy
// through the reply worker, ask which object and parameter a widget key names, and are
// told about scene changes. Abstract: the unit's manager supplies users, scene names and
// the key mapping. Syscall thread only; the reply worker reads the file on its own thread
// under the file lock and sends its copies while holding it (file lock, then registry
// lock), so the syscall thread takes the file lock only at construction, in
// ParseNewConfig and when an upload replaces the file.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QVector>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ConfigManagerVersion.h"
#include "CustomControllerNames.h"
#include "NetObject.h"
#include "ReplyWorkerThread.h"
#include "SecondaryUnitAuthenticator.h"

namespace CustomController {

extern const char* const CONFIG_MANAGER_OBJECT_NAME;    // "Custom Controller Config Manager"
extern const char* const USER_LIST_SERVER_OBJECT_NAME;  // "Custom Controller User List Server"

// Status of a layout upload (method 256).
enum eStatusCodes : UWORD {
  STATUS_OK = 0,
  STATUS_FILE_ERROR = 1,
  STATUS_SEQUENCE_ERROR = 2,
  STATUS_NOT_AUTHENTICATED = 3,
  STATUS_BUSY = 4,
  STATUS_PARSE_FAILED = 5,
};

enum eReplyFailureCodes : UWORD {
  REPLY_FAIL_NOT_AUTHENTICATED = 0,
  REPLY_FAIL_NO_UNIT_PASSWORD = 1,
  REPLY_FAIL_UNIT_NOT_FOUND = 2,
  REPLY_FAIL_INCOMPATIBLE_VERSION = 3,
  REPLY_FAIL_NO_VERSION_MANAGER = 4,
  REPLY_FAIL_CONNECTION_LOST = 5,
  REPLY_FAIL_UNIT_AUTHENTICATION = 6,
  REPLY_FAIL_RUNNER_ADDRESS = 7,
  REPLY_FAIL_TOKEN_REFUSED = 8,
};

struct sParamChangeInformItem {
  UWORD mConnectionId;
  ULONG mHandle;
  QByteArray mKey;
  bool operator<(const sParamChangeInformItem& other) const {
    if (mConnectionId != other.mConnectionId) return mConnectionId < other.mConnectionId;
    if (mHandle != other.mHandle) return mHandle < other.mHandle;
    return mKey < other.mKey;
  }
};

typedef QVector<QPair<QString, ULONG>> tNameParameterList;

class cConfigManager;

class cUserListServer : public cNetObject {
public:
  cUserListServer(const char* name, cConfigManager* manager);
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

private:
  cConfigManager* mManager;
};

class cConfigManager : public cNetObject {
public:
  enum eMethods : VX_NET_DATA_SCALE {
    M_GET_RUNNER_CONFIG = 256,
    M_GET_FULL_CONFIG = 257,
    M_STORE_CONFIG = 258,
    M_REQUEST_NAME_PARAM = 259,
    M_AUTHENTICATE = 260,
    M_FORGET_NAME_PARAM = 261,
    M_ADD_SYNC_CLIENT = 262,
    M_AUTHENTICATE_PART_2 = 263,
    M_GET_RUNNER_LOGIN_TOKEN = 264,
    M_SET_RUNNER_LOGIN_TOKEN = 265,
    M_AUTHENTICATE_BY_TOKEN = 266,
    M_ADD_RUNNER = 267,
    M_LAST_SCENE_RECALLED = sCustomControllerConfigManagerRows::M_LAST_SCENE_RECALLED,
    M_SCENE_HEADER_CHANGED = sCustomControllerConfigManagerRows::M_SCENE_HEADER_CHANGED,
    M_HAS_CONFIG_FILE = sCustomControllerConfigManagerRows::M_HAS_CONFIG_FILE,
  };
  // Sent by the manager.
  static const VX_NET_DATA_SCALE M_NAME_PARAM_REPLY = 257;
  static const VX_NET_DATA_SCALE M_NAME_PARAM_CHANGED = 258;
  static const VX_NET_DATA_SCALE M_UPLOAD_STATUS = 256;
  static const VX_NET_DATA_SCALE M_CONFIG_UPDATED = 259;
  static const VX_NET_DATA_SCALE M_UPLOAD_PROGRESS = 261;
  static const UWORD NO_UPLOAD = 0xFFFF;
  static const int SCENE_CHANGE_TICKS = 50;
  static const int MAX_RECORDED_KEYS_PER_CONNECTION = 4096;
  static const int TOKEN_LENGTH = 64;

  // name is not used: the object is always "Custom Controller Config Manager".
  cConfigManager(const char* name, UWORD scene, UWORD count, const QString& configPath, QMutex* configLock);
  ~cConfigManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  virtual bool ParseNewConfig(bool& delayed);
  virtual void GetNetObjectNameAndParameter(const QString& key, UWORD& status, tNameParameterList& list) = 0;
  virtual QString UserName(UWORD user) = 0;
  virtual QString UserPassword(UWORD user) = 0;
  virtual bool UserHasPassword(UWORD user) = 0;
  virtual bool UserIsActive(UWORD user) = 0;
  virtual UWORD NumberOfUserProfiles() const = 0;
  virtual QString GetSceneName(UWORD scene) const = 0;

  static QByteArray Hash(const QByteArray& data);
  static QByteArray SaltHash(const QByteArray& data, const QByteArray& salt);

  bool Authenticated(UWORD connectionId, ULONG handle) const;
  // The user a pair logged in as; -1 when it is not logged in.
  int AuthenticatedUser(UWORD connectionId, ULONG handle) const;
  bool AllowUserLists() const { return mAllowUserLists; }
  void CheckForAllowUserLists();
  // The password the layout file gives a unit in its "Units" list; false when none. From
  // the list read at construction and by ParseNewConfig: the syscall thread never waits
  // here for the file lock, which the reply worker holds through a whole copy.
  bool GetAdminPassword(const QString& nameOrAddress, QString& password);
  void SendNameParamChangeMessage(const sParamChangeInformItem& item, UWORD status, const tNameParameterList& list);
  bool ValidateObjectName(const QString&) const { return true; }

  // Layout upload.
  bool HasConfigFile() const;
  QString ConfigFileTempFilename() const { return mConfigFilePath + "_tmp"; }
  bool UploadInProgress() const { return mUploadConnectionId != NO_UPLOAD; }
  // The reply worker forgets its choices; subscribers of 4098 hear whether a file exists.
  void UpdatedConfigFile();

  const QList<sRunnerInformItem>& RunnerInformList() const { return mRunnerInformList; }
  const std::set<sParamChangeInformItem>& ParamChangeInformItems() const { return mParamChangeInformItems; }
  cReplyWorkerThread* ReplyWorker() { return mReplyWorker.get(); }
  const std::vector<tOwned<cSecondaryUnitAuthenticator>>& Authenticators() const { return mAuthenticators; }
  // True when address may stand for the unit: it is the unit's entry itself, or the
  // address the unit finder announces for that name.
  static bool AddressBelongsToUnit(const QString& nameOrAddress, const QString& address);

protected:
  UWORD mCurrentSceneNumber;
  QString mConfigFilePath;
  QMutex* mConfigFileLock;
  QString mCurrentSceneName;
  bool mAllowUserLists = false;

private:
  typedef std::pair<UWORD, ULONG> tPair;

  void ReplyToGetRunnerConfig(const cVIDurMessage& message);
  void ReplyToGetFullConfig(const cVIDurMessage& message);
  void ReplyToRequestNameParam(const cVIDurMessage& message);
  void Authenticate(const cVIDurMessage& message);
  void ForgetNameParam(const cVIDurMessage& message);
  void AddSyncClientToInformList(const cVIDurMessage& message);
  void AuthenticatePart2(const cVIDurMessage& message);
  void GetRunnerLoginToken(const cVIDurMessage& message);
  void SetRunnerLoginToken(const cVIDurMessage& message);
  void AuthenticateByToken(const cVIDurMessage& message);
  void AddRunnerToInformList(const cVIDurMessage& message);
  void LastSceneRecalledChanged(const cVIDurMessage& message);
  void SceneHeaderChanged(const cVIDurMessage& message);

  void StoreConfig(const cVIDurMessage& message);
  bool CreateTempFile();
  bool CommitTempFile();
  void EndUpload() { mUploadConnectionId = NO_UPLOAD; }
  void SendStatusMessage(UWORD code, UWORD connectionId, ULONG handle);
  void SendUploadProgressMessage(const cVIDurMessage& message, UWORD sequence, UWORD last);
  void InformRunnersOfConfigUpdate();
  void InformSyncClientsOfConfigUpdate(UWORD connectionId, ULONG handle);

  // The first "Units" list of the file, in file order (name or address, password).
  void ReadUnitPasswords();
  void AddOrUpdateRunner(UWORD connectionId, ULONG handle, UBYTE deviceType, const QString& userName);
  void AddToParameterChangeInformList(UWORD connectionId, ULONG handle, const QByteArray& key);
  // The reply the worker sends in chunks: to the requester, from this object.
  cVIDurMessage PrepareReply(const cVIDurMessage& request) const;
  // Writes key/id, status and the list; false (after the trace) when the written length
  // differs from the computed one.
  bool PackNameList(cVIDurMessage& message, const QByteArray& head, UWORD status, const tNameParameterList& list,
                    UWORD destinationConnection, const char* lengthError) const;

  std::unique_ptr<cReplyWorkerThread> mReplyWorker;
  QFile mTempFile;
  UWORD mUploadConnectionId = NO_UPLOAD;
  ULONG mUploadHandle = 0xFFFFFFFF;
  std::set<sParamChangeInformItem> mParamChangeInformItems;
  std::map<UWORD, int> mRecordedKeyCounts;
  QList<sRunnerInformItem> mRunnerInformList;
  QList<tPair> mSyncClients;
  std::map<tPair, UWORD> mAuthenticatedItems;
  std::map<tPair, QByteArray> mPendingLogins;
  bool mSceneChangePending = false;
  int mSceneChangeTicks = 0;
  tOwned<cUserListServer> mUserListServer;
  tOwned<cConfigManagerVersion> mVersion;
  std::vector<std::pair<QString, QString>> mUnitPasswords;
  std::multimap<QString, QByteArray> mRunnerLoginTokens;  // equal keys keep insertion order
  std::vector<tOwned<cSecondaryUnitAuthenticator>> mAuthenticators;
};

}  // namespace CustomController
