#pragma once
// The PC side of a unit firmware update ("SV Updater Backend"): finds the unit, sends it
// the firmware package by file transfer with the administrator's authorisation, shows the
// versions the unit reports, has it install on confirmation and follows it through its
// restart to an outcome. The unit's replies arrive on the syscall thread and are handed
// to the GUI thread by queued signals; everything else runs on the GUI thread.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "NetObject.h"
#include "OwnedLater.h"
#include "QObjectCppOwned.h"
#include "UpdateUploaderRows.h"
#include "VIDurTypes.h"

class cDiscoveryObject;
class cStrovel;
class cVIDurFileSender;
class QTimer;

class cUpdaterBackend : public cQObjectCppOwned, public cNetObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QString unitName READ unitName NOTIFY unitNameChanged)
  Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateStatusChanged)
  Q_PROPERTY(QString unitTypeString READ unitTypeString NOTIFY updateStatusChanged)
  Q_PROPERTY(int unitBeingUpdatedType READ unitBeingUpdatedType NOTIFY updateStatusChanged)
  Q_PROPERTY(bool hasPackagedFirmware READ hasPackagedFirmware CONSTANT)
  Q_PROPERTY(QString uploadedUnitFirmwareVersion READ uploadedUnitFirmwareVersion NOTIFY uploadedFirmwareVersionChanged)
  Q_PROPERTY(QString uploadedM4FirmwareVersion READ uploadedM4FirmwareVersion NOTIFY uploadedFirmwareVersionChanged)
  Q_PROPERTY(QString currentUnitFirmwareVersion READ currentUnitFirmwareVersion NOTIFY currentFirmwareVersionChanged)
  Q_PROPERTY(QString currentM4FirmwareVersion READ currentM4FirmwareVersion NOTIFY currentFirmwareVersionChanged)
  Q_PROPERTY(bool unitBeingUpdatedIsDevMode READ unitBeingUpdatedIsDevMode NOTIFY currentFirmwareVersionChanged)
  Q_PROPERTY(bool readyToUpdate READ readyToUpdate NOTIFY readyToUpdateChanged)
  Q_PROPERTY(bool isDowngrade READ isDowngrade NOTIFY readyToUpdateChanged)
  Q_PROPERTY(bool canRestoreSettings READ canRestoreSettings NOTIFY readyToUpdateChanged)
  Q_PROPERTY(bool finishedUpload READ finishedUpload NOTIFY finishedUploadChanged)
  Q_PROPERTY(int updateProgressElapsed READ updateProgressElapsed NOTIFY updateProgressElapsedChanged)
  Q_PROPERTY(bool updateSuccessful READ updateSuccessful NOTIFY updateSuccessfulChanged)
  Q_PROPERTY(bool updateFailed READ updateFailed NOTIFY updateFailedChanged)
  Q_PROPERTY(int uploadNoProgressSeconds READ uploadNoProgressSeconds NOTIFY uploadNoProgressSecondsChanged)

 public:
  static constexpr const char* OBJECT_NAME = "SV Updater Backend";
  static constexpr const char* UPLOADER_NAME = sUpdateUploaderRows::OBJECT_NAME;
  // The uploader's numbers, linked one to one.
  enum eMethod {
    M_CONFIRM_UPDATE = sUpdateUploaderRows::METHOD_CONFIRM_UPDATE,
    M_CANCEL_UPDATE = sUpdateUploaderRows::METHOD_CANCEL_UPDATE,
    M_FIRMWARE_FILE = sUpdateUploaderRows::METHOD_FIRMWARE_FILE,
    M_READY_TO_BEGIN = sUpdateUploaderRows::METHOD_UPLOAD_COMPLETE,
    M_CANNOT_BEGIN = sUpdateUploaderRows::METHOD_UPDATE_ERROR,
    M_AUTHORISATION = sUpdateUploaderRows::METHOD_ADMIN_PASSWORD,
    M_STATE_AFTER_UPDATE = sUpdateUploaderRows::METHOD_UPDATE_STATUS,
  };
  static const VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = sUpdateUploaderRows::NUMBER_OF_PARAMETERS;
  static const int TICK_MS = 1000;
  static const int RECONNECT_AFTER_TICKS = 30;
  static const int INFO_COUNTDOWN_TICKS = 5;
  static const int RECONNECT_FIND_ATTEMPTS = 90;
  static const int UNIT_NAME_BYTES = 63;
  static const UWORD UNIT_PORT = 51321;
  // Builder polls while the links to the uploader are made: every 10 ms, for 5 s at most.
  static const int LINK_POLL_MS = 10;
  static const int LINK_WAIT_MS = 5000;

  struct sVersion {
    int major, minor, third;
  };
  static sVersion ParseVersion(const QString& text);
  static bool IsDevModeVersion(const QString& text);
  // The package sent when none was chosen, relative to the program's folder.
  static QString PackagedFirmwareFor(int unitType);

  explicit cUpdaterBackend(cStrovel* strovel);
  ~cUpdaterBackend() override;

  // Its owner's deleter (tOwnedUpdater): off the network now, under the registry lock, with
  // what it owns; deleted later by the event loop (or with its parent), as a queued reply or
  // timer of its own may still be pending.
  struct sRelease {
    void operator()(cUpdaterBackend* backend) const;
  };

  // Tests only: the period of the progress tick and of the stall watch.
  void SetTickPeriodForTest(int milliseconds) { mTickMs = milliseconds; }

  void EntrypointMessage(cVIDurMessage& message) override;

  QString unitName() const { return QString::fromLatin1(mUnitName); }
  QString updateStatus() const { return mUpdateStatus; }
  QString unitTypeString() const;
  int unitBeingUpdatedType() const;
  bool hasPackagedFirmware() const { return mHasPackagedFirmware; }
  QString uploadedUnitFirmwareVersion() const { return mUploadedUnitFirmwareVersion; }
  QString uploadedM4FirmwareVersion() const { return mUploadedM4FirmwareVersion; }
  QString currentUnitFirmwareVersion() const { return mCurrentUnitFirmwareVersion; }
  QString currentM4FirmwareVersion() const { return mCurrentM4FirmwareVersion; }
  bool unitBeingUpdatedIsDevMode() const { return IsDevModeVersion(mCurrentUnitFirmwareVersion); }
  bool readyToUpdate() const { return mReadyToUpdate; }
  bool isDowngrade() const { return mIsDowngrade; }
  bool canRestoreSettings() const { return mCanRestoreSettings; }
  bool finishedUpload() const { return mFinishedUpload; }
  int updateProgressElapsed() const { return mUpdateProgressElapsed; }
  bool updateSuccessful() const { return mUpdateSuccessful; }
  bool updateFailed() const { return mUpdateFailed; }
  int uploadNoProgressSeconds() const { return mUploadNoProgressSeconds; }

  Q_INVOKABLE void uploadPackagedFirmware(const QString& UnitName, const QString& AdminPassword);
  Q_INVOKABLE void uploadFirmware(const QString& UnitName, const QUrl& Location, const QString& AdminPassword);
  Q_INVOKABLE void confirmUpdate(bool StoreCurrentSettings);
  Q_INVOKABLE void cancelUpdate();
  Q_INVOKABLE bool checkDottedAddress(const QString& UnitName);
  Q_INVOKABLE void reestablishConnectionAfterUpdate();

  void UploadFirmwareFile(const QString& unitName, const QString& filePath, const QString& adminPassword);
  void LinkToUploader(bool unlink);
  // A progress report of the sender (0.0 to 1.0).
  void ProgressReported(float progress);

 public slots:
  void fileProgressChanged();
  void ReadyToBeginSlot(const QString& currentUnit, const QString& currentM4, const QString& newUnit,
                        const QString& newM4);
  void CannotBeginSlot(const QString& reason);
  void ReadyToStartUpload();
  void ReestablishedConnectionSlot();
  void ReestablishedConnectionReceivedInfoSlot(int resultCode, bool notRebooted, const QString& currentUnit,
                                               const QString& currentM4, const QString& status);
  void ProgressTick();
  void WatchForUploadStall();

 signals:
  void unitNameChanged();
  void updateStatusChanged();
  void readyToUpdateChanged();
  void finishedUploadChanged();
  void uploadedFirmwareVersionChanged();
  void currentFirmwareVersionChanged();
  void updateProgressElapsedChanged();
  void updateSuccessfulChanged();
  void updateFailedChanged();
  void uploadNoProgressSecondsChanged();

  void ReadyToBeginSignal(QString currentUnit, QString currentM4, QString newUnit, QString newM4);
  void CannotBeginSignal(QString reason);
  void ReestablishedConnectionReceivedInfoSignal(int resultCode, bool notRebooted, QString currentUnit,
                                                 QString currentM4, QString status);

 private:
  QByteArray UploaderPath() const;
  void Send(VX_NET_DATA_SCALE method, const UBYTE* bytes, VX_NET_DATA_SCALE length);
  void SendAuthorisation();
  // Sends the package once the builder has made the links (or the wait is over).
  void WaitForLinksThenUpload(int waitedMs);
  void StartFileSender();
  void ReleaseObjects();
  void SetStatus(const QString& status);

  cStrovel* mStrovel;
  char mUnitName[UNIT_NAME_BYTES + 1];
  tOwnedLater<cVIDurFileSender> mFileSender;
  tOwnedLater<cDiscoveryObject> mDiscoveryObject;
  QString mUpdateStatus;
  bool mHasPackagedFirmware = false;
  QString mUploadedUnitFirmwareVersion;
  QString mUploadedM4FirmwareVersion;
  QString mCurrentUnitFirmwareVersion;
  QString mCurrentM4FirmwareVersion;
  bool mReadyToUpdate = false;
  bool mFinishedUpload = false;
  ULONG mAdminPasswordHash = 0;
  bool mAuthorisationSent = false;
  QString mFirmwareFilePath;
  int mUpdateProgressElapsed = 0;
  bool mUpdateSuccessful = false;
  bool mUpdateFailed = false;
  bool mAwaitingRestart = false;
  bool mLinkedToUploader = false;
  int mInfoCountdown = 0;
  int mUploadNoProgressSeconds = 0;
  bool mIsDowngrade = false;
  bool mCanRestoreSettings = false;
  int mTickMs = TICK_MS;
  // Counts uploads, so a link wait of an abandoned upload stops.
  unsigned mUploadGeneration = 0;
};

using tOwnedUpdater = std::unique_ptr<cUpdaterBackend, cUpdaterBackend::sRelease>;
