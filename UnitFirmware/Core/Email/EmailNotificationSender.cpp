/*
 * Turns queued mails into SMTP sessions and reports the outcome through a signal. SendEmail and
 * SendEmailHtml append to a mutex-guarded queue and emit MessageReadySignal, whose queued
 * connection runs SendMessages in the thread the sender lives in. SendMessages empties the queue,
 * resolves the server, connects and logs in when the session data change, then builds a
 * MimeMessage per mail and passes it to SmtpClient. Client errors arrive through SmtpClientError
 * and are kept until the failure text is built. The thread class creates the sender inside run, so
 * its slots execute there and not in the callers' threads.
 */
#include "EmailNotificationSender.h"

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <cstring>
#include <memory>
#include <vector>

#include "FileLocations.h"
#include "MimeMessage.h"
#include "NetworkConfinement.h"
#include "Email/EmailNotificationManager.h"
#include "Trace.h"

sRecipient MakeRecipient(const char* address, const char* name) {
  sRecipient recipient;
  cEmailConnectionProfile::CopyText(recipient.mReceiverAddress, address);
  cEmailConnectionProfile::CopyText(recipient.mReceiverName, name);
  return recipient;
}

cEmailNotificationSender::cEmailNotificationSender(const QString& certificatePath)
    : mCertificatePath(certificatePath),
      mErrorSeen(false),
      mLastError(SmtpClient::ConnectionTimeoutError),
      mConnectTimeout(10000),
      mReplyTimeout(30000),
      mSendTimeout(60000) {
  QFile roots(certificatePath.isEmpty() ? cFileLocations::NetworkSettingsDirectory() + QStringLiteral("roots.pem")
                                        : certificatePath);
  // An unreadable file leaves the list empty, and SendMessages then adds nothing to the socket's
  // own CA certificates.
  if (roots.open(QIODevice::ReadOnly)) mRootCertificates = QSslCertificate::fromData(roots.readAll(), QSsl::Pem);
  // The queued connection makes SendEmail return at once and moves the blocking network work into
  // the event loop of the sender's thread.
  connect(this, &cEmailNotificationSender::MessageReadySignal, this, &cEmailNotificationSender::SendMessages,
          Qt::QueuedConnection);
}

cEmailNotificationSender::~cEmailNotificationSender() = default;

void cEmailNotificationSender::SetTimeouts(int connectMs, int replyMs, int sendMs) {
  mConnectTimeout = connectMs;
  mReplyTimeout = replyMs;
  mSendTimeout = sendMs;
}

void cEmailNotificationSender::SendEmail(const cEmailConnectionProfile& profile, const QVector<sRecipient>& recipients,
                                         const QString& subject, const QString& body,
                                         const QVector<sFileAttachment>& attachments, bool passToUser) {
  {
    // The inner scope releases the lock before the signal goes out, so the lock covers just the
    // append.
    QMutexLocker lock(&mQueueLock);
    mQueue.append(sEmailMessage{profile, recipients, subject, body, QString(), attachments, passToUser});
  }
  emit MessageReadySignal();
}

void cEmailNotificationSender::SendEmailHtml(const cEmailConnectionProfile& profile,
                                             const QVector<sRecipient>& recipients, const QString& subject,
                                             const QString& html, const QVector<sFileAttachment>& attachments) {
  {
    QMutexLocker lock(&mQueueLock);
    // The empty text body and the HTML body select the HTML branch in SendMessages; the final
    // false becomes mPassToUser.
    mQueue.append(sEmailMessage{profile, recipients, subject, QString(), html, attachments, false});
  }
  emit MessageReadySignal();
}

// The client is created in SendMessages, in this object's own thread, so the signal is delivered
// directly and the error is stored before the failing client call returns.
void cEmailNotificationSender::SmtpClientError(SmtpClient::SmtpError error) {
  mLastError = error;
  mErrorSeen = true;
}

// Resets just the flag; mLastError keeps its old value, which has no meaning while mErrorSeen is
// false.
void cEmailNotificationSender::ClearLastError() { mErrorSeen = false; }

QString cEmailNotificationSender::SmtpClientLastErrorString() const {
  if (!mErrorSeen) return QString();
  switch (mLastError) {
    case SmtpClient::ConnectionTimeoutError: return QStringLiteral("Connection timed out");
    case SmtpClient::ResponseTimeoutError: return QStringLiteral("Response timed out");
    case SmtpClient::SendDataTimeoutError: return QStringLiteral("Send data timed out");
    case SmtpClient::AuthenticationFailedError: return QStringLiteral("Authentication Failed");
    case SmtpClient::ServerError: return QStringLiteral("Server error");
    case SmtpClient::ClientError: return QStringLiteral("Client error");
  }
  return QString();
}

