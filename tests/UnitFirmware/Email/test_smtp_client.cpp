/*
 * Drives SmtpClient step by step (connect, log in, send, quit) against a fake SMTP server and
 * checks the return value of each call, the error codes emitted, the last reply kept and the mail
 * as the server decoded it. The helpers build a server for a transport, a client with finite
 * timeouts and a recorder for the error signal. Replies have to be scripted and certificates
 * trusted before the client connects, since both take effect during the connection. The last test
 * needs no server and checks the preparation of the message data on its own.
 */
#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <memory>

#include "MimeMessage.h"
#include "SmtpClient.h"
#include "SmtpTestSupport.h"
#include "Support/FakeSmtpServer.h"

namespace {

// Collects the codes a client emits while the recorder exists. The lambda holds a pointer to the
// recorder, so the destructor disconnects it; a client that outlives the recorder would otherwise
// write to a dead object at its next error.
struct sErrors {
  explicit sErrors(SmtpClient& client)
      : mConnection(QObject::connect(&client, &SmtpClient::smtpError,
                                     [this](SmtpClient::SmtpError e) { mCodes.push_back(int(e)); })) {}
  ~sErrors() { QObject::disconnect(mConnection); }
  QMetaObject::Connection mConnection;
  std::vector<int> mCodes;
};

std::unique_ptr<cFakeSmtpServerThread> MakeServer(cFakeSmtpServer::eMode mode) {
  return std::make_unique<cFakeSmtpServerThread>(mode, SmtpCredentials().mCertificate, SmtpCredentials().mKey);
}

// Has to run before connectToHost, because the handshake uses the configuration set by then. A
// failed ASSERT leaves this function only, and the calling test carries on.
void Trust(SmtpClient& client) {
  auto* ssl = qobject_cast<QSslSocket*>(client.getSocket());
  ASSERT_NE(ssl, nullptr);
  // This is a copy, so the change counts only once it is set back on the socket. The test
  // certificate is added to the existing ones rather than replacing them.
  QSslConfiguration configuration = ssl->sslConfiguration();
  configuration.setCaCertificates(configuration.caCertificates() +
                                  QSslCertificate::fromData(SmtpCredentials().mCertificate, QSsl::Pem));
  ssl->setSslConfiguration(configuration);
}

// Five seconds per phase keeps a hanging test finite; tests that expect a timeout set shorter
// limits afterwards.
std::unique_ptr<SmtpClient> Client(quint16 port, SmtpClient::ConnectionType type) {
  auto client = std::make_unique<SmtpClient>(QStringLiteral("127.0.0.1"), port, type);
  client->setConnectionTimeout(5000);
  client->setResponseTimeout(5000);
  client->setSendMessageTimeout(5000);
  return client;
}

}  // namespace

