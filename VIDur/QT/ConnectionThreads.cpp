/*
 * Runs network connections on worker threads: a worker owns the socket with its TCP and datagram
 * sides, and a controller lets other threads reach it. InitOnThread opens or adopts the socket, an
 * output watch measures what the peer leaves untaken, and the hello exchange supplies the datagram
 * ports. Loss of the connection is reported at most once through ConnectionThreadDisconnected;
 * Shutdown is posted to the worker, which closes both sides and quits its thread. Senders call
 * straight into the worker, so the pointers to both sides change only under mutexes, while the
 * count of unsent bytes is shared by all workers.
 */
#include "ConnectionThreads.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QTimer>

#include "NetworkConfinement.h"
#include "NetworkConnection.h"
#include "TCPConnection.h"
#include "Trace.h"
#include "UDPConnection.h"
#include "UnitFinder.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace nConnectionThreads;

namespace {

// Dotted text of an IPv4 address, also for IPv4-mapped IPv6 addresses.
QHostAddress AsIPv4(const QHostAddress& address) {
  bool ok = false;
  quint32 ipv4 = address.toIPv4Address(&ok);
  return ok ? QHostAddress(ipv4) : address;
}

std::string AddressText(const QHostAddress& address) { return AsIPv4(address).toString().toStdString(); }

std::atomic<qint64> gMaxUnsentOutput{MAX_UNSENT_OUTPUT_BYTES};
std::atomic<qint64> gMaxTotalUnsentOutput{MAX_TOTAL_UNSENT_OUTPUT_BYTES};
// Sum of the mCountedUnsent values of the workers. CheckUnsentOutput moves it by differences, so
// both must change together.
std::atomic<qint64> gTotalUnsentOutput{0};
QMutex gTotalUnsentOutputLock;  // around the budget check only; only the trace lock is taken under it
std::atomic<int> gHelloTimeoutMs{HELLO_TIMEOUT_MS};

void ResetTableTraceSuppression() {
  if (cNetworkConnection* table = cNetworkConnection::InstanceIfExists()) table->ResetTraceSuppression();
}

}  // namespace

// ---------------------------------------------------------------- worker base

cConnectionThreadWorkerBase::cConnectionThreadWorkerBase(UWORD connectionId, const std::string& hostName)
    : mConnectionId(connectionId),
      mDisconnectSignalled(false),
      mTornDown(false),
      mHasLostComms(false),
      mOutputOverflow(false),
      mRegisterForLostComms(true),
      mHostName(hostName),
      mTCPConnection(nullptr),
      mUDPConnection(nullptr),
      mSocketErrorReported(false),
      mSocketError(-1),
      mWatchedSocket(nullptr),
      mOutputTimer(nullptr),
      mUnsentOutput(0),
      mQueuedSinceCheck(0),
      mCheckRequested(false) {
  // Queued, so the report runs from the event loop after the handler that raised it has returned,
  // not in the middle of a socket callback.
  connect(this, &cConnectionThreadWorkerBase::CallDisconnectedSignal, this,
          &cConnectionThreadWorkerBase::CallDisconnectedSlot, Qt::QueuedConnection);
}

// The derived destructors have already run TearDown, so a late WriteHeldFrames finds no TCP side
// under the lock and returns. The wait keeps the worker object itself alive until the last pin is
// gone.
cConnectionThreadWorkerBase::~cConnectionThreadWorkerBase() {
  // A sender that held frames writes them (non-blocking) once it releases the registry
  // lock; it never waits for this thread meanwhile.
  for (int spins = 0; mWriterPins.load() > 0; ++spins) {
    // Yields for the first 100 rounds, then sleeps 100 microseconds a round, so a longer wait does
    // not keep a core busy.
    if (spins < 100)
      QThread::yieldCurrentThread();
    else
      QThread::usleep(100);
  }
  TearDown();
}

std::string cConnectionThreadWorkerBase::GetHostName() {
  QMutexLocker locker(&mHostNameLock);
  return mHostName;
}

std::string cConnectionThreadWorkerBase::GetHostDescription() { return GetHostName(); }

void cConnectionThreadWorkerBase::SetHostName(const std::string& host) {
  QMutexLocker locker(&mHostNameLock);
  mHostName = host;
}

// The stored address outlives the connection, so the pointer decides: the result is a null address
// before set-up and after DestroyTCPConnection.
QHostAddress cConnectionThreadWorkerBase::GetRemoteAddress() {
  QMutexLocker locker(&mTCPLock);
  return mTCPConnection ? mRemoteAddress : QHostAddress();
}

