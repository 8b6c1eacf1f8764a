// "Email Notification Manager" of a unit program over TCP, mailing a fake server on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <cctype>

#include "Blowfish.h"
#include "Support/FakeSmtpServer.h"
#include "Support/UnitProgramClient.h"

using namespace nUnitProgram;

namespace {

const VX_NET_DATA_SCALE CONFIGURATION = 4096;
const VX_NET_DATA_SCALE TEST_MAIL = 4097;
const VX_NET_DATA_SCALE RESULT = 4098;

tBytes Text(const std::string& text) {
  tBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
tBytes operator+(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
tBytes Short(const std::string& server, UWORD port, int type, int auth, const std::string& login,
             const std::string& address, const std::string& name) {
  return Text(server) + tBytes{UBYTE(port >> 8), UBYTE(port), UBYTE(type), UBYTE(auth)} + Text(login) +
         Text(address) + Text(name);
}

class EmailProgramTest : public cUnitProgramFixture {
protected:
  std::vector<sReceived> Heard(VX_NET_DATA_SCALE method) {
    std::vector<sReceived> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  // The result texts heard so far, once count arrived.
  std::vector<std::string> Results(size_t count) {
    Spin([&] { return Heard(RESULT).size() >= count; });
    std::vector<std::string> texts;
    for (const sReceived& r : Heard(RESULT))
      texts.emplace_back(r.mPayload.begin(), r.mPayload.end() - (r.mPayload.empty() ? 0 : 1));
    return texts;
  }
  // Mails go to the fake server at the logging level given, once the manager has taken the
  // events logged before it linked (at level 0, so they prompt nothing).
  void Configure(VX_NET_DATA_SCALE manager, UWORD port, int level) {
    ASSERT_TRUE(Spin([&] { return mUnit->EventLog().contains("EMAIL SYSTEM:  Following the event log"); }));
    const tBytes status = tBytes{1} + Short("127.0.0.1", port, 0, 1, "u", "unit@example.org", "Unit") +
                          tBytes{UBYTE(level)} + Text("ops@example.org") + Text("Ops") + tBytes{UBYTE(level)};
    Send(manager, M_ALL_SET_CURRENT_STORE, status);
    ASSERT_EQ(Request(manager, M_ALL_GET_CURRENT_STORE).mPayload, status);
  }
  // Another version of the status: the manager logs an error for it.
  void SendVersion2(VX_NET_DATA_SCALE manager) {
    Send(manager, M_ALL_SET_CURRENT_STORE, tBytes{2} + Short("127.0.0.2", 1, 0, 0, "", "", "") + tBytes{1, 0, 0, 1});
  }
  // Files in the unit's log export folders.
  int ExportedFiles() {
    int count = 0;
    QDirIterator dirs(mUnit->mRoot.path(), {QStringLiteral("ExportedEventLogs")}, QDir::Dirs,
                      QDirIterator::Subdirectories);
    while (dirs.hasNext()) count += QDir(dirs.next()).entryList(QDir::Files | QDir::Hidden).size();
    return count;
  }
  static QString Body(const sFakeSmtpMessage& mail) {
    return mail.Body().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  }
  // The lines between "Email prompted by:" and the blank lines after them.
  static QStringList PromptLines(const QString& body) {
    if (!body.startsWith(QStringLiteral("Email prompted by:\n"))) return {};
    const int end = body.indexOf(QStringLiteral("\n\n\n"));
    return body.mid(19, end - 19 + 1).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

const char* const MISMATCH = "Version number mismatch, Version  = 2";

}  // namespace

TEST_F(EmailProgramTest, SettingsTravelAndATestMailReportsItsResult) {
  cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
  const VX_NET_DATA_SCALE manager = Find("Email Notification Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  const sReceived first = Request(manager, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(first.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(first.mPayload, (tBytes{1} + Short("", 465, 0, 0, "", "", "") + tBytes{0, 0, 0, 0}));

  Subscribe(manager, CONFIGURATION, true);
  ASSERT_TRUE(Spin([&] { return Heard(CONFIGURATION).size() == 1; }));
  const tBytes synced = Heard(CONFIGURATION)[0].mPayload;
  ASSERT_EQ(synced.size(), 267u);
  const tBytes block(synced.begin() + 8, synced.begin() + 264);
  UBYTE plain[256];
  InitBlowfish();
  Blowfish_ECB256(block.data(), plain, false);
  EXPECT_EQ(plain[0], 0);
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(isxdigit(plain[i]) && !isupper(plain[i])) << i;

  const tBytes profile = Short("127.0.0.1", server->Port(), 0, 1, "u", "unit@example.org", "Unit");
  Send(manager, M_ALL_SET_CURRENT_STORE, tBytes{1} + profile + tBytes{2} + Text("ops@example.org") + Text("Ops") + tBytes{2});
  ASSERT_TRUE(Spin([&] { return Heard(CONFIGURATION).size() == 2; }));
  EXPECT_EQ(Heard(CONFIGURATION)[1].mPayload, profile + block + tBytes{2} + Text("ops@example.org") + Text("Ops"));
  const tBytes status = tBytes{1} + profile + tBytes{2} + Text("ops@example.org") + Text("Ops") + tBytes{2};
  EXPECT_EQ(Request(manager, M_ALL_GET_CURRENT_STORE).mPayload, status);

  // Another version changes nothing.
  Send(manager, M_ALL_SET_CURRENT_STORE, tBytes{2} + Short("127.0.0.2", 1, 0, 0, "", "", "") + tBytes{1, 0, 0, 1});
  EXPECT_EQ(Request(manager, M_ALL_GET_CURRENT_STORE).mPayload, status);

  Subscribe(manager, RESULT);
  Send(manager, TEST_MAIL, profile + block + Text("ops@example.org") + Text("Ops"));
  EXPECT_EQ(Results(1), std::vector<std::string>{"Message sent"});
  ASSERT_TRUE(server->WaitForMessages(1, 60000));
  const sFakeSmtpMessage mail = server->Messages()[0];
  EXPECT_EQ(mail.mMailFrom, QByteArray("unit@example.org"));
  EXPECT_EQ(mail.mRecipients, QList<QByteArray>{"ops@example.org"});
  EXPECT_TRUE(mail.Subject().startsWith(QStringLiteral("ZMX Test Message from ")));
  EXPECT_EQ(mail.Body(), QStringLiteral("This is an ZMX test message."));
  ASSERT_EQ(server->Auths().size(), 1u);
  EXPECT_EQ(server->Auths()[0].mMethod, QByteArray("LOGIN"));
  EXPECT_EQ(server->Auths()[0].mUser, QByteArray("u"));

  // Failures reach the clients with their text.
  server->Script("AUTH", "535 5.7.8 bad credentials");
  Send(manager, TEST_MAIL, profile + block + Text("ops@example.org") + Text("Ops"));
  // A failure drops the rest of its batch: the next request waits for its result.
  ASSERT_EQ(Results(2).size(), 2u);
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const quint16 closed = probe.serverPort();
  probe.close();
  Send(manager, TEST_MAIL,
       Short("127.0.0.1", closed, 0, 1, "u", "unit@example.org", "Unit") + block + Text("ops@example.org") + Text("Ops"));
  const std::vector<std::string> results = Results(3);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1], "Login Failed... Authentication Failed\n535 5.7.8 bad credentials");
  EXPECT_EQ(results[2], "Failed to connect to host... Connection timed out\n");

  // Kept over a restart.
  RestartUnit();
  const VX_NET_DATA_SCALE again = Find("Email Notification Manager");
  EXPECT_EQ(Request(again, M_ALL_GET_CURRENT_STORE).mPayload, status);
}

// A logged error at logging level 1 is collected for a second, then mailed with the
// exported log; the export folder is emptied again.
TEST_F(EmailProgramTest, LoggedErrorIsMailedAfterASecondWithTheLog) {
  cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
  const VX_NET_DATA_SCALE manager = Find("Email Notification Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  Configure(manager, server->Port(), 1);
  QElapsedTimer elapsed;
  elapsed.start();
  SendVersion2(manager);
  ASSERT_TRUE(server->WaitForMessages(1, 60000));
  EXPECT_GE(elapsed.elapsed(), 1000);
  EXPECT_LT(elapsed.elapsed(), 30000);  // the short wait, not the cooldown

  const sFakeSmtpMessage mail = server->Messages()[0];
  EXPECT_TRUE(mail.Subject().startsWith(QStringLiteral("ZMX Event Notification from ")));
  EXPECT_GT(mail.Subject().size(), 28);
  EXPECT_EQ(mail.mRecipients, QList<QByteArray>{"ops@example.org"});
  const QString body = Body(mail);
  const QRegularExpression head(QStringLiteral(
      "^Email prompted by:\n\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d  \\(ERROR\\)       :[^\n]*"
      "Version number mismatch, Version  = 2[^\n]*\n\n\nLogs:\n"));
  EXPECT_TRUE(head.match(body).hasMatch()) << body.toStdString();
  EXPECT_GE(body.count(QLatin1String(MISMATCH)), 2);  // prompting and in the log
  EXPECT_TRUE(body.endsWith(QStringLiteral("\n\n"))) << body.toStdString();
  // The export folder is emptied again (the spacing of later mails: EmailPipelineTest).
  EXPECT_TRUE(Spin([&] { return ExportedFiles() == 0; }));
  EXPECT_EQ(server->Messages().size(), 1u);
}

// At level 3 the server's suppression marker prompts nothing, while an error does, once.
TEST_F(EmailProgramTest, SuppressionMarkerPromptsNothingAtLevelThree) {
  cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
  const VX_NET_DATA_SCALE manager = Find("Email Notification Manager");
  const VX_NET_DATA_SCALE log = Find("Event Log Server");
  ASSERT_NE(manager, INVALID_HANDLE);
  ASSERT_NE(log, INVALID_HANDLE);
  // The marker, then an error: the first mail is prompted by the error alone (a marker
  // taken as a prompt would be mailed with it, or before it).
  Configure(manager, server->Port(), 3);
  Send(log, 4107);
  SendVersion2(manager);
  ASSERT_TRUE(server->WaitForMessages(1, 60000));
  // Other events of a unit that has just started may prompt too; the marker never does.
  const QStringList prompts = PromptLines(Body(server->Messages()[0]));
  const QString body = Body(server->Messages()[0]);
  EXPECT_EQ(prompts.filter(QLatin1String(MISMATCH)).size(), 1) << body.toStdString();
  EXPECT_TRUE(prompts.filter(QLatin1String("EVENT_LOG_SUPPRESSION_MARKER")).isEmpty()) << body.toStdString();
}

// Level 0 mails no error; at level 1 thirty errors at once give one mail of the 20 newest.
TEST_F(EmailProgramTest, LevelZeroMailsNothingAndABurstGivesOneMail) {
  cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
  const VX_NET_DATA_SCALE manager = Find("Email Notification Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  // The error at level 0, then thirty at level 1: the first mail is theirs (a mail of the
  // first error would come before it).
  Configure(manager, server->Port(), 0);
  SendVersion2(manager);
  Configure(manager, server->Port(), 1);
  for (int i = 0; i < 30; ++i) SendVersion2(manager);
  ASSERT_TRUE(server->WaitForMessages(1, 60000));
  const QStringList prompts = PromptLines(Body(server->Messages()[0]));
  EXPECT_EQ(prompts.size(), 20);
  for (const QString& line : prompts) EXPECT_TRUE(line.contains(QLatin1String(MISMATCH))) << line.toStdString();
}
