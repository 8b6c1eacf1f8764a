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
#include "NetObject.h"

class QTemporaryDir;
class cScenesArchiverRestorer;
class cUnitManager;

class cUnitConfigArchive : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitConfigArchive)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  Q_PROPERTY(QStringList templateConfigList READ templateConfigList NOTIFY templateConfigsChanged)

 public:
  enum eStep { STEP_SCENES = 0, STEP_USERS = 1, STEP_AUDIO = 2, STEP_CUSTOM_CONTROLLER = 3, STEP_FINISHED = 4 };

  explicit cUnitConfigArchive(cUnitManager* unit);
  ~cUnitConfigArchive() override;

  bool writingConfig() const { return mWriting; }
  bool restoringConfig() const { return mRestoring; }
  int configProgress() const;
  QStringList templateConfigList() const { return mTemplates; }

  Q_INVOKABLE void writeConfig(const QUrl& Location, int ConfigOptions);
  Q_INVOKABLE void restoreConfig(const QUrl& Location);
  Q_INVOKABLE void continueRestoreConfig(int ConfigOptions);
  Q_INVOKABLE void cancelRestoreConfig();
  Q_INVOKABLE void restoreTemplateConfig(int Index);
  Q_INVOKABLE int availableWriteConfigOptions() const;
  Q_INVOKABLE int configOptions() const { return mOptions; }

  void WriteConfig(const QString& file, int options);
  void RestoreConfig(const QString& file, bool multiUnit, bool rememberFolder);
  // The template list from the factory folder of this unit type in programFolder.
  void RefreshTemplates(const QString& programFolder);
  // The unit reported the settled zone layout: a restore waiting for it goes on.
  void ZoneConfigurationApplied();
  int Step() const { return mStep; }
  QString ArchiveFolder() const { return mArchiveFolder; }
  static QString FactoryFolderName(int unitType);

 signals:
  void writingConfigChanged();
  void restoringConfigChanged();
  void configProgressChanged();
  void showRestoreConfigOptions();
  void completedRestoringConfig();
  void templateConfigsChanged();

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
  // The connections of one chain's helpers, dropped when the chain ends.
  void Hold(const QMetaObject::Connection& connection) { mConnections.push_back(connection); }
  void DropConnections();
  bool Administrator() const;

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
  int mAudioFiles = 0;
  int mSaveTracks = 0;
  QStringList mTemplates;
  QString mTemplateFolder;
  std::vector<QMetaObject::Connection> mConnections;
  QMetaObject::Connection mPSUFirst;
};
