/*
 * Works off a queue of byte requests over one TCP socket, which is opened on demand and may need a
 * handshake first. SendRequest queues a reply object and posts ProcessPending, which makes the
 * front entry mCurrent, connects if necessary and writes it once. What the next read from the
 * socket returns completes mCurrent, and the connection is then kept or dropped by the session
 * settings. Errors, closes and time-outs finish mCurrent with a status, release the socket and go
 * on with the queue. The flags mConnected, mConnecting and mCurrentWritten carry the state from
 * one socket signal to the next and have no lock, so a manager belongs to one thread.
 */
#include "DeviceControl/TCPAccessManager.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QRandomGenerator64>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>

#include "Blowfish.h"
#include "DeviceControl/DeviceControl.h"
#include "NetworkConfinement.h"
#include "Trace.h"

namespace {

// Shared by the managers of the whole process, hence atomic. It is incremented before use, so the
// first serial is 1 and LastSerial() returns 0 until something is sent.
std::atomic<unsigned int> gTCPAccessManagerReplyId{0};

// Bytes as UTF-8 text up to the first zero byte.
QString TextUpToNul(const QByteArray& bytes) {
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

}  // namespace

// A single byte outside printable ASCII, tab, CR and LF turns the whole output into hex, so the
// bytes 02 41 become "02,41" while "OK" and a carriage return become OK\r on one line. Bytes from
// 0x80 up count as unprintable, so accented UTF-8 text appears as hex too.
QString DeviceControlSafePrintable(const QByteArray& bytes) {
  bool printable = true;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!((u >= 0x20 && u <= 0x7E) || u == 0x09 || u == 0x0A || u == 0x0D)) {
      printable = false;
      break;
    }
  }
  if (printable) {
    QString text = QString::fromUtf8(bytes);
    text.replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t");
    return text;
  }
  QStringList pairs;
  // Without the cast, a byte such as 0xFF could be widened with its sign and would not give two
  // digits.
  for (char c : bytes) pairs << QString("%1").arg(static_cast<unsigned char>(c), 2, 16, QChar('0'));
  return pairs.join(',');
}

// --- Handshake settings

eTCPAccessManagerHandshakeType cTCPAccessManagerHandshake::HandshakeTypeFromString(const QString& text) {
  // The comparison is case-sensitive, and any other word means no handshake. That is also how
  // "NoHandshake" from HandshakeTypeToString finds its way back.
  if (text == "PJLink") return TCP_HANDSHAKE_PJLINK;
  if (text == "SimpleSequence") return TCP_HANDSHAKE_SIMPLE_SEQUENCE;
  return TCP_HANDSHAKE_NONE;
}

QString cTCPAccessManagerHandshake::HandshakeTypeToString(eTCPAccessManagerHandshakeType type) {
  if (type == TCP_HANDSHAKE_SIMPLE_SEQUENCE) return "SimpleSequence";
  if (type == TCP_HANDSHAKE_PJLINK) return "PJLink";
  return "NoHandshake";
}

QString cTCPAccessManagerHandshake::DecodePassword(const QString& stored) {
  if (stored.isEmpty()) return QString();
  const QByteArray plain = BlowfishByteArray(QByteArray::fromBase64(stored.toLatin1()), false);
  // Cuts at the first zero byte, so zeros left behind the text by decryption do not become part of
  // the password.
  const int nul = plain.indexOf('\0');
  return QString::fromLatin1(nul < 0 ? plain : plain.left(nul));
}

QString cTCPAccessManagerHandshake::EncodePassword(const QString& plain) {
  if (plain.isEmpty()) return QString();
  return QString::fromLatin1(BlowfishByteArray(plain.toLatin1(), true).toBase64());
}

// --- One request

cTCPReply::cTCPReply(cTCPAccessManager& manager, const QByteArray& request, unsigned int serial, unsigned int index)
    : QObject(&manager), mManager(manager), mRequest(request), mSerial(serial), mIndex(index) {}

