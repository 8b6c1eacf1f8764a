/*
 * Accepts MIDI connections and moves bytes between each socket and its own MIDI manager. A plain
 * connection gets a slot at once; a TLS one waits in mPendingTLS until its first packet passes the
 * login check, and then also goes through Serve. Two locked buffers carry the data between
 * threads: TCPReadReady fills one and GetData empties it, SendData fills the other and
 * TCPSendReady writes it out. Disconnect only marks a receiver as finished; its slot is freed when
 * a later connection looks for one or the server is destroyed.
 */
#include "MIDI/TCPMidiServer.h"

#include <QEvent>
#include <QFile>
#include <QMutexLocker>
#include <QSslKey>
#include <QSslSocket>
#include <QTimerEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "FileLocations.h"
#include "MIDI/MIDIManager.h"
#include "NetworkConfinement.h"
#include "SystemBuilder.h"
#include "Syscall.h"
#include "Trace.h"
#include "UserProfile.h"
#include "UserProfiles/UserProfileManager.h"

const char* const cTCPMidiServer::AUTH_OK = "AuthOK";
const char* const cTCPMidiServer::NO_SPACE = "NoSpace";

namespace {
// Atomic because the server reads it on its own thread, while SetPort may be called from another.
std::atomic<int> gPort{-1};
const char* const MAIN_MIDI_MANAGER = "MIDI Manager";
const int LOGIN_PASSWORD_LENGTH = 16;
const int MAX_USER_ID = 31;

QString PeerAddress(const QTcpSocket* socket) { return socket->peerAddress().toString(); }
}  // namespace

// ---------------------------------------------------------------- receiver

cSocketMIDISendReceiver::cSocketMIDISendReceiver(UBYTE slot, std::unique_ptr<QTcpSocket> socket)
    : mSocket(std::move(socket)),
      mSlot(slot),
      mFinished(false),
      mDataAvailable(false),
      mReadingPaused(false),
      mAddress(PeerAddress(mSocket.get())) {
  // The socket is a child and is also held by a unique_ptr. Resetting the pointer removes it from
  // the children, so it is deleted once.
  mSocket->setParent(this);
  mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // Qt stops taking bytes from the system once this much waits in its own buffer.
  mSocket->setReadBufferSize(RECEIVE_LIMIT);
  connect(mSocket.get(), &QTcpSocket::readyRead, this, &cSocketMIDISendReceiver::TCPReadReady);
  connect(mSocket.get(), &QAbstractSocket::stateChanged, this, &cSocketMIDISendReceiver::SocketStateChanged);
  // SendData runs on the manager's thread, but a socket may only be used on its own; the queued
  // connection moves the write there.
  connect(this, &cSocketMIDISendReceiver::MIDIDataToSend, this, &cSocketMIDISendReceiver::TCPSendReady,
          Qt::QueuedConnection);
  connect(this, &cSocketMIDISendReceiver::ReadingResumed, this, &cSocketMIDISendReceiver::TCPReadReady,
          Qt::QueuedConnection);
  // Comes after the connections, since the manager can call GetData and SendData from its thread
  // as soon as it exists.
  CreateMIDIManager();
  // Bytes that came with the connection.
  if (mSocket->bytesAvailable() > 0) TCPReadReady();
}

cSocketMIDISendReceiver::~cSocketMIDISendReceiver() {
  {
    // The manager goes first: it holds this object as its link and must not call into buffers or a
    // socket that are gone.
    cSyscallLocker lock;
    mMIDIManager.reset();
  }
  {
    QMutexLocker locker(&mReceiveLock);
    mReceiveBuffer.clear();
  }
  {
    QMutexLocker locker(&mSendLock);
    mSendBuffer.clear();
  }
  mSocket.reset();
}

QString cSocketMIDISendReceiver::GetManagerName() const {
  // Slot 0 gives "TCP MIDI Manager 01". The name depends on the slot alone, so an old receiver
  // must be gone before its slot is used again.
  return QString::asprintf("TCP MIDI Manager %02d", int(mSlot) + 1);
}

