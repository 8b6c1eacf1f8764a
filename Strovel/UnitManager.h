#pragma once
// The PC object of one unit. This build knows its identity and the state the
// application object reads; connecting, login and the unit's backends come with the
// unit manager proper.
#include <QString>

#include "QObjectCppOwned.h"

class cUnitManager : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(int uniqueId READ uniqueId CONSTANT)
  Q_PROPERTY(QString unitName READ unitName CONSTANT)
  Q_PROPERTY(QString userName READ userName CONSTANT)
  Q_PROPERTY(int unitType READ unitType CONSTANT)
  Q_PROPERTY(int connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool connectedToUnit READ connectedToUnit NOTIFY connectionStatusChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(int connectionCompletionPercent READ connectionCompletionPercent NOTIFY connectionCompletionPercentChanged)
  Q_PROPERTY(bool restoringConfig READ restoringConfig NOTIFY restoringConfigChanged)
  Q_PROPERTY(bool writingConfig READ writingConfig NOTIFY writingConfigChanged)
  Q_PROPERTY(int configProgress READ configProgress NOTIFY configProgressChanged)
  Q_PROPERTY(bool availableUnitVersionMismatch READ availableUnitVersionMismatch NOTIFY
                 availableUnitVersionMismatchChanged)

 public:
  // Connection status values.
  enum { STATUS_NOT_CONNECTED = 0, STATUS_CONNECTING = 1, STATUS_CONNECTED = 2 };

  cUnitManager(QObject* owner, int uniqueId, const QString& unitName, const QString& userName, int unitType);
  ~cUnitManager() override;

  int uniqueId() const { return mUniqueId; }
  QString unitName() const { return mUnitName; }
  QString userName() const { return mUserName; }
  int unitType() const { return mUnitType; }
  int connectionStatus() const { return mConnectionStatus; }
  bool connectedToUnit() const { return mConnectionStatus == STATUS_CONNECTED; }
  bool isBusy() const { return mBusy; }
  int connectionCompletionPercent() const { return mConnectionCompletionPercent; }
  bool restoringConfig() const { return mRestoringConfig; }
  bool writingConfig() const { return mWritingConfig; }
  int configProgress() const { return mConfigProgress; }
  bool availableUnitVersionMismatch() const { return mAvailableUnitVersionMismatch; }

 signals:
  void connectionStatusChanged();
  void isBusyChanged();
  void connectionCompletionPercentChanged();
  void restoringConfigChanged();
  void writingConfigChanged();
  void configProgressChanged();
  void availableUnitVersionMismatchChanged();

 private:
  int mUniqueId;
  QString mUnitName;
  QString mUserName;
  int mUnitType;
  int mConnectionStatus;
  bool mBusy;
  int mConnectionCompletionPercent;
  bool mRestoringConfig;
  bool mWritingConfig;
  int mConfigProgress;
  bool mAvailableUnitVersionMismatch;
};
