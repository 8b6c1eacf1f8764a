#pragma once
// One thread per VIDur connection. The controller is the connection table's handle and
// lives on the main thread; the worker lives on the connection's own thread and owns
// the socket, the TCP side and the datagram side. The client kind opens a connection
// to a named host, the server kind serves a socket the TCP server accepted. Both
// report the end of their connection exactly once.
#include <QHostAddress>
#include <QMutex>
#include <QTcpSocket>
#include <QWaitCondition>
#include <atomic>
#include <string>

#include "ConnectionBaseQt.h"
#include "ThreadController.h"
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cTCPConnection;
class cUDPConnection;
class QTimer;

namespace nConnectionThreads {
static const UWORD VIDUR_TCP_PORT = 51321;
// Output a peer may leave unread before the connection is dropped.
static const qint64 MAX_UNSENT_OUTPUT_BYTES = 16 * 1024 * 1024;
// Output all peers together may leave unread: beyond it, every peer holding more than
// STALLED_OUTPUT_BYTES of it is dropped, so stalled peers cannot multiply the cap.
static const qint64 MAX_TOTAL_UNSENT_OUTPUT_BYTES = 24 * 1024 * 1024;
static const qint64 STALLED_OUTPUT_BYTES = 1024 * 1024;
static const int UNSENT_OUTPUT_CHECK_MS = 250;
// An accepted connection that has not said hello within this time is closed.
static const int HELLO_TIMEOUT_MS = 10000;
}  // namespace nConnectionThreads

class cConnectionThreadWorkerBase : public cThreadWorker {
  Q_OBJECT
public:
  cConnectionThreadWorkerBase(UWORD connectionId, const std::string& hostName);
  ~cConnectionThreadWorkerBase() override;

  // Any thread.
  UWORD GetConnectionID() const { return mConnectionId; }
  std::string GetHostName();
  virtual std::string GetHostDescription();
  QHostAddress GetRemoteAddress();
  void SetHasLostComms(bool lost);
  bool HasLostComms();
  bool WasSocketErrorReported();
  int GetSocketError();
  bool IsConnectionVIDurV2();
  void DontRegisterForLostComms();
  bool ShouldRegisterForLostComms();
  // write, and the result: see cConnectionBaseQt::AddMessageToTransmitQueue.
  bool SendNetworkMessage(const cVIDurMessage& message, cConnectionBaseQt::eWrite write = cConnectionBaseQt::QUEUE);
  void WriteHeldFrames();
  // A sender that held frames keeps the worker alive until it has written them: the
  // pin is taken while the connection is in its table (under the registry lock), and
  // the destructor waits for the last unpin. The unpin is the sender's last access.
  void PinForWriter() { mWriterPins.fetch_add(1); }
  void UnpinForWriter() { mWriterPins.fetch_sub(1); }
  void SendNetworkDatagramMessage(const cVIDurMessage& message);
  void SendNetworkDatagramMessage(UBYTE* data, UWORD length);
  // Bytes written to the socket and not yet accepted by the peer, as last measured.
  qint64 GetUnsentOutput() const { return mUnsentOutput.load(); }

  // Limit of unsent output for every connection (tests lower it).
  static void SetMaxUnsentOutput(qint64 bytes);
  static qint64 GetMaxUnsentOutput();
  // Limit of the unsent output of all connections together; 0 restores the default.
  static void SetMaxTotalUnsentOutput(qint64 bytes);
  // Unsent output of all connections, as last measured.
  static qint64 GetTotalUnsentOutput();
  // Time an accepted connection has for its hello (tests shorten it); 0: the default.
  static void SetHelloTimeout(int milliseconds);

signals:
  void ConnectionThreadDisconnected(UWORD ConnectionID);
  // The TCP side is set up (both kinds).
  void ConnectionThreadConnected(UWORD ConnectionID);
  void CallDisconnectedSignal();

public slots:
  void CallDisconnectedSlot();
  // The router drained this connection's queued messages: reading goes on.
  void ResumeReading();
  // Ends both sides on this thread (a goodbye unless communication was lost), then
  // quits the thread. Used when the table retires the connection.
  void Shutdown();

protected:
  void InitTCPConnection(cTCPConnection* tcp);
  void InitUDPConnection(cUDPConnection* udp);
  void DestroyTCPConnection(bool abort);
  void DestroyUDPConnection(bool lostComms);
  void SetHostName(const std::string& host);
  void SetSocketError(int error);
  void SetSocketErrorReported();
  // Both sides gone, the end reported as done; the disconnection diagnostic once.
  void TearDown();
  // Whether TearDown traces "<desc> Disconnected (VIDur)".
  virtual bool ShouldTraceDisconnection() { return true; }
  // Measures the socket's unsent output and drops the peer beyond the cap.
  void StartOutputWatch(QTcpSocket* socket);
  // Access to the sides on the worker's own thread.
  cTCPConnection* TCPSide();
  cUDPConnection* UDPSide();

private slots:
  void CheckUnsentOutput();

private:
  const UWORD mConnectionId;
  bool mDisconnectSignalled;
  bool mTornDown;
  QMutex mLostCommsLock;
  bool mHasLostComms;
  bool mOutputOverflow;
  QMutex mRegisterLock;
  bool mRegisterForLostComms;
  QMutex mHostNameLock;
  std::string mHostName;
  QMutex mTCPLock;
  cTCPConnection* mTCPConnection;
  QHostAddress mRemoteAddress;  // mTCPLock
  QMutex mUDPLock;
  cUDPConnection* mUDPConnection;
  QMutex mSocketErrorLock;
  bool mSocketErrorReported;
  int mSocketError;
  QTcpSocket* mWatchedSocket;
  QTimer* mOutputTimer;
  std::atomic<qint64> mUnsentOutput;
  qint64 mCountedUnsent = 0;  // this connection's part of the total
  std::atomic<qint64> mQueuedSinceCheck;
  std::atomic<bool> mCheckRequested;
  std::atomic<int> mWriterPins{0};
};