void cSocketMIDISendReceiver::CreateMIDIManager() {
  const QByteArray name = GetManagerName().toLatin1();
  cSyscallLocker lock;
  mMIDIManager.reset(new cMIDIManager(name.constData(), this, 2));
  QueueParameterLink(MAIN_MIDI_MANAGER, cMIDIManager::MIDI_DATA, name.constData(), cMIDIManager::MIDI_DATA, false,
                     true);
  QueueParameterLink(MAIN_MIDI_MANAGER, cMIDIManager::MIDI_DATA_SECOND, name.constData(),
                     cMIDIManager::MIDI_DATA_SECOND, false, true);
}

void cSocketMIDISendReceiver::TCPReadReady() {
  if (!mSocket || mFinished) return;
  if (mSocket->bytesAvailable() < 0) {
    Disconnect();
    return;
  }
  QMutexLocker locker(&mReceiveLock);
  // Tested before reading, so the buffer can pass the limit by one read. While paused, the bytes
  // stay in the socket; once its own buffer is full too, TCP holds the peer back.
  if (mReceiveBuffer.size() > RECEIVE_LIMIT) {
    mReadingPaused = true;
    return;
  }
  mReadingPaused = false;
  const QByteArray data = mSocket->readAll();
  if (data.isEmpty()) return;
  mReceiveBuffer.append(data);
  mDataAvailable = true;
}

UWORD cSocketMIDISendReceiver::GetData(UBYTE* destination) {
  QMutexLocker locker(&mReceiveLock);
  if (!mDataAvailable) return 0;
  // destination must have room for MAX_FETCH bytes. What does not fit stays in the buffer, and
  // mDataAvailable stays true for the next call.
  const int count = mReceiveBuffer.size() < int(MAX_FETCH) ? mReceiveBuffer.size() : int(MAX_FETCH);
  memcpy(destination, mReceiveBuffer.constData(), size_t(count));
  mReceiveBuffer.remove(0, count);
  mDataAvailable = !mReceiveBuffer.isEmpty();
  if (mReadingPaused && mReceiveBuffer.size() <= RECEIVE_LIMIT) {
    mReadingPaused = false;
    // Needed because bytes already waiting in the socket may bring no further readyRead. The lock
    // is still held here; the slot is queued and so does not run into it.
    emit ReadingResumed();
  }
  return UWORD(count);
}

void cSocketMIDISendReceiver::SendData(UBYTE* data, UWORD length) {
  {
    QMutexLocker locker(&mSendLock);
    mSendBuffer.append(reinterpret_cast<const char*>(data), int(length));
  }
  emit MIDIDataToSend();
}

void cSocketMIDISendReceiver::TCPSendReady() {
  QByteArray pending;
  {
    QMutexLocker locker(&mSendLock);
    // Taking the whole buffer keeps the lock short and the socket write outside it. Several
    // signals may be queued for one buffer; the later ones find it empty.
    pending.swap(mSendBuffer);
  }
  if (pending.isEmpty() || !mSocket || mFinished) return;
  // Counts what Qt still holds plus the new bytes: 1000000 waiting and 50000 new make 1050000,
  // more than 1048576, and end the connection.
  if (mSocket->bytesToWrite() + pending.size() > SEND_LIMIT) {
    ERR_TRACE("%s: more than %lld bytes wait for the peer", GetManagerName().toLatin1().constData(),
              static_cast<long long>(SEND_LIMIT));
    Disconnect();
    mSocket->abort();
    return;
  }
  // A partial write would leave a gap in the MIDI stream, so it ends the connection.
  if (mSocket->write(pending) != pending.size()) Disconnect();
}

void cSocketMIDISendReceiver::SocketStateChanged(QAbstractSocket::SocketState state) {
  if (state == QAbstractSocket::UnconnectedState) Disconnect();
}

void cSocketMIDISendReceiver::Disconnect() {
  // Several paths lead here, abort() among them through the state change; the exchange lets only
  // the first one act.
  if (mFinished.exchange(true)) return;
  // Tested because the destructor drops the manager before the socket, whose closing can still
  // lead here.
  if (mMIDIManager) mMIDIManager->SetDisconnected(true);
  DIAG_TRACE("%s", (mAddress + " Disconnected (Ext-Control)").toLocal8Bit().constData());
}

