/*
 * Accepts mail clients on a loopback port and keeps what they send for a test to inspect. Accept
 * gives each socket its own sConnection; from then on readyRead drives Read, which cuts the
 * buffered bytes into lines for Command or, in the DATA state, into a whole message for Parse. The
 * step replies go out through Reply, where a scripted one takes the place of the normal one. The
 * mutex guards the script, the callback and the records, while sockets and connection state belong
 * to the server's thread.
 */
#pragma once
// A mail server on 127.0.0.1 that speaks enough SMTP for a client: greeting, EHLO (with
// "AUTH PLAIN LOGIN", and "STARTTLS" in that mode), AUTH PLAIN and LOGIN, MAIL, RCPT,
// DATA (dot-stuffing undone), RSET, NOOP, QUIT. Plain, TLS from the first byte, or
// STARTTLS, with a PEM certificate and RSA key. A script replaces the reply to a step
// with a fixed line, silence or a close. Each message is parsed (headers, RFC 2047
// words, multipart with quoted-printable and base64 parts) so a test reads subject,
// sender, recipients and body. Runs on the thread that makes it; cFakeSmtpServerThread
// runs it on a thread of its own. Script and record may be used from any thread.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

#include "Support/FakeHttpDevice.h"
#include "Support/FakePeerThread.h"

struct sFakeSmtpPart {
  // Whole header value in lower case, parameters included, which is why Body compares only its
  // start. A part without the header counts as "text/plain".
  QByteArray mContentType;
  QByteArray mHeaders;  // raw, unfolded, "\r\n"-separated
  QByteArray mBody;     // decoded
};

struct sFakeSmtpMessage {
  // Connection number, counted from 1 and set by MAIL; a message sent without MAIL keeps 0.
  int mConnection = 0;
  QByteArray mMailFrom;             // inside "<" ">"
  QList<QByteArray> mRecipients;    // inside "<" ">"
  QByteArray mData;                 // as sent, dot-stuffing undone
  QMap<QByteArray, QString> mHeaders;  // names in lower case, RFC 2047 words decoded
  std::vector<sFakeSmtpPart> mParts;   // a single-part message gives one part
  QString Subject() const { return mHeaders.value("subject"); }
  // The first part of the type ("text/plain", "text/html") decoded as UTF-8.
  QString Body(const QByteArray& type = "text/plain") const {
    for (const auto& part : mParts)
      if (part.mContentType.startsWith(type)) return QString::fromUtf8(part.mBody);
    return QString();
  }
};

struct sFakeSmtpAuth {
  QByteArray mMethod;  // "PLAIN" or "LOGIN"
  QByteArray mUser;
  QByteArray mPassword;
};

class cFakeSmtpServer {
public:
  enum eMode { PLAIN, IMPLICIT_TLS, STARTTLS };
  // A scripted step: "GREETING", "EHLO", "STARTTLS", "AUTH" (the final reply), "MAIL",
  // "RCPT", "DATA", "END" (after the message), "QUIT".
  struct sReply {
    enum eKind { LINE, SILENCE, CLOSE } mKind = LINE;
    // A multi-line reply carries the CR LF between its lines here, as the normal EHLO reply does;
    // Reply adds the last one.
    QByteArray mLine;  // without CR LF
  };

  explicit cFakeSmtpServer(eMode mode = PLAIN, const QByteArray& certificatePem = QByteArray(),
                           const QByteArray& keyPem = QByteArray())
      : mMode(mode), mCertificate(certificatePem, QSsl::Pem), mKey(keyPem, QSsl::Rsa, QSsl::Pem) {
    mServer.reset(new cServer(this));
    // Port 0 lets the system pick a free port, so several servers can run side by side; Port()
    // tells which one it got.
    mServer->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  }
  ~cFakeSmtpServer() {
    // Entries stay in mConnections after their client has gone, so mSocket may already be null
    // here.
    for (auto& connection : mConnections)
      if (connection->mSocket) connection->mSocket->abort();
    mServer->close();
  }

  quint16 Port() const { return mServer->serverPort(); }

  void Script(const QByteArray& step, const sReply& reply) {
    QMutexLocker lock(&mMutex);
    // Stays in force for all connections until the same step is scripted again.
    mScript[step] = reply;
  }
  void Script(const QByteArray& step, const QByteArray& line) { Script(step, sReply{sReply::LINE, line}); }

