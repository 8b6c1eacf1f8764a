#pragma once
// One unit found on the network, as the connect page lists it.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class cAvailableUnit : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AvailableUnit)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString unitName READ unitName CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(bool requiresUpdate READ requiresUpdate CONSTANT)
  Q_PROPERTY(bool isLaterVersionThanMe READ isLaterVersionThanMe CONSTANT)
  Q_PROPERTY(int unitType READ unitType CONSTANT)
  Q_PROPERTY(QString unitTypeString READ unitTypeString CONSTANT)
  Q_PROPERTY(QString unitNameAndVersion READ unitNameAndVersion CONSTANT)
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(QString connectName READ connectName CONSTANT)
  Q_PROPERTY(bool projectUnitTypeMismatch READ projectUnitTypeMismatch NOTIFY projectUnitTypeChanged)

 public:
  cAvailableUnit(QObject* parent, const QString& unitName, const QString& version, const QString& revision,
                 bool requiresUpdate, bool isLaterVersionThanMe, int unitType);
  ~cAvailableUnit() override;

  // Reads an announcement text into the fields of an item; address is the announcement's
  // sender.
  static cAvailableUnit* FromAnnouncement(QObject* parent, const QString& unitName, const QString& address,
                                          const QString& infoJSON);

  QString unitName() const { return mUnitName; }
  QString version() const { return mVersion; }
  QString revision() const { return mRevision; }
  bool requiresUpdate() const { return mRequiresUpdate; }
  bool isLaterVersionThanMe() const { return mIsLaterVersionThanMe; }
  int unitType() const { return mUnitType; }
  QString unitTypeString() const;
  QString unitNameAndVersion() const;
  bool projectUnitTypeMismatch() const { return mUnitType != mProjectUnitType; }
  QString address() const { return mAddress; }
  // What the connect page puts in its unit field for this unit: its name unless set
  // otherwise before the item is listed.
  QString connectName() const { return mConnectName.isEmpty() ? mUnitName : mConnectName; }
  void SetConnectName(const QString& text) { mConnectName = text; }

  int ProjectUnitType() const { return mProjectUnitType; }
  void SetProjectUnitType(int type);

 signals:
  void projectUnitTypeChanged();

 private:
  QString mUnitName;
  QString mAddress;
  QString mConnectName;
  QString mVersion;
  QString mRevision;
  bool mRequiresUpdate;
  bool mIsLaterVersionThanMe;
  int mUnitType;
  int mProjectUnitType;
};