// Each transport and each authentication, with a body that needs dot-stuffing and
// non-ASCII header texts.
TEST(SmtpClientTest, SendsOverEveryTransportWithEitherAuthentication) {
  ASSERT_FALSE(SmtpCredentials().mCertificate.isEmpty());
  struct {
    cFakeSmtpServer::eMode mode;
    SmtpClient::ConnectionType type;
    SmtpClient::AuthMethod auth;
    const char* method;
  } cases[] = {{cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, SmtpClient::AuthPlain, "PLAIN"},
               {cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, SmtpClient::AuthLogin, "LOGIN"},
               {cFakeSmtpServer::IMPLICIT_TLS, SmtpClient::SslConnection, SmtpClient::AuthLogin, "LOGIN"},
               {cFakeSmtpServer::STARTTLS, SmtpClient::TlsConnection, SmtpClient::AuthPlain, "PLAIN"}};
  for (const auto& c : cases) {
    // Packs type and authentication into one number so that a failure message tells the four cases
    // apart.
    SCOPED_TRACE(int(c.type) * 10 + int(c.auth));
    auto server = MakeServer(c.mode);
    auto client = Client(server->Device().Port(), c.type);
    // A plain connection has no QSslSocket, so the assertion inside Trust would fail for it.
    if (c.type != SmtpClient::TcpConnection) Trust(*client);
    sErrors errors(*client);
    client->setUser(QStringLiteral("user"));
    // The space and the umlaut show that the password survives the encoding of either method. The
    // server must receive its UTF-8 form, six bytes for these five characters.
    client->setPassword(QStringLiteral("pä ss"));
    client->setAuthMethod(c.auth);
    ASSERT_TRUE(client->connectToHost()) << client->getResponseText().toStdString();
    ASSERT_TRUE(client->login()) << client->getResponseText().toStdString();

    // The message gets pointers to these stack objects. They are declared before it and so are
    // destroyed after it.
    EmailAddress from(QStringLiteral("unit@example.org"), QStringLiteral("Zoë Unit"));
    EmailAddress to(QStringLiteral("ops@example.org"), QStringLiteral("Ops \"Desk\""));
    // Mixes a bare line feed with a CR LF pair and starts two lines with dots. The server must get
    // CR LF at both line ends and the dots exactly as written here, neither doubled nor lost.
    MimeText text(QStringLiteral(".first line\n..second\r\nthird ünicode"));
    MimeMessage message(true);
    message.setSender(&from);
    message.addRecipient(&to);
    message.setSubject(QStringLiteral("Grüße from the unit"));
    message.addPart(&text);
    ASSERT_TRUE(client->sendMail(message)) << client->getResponseText().toStdString();
    client->quit();
    EXPECT_TRUE(errors.mCodes.empty());

    ASSERT_TRUE(server->Device().WaitForMessages(1, 5000));
    const auto auths = server->Device().Auths();
    ASSERT_EQ(auths.size(), 1u);
    EXPECT_EQ(auths[0].mMethod, QByteArray(c.method));
    EXPECT_EQ(auths[0].mUser, QByteArray("user"));
    EXPECT_EQ(auths[0].mPassword, QString("pä ss").toUtf8());
    const sFakeSmtpMessage mail = server->Device().Messages()[0];
    EXPECT_EQ(mail.mMailFrom, QByteArray("unit@example.org"));
    EXPECT_EQ(mail.mRecipients, QList<QByteArray>{"ops@example.org"});
    EXPECT_EQ(mail.Subject(), QStringLiteral("Grüße from the unit"));
    EXPECT_EQ(mail.mHeaders.value("from"), QStringLiteral("Zoë Unit <unit@example.org>"));
    // Quotes inside a display name force the quoted form, with a backslash before each inner
    // quote; the name without special characters above stays unquoted.
    EXPECT_EQ(mail.mHeaders.value("to"), QStringLiteral("\"Ops \\\"Desk\\\"\" <ops@example.org>"));
    EXPECT_TRUE(mail.mHeaders.contains("date"));
    EXPECT_TRUE(mail.mHeaders.contains("message-id"));
    EXPECT_EQ(mail.Body(), QStringLiteral(".first line\r\n..second\r\nthird ünicode"));
    EXPECT_EQ(server->Device().CountOf("QUIT"), 1);
  }
}

