/*
 * Tries one TCP connection to an IPv4 address and turns the outcome into a single signal.
 * StartSignal queues Start, which arms the time limit and connects; then either TcpPingConnected
 * or the timer's AbortTcpPing gives the result. A refused or impossible connection is not reported
 * at once but when the time is up. mSocket is null once the socket is dropped, and mReported stops
 * a second result.
 */
#include "DottedIPAddressConnectionCheck.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

#include "NetworkConfinement.h"
#include "Trace.h"
#include "ConnectionThreads.h"
#include "VIDurTypes.h"

namespace {
const char GOODBYE_FRAME[] = {char(0xE0), 0x00, 0x03, 'B', 'Y', 'E', char(0xE7)};
quint16 gPort = nConnectionThreads::VIDUR_TCP_PORT;
}  // namespace

void cDottedIPAddressConnectionCheck::SetPortForTests(quint16 port) { gPort = port; }

cDottedIPAddressConnectionCheck::cDottedIPAddressConnectionCheck(const char* address, QObject* parent)
    : QObject(parent), mFinished(false), mConnected(false), mReported(false), mSocket(new QTcpSocket(this)),
      mTimer(new QTimer(this)), mAddress() {
  const size_t length = address ? strlen(address) : 0;
  if (length < sizeof(mAddress)) memcpy(mAddress, address, length);  // longer texts stay empty and fail
  mTimer->setSingleShot(true);
  mTimer->setTimerType(Qt::PreciseTimer);
  connect(mTimer, &QTimer::timeout, this, &cDottedIPAddressConnectionCheck::AbortTcpPing);
  connect(mSocket, &QTcpSocket::connected, this, &cDottedIPAddressConnectionCheck::TcpPingConnected);
  connect(mSocket, &QTcpSocket::disconnected, this, &cDottedIPAddressConnectionCheck::TcpPingDisconnected);
  connect(this, &cDottedIPAddressConnectionCheck::StartSignal, this, &cDottedIPAddressConnectionCheck::Start,
          Qt::QueuedConnection);
  // An object with a parent cannot change threads. The socket and the timer are children and move
  // along.
  if (parent == nullptr && QCoreApplication::instance()) moveToThread(QCoreApplication::instance()->thread());
}

cDottedIPAddressConnectionCheck::~cDottedIPAddressConnectionCheck() = default;

void cDottedIPAddressConnectionCheck::Start() {
  // Armed before the checks, because the early returns below leave it to the timer to report their
  // failure.
  mTimer->start(TIME_LIMIT_MS);
  QHostAddress address;
  if (!address.setAddress(QString::fromLatin1(mAddress)) || address.protocol() != QAbstractSocket::IPv4Protocol)
    return;  // reported as a failure when the time is up
  if (!nNetworkConfinement::IsDestinationAllowed(address, "Connection check")) return;
  mSocket->connectToHost(address, gPort, QIODevice::ReadWrite);
}

void cDottedIPAddressConnectionCheck::TcpPingConnected() {
  if (mSocket == nullptr || mReported) return;
  mSocket->write(GOODBYE_FRAME, sizeof(GOODBYE_FRAME));
  // Closes once the pending bytes are out; disconnected then leads to DropSocket, so mSocket is
  // not used after this line.
  mSocket->disconnectFromHost();
  mConnected = true;
  // One result per check: the time limit no longer applies.
  mTimer->stop();
  mReported = true;
  emit ConnectedSuccessSignal();
}

void cDottedIPAddressConnectionCheck::TcpPingDisconnected() { DropSocket(false); }

void cDottedIPAddressConnectionCheck::AbortTcpPing() {
  if (mSocket == nullptr) return;
  DropSocket(true);
  if (mReported) return;
  mReported = true;
  emit ConnectionFailureSignal();
}

void cDottedIPAddressConnectionCheck::DropSocket(bool now) {
  if (mSocket == nullptr) return;
  QTcpSocket* socket = mSocket;
  // Cleared before abort, which can emit disconnected and re-enter this method; the inner call
  // then finds null and returns.
  mSocket = nullptr;
  mFinished = true;
  if (now) {
    socket->abort();
    delete socket;
  } else {
    // Reached from the socket's own signal, so the socket has to outlive this call.
    socket->deleteLater();
  }
}