void cConnectionThreadWorkerBase::SetHasLostComms(bool lost) {
  QMutexLocker locker(&mLostCommsLock);
  mHasLostComms = lost;
}

bool cConnectionThreadWorkerBase::HasLostComms() {
  QMutexLocker locker(&mLostCommsLock);
  return mHasLostComms;
}

bool cConnectionThreadWorkerBase::WasSocketErrorReported() {
  QMutexLocker locker(&mSocketErrorLock);
  return mSocketErrorReported;
}

// Starts at -1, and SetSocketErrorReported sets only the flag. A client attempt that failed before
// connecting therefore reads as reported with -1 here; its code is in GetSocketErrorValue.
int cConnectionThreadWorkerBase::GetSocketError() {
  QMutexLocker locker(&mSocketErrorLock);
  return mSocketError;
}

void cConnectionThreadWorkerBase::SetSocketErrorReported() {
  QMutexLocker locker(&mSocketErrorLock);
  mSocketErrorReported = true;
}

void cConnectionThreadWorkerBase::SetSocketError(int error) {
  QMutexLocker locker(&mSocketErrorLock);
  mSocketErrorReported = true;
  mSocketError = error;
}

bool cConnectionThreadWorkerBase::IsConnectionVIDurV2() {
  // The flag is atomic; the pointer only changes under the lock.
  QMutexLocker locker(&mTCPLock);
  return mTCPConnection ? mTCPConnection->IsVIDurV2() : false;
}

void cConnectionThreadWorkerBase::DontRegisterForLostComms() {
  QMutexLocker locker(&mRegisterLock);
  mRegisterForLostComms = false;
}

bool cConnectionThreadWorkerBase::ShouldRegisterForLostComms() {
  QMutexLocker locker(&mRegisterLock);
  return mRegisterForLostComms;
}

// Runs on the sender's thread. The lock keeps the TCP side from being deleted during the write;
// once it has been taken out, the call does nothing.
void cConnectionThreadWorkerBase::WriteHeldFrames() {
  QMutexLocker locker(&mTCPLock);
  if (mTCPConnection) mTCPConnection->WriteHeldFrames();
}

// The lock is held for the whole send, so DestroyTCPConnection cannot delete the TCP side under a
// sender. True means the caller owes a WriteHeldFrames call. Without a TCP side the message is
// dropped and the result is false, the same answer as for a frame that started no hold.
bool cConnectionThreadWorkerBase::SendNetworkMessage(const cVIDurMessage& message, cConnectionBaseQt::eWrite write) {
  QMutexLocker locker(&mTCPLock);
  if (!mTCPConnection) return false;
  const bool held = mTCPConnection->SendVIDurMessage(message, write);
  // The measurement on the connection's thread lags behind a fast sender: past the
  // limit, ask for a fresh one at once.
  const qint64 size = qint64(message.GetLength()) + qint64(VIDUR_V2_FRAME_OVERHEAD);
  // Estimates the unsent bytes from the last measurement plus what was queued since. With a limit
  // of 1000, 700 measured, 200 queued since and a 90-byte payload counted as 110, the total is
  // 1010 and a check is requested.
  const qint64 total = mQueuedSinceCheck.fetch_add(size) + size + mUnsentOutput.load();
  // The shared limit counts only against a connection that is itself above STALLED_OUTPUT_BYTES,
  // so the backlog of other peers triggers no check on one that keeps up.
  const bool overall = total > STALLED_OUTPUT_BYTES && gTotalUnsentOutput.load() + size > gMaxTotalUnsentOutput.load();
  // The exchange lets one request through until CheckUnsentOutput clears the flag, so a fast
  // sender does not flood the event queue. It is evaluated last: setting the flag without posting
  // a check would suppress later requests.
  if ((total > gMaxUnsentOutput.load() || overall) && !mCheckRequested.exchange(true))
    QMetaObject::invokeMethod(this, [this]() { CheckUnsentOutput(); }, Qt::QueuedConnection);
  return held;
}

// Before the datagram side exists, or after it is gone, the message is dropped and the caller is
// not told.
void cConnectionThreadWorkerBase::SendNetworkDatagramMessage(const cVIDurMessage& message) {
  QMutexLocker locker(&mUDPLock);
  if (mUDPConnection) mUDPConnection->SendVIDurMessage(message);
}

void cConnectionThreadWorkerBase::SendNetworkDatagramMessage(UBYTE* data, UWORD length) {
  QMutexLocker locker(&mUDPLock);
  if (mUDPConnection) mUDPConnection->SendUtilMessage(data, length);
}

