#pragma once
// The one choke point for where this program may listen and send.
// With ZMX_LOOPBACK_ONLY every listener binds to a loopback address, discovery
// broadcasts go to 127.255.255.255 and any other destination is refused with a trace.
#include <QHostAddress>

namespace nNetworkConfinement {

bool IsLoopbackOnly();

// Address listeners and every datagram socket bind to in place of `requested` (Any, a
// host address ...); a loopback address (the discovery listeners' 127.255.255.255) stays.
QHostAddress ListenAddress(const QHostAddress& requested);
// Replaces the listen address used while confined; must lie in 127.0.0.0/8.
// Returns false (and changes nothing) for any other address.
bool SetLoopbackListenAddress(const QHostAddress& address);

// Local address an outgoing connection binds to while confined, so that its stream and
// its datagrams leave from one address; a null address (no bind) otherwise.
QHostAddress OutgoingLocalAddress();

// Broadcast address discovery sends to in place of `requested`.
QHostAddress BroadcastAddress(const QHostAddress& requested);

// True when a connection or datagram to `address` may leave; otherwise traces
// "<what> to <address> refused: outside loopback" and returns false.
bool IsDestinationAllowed(const QHostAddress& address, const char* what);
// The same for a host as a URL names it, checked without a look-up: an IPv4 literal in
// 127.0.0.0/8 or "localhost"; any other name is refused with the same trace.
bool IsHostAllowed(const QString& host, const char* what);

}  // namespace nNetworkConfinement