bool cSocketMIDISendReceiver::GetFinished() {
  if (mFinished) return true;
  // The write of no bytes is a probe: it fails when the socket can no longer be written to.
  return !mSocket || mSocket->write("", 0) < 0;
}

// ---------------------------------------------------------------- server

void cTCPMidiServer::SetPort(int port) { gPort = port; }

cTCPMidiServer::cTCPMidiServer(bool tls, cUserProfileManager* profiles) : mTLS(tls), mProfiles(profiles) {
  const int option = gPort;
  // With -1 and TLS this gives 51327. A 0 is kept and lets the system choose, which is why
  // serverPort() is printed below and not port.
  const quint16 port = option >= 0 ? quint16(option) : (tls ? TLS_PORT : PLAIN_PORT);
  const QHostAddress address = nNetworkConfinement::ListenAddress(QHostAddress::AnyIPv4);
  if (tls) {
    if (!QSslSocket::supportsSsl())
      DIAG_TRACE("MIDI Port set to use TLS security but library support not included");
    // Without both files the server object exists but does not listen.
    if (!SetupSSLConfiguration()) return;
    if (!listen(address, port)) {
      ERR_TRACE("MIDI TLS listening on TCP %d failed: %s", int(port), errorString().toLocal8Bit().constData());
      return;
    }
    DIAG_TRACE("MIDI Listening via TLS on TCP %d", int(serverPort()));
  } else {
    if (!listen(address, port)) {
      ERR_TRACE("MIDI listening on TCP %d failed: %s", int(port), errorString().toLocal8Bit().constData());
      return;
    }
    DIAG_TRACE("MIDI Listening on TCP %d", int(serverPort()));
  }
  if (option >= 0) {
    printf("[MIDI PORT] %u\n", unsigned(serverPort()));
    // Flushed so that a program reading the output through a pipe gets the line at once.
    fflush(stdout);
  }
}

cTCPMidiServer::~cTCPMidiServer() {
  close();
  // Sockets still waiting for a login go first, while this object can hear them go.
  for (QSslSocket* socket : findChildren<QSslSocket*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Otherwise the deletion would call the slots of this object, and SslSocketDisconnected would
    // schedule a second deletion.
    socket->disconnect(this);
    delete socket;
  }
  mPendingTLS.clear();
  for (std::unique_ptr<cSocketMIDISendReceiver>& slot : mSlots) slot.reset();
}

bool cTCPMidiServer::SetupSSLConfiguration() {
  mSSLConfiguration = QSslConfiguration::defaultConfiguration();
  // Peers are not asked for a certificate; the login packet identifies them.
  mSSLConfiguration.setPeerVerifyMode(QSslSocket::VerifyNone);
  mSSLConfiguration.setProtocol(QSsl::TlsV1_2OrLater);
  // Both files are tried even if the first fails, so that each failure is reported.
  bool opened = true;
  QFile keyFile(cFileLocations::TLSKeyFilePath());
  if (keyFile.open(QIODevice::ReadOnly)) {
    mSSLConfiguration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray()));
  } else {
    NOTIF_TRACE("Failed to Open TLS Key File");
    opened = false;
  }
  QFile certificateFile(cFileLocations::TLSCertificateFilePath());
  if (certificateFile.open(QIODevice::ReadOnly)) {
    mSSLConfiguration.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
  } else {
    NOTIF_TRACE("Failed to Open TLS Cert File");
    opened = false;
  }
  return opened;
}

// Drops finished receivers first, then returns the lowest free slot, or 20 when all are taken.
// Callers must test for 20 before they use it as an index.
int cTCPMidiServer::GetNextSpareConnection() {
  for (std::unique_ptr<cSocketMIDISendReceiver>& slot : mSlots)
    if (slot && slot->GetFinished()) slot.reset();
  for (int k = 0; k < NUMBER_OF_CONNECTIONS; ++k)
    if (!mSlots[k]) return k;
  return NUMBER_OF_CONNECTIONS;
}

