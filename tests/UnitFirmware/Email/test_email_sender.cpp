/*
 * Sends mails through cEmailNotificationSender to a fake SMTP server on loopback and compares
 * three things: the results the sender signals, the traffic the server recorded and the traces
 * written. The fixture owns a plain server and collects the signalled results in one vector, which
 * the senders made by a test all feed. A test queues its mails, runs the event loop until the
 * expected number of results has arrived, and then looks at the server. Cases that need a scripted
 * reply or encryption start a server of their own.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <tuple>
#include <vector>

#include "Blowfish.h"
#include "Email/EmailNotificationSender.h"
#include "SmtpTestSupport.h"
#include "Support/FakeSmtpServer.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

// The fields follow the arguments of messageResult: pass, error, text. For a mail that was sent,
// pass repeats the last argument of its SendEmail call.
typedef std::tuple<bool, bool, std::string> tResult;

// Builds the encrypted 256-byte form in which a profile takes its password. The server later sees
// "pw" again, so the sender has to decrypt this block before it logs in.
QByteArray PasswordBlock(const char* password) {
  UBYTE plain[256] = {};
  // Copying at most 255 bytes into the zeroed buffer keeps the last byte zero, so even an overlong
  // password stays terminated; it is cut there.
  strncpy(reinterpret_cast<char*>(plain), password, 255);
  UBYTE block[256];
  InitBlowfish();
  Blowfish_ECB256(plain, block, true);
  return QByteArray(reinterpret_cast<const char*>(block), 256);
}

// The tests use type 0 for a plain connection, 1 for TLS from the first byte and 2 for STARTTLS.
cEmailConnectionProfile Profile(const char* server, quint16 port, const char* login = "user",
                                const char* senderAddress = "unit@example.org", UBYTE type = 0) {
  // The block is a local that dies on return, so the pointer passed below is valid only while the
  // profile is being constructed.
  const QByteArray block = PasswordBlock("pw");
  return cEmailConnectionProfile(server, port, login, reinterpret_cast<const UBYTE*>(block.constData()),
                                 senderAddress, "Unit", type, 0);
}

QVector<sRecipient> To(const char* address = "ops@example.org") {
  return QVector<sRecipient>(1, MakeRecipient(address, "Ops"));
}

class EmailSenderTest : public ::testing::Test {
protected:
  EmailSenderTest() : mServer(cFakeSmtpServer::PLAIN) {}

  cFakeSmtpServer& Server() { return mServer.Device(); }
  std::unique_ptr<cEmailNotificationSender> MakeSender() {
    auto sender = std::make_unique<cEmailNotificationSender>(QString());
    sender->SetTimeouts(3000, 2000, 3000);
    // With no receiver object given, Qt calls the lambda directly in the emitting thread. It
    // writes to the fixture, so the sender must not outlive the test object.
    QObject::connect(sender.get(), &cEmailNotificationSender::messageResult,
                     [this](bool pass, bool error, QString text) { mResults.emplace_back(pass, error, text.toStdString()); });
    return sender;
  }
  // Runs this thread's events until count results came (and a little longer for strays).
  void RunUntilResults(size_t count) {
    // A timeout is not reported here; it shows up when the caller compares mResults.
    WaitForEvents([&]() { return mResults.size() >= count; }, 15000);
    // The condition never holds, so this waits the full 100 ms. A surplus result then lands in
    // mResults and breaks the exact comparisons.
    WaitForEvents([]() { return false; }, 100);
  }

  cUnitFiles mFiles;
  cFakeSmtpServerThread mServer;
  std::vector<tResult> mResults;
};

}  // namespace

// One batch: equal sessions share one connection and one login; each mail's From is its
// own; a mail without recipients is skipped silently; another login name logs in anew.
TEST_F(EmailSenderTest, OneBatchSharesItsLoginWhereProfilesMatch) {
  auto sender = MakeSender();
  const quint16 port = Server().Port();
  sender->SendEmail(Profile("127.0.0.1", port), To(), "first", "body one", {}, true);
  sender->SendEmail(Profile("127.0.0.1", port), {}, "skipped", "nobody", {}, true);
  // Only the sender address differs from the first mail. That does not count as another session,
  // so this mail reuses the open connection and login.
  sender->SendEmail(Profile("127.0.0.1", port, "user", "other@example.org"), To(), "second", "body two", {}, false);
  sender->SendEmail(Profile("127.0.0.1", port, "another"), To("x@example.org"), "third", "body three", {}, true);
  // Four mails were queued but three results are expected, because the one without recipients
  // reports nothing.
  RunUntilResults(3);

  EXPECT_EQ(mResults, (std::vector<tResult>{
                          {true, false, "Message sent"}, {false, false, "Message sent"}, {true, false, "Message sent"}}));
  ASSERT_TRUE(Server().WaitForMessages(3, 5000));
  const auto messages = Server().Messages();
  EXPECT_EQ(Server().Connections(), 2);
  const auto auths = Server().Auths();
  ASSERT_EQ(auths.size(), 2u);
  EXPECT_EQ(auths[0].mUser, QByteArray("user"));
  EXPECT_EQ(auths[0].mPassword, QByteArray("pw"));
  EXPECT_EQ(auths[1].mUser, QByteArray("another"));
  EXPECT_EQ(messages[0].mConnection, messages[1].mConnection);
  EXPECT_NE(messages[1].mConnection, messages[2].mConnection);
  EXPECT_EQ(messages[0].Subject(), QStringLiteral("first"));
  EXPECT_EQ(messages[0].Body(), QStringLiteral("body one"));
  EXPECT_EQ(messages[0].mMailFrom, QByteArray("unit@example.org"));
  EXPECT_EQ(messages[1].mMailFrom, QByteArray("other@example.org"));
  EXPECT_EQ(messages[1].mHeaders.value("from"), QStringLiteral("\"Unit\" <other@example.org>"));
  EXPECT_EQ(messages[2].mRecipients, QList<QByteArray>{"x@example.org"});
  // One QUIT, after the batch's last mail.
  EXPECT_TRUE(WaitForEvents([&]() { return Server().CountOf("QUIT") == 1; }, 5000));
}

// A failure reports once and drops the rest of its batch; the next batch starts afresh
// and never reports an older error.
TEST_F(EmailSenderTest, FailuresEndTheBatchWithTheirText) {
  // Listening on port 0 lets the system pick a free port. Closing the socket again leaves a number
  // on which a connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const quint16 closedPort = probe.serverPort();
  probe.close();

  // An empty step scripts nothing, and a null trace skips the trace check. Both host lookup
  // failures report pass as true although the first mail was queued with false; the later failures
  // report that mail's own flag.
  struct {
    const char* name;
    const char* server;
    bool closed;
    QByteArray step, reply;
    tResult result;
    const char* trace;
  } cases[] = {
      {"unresolvable", "mail.example.org", false, "", "", {true, true, "Failed to resolve host... Host not found"},
       "Failed to resolve host!"},
      {"outside loopback", "192.0.2.7", false, "", "", {true, true, "Failed to resolve host... Host not found"},
       "Failed to resolve host!"},
      {"refused port", "127.0.0.1", true, "", "", {false, true, "Failed to connect to host... Connection timed out\n"},
       "Failed to connect to host!"},
      {"wrong password", "127.0.0.1", false, "AUTH", "535 5.7.8 bad credentials",
       {false, true, "Login Failed... Authentication Failed\n535 5.7.8 bad credentials"}, "Failed to login!"},
      {"message refused", "127.0.0.1", false, "END", "554 5.6.0 no", {false, true, "Failed to Send... Server error\n554 5.6.0 no"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case keeps scripted replies and counters apart. It also runs when the
    // profile points elsewhere, and then has to stay without messages.
    cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
    if (!c.step.isEmpty()) server->Script(c.step, c.reply);
    const quint16 port = c.closed ? closedPort : server->Port();
    cTraceCapture traces;
    auto sender = MakeSender();
    mResults.clear();
    sender->SendEmail(Profile(c.server, port), To(), "a", "first", {}, false);
    // Shares the profile of the failing mail and is dropped with it, so a single result is
    // expected for the two.
    sender->SendEmail(Profile(c.server, port), To(), "b", "second", {}, true);
    RunUntilResults(1);
    EXPECT_EQ(mResults, std::vector<tResult>{c.result});
    if (c.trace) {
      EXPECT_EQ(traces.Count(c.trace), 1);
    }
    // A refusal at "END" comes after the body was transferred, so the server has recorded that
    // message; the other cases fail before any mail data.
    EXPECT_EQ(server->Messages().size(), c.step == "END" ? 1u : 0u);
    EXPECT_EQ(server->CountOf("QUIT"), 0);

    // The next batch succeeds against a working server, with no stale text.
    mResults.clear();
    // The same sender goes on, now to the fixture's own server, which has no scripted replies.
    sender->SendEmail(Profile("127.0.0.1", Server().Port()), To(), "c", "third", {}, true);
    RunUntilResults(1);
    EXPECT_EQ(mResults, (std::vector<tResult>{{true, false, "Message sent"}}));
  }
}

// HTML wins over text and takes inline files with their content id; text takes
// attachments without one; an empty path is skipped.
TEST_F(EmailSenderTest, HtmlWinsAndFilesFollowTheBody) {
  const QString path = mFiles.Path("report.txt");
  ASSERT_TRUE(WriteAll(path, "report"));
  // The first entry has an empty path and must vanish, so each mail ends up with two parts: its
  // body and report.txt.
  const QVector<sFileAttachment> files{{QString(), "text/plain", "skipped"}, {path, "text/csv", "report-id"}};
  auto sender = MakeSender();
  sender->SendEmail(Profile("127.0.0.1", Server().Port()), To(), "text", "plain body", files, true);
  sender->SendEmailHtml(Profile("127.0.0.1", Server().Port()), To(), "html", "<b>html</b>", files);
  RunUntilResults(2);
  ASSERT_TRUE(Server().WaitForMessages(2, 5000));
  const auto messages = Server().Messages();
  ASSERT_EQ(messages[0].mParts.size(), 2u);
  EXPECT_EQ(messages[0].Body(), QStringLiteral("plain body"));
  EXPECT_TRUE(messages[0].mParts[1].mHeaders.contains("attachment; filename=\"report.txt\""));
  EXPECT_TRUE(messages[0].mParts[1].mHeaders.contains("Content-Type: text/csv"));
  EXPECT_FALSE(messages[0].mParts[1].mHeaders.contains("Content-ID"));
  EXPECT_EQ(messages[0].mParts[1].mBody, QByteArray("report"));
  ASSERT_EQ(messages[1].mParts.size(), 2u);
  EXPECT_EQ(messages[1].Body("text/html"), QStringLiteral("<b>html</b>"));
  EXPECT_TRUE(messages[1].mParts[1].mHeaders.contains("Content-ID: <report-id>"));
  EXPECT_EQ(mResults.size(), 2u);
  EXPECT_FALSE(std::get<0>(mResults[1]));  // an HTML mail is never passed to the clients
}

// Mails queued while a batch is sent form the next batch.
TEST_F(EmailSenderTest, MailsQueuedDuringABatchGoInTheNext) {
  auto sender = MakeSender();
  bool queued = false;
  QObject::connect(sender.get(), &cEmailNotificationSender::messageResult, [&](bool, bool, QString) {
    // Without this guard the result of the second mail would queue a third, and so on without end.
    if (queued) return;
    queued = true;
    sender->SendEmail(Profile("127.0.0.1", Server().Port()), To(), "later", "later", {}, true);
  });
  sender->SendEmail(Profile("127.0.0.1", Server().Port()), To(), "now", "now", {}, true);
  RunUntilResults(2);
  ASSERT_TRUE(Server().WaitForMessages(2, 5000));
  EXPECT_EQ(Server().Messages()[1].Subject(), QStringLiteral("later"));
  // Both mails use equal profiles, yet there are two connections: a session is shared within a
  // batch, not across batches.
  EXPECT_EQ(Server().Connections(), 2);
}

// Encrypted sessions verify the server against "roots.pem" in the network settings.
TEST_F(EmailSenderTest, EncryptedSessionsTrustTheCertificatesOfRootsPem) {
  ASSERT_FALSE(SmtpCredentials().mCertificate.isEmpty());
  for (auto mode : {cFakeSmtpServer::IMPLICIT_TLS, cFakeSmtpServer::STARTTLS}) {
    const UBYTE type = mode == cFakeSmtpServer::IMPLICIT_TLS ? 1 : 2;
    SCOPED_TRACE(int(type));
    cFakeSmtpServerThread server(mode, SmtpCredentials().mCertificate, SmtpCredentials().mKey);
    // The second pass of the loop would otherwise find the file written by the first, and the
    // untrusting sender would accept the server.
    QFile::remove(cFileLocations::NetworkSettingsDirectory() + "roots.pem");
    {
      auto untrusting = MakeSender();
      EXPECT_TRUE(untrusting->RootCertificates().isEmpty());
      mResults.clear();
      untrusting->SendEmail(Profile("127.0.0.1", server->Port(), "user", "unit@example.org", type), To(), "s", "b", {},
                            true);
      RunUntilResults(1);
      ASSERT_EQ(mResults.size(), 1u);
      // Finding the text at position 0 makes this a prefix test; whatever detail follows is left
      // open. A rejected certificate is reported with the same words as a connection timeout.
      EXPECT_EQ(std::get<2>(mResults[0]).rfind("Failed to connect to host... Connection timed out", 0), 0u);
    }
    ASSERT_TRUE(WriteAll(cFileLocations::NetworkSettingsDirectory() + "roots.pem", SmtpCredentials().mCertificate));
    // A new sender is made once the file exists; the one above was created without it.
    auto trusting = MakeSender();
    EXPECT_EQ(trusting->RootCertificates().size(), 1);
    mResults.clear();
    trusting->SendEmail(Profile("127.0.0.1", server->Port(), "user", "unit@example.org", type), To(), "s", "b", {},
                        true);
    RunUntilResults(1);
    EXPECT_EQ(mResults, (std::vector<tResult>{{true, false, "Message sent"}}));
    // The one message is from the trusting sender, so the rejected session delivered nothing.
    EXPECT_EQ(server->Messages().size(), 1u);
  }
}