// The pointer is used after the lock is released. The callers here run on the worker's thread,
// where Shutdown also deletes the object; another thread must keep mTCPLock held while using it,
// as SendNetworkMessage does.
cTCPConnection* cConnectionThreadWorkerBase::TCPSide() {
  QMutexLocker locker(&mTCPLock);
  return mTCPConnection;
}

cUDPConnection* cConnectionThreadWorkerBase::UDPSide() {
  QMutexLocker locker(&mUDPLock);
  return mUDPConnection;
}

void cConnectionThreadWorkerBase::InitTCPConnection(cTCPConnection* tcp) {
  QMutexLocker locker(&mTCPLock);
  mTCPConnection = tcp;
  // Copied while the socket is at hand, because GetRemoteAddress is offered to other threads and
  // they must not touch the socket.
  mRemoteAddress = AsIPv4(tcp->GetSocket().peerAddress());
  connect(tcp, &cTCPConnection::TCPConnectionDisconnected, this, &cConnectionThreadWorkerBase::CallDisconnectedSlot,
          Qt::QueuedConnection);
}

void cConnectionThreadWorkerBase::InitUDPConnection(cUDPConnection* udp) {
  QMutexLocker locker(&mUDPLock);
  mUDPConnection = udp;
}

void cConnectionThreadWorkerBase::DestroyTCPConnection(bool abort) {
  // Taken out under the lock, closed outside it: the goodbye's wait processes socket
  // events, and their handlers take the lock again.
  cTCPConnection* tcp;
  {
    QMutexLocker locker(&mTCPLock);
    tcp = mTCPConnection;
    mTCPConnection = nullptr;
  }
  if (!tcp) return;
  tcp->TCPDisconnect(abort);
  delete tcp;
}

// Unlike the TCP side, this one is closed and deleted with the lock held: a datagram sender
// already inside finishes first, and later ones find a null pointer.
void cConnectionThreadWorkerBase::DestroyUDPConnection(bool lostComms) {
  QMutexLocker locker(&mUDPLock);
  if (!mUDPConnection) return;
  mUDPConnection->UDPDisconnect(lostComms);
  delete mUDPConnection;
  mUDPConnection = nullptr;
}

void cConnectionThreadWorkerBase::ResumeReading() {
  if (cTCPConnection* tcp = TCPSide()) tcp->ResumeReading();
}

// One loss can arrive by several routes: the TCP side's own signal, a socket error, the hello
// timeout or the output limit. The flag lets the first through, and TearDown sets it to silence
// the rest.
void cConnectionThreadWorkerBase::CallDisconnectedSlot() {
  if (mDisconnectSignalled) return;
  mDisconnectSignalled = true;
  emit ConnectionThreadDisconnected(mConnectionId);
}

// Must run on the worker's thread. The loop is asked to quit only after the teardown, because
// closing the stream may still process socket events there.
void cConnectionThreadWorkerBase::Shutdown() {
  TearDown();
  if (QThread* thread = QThread::currentThread()) thread->quit();
}

// Reached from Shutdown and again from the destructors; the first call does the work. The derived
// destructors call it themselves because, once the base destructor runs, the virtual
// ShouldTraceDisconnection and GetHostDescription no longer reach the derived versions.
void cConnectionThreadWorkerBase::TearDown() {
  if (mTornDown) return;
  mTornDown = true;
  // The table has taken (or is taking) the connection out: no report any more.
  mDisconnectSignalled = true;
  if (mOutputTimer) mOutputTimer->stop();
  if (mWatchedSocket) mWatchedSocket->disconnect(this);
  gTotalUnsentOutput.fetch_sub(mCountedUnsent);
  mCountedUnsent = 0;
  const bool lost = HasLostComms();
  // The abort is requested for a peer marked as lost and for one dropped because it left too much
  // output untaken.
  DestroyTCPConnection(lost || mOutputOverflow);
  DestroyUDPConnection(lost);
  if (ShouldTraceDisconnection()) DIAG_TRACE("%s Disconnected (VIDur)", GetHostDescription().c_str());
}

// Zero or a negative value restores the default. Running connections read the limit at their next
// send or check, so a lower value can drop one that was within the old limit.
void cConnectionThreadWorkerBase::SetMaxUnsentOutput(qint64 bytes) {
  gMaxUnsentOutput.store(bytes > 0 ? bytes : MAX_UNSENT_OUTPUT_BYTES);
}

qint64 cConnectionThreadWorkerBase::GetMaxUnsentOutput() { return gMaxUnsentOutput.load(); }

