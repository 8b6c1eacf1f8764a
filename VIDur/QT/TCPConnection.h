#pragma once
// One VIDur connection over a connected QTcpSocket: framing into the transmit queue,
// parsing of received bytes, the hello exchange (datagram ports, V2 agreement) and the
// goodbye. Lives on the thread of its socket; SendVIDurMessage/SendUtilMessage may be
// called from any thread. While the connection has nothing queued or unwritten, a
// sender writes its frame to a duplicate of the socket's descriptor itself (see
// cConnectionBaseQt); the duplicate is closed as soon as the socket leaves the
// connected state, so it never outlives the connection.
#include <QTcpSocket>
#include <atomic>

#include "ConnectionBaseQt.h"

namespace nVIDurUtil {
static const UBYTE PROTOCOL_VERSION = 3;
static const UBYTE HELLO = 1;
static const UBYTE HELLO_ACK = 2;
static const UBYTE KEEP_ALIVE = 3;
static const UBYTE V2_HELLO = 4;
static const UBYTE V2_HELLO_ACK = 5;
}  // namespace nVIDurUtil

class cTCPConnection : public cConnectionBaseQt {
  Q_OBJECT
public:
  static constexpr int BYE_WRITE_TIMEOUT_MS = 30000;
  static constexpr int RECEIVE_CHUNK_SIZE = 16384;
  // Bytes the socket reads ahead of the parser; reading stops there while paused.
  static constexpr qint64 SOCKET_READ_BUFFER_SIZE = 64 * 1024;
  // A batch buffer that grew beyond this is given back after its write.
  static constexpr size_t KEPT_TRANSMIT_CAPACITY = 256 * 1024;

  cTCPConnection(QTcpSocket& socket, UWORD connectionId);
  ~cTCPConnection() override;

  // Any thread. write, and the result: see cConnectionBaseQt::AddMessageToTransmitQueue.
  bool SendVIDurMessage(const cVIDurMessage& message, eWrite write = WRITE_NOW);
  void SendUtilMessage(const UBYTE* data, UWORD length);
  void SendHello(UWORD udpPort);
  void SendHelloAck(UWORD udpPort);
  void SendV2Hello();
  void SendV2HelloAck();

  // Connection's thread. Runs once; without abort a goodbye is written first.
  void TCPDisconnect(bool abort);

  void SetTransmitBlocked(bool blocked);
  bool IsTransmitBlocked() const { return mTransmitBlocked.load(); }
  bool IsVIDurV2() const { return mVIDurV2.load(); }
  bool IsHelloComplete() const { return mHelloComplete.load(); }
  bool IsByeSent() const { return mByeSent.load(); }
  bool IsByeReceived() const { return mByeReceived.load(); }
  QTcpSocket& GetSocket() { return mSocket; }
  // Reading stopped because the connection's queued messages exceed its quota.
  bool IsReadingPaused() const { return mReadingPaused.load(); }
  // Connection's thread: reading goes on (the router drained the connection's account).
  void ResumeReading();

signals:
  void TCPConnectionDisconnected();
  void HelloReceived(UWORD RemoteUDPPort);
  void HelloAckReceived(UWORD RemoteUDPPort);

public slots:
  void Transmit() override;
  void Receive();

protected:
  void VIDurMessageReceived(cVIDurMessage& message) override;
  void UtilMessageReceived(UBYTE* data, UWORD length) override;
  void CheckDisconnectMessage(UBYTE* data, UWORD length) override;

private:
  // Queue entries are no longer accepted (goodbye sent, socket closed, writing failed).
  bool SendingStopped() const { return mByeSent.load() || mTransmitBlocked.load(); }
  void ReceiveChunks();
  void SocketStateChanged(QAbstractSocket::SocketState state);
  void SocketBytesWritten();
  void SendUtil2(UBYTE type);
  void SendUtil4(UBYTE type, UWORD port);

  QTcpSocket& mSocket;
  // Bytes read and not parsed yet (parsing stops while reading is paused).
  std::vector<UBYTE> mReceiveBuffer;
  ULONG mReceiveOffset = 0;
  ULONG mReceiveLength = 0;
  bool mPauseRequested = false;
  bool mInReceive = false;
  std::atomic<bool> mReadingPaused{false};
  std::atomic<bool> mByeSent;
  std::atomic<bool> mByeReceived;
  std::atomic<bool> mTransmitBlocked;
  std::atomic<bool> mVIDurV2;
  std::atomic<bool> mHelloComplete;
};
