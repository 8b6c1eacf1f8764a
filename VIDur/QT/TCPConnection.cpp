#include "TCPConnection.h"

#include <QMetaObject>
#include <QMetaType>

#include "RegistryRouter.h"
#include "Trace.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

cTCPConnection::cTCPConnection(QTcpSocket& socket, UWORD connectionId)
    : cConnectionBaseQt(nullptr),
      mSocket(socket),
      mReceiveBuffer(RECEIVE_CHUNK_SIZE),
      mByeSent(false),
      mByeReceived(false),
      mTransmitBlocked(false),
      mVIDurV2(false),
      mHelloComplete(false) {
  qRegisterMetaType<UWORD>("UWORD");
  SetConnectionId(connectionId);
  // The socket reads ahead only this far: a connection that stops reading leaves the
  // rest with the peer.
  mSocket.setReadBufferSize(SOCKET_READ_BUFFER_SIZE);
  connect(&mSocket, &QTcpSocket::readyRead, this, &cTCPConnection::Receive);
  connect(&mSocket, &QTcpSocket::disconnected, this, &cTCPConnection::TCPConnectionDisconnected);
  connect(&mSocket, &QTcpSocket::stateChanged, this, &cTCPConnection::SocketStateChanged, Qt::DirectConnection);
  connect(&mSocket, &QTcpSocket::bytesWritten, this, &cTCPConnection::SocketBytesWritten, Qt::DirectConnection);
#ifdef Q_OS_UNIX
  if (mSocket.state() == QAbstractSocket::ConnectedState && mSocket.socketDescriptor() >= 0) {
    const int fd = ::fcntl(int(mSocket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      AllowWritesByCallers(fd);
      if (mSocket.bytesToWrite() == 0) WritesIdle();
    }
  }
#endif
  // Bytes that arrived before we were listening would otherwise wait for the next read.
  if (mSocket.bytesAvailable() > 0) QMetaObject::invokeMethod(this, "Receive", Qt::QueuedConnection);
}

cTCPConnection::~cTCPConnection() = default;

void cTCPConnection::SetTransmitBlocked(bool blocked) {
  if (blocked) StopWritesByCallers();
  mTransmitBlocked.store(blocked);
}

void cTCPConnection::SocketStateChanged(QAbstractSocket::SocketState state) {
  if (state != QAbstractSocket::ConnectedState) StopWritesByCallers();
}

void cTCPConnection::SocketBytesWritten() {
  // The socket's own buffer has drained: senders may write again.
  if (mSocket.bytesToWrite() == 0 && CallerWriteDescriptor() >= 0 && !SendingStopped()) WritesIdle();
}

bool cTCPConnection::SendVIDurMessage(const cVIDurMessage& message, eWrite write) {
  if (SendingStopped()) return false;
  bool useV2 = mVIDurV2.load();
  if (!mHelloComplete.load() &&
      (message.mDestination >= 0x10000 || message.mSource >= 0x10000 || message.mMethod >= 0x10000)) {
    useV2 = true;  // a V1 frame would cut these fields
  }
  return AddMessageToTransmitQueue(message, useV2, write);
}

void cTCPConnection::SendUtilMessage(const UBYTE* data, UWORD length) {
  if (SendingStopped()) return;
  AddMessageToTransmitQueue(data, length);
}

void cTCPConnection::SendUtil2(UBYTE type) {
  const UBYTE payload[2] = {type, nVIDurUtil::PROTOCOL_VERSION};
  SendUtilMessage(payload, sizeof(payload));
}

void cTCPConnection::SendUtil4(UBYTE type, UWORD port) {
  const UBYTE payload[4] = {type, nVIDurUtil::PROTOCOL_VERSION, UBYTE(port >> 8), UBYTE(port)};
  SendUtilMessage(payload, sizeof(payload));
}

void cTCPConnection::SendHello(UWORD udpPort) { SendUtil4(nVIDurUtil::HELLO, udpPort); }
void cTCPConnection::SendHelloAck(UWORD udpPort) { SendUtil4(nVIDurUtil::HELLO_ACK, udpPort); }
void cTCPConnection::SendV2Hello() { SendUtil2(nVIDurUtil::V2_HELLO); }
void cTCPConnection::SendV2HelloAck() { SendUtil2(nVIDurUtil::V2_HELLO_ACK); }

void cTCPConnection::Transmit() {
  if (mTransmitBlocked.load() || mByeSent.load() || !mSocket.isOpen()) {
    // Nothing will ever write these frames.
    DiscardTransmitQueue();
    return;
  }
  if (!TakeTransmitBatch(mWriting)) return;
  // One write for the whole batch, without the queue lock: senders go on queuing.
  const char* bytes = reinterpret_cast<const char*>(mWriting.mBytes.data());
  const qint64 total = qint64(mWriting.mBytes.size());
  qint64 done = 0;
  bool failed = false;
#ifdef Q_OS_UNIX
  // Straight to the socket while its own buffer is empty: no write notification to
  // arm; what it does not take waits in that buffer.
  const int fd = CallerWriteDescriptor();
  if (fd >= 0 && mSocket.bytesToWrite() == 0) {
    while (done < total) {
      const ssize_t n = ::send(fd, bytes + done, size_t(total - done), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;  // full, or failed: the socket's own write meets the error
      }
      done += n;
    }
  }
#endif
  while (done < total) {
    const qint64 written = mSocket.write(bytes + done, total - done);
    if (written <= 0) {
      failed = true;
      break;
    }
    done += written;
  }
  mWriting.Clear();
  if (mWriting.mBytes.capacity() > KEPT_TRANSMIT_CAPACITY) {
    mWriting.mBytes.shrink_to_fit();
    mWriting.mFrameEnds.shrink_to_fit();
  }
  if (!failed && mSocket.bytesToWrite() == 0 && !SendingStopped()) WritesIdle();
  if (failed) {
    // The socket is unusable: stop queuing and drop what is left.
    mTransmitBlocked.store(true);
    DiscardTransmitQueue();
    ERR_TRACE("Error writing to connection %d: %s", int(mConnectionId),
              mSocket.errorString().toUtf8().constData());
    emit TCPConnectionDisconnected();
  }
}

void cTCPConnection::Receive() {
  // A goodbye's wait for its bytes may report more input: the outer call reads it.
  if (mReadingPaused.load() || mInReceive) return;
  mInReceive = true;
  ReceiveChunks();
  mInReceive = false;
}

void cTCPConnection::ReceiveChunks() {
  for (;;) {
    if (mReceiveOffset >= mReceiveLength) {
      const qint64 n = mSocket.read(reinterpret_cast<char*>(mReceiveBuffer.data()), qint64(mReceiveBuffer.size()));
      if (n <= 0) break;
      mReceiveOffset = 0;
      mReceiveLength = ULONG(n);
    }
    // After either side's goodbye everything is read and dropped unparsed.
    if (mByeReceived.load() || mDisconnectStarted.load()) {
      mReceiveOffset = mReceiveLength;
      continue;
    }
    mPauseRequested = false;
    mReceiveOffset += MessageReceived(mReceiveBuffer.data() + mReceiveOffset, mReceiveLength - mReceiveOffset);
    if (mPauseRequested) {
      cRegistryRouter* router = gRegistryRouter;
      if (router && router->PauseAccount(mConnectionId)) {
        // The socket keeps at most its read buffer; the peer holds the rest.
        mReadingPaused.store(true);
        return;
      }
    }
  }
}

void cTCPConnection::ResumeReading() {
  if (!mReadingPaused.exchange(false)) return;
  Receive();
}

void cTCPConnection::TCPDisconnect(bool abort) {
  if (mDisconnectStarted.exchange(true)) return;
  if (!abort) {
    if (mSocket.state() == QAbstractSocket::ConnectedState) {
      Transmit();  // what was queued before the goodbye leaves before it
      StopWritesByCallers();
      mByeSent.store(true);
      mSocket.write(GetByeMessage());
      mSocket.waitForBytesWritten(BYE_WRITE_TIMEOUT_MS);
    }
    mByeSent.store(true);
  } else {
    StopWritesByCallers();
    mByeSent.store(true);
    if (mSocket.isOpen()) mSocket.abort();
  }
  emit TCPConnectionDisconnected();
}

void cTCPConnection::VIDurMessageReceived(cVIDurMessage& message) {
  if (mByeReceived.load()) return;
  if (DeliverReceivedMessage(message, mConnectionId)) {
    mPauseRequested = true;
    StopParsingAfterFrame();
  }
}

void cTCPConnection::CheckDisconnectMessage(UBYTE* data, UWORD length) {
  if (mByeReceived.load()) return;
  if (length == 3 && data[0] == 'B' && data[1] == 'Y' && data[2] == 'E') {
    mByeReceived.store(true);
    ResetReceiveState();  // the rest of this read is not parsed
    if (!mByeSent.load()) TCPDisconnect(false);
    return;
  }
  UtilMessageReceived(data, length);
}

void cTCPConnection::UtilMessageReceived(UBYTE* data, UWORD length) {
  if (length == 0) {
    DIAG_TRACE("Empty utility message ignored on connection %d", int(mConnectionId));
    return;
  }
  const UBYTE type = data[0];
  UWORD needed = 0;
  switch (type) {
    case nVIDurUtil::HELLO:
    case nVIDurUtil::HELLO_ACK:
      needed = 4;
      break;
    case nVIDurUtil::V2_HELLO:
      needed = 2;
      break;
    case nVIDurUtil::V2_HELLO_ACK:
      needed = 1;
      break;
    default:
      return;  // not for the TCP side
  }
  if (length < needed) {
    DIAG_TRACE("Utility message type %d of %d bytes too short, ignored on connection %d", int(type),
               int(length), int(mConnectionId));
    return;
  }
  switch (type) {
    case nVIDurUtil::HELLO:
      if (data[1] == nVIDurUtil::PROTOCOL_VERSION) {
        mHelloComplete.store(true);
        mVIDurV2.store(false);
        emit HelloReceived(UWORD((data[2] << 8) | data[3]));
      } else {
        DIAG_TRACE("Connection attempted from unit using protocol version %d, no UDP connection established",
                   int(data[1]));
      }
      break;
    case nVIDurUtil::HELLO_ACK:
      if (data[1] == nVIDurUtil::PROTOCOL_VERSION) {
        mHelloComplete.store(true);
        mVIDurV2.store(false);
        emit HelloAckReceived(UWORD((data[2] << 8) | data[3]));
      } else {
        ERR_TRACE("CONNECTION HELLO received with version: %d", int(data[1]));
      }
      break;
    case nVIDurUtil::V2_HELLO:
      if (data[1] == nVIDurUtil::PROTOCOL_VERSION) {
        mVIDurV2.store(true);
        mHelloComplete.store(true);
        SendV2HelloAck();
      }
      break;
    case nVIDurUtil::V2_HELLO_ACK:
      mVIDurV2.store(true);
      mHelloComplete.store(true);
      break;
  }
}