TEST(SmtpClientTest, EmptyLoginSkipsAuthenticationAndAttachmentsTravelInBase64) {
  auto server = MakeServer(cFakeSmtpServer::PLAIN);
  auto client = Client(server->Device().Port(), SmtpClient::TcpConnection);
  ASSERT_TRUE(client->connectToHost());
  // No user was set, so login succeeds without sending a command; the AUTH count below confirms
  // it.
  ASSERT_TRUE(client->login());
  QTemporaryDir folder;
  QFile file(folder.filePath("log.bin"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Bytes of 0xAB are not valid as 7-bit text. In base64 the 200 bytes become 268 characters, more
  // than one MIME line of 76 holds, so the line breaks are exercised too.
  file.write(QByteArray(200, '\xAB'));
  // Closing flushes the bytes to disk and leaves the QFile free to be opened again for reading.
  file.close();
  EmailAddress from(QStringLiteral("a@example.org")), to(QStringLiteral("b@example.org"));
  MimeHtml html(QStringLiteral("<p>hi</p>"));
  MimeInlineFile inlined(&file);
  inlined.setContentId(QStringLiteral("logo"));
  MimeMessage message;
  message.setSender(&from);
  message.addRecipient(&to);
  message.addPart(&html);
  message.addPart(&inlined);
  ASSERT_TRUE(client->sendMail(message));
  ASSERT_TRUE(server->Device().WaitForMessages(1, 5000));
  EXPECT_EQ(server->Device().CountOf("AUTH"), 0);
  const sFakeSmtpMessage mail = server->Device().Messages()[0];
  ASSERT_EQ(mail.mParts.size(), 2u);
  EXPECT_EQ(mail.Body("text/html"), QStringLiteral("<p>hi</p>"));
  EXPECT_EQ(mail.mParts[1].mBody, QByteArray(200, '\xAB'));
  EXPECT_TRUE(mail.mParts[1].mHeaders.contains("Content-ID: <logo>"));
  EXPECT_TRUE(mail.mParts[1].mHeaders.contains("inline; filename=\"log.bin\""));

  // A file that cannot be read is a client error and sends nothing.
  QFile missing(folder.filePath("missing.bin"));
  MimeAttachment attachment(&missing);
  MimeMessage second;
  second.setSender(&from);
  second.addRecipient(&to);
  second.addPart(&attachment);
  // Created after the first mail, so it records errors of the second one alone.
  sErrors errors(*client);
  EXPECT_FALSE(client->sendMail(second));
  EXPECT_EQ(errors.mCodes, std::vector<int>{SmtpClient::ClientError});
  // The count stays at the first mail's one: the unreadable file is noticed before MAIL is sent
  // for the second.
  EXPECT_EQ(server->Device().CountOf("MAIL"), 1);
}

// Each failure: the call that fails, the error it emits and the reply kept.
TEST(SmtpClientTest, FailuresEmitTheirCode) {
  enum eCall { CONNECT, LOGIN, SEND };
  // An empty step leaves the server unscripted. The response is the last reply the client
  // received, so a connection closed after EHLO still shows the greeting, and a certificate
  // rejected after STARTTLS still shows the go-ahead.
  struct {
    const char* name;
    cFakeSmtpServer::eMode mode;
    SmtpClient::ConnectionType type;
    QByteArray step;
    cFakeSmtpServer::sReply reply;
    eCall failing;
    int code;
    const char* response;
  } cases[] = {
      {"auth refused", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "AUTH",
       {cFakeSmtpServer::sReply::LINE, "535 5.7.8 bad credentials"}, LOGIN, SmtpClient::AuthenticationFailedError,
       "535 5.7.8 bad credentials"},
      {"message refused", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "END",
       {cFakeSmtpServer::sReply::LINE, "554 5.6.0 rejected"}, SEND, SmtpClient::ServerError, "554 5.6.0 rejected"},
      {"recipient refused", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "RCPT",
       {cFakeSmtpServer::sReply::LINE, "550 no such user"}, SEND, SmtpClient::ServerError, "550 no such user"},
      {"no greeting", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "GREETING",
       {cFakeSmtpServer::sReply::SILENCE, ""}, CONNECT, SmtpClient::ResponseTimeoutError, ""},
      {"greeting refuses", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "GREETING",
       {cFakeSmtpServer::sReply::LINE, "554 go away"}, CONNECT, SmtpClient::ServerError, "554 go away"},
      {"closed after EHLO", cFakeSmtpServer::PLAIN, SmtpClient::TcpConnection, "EHLO",
       {cFakeSmtpServer::sReply::CLOSE, ""}, CONNECT, SmtpClient::ResponseTimeoutError, "220 fake.smtp ESMTP ready"},
      {"untrusted after STARTTLS", cFakeSmtpServer::STARTTLS, SmtpClient::TlsConnection, "",
       {}, CONNECT, SmtpClient::ConnectionTimeoutError, "220 2.0.0 go ahead"},
      {"untrusted implicit TLS", cFakeSmtpServer::IMPLICIT_TLS, SmtpClient::SslConnection, "",
       {}, CONNECT, SmtpClient::ConnectionTimeoutError, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = MakeServer(c.mode);
    if (!c.step.isEmpty()) server->Device().Script(c.step, c.reply);
    auto client = Client(server->Device().Port(), c.type);
    // The silent server is detected by this limit running out, so a short one keeps that case
    // quick.
    client->setResponseTimeout(300);
    client->setConnectionTimeout(3000);
    // An empty user would skip authentication, and the "auth refused" case would never reach its
    // scripted reply.
    client->setUser(QStringLiteral("u"));
    client->setPassword(QStringLiteral("p"));
    sErrors errors(*client);
    bool ok = client->connectToHost();
    if (c.failing == CONNECT) {
      EXPECT_FALSE(ok);
    } else {
      // The steps before the failing one must succeed, otherwise the recorded code could belong to
      // a different call.
      ASSERT_TRUE(ok);
      ok = client->login();
      if (c.failing == LOGIN) {
        EXPECT_FALSE(ok);
      } else {
        ASSERT_TRUE(ok);
        EmailAddress from(QStringLiteral("a@example.org")), to(QStringLiteral("b@example.org"));
        MimeMessage message;
        message.setSender(&from);
        message.addRecipient(&to);
        EXPECT_FALSE(client->sendMail(message));
      }
    }
    // Comparing the whole vector also demands that a failure emits its code once and nothing else.
    EXPECT_EQ(errors.mCodes, std::vector<int>{c.code});
    EXPECT_EQ(client->getResponseText().toStdString(), c.response);
  }
}

TEST(SmtpClientTest, RefusedPortAndOutsideAddressesAreConnectionErrors) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const quint16 port = probe.serverPort();
  probe.close();
  // A closed port, an address outside loopback and a host name all have to give the same code,
  // whether the failure is in the lookup or in the connection.
  for (const char* host : {"127.0.0.1", "192.0.2.1", "mail.example.org"}) {
    SCOPED_TRACE(host);
    SmtpClient client(QString::fromLatin1(host), port, SmtpClient::TcpConnection);
    client.setConnectionTimeout(2000);
    sErrors errors(client);
    EXPECT_FALSE(client.connectToHost());
    EXPECT_EQ(errors.mCodes, std::vector<int>{SmtpClient::ConnectionTimeoutError});
  }
}

// An address that would end the command and add one of its own is refused before
// anything is sent.
TEST(SmtpClientTest, UnsafeAddressesAreRefusedAndNothingIsSent) {
  auto server = MakeServer(cFakeSmtpServer::PLAIN);
  auto client = Client(server->Device().Port(), SmtpClient::TcpConnection);
  ASSERT_TRUE(client->connectToHost());
  // The first text closes the address and adds a complete RCPT command, the second breaks the line
  // with a bare line feed, and the third brings its own angle brackets.
  for (const char* unsafe : {"a@b>\r\nRCPT TO:<c@d", "a@b\nx", "<a@b>"}) {
    SCOPED_TRACE(unsafe);
    // The address is tried as sender and as recipient, since each goes into a different command.
    // The other side is valid, so the refusal can only come from the bad one.
    for (bool asSender : {true, false}) {
      EmailAddress bad(QString::fromLatin1(unsafe)), good(QStringLiteral("ok@example.org"));
      MimeMessage message;
      message.setSender(asSender ? &bad : &good);
      message.addRecipient(asSender ? &good : &bad);
      sErrors errors(*client);
      EXPECT_FALSE(client->sendMail(message));
      EXPECT_EQ(errors.mCodes, std::vector<int>{SmtpClient::ClientError});
    }
  }
  // The explicit length of 3 is needed because the text would otherwise end at the zero byte and
  // become a harmless "a".
  EmailAddress nul(QString::fromLatin1("a\0b", 3)), good(QStringLiteral("ok@example.org"));
  MimeMessage message;
  message.setSender(&good);
  message.addRecipient(&nul);
  EXPECT_FALSE(client->sendMail(message));
  client->quit();
  // Commands arrive in order, so once QUIT has been counted any earlier MAIL or RCPT would have
  // been counted too. That makes the zeros below final.
  ASSERT_TRUE(WaitForEvents([&]() { return server->Device().CountOf("QUIT") == 1; }, 5000));
  EXPECT_EQ(server->Device().CountOf("MAIL"), 0);
  EXPECT_EQ(server->Device().CountOf("RCPT"), 0);
}

TEST(SmtpClientTest, DataIsDotStuffedWithCrLfLineEnds) {
  // Each line end, be it CR, LF or the pair, becomes CR LF, a line starting with a dot gets a
  // second one, and a lone dot ends the data. A final line end is not doubled: "a\rb\r\n" gives
  // two lines and the terminator. Empty input gives the terminator alone.
  struct {
    QByteArray in, out;
  } cases[] = {{"a", "a\r\n.\r\n"},
               {"a\nb", "a\r\nb\r\n.\r\n"},
               {"a\rb\r\n", "a\r\nb\r\n.\r\n"},
               {".x\n.\n..", "..x\r\n..\r\n...\r\n.\r\n"},
               {"", ".\r\n"}};
  for (const auto& c : cases) EXPECT_EQ(SmtpClient::PrepareData(c.in), c.out) << c.in.toStdString();
}