// The timer is needed besides bytesWritten: that signal comes only when bytes leave the socket's
// buffer, so a peer that takes nothing at all would otherwise go unmeasured.
void cConnectionThreadWorkerBase::StartOutputWatch(QTcpSocket* socket) {
  mWatchedSocket = socket;
  if (!mOutputTimer) {
    mOutputTimer = new QTimer(this);
    connect(mOutputTimer, &QTimer::timeout, this, &cConnectionThreadWorkerBase::CheckUnsentOutput);
  }
  mOutputTimer->start(UNSENT_OUTPUT_CHECK_MS);
  // Writes that the socket could not pass on at once are measured as they happen too.
  connect(socket, &QTcpSocket::bytesWritten, this, &cConnectionThreadWorkerBase::CheckUnsentOutput);
}

// Measures what the peer has not taken, as the socket's own buffer plus the transmit queue, and
// drops the connection when its own limit or the shared one is exceeded. Runs on the worker's
// thread, since it reads and aborts the socket.
void cConnectionThreadWorkerBase::CheckUnsentOutput() {
  // Cleared before measuring, so a sender that passes the limit meanwhile can request another
  // check.
  mCheckRequested.store(false);
  if (!mWatchedSocket || mOutputOverflow) return;
  cTCPConnection* tcp = TCPSide();
  const qint64 unsent = mWatchedSocket->bytesToWrite() + (tcp ? qint64(tcp->GetTransmitQueueBytes()) : 0);
  mQueuedSinceCheck.store(0);
  mUnsentOutput.store(unsent);
  const qint64 limit = gMaxUnsentOutput.load();
  const qint64 totalLimit = gMaxTotalUnsentOutput.load();
  {
    // One connection at a time: a peer dropped for the total no longer counts when the
    // next one looks, so no more peers go than needed.
    QMutexLocker budget(&gTotalUnsentOutputLock);
    // fetch_add returns the old total, so the difference is added once more to get the new one. A
    // worker counted at 300 and now at 500 adds 200, taking a total of 1000 to 1200.
    const qint64 total = gTotalUnsentOutput.fetch_add(unsent - mCountedUnsent) + unsent - mCountedUnsent;
    mCountedUnsent = unsent;
    if (unsent > limit) {
      ERR_TRACE("Connection %d to %s: %lld bytes not taken by the peer (limit %lld), dropping the connection",
                int(mConnectionId), GetHostDescription().c_str(), static_cast<long long>(unsent),
                static_cast<long long>(limit));
    } else if (total > totalLimit && unsent > STALLED_OUTPUT_BYTES) {
      ERR_TRACE("Connection %d to %s: %lld bytes not taken by the peer while all peers leave %lld (limit %lld), "
                "dropping the connection",
                int(mConnectionId), GetHostDescription().c_str(), static_cast<long long>(unsent),
                static_cast<long long>(total), static_cast<long long>(totalLimit));
    } else {
      return;
    }
    gTotalUnsentOutput.fetch_sub(mCountedUnsent);
    mCountedUnsent = 0;
  }
  // The flag comes first: it stops further checks, also any raised while aborting, and makes
  // TearDown request an abort. The error is stored before the signal so that whoever handles the
  // disconnect can read it.
  mOutputOverflow = true;
  if (tcp) tcp->SetTransmitBlocked(true);
  SetSocketError(int(QAbstractSocket::SocketTimeoutError));
  mWatchedSocket->abort();
  emit CallDisconnectedSignal();
}

void cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(qint64 bytes) {
  gMaxTotalUnsentOutput.store(bytes > 0 ? bytes : MAX_TOTAL_UNSENT_OUTPUT_BYTES);
}

qint64 cConnectionThreadWorkerBase::GetTotalUnsentOutput() { return gTotalUnsentOutput.load(); }

// The value is read when a server connection is set up, so a change reaches later connections and
// leaves running timers alone.
void cConnectionThreadWorkerBase::SetHelloTimeout(int milliseconds) {
  gHelloTimeoutMs.store(milliseconds > 0 ? milliseconds : HELLO_TIMEOUT_MS);
}

// ---------------------------------------------------------------- client worker

cClientConnectionThreadWorker::cClientConnectionThreadWorker(UWORD connectionId, const std::string& hostName)
    : cConnectionThreadWorkerBase(connectionId, hostName),
      mSocket(nullptr),
      mSocketConnected(false),
      mFinishedAttemptingConnection(false),
      mSocketErrorValue(-2),
      mHostNameResolved(false),
      mRemotePortReceived(false) {
  // The default connection type queues the call when another thread emits the signal, so the
  // socket is touched only on the worker's thread.
  connect(this, &cClientConnectionThreadWorker::AbortPendingConnectionAttemptRequested, this,
          &cClientConnectionThreadWorker::AbortPendingConnectionAttempt);
}

