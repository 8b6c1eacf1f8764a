#pragma once
// Sends queued mails over SMTP on a low-priority thread of its own. Callers on any
// thread queue a mail; the sender takes the whole queue as one batch, logs in once per
// server and login, sends, and reports every result through messageResult.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <QVector>

#include "Email/EmailConnectionProfile.h"
#include "SmtpClient.h"

class cEmailNotificationManager;

struct sRecipient {
  char mReceiverAddress[cEmailConnectionProfile::TEXT_SIZE];
  char mReceiverName[cEmailConnectionProfile::TEXT_SIZE];
};
// Both texts copied with a bound of 255 characters and a NUL.
sRecipient MakeRecipient(const char* address, const char* name);

struct sFileAttachment {
  QString mFilePath;
  QString mContentType;
  QString mContentId;
};

struct sEmailMessage {
  cEmailConnectionProfile mProfile = ScratchEmailConnectionProfile();
  QVector<sRecipient> mRecipients;  // only the first is used
  QString mSubject;
  QString mTextBody;
  QString mHtmlBody;  // wins when not empty
  QVector<sFileAttachment> mAttachments;
  bool mPassToUser = false;
};

class cEmailNotificationSender : public QObject {
  Q_OBJECT

public:
  // An empty path reads "roots.pem" from the network settings folder; another path names
  // the PEM file to read instead.
  explicit cEmailNotificationSender(const QString& certificatePath);
  ~cEmailNotificationSender() override;

  virtual void SendEmail(const cEmailConnectionProfile& profile, const QVector<sRecipient>& recipients,
                         const QString& subject, const QString& body, const QVector<sFileAttachment>& attachments,
                         bool passToUser);
  virtual void SendEmailHtml(const cEmailConnectionProfile& profile, const QVector<sRecipient>& recipients,
                             const QString& subject, const QString& html,
                             const QVector<sFileAttachment>& attachments);

  QString SmtpClientLastErrorString() const;
  const QList<QSslCertificate>& RootCertificates() const { return mRootCertificates; }
  // Time-outs of the SMTP clients made from now on (milliseconds).
  void SetTimeouts(int connectMs, int replyMs, int sendMs);

signals:
  void MessageReadySignal();
  void RequestCompressedLog();
  void messageResult(bool PassToUI, bool Error, QString Result);

public slots:
  void SendMessages();
  void SmtpClientError(SmtpClient::SmtpError error);

private:
  // Empty when the server name may be reached; else the look-up's error text.
  QString LookUp(const QString& server, QString& address) const;
  void ClearLastError();

  QMutex mQueueLock;
  QVector<sEmailMessage> mQueue;
  QString mCertificatePath;
  QList<QSslCertificate> mRootCertificates;
  bool mErrorSeen;
  SmtpClient::SmtpError mLastError;
  int mConnectTimeout;
  int mReplyTimeout;
  int mSendTimeout;
};

// The sender's thread: lowest priority; it makes the sender, hands it to the manager and
// runs its event loop until told to quit.
class cEmailNotificationSenderThread : public QThread {
  Q_OBJECT

public:
  explicit cEmailNotificationSenderThread(cEmailNotificationManager* manager);

protected:
  void run() override;

private:
  cEmailNotificationManager* mManager;
};
