#pragma once
// Which local IPv4 addresses discovery uses: where announcements go, which
// addresses the find-request sockets bind to, where requests are sent and
// where the discovery listeners bind.
//
// With ZMX_LOOPBACK_ONLY the loopback provider is the default: 127.0.0.1 with
// broadcast 127.255.255.255. A unicast to 127.0.0.1 reaches only one of several
// sockets sharing a port; the loopback broadcast reaches all of them, and only
// sockets bound to the wildcard or to 127.255.255.255 itself receive it, which is
// why the listeners bind to the broadcast address while confined.
#include <QHostAddress>
#include <QList>
#include <memory>

struct sInterfaceAddress {
  QHostAddress address;    // local address
  QHostAddress broadcast;  // broadcast address of its network
};

// One interface as the operating system reports it.
struct sNetworkInterfaceInfo {
  bool valid = false;
  QList<sInterfaceAddress> entries;  // every address entry, any protocol
};

class cInterfaceProvider {
public:
  virtual ~cInterfaceProvider() = default;

  // One announcement goes to the broadcast address of each entry.
  virtual QList<sInterfaceAddress> AnnouncementEntries() const = 0;
  // One find-request socket is bound to each of these (port 0).
  virtual QList<QHostAddress> RequestSourceAddresses() const = 0;
  // Destination of find requests.
  virtual QHostAddress RequestDestination() const = 0;
  // Address the announcement and request listeners bind to.
  virtual QHostAddress ListenAddress() const = 0;
};

// Every valid interface of the system; 127.0.0.1 is left out.
class cSystemInterfaceProvider : public cInterfaceProvider {
public:
  QList<sInterfaceAddress> AnnouncementEntries() const override;
  QList<QHostAddress> RequestSourceAddresses() const override;
  QHostAddress RequestDestination() const override;  // 255.255.255.255
  QHostAddress ListenAddress() const override;       // any IPv4 address

protected:
  // The interfaces as the system lists them.
  virtual QList<sNetworkInterfaceInfo> Interfaces() const;
};

// Loopback only: 127.0.0.1 with broadcast 127.255.255.255.
class cLoopbackInterfaceProvider : public cInterfaceProvider {
public:
  QList<sInterfaceAddress> AnnouncementEntries() const override;
  QList<QHostAddress> RequestSourceAddresses() const override;
  QHostAddress RequestDestination() const override;  // 127.255.255.255
  QHostAddress ListenAddress() const override;       // 127.255.255.255
};

namespace nInterfaceProvider {

// The provider discovery uses now. Default: loopback when the build is confined
// (or ZMX_DISCOVERY_TARGETS=loopback is set in the environment), else the system's.
std::shared_ptr<const cInterfaceProvider> Current();
// Replaces the provider; nullptr restores the default. Every datagram still
// passes nNetworkConfinement::IsDestinationAllowed before it is sent.
void SetCurrent(std::shared_ptr<const cInterfaceProvider> provider);

}  // namespace nInterfaceProvider