cClientConnectionThreadWorker::~cClientConnectionThreadWorker() {
  // No opener may stay blocked on a worker that is going away.
  SetFinishedAttemptingConnection();
  TearDown();
}

// Each outcome must reach SetFinishedAttemptingConnection, or an opener in the wait without a
// timeout blocks for good. A name that does not resolve or a refused destination does so here;
// otherwise the connected, error or abort handler does it later. The handlers are connected before
// connectToHost so that no result is missed.
void cClientConnectionThreadWorker::InitOnThread() {
  mSocket = new QTcpSocket(this);
  connect(mSocket, &QTcpSocket::connected, this, &cClientConnectionThreadWorker::TCPSocketConnected);
  connect(mSocket, &QAbstractSocket::errorOccurred, this, &cClientConnectionThreadWorker::TCPSocketError);

  QHostAddress address;
  UWORD port = 0;
  const bool resolved = ResolveHostName(GetHostName(), address, port);
  // Stored before the attempt is marked finished, so an opener that wakes up reads the final
  // value.
  mHostNameResolved.store(resolved);
  if (!resolved) {
    SetFinishedAttemptingConnection();
    return;
  }
  if (!nNetworkConfinement::IsDestinationAllowed(address, "VIDur connection")) {
    SetFinishedAttemptingConnection();
    return;
  }
  // The peer takes datagrams only from the address the stream comes from.
  const QHostAddress local = nNetworkConfinement::OutgoingLocalAddress();
  // A failed bind is only traced; the attempt goes on without the chosen local address.
  if (!local.isNull() && !mSocket->bind(local, 0))
    ERR_TRACE("VIDur connection to %s: cannot bind to %s", address.toString().toUtf8().constData(),
              local.toString().toUtf8().constData());
  mSocket->connectToHost(address, port, QIODevice::ReadWrite);
}

// Only text with three dots is tried as an address, because QHostAddress also accepts shorter
// numeric forms, which here are looked up as unit names. Three-dot text that is no valid IPv4
// address, such as one with a part of 300, goes to the finder as well. On false, address and port
// are left unchanged.
bool cClientConnectionThreadWorker::ResolveHostName(const std::string& host, QHostAddress& address, UWORD& port) {
  int dots = 0;
  for (char c : host)
    if (c == '.') ++dots;
  if (dots == 3) {
    QHostAddress dotted;
    if (dotted.setAddress(QString::fromLatin1(host.c_str())) && dotted.protocol() == QAbstractSocket::IPv4Protocol) {
      address = dotted;
      port = VIDUR_TCP_PORT;
      return true;
    }
  }
  if (cMultiUnitFinder* finder = gMultiUnitFinder) {
    QHostAddress found;
    quint16 foundPort = VIDUR_TCP_PORT;
    if (finder->FindUnitAddress(QString::fromLatin1(host.c_str()), found, foundPort)) {
      address = AsIPv4(found);
      port = foundPort;
      return true;
    }
  }
  return false;
}

void cClientConnectionThreadWorker::TCPSocketConnected() {
  if (WasSocketErrorReported()) return;
  {
    QMutexLocker locker(&mConnectedLock);
    mSocketConnected = true;
  }
  DIAG_TRACE("Connection made to %s (VIDur)", GetHostDescription().c_str());
  mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

  cTCPConnection* tcp = new cTCPConnection(*mSocket, GetConnectionID());
  InitTCPConnection(tcp);
  connect(tcp, &cTCPConnection::HelloAckReceived, this, &cClientConnectionThreadWorker::RemoteUDPPortReceived,
          Qt::DirectConnection);

  // Created before the hello because the hello carries its local port. The peer's port is still
  // unknown and stays 0 until the acknowledge arrives in RemoteUDPPortReceived.
  cUDPConnection* udp = new cUDPConnection(GetConnectionID(), AsIPv4(mSocket->peerAddress()), 0);
  InitUDPConnection(udp);

  tcp->SendHello(udp->GetLocalPortNumber());
  tcp->SendV2Hello();
  StartOutputWatch(mSocket);

  // Comes after mSocketConnected is set and both sides exist, so an opener woken here can send at
  // once.
  SetFinishedAttemptingConnection();
  ResetTableTraceSuppression();
  emit ConnectionThreadConnected(GetConnectionID());
}

// Only the first acknowledge sets the port; a repeated one must not redirect the datagrams of a
// running connection.
void cClientConnectionThreadWorker::RemoteUDPPortReceived(UWORD port) {
  if (mRemotePortReceived) {
    DIAG_TRACE("Repeated hello acknowledge on connection %d ignored", int(GetConnectionID()));
    return;
  }
  mRemotePortReceived = true;
  if (cUDPConnection* udp = UDPSide()) udp->SetRemotePortNumber(port, ShouldRegisterForLostComms());
}

