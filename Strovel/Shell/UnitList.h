#pragma once
// The units of the application: one session per unit of the unit list or project, the
// main unit the pages show, what the units are doing together (connecting, busy,
// progress), the units found on the network, and metering while everything is quiet.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "QQmlObjectListModel.h"
#include "UnitManager.h"
#include "VIDurTypes.h"

class cFoundUnits;
class cStrovel;

class cUnitList : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitList)
  QML_UNCREATABLE("Made by the program")
  Q_MOC_INCLUDE("FoundUnits.h")
  Q_PROPERTY(QQmlObjectListModel<cUnitManager>* units READ units CONSTANT)
  Q_PROPERTY(cUnitManager* mainUnit READ mainUnit NOTIFY mainUnitChanged)
  // Whether there is a main unit, for QML that must not read mainUnit's none.
  Q_PROPERTY(bool hasMainUnit READ hasMainUnit NOTIFY mainUnitChanged)
  // The main unit's state for pages that show it whether or not there is one.
  Q_PROPERTY(bool mainUnitConnected READ mainUnitConnected NOTIFY mainUnitStateChanged)
  Q_PROPERTY(QString mainUnitName READ mainUnitName NOTIFY mainUnitStateChanged)
  Q_PROPERTY(bool isMultiUnit READ isMultiUnit NOTIFY isMultiUnitChanged)
  // Changes with the main unit and with any unit's connection.
  Q_PROPERTY(int mainUnitIndexInConnectedProjectUnits READ mainUnitIndexInConnectedProjectUnits NOTIFY
                 mainUnitIndexChanged)
  Q_PROPERTY(QStringList connectedProjectUnitNames READ connectedProjectUnitNames NOTIFY connectionStatusChanged)
  Q_PROPERTY(cUnitManager* monitoredUnit READ monitoredUnit CONSTANT)
  Q_PROPERTY(QString monitorPointInfo READ monitorPointInfo CONSTANT)
  // The unit whose clock the user is asked to set from the PC's, if any.
  Q_PROPERTY(cUnitManager* pendingUnitConfirmSyncTime READ pendingUnitConfirmSyncTime NOTIFY
                 pendingUnitConfirmSyncTimeChanged)
  Q_PROPERTY(bool connectingToUnit READ connectingToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedToUnit READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(QString connectingToUnitName READ connectingToUnitName NOTIFY connectionCompletionPercentChanged)
  Q_PROPERTY(int connectionCompletionPercent READ connectionCompletionPercent NOTIFY
                 connectionCompletionPercentChanged)
  // Any unit's configuration archive: restoring, writing, and the progress of the first
  // unit that is doing either.
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  Q_PROPERTY(cFoundUnits* found READ found CONSTANT)

 public:
  explicit cUnitList(cStrovel* owner);
  ~cUnitList() override;

  QQmlObjectListModel<cUnitManager>* units() const { return mUnits; }
  cUnitManager* mainUnit() const { return mMainUnit; }
  bool hasMainUnit() const { return mMainUnit != nullptr; }
  bool mainUnitConnected() const;
  // Empty without a main unit.
  QString mainUnitName() const;
  bool isMultiUnit() const { return mUnits->count() > 1; }
  int mainUnitIndexInConnectedProjectUnits() const;
  QStringList connectedProjectUnitNames() const;
  cUnitManager* monitoredUnit() const { return nullptr; }
  QString monitorPointInfo() const { return QString(); }
  cUnitManager* pendingUnitConfirmSyncTime() const { return mPendingSync; }
  bool connectingToUnit() const;
  bool connectedToUnit() const;
  QString connectingToUnitName() const;
  int connectionCompletionPercent() const;
  bool restoringConfig() const;
  bool writingConfig() const;
  // 100 with no units and when no unit restores or writes.
  int configProgress() const;
  cFoundUnits* found() const { return mFound; }
  bool UnitsBusy() const;
  bool AnyUnitConnectedOffline() const;

  int NextUniqueId() const;
  cUnitManager* FindUnitManagerByName(const QString& unitName) const;
  void ConnectToUnitWithHash(const QString& unitName, const QString& userName, ULONG hashedPassword,
                             bool fromKeyring);
  void AddUnitManager(cUnitManager* unit, bool updateProject);
  // Out of the list and the project (its offline data with it), deleted later.
  void RemoveUnitManager(cUnitManager* unit);
  // Every unit out of the list, deleted later.
  void ClearUnits();
  void SetMainUnit(cUnitManager* unit);
  // A unit is disconnecting: another connected unit becomes the main unit.
  void HandleUnitDisconnected(cUnitManager* unit);
  void DisconnectFromUnitsUnlessProjectOpen();

  Q_INVOKABLE void disconnectFromUnits();
  // The connected unit at that place among the connected units becomes the main unit.
  Q_INVOKABLE void setMainUnitByIndexInConnectedProjectUnits(int Index);
  // The first unit whose clock needs setting becomes the pending one; checked again every
  // 250 ms while one does.
  Q_INVOKABLE void checkForUnitConfirmSyncTime() { CheckUnitTimeSyncNeeded(); }
  Q_INVOKABLE void dismissPendingUnitConfirmSyncTime();
  Q_INVOKABLE void setMainUnitConfirmSyncTime();
  Q_INVOKABLE QString disconnectFromUnitsConfirm() const;

 public slots:
  void connectToUnit(const QString& UnitName, const QString& UserName, const QString& Password);
  void connectToUnitWithKeyring(const QString& UnitName, const QString& UserName);
  void CheckUnitsAfterConnectionStatusChange();
  // Metering runs while everything is quiet.
  void CheckMeteringStatus();
  void CheckUnitTimeSyncNeeded();
  // A unit's save started or ended: the application's own busy flag goes once none writes.
  void CheckAfterUnitWritingConfigChanged();

 signals:
  void mainUnitChanged();
  void mainUnitStateChanged();
  void mainUnitIndexChanged();
  void isMultiUnitChanged();
  void connectionStatusChanged();
  void connectionCompletionPercentChanged();
  void isBusyChanged();
  void pendingUnitConfirmSyncTimeChanged();
  void restoringConfigChanged();
  void writingConfigChanged();
  void configProgressChanged();

 private:
  cStrovel* mOwner;
  QQmlObjectListModel<cUnitManager>* mUnits;
  // Follows the new main unit's name and connection into mainUnitStateChanged.
  void FollowMainUnit();

  cUnitManager* mMainUnit = nullptr;
  QMetaObject::Connection mMainUnitName;
  QMetaObject::Connection mMainUnitStatus;
  cFoundUnits* mFound;
  QPointer<cUnitManager> mPendingSync;
  QTimer mSyncCheck;
};