void cTCPReply::setSuccess(const QByteArray& reply) {
  // Status and bytes are stored before the signal, because directly connected slots read them
  // while it is being emitted.
  mStatus = TCP_REPLY_OK;
  mReply = reply;
  emit finished();
}

void cTCPReply::setFinishedWithError(eTCPReplyStatus status) {
  mStatus = status;
  emit finished();
}

QString cTCPReply::ErrorString() const {
  switch (mStatus) {
    case TCP_REPLY_OK:
      return "No Error";
    case TCP_REPLY_UNREACHABLE:
      return "Unreachable device";
    case TCP_REPLY_SOCKET_ERROR:
      return "Socket error";
    case TCP_REPLY_HANDSHAKE_ERROR:
      return "Error during handshake";
    case TCP_REPLY_CONNECTION_CLOSED:
      return "Initial Connection Timed Out";
    case TCP_REPLY_TIMEOUT_NOT_CONNECTED:
      return "Timed out waiting for response, when not yet connected";
    case TCP_REPLY_TIMEOUT_CONNECTED:
      return "Timed out waiting for response, after having connected";
    default:
      return "Authentication failed";
  }
}

// The manager has to decide, since only it knows whether this reply is the current one or still
// queued.
void cTCPReply::Timeout() { mManager.ForceTimeout(this); }

// --- The connection

cTCPAccessManager::cTCPAccessManager(QObject* parent, cDeviceControl* control, QHostAddress address,
                                     unsigned short port, bool keepConnected, double sessionTimeout,
                                     cTCPAccessManagerHandshake handshake)
    : QObject(parent),
      mControl(control),
      mAddress(address),
      mPort(port),
      mKeepConnected(keepConnected),
      mSessionTimeout(sessionTimeout),
      mHandshake(std::move(handshake)) {}

cTCPAccessManager::~cTCPAccessManager() {
  if (mSocket != nullptr) {
    // abort() can emit disconnected at once, which would run DisconnectedSocket on a manager that
    // is being destroyed. The socket itself is deleted as a child object.
    QObject::disconnect(mSocket, nullptr, this, nullptr);
    mSocket->abort();
  }
}

unsigned int cTCPAccessManager::LastSerial() { return gTCPAccessManagerReplyId.load(); }

// The returned reply is a child of the manager. Processing is only posted, so finished() cannot
// fire before the caller has had the chance to connect to it.
cTCPReply* cTCPAccessManager::SendRequest(const QByteArray& request, unsigned int index) {
  const unsigned int serial = ++gTCPAccessManagerReplyId;
  auto* reply = new cTCPReply(*this, request, serial, index);
  mQueue.push_back(reply);
  // Nothing is posted while a request is current, because its end leads back to ProcessPending
  // anyway.
  if (mCurrent == nullptr) PostProcessPending();
  return reply;
}

void cTCPAccessManager::PostProcessPending() {
  // Several posted calls do no harm: a surplus one finds the connection in progress or the request
  // already written and returns. Calls still pending when the manager is destroyed are discarded
  // by Qt.
  QMetaObject::invokeMethod(this, [this]() { ProcessPending(); }, Qt::QueuedConnection);
}