// Before the connection is made, only the reported flag is set and the code goes to
// mSocketErrorValue: a refused connection gives 0 there while GetSocketError stays at -1.
// Afterwards the code is stored in both and the loss is reported as a disconnect.
void cClientConnectionThreadWorker::TCPSocketError(QAbstractSocket::SocketError error) {
  DIAG_TRACE("TCP Connection Failed: \"%s\" -- \"%s\"", mSocket->errorString().toUtf8().constData(),
             GetHostName().c_str());
  mSocketErrorValue.store(int(error));
  bool connected;
  {
    QMutexLocker locker(&mConnectedLock);
    connected = mSocketConnected;
  }
  if (connected) {
    SetSocketError(int(error));
  } else {
    SetSocketErrorReported();
  }
  SetFinishedAttemptingConnection();
  if (connected) emit CallDisconnectedSignal();
}

void cClientConnectionThreadWorker::AbortPendingConnectionAttempt() {
  {
    QMutexLocker locker(&mAttemptLock);
    if (!mFinishedAttemptingConnection && mSocket) {
      // Disconnecting first keeps abort from running a handler of this worker. TCPSocketError ends
      // in SetFinishedAttemptingConnection, which would lock mAttemptLock a second time on this
      // thread and deadlock.
      mSocket->disconnect(this);
      mSocket->abort();
    }
  }
  SetFinishedAttemptingConnection();
}

// The flag changes under the lock the waiters test it with, so a wake-up cannot fall between their
// test and their wait. Calling it again does no harm.
void cClientConnectionThreadWorker::SetFinishedAttemptingConnection() {
  QMutexLocker locker(&mAttemptLock);
  mFinishedAttemptingConnection = true;
  mAttemptCondition.wakeAll();
}

void cClientConnectionThreadWorker::WaitForSocketAttemptingConnection() {
  QMutexLocker locker(&mAttemptLock);
  while (!mFinishedAttemptingConnection) mAttemptCondition.wait(&mAttemptLock);
}

// One deadline covers the whole loop, so spurious wake-ups do not extend the wait. False means the
// attempt is still open, not that it failed; true means only that it ended, and IsSocketConnected
// tells how.
bool cClientConnectionThreadWorker::WaitForSocketAttemptingConnection(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  QMutexLocker locker(&mAttemptLock);
  while (!mFinishedAttemptingConnection) {
    if (!mAttemptCondition.wait(&mAttemptLock, deadline)) break;
  }
  return mFinishedAttemptingConnection;
}

bool cClientConnectionThreadWorker::IsSocketConnected() {
  QMutexLocker locker(&mConnectedLock);
  return mSocketConnected;
}

// Stays at -2 while no error has occurred; -1 would not do, as it is Qt's UnknownSocketError.
int cClientConnectionThreadWorker::GetSocketErrorValue() { return mSocketErrorValue.load(); }

bool cClientConnectionThreadWorker::DidHostNameResolve() { return mHostNameResolved.load(); }

// An attempt that never connected leaves no "Disconnected" trace, since it had no "Connection
// made" trace either.
bool cClientConnectionThreadWorker::ShouldTraceDisconnection() { return IsSocketConnected(); }

// ---------------------------------------------------------------- server worker

cServerConnectionThreadWorker::cServerConnectionThreadWorker(UWORD connectionId, qintptr socketDescriptor)
    : cConnectionThreadWorkerBase(connectionId, "ServerSide"), mSocketDescriptor(socketDescriptor), mSocket(nullptr) {}

cServerConnectionThreadWorker::~cServerConnectionThreadWorker() { TearDown(); }

std::string cServerConnectionThreadWorker::GetHostDescription() {
  QMutexLocker locker(&mPeerLock);
  return mPeer + " - Server Side";
}