void cTCPMidiServer::Serve(int slot, std::unique_ptr<QTcpSocket> socket) {
  // Read before the move, which leaves socket empty.
  const QString address = PeerAddress(socket.get());
  mSlots[slot].reset(new cSocketMIDISendReceiver(UBYTE(slot), std::move(socket)));
  DIAG_TRACE("%s", ("Connection made from " + address + " (Ext-Control)").toLocal8Bit().constData());
}

// Used from within the socket's own signals, where deleting it at once would destroy the sender in
// the middle of its call.
void cTCPMidiServer::CloseLater(QTcpSocket* socket) {
  socket->close();
  socket->deleteLater();
}

void cTCPMidiServer::incomingConnection(qintptr socketDescriptor) {
  if (!mTLS) {
    std::unique_ptr<QTcpSocket> socket(new QTcpSocket());
    if (!socket->setSocketDescriptor(socketDescriptor)) {
      ERR_TRACE("Failed set socket descriptor");
      return;
    }
    const int slot = GetNextSpareConnection();
    if (slot >= NUMBER_OF_CONNECTIONS) {
      NOTIF_TRACE("No available TCP-MIDI connections");
      socket->abort();
      return;
    }
    Serve(slot, std::move(socket));
    return;
  }

  // As a child of the server, a socket waiting for its login is found and deleted by the
  // destructor.
  QSslSocket* socket = new QSslSocket(this);
  if (mPendingTLS.size() >= MAX_PENDING_TLS) {
    ERR_TRACE("TCP/MIDI: %d TLS connections wait for a login already", MAX_PENDING_TLS);
    // The socket must take over the descriptor before abort() can close it.
    if (socket->setSocketDescriptor(socketDescriptor)) socket->abort();
    delete socket;
    return;
  }
  mPendingTLS.insert(socket);
  socket->installEventFilter(this);
  // The timer belongs to the socket, and its event reaches eventFilter first. The property set
  // below tells eventFilter and SSLHandShake which timer it is.
  const int timerId = socket->startTimer(LOGIN_TIMEOUT_MS, Qt::CoarseTimer);
  socket->setObjectName(QString("Socket_%1_%2").arg(qlonglong(socketDescriptor)).arg(timerId));
  socket->setProperty("timerId", timerId);
  connect(socket, &QSslSocket::readyRead, this, &cTCPMidiServer::SSLHandShake);
  connect(socket, &QSslSocket::connected, this, &cTCPMidiServer::NewSslSocketConnection);
  connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
          &cTCPMidiServer::SslSocketErrors);
  connect(socket, &QSslSocket::disconnected, this, &cTCPMidiServer::SslSocketDisconnected);
  // Takes the socket out of mPendingTLS however it ends, so a failed or timed-out login does not
  // keep its place.
  connect(socket, &QObject::destroyed, this, &cTCPMidiServer::SslSocketDestroyed);
  if (!socket->setSocketDescriptor(socketDescriptor)) {
    ERR_TRACE("Failed set socket descriptor");
    CloseLater(socket);
    return;
  }
  socket->setSslConfiguration(mSSLConfiguration);
  socket->startServerEncryption();
  // The handshake runs on its own; a peer that does not finish it in time is closed.
  QTimer::singleShot(HANDSHAKE_TIMEOUT_MS, socket, [this, socket] {
    if (!socket->isEncrypted()) CloseLater(socket);
  });
}

bool cTCPMidiServer::eventFilter(QObject* watched, QEvent* event) {
  bool valid = false;
  const int timerId = watched->property("timerId").toInt(&valid);
  // Only the login timer ends the socket; its other events and timers pass through.
  if (event->type() == QEvent::Timer && valid && static_cast<QTimerEvent*>(event)->timerId() == timerId) {
    watched->deleteLater();
    return true;
  }
  return QTcpServer::eventFilter(watched, event);
}

