#pragma once
// A mail as SMTP carries it: headers and a multipart/mixed body of text, HTML and file
// parts. The message does not own its addresses and parts.
#include <QByteArray>
#include <QList>
#include <QString>

class QFile;

class EmailAddress {
public:
  EmailAddress(const QString& address = QString(), const QString& name = QString())
      : mAddress(address), mName(name) {}
  const QString& getAddress() const { return mAddress; }
  const QString& getName() const { return mName; }

private:
  QString mAddress;
  QString mName;
};

class MimePart {
public:
  MimePart();
  virtual ~MimePart();
  void setContentType(const QString& type) { mContentType = type; }
  void setContentId(const QString& id) { mContentId = id; }
  const QString& getContentType() const { return mContentType; }
  const QString& getContentId() const { return mContentId; }
  // Headers and encoded body with CR LF line ends; false when the content cannot be read.
  virtual bool format(QByteArray& out) const;

protected:
  enum Encoding { QuotedPrintable, Base64 };
  virtual bool content(QByteArray& out) const;
  virtual QByteArray extraHeaders() const { return QByteArray(); }

  QString mContentType;
  QString mContentId;
  Encoding mEncoding;
  QByteArray mContent;
};

class MimeText : public MimePart {
public:
  explicit MimeText(const QString& text = QString());
  void setText(const QString& text);
};

class MimeHtml : public MimePart {
public:
  explicit MimeHtml(const QString& html = QString());
  void setHtml(const QString& html);
};

// A file read when the message is sent.
class MimeFile : public MimePart {
public:
  explicit MimeFile(QFile* file);

protected:
  bool content(QByteArray& out) const override;
  QByteArray FileNameParameter() const;
  QFile* mFile;
};

class MimeAttachment : public MimeFile {
public:
  explicit MimeAttachment(QFile* file) : MimeFile(file) {}

protected:
  QByteArray extraHeaders() const override;
};

class MimeInlineFile : public MimeFile {
public:
  explicit MimeInlineFile(QFile* file) : MimeFile(file) {}

protected:
  QByteArray extraHeaders() const override;
};

class MimeMessage {
public:
  enum RecipientType { To = 0, Cc = 1, Bcc = 2 };

  // The content is always made by the message itself.
  explicit MimeMessage(bool createAutoMimeContent = true);

  void setSender(EmailAddress* sender) { mSender = sender; }
  void addRecipient(EmailAddress* recipient, RecipientType type = To);
  void setSubject(const QString& subject) { mSubject = subject; }
  void addPart(MimePart* part) { mParts.append(part); }

  const EmailAddress* getSender() const { return mSender; }
  // Every recipient, To, Cc and Bcc.
  QList<const EmailAddress*> getRecipients() const;

  // The whole message with CR LF line ends; false when a part cannot be read.
  bool format(QByteArray& out) const;

  // Header helpers: RFC 2047 encoded words when the text is not printable ASCII.
  static QByteArray EncodedText(const QString& text);
  static QByteArray FormattedAddress(const EmailAddress& address);
  static QByteArray QuotedPrintable(const QByteArray& data);

private:
  EmailAddress* mSender;
  QList<EmailAddress*> mTo;
  QList<EmailAddress*> mCc;
  QList<EmailAddress*> mBcc;
  QString mSubject;
  QList<MimePart*> mParts;
};
