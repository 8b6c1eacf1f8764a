#pragma once
// The units the unit finder has found, as the connection page lists them: all of them,
// the recent ones (found by a recent name or address), the others, and those not in the
// open project; and the recent names and addresses not found.
#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QStringList>

#include "AvailableUnit.h"
#include "QQmlObjectListModel.h"

class cStrovel;

class cFoundUnits : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsForConnection READ availableUnitsForConnection
                 CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableRecentUnits READ availableRecentUnits CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsExcludingRecent READ availableUnitsExcludingRecent
                 CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAvailableUnit>* availableUnitsNotInProject READ availableUnitsNotInProject CONSTANT)
  Q_PROPERTY(QStringList unavailableRecentUnits READ unavailableRecentUnits NOTIFY unavailableRecentUnitsChanged)

 public:
  explicit cFoundUnits(cStrovel* owner);

  QQmlObjectListModel<cAvailableUnit>* availableUnitsForConnection() const { return mForConnection; }
  QQmlObjectListModel<cAvailableUnit>* availableRecentUnits() const { return mRecent; }
  QQmlObjectListModel<cAvailableUnit>* availableUnitsExcludingRecent() const { return mExcludingRecent; }
  QQmlObjectListModel<cAvailableUnit>* availableUnitsNotInProject() const { return mNotInProject; }
  QStringList unavailableRecentUnits() const { return mUnavailableRecent; }
  bool IsAvailable(const QString& unitName) const;
  // The type the finder announced for a unit; 0 when not found.
  int FoundUnitType(const QString& unitName) const;

 public slots:
  // The finder's list or the recent list changed: the lists follow it, keeping the items of
  // units that announce the same.
  void Refresh();
  void UpdateNotInProject();

 signals:
  void unavailableRecentUnitsChanged();
  void availableUnitsChanged();

 private:
  cStrovel* mOwner;
  QQmlObjectListModel<cAvailableUnit>* mForConnection;
  QQmlObjectListModel<cAvailableUnit>* mRecent;
  QQmlObjectListModel<cAvailableUnit>* mExcludingRecent;
  QQmlObjectListModel<cAvailableUnit>* mNotInProject;
  QStringList mUnavailableRecent;
  QHash<cAvailableUnit*, QString> mKeys;  // what each listed item was made from
};
