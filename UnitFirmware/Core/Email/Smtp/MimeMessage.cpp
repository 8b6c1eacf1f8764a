/*
 * Builds the text of a mail from its headers and parts. MimeMessage::format writes the headers and
 * a random boundary, then lets each MimePart append its own headers and encoded body to the same
 * buffer. A part gets its bytes from the virtual content and its additional headers from
 * extraHeaders, which is how file parts read from disk and add a disposition. Text travels as
 * quoted-printable and files as Base64. The message and the file parts hold plain pointers, so the
 * objects behind them must stay alive until format has returned.
 */
#include "MimeMessage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// Accepts 0x20 to 0x7E. Empty text passes; control characters fail, so a line feed in a subject
// leads to an encoded word and not to a broken header. The casts matter where char is signed.
bool IsPlainAscii(const QByteArray& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

// Mail limits encoded lines to 76 characters. 100 bytes become 136 characters, split into lines of
// 76 and 60; empty data gives no line at all.
QByteArray Base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  for (int i = 0; i < encoded.size(); i += 76) out += encoded.mid(i, 76) + "\r\n";
  return out;
}

// Lone CR or LF become CR LF.
QByteArray CrLf(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size() + text.size() / 32 + 2);
  for (int i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of an existing pair, so "a\r\nb" keeps a single break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Dropping CR and LF keeps the value on one header line.
QByteArray ToHeaderValue(const QString& text) {
  QString cleaned = text;
  cleaned.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  return cleaned.toUtf8();
}

}  // namespace

// --- Parts

MimePart::MimePart() : mContentType(QStringLiteral("text/plain; charset=utf-8")), mEncoding(QuotedPrintable) {}
MimePart::~MimePart() = default;

bool MimePart::content(QByteArray& out) const {
  out = mContent;
  return true;
}

bool MimePart::format(QByteArray& out) const {
  QByteArray body;
  // Read before anything is appended, so an unreadable part adds nothing to the caller's buffer.
  if (!content(body)) return false;
  out += "Content-Type: " + ToHeaderValue(mContentType) + "\r\n";
  out += mEncoding == Base64 ? "Content-Transfer-Encoding: base64\r\n"
                             : "Content-Transfer-Encoding: quoted-printable\r\n";
  out += extraHeaders();
  out += "\r\n";
  // Base64Lines already ends its lines, so only the quoted-printable branch adds CR LF. CrLf must
  // run first: QuotedPrintable recognises just the pair as a break and would write a lone LF as
  // "=0A".
  out += mEncoding == Base64 ? Base64Lines(body) : MimeMessage::QuotedPrintable(CrLf(body)) + "\r\n";
  return true;
}

MimeText::MimeText(const QString& text) { setText(text); }
void MimeText::setText(const QString& text) { mContent = text.toUtf8(); }

MimeHtml::MimeHtml(const QString& html) {
  mContentType = QStringLiteral("text/html; charset=utf-8");
  setHtml(html);
}
void MimeHtml::setHtml(const QString& html) { mContent = html.toUtf8(); }

MimeFile::MimeFile(QFile* file) : mFile(file) {
  mContentType = QStringLiteral("application/octet-stream");
  mEncoding = Base64;
}

// Leaves the file open or closed as it was found. The seek makes an already open file start from
// its beginning, whatever was read before.
bool MimeFile::content(QByteArray& out) const {
  if (!mFile) return false;
  const bool wasOpen = mFile->isOpen();
  if (!wasOpen && !mFile->open(QIODevice::ReadOnly)) return false;
  mFile->seek(0);
  out = mFile->readAll();
  if (!wasOpen) mFile->close();
  return true;
}

QByteArray MimeFile::FileNameParameter() const {
  QString name = mFile ? QFileInfo(mFile->fileName()).fileName() : QString();
  // A quote would end the quoted parameter and a backslash would escape the next character, so
  // both are removed.
  name.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
  return "filename=\"" + MimeMessage::EncodedText(name) + "\"";
}

QByteArray MimeAttachment::extraHeaders() const {
  return "Content-Disposition: attachment; " + FileNameParameter() + "\r\n";
}

QByteArray MimeInlineFile::extraHeaders() const {
  QByteArray headers = "Content-Disposition: inline; " + FileNameParameter() + "\r\n";
  if (!mContentId.isEmpty()) headers += "Content-ID: <" + ToHeaderValue(mContentId) + ">\r\n";
  return headers;
}