// Resolves the server to a textual address and leaves the output untouched on failure. An address
// literal skips DNS but must be IPv4 and allowed, so "::1" gives "Host not found". A refused
// destination gets that same text.
QString cEmailNotificationSender::LookUp(const QString& server, QString& address) const {
  QHostAddress literal;
  if (literal.setAddress(server)) {
    if (literal.protocol() != QAbstractSocket::IPv4Protocol ||
        !nNetworkConfinement::IsDestinationAllowed(literal, "SMTP server look-up"))
      return QStringLiteral("Host not found");
    address = literal.toString();
    return QString();
  }
  // The name is checked before the query, so a refused name causes no DNS traffic.
  if (!nNetworkConfinement::IsHostAllowed(server, "SMTP server look-up")) return QStringLiteral("Host not found");
  const QHostInfo info = QHostInfo::fromName(server);
  if (info.error() != QHostInfo::NoError) return info.errorString();
  if (info.addresses().isEmpty()) return QStringLiteral("Host not found");
  address = info.addresses().first().toString();
  return QString();
}

namespace {

// Decides whether the open login can serve the next mail. memcmp covers the whole fields, so
// differing bytes behind a terminating NUL also count as a difference and cost a new login. Sender
// address and name are left out: mails that differ only there share a session.
bool SameSession(const cEmailConnectionProfile& a, const cEmailConnectionProfile& b) {
  return memcmp(a.mServerName, b.mServerName, sizeof(a.mServerName)) == 0 && a.mPort == b.mPort &&
         a.mConnectionType == b.mConnectionType && a.mAuthType == b.mAuthType &&
         memcmp(a.mPasswordBlock, b.mPasswordBlock, sizeof(a.mPasswordBlock)) == 0 &&
         memcmp(a.mLoginName, b.mLoginName, sizeof(a.mLoginName)) == 0;
}

}  // namespace