void cTCPAccessManager::ProcessPending() {
  if (mCurrent == nullptr) {
    if (mQueue.empty()) return;
    mCurrent = mQueue.front();
    mQueue.pop_front();
    mCurrentWritten = false;
  }
  if (!mConnected) {
    // HandshakeDone calls this method again once the connection is ready, and mCurrent waits until
    // then.
    if (mConnecting) return;
    // Checked before a socket exists, so nothing is sent to a refused address. The next request is
    // posted rather than handled by recursion, so a long queue of refusals does not nest calls.
    if (!nNetworkConfinement::IsDestinationAllowed(mAddress, "Device control connection")) {
      mLastSocketError = QAbstractSocket::NetworkError;
      mLastSocketErrorText = "Destination refused";
      FinishCurrent(cTCPReply::TCP_REPLY_SOCKET_ERROR);
      PostProcessPending();
      return;
    }
    mConnecting = true;
    mHandshakeStep = 0;
    // The prefix is derived from random digits of one connection and is worthless on the next.
    mPJLinkPrefix.clear();
    mSocket = new QTcpSocket(this);
    mSocket->setProxy(QNetworkProxy::NoProxy);
    connect(mSocket, &QTcpSocket::disconnected, this, &cTCPAccessManager::DisconnectedSocket);
    connect(mSocket, &QTcpSocket::connected, this, &cTCPAccessManager::ConnectedSocket);
    connect(mSocket, &QAbstractSocket::errorOccurred, this, &cTCPAccessManager::SocketErrorSlot);
    connect(mSocket, &QTcpSocket::readyRead, this, &cTCPAccessManager::ReadyReadSocket);
    mSocket->connectToHost(mAddress, mPort, QIODevice::ReadWrite);
    return;
  }
  // A request already written waits for its reply.
  if (mCurrentWritten) return;
  // From here on incoming data counts as the reply to mCurrent, and further calls do not write it
  // again.
  mCurrentWritten = true;
  if (mHandshake.mType == TCP_HANDSHAKE_PJLINK && !mPJLinkPrefix.isEmpty())
    mSocket->write(mPJLinkPrefix + mCurrent->Request());
  else
    mSocket->write(mCurrent->Request());
}

void cTCPAccessManager::ConnectedSocket() {
  // A simple sequence without stages counts as no handshake.
  const bool handshake = mHandshake.mType == TCP_HANDSHAKE_PJLINK ||
                         (mHandshake.mType == TCP_HANDSHAKE_SIMPLE_SEQUENCE && !mHandshake.mStages.empty());
  if (!handshake) {
    HandshakeDone();
    return;
  }
  mConnecting = true;
  mConnected = false;
  mHandshakeStep = 0;
  // The empty data starts the first step: a simple sequence sends its first request, while PJLink
  // just begins to wait for the device's greeting.
  ProcessHandshake(QByteArray());
}

void cTCPAccessManager::HandshakeDone() {
  // The age counts from here, so time spent connecting and shaking hands does not use up the
  // session.
  mConnectionAge.restart();
  mConnected = true;
  mConnecting = false;
  ProcessPending();
}

void cTCPAccessManager::ReadyReadSocket() {
  if (mSocket == nullptr) return;
  QByteArray data = mSocket->readAll();
  if (data.size() > MAX_REPLY_BYTES) {
    ERR_TRACE("Device control reply of %d bytes, %d bytes beyond %d dropped", int(data.size()),
              int(data.size()) - MAX_REPLY_BYTES, MAX_REPLY_BYTES);
    data.truncate(MAX_REPLY_BYTES);
  }
  if (!mConnected) {
    if (mConnecting) ProcessHandshake(data);
    return;
  }
  // Must come before the data is handed out, or the device's refusal of the digest would pass as
  // an ordinary reply.
  if (mHandshake.mType == TCP_HANDSHAKE_PJLINK && TextUpToNul(data) == "PJLINK ERRA\r") {
    DisconnectWithError(cTCPReply::TCP_REPLY_AUTHENTICATION_FAILED);
    return;
  }
  if (mCurrent != nullptr && mCurrentWritten) {
    cTCPReply* reply = mCurrent;
    // Cleared before the signal, so a slot that sends the next request or times out this one does
    // not meet a finished reply as current. Data that arrives with no request waiting is dropped.
    mCurrent = nullptr;
    reply->setSuccess(data);
  }
  // A session time-out of 0 sets no age limit. With 2.5, a reply arriving 2500 ms or more after
  // the handshake closes the connection. The age is tested only when data arrives, so this check
  // does not close an idle connection.
  if (!mKeepConnected ||
      (mSessionTimeout != 0 && double(mConnectionAge.elapsed()) >= mSessionTimeout * 1000.0))
    DisconnectWithError(cTCPReply::TCP_REPLY_OK);
  else
    ProcessPending();
}

void cTCPAccessManager::FinishCurrent(cTCPReply::eTCPReplyStatus status) {
  if (mCurrent == nullptr) return;
  cTCPReply* reply = mCurrent;
  mCurrent = nullptr;
  reply->setFinishedWithError(status);
}

