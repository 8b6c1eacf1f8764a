/*
 * Speaks the client side of SMTP over a blocking plain or TLS socket. The expected order is
 * setConnectionType, connectToHost, login, sendMail for each message, then quit. Command writes a
 * line and lets ReadReply collect the answer into mResponseCode and mResponseText, which the
 * callers then judge. Failures of the public steps go through Fail, which emits smtpError and
 * returns false. mBuffer holds received bytes not yet consumed, and mConnected tells login and
 * sendMail that the opening dialogue succeeded.
 */
#include "SmtpClient.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <initializer_list>

#include "MimeMessage.h"
#include "NetworkConfinement.h"
#include "Trace.h"

SmtpClient::SmtpClient(const QString& host, int port, ConnectionType connectionType)
    : mHost(host),
      mPort(port),
      mConnectionType(connectionType),
      mAuthMethod(AuthPlain),
      mConnectionTimeout(10000),
      mResponseTimeout(30000),
      mSendMessageTimeout(60000),
      mResponseCode(0),
      mConnected(false) {
  // Creates the socket; without this call mSocket would be null, and the other methods use it
  // unchecked.
  setConnectionType(connectionType);
}

SmtpClient::~SmtpClient() = default;

// Replaces the socket even when the type stays the same, which drops an open connection and socket
// options, so set those afterwards. Clearing the buffer keeps old bytes from being taken for the
// next server's replies.
void SmtpClient::setConnectionType(ConnectionType type) {
  mConnectionType = type;
  mSocket.reset();
  mSocket.reset(type == TcpConnection ? new QTcpSocket : new QSslSocket);
  // Ignores a proxy set for the application, so the socket connects to the address that was
  // checked.
  mSocket->setProxy(QNetworkProxy::NoProxy);
  mConnected = false;
  mBuffer.clear();
}

bool SmtpClient::Fail(SmtpError error) {
  emit smtpError(error);
  return false;
}

// Tells whether text can stand between the angle brackets of a command. CR or LF would end the
// command early, and a bracket would disturb the path. Empty text passes. Ehlo applies the same
// test to the host name.
bool SmtpClient::IsSafeAddress(const QString& address) {
  for (QChar c : address)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0) || c == QLatin1Char('<') ||
        c == QLatin1Char('>'))
      return false;
  return true;
}

// A line holding a single dot ends the mail, so a dot at a line start is doubled and the server
// removes it again. "a\n.b" becomes "a\r\n..b\r\n.\r\n".
QByteArray SmtpClient::PrepareData(const QByteArray& message) {
  QByteArray out;
  out.reserve(message.size() + message.size() / 32 + 8);
  bool lineStart = true;
  for (int i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  // The closing dot needs a line of its own, so an unfinished last line is ended first.
  if (!lineStart) out += "\r\n";
  return out + ".\r\n";
}

bool SmtpClient::Write(const QByteArray& data, int timeoutMs) {
  if (mSocket->write(data) != data.size()) return false;
  QElapsedTimer timer;
  timer.start();
  while (mSocket->bytesToWrite() > 0) {
    // The time-out is a budget for the whole write, not for each wait. The wait's own result isn't
    // needed, because the loop checks the remaining bytes and the state again.
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0 || mSocket->state() != QAbstractSocket::ConnectedState) return false;
    mSocket->waitForBytesWritten(int(left));
  }
  return true;
}

