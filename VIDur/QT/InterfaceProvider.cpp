/*
 * Decides which addresses unit discovery announces to, sends requests from and listens on. One
 * provider reads the machine's real interfaces, the other returns fixed loopback addresses.
 * Current creates the default provider on first use and keeps it until SetCurrent replaces it;
 * both work under one mutex.
 */
#include "InterfaceProvider.h"

#include <QAbstractSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include "NetworkConfinement.h"

namespace {

const QHostAddress kLoopbackAddress(QStringLiteral("127.0.0.1"));
const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));

bool IsUsableIPv4(const QHostAddress& address) {
  return !address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol &&
         address != kLoopbackAddress;
}

QMutex gProviderMutex;
std::shared_ptr<const cInterfaceProvider> gProvider;

std::shared_ptr<const cInterfaceProvider> DefaultProvider() {
  // Read when a default provider is created, so a later change of the variable does not affect the
  // one in use. The match is exact, including case.
  if (nNetworkConfinement::IsLoopbackOnly() || qgetenv("ZMX_DISCOVERY_TARGETS") == "loopback")
    return std::make_shared<cLoopbackInterfaceProvider>();
  return std::make_shared<cSystemInterfaceProvider>();
}

}  // namespace

QList<sNetworkInterfaceInfo> cSystemInterfaceProvider::Interfaces() const {
  QList<sNetworkInterfaceInfo> result;
  const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& networkInterface : interfaces) {
    sNetworkInterfaceInfo info;
    // Invalid interfaces stay in the list with their flag; the two methods below skip them.
    info.valid = networkInterface.isValid();
    const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) info.entries.append({entry.ip(), entry.broadcast()});
    result.append(info);
  }
  return result;
}

QList<sInterfaceAddress> cSystemInterfaceProvider::AnnouncementEntries() const {
  QList<sInterfaceAddress> result;
  const QList<sNetworkInterfaceInfo> interfaces = Interfaces();
  for (const sNetworkInterfaceInfo& info : interfaces) {
    if (!info.valid) continue;
    for (const sInterfaceAddress& entry : info.entries)
      if (IsUsableIPv4(entry.address)) result.append(entry);
  }
  return result;
}

QList<QHostAddress> cSystemInterfaceProvider::RequestSourceAddresses() const {
  QList<QHostAddress> result;
  const QList<sNetworkInterfaceInfo> interfaces = Interfaces();
  for (const sNetworkInterfaceInfo& info : interfaces) {
    if (!info.valid) continue;
    for (const sInterfaceAddress& entry : info.entries)
      if (IsUsableIPv4(entry.address) && entry.address != QHostAddress(QHostAddress::AnyIPv4))
        result.append(entry.address);
  }
  return result;
}

QHostAddress cSystemInterfaceProvider::RequestDestination() const {
  return QHostAddress(QHostAddress::Broadcast);
}

QHostAddress cSystemInterfaceProvider::ListenAddress() const { return QHostAddress(QHostAddress::AnyIPv4); }

QList<sInterfaceAddress> cLoopbackInterfaceProvider::AnnouncementEntries() const {
  return {{kLoopbackAddress, kLoopbackBroadcast}};
}

// The program's own loopback address, as the confinement chose it.
QList<QHostAddress> cLoopbackInterfaceProvider::RequestSourceAddresses() const {
  return {nNetworkConfinement::ListenAddress(QHostAddress(QHostAddress::AnyIPv4))};
}

QHostAddress cLoopbackInterfaceProvider::RequestDestination() const { return kLoopbackBroadcast; }

// Same address as RequestDestination, so a listener bound here gets the requests broadcast over
// loopback.
QHostAddress cLoopbackInterfaceProvider::ListenAddress() const { return kLoopbackBroadcast; }

namespace nInterfaceProvider {

// The caller shares ownership, so a provider it holds stays alive even if SetCurrent replaces it
// meanwhile.
std::shared_ptr<const cInterfaceProvider> Current() {
  QMutexLocker locker(&gProviderMutex);
  if (!gProvider) gProvider = DefaultProvider();
  return gProvider;
}

void SetCurrent(std::shared_ptr<const cInterfaceProvider> provider) {
  QMutexLocker locker(&gProviderMutex);
  // Null brings back the default, chosen afresh from the confinement and the environment.
  // DefaultProvider runs with the mutex held, so it must not call Current.
  gProvider = provider ? std::move(provider) : DefaultProvider();
}

}  // namespace nInterfaceProvider
