#pragma once
// "Update Uploader": takes a firmware package by file transfer from an administrator,
// announces the versions it carries and, once confirmed, has it installed the way the
// unit's family package says (in place on the 32/16-channel units, by the start-up
// system on the 64-channel unit).
//
// Only the connection that sent the administrator password may upload, confirm or
// cancel; the authorisation ends with that connection, after an update and after any
// failure. The package is always stored as "Firmware.tar.xz", whatever the sender
// called it, and is extracted into an empty folder whose tree must hold only regular
// files and folders.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <memory>

#include "FirmwarePackage.h"
#include "NetObject.h"
#include "UpdateUploaderRows.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cVIDurFileTransfer;
class cUserProfileManager;
class cMixerConfigurationNonVolatile;
class cEmailNotificationManager;
class cFirmwarePackage;
class cUnitScene;

class cUpdateUploader : public cNetObject {
public:
  static const char* const OBJECT_NAME;  // "Update Uploader"
  enum {
    M_CONFIRM_UPDATE = sUpdateUploaderRows::METHOD_CONFIRM_UPDATE,
    M_CANCEL_UPDATE = sUpdateUploaderRows::METHOD_CANCEL_UPDATE,
    M_FIRMWARE_FILE = sUpdateUploaderRows::METHOD_FIRMWARE_FILE,
    M_UPLOAD_COMPLETE = sUpdateUploaderRows::METHOD_UPLOAD_COMPLETE,
    M_UPDATE_ERROR = sUpdateUploaderRows::METHOD_UPDATE_ERROR,
    M_ADMIN_PASSWORD = sUpdateUploaderRows::METHOD_ADMIN_PASSWORD,
    M_UPDATE_STATUS = sUpdateUploaderRows::METHOD_UPDATE_STATUS,
  };
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sUpdateUploaderRows::NUMBER_OF_PARAMETERS;
  static const quint64 MAX_PACKAGE_SIZE = quint64(512) * 1024 * 1024;
  static const qint64 SETTINGS_FETCH_TIMEOUT_MS = 30000;
  static const UWORD M_SCENE_REQUEST = 261;
  static const UWORD CURRENT_SETTINGS_SCENE = 0xFFFE;
  static const int BOARD_CONTROLLER_VERSION_SIZE = 13;

  // package: the family's (not owned; it outlives the uploader).
  cUpdateUploader(const cFirmwarePackage& package, const char* boardControllerVersion,
                  cUserProfileManager* profiles);
  ~cUpdateUploader() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  // Given by the unit object once its services exist; none on a unit with a hardware failure.
  void SetMixerConfiguration(cMixerConfigurationNonVolatile* configuration) { mMixerConfiguration = configuration; }
  void SetUnitSceneManager(cNetObject* sceneManager) { mUnitSceneManager = sceneManager; }
  void SetEmailNotificationManager(cEmailNotificationManager* manager) { mEmailNotificationManager = manager; }
  void SetSettingsFetchTimeout(qint64 milliseconds) { mSettingsFetchTimeoutMs = milliseconds; }

  bool IsAuthorised() const { return mAuthorised; }
  SLONG GetLastUpdateState() const { return mLastUpdateState; }
  bool IsFetchingSettings() const { return mFetchStep != 0; }

  static bool CheckVersionCompatibility(const QString& newVersion);
  // True when the file's MD5 digest equals the first part of the first line of path + ".md5".
  static bool CheckChecksum(const QString& path);

private:
  friend class cFirmwarePackage;

  bool FromAuthorisedConnection(const cVIDurMessage& message) const;
  // Informs the subscribers of 4100 of text.
  void SendError(const QString& text);
  void ClearAuthorisation();

  void CheckAdminAuthorisation(const cVIDurMessage& message);
  void ReceiveFirmware(const cVIDurMessage& message);
  void ExtractAndNotify(bool ok);
  bool ExtractPackage(QString& error);
  void Fail(const QString& error);
  void CancelUpdate();
  void ClearFirmwareFiles();
  void ConfirmUpdate(const cVIDurMessage& message);
  void StoreCurrentConfigThenBeginUpdate();
  void ReceiveCurrentSettingsScene(const cVIDurMessage& reply);
  void EndSettingsFetch();
  bool WriteSettingsScene();
  void BeginUpdate();
  // The family package's two ways of installing (see cFirmwarePackage).
  void InstallInPlace(const std::vector<cFirmwarePackage::sMember>& members);
  void FlagForStartUp(const QStringList& flags);

  const cFirmwarePackage& mPackage;
  cUserProfileManager* mProfiles;
  std::unique_ptr<cVIDurFileTransfer> mTransfer;
  cMixerConfigurationNonVolatile* mMixerConfiguration;
  cNetObject* mUnitSceneManager;
  cEmailNotificationManager* mEmailNotificationManager;
  SLONG mFetchStep;
  // The current-settings scene being fetched, kept over the update in the scene file format.
  std::unique_ptr<cUnitScene> mSettingsScene;
  ULONG mScenePosition;
  ULONG mSceneDataSize;
  char mBoardControllerVersion[BOARD_CONTROLLER_VERSION_SIZE];
  bool mAuthorised;
  SLONG mLastUpdateState;

  UWORD mAuthorisedConnection;
  bool mUploadAnnounced;  // a 4099 went out for the current package
  QElapsedTimer mFetchTimer;
  qint64 mSettingsFetchTimeoutMs;
};
