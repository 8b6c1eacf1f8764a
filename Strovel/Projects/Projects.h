#pragma once
// Projects: the project file "zmx.prj", project mode, the project's units with their
// colours, connecting and disconnecting them together, and the offline units run in this
// process (one per type across every running copy of the program).
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "MultiConfigUnit.h"

class cStrovel;
class cUnitManager;

class cProjects : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool inProjectMode READ inProjectMode NOTIFY inProjectModeChanged)
  Q_PROPERTY(bool projectAutoConnecting READ projectAutoConnecting NOTIFY projectAutoConnectingChanged)
  Q_PROPERTY(QString projectName READ projectName NOTIFY projectNameChanged)
  // Both written as URLs (a local folder, a local file); read as local paths.
  Q_PROPERTY(QString projectLocation READ projectLocation WRITE setProjectLocation NOTIFY projectLocationChanged)
  Q_PROPERTY(QString importSource READ importSource WRITE setImportSource NOTIFY importSourceChanged)
  // The configuration sets of the open project: the folders below its "Config" folder.
  Q_PROPERTY(QStringList multiConfigEntries READ multiConfigEntries NOTIFY multiConfigEntriesChanged)
  Q_PROPERTY(bool projectUnitsAvailableToDisconnect READ projectUnitsAvailableToDisconnect NOTIFY unitsChanged)
  Q_PROPERTY(bool projectUnitsAvailableToConnect READ projectUnitsAvailableToConnect NOTIFY unitsChanged)
  // A save (restore) of every unit into (from) a set is proceeding.
  Q_PROPERTY(bool multiConfigActiveWriting READ multiConfigActiveWriting NOTIFY multiConfigStatusChanged)
  Q_PROPERTY(bool multiConfigActiveRestoring READ multiConfigActiveRestoring NOTIFY multiConfigStatusChanged)
  // A save or restore of the units is prepared and waits for proceed or cancel.
  Q_PROPERTY(bool multiConfigPrepared READ multiConfigPrepared NOTIFY multiConfigStatusChanged)
  // The unit colours a user picks from, as colour names.
  Q_PROPERTY(QStringList unitColours READ unitColours CONSTANT)

 public:
  explicit cProjects(cStrovel* owner);
  ~cProjects() override;

  bool inProjectMode() const { return mInProjectMode; }
  bool projectAutoConnecting() const { return mProjectAutoConnecting; }
  QString projectName() const { return mProjectName; }
  QString projectLocation() const { return mProjectLocation; }
  // A URL ("file:///...") or a plain path; kept only when it names an existing folder.
  void setProjectLocation(const QString& location);
  QString importSource() const { return mImportSource; }
  // As setProjectLocation, for an existing file.
  void setImportSource(const QString& source);
  QStringList multiConfigEntries() const;
  bool projectUnitsAvailableToDisconnect() const;
  bool projectUnitsAvailableToConnect() const;
  bool multiConfigActiveWriting() const { return mMultiConfigWriting && mMultiConfigProceeding; }
  bool multiConfigActiveRestoring() const { return mMultiConfigRestoring && mMultiConfigProceeding; }
  bool multiConfigPrepared() const { return (mMultiConfigWriting || mMultiConfigRestoring) && !mMultiConfigProceeding; }

  // Export of the open project into one archive, import of one as a new project; both run
  // behind the busy flag and end in the main dialog.
  Q_INVOKABLE void exportProject(const QUrl& Location);
  Q_INVOKABLE void importProject(const QString& Folder, const QString& Name);
  // Configuration sets. A set name is one folder name: anything else is refused.
  Q_INVOKABLE QString multiConfigNameValid(const QString& Name) const;
  Q_INVOKABLE void renameMultiConfig(const QString& From, const QString& To);
  Q_INVOKABLE void deleteMultiConfig(const QString& Name);
  // Every unit saved into, or restored from, one set: prepared for every unit, then proceeding
  // one unit after the other in list order.
  Q_INVOKABLE void multiConfigWriteInit(const QString& Name);
  Q_INVOKABLE void multiConfigRestoreInit(const QString& Name);
  Q_INVOKABLE void multiConfigProceed();
  Q_INVOKABLE void multiConfigCancel();
  // The units taking part in a run, in list order (the project's units unless a test says otherwise).
  void SetMultiConfigUnits(std::function<QList<iMultiConfigUnit*>()> units) { mMultiConfigUnits = std::move(units); }
  QString ProjectFolder() const;
  QString ConfigSetsFolder() const;
  QString MultiConfigName() const { return mMultiConfigName; }

  Q_INVOKABLE void newProject(const QString& Location, const QString& Name);
  Q_INVOKABLE void openProject(const QString& Location, const QString& Name);
  // The project of a file inside its folder (normally its "zmx.prj").
  Q_INVOKABLE void openProject(const QUrl& ProjectLocation);
  Q_INVOKABLE void addUnitToProject(const QString& UnitName, int UnitType);
  Q_INVOKABLE void removeUnitFromProject(const QString& UnitName);
  Q_INVOKABLE void projectUnitsConnect();
  Q_INVOKABLE void projectUnitsDisconnect();
  Q_INVOKABLE void cancelAutoconnect();
  Q_INVOKABLE void closeProject();
  // Offline units in this process.
  Q_INVOKABLE void runOfflineVosker() { RunOffline(1); }
  Q_INVOKABLE void runOfflineBrindel() { RunOffline(2); }
  Q_INVOKABLE void runOfflineQuendle() { RunOffline(3); }
  void RunOffline(int unitType);
  bool TryLockOfflineUnitType(int unitType);

  QString ProjectFilePath() const;
  QJsonObject ProjectDocument() const { return mProjectDocument; }
  // Rewrites the project's units when they changed.
  void UpdateProjectUnits();
  // The unit list changed: the project file and the lists of found units follow.
  void UnitsChanged(bool updateProject);
  // The 48 unit colours in order of preference.
  static QList<QColor> UnitColourPalette();
  static QStringList unitColours();

 public slots:
  // Connects the next pending project unit, or disconnects the next connected one.
  void RunProjectAutoConnection();
  // A unit was lost or disconnected: the automatic connection round ends.
  void UnitsLeft();
  void ExportProjectSlot(const QString& Location);
  void ImportProjectSlot(const QString& Folder, const QString& Name);
  // A unit's part in a run changed: the next unit proceeds once none is busy.
  void MultiConfigStatusChangedSlot();

 signals:
  void inProjectModeChanged();
  void projectAutoConnectingChanged();
  void projectNameChanged();
  void projectLocationChanged();
  void importSourceChanged();
  void unitsChanged();
  void multiConfigEntriesChanged();
  void multiConfigStatusChanged();

 private:
  // Empty, or the error text.
  QString ReadProjectFile();
  QString WriteProjectFile();
  void SetProjectNameAndLocation(const QString& location, const QString& name);
  void EnterProjectMode();
  void ClearUnitsAndLeaveProject();
  // Opens an imported project; an open project is closed first (its units disconnected).
  // False when that close goes on after the call.
  bool OpenImportedProject(const QString& Folder, const QString& Name);
  void SetAutoConnecting(bool on);
  QList<cUnitManager*> Units() const;
  // The folder of a set, or false with a trace when Name is not one folder name.
  bool SetFolder(const QString& Name, QString& folder) const;
  QList<iMultiConfigUnit*> MultiConfigUnits() const;
  void MultiConfigNextStep();
  void EndMultiConfig();

  cStrovel* mOwner;
  bool mInProjectMode = false;
  bool mProjectClosing = false;
  QString mProjectName;
  QString mProjectLocation;
  QJsonObject mProjectDocument;
  bool mProjectAutoConnecting = false;
  bool mDisconnectRequested = false;
  QString mImportSource;
  // The imported project opened once the open one is closed; empty name: none.
  QString mOpenAfterCloseLocation;
  QString mOpenAfterCloseName;
  QSharedMemory mOfflineLock;
  bool mMultiConfigWriting = false;
  bool mMultiConfigRestoring = false;
  bool mMultiConfigProceeding = false;
  QString mMultiConfigName;
  std::function<QList<iMultiConfigUnit*>()> mMultiConfigUnits;
};