void cServerConnectionThreadWorker::InitOnThread() {
  mSocket = new QTcpSocket(this);
  // On success the QTcpSocket owns the descriptor and closes it. On failure nobody else would, so
  // on Unix it is closed by hand before the loss is reported.
  if (!mSocket->setSocketDescriptor(mSocketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
#ifdef Q_OS_UNIX
    ::close(int(mSocketDescriptor));
#endif
    SetSocketError(int(mSocket->error()));
    emit CallDisconnectedSignal();
    return;
  }
  connect(mSocket, &QAbstractSocket::errorOccurred, this, &cServerConnectionThreadWorker::TCPSocketError);
  const std::string peer = AddressText(mSocket->peerAddress());
  // Replaces the "ServerSide" placeholder that GetHostName returns until the peer's address is
  // known.
  SetHostName(peer);
  mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  {
    QMutexLocker locker(&mPeerLock);
    mPeer = peer;
  }
  DIAG_TRACE("Connection made from %s (VIDur)", GetHostDescription().c_str());
  cTCPConnection* tcp = new cTCPConnection(*mSocket, GetConnectionID());
  InitTCPConnection(tcp);
  connect(tcp, &cTCPConnection::HelloReceived, this, &cServerConnectionThreadWorker::RemoteUDPPortReceived,
          Qt::DirectConnection);
  StartOutputWatch(mSocket);
  // With the worker as context object, Qt drops the timer if the worker is deleted first.
  QTimer::singleShot(gHelloTimeoutMs.load(), this, &cServerConnectionThreadWorker::HelloTimedOut);
  emit ConnectionThreadConnected(GetConnectionID());
}

// Ends a connection whose peer connected but did not complete the hello in time. A connection
// already taken down, greeted or disconnecting is left alone.
void cServerConnectionThreadWorker::HelloTimedOut() {
  cTCPConnection* tcp = TCPSide();
  if (!tcp || tcp->IsHelloComplete() || tcp->IsDisconnectStarted()) return;
  ERR_TRACE("Connection %d from %s: no hello within %d ms, closed", int(GetConnectionID()),
            GetHostDescription().c_str(), gHelloTimeoutMs.load());
  tcp->SetTransmitBlocked(true);
  SetSocketError(int(QAbstractSocket::SocketTimeoutError));
  mSocket->abort();
  emit CallDisconnectedSignal();
}

// An existing datagram side marks the hello as already handled. The side is stored and given the
// peer's port before the acknowledge goes out, because the client may send datagrams as soon as it
// learns the port from it.
void cServerConnectionThreadWorker::RemoteUDPPortReceived(UWORD port) {
  if (UDPSide()) {
    DIAG_TRACE("Repeated hello on connection %d ignored", int(GetConnectionID()));
    return;
  }
  cUDPConnection* udp =
      new cUDPConnection(GetConnectionID(), AsIPv4(mSocket->peerAddress()), cUDPConnection::ServerLocalPort(GetConnectionID()));
  InitUDPConnection(udp);
  udp->SetRemotePortNumber(port, ShouldRegisterForLostComms());
  if (cTCPConnection* tcp = TCPSide()) tcp->SendHelloAck(udp->GetLocalPortNumber());
}

// A temporary error leaves the connection running. Any other blocks further output; this handler
// itself neither stores the error nor reports a disconnect.
void cServerConnectionThreadWorker::TCPSocketError(QAbstractSocket::SocketError error) {
  if (error == QAbstractSocket::TemporaryError) return;
  if (cTCPConnection* tcp = TCPSide()) tcp->SetTransmitBlocked(true);
}

// ---------------------------------------------------------------- controllers

cConnectionThreadControllerBase::cConnectionThreadControllerBase(QThread::Priority priority,
                                                                 cConnectionThreadWorkerBase* worker)
    : cThreadController(priority), mWorker(worker) {
  // The worker emits these from its own thread, so the default connection type queues them to the
  // thread the controller lives in.
  connect(mWorker, &cConnectionThreadWorkerBase::ConnectionThreadDisconnected, this,
          &cConnectionThreadControllerBase::ConnectionThreadDisconnected);
  connect(mWorker, &cConnectionThreadWorkerBase::ConnectionThreadConnected, this,
          &cConnectionThreadControllerBase::ConnectionThreadConnected);
}

cConnectionThreadControllerBase::~cConnectionThreadControllerBase() = default;

void cConnectionThreadControllerBase::Start() { SetThreadWorkerAndStartThread(mWorker); }

// Ends the event loop without posting to the worker, whose destructor then does the teardown.
// Marking the end as asked makes a later Shutdown return without posting.
void cConnectionThreadControllerBase::Quit() {
  mEndAsked.store(true);
  GetThread()->quit();
}

void cConnectionThreadControllerBase::Wait() { GetThread()->wait(); }

void cConnectionThreadControllerBase::Shutdown() {
  // A second post could reach the worker while its thread winds down, or after the
  // worker was deleted there.
  if (mEndAsked.exchange(true)) return;
  cConnectionThreadWorkerBase* worker = mWorker;
  // Posted because the socket may be closed only on its own thread. The lambda holds the worker
  // pointer itself and so does not depend on the controller when it runs.
  QMetaObject::invokeMethod(worker, [worker]() { worker->Shutdown(); }, Qt::QueuedConnection);
}

UWORD cConnectionThreadControllerBase::GetConnectionID() { return mWorker->GetConnectionID(); }
std::string cConnectionThreadControllerBase::GetHostName() { return mWorker->GetHostName(); }
std::string cConnectionThreadControllerBase::GetHostDescription() { return mWorker->GetHostDescription(); }
QHostAddress cConnectionThreadControllerBase::GetRemoteAddress() { return mWorker->GetRemoteAddress(); }
// Takes effect without an event being posted, so it has to be called before Shutdown for TearDown
// to see it and abort rather than close normally.
void cConnectionThreadControllerBase::SetHasLostComms(bool lost) { mWorker->SetHasLostComms(lost); }
bool cConnectionThreadControllerBase::WasSocketErrorReported() { return mWorker->WasSocketErrorReported(); }
int cConnectionThreadControllerBase::GetSocketError() { return mWorker->GetSocketError(); }
bool cConnectionThreadControllerBase::IsConnectionVIDurV2() { return mWorker->IsConnectionVIDurV2(); }
void cConnectionThreadControllerBase::DontRegisterForLostComms() { mWorker->DontRegisterForLostComms(); }
qint64 cConnectionThreadControllerBase::GetUnsentOutput() { return mWorker->GetUnsentOutput(); }

// Posted, since reading from the socket belongs to the worker's thread. If the TCP side is gone
// when the call runs, it does nothing.
void cConnectionThreadControllerBase::ResumeReading() {
  cConnectionThreadWorkerBase* worker = mWorker;
  QMetaObject::invokeMethod(worker, [worker]() { worker->ResumeReading(); }, Qt::QueuedConnection);
}

// Hands out the worker itself, so that a sender can call WriteHeldFrames on it later without going
// through the controller. The worker's destructor waits while mWriterPins is above zero, so a pin
// that is not released stalls it.
cConnectionThreadWorkerBase* cConnectionThreadControllerBase::PinWorkerForWriter() {
  mWorker->PinForWriter();
  return mWorker;
}

// Runs on the caller's thread without a post; the worker's lock guards the TCP side. The result
// must be passed on, because true obliges the caller to call WriteHeldFrames.
bool cConnectionThreadControllerBase::SendNetworkMessage(const cVIDurMessage& message,
                                                         cConnectionBaseQt::eWrite write) {
  return mWorker->SendNetworkMessage(message, write);
}

void cConnectionThreadControllerBase::SendNetworkDatagramMessage(const cVIDurMessage& message) {
  mWorker->SendNetworkDatagramMessage(message);
}

void cConnectionThreadControllerBase::SendNetworkDatagramMessage(UBYTE* data, UWORD length) {
  mWorker->SendNetworkDatagramMessage(data, length);
}

cClientConnectionThreadController::cClientConnectionThreadController(UWORD connectionId, const std::string& hostName)
    : cConnectionThreadControllerBase(QThread::LowPriority, new cClientConnectionThreadWorker(connectionId, hostName)) {
  GetThread()->setObjectName(QStringLiteral("VIDurClient%1").arg(connectionId));
}

cClientConnectionThreadController::~cClientConnectionThreadController() = default;

bool cClientConnectionThreadController::IsSocketConnected() { return Client()->IsSocketConnected(); }
void cClientConnectionThreadController::WaitForSocketAttemptingConnection() {
  Client()->WaitForSocketAttemptingConnection();
}
bool cClientConnectionThreadController::WaitForSocketAttemptingConnection(int timeoutMs) {
  return Client()->WaitForSocketAttemptingConnection(timeoutMs);
}
int cClientConnectionThreadController::GetSocketErrorValue() { return Client()->GetSocketErrorValue(); }
bool cClientConnectionThreadController::DidHostNameResolve() { return Client()->DidHostNameResolve(); }
// Emitting the worker's signal instead of calling its slot moves the abort to the worker's thread.
// The call returns before the abort is done; the wait functions show when the attempt has ended.
void cClientConnectionThreadController::AbortPendingConnectionAttempt() {
  emit Client()->AbortPendingConnectionAttemptRequested();
}

// The descriptor is only stored here and passes to a QTcpSocket in InitOnThread, so the caller
// must not close it once the worker has started.
cServerConnectionThreadController::cServerConnectionThreadController(UWORD connectionId, qintptr socketDescriptor)
    : cConnectionThreadControllerBase(QThread::NormalPriority,
                                      new cServerConnectionThreadWorker(connectionId, socketDescriptor)) {
  GetThread()->setObjectName(QStringLiteral("VIDurServer%1").arg(connectionId));
}

cServerConnectionThreadController::~cServerConnectionThreadController() = default;
