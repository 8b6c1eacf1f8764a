#pragma once
// What a unit says of itself before the login: its identification record (read through
// the discovery object), shown while connected, with the DIP-switch warnings; and the
// change of its network settings.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "OwnedLater.h"
#include "QObjectCppOwned.h"

class cDiscoveryObject;
class cUnitManager;

class cUnitIdentity : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(UnitIdentityModel)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(bool connectedUnitDHCPEnabled READ connectedUnitDHCPEnabled NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitIPAddressConfigured READ connectedUnitIPAddressConfigured NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitIPAddressActual READ connectedUnitIPAddressActual NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitSubnet READ connectedUnitSubnet NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitGateway READ connectedUnitGateway NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitDNS1 READ connectedUnitDNS1 NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitDNS2 READ connectedUnitDNS2 NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitFirmwareVersion READ connectedUnitFirmwareVersion NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitM4Version READ connectedUnitM4Version NOTIFY recordChanged)
  Q_PROPERTY(QString connectedUnitMACAddress READ connectedUnitMACAddress NOTIFY recordChanged)
  Q_PROPERTY(QString dIPSwitchWarning READ dIPSwitchWarning WRITE setDIPSwitchWarning NOTIFY dIPSwitchWarningChanged)
  Q_PROPERTY(QString dIPSwitchWarningShort READ dIPSwitchWarningShort WRITE setDIPSwitchWarningShort NOTIFY
                 dIPSwitchWarningChanged)

 public:
  explicit cUnitIdentity(cUnitManager* session);
  ~cUnitIdentity() override;

  // Starts asking a unit: its name or address, or empty for the unit in this process.
  void Begin(const QString& unitName, const char* localName);
  cDiscoveryObject* Record() const { return mDiscovery.get(); }
  // Sent to the identified unit; false without a discovery object.
  bool SendUnitName(const QByteArray& name);
  bool SendReboot();
  void Clear();
  // The record's DIP switches become the warnings.
  void TakeDIPSwitches();
  // The connection the unit answered on; false before the unit was found. The
  // generation (0 when not known) tells it from a later connection that reuses the id.
  bool ConnectionId(UWORD* connectionId, ULONG* generation = nullptr) const;

  bool connectedUnitDHCPEnabled() const;
  QString connectedUnitIPAddressConfigured() const;
  QString connectedUnitIPAddressActual() const;
  QString connectedUnitSubnet() const;
  QString connectedUnitGateway() const;
  QString connectedUnitDNS1() const;
  QString connectedUnitDNS2() const;
  QString connectedUnitFirmwareVersion() const;
  QString connectedUnitM4Version() const;
  QString connectedUnitMACAddress() const;
  QString dIPSwitchWarning() const { return mDIPSwitchWarning; }
  void setDIPSwitchWarning(const QString& text);
  QString dIPSwitchWarningShort() const { return mDIPSwitchWarningShort; }
  void setDIPSwitchWarningShort(const QString& text);

  // Sends new network settings (texts of at most 15 characters) when one of them differs
  // from the record, which then holds them; false when none differs.
  bool ChangeNetworkSettings(bool dhcp, const QString& address, const QString& subnet, const QString& gateway,
                             const QString& dns1, const QString& dns2);

 signals:
  void recordChanged();
  void dIPSwitchWarningChanged();
  void initialEnquiryComplete();

 private:
  QString RecordText(const char* field) const;

  cUnitManager* mSession;
  tOwnedLater<cDiscoveryObject> mDiscovery;
  QString mDIPSwitchWarning;
  QString mDIPSwitchWarningShort;
};
