/*
 * Answers each question about binding or sending in two steps: a build without confinement passes
 * the request through, a confined one checks it against the loopback range or substitutes a
 * loopback address. The one piece of changeable state is the listen address, shared by listeners
 * and outgoing connections and guarded by a mutex.
 */
#include "NetworkConfinement.h"

#include <QMutex>
#include <QMutexLocker>

#include "Trace.h"

namespace nNetworkConfinement {
namespace {

QMutex gMutex;
QHostAddress gListenAddress(QHostAddress::LocalHost);

bool InLoopbackRange(const QHostAddress& address) {
  bool ok = false;
  quint32 ipv4 = address.toIPv4Address(&ok);
  if (ok) return (ipv4 >> 24) == 127;
  return address == QHostAddress(QHostAddress::LocalHostIPv6);
}

}  // namespace

bool IsLoopbackOnly() {
#ifdef ZMX_LOOPBACK_ONLY
  return true;
#else
  return false;
#endif
}

QHostAddress ListenAddress(const QHostAddress& requested) {
  if (!IsLoopbackOnly()) return requested;
  if (InLoopbackRange(requested)) return requested;
  QMutexLocker locker(&gMutex);
  return gListenAddress;
}

bool SetLoopbackListenAddress(const QHostAddress& address) {
  bool ok = false;
  quint32 ipv4 = address.toIPv4Address(&ok);
  // Checked by IPv4 value, so ::1 is refused here although InLoopbackRange accepts it.
  if (!ok || (ipv4 >> 24) != 127) {
    ERR_TRACE("Listen address %s is not a loopback address", address.toString().toUtf8().constData());
    return false;
  }
  QMutexLocker locker(&gMutex);
  gListenAddress = address;
  return true;
}

QHostAddress OutgoingLocalAddress() {
  if (!IsLoopbackOnly()) return QHostAddress();
  QMutexLocker locker(&gMutex);
  return gListenAddress;
}

QHostAddress BroadcastAddress(const QHostAddress& requested) {
  if (!IsLoopbackOnly()) return requested;
  return QHostAddress(QStringLiteral("127.255.255.255"));
}

bool IsDestinationAllowed(const QHostAddress& address, const char* what) {
  if (!IsLoopbackOnly() || InLoopbackRange(address)) return true;
  ERR_TRACE("%s to %s refused: outside loopback", what ? what : "Traffic",
            address.toString().toUtf8().constData());
  return false;
}

bool IsHostAllowed(const QString& host, const char* what) {
  if (!IsLoopbackOnly()) return true;
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  // setAddress parses literals only and fails on a name, so no look-up takes place.
  if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol && InLoopbackRange(address))
    return true;
  ERR_TRACE("%s to %s refused: outside loopback", what ? what : "Traffic", host.toUtf8().constData());
  return false;
}

}  // namespace nNetworkConfinement
