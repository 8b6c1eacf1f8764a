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

class cStrovel;
class cUnitManager;

class cProjects : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool inProjectMode READ inProjectMode NOTIFY inProjectModeChanged)
  Q_PROPERTY(bool projectAutoConnecting READ projectAutoConnecting NOTIFY projectAutoConnectingChanged)
  Q_PROPERTY(QString projectName READ projectName NOTIFY projectNameChanged)
  Q_PROPERTY(QString projectLocation READ projectLocation WRITE setProjectLocation NOTIFY projectLocationChanged)
  Q_PROPERTY(QString importSource READ importSource WRITE setImportSource NOTIFY importSourceChanged)
  Q_PROPERTY(QStringList multiConfigEntries READ multiConfigEntries NOTIFY inProjectModeChanged)
  Q_PROPERTY(bool projectUnitsAvailableToDisconnect READ projectUnitsAvailableToDisconnect NOTIFY unitsChanged)
  Q_PROPERTY(bool projectUnitsAvailableToConnect READ projectUnitsAvailableToConnect NOTIFY unitsChanged)
  Q_PROPERTY(bool multiConfigActiveWriting READ multiConfigActiveWriting CONSTANT)
  Q_PROPERTY(bool multiConfigActiveRestoring READ multiConfigActiveRestoring CONSTANT)
  // The unit colours a user picks from, as colour names.
  Q_PROPERTY(QStringList unitColours READ unitColours CONSTANT)

 public:
  explicit cProjects(cStrovel* owner);
  ~cProjects() override;

  bool inProjectMode() const { return mInProjectMode; }
  bool projectAutoConnecting() const { return mProjectAutoConnecting; }
  QString projectName() const { return mProjectName; }
  QString projectLocation() const { return mProjectLocation; }
  void setProjectLocation(const QString& location);
  QString importSource() const { return mImportSource; }
  void setImportSource(const QString& source);
  QStringList multiConfigEntries() const { return QStringList(); }
  bool projectUnitsAvailableToDisconnect() const;
  bool projectUnitsAvailableToConnect() const;
  bool multiConfigActiveWriting() const { return false; }
  bool multiConfigActiveRestoring() const { return false; }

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

 signals:
  void inProjectModeChanged();
  void projectAutoConnectingChanged();
  void projectNameChanged();
  void projectLocationChanged();
  void importSourceChanged();
  void unitsChanged();

 private:
  // Empty, or the error text.
  QString ReadProjectFile();
  QString WriteProjectFile();
  void SetProjectNameAndLocation(const QString& location, const QString& name);
  void EnterProjectMode();
  void ClearUnitsAndLeaveProject();
  void SetAutoConnecting(bool on);
  QList<cUnitManager*> Units() const;

  cStrovel* mOwner;
  bool mInProjectMode = false;
  bool mProjectClosing = false;
  QString mProjectName;
  QString mProjectLocation;
  QJsonObject mProjectDocument;
  bool mProjectAutoConnecting = false;
  bool mDisconnectRequested = false;
  QString mImportSource;
  QSharedMemory mOfflineLock;
};