// Collects one complete reply, possibly of several lines. "250-SIZE" then "250 OK" gives code 250,
// taken from the last line, and a text with both lines. Bytes behind the reply stay in mBuffer for
// the next call. A last line without a numeric code yields 0, which matches no expected code.
bool SmtpClient::ReadReply() {
  QStringList lines;
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    const int end = mBuffer.indexOf("\r\n");
    if (end >= 0) {
      const QByteArray line = mBuffer.left(end);
      mBuffer.remove(0, end + 2);
      lines << QString::fromUtf8(line);
      // "250-..." continues, "250 ..." (or a bare code) ends the reply.
      if (line.size() < 4 || line[3] != '-') {
        mResponseText = lines.join(QLatin1Char('\n'));
        bool ok = false;
        mResponseCode = line.left(3).toInt(&ok);
        if (!ok) mResponseCode = 0;
        return true;
      }
      continue;
    }
    if (mBuffer.size() > 64 * 1024) return false;  // no line end in sight
    const qint64 left = mResponseTimeout - timer.elapsed();
    if (left <= 0) return false;
    if (mSocket->bytesAvailable() == 0 && !mSocket->waitForReadyRead(int(left))) {
      // Data may have arrived although the wait reported failure; give up only if there is nothing
      // to read.
      if (mSocket->bytesAvailable() == 0) return false;
    }
    mBuffer += mSocket->readAll();
  }
}

// True means just that a reply arrived. Callers must still check mResponseCode, since a refusal
// also returns true.
bool SmtpClient::Command(const QByteArray& command) {
  if (!Write(command + "\r\n", mResponseTimeout)) return false;
  return ReadReply();
}

bool SmtpClient::Ehlo() {
  QString name = QHostInfo::localHostName();
  // A space would split the name into two arguments, so such a name is replaced by the address
  // literal, as is an empty one.
  if (name.isEmpty() || !IsSafeAddress(name) || name.contains(QLatin1Char(' '))) name = QStringLiteral("[127.0.0.1]");
  if (!Command("EHLO " + name.toUtf8())) return Fail(ResponseTimeoutError);
  if (mResponseCode != 250) return Fail(ServerError);
  return true;
}

bool SmtpClient::StartEncryption() {
  // The cast gives null for a plain QTcpSocket, which can't be upgraded.
  QSslSocket* ssl = qobject_cast<QSslSocket*>(mSocket.get());
  if (!ssl) return Fail(ConnectionTimeoutError);
  ssl->startClientEncryption();
  if (!ssl->waitForEncrypted(mConnectionTimeout)) return Fail(ConnectionTimeoutError);
  return true;
}