void cTCPAccessManager::DisconnectWithError(cTCPReply::eTCPReplyStatus status) {
  // Slots run here while the old socket is still in place, but a request they send is only queued
  // and therefore goes out on the next connection.
  FinishCurrent(status);
  mConnected = false;
  mConnecting = false;
  ReleaseSocket();
  ProcessPending();
}

void cTCPAccessManager::ReleaseSocket() {
  QTcpSocket* socket = mSocket;
  mSocket = nullptr;
  if (socket == nullptr) return;
  // Signals of the old connection never reach the manager again, so nothing it reports
  // while closing can touch the next connection.
  QObject::disconnect(socket, nullptr, this, nullptr);
  // deleteLater is used instead of delete because this can run inside a signal of the same socket.
  if (socket->state() != QAbstractSocket::ConnectedState) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  socket->flush();
  // Connected before disconnectFromHost, which may finish at once. The timer limits an orderly
  // close to 50 ms, and with the socket as its context it does not fire once the socket is gone.
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(50, socket, [socket]() {
    socket->abort();
    socket->deleteLater();
  });
  socket->disconnectFromHost();
}

// For a kept connection that is idle there is no current request, so the close passes silently and
// the next request connects again.
void cTCPAccessManager::DisconnectedSocket() {
  mConnected = false;
  mConnecting = false;
  ReleaseSocket();
  FinishCurrent(cTCPReply::TCP_REPLY_CONNECTION_CLOSED);
  ProcessPending();
}

void cTCPAccessManager::SocketErrorSlot(QAbstractSocket::SocketError error) {
  // The device closing its end is reported as a close, whichever signal comes first.
  if (error == QAbstractSocket::RemoteHostClosedError) {
    DisconnectedSocket();
    return;
  }
  // Saved before DisconnectWithError, which drops mSocket and signals the reply, so that its slots
  // can already see the cause.
  mLastSocketError = error;
  mLastSocketErrorText = mSocket != nullptr ? mSocket->errorString() : QString();
  DisconnectWithError(cTCPReply::TCP_REPLY_SOCKET_ERROR);
}

// --- Handshakes

void cTCPAccessManager::ProcessHandshake(const QByteArray& data) {
  if (mHandshake.mType == TCP_HANDSHAKE_PJLINK)
    ProcessPJLink(data);
  else
    ProcessSimpleSequence(data);
}

void cTCPAccessManager::ProcessSimpleSequence(const QByteArray& data) {
  // Even steps send and odd steps await the answer. With two stages, steps 0 and 1 serve the
  // first, 2 and 3 the second, and step 4 gives stage 2, which is out of range and ends the
  // handshake.
  const int stage = mHandshakeStep / 2;
  const bool inRange = size_t(stage) < mHandshake.mStages.size();
  if (mHandshakeStep % 2 == 0) {
    if (!inRange) {
      HandshakeDone();
      return;
    }
    const QByteArray& request = mHandshake.mStages[size_t(stage)].mRequest;
    // A stage with an empty request sends nothing but still waits for data, which suits a device
    // that speaks first.
    if (!request.isEmpty()) {
      Log(QString("Handshake stage %1, sending request %2").arg(stage + 1).arg(DeviceControlSafePrintable(request)));
      mSocket->write(request);
    }
    ++mHandshakeStep;
    return;
  }
  if (!inRange) return;
  Log(QString("Handshake stage %1, reply was:'%2'").arg(stage + 1).arg(DeviceControlSafePrintable(data)));
  const QRegularExpression& expected = mHandshake.mStages[size_t(stage)].mResponseOK;
  // An invalid expression accepts any reply.
  if (expected.isValid() && !expected.match(TextUpToNul(data)).hasMatch()) {
    Log(QString("Handshake stage %1, reply was rejected").arg(stage + 1));
    DisconnectWithError(cTCPReply::TCP_REPLY_HANDSHAKE_ERROR);
    return;
  }
  Log(QString("Handshake stage %1, reply was accepted").arg(stage + 1));
  ++mHandshakeStep;
  // Sends the next stage's request or finishes. The nested call lands on an even step, which does
  // not recurse further.
  ProcessSimpleSequence(QByteArray());
}

