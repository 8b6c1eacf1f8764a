/*
 * Holds the identification record of one unit and serves it to the user interface. Begin creates
 * the discovery object that asks the unit, and its completion signal is passed on as
 * initialEnquiryComplete. From then on the getters read the record in place, without keeping
 * copies, and Clear drops it. The text getters and the DHCP getter also ask the session whether it
 * is connected, so a record that exists during an attempt is not shown yet. Calls that write to
 * the record or send to the unit hold the syscall lock.
 */
#include "UnitIdentity.h"

#include <QStringList>

#include "DiscoveryObject.h"
#include "Syscall.h"
#include "UnitManager.h"

cUnitIdentity::cUnitIdentity(cUnitManager* session) : cQObjectCppOwned(session), mSession(session) {}

cUnitIdentity::~cUnitIdentity() = default;

// Replaces an earlier discovery object if there is one. The session avoids that by testing
// Record() before it starts another attempt.
void cUnitIdentity::Begin(const QString& unitName, const char* localName) {
  {
    cSyscallLocker lock;
    mDiscovery.reset(new cDiscoveryObject(localName, unitName, -1));
  }
  connect(mDiscovery.get(), &cDiscoveryObject::InitialEnquiryCompleteSignal, this,
          &cUnitIdentity::initialEnquiryComplete);
}

void cUnitIdentity::Clear() {
  if (!mDiscovery) return;
  // The signals are cut before the object goes, so a late answer of this enquiry can't be taken
  // for one of the next.
  disconnect(mDiscovery.get(), nullptr, this, nullptr);
  mDiscovery.reset();
  emit recordChanged();
}

bool cUnitIdentity::ConnectionId(UWORD* connectionId, ULONG* generation) const {
  if (!mDiscovery) return false;
  cSyscallLocker lock;  // the enquiry may still be writing the record
  if (!mDiscovery->mFound) return false;
  *connectionId = mDiscovery->mConnectionId;
  if (generation) *generation = mDiscovery->mConnectionGeneration;
  return true;
}

// Gives an empty text unless the session is connected. The callers test mDiscovery themselves,
// because the field they pass is read through that pointer before this method runs.
QString cUnitIdentity::RecordText(const char* field) const {
  return mSession->connectedToUnit() && mDiscovery ? QString::fromUtf8(field) : QString();
}

bool cUnitIdentity::connectedUnitDHCPEnabled() const {
  return mSession->connectedToUnit() && mDiscovery && mDiscovery->mDHCPEnabled;
}
QString cUnitIdentity::connectedUnitIPAddressConfigured() const {
  return mDiscovery ? RecordText(mDiscovery->mIPAddress) : QString();
}
QString cUnitIdentity::connectedUnitIPAddressActual() const {
  return mDiscovery ? RecordText(mDiscovery->mActualIPAddress) : QString();
}
QString cUnitIdentity::connectedUnitSubnet() const { return mDiscovery ? RecordText(mDiscovery->mSubnetMask) : QString(); }
QString cUnitIdentity::connectedUnitGateway() const { return mDiscovery ? RecordText(mDiscovery->mGateway) : QString(); }
QString cUnitIdentity::connectedUnitDNS1() const { return mDiscovery ? RecordText(mDiscovery->mDNS1) : QString(); }
QString cUnitIdentity::connectedUnitDNS2() const { return mDiscovery ? RecordText(mDiscovery->mDNS2) : QString(); }
QString cUnitIdentity::connectedUnitFirmwareVersion() const {
  return mDiscovery ? RecordText(mDiscovery->mVersionText) : QString();
}
QString cUnitIdentity::connectedUnitM4Version() const {
  return mDiscovery ? RecordText(mDiscovery->mLPCVersion) : QString();
}
QString cUnitIdentity::connectedUnitMACAddress() const {
  return mDiscovery ? RecordText(mDiscovery->mMACAddress) : QString();
}

void cUnitIdentity::setDIPSwitchWarning(const QString& text) {
  if (text == mDIPSwitchWarning) return;
  mDIPSwitchWarning = text;
  emit dIPSwitchWarningChanged();
}

void cUnitIdentity::setDIPSwitchWarningShort(const QString& text) {
  if (text == mDIPSwitchWarningShort) return;
  mDIPSwitchWarningShort = text;
  emit dIPSwitchWarningChanged();
}

// Index i stands for switch i + 1. With indexes 0 and 2 set, the list is "1, 3", the short text ";
// DIP 1, 3 Set" and the long one "DIP Switches 1, 3 Set". With index 4 alone the long text is "DIP
// Switch 5 Set". Without a set switch, or without a record, both texts end up empty.
void cUnitIdentity::TakeDIPSwitches() {
  mDIPSwitchWarning.clear();
  QStringList set;
  for (int i = 0; i < 6; ++i)
    if (mDiscovery && mDiscovery->mDIPSwitches[i]) set.append(QString::number(i + 1));
  if (set.isEmpty()) {
    mDIPSwitchWarningShort.clear();
  } else {
    const QString list = set.join(QStringLiteral(", "));
    mDIPSwitchWarningShort = QStringLiteral("; DIP %1 Set").arg(list);
    mDIPSwitchWarning =
        (set.size() == 1 ? QStringLiteral("DIP Switch %1 Set") : QStringLiteral("DIP Switches %1 Set")).arg(list);
  }
  emit dIPSwitchWarningChanged();
}

bool cUnitIdentity::ChangeNetworkSettings(bool dhcp, const QString& address, const QString& subnet,
                                          const QString& gateway, const QString& dns1, const QString& dns2) {
  if (!mDiscovery) return false;
  {
    cSyscallLocker lock;
    const cDiscoveryObject& record = *mDiscovery;
    if (address == QLatin1String(record.mIPAddress) && subnet == QLatin1String(record.mSubnetMask) &&
        gateway == QLatin1String(record.mGateway) && dns1 == QLatin1String(record.mDNS1) &&
        dns2 == QLatin1String(record.mDNS2) && dhcp == record.mDHCPEnabled)
      return false;
    // The temporary byte arrays live until the end of this statement, so the pointers hold for the
    // call but must not be kept after it.
    mDiscovery->SetNetworkSettings(dhcp, address.toLatin1().constData(), subnet.toLatin1().constData(),
                                   gateway.toLatin1().constData(), dns1.toLatin1().constData(),
                                   dns2.toLatin1().constData());
  }
  // Emitted after the lock's scope has ended, so slots that read the record again run without it.
  emit recordChanged();
  return true;
}

bool cUnitIdentity::SendUnitName(const QByteArray& name) {
  if (!mDiscovery) return false;
  cSyscallLocker lock;
  mDiscovery->SetUnitName(name.constData());
  return true;
}

bool cUnitIdentity::SendReboot() {
  if (!mDiscovery) return false;
  cSyscallLocker lock;
  mDiscovery->RebootUnit();
  return true;
}