class cClientConnectionThreadWorker : public cConnectionThreadWorkerBase {
  Q_OBJECT
public:
  cClientConnectionThreadWorker(UWORD connectionId, const std::string& hostName);
  ~cClientConnectionThreadWorker() override;

  void InitOnThread() override;

  // Any thread.
  bool IsSocketConnected();
  void WaitForSocketAttemptingConnection();
  // False when the attempt had not finished within timeoutMs.
  bool WaitForSocketAttemptingConnection(int timeoutMs);
  int GetSocketErrorValue();
  bool DidHostNameResolve();

  // Resolves a host text into the address and TCP port to connect to.
  static bool ResolveHostName(const std::string& host, QHostAddress& address, UWORD& port);

signals:
  void AbortPendingConnectionAttemptRequested();

public slots:
  void AbortPendingConnectionAttempt();

private slots:
  void TCPSocketConnected();
  void TCPSocketError(QAbstractSocket::SocketError error);
  void RemoteUDPPortReceived(UWORD port);

protected:
  bool ShouldTraceDisconnection() override;

private:
  void SetFinishedAttemptingConnection();

  QTcpSocket* mSocket;
  QMutex mConnectedLock;
  bool mSocketConnected;
  QMutex mAttemptLock;
  QWaitCondition mAttemptCondition;
  bool mFinishedAttemptingConnection;
  std::atomic<int> mSocketErrorValue;
  std::atomic<bool> mHostNameResolved;
  bool mRemotePortReceived;
};

class cServerConnectionThreadWorker : public cConnectionThreadWorkerBase {
  Q_OBJECT
public:
  cServerConnectionThreadWorker(UWORD connectionId, qintptr socketDescriptor);
  ~cServerConnectionThreadWorker() override;

  void InitOnThread() override;
  std::string GetHostDescription() override;

private slots:
  void TCPSocketError(QAbstractSocket::SocketError error);
  void RemoteUDPPortReceived(UWORD port);
  void HelloTimedOut();

private:
  qintptr mSocketDescriptor;
  QTcpSocket* mSocket;
  QMutex mPeerLock;
  std::string mPeer;
};

class cConnectionThreadControllerBase : public cThreadController {
  Q_OBJECT
public:
  cConnectionThreadControllerBase(QThread::Priority priority, cConnectionThreadWorkerBase* worker);
  ~cConnectionThreadControllerBase() override;

  void Start();
  // Ends the thread's loop; the worker tears down as it is deleted on its thread.
  void Quit();
  void Wait();
  // Asks the worker to end the connection on its thread; the thread finishes afterwards.
  // Only the first end (this or Quit) counts: once the thread may be finishing, nothing
  // more is posted to the worker. Called on the controller's thread.
  void Shutdown();

  UWORD GetConnectionID();
  std::string GetHostName();
  std::string GetHostDescription();
  QHostAddress GetRemoteAddress();
  void SetHasLostComms(bool lost);
  bool WasSocketErrorReported();
  int GetSocketError();
  bool IsConnectionVIDurV2();
  void DontRegisterForLostComms();
  bool SendNetworkMessage(const cVIDurMessage& message, cConnectionBaseQt::eWrite write = cConnectionBaseQt::QUEUE);
  // The worker, pinned for a sender that held frames (see PinForWriter).
  cConnectionThreadWorkerBase* PinWorkerForWriter();
  void SendNetworkDatagramMessage(const cVIDurMessage& message);
  void SendNetworkDatagramMessage(UBYTE* data, UWORD length);
  // Output the peer has not taken yet, as last measured on the connection's thread.
  qint64 GetUnsentOutput();
  // Any thread: the worker reads on (queued to its thread).
  void ResumeReading();

signals:
  void ConnectionThreadDisconnected(UWORD ConnectionID);
  void ConnectionThreadConnected(UWORD ConnectionID);

protected:
  cConnectionThreadWorkerBase* mWorker;

private:
  std::atomic<bool> mEndAsked{false};
};

class cClientConnectionThreadController : public cConnectionThreadControllerBase {
  Q_OBJECT
public:
  cClientConnectionThreadController(UWORD connectionId, const std::string& hostName);
  ~cClientConnectionThreadController() override;

  bool IsSocketConnected();
  void WaitForSocketAttemptingConnection();
  bool WaitForSocketAttemptingConnection(int timeoutMs);
  int GetSocketErrorValue();
  bool DidHostNameResolve();
  void AbortPendingConnectionAttempt();

private:
  cClientConnectionThreadWorker* Client() { return static_cast<cClientConnectionThreadWorker*>(mWorker); }
};

class cServerConnectionThreadController : public cConnectionThreadControllerBase {
  Q_OBJECT
public:
  cServerConnectionThreadController(UWORD connectionId, qintptr socketDescriptor);
  ~cServerConnectionThreadController() override;
};