void cTCPAccessManager::ProcessPJLink(const QByteArray& data) {
  if (mHandshakeStep == 0) {
    mHandshakeStep = 1;
    return;
  }
  const QString text = TextUpToNul(data);
  if (mHandshakeStep == 1) {
    // The device asks for no authentication, so requests go out without a prefix.
    if (text == "PJLINK 0\r") {
      mPJLinkPrefix.clear();
      HandshakeDone();
      return;
    }
    if (!text.startsWith("PJLINK 1 ")) return;  // the request ends by its time-out
    static const QRegularExpression greeting(R"(PJLINK 1 ([0-9a-f]{8})\r)");
    const QRegularExpressionMatch match = greeting.match(text);
    if (!match.hasMatch()) {
      DisconnectWithError(cTCPReply::TCP_REPLY_HANDSHAKE_ERROR);
      return;
    }
    // The first level hashes the eight digits followed by the password: for "PJLINK 1 0123abcd"
    // that is "0123abcd" plus the password. The MD5 as 32 hex characters then precedes each
    // request on this connection.
    if (!mHandshake.mPJLinkLevel2) {
      mPJLinkPrefix = QCryptographicHash::hash((match.captured(1) + mHandshake.mPassword).toUtf8(),
                                               QCryptographicHash::Md5)
                          .toHex();
      HandshakeDone();
      return;
    }
    mSocket->write("PJLINK 2\r");
    mHandshakeStep = 2;
    return;
  }
  if (mHandshakeStep != 2) return;
  static const QRegularExpression answer(R"(PJLINK 2 ([0-9a-f]{16})\r)");
  const QRegularExpressionMatch match = answer.match(text);
  if (!match.hasMatch()) {
    DisconnectWithError(cTCPReply::TCP_REPLY_HANDSHAKE_ERROR);
    return;
  }
  const QByteArray deviceRandom = QByteArray::fromHex(match.captured(1).toLatin1());
  QByteArray ownRandom(16, '\0');
  QByteArray mixed(16, '\0');
  // Each own random byte is XORed with the device's byte, so 0x5A and 0x0F give 0x55. Beyond the
  // end of the device's bytes the own byte is used unchanged.
  for (int i = 0; i < 16; ++i) {
    ownRandom[i] = char(QRandomGenerator64::global()->generate() & 0xFF);
    const char device = i < deviceRandom.size() ? deviceRandom[i] : '\0';
    mixed[i] = char(device ^ ownRandom[i]);
  }
  const QByteArray digest =
      QCryptographicHash::hash(mixed.toHex() + mHandshake.mPassword.toUtf8(), QCryptographicHash::Sha256);
  // The own random bytes are sent in clear so the device can repeat the mixing. The prefix is 32
  // hex characters of them plus 64 of SHA-256, 96 in all.
  mPJLinkPrefix = ownRandom.toHex() + digest.toHex();
  HandshakeDone();
}

void cTCPAccessManager::ForceTimeout(cTCPReply* reply) {
  if (reply == nullptr) return;
  if (reply == mCurrent) {
    // The connection is given up because a late answer on it would be taken for the reply to the
    // next request. The status is chosen before the call resets mConnected.
    DisconnectWithError(mConnected ? cTCPReply::TCP_REPLY_TIMEOUT_CONNECTED : cTCPReply::TCP_REPLY_TIMEOUT_NOT_CONNECTED);
    return;
  }
  // A request still queued is just removed, without finished(), so whoever timed it out must do
  // its own clean-up. A reply that is already finished is not found and nothing happens.
  for (auto it = mQueue.begin(); it != mQueue.end(); ++it) {
    if (*it == reply) {
      mQueue.erase(it);
      return;
    }
  }
}

void cTCPAccessManager::Log(const QString& text) {
  if (mControl != nullptr) mControl->Log(text);
}
