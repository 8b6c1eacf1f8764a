/*
 * Drives the e-mail notification manager through its messages, as a client on the router would,
 * and checks status, stored settings and what subscribers receive. Payloads are built byte by byte
 * from small helpers, so the layouts are tested independently of the packing code. The manager
 * works on storage that outlives it, which lets a test restart it and look for the same settings.
 * Mails need the separate sender thread, started only where a test wants one, and a fake SMTP
 * server.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "Blowfish.h"
#include "Email/EmailNotificationManager.h"
#include "Email/EmailNotificationSender.h"
#include "Support/FakeSmtpServer.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

const VX_NET_DATA_SCALE CONFIGURATION = cEmailNotificationManager::M_SERVER_CONFIGURATION;
const VX_NET_DATA_SCALE TEST_MAIL = cEmailNotificationManager::M_TEST_MAIL;
const VX_NET_DATA_SCALE RESULT = cEmailNotificationManager::M_RESULT;

// Texts travel with a terminating NUL, so an empty text still takes one byte.
tBytes Text(const char* text) {
  tBytes bytes = Bytes(std::string(text));
  bytes.push_back(0);
  return bytes;
}
tBytes operator+(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The profile without its block: server, port, types, login, sender address, name.
tBytes ShortProfile(const char* server, UWORD port, int type, int auth, const char* login, const char* address,
                    const char* name) {
  return Text(server) + Word(port) + Bytes({type, auth}) + Text(login) + Text(address) + Text(name);
}

// Cuts the 256-byte password block out of a payload. The payload must reach at least 256 bytes
// beyond the given position.
tBytes Block(const tBytes& payload, size_t at) { return tBytes(payload.begin() + long(at), payload.begin() + long(at + 256)); }

class EmailNotificationManagerTest : public ::testing::Test {
protected:
  EmailNotificationManagerTest() { Build(); }
  ~EmailNotificationManagerTest() override { Destroy(); }

  void Build() {
    // The lock is held while the manager is constructed and released at the end of this function.
    cSyscallLocker lock;
    mManager.reset(new cEmailNotificationManager("Email Notification Manager", "Unit 7", true, *mFiles.mStorage));
  }
  void Destroy() {
    // The sender thread was given a pointer to the manager, so it is stopped and waited for before
    // the manager goes.
    if (mThread) {
      mThread->quit();
      mThread->wait();
      mThread.reset();
    }
    mManager.reset();
  }
  void Restart() {
    Destroy();
    // The storage is reopened between the two managers, so the new one sees only what was really
    // stored.
    mFiles.ReopenStorage();
    Build();
  }
  void StartSender() {
    mThread.reset(new cEmailNotificationSenderThread(mManager.get()));
    mThread->start();
  }
  // Runs this thread's events and the router until condition holds.
  bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return WaitForEvents(
        [&]() {
          Drain();
          return condition();
        },
        timeoutMs);
  }

  // Declared first and so destroyed last: the manager holds a reference to the storage in here.
  cUnitFiles mFiles;
  cTestRouter mRouter;
  std::unique_ptr<cEmailNotificationSenderThread> mThread;
  tOwned<cEmailNotificationManager> mManager;
};

}  // namespace

TEST_F(EmailNotificationManagerTest, FirstStartGivesTheDefaultsAndTheDefaultBlock) {
  // Status layout: version 1, the short profile, a level, the receiver's address and name, and the
  // level again. The configuration read below has no version and no second level, but carries the
  // block.
  EXPECT_EQ(mRouter.Status(mManager.get()), Byte(1) + ShortProfile("", 465, 0, 0, "", "", "") + Byte(0) + Text("") +
                                                Text("") + Byte(0));
  const tBytes configuration = mRouter.SyncValue(mManager.get(), CONFIGURATION);
  // 8 bytes of short profile with four empty texts, the 256-byte block, then the level and two
  // empty receiver texts.
  ASSERT_EQ(configuration.size(), 8u + 256 + 3);
  UBYTE plain[256];
  InitBlowfish();
  Blowfish_ECB256(configuration.data() + 8, plain, false);
  // A leading NUL means an empty password; the 255 characters behind it must be lower-case hex
  // digits.
  EXPECT_EQ(plain[0], 0);
  for (int i = 1; i < 256; ++i) ASSERT_TRUE(isxdigit(plain[i]) && !isupper(plain[i])) << i;
  EXPECT_EQ(tBytes(configuration.end() - 3, configuration.end()), Bytes({0, 0, 0}));
  // Test mails and results are events, not settings, so reading them gives no bytes.
  EXPECT_TRUE(mRouter.SyncValue(mManager.get(), TEST_MAIL).empty());
  EXPECT_TRUE(mRouter.SyncValue(mManager.get(), RESULT).empty());
}

// Set status: stored (the trailing level decides), the block kept, every subscriber of
// the configuration told, and kept over a restart; another version changes nothing.
TEST_F(EmailNotificationManagerTest, SetStatusStoresInformsAndSurvivesARestart) {
  // Set status carries no block. The existing one is read first so that the test can show it is
  // still there afterwards.
  const tBytes block = Block(mRouter.SyncValue(mManager.get(), CONFIGURATION), 8);
  mRouter.Subscribe(mManager.get(), CONFIGURATION);
  mRouter.Subscribe(mManager.get(), CONFIGURATION, mRouter.Other());
  const tBytes profile = ShortProfile("127.0.0.1", 2525, 2, 1, "u", "unit@example.org", "Unit");
  // The two levels differ on purpose: 2 in the middle and 3 at the end. The expected status below
  // has 3 in both places.
  const tBytes status = Byte(1) + profile + Byte(2) + Text("ops@example.org") + Text("Ops") + Byte(3);
  mRouter.Send(mManager.get(), M_ALL_SET_CURRENT_STORE, status);

  const tBytes expected = Byte(1) + profile + Byte(3) + Text("ops@example.org") + Text("Ops") + Byte(3);
  EXPECT_EQ(mRouter.Status(mManager.get()), expected);
  const tBytes configuration = profile + block + Byte(3) + Text("ops@example.org") + Text("Ops");
  // The sender of a set status is told as well, unlike with a server configuration message, which
  // goes only to the others.
  ASSERT_EQ(mRouter.Received(CONFIGURATION).size(), 1u);
  EXPECT_EQ(mRouter.Received(CONFIGURATION).back().mPayload, configuration);
  ASSERT_EQ(mRouter.Other()->Received(CONFIGURATION).size(), 1u);
  EXPECT_EQ(mRouter.Other()->Received(CONFIGURATION).back().mPayload, configuration);

  cTraceCapture traces;
  tBytes version2 = status;
  version2[0] = 2;
  mRouter.Send(mManager.get(), M_ALL_SET_CURRENT_STORE, version2);
  EXPECT_EQ(traces.Count("Version number mismatch, Version  = 2"), 1);
  EXPECT_EQ(mRouter.Received(CONFIGURATION).size(), 1u);

  // Cut inside the layout or with an overlong text: refused whole.
  for (const tBytes& bad : {tBytes(status.begin(), status.end() - 2),
                            Byte(1) + ShortProfile(std::string(256, 'a').c_str(), 25, 0, 0, "", "", "") + Byte(1) +
                                Text("") + Text("") + Byte(1)}) {
    // The first message lacks the final level and the NUL of the receiver's name. The second is
    // complete, but its server name has 256 characters, one too many.
    mRouter.Send(mManager.get(), M_ALL_SET_CURRENT_STORE, bad);
  }
  EXPECT_EQ(mRouter.Received(CONFIGURATION).size(), 1u);

  mRouter.RenewProbes();
  Restart();
  EXPECT_EQ(mRouter.Status(mManager.get()), expected);
  // The level is also in force after the restart, not just reported in the status.
  EXPECT_EQ(mManager->GetLoggingLevel(), 3);
}

// 4096: stored with its block and forwarded to the other subscribers, not back; a cut
// message changes and forwards nothing.
TEST_F(EmailNotificationManagerTest, ServerConfigurationIsStoredAndForwardedToOthers) {
  mRouter.Subscribe(mManager.get(), CONFIGURATION);
  mRouter.Subscribe(mManager.get(), CONFIGURATION, mRouter.Other());
  tBytes block(256);
  // The block takes every byte value from 0 to 255. A block handled as text would end at its first
  // byte, which is zero.
  for (int i = 0; i < 256; ++i) block[size_t(i)] = UBYTE(i);
  const tBytes configuration =
      ShortProfile("127.0.0.5", 25, 0, 1, "login", "a@example.org", "A") + block + Byte(2) + Text("r@example.org") + Text("R");
  mRouter.Send(mManager.get(), CONFIGURATION, configuration);
  EXPECT_TRUE(mRouter.Received(CONFIGURATION).empty());
  ASSERT_EQ(mRouter.Other()->Received(CONFIGURATION).size(), 1u);
  EXPECT_EQ(mRouter.Other()->Received(CONFIGURATION)[0].mPayload, configuration);
  // Reading back gives the same bytes as were sent, so nothing is lost or reordered in storing.
  EXPECT_EQ(mRouter.SyncValue(mManager.get(), CONFIGURATION), configuration);

  cTraceCapture traces;
  // The full message has 309 bytes. The cuts leave nothing, 5 bytes of the server name, 9 bytes,
  // which is the name without its NUL, and 308, where only the last NUL is absent.
  for (size_t cut : {size_t(0), size_t(5), configuration.size() - 300, configuration.size() - 1}) {
    mRouter.Send(mManager.get(), CONFIGURATION, tBytes(configuration.begin(), configuration.begin() + long(cut)));
  }
  EXPECT_EQ(traces.Count("server configuration of"), 4);
  EXPECT_EQ(mRouter.Other()->Received(CONFIGURATION).size(), 1u);
  EXPECT_EQ(mRouter.SyncValue(mManager.get(), CONFIGURATION), configuration);
}

// A test mail goes out with the request's profile and receiver; the result reaches the
// result subscribers and the event log; the stored settings stay.
TEST_F(EmailNotificationManagerTest, TestMailsReportTheirResult) {
  cFakeSmtpServerThread server(cFakeSmtpServer::PLAIN);
  mRouter.Subscribe(mManager.get(), RESULT);
  const tBytes block = Block(mRouter.SyncValue(mManager.get(), CONFIGURATION), 8);
  const tBytes stored = mRouter.Status(mManager.get());
  // The request brings its own profile, block and receiver, but no level. The block is the default
  // one, so the login below is made with an empty password.
  const tBytes request = ShortProfile("127.0.0.1", server->Port(), 0, 1, "u", "unit@example.org", "Unit") + block +
                         Text("ops@example.org") + Text("Ops");

  // No sender yet: nothing happens.
  mRouter.Send(mManager.get(), TEST_MAIL, request);
  WaitForEvents([]() { return false; }, 200);
  EXPECT_EQ(server->Connections(), 0);

  StartSender();
  cTraceCapture traces;
  // The thread needs a moment after its start. A request sent before the manager knows its sender
  // would have no effect, as above.
  ASSERT_TRUE(RunUntil([&]() { return mManager->HasSender(); }));
  mRouter.Send(mManager.get(), TEST_MAIL, request);
  ASSERT_TRUE(RunUntil([&]() { return server->Messages().size() >= 1; }));
  ASSERT_TRUE(RunUntil([&]() { return !mRouter.Received(RESULT).empty(); }));
  EXPECT_EQ(mRouter.Received(RESULT)[0].mPayload, Text("Message sent"));
  const sFakeSmtpMessage mail = server->Messages()[0];
  EXPECT_EQ(mail.Subject(), QStringLiteral("ZMX Test Message from Unit 7"));
  EXPECT_EQ(mail.Body(), QStringLiteral("This is an ZMX test message."));
  EXPECT_EQ(mail.mMailFrom, QByteArray("unit@example.org"));
  EXPECT_EQ(mail.mRecipients, QList<QByteArray>{"ops@example.org"});
  ASSERT_FALSE(server->Auths().empty());
  EXPECT_EQ(server->Auths()[0].mMethod, QByteArray("LOGIN"));
  EXPECT_EQ(server->Auths()[0].mUser, QByteArray("u"));
  EXPECT_EQ(server->Auths()[0].mPassword, QByteArray(""));
  // The log entry may come after the result message, so it is waited for, not checked at once.
  EXPECT_TRUE(RunUntil([&]() { return traces.Contains("EMAIL SYSTEM:  Sent Email"); }));
  // The mail used a server and receiver of its own, and none of that may end up in the stored
  // settings.
  EXPECT_EQ(mRouter.Status(mManager.get()), stored);

  // A refused login: its text to the clients and a notification in the log.
  server->Script("AUTH", "535 5.7.8 bad credentials");
  // Results received so far are remembered, so that the search below looks only at those of the
  // second request.
  const size_t before = mRouter.Received(RESULT).size();
  mRouter.Send(mManager.get(), TEST_MAIL, request);
  // Waits for a result that begins with the failure text; rfind() with position 0 matches only at
  // the start.
  ASSERT_TRUE(RunUntil([&]() {
    for (const auto& m : mRouter.Received(RESULT))
      if (m.Text().rfind("Login Failed", 0) == 0) return true;
    return false;
  }));
  bool seen = false;
  // The full text joins the manager's own wording and the server's reply line, separated by a line
  // feed.
  for (size_t i = before; i < mRouter.Received(RESULT).size(); ++i)
    if (mRouter.Received(RESULT)[i].Text() == "Login Failed... Authentication Failed\n535 5.7.8 bad credentials")
      seen = true;
  EXPECT_TRUE(seen);
  // The log is checked only for the first line, without the server's reply.
  EXPECT_TRUE(RunUntil(
      [&]() { return traces.Contains("EMAIL SYSTEM:  Error Sending Email: Login Failed... Authentication Failed"); }));
}