void cEmailNotificationSender::SendMessages() {
  QVector<sEmailMessage> batch;
  {
    QMutexLocker lock(&mQueueLock);
    // Taking the whole queue under the lock lets callers go on queueing during slow network work.
    // With three mails queued before the first run, that run takes all three and the two later
    // signals find an empty queue.
    batch = mQueue;
    mQueue.resize(0);
  }
  if (batch.isEmpty()) return;

  cEmailConnectionProfile inUse = ScratchEmailConnectionProfile();
  auto client = std::make_unique<SmtpClient>(QStringLiteral("127.0.0.1"), 25, SmtpClient::TcpConnection);
  client->setConnectionTimeout(mConnectTimeout);
  client->setResponseTimeout(mReplyTimeout);
  client->setSendMessageTimeout(mSendTimeout);
  connect(client.get(), &SmtpClient::smtpError, this, &cEmailNotificationSender::SmtpClientError);
  // Joins prefix, error name, line feed and the server's last reply. A refused login reads "Login
  // Failed... Authentication Failed" followed by the reply on the next line. After a connection
  // time-out the reply part is empty, because connectToHost clears it first.
  auto failureText = [&](const char* prefix) {
    return QString::fromLatin1(prefix) + SmtpClientLastErrorString() + QStringLiteral("\n") +
           client->getResponseText();
  };

  for (const sEmailMessage& mail : batch) {
    // Compares with the last session only. Profiles A, A, B need two logins, while A, B, A need
    // three, so the order of the queue matters for speed.
    if (!SameSession(mail.mProfile, inUse)) {
      inUse = mail.mProfile;
      QString address;
      const QString lookUpError = LookUp(QString::fromUtf8(inUse.mServerName), address);
      if (!lookUpError.isEmpty()) {
        // Look-up failures pass true as the first argument whatever mPassToUser says; the later
        // results carry the mail's own flag.
        emit messageResult(true, true, QStringLiteral("Failed to resolve host... ") + lookUpError);
        DIAG_TRACE("Failed to resolve host!");
        return;
      }
      client->setHost(address);
      client->setPort(inUse.mPort);
      // Creates a new socket, so it must come before the TLS configuration below; settings made on
      // the earlier socket would be lost with it.
      client->setConnectionType(SmtpClient::ConnectionType(inUse.mConnectionType));
      if ((client->getConnectionType() == SmtpClient::SslConnection ||
           client->getConnectionType() == SmtpClient::TlsConnection) &&
          client->getSocket()) {
        if (auto* ssl = qobject_cast<QSslSocket*>(client->getSocket())) {
          QSslConfiguration configuration = ssl->sslConfiguration();
          // Adds to the CA certificates already configured instead of replacing them. This has to
          // happen before connectToHost, where the handshake takes place.
          if (!mRootCertificates.isEmpty()) configuration.addCaCertificates(mRootCertificates);
          configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
          ssl->setSslConfiguration(configuration);
        }
      }
      client->setUser(QString::fromUtf8(inUse.mLoginName));
      client->setPassword(QString::fromUtf8(inUse.DecipheredPassword()));
      client->setAuthMethod(SmtpClient::AuthMethod(inUse.mAuthType));
      // Cleared before each client step, so the failure text can't name an error from an earlier
      // one.
      ClearLastError();
      if (!client->connectToHost()) {
        emit messageResult(mail.mPassToUser, true, failureText("Failed to connect to host... "));
        DIAG_TRACE("Failed to connect to host!");
        return;
      }
      ClearLastError();
      if (!client->login()) {
        DIAG_TRACE("Failed to login!");
        emit messageResult(mail.mPassToUser, true, failureText("Login Failed... "));
        return;
      }
    }
    // Index 0 is read below, so an empty list must not get past this point.
    if (mail.mRecipients.isEmpty()) continue;

    MimeMessage message(true);
    MimeText text;
    MimeHtml html;
    EmailAddress sender(QString::fromUtf8(mail.mProfile.mSenderAddress),
                        QString::fromUtf8(mail.mProfile.mSenderName));
    EmailAddress recipient(QString::fromUtf8(mail.mRecipients[0].mReceiverAddress),
                           QString::fromUtf8(mail.mRecipients[0].mReceiverName));
    message.setSender(&sender);
    message.addRecipient(&recipient, MimeMessage::To);
    message.setSubject(mail.mSubject);
    // The message keeps bare pointers to parts, and file parts keep bare pointers to files. These
    // vectors own both and must live until sendMail returns, because the files are read during
    // formatting.
    std::vector<std::unique_ptr<QFile>> files;
    std::vector<std::unique_ptr<MimePart>> parts;
    const bool isHtml = !mail.mHtmlBody.isEmpty();
    // With neither body present no part is added, and MimeMessage writes a plain text mail with an
    // empty body.
    if (isHtml || !mail.mTextBody.isEmpty()) {
      if (isHtml) {
        html.setHtml(mail.mHtmlBody);
        message.addPart(&html);
      } else {
        text.setText(mail.mTextBody);
        message.addPart(&text);
      }
      for (const sFileAttachment& attachment : mail.mAttachments) {
        if (attachment.mFilePath.isEmpty()) continue;
        files.push_back(std::make_unique<QFile>(attachment.mFilePath));
        if (isHtml) {
          auto part = std::make_unique<MimeInlineFile>(files.back().get());
          // The HTML can refer to the inline file by this id, which ends up in its Content-ID
          // header.
          if (!attachment.mContentId.isEmpty()) part->setContentId(attachment.mContentId);
          parts.push_back(std::move(part));
        } else {
          parts.push_back(std::make_unique<MimeAttachment>(files.back().get()));
        }
        // Without a type of its own the part keeps application/octet-stream from MimeFile.
        if (!attachment.mContentType.isEmpty()) parts.back()->setContentType(attachment.mContentType);
        message.addPart(parts.back().get());
      }
    }
    ClearLastError();
    if (!client->sendMail(message)) {
      qDebug() << "Failed to send mail!";
      emit messageResult(mail.mPassToUser, true, failureText("Failed to Send... "));
      return;
    }
    emit messageResult(mail.mPassToUser, false, QStringLiteral("Message sent"));
  }
  // Reached after the batch has run through. The early returns leave closing the connection to the
  // client's destruction.
  client->quit();
}

// --- The thread

cEmailNotificationSenderThread::cEmailNotificationSenderThread(cEmailNotificationManager* manager)
    : QThread(nullptr), mManager(manager) {
  setObjectName(QStringLiteral("EmailSenderThread"));
}

// The sender lives on this stack and is usable just while exec runs. The manager's pointer is
// cleared before the function returns and destroys it.
void cEmailNotificationSenderThread::run() {
  setPriority(QThread::LowestPriority);
  cEmailNotificationSender sender{QString()};
  if (mManager) mManager->SetEmailNotificationSender(&sender);
  exec();
  if (mManager) mManager->SetEmailNotificationSender(nullptr);
}