// --- Message

MimeMessage::MimeMessage(bool) : mSender(nullptr) {}

void MimeMessage::addRecipient(EmailAddress* recipient, RecipientType type) {
  if (type == Cc)
    mCc.append(recipient);
  else if (type == Bcc)
    mBcc.append(recipient);
  else
    mTo.append(recipient);
}

// Supplies the envelope recipients for SmtpClient::sendMail. Bcc is included here but gets no
// header in format. An address added twice is listed twice.
QList<const EmailAddress*> MimeMessage::getRecipients() const {
  QList<const EmailAddress*> all;
  for (const QList<EmailAddress*>* list : {&mTo, &mCc, &mBcc})
    for (EmailAddress* address : *list) all.append(address);
  return all;
}

// Example: "Tür" is 54 C3 BC 72 in UTF-8 and becomes "=?utf-8?B?VMO8cg==?=".
QByteArray MimeMessage::EncodedText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (IsPlainAscii(utf8)) return utf8;
  return "=?utf-8?B?" + utf8.toBase64() + "?=";
}

QByteArray MimeMessage::FormattedAddress(const EmailAddress& address) {
  const QByteArray mailbox = "<" + address.getAddress().toUtf8() + ">";
  if (address.getName().isEmpty()) return mailbox;
  const QByteArray utf8 = address.getName().toUtf8();
  // An encoded word is not recognised inside quotes, so this form stays unquoted.
  if (!IsPlainAscii(utf8)) return EncodedText(address.getName()) + " " + mailbox;
  QByteArray quoted = utf8;
  // Backslashes go first; otherwise those added for the quotes would be doubled as well. The name
  // a"b becomes "a\"b".
  quoted.replace("\\", "\\\\").replace("\"", "\\\"");
  return "\"" + quoted + "\" " + mailbox;
}

QByteArray MimeMessage::QuotedPrintable(const QByteArray& data) {
  static const char HEX[] = "0123456789ABCDEF";
  QByteArray out;
  int lineLength = 0;
  auto put = [&](const QByteArray& token) {
    // 75 characters leave room for the "=" of a soft break within the limit of 76. Tokens move as
    // a whole, so an escape such as "=C3" isn't split across lines.
    if (lineLength + token.size() > 75) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += token;
    lineLength += token.size();
  };
  for (int i = 0; i < data.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
      out += "\r\n";
      lineLength = 0;
      ++i;
      continue;
    }
    // Blanks at a line end may be stripped in transit, so there a space is written as "=20".
    const bool atLineEnd = i + 1 == data.size() || data[i + 1] == '\r';
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
    if (literal) {
      put(QByteArray(1, char(c)));
    } else {
      QByteArray token("=");
      token += HEX[c >> 4];
      token += HEX[c & 15];
      put(token);
    }
  }
  return out;
}

// Clears the buffer first, since the parts only append. After a false result it holds an
// incomplete message that must not be sent.
bool MimeMessage::format(QByteArray& out) const {
  out.clear();
  if (mSender) out += "From: " + FormattedAddress(*mSender) + "\r\n";
  auto list = [&](const char* name, const QList<EmailAddress*>& addresses) {
    if (addresses.isEmpty()) return;
    QByteArray line = QByteArray(name) + ": ";
    for (int i = 0; i < addresses.size(); ++i) line += (i ? ", " : "") + FormattedAddress(*addresses[i]);
    out += line + "\r\n";
  };
  list("To", mTo);
  list("Cc", mCc);
  out += "Subject: " + EncodedText(mSubject) + "\r\n";
  out += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
  out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@zmx>\r\n";
  out += "MIME-Version: 1.0\r\n";
  if (mParts.isEmpty()) {
    out += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    return true;
  }
  // "=_" can't occur in an encoded body: quoted-printable follows "=" with a hex digit or a line
  // break, and Base64 uses it only as padding at the end.
  const QByteArray boundary = "=_" + QUuid::createUuid().toRfc4122().toHex();
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const MimePart* part : mParts) {
    out += "--" + boundary + "\r\n";
    if (!part->format(out)) return false;
  }
  out += "--" + boundary + "--\r\n";
  return true;
}