  // Called on the server's thread with every message as it is recorded.
  void OnMessage(std::function<void(const sFakeSmtpMessage&)> callback) {
    QMutexLocker lock(&mMutex);
    mOnMessage = std::move(callback);
  }
  // Returns a copy, so the caller can walk it while the server's thread records more.
  std::vector<sFakeSmtpMessage> Messages() const {
    QMutexLocker lock(&mMutex);
    return mMessages;
  }
  std::vector<sFakeSmtpAuth> Auths() const {
    QMutexLocker lock(&mMutex);
    return mAuths;
  }
  // Command lines as sent, in order of arrival. The user and password lines of AUTH LOGIN and the
  // message text are not among them.
  QList<QByteArray> Commands() const {
    QMutexLocker lock(&mMutex);
    return mCommands;
  }
  int Connections() const {
    QMutexLocker lock(&mMutex);
    return mConnectionCount;
  }
  // The verb must be given in upper case, since only the recorded line is folded: "RCPT" counts a
  // line that begins "rcpt to:".
  int CountOf(const QByteArray& verb) const {
    QMutexLocker lock(&mMutex);
    int n = 0;
    for (const QByteArray& command : mCommands)
      if (command.toUpper().startsWith(verb)) ++n;
    return n;
  }
  bool WaitForMessages(size_t count, int timeoutMs) const {
    return WaitForEvents([&]() { return Messages().size() >= count; }, timeoutMs);
  }

  // Decodes "=?utf-8?B?...?=" and "=?utf-8?Q?...?=" words.
  static QString DecodeWords(const QByteArray& value) {
    // Traced example: "Re: =?utf-8?Q?a_b=21?=" has start 4, q1 11, q2 13 and end 20, so "Re: " is
    // copied, "a_b=21" is decoded to "a b!" and the result is "Re: a b!".
    QString out;
    int at = 0;
    for (;;) {
      const int start = value.indexOf("=?", at);
      if (start < 0) break;
      const int q1 = value.indexOf('?', start + 2);
      const int q2 = q1 < 0 ? -1 : value.indexOf('?', q1 + 1);
      // The search begins after q2, because in "?Q?=C3=A9?=" the second question mark and the "="
      // behind it would otherwise pass for the end of the word.
      const int end = q2 < 0 ? -1 : value.indexOf("?=", q2 + 1);
      // An unfinished word ends the loop, and the return statement appends it undecoded.
      if (end < 0) break;
      out += QString::fromUtf8(value.mid(at, start - at));
      const QByteArray encoding = value.mid(q1 + 1, q2 - q1 - 1).toUpper();
      const QByteArray text = value.mid(q2 + 1, end - q2 - 1);
      // In Q encoding an underscore means a space. It is replaced before decoding, so that "=5F"
      // still comes out as a real underscore.
      out += QString::fromUtf8(encoding == "B" ? QByteArray::fromBase64(text)
                                               : QuotedPrintable(QByteArray(text).replace('_', ' ')));
      at = end + 2;
    }
    return out + QString::fromUtf8(value.mid(at));
  }
  // Turns "=XX" into one byte and drops "=" before a line end, which marks a soft break:
  // "a=3Db=\r\nc" gives "a=bc". An "=" with fewer than two characters after it is dropped.
  static QByteArray QuotedPrintable(const QByteArray& data) {
    QByteArray out;
    for (int i = 0; i < data.size(); ++i) {
      if (data[i] != '=') {
        out += data[i];
      } else if (data.mid(i + 1, 2) == "\r\n") {
        i += 2;
      } else if (i + 2 < data.size()) {
        out += char(data.mid(i + 1, 2).toInt(nullptr, 16));
        i += 2;
      }
    }
    return out;
  }

private:
  class cServer : public QTcpServer {
  public:
    explicit cServer(cFakeSmtpServer* owner) : mOwner(owner) {}

  protected:
    // Takes the raw descriptor so that Accept can put it into a QSslSocket; the base class would
    // make a plain QTcpSocket.
    void incomingConnection(qintptr descriptor) override { mOwner->Accept(descriptor); }

  private:
    cFakeSmtpServer* mOwner;
  };

  // Shared by mConnections and the socket's signal handlers, so the state outlives the socket,
  // whose QPointer turns null once it is deleted.
  struct sConnection {
    QPointer<QSslSocket> mSocket;
    // Bytes not yet consumed: a TCP read can end in the middle of a line or bring several commands
    // at once.
    QByteArray mBuffer;
    int mNumber = 0;
    // In the two AUTH_LOGIN states the next line is taken as base64 credentials, not as a command.
    enum { COMMANDS, AUTH_LOGIN_USER, AUTH_LOGIN_PASSWORD, DATA } mState = COMMANDS;
    sFakeSmtpAuth mAuth;
    sFakeSmtpMessage mMessage;
  };