bool cTCPMidiServer::ParseLoginPacket(const QByteArray& packet, UBYTE& user, char (&password)[17]) {
  // Without the cast, a byte above 127 could be negative as a char and pass the test.
  if (packet.size() < 2 || UBYTE(packet[0]) > MAX_USER_ID) return false;
  user = UBYTE(packet[0]);
  memset(password, ' ', LOGIN_PASSWORD_LENGTH);
  password[LOGIN_PASSWORD_LENGTH] = 0;
  // The bytes 5, 'a', 'b', 'c', 0, 'x' give user 5 and "abc" followed by 13 blanks; the 'x' is
  // ignored.
  for (int k = 1; k < packet.size() && k <= LOGIN_PASSWORD_LENGTH && packet[k] != 0; ++k) password[k - 1] = packet[k];
  return true;
}

void cTCPMidiServer::SSLHandShake() {
  QSslSocket* socket = qobject_cast<QSslSocket*>(sender());
  if (!socket) return;
  bool valid = false;
  const int timerId = socket->property("timerId").toInt(&valid);
  // The login has arrived, so its time limit ends here, and the place in mPendingTLS is freed
  // below whether the login succeeds or not.
  if (valid && timerId > 0) socket->killTimer(timerId);
  socket->removeEventFilter(this);
  disconnect(socket, &QSslSocket::readyRead, this, &cTCPMidiServer::SSLHandShake);
  mPendingTLS.remove(socket);

  const QByteArray packet = socket->readAll();
  UBYTE user = 0;
  char password[LOGIN_PASSWORD_LENGTH + 1];
  if (!ParseLoginPacket(packet, user, password)) {
    DIAG_TRACE("TCP/MIDI Malformed Authentication Attempt");
    CloseLater(socket);
    return;
  }
  const cUserProfile profile = mProfiles ? mProfiles->GetUserProfile(user) : cUserProfile();
  // The padded password is encrypted and compared with the stored form. A wrong password, an
  // inactive user and a missing profile manager all end alike: closed without a reply.
  if (!mProfiles || !profile.isActive || profile.password != cEncryption::EncryptPassword(password)) {
    DIAG_TRACE("TCP/MIDI Authentication Failed");
    CloseLater(socket);
    return;
  }
  disconnect(socket, &QSslSocket::connected, this, &cTCPMidiServer::NewSslSocketConnection);
  disconnect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
             &cTCPMidiServer::SslSocketErrors);
  // From here on a receiver may own the socket; with this slot still connected, a disconnect would
  // delete it a second time.
  disconnect(socket, &QSslSocket::disconnected, this, &cTCPMidiServer::SslSocketDisconnected);
  const int slot = GetNextSpareConnection();
  if (slot >= NUMBER_OF_CONNECTIONS) {
    DIAG_TRACE("No space for new TCP/MIDI Connection");
    socket->write(NO_SPACE, qint64(strlen(NO_SPACE)));
    socket->flush();
    // Deleted once the reply is out and the connection closed.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    return;
  }
  // Written before Serve, because the new manager may send MIDI at once and the reply has to come
  // first.
  socket->write(AUTH_OK, qint64(strlen(AUTH_OK)));
  socket->flush();
  // The receiver becomes the owner, so the server must no longer have the socket among its
  // children.
  socket->setParent(nullptr);
  Serve(slot, std::unique_ptr<QTcpSocket>(socket));
}

void cTCPMidiServer::NewSslSocketConnection() {}

void cTCPMidiServer::SslSocketErrors(const QList<QSslError>&) {}

void cTCPMidiServer::SslSocketDisconnected() {
  if (QObject* socket = sender()) socket->deleteLater();
}

// By now only the QObject part is left, so the pointer serves just as a key. For a socket that has
// logged in there is nothing left to remove.
void cTCPMidiServer::SslSocketDestroyed(QObject* socket) { mPendingTLS.remove(socket); }

// ---------------------------------------------------------------- thread

cTCPMidiServerThread::cTCPMidiServerThread(bool tls, cUserProfileManager* profiles)
    : mTLS(tls), mProfiles(profiles) {
  setObjectName(QStringLiteral("TCPMidiServerThread"));
}

void cTCPMidiServerThread::run() {
  setPriority(QThread::NormalPriority);
  // Created here and not in the constructor, so that the server and its sockets belong to this
  // thread and are served by its event loop. It is also destroyed here, once exec() returns.
  std::unique_ptr<cTCPMidiServer> server(new cTCPMidiServer(mTLS, mProfiles));
  exec();
}
