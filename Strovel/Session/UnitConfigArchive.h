#pragma once
// The configuration archive of one session's unit: a save into a ".cfg" file and a restore
// from one, each a chain of steps that another object carries out (the scenes archiver,
// the user profiles, the audio backend, the layout transfer, the mixer configuration and
// the device files), with options, progress and the template configurations shipped
// beside the program. Everything runs on the GUI thread; the scenes archiver is polled.
#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

#include "ConfigArchive.h"
#include "MultiConfigUnit.h"
#include "NetObject.h"

class QTemporaryDir;
class cScenesArchiverRestorer;
class cUnitManager;

class cUnitConfigArchive : public QObject, public iMultiConfigUnit {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitConfigArchive)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  Q_PROPERTY(QStringList templateConfigList READ templateConfigList NOTIFY templateConfigsChanged)
  // This unit's part in a save or restore of every unit of a project (eMultiConfigStatus).
  Q_PROPERTY(int multiConfigStatus READ multiConfigStatus NOTIFY multiConfigStatusChanged)
  Q_PROPERTY(QString multiConfigStatusString READ multiConfigStatusString NOTIFY multiConfigStatusChanged)
  Q_PROPERTY(bool multiConfigStatusNoConfig READ multiConfigStatusNoConfig NOTIFY multiConfigStatusChanged)
  // What the unit can save, or what its archive offers a restore, in such a run.
  Q_PROPERTY(int multiConfigOptions READ multiConfigOptions NOTIFY multiConfigOptionsChanged)
  // The user's choices for such a run.
  Q_PROPERTY(bool multiConfigOptionsUser READ multiConfigOptionsUser WRITE setMultiConfigOptionsUser NOTIFY
                 multiConfigOptionsUserChanged)
  Q_PROPERTY(bool multiConfigOptionsAudio READ multiConfigOptionsAudio WRITE setMultiConfigOptionsAudio NOTIFY
                 multiConfigOptionsAudioChanged)
  Q_PROPERTY(bool multiConfigOptionsCC READ multiConfigOptionsCC WRITE setMultiConfigOptionsCC NOTIFY
                 multiConfigOptionsCCChanged)

 public:
  enum eStep { STEP_SCENES = 0, STEP_USERS = 1, STEP_AUDIO = 2, STEP_CUSTOM_CONTROLLER = 3, STEP_FINISHED = 4 };

  explicit cUnitConfigArchive(cUnitManager* unit);
  ~cUnitConfigArchive() override;

  bool writingConfig() const { return mWriting; }
  bool restoringConfig() const { return mRestoring; }
  int configProgress() const;
  QStringList templateConfigList() const { return mTemplates; }
  int multiConfigStatus() const { return mMultiStatus; }
  QString multiConfigStatusString() const { return nConfigArchive::MultiConfigStatusText(mMultiStatus, configProgress()); }
  bool multiConfigStatusNoConfig() const { return mMultiStatus == nConfigArchive::MULTI_NO_CONFIG; }
  int multiConfigOptions() const { return mMultiOptions; }
  bool multiConfigOptionsUser() const { return mMultiUsers; }
  bool multiConfigOptionsAudio() const { return mMultiAudio; }
  bool multiConfigOptionsCC() const { return mMultiCC; }
  void setMultiConfigOptionsUser(bool on);
  void setMultiConfigOptionsAudio(bool on);
  void setMultiConfigOptionsCC(bool on);

  // The unit's part in a run over every unit of a project; its file in the set's folder is
  // named after the unit's unique id.
  int MultiConfigStatus() const override { return mMultiStatus; }
  void MultiConfigWriteInit(const QString& folder) override;
  void MultiConfigRestoreInit(const QString& folder) override;
  void MultiConfigProceed() override;
  void MultiConfigCancel() override;
  QString MultiConfigFile() const { return mMultiFile; }

  Q_INVOKABLE void writeConfig(const QUrl& Location, int ConfigOptions);
  Q_INVOKABLE void restoreConfig(const QUrl& Location);
  Q_INVOKABLE void continueRestoreConfig(int ConfigOptions);
  Q_INVOKABLE void cancelRestoreConfig();
  Q_INVOKABLE void restoreTemplateConfig(int Index);
  Q_INVOKABLE int availableWriteConfigOptions() const;
  Q_INVOKABLE int configOptions() const { return mOptions; }

  void WriteConfig(const QString& file, int options);
  // multiUnit: the options the archive offers are published as multiConfigOptions and the
  // restore waits for continueRestoreConfig (the run's proceed) instead of asking.
  void RestoreConfig(const QString& file, bool multiUnit, bool rememberFolder);
  // The run of every unit moves the status (pending, skipped, cancelled, no file); the
  // save and restore chains move it on from pending. Signals a change.
  void SetMultiConfigStatus(int status);
  void SetMultiConfigOptions(int options);
  // The template list from the factory folder of this unit type in programFolder.
  void RefreshTemplates(const QString& programFolder);
  // The unit reported the settled zone layout: a restore waiting for it goes on.
  void ZoneConfigurationApplied();
  int Step() const { return mStep; }
  // The scenes of a save or restore are on their way.
  bool ScenesTransferRunning() const { return bool(mArchiver); }
  QString ArchiveFolder() const { return mArchiveFolder; }
  static QString FactoryFolderName(int unitType);

 signals:
  void writingConfigChanged();
  void restoringConfigChanged();
  void configProgressChanged();
  void showRestoreConfigOptions();
  void completedRestoringConfig();
  void templateConfigsChanged();
  // Also on every change of the connection, the progress, writing and restoring.
  void multiConfigStatusChanged();
  void multiConfigOptionsChanged();
  void multiConfigOptionsUserChanged();
  void multiConfigOptionsAudioChanged();
  void multiConfigOptionsCCChanged();

 private slots:
  void writeConfigCheckScenesComplete();
  void writeConfigAfterUserProfilesComplete();
  void writeConfigAfterAudioDownloadComplete();
  void writeConfigAfterAudioDownloadError();
  void writeConfigAfterCustomControllerConfigDownloadComplete();
  void writeConfigAfterCustomControllerConfigDownloadError();
  void restoreConfigCheckScenesComplete();
  void restoreConfigCheckAudioComplete();
  void restoreConfigAfterCustomControllerConfigUploadComplete();
  void restoreConfigAfterCustomControllerConfigUploadError();
  void restoreConfigCompletedSlot();

 private:
  bool NewArchiveFolder();
  void DropTemporaryFolder();
  void DropArchiver();
  void StartArchiver(bool restore);
  // True, with the archiver gone and the trace written, when it has not answered for too long.
  bool ArchiverSilent();
  void SaveFailed();
  void RestoreFailed();
  void RestoreConfigScenes();
  void RestoreAudio();
  void RestoreCustomController();
  void LinkPSUHub(bool link);
  // from -> to when the status is from.
  void MoveMultiConfigStatus(int from, int to);
  // The connections of one chain's helpers, dropped when the chain ends.
  void Hold(const QMetaObject::Connection& connection) { mConnections.push_back(connection); }
  void DropConnections();
  bool Administrator() const;
  // Connected, and the user may change the configuration: else status none.
  bool MayTakePartInMultiConfig();
  void ClearMultiConfigChoices();

  cUnitManager* mUnit;
  bool mWriting = false;
  bool mRestoring = false;
  int mOptions = 0;
  int mStep = STEP_FINISHED;
  std::unique_ptr<QTemporaryDir> mTemporary;
  QString mArchiveFolder;
  QString mTarget;
  tOwned<cScenesArchiverRestorer> mArchiver;
  unsigned mArchiverActivity = 0;
  QElapsedTimer mArchiverQuiet;
  bool mWaitingForMixerConfiguration = false;
  // The second phase sent a layout change: the scenes wait for the unit to settle it.
  bool mAwaitingLayout = false;
  int mAudioFiles = 0;
  int mSaveTracks = 0;
  QStringList mTemplates;
  QString mTemplateFolder;
  std::vector<QMetaObject::Connection> mConnections;
  QMetaObject::Connection mPSUFirst;
  int mMultiStatus = nConfigArchive::MULTI_NONE;
  int mMultiOptions = 0;
  QString mMultiFile;
  bool mMultiUsers = false;
  bool mMultiAudio = false;
  bool mMultiCC = false;
};
