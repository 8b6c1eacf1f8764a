/*
 * Exchanges frames with one peer over a datagram socket. Senders queue frames through the base
 * class; Transmit takes a batch and writes each frame as its own datagram, while
 * ReadPendingDatagrams filters by sender and feeds what it accepts to the base parser, which calls
 * back into the message handlers. Messages go on to DeliverReceivedMessage, utility data to the
 * installed table. Traffic needs SetRemotePortNumber first, since a zero remote port stops it both
 * ways, and it ends for good with UDPDisconnect.
 */
#include "UDPConnection.h"

#include "NetworkConfinement.h"
#include "NetworkFront.h"
#include "Trace.h"

namespace {
std::atomic<cUDPConnectionTable*> gUDPConnectionTable{nullptr};
std::atomic<UWORD> gServerPortBase{cUDPConnection::DEFAULT_SERVER_PORT_BASE};

// False unless both addresses convert to IPv4; an IPv4-mapped IPv6 address equals its plain form.
bool SameIPv4(const QHostAddress& a, const QHostAddress& b) {
  bool okA = false;
  bool okB = false;
  const quint32 ipA = a.toIPv4Address(&okA);
  const quint32 ipB = b.toIPv4Address(&okB);
  return okA && okB && ipA == ipB;
}
}  // namespace

void SetUDPConnectionTable(cUDPConnectionTable* table) { gUDPConnectionTable.store(table); }
cUDPConnectionTable* GetUDPConnectionTable() { return gUDPConnectionTable.load(); }

quint16 cUDPConnection::ServerLocalPort(UWORD connectionId) {
  return quint16(gServerPortBase.load() + connectionId);
}
void cUDPConnection::SetServerPortBase(UWORD base) { gServerPortBase.store(base); }
UWORD cUDPConnection::GetServerPortBase() { return gServerPortBase.load(); }

cUDPConnection::cUDPConnection(UWORD connectionId, QHostAddress peer, quint16 localPort)
    : cConnectionBaseQt(nullptr), mSocket(this), mPeer(peer), mLocalPort(0), mRemotePort(0) {
  SetConnectionId(connectionId);
  const QHostAddress bindAddress = nNetworkConfinement::ListenAddress(QHostAddress(QHostAddress::AnyIPv4));
  bool bound = mSocket.bind(bindAddress, localPort, QAbstractSocket::DontShareAddress);
  if (!bound) {
    DIAG_TRACE("UDP Bind on %d Failed. Trying to use ephemeral port", int(localPort));
    bound = mSocket.bind(bindAddress, 0, QAbstractSocket::DontShareAddress);
    if (!bound) ERR_TRACE("UDP Bind Failed.");
  }
  // May differ from the requested port after the fallback; 0 means that nothing is bound.
  if (bound) mLocalPort = mSocket.localPort();
  connect(&mSocket, &QUdpSocket::readyRead, this, &cUDPConnection::ReadPendingDatagrams);
}

cUDPConnection::~cUDPConnection() { mDisconnectStarted.store(true); }

void cUDPConnection::SetRemotePortNumber(UWORD port, bool registerForLostComms) {
  mRemotePort.store(port);
  if (registerForLostComms) {
    if (cUDPConnectionTable* table = gUDPConnectionTable.load()) table->RegisterConnectionWithLostComms(mConnectionId);
  }
}

void cUDPConnection::SendVIDurMessage(const cVIDurMessage& message) {
  if (SendingStopped()) return;
  AddMessageToTransmitQueue(message, NetworkIsConnectionVIDurV2(message.mConnectionId));
}

void cUDPConnection::SendUtilMessage(const UBYTE* data, UWORD length) {
  if (SendingStopped()) return;
  AddMessageToTransmitQueue(data, length);
}

void cUDPConnection::UDPDisconnect(bool) {
  // The exchange lets only the first caller go on to close the socket.
  if (mDisconnectStarted.exchange(true)) return;
  disconnect(&mSocket, &QUdpSocket::readyRead, this, &cUDPConnection::ReadPendingDatagrams);
  if (mSocket.isOpen()) mSocket.close();
}

void cUDPConnection::Transmit() {
  if (!TakeTransmitBatch(mWriting)) return;
  const quint16 remotePort = mRemotePort.load();
  // When sending is not allowed the batch is still taken and cleared, so its frames are dropped
  // instead of piling up.
  const bool allowed = !mDisconnectStarted.load() && remotePort != 0 &&
                       nNetworkConfinement::IsDestinationAllowed(mPeer, "Datagram");
  // Frames lie back to back: ends of 12 and 30 give one datagram of 12 bytes (0 to 11) and one of
  // 18 bytes (12 to 29).
  ULONG start = 0;
  for (ULONG end : mWriting.mFrameEnds) {
    if (allowed) {
      const qint64 size = qint64(end - start);
      const qint64 written =
          mSocket.writeDatagram(reinterpret_cast<const char*>(mWriting.mBytes.data() + start), size, mPeer, remotePort);
      if (written != size) {
        const QAbstractSocket::SocketError error = mSocket.error();
        // These two kinds of error are left untraced; the frame is lost in either case, without a
        // retry.
        if (error != QAbstractSocket::NetworkError && error != QAbstractSocket::TemporaryError) {
          ERR_TRACE("Error writing datagram %ld %lu %d", long(written), static_cast<unsigned long>(size), int(error));
        }
      }
    }
    start = end;
  }
  mWriting.Clear();
}

void cUDPConnection::ReadPendingDatagrams() {
  while (mSocket.hasPendingDatagrams()) {
    const qint64 pending = mSocket.pendingDatagramSize();
    // The buffer only grows and is reused between calls; it holds at least one byte even for an
    // empty datagram.
    if (mDatagram.size() < size_t(pending > 0 ? pending : 1)) mDatagram.resize(size_t(pending > 0 ? pending : 1));
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 n = mSocket.readDatagram(mDatagram.data(), qint64(mDatagram.size()), &sender, &senderPort);
    // An empty datagram has been consumed, so the loop goes on; a failed read ends it, as the same
    // datagram could be reported as pending forever.
    if (n <= 0) {
      if (n < 0) break;
      continue;
    }
    const UWORD remotePort = mRemotePort.load();
    // Datagrams from elsewhere, or arriving before the remote port is known, are read and
    // discarded.
    if (remotePort == 0 || senderPort != remotePort || !SameIPv4(sender, mPeer)) continue;
    // One datagram is one whole frame: a damaged one cannot swallow the next.
    ResetReceiveState();
    MessageReceived(reinterpret_cast<UBYTE*>(mDatagram.data()), ULONG(n));
  }
}

void cUDPConnection::VIDurMessageReceived(cVIDurMessage& message) { DeliverReceivedMessage(message, mConnectionId); }

// Passed on like other utility data; this side does not act on a goodbye itself.
void cUDPConnection::CheckDisconnectMessage(UBYTE* data, UWORD length) { UtilMessageReceived(data, length); }

void cUDPConnection::UtilMessageReceived(UBYTE* data, UWORD length) {
  if (length == 0) {
    DIAG_TRACE("Empty utility datagram ignored on connection %d", int(mConnectionId));
    return;
  }
  if (cUDPConnectionTable* table = gUDPConnectionTable.load()) table->UtilityMessageReceived(data, length, mConnectionId);
}