  void Accept(qintptr descriptor) {
    auto connection = std::make_shared<sConnection>();
    // As a child of mServer, a socket that is still there when the server goes is deleted with it.
    auto* socket = new QSslSocket(mServer.get());
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    // Certificate and key have to be in place before startServerEncryption, whether that is called
    // below or later by the STARTTLS command.
    socket->setLocalCertificate(mCertificate);
    socket->setPrivateKey(mKey);
    connection->mSocket = socket;
    {
      QMutexLocker lock(&mMutex);
      connection->mNumber = ++mConnectionCount;
    }
    mConnections.push_back(connection);
    QObject::connect(socket, &QSslSocket::readyRead, [this, connection]() { Read(*connection); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (mMode == IMPLICIT_TLS) {
      // With TLS from the first byte nothing may be sent in plain text, so the greeting waits
      // until the handshake is done.
      QObject::connect(socket, &QSslSocket::encrypted, [this, connection]() {
        Reply(*connection, "GREETING", "220 fake.smtp ESMTP ready");
      });
      socket->startServerEncryption();
    } else {
      Reply(*connection, "GREETING", "220 fake.smtp ESMTP ready");
    }
  }

  // Sends the scripted reply for the step, or normal when there is none. SILENCE matches neither
  // branch below, so nothing is written.
  void Reply(sConnection& connection, const QByteArray& step, const QByteArray& normal) {
    sReply reply{sReply::LINE, normal};
    {
      QMutexLocker lock(&mMutex);
      reply = mScript.value(step, reply);
    }
    if (!connection.mSocket) return;
    if (reply.mKind == sReply::CLOSE) {
      // The socket is deleted through deleteLater, not at once, so a caller can still use mSocket
      // after this returns.
      connection.mSocket->disconnectFromHost();
    } else if (reply.mKind == sReply::LINE) {
      connection.mSocket->write(reply.mLine + "\r\n");
    }
  }

  void Read(sConnection& connection) {
    if (!connection.mSocket) return;
    connection.mBuffer += connection.mSocket->readAll();
    for (;;) {
      if (connection.mState == sConnection::DATA) {
        // The end mark is a line holding a single dot; a buffer that starts with it is an empty
        // message. For "Hi\r\n.\r\nQUIT\r\n" end is 2: the first 4 bytes, "Hi\r\n", become the
        // data, 7 bytes are removed, and "QUIT\r\n" stays for the next round.
        const int end = connection.mBuffer.startsWith(".\r\n") ? 0 : connection.mBuffer.indexOf("\r\n.\r\n");
        if (end < 0) return;
        QByteArray data = connection.mBuffer.left(end == 0 ? 0 : end + 2);
        connection.mBuffer.remove(0, end == 0 ? 3 : end + 5);
        // A client doubles a dot that begins a line. This undoes it on lines after a line break;
        // the next statement handles the first line, which has none before it.
        data.replace("\r\n..", "\r\n.");
        if (data.startsWith("..")) data.remove(0, 1);
        connection.mMessage.mData = data;
        Parse(connection.mMessage);
        // Copied under the lock but called after it is released, so the callback may use
        // Messages() or Script() without a deadlock.
        std::function<void(const sFakeSmtpMessage&)> onMessage;
        {
          QMutexLocker lock(&mMutex);
          mMessages.push_back(connection.mMessage);
          onMessage = mOnMessage;
        }
        // Runs before the "END" reply is looked up, so a callback can still script the answer to
        // this very message.
        if (onMessage) onMessage(connection.mMessage);
        connection.mMessage = sFakeSmtpMessage();
        connection.mState = sConnection::COMMANDS;
        Reply(connection, "END", "250 2.0.0 queued");
        continue;
      }
      const int end = connection.mBuffer.indexOf("\r\n");
      if (end < 0) return;
      const QByteArray line = connection.mBuffer.left(end);
      connection.mBuffer.remove(0, end + 2);
      Command(connection, line);
      if (!connection.mSocket) return;
    }
  }

  void Command(sConnection& connection, const QByteArray& line) {
    if (connection.mState == sConnection::AUTH_LOGIN_USER) {
      connection.mAuth.mUser = QByteArray::fromBase64(line);
      connection.mState = sConnection::AUTH_LOGIN_PASSWORD;
      connection.mSocket->write("334 UGFzc3dvcmQ6\r\n");
      return;
    }
    if (connection.mState == sConnection::AUTH_LOGIN_PASSWORD) {
      connection.mAuth.mPassword = QByteArray::fromBase64(line);
      connection.mState = sConnection::COMMANDS;
      RecordAuth(connection.mAuth);
      Reply(connection, "AUTH", "235 2.7.0 Authentication successful");
      return;
    }
    {
      QMutexLocker lock(&mMutex);
      mCommands << line;
    }
    const QByteArray verb = line.split(' ').value(0).toUpper();
    if (verb == "EHLO" || verb == "HELO") {
      // "250-" announces further lines and "250 " the last one. STARTTLS is offered only while the
      // socket is unencrypted, so the EHLO that follows the upgrade no longer lists it.
      QByteArray reply = "250-fake.smtp\r\n";
      if (mMode == STARTTLS && !connection.mSocket->isEncrypted()) reply += "250-STARTTLS\r\n";
      Reply(connection, "EHLO", reply + "250 AUTH PLAIN LOGIN");
    } else if (verb == "STARTTLS") {
      // The reply must be written before encryption starts: the client reads it in plain text and
      // then begins its handshake.
      Reply(connection, "STARTTLS", "220 2.0.0 go ahead");
      connection.mSocket->startServerEncryption();
    } else if (verb == "AUTH") {
      const QList<QByteArray> words = line.split(' ');
      connection.mAuth = sFakeSmtpAuth();
      connection.mAuth.mMethod = words.value(1).toUpper();
      if (connection.mAuth.mMethod == "PLAIN") {
        // The decoded text is three fields split by zero bytes, the first being an optional
        // identity: "\0user\0pass" gives "", "user" and "pass", hence indexes 1 and 2.
        const QList<QByteArray> fields = QByteArray::fromBase64(words.value(2)).split('\0');
        connection.mAuth.mUser = fields.value(1);
        connection.mAuth.mPassword = fields.value(2);
        RecordAuth(connection.mAuth);
        Reply(connection, "AUTH", "235 2.7.0 Authentication successful");
      } else {
        connection.mState = sConnection::AUTH_LOGIN_USER;
        connection.mSocket->write("334 VXNlcm5hbWU6\r\n");
      }
    } else if (verb == "MAIL") {
      // Starts afresh, so recipients of a message that was never finished don't leak into this
      // one.
      connection.mMessage = sFakeSmtpMessage();
      connection.mMessage.mConnection = connection.mNumber;
      connection.mMessage.mMailFrom = Inside(line);
      Reply(connection, "MAIL", "250 2.1.0 ok");
    } else if (verb == "RCPT") {
      // Added before the reply is chosen, so a recipient that a scripted reply refuses is recorded
      // too.
      connection.mMessage.mRecipients << Inside(line);
      Reply(connection, "RCPT", "250 2.1.5 ok");
    } else if (verb == "DATA") {
      // Looked up here as well as in Reply because the state depends on it: only a 354 line
      // switches to DATA. After a scripted "554 no" the client's next lines are read as commands.
      sReply reply{sReply::LINE, "354 end with <CRLF>.<CRLF>"};
      {
        QMutexLocker lock(&mMutex);
        reply = mScript.value("DATA", reply);
      }
      if (reply.mKind == sReply::LINE && reply.mLine.startsWith("354")) connection.mState = sConnection::DATA;
      Reply(connection, "DATA", "354 end with <CRLF>.<CRLF>");
    } else if (verb == "QUIT") {
      Reply(connection, "QUIT", "221 2.0.0 bye");
      // Closes even when the script keeps the reply silent; a reply already written is still sent
      // first.
      connection.mSocket->disconnectFromHost();
    } else if (verb == "RSET" || verb == "NOOP") {
      // Written directly, so these two commands can't be scripted.
      connection.mSocket->write("250 2.0.0 ok\r\n");
    } else {
      connection.mSocket->write("502 5.5.2 not implemented\r\n");
    }
  }

  // Called before the final reply, so a client that has its answer finds the entry in Auths().
  // Credentials are not checked; a refusal has to be scripted for "AUTH".
  void RecordAuth(const sFakeSmtpAuth& auth) {
    QMutexLocker lock(&mMutex);
    mAuths.push_back(auth);
  }

  // Leaves out parameters after the bracket: "MAIL FROM:<> SIZE=10" gives an empty sender. A line
  // without brackets gives an empty result too.
  static QByteArray Inside(const QByteArray& line) {
    const int open = line.indexOf('<');
    const int close = line.lastIndexOf('>');
    return open < 0 || close < open ? QByteArray() : line.mid(open + 1, close - open - 1);
  }

  // Headers up to the blank line, unfolded.
  static QMap<QByteArray, QByteArray> Headers(const QByteArray& block) {
    // A line that starts with a space or tab continues the header before it, joined by one space:
    // "Subject: a\r\n b" gives "a b" under "subject". When a name occurs twice, the later value
    // wins.
    QMap<QByteArray, QByteArray> headers;
    QByteArray last;
    for (const QByteArray& line : block.split('\n')) {
      const QByteArray trimmed = QByteArray(line).replace("\r", "");
      if (!trimmed.isEmpty() && (trimmed[0] == ' ' || trimmed[0] == '\t') && !last.isEmpty()) {
        headers[last] += " " + trimmed.trimmed();
        continue;
      }
      const int colon = trimmed.indexOf(':');
      if (colon <= 0) continue;
      last = trimmed.left(colon).trimmed().toLower();
      headers[last] = trimmed.mid(colon + 1).trimmed();
    }
    return headers;
  }

  static sFakeSmtpPart Part(const QByteArray& raw) {
    sFakeSmtpPart part;
    int split = raw.indexOf("\r\n\r\n");
    // Without a blank line the whole text counts as headers and the body is empty.
    const QByteArray head = split < 0 ? raw : raw.left(split);
    const QByteArray body = split < 0 ? QByteArray() : raw.mid(split + 4);
    const auto headers = Headers(head);
    part.mHeaders = head;
    part.mContentType = headers.value("content-type", "text/plain").toLower();
    const QByteArray encoding = headers.value("content-transfer-encoding").toLower();
    if (encoding == "base64")
      part.mBody = QByteArray::fromBase64(QByteArray(body).replace("\r\n", ""));
    else if (encoding == "quoted-printable")
      part.mBody = QuotedPrintable(body);
    else
      part.mBody = body;
    // Drops one final line break after decoding, so a test can compare the text without it;
    // further ones are kept.
    if (part.mBody.endsWith("\r\n")) part.mBody.chop(2);
    return part;
  }

  static void Parse(sFakeSmtpMessage& message) {
    const int split = message.mData.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? message.mData : message.mData.left(split);
    const auto headers = Headers(head);
    for (auto it = headers.begin(); it != headers.end(); ++it) message.mHeaders[it.key()] = DecodeWords(it.value());
    const QByteArray type = headers.value("content-type");
    const int b = type.indexOf("boundary=");
    // Anything but a multipart with a boundary becomes one part, and Part splits off the headers
    // again by itself.
    if (!type.toLower().startsWith("multipart/") || b < 0) {
      message.mParts.push_back(Part(message.mData));
      return;
    }
    // The value "multipart/mixed; boundary=\"abc\"; x=y" gives "--abc". It is cut from the
    // original value, not the lower-cased one, because boundaries are case-sensitive.
    const QByteArray boundary = "--" + QByteArray(type.mid(b + 9)).replace("\"", "").split(';').value(0).trimmed();
    const QByteArray body = split < 0 ? QByteArray() : message.mData.mid(split + 4);
    int at = body.indexOf(boundary);
    while (at >= 0) {
      // Start of the part, after the boundary line. If no line end follows, indexOf gives -1 and
      // start is 1, which the test below catches along with the closing "--".
      const int start = body.indexOf("\r\n", at) + 2;
      if (body.mid(at + boundary.size(), 2) == "--" || start < 2) break;
      // The line break before a boundary belongs to the boundary. With boundary "--b" and body
      // "--b\r\nA\r\n--b--", start is 5 and next is 6, so the part is "A"; at becomes 8, where the
      // closing mark ends the loop.
      const int next = body.indexOf("\r\n" + boundary, start);
      if (next < 0) break;
      message.mParts.push_back(Part(body.mid(start, next - start)));
      at = next + 2;
    }
  }

  eMode mMode;
  QSslCertificate mCertificate;
  QSslKey mKey;
  // Not recursive, so Reply and the public getters must not be called while it is held.
  mutable QMutex mMutex;
  std::function<void(const sFakeSmtpMessage&)> mOnMessage;
  std::unique_ptr<cServer> mServer;
  QMap<QByteArray, sReply> mScript;
  std::vector<sFakeSmtpMessage> mMessages;
  std::vector<sFakeSmtpAuth> mAuths;
  QList<QByteArray> mCommands;
  std::vector<std::shared_ptr<sConnection>> mConnections;
  int mConnectionCount = 0;
};

using cFakeSmtpServerThread = cFakePeerThread<cFakeSmtpServer>;