bool SmtpClient::connectToHost() {
  mConnected = false;
  mBuffer.clear();
  mResponseText.clear();
  mResponseCode = 0;
  if (mSocket->state() != QAbstractSocket::UnconnectedState) {
    // A socket still in use can't start a new connection, so the old one is dropped without QUIT.
    mSocket->abort();
  }
  QHostAddress address;
  if (!address.setAddress(mHost)) {
    if (!nNetworkConfinement::IsHostAllowed(mHost, "SMTP connection")) return Fail(ConnectionTimeoutError);
    // Handled without a resolver, so it doesn't depend on the system's name configuration.
    if (mHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
      address = QHostAddress(QHostAddress::LocalHost);
    else {
      const QHostInfo info = QHostInfo::fromName(mHost);
      if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return Fail(ConnectionTimeoutError);
      address = info.addresses().first();
    }
  }
  // Checked on the final address as well, because an allowed name says nothing about where it
  // resolves to.
  if (!nNetworkConfinement::IsDestinationAllowed(address, "SMTP connection")) return Fail(ConnectionTimeoutError);

  // Here encryption comes before the first SMTP byte; with TlsConnection the socket starts in
  // plain text and is upgraded by STARTTLS below.
  if (mConnectionType == SslConnection) {
    QSslSocket* ssl = qobject_cast<QSslSocket*>(mSocket.get());
    ssl->connectToHostEncrypted(address.toString(), quint16(mPort));
    if (!ssl->waitForEncrypted(mConnectionTimeout)) {
      mSocket->abort();
      return Fail(ConnectionTimeoutError);
    }
  } else {
    mSocket->connectToHost(address, quint16(mPort));
    if (!mSocket->waitForConnected(mConnectionTimeout)) {
      mSocket->abort();
      return Fail(ConnectionTimeoutError);
    }
  }
  // The server speaks first, so its 220 greeting must be read before EHLO or it would be taken for
  // the EHLO reply.
  if (!ReadReply()) return Fail(ResponseTimeoutError);
  if (mResponseCode != 220) return Fail(ServerError);
  if (!Ehlo()) return false;
  if (mConnectionType == TlsConnection) {
    if (!Command("STARTTLS")) return Fail(ResponseTimeoutError);
    if (mResponseCode != 220) return Fail(ServerError);
    if (!StartEncryption()) return false;
    // SMTP starts afresh after the upgrade, so the client has to introduce itself again.
    if (!Ehlo()) return false;
  }
  mConnected = true;
  return true;
}

bool SmtpClient::login() {
  // No user name means a server without authentication, which counts as success.
  if (mUser.isEmpty()) return true;
  if (!mConnected) return Fail(ClientError);
  if (mAuthMethod == AuthLogin) {
    if (!Command("AUTH LOGIN")) return Fail(ResponseTimeoutError);
    // 334 is the server's prompt: the first asks for the user, the second for the password.
    if (mResponseCode != 334) return Fail(AuthenticationFailedError);
    if (!Command(mUser.toUtf8().toBase64())) return Fail(ResponseTimeoutError);
    if (mResponseCode != 334) return Fail(AuthenticationFailedError);
    if (!Command(mPassword.toUtf8().toBase64())) return Fail(ResponseTimeoutError);
  } else {
    // PLAIN sends NUL, user, NUL, password in one step. User "u" with password "p" gives the bytes
    // 00 75 00 70, sent as "AHUAcA==".
    const QByteArray credentials = QByteArray(1, '\0') + mUser.toUtf8() + QByteArray(1, '\0') + mPassword.toUtf8();
    if (!Command("AUTH PLAIN " + credentials.toBase64())) return Fail(ResponseTimeoutError);
  }
  if (mResponseCode != 235) return Fail(AuthenticationFailedError);
  return true;
}

// Checks the addresses and formats the whole message before the first command, so a bad address or
// unreadable attachment fails without leaving a half-started transaction on the server.
bool SmtpClient::sendMail(MimeMessage& message) {
  if (!mConnected || mSocket->state() != QAbstractSocket::ConnectedState) return Fail(ClientError);
  const EmailAddress* sender = message.getSender();
  const QList<const EmailAddress*> recipients = message.getRecipients();
  if (!sender || recipients.isEmpty() || !IsSafeAddress(sender->getAddress())) return Fail(ClientError);
  for (const EmailAddress* recipient : recipients)
    if (!IsSafeAddress(recipient->getAddress())) return Fail(ClientError);
  QByteArray data;
  if (!message.format(data)) return Fail(ClientError);

  auto step = [&](const QByteArray& command, std::initializer_list<int> accepted) {
    if (!Command(command)) return Fail(ResponseTimeoutError);
    for (int code : accepted)
      if (mResponseCode == code) return true;
    return Fail(ServerError);
  };
  if (!step("MAIL FROM:<" + sender->getAddress().toUtf8() + ">", {250})) return false;
  // 251 means the server will forward the mail, so it counts as accepted. One refused recipient
  // ends the attempt for the others too.
  for (const EmailAddress* recipient : recipients)
    if (!step("RCPT TO:<" + recipient->getAddress().toUtf8() + ">", {250, 251})) return false;
  if (!step("DATA", {354})) return false;
  // The longer body uses the send time-out; the wait for the final reply uses the response
  // time-out again.
  if (!Write(PrepareData(data), mSendMessageTimeout)) return Fail(SendDataTimeoutError);
  if (!ReadReply()) return Fail(ResponseTimeoutError);
  return mResponseCode == 250 || Fail(ServerError);
}

// Says goodbye if still connected and ignores the reply, since nothing depends on it. Waits up to
// 1000 ms for the close, then aborts. Afterwards sendMail fails with ClientError until
// connectToHost succeeds again.
void SmtpClient::quit() {
  if (mSocket->state() == QAbstractSocket::ConnectedState) {
    if (Write("QUIT\r\n", mResponseTimeout)) ReadReply();
    mSocket->disconnectFromHost();
    if (mSocket->state() != QAbstractSocket::UnconnectedState) mSocket->waitForDisconnected(1000);
  }
  mSocket->abort();
  mConnected = false;
  mBuffer.clear();
}
