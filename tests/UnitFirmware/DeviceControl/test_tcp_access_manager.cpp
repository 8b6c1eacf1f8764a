// The raw TCP link to a device against a fake device on its own thread: queue and
// connections, abandoned requests, failures, and the SimpleSequence and PJLink handshakes.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <memory>

#include "DeviceControl/TCPAccessManager.h"
#include "Support/FakeHttpDevice.h"
#include "Support/FakeTcpDevice.h"
#include "TraceCapture.h"

namespace {

using eStatus = cTCPReply::eTCPReplyStatus;

// Replies in the order they finished, with their status and bytes.
struct sFinished {
  unsigned int mSerial;
  eStatus mStatus;
  QByteArray mReply;
};

// Each test starts with a fresh fake device and no manager. Make() builds the manager, Send()
// queues requests on it, and the finished signals fill mFinished, which the checks read.
class cTCPAccessManagerTest : public ::testing::Test {
protected:
  // Scripted answers of the device. A, B and C are answered with their lower-case letter, SILENT
  // is received but gets no answer, and BYE makes the device close the connection.
  cTCPAccessManagerTest() {
    mFake->Add({"A", {}, "a", false, false, 0});
    mFake->Add({"B", {}, "b", false, false, 0});
    mFake->Add({"C", {}, "c", false, false, 0});
    mFake->Add({"SILENT", {}, {}, false, true, 0});
    mFake->Add({"BYE", {}, {}, true, false, 0});
  }
  // Replaces the manager and so ends the previous one, but leaves mFinished and the device's
  // counters alone. Tests that call it repeatedly must therefore count on from the earlier totals.
  // A port of 0 selects the fixture's own fake device.
  void Make(bool keepConnected = false, double sessionTimeout = 0,
            cTCPAccessManagerHandshake handshake = cTCPAccessManagerHandshake(),
            QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1")), quint16 port = 0) {
    mManager.reset(new cTCPAccessManager(nullptr, nullptr, address, port ? port : mFake->Port(), keepConnected,
                                         sessionTimeout, handshake));
  }
  // The handler is connected after SendRequest() returns, so this relies on a request not
  // finishing inside that call; such a finish would be missed. Status and bytes are copied when
  // the signal arrives, which fixes the order of mFinished as the order of completion.
  cTCPReply* Send(const QByteArray& request) {
    cTCPReply* reply = mManager->SendRequest(request, 0);
    QObject::connect(reply, &cTCPReply::finished, [this, reply]() {
      mFinished.push_back({reply->Serial(), reply->Status(), reply->Reply()});
    });
    return reply;
  }
  // Waits for at least count results over the whole test, not for count new ones. It also returns
  // true when more have arrived, so tests that care about surplus results check the exact size
  // afterwards.
  bool WaitFinished(size_t count, int timeoutMs = 10000) {
    return WaitForEvents([&]() { return mFinished.size() >= count; }, timeoutMs);
  }
  static cTCPAccessManagerHandshake PJLink(const QString& password, bool level2 = false) {
    cTCPAccessManagerHandshake handshake;
    handshake.mType = TCP_HANDSHAKE_PJLINK;
    handshake.mPassword = password;
    handshake.mPJLinkLevel2 = level2;
    return handshake;
  }

  // Declared before mManager and therefore destroyed after it: the device is still there while the
  // manager shuts down its connection.
  cFakeTcpDeviceThread mFake;
  std::unique_ptr<cTCPAccessManager> mManager;
  std::vector<sFinished> mFinished;
};

// With three requests queued at once, the device must see A on connection 1, B on 2 and C on 3,
// and the serial numbers must follow each other without a gap.
TEST_F(cTCPAccessManagerTest, WithoutKeepConnectedEachRequestGetsItsOwnConnectionInOrder) {
  Make();
  const cTCPReply* first = Send("A");
  Send("B");
  Send("C");
  ASSERT_TRUE(WaitFinished(3));
  ASSERT_EQ(mFinished.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mFinished[i].mStatus, cTCPReply::TCP_REPLY_OK);
    EXPECT_EQ(mFinished[i].mReply, QByteArray(1, char('a' + i)));
    // Serials are compared relative to the first reply, so the test does not depend on where the
    // numbering starts.
    EXPECT_EQ(mFinished[i].mSerial, first->Serial() + i);
  }
  const auto requests = mFake->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].mBytes, QByteArray(1, char('A' + i)));
    EXPECT_EQ(requests[i].mConnection, int(i) + 1);
  }
}

TEST_F(cTCPAccessManagerTest, KeepConnectedReusesTheConnectionUntilTheSessionTimeout) {
  // A session lasts 0.3 s here. The 400 ms pause below outlasts it, yet C still goes out on
  // connection 1, because the age is acted on when C's reply arrives. The following A then needs
  // connection 2, which gives 1, 1, 1, 2.
  Make(true, 0.3);
  Send("A");
  ASSERT_TRUE(WaitFinished(1));
  Send("B");
  ASSERT_TRUE(WaitFinished(2));
  // The next reply comes after the session time-out: it closes the connection.
  WaitForEvents([]() { return false; }, 400);
  Send("C");
  ASSERT_TRUE(WaitFinished(3));
  Send("A");
  ASSERT_TRUE(WaitFinished(4));
  std::vector<int> connections;
  for (const auto& r : mFake->Requests()) connections.push_back(r.mConnection);
  EXPECT_EQ(connections, (std::vector<int>{1, 1, 1, 2}));
  for (const auto& f : mFinished) EXPECT_EQ(f.mStatus, cTCPReply::TCP_REPLY_OK);
}

// The first A makes the connection ready, so B and C are queued with no connecting or handshake
// step between them and the socket. B must go out at once and C only as its own request, neither
// of them twice.
TEST_F(cTCPAccessManagerTest, RequestsQueuedTogetherOnAReadyConnectionAreEachWrittenOnce) {
  Make(true);
  Send("A");
  ASSERT_TRUE(WaitFinished(1));
  Send("B");
  Send("C");
  ASSERT_TRUE(WaitFinished(3));
  // The condition is never true, so this processes events for the full 200 ms. A request written a
  // second time would reach the device in that time and show up in the list below.
  WaitForEvents([]() { return false; }, 200);
  std::vector<QByteArray> sent;
  for (const auto& r : mFake->Requests()) sent.push_back(r.mBytes);
  EXPECT_EQ(sent, (std::vector<QByteArray>{"A", "B", "C"}));
  EXPECT_EQ(mFake->Connections(), 1);
  EXPECT_EQ(mFinished[1].mReply, "b");
  EXPECT_EQ(mFinished[2].mReply, "c");
}

TEST_F(cTCPAccessManagerTest, AbandonedRequests) {
  Make(true);
  cTCPReply* inProgress = Send("SILENT");
  cTCPReply* queued = Send("A");
  // Once the device has received SILENT, the request is known to be in progress on an open
  // connection. This is what makes the later status TIMEOUT_CONNECTED rather than
  // TIMEOUT_NOT_CONNECTED.
  ASSERT_TRUE(WaitForEvents([&]() { return mFake->RequestCount() == 1; }, 10000));
  // The queued request goes first; if the one in progress ended before it, A could move up and be
  // sent.
  queued->Timeout();  // leaves the queue without a signal
  inProgress->Timeout();
  // Checked without running events: Timeout() emits finished before it returns, and the single
  // entry belongs to SILENT.
  ASSERT_EQ(mFinished.size(), 1u);
  EXPECT_EQ(mFinished[0].mStatus, cTCPReply::TCP_REPLY_TIMEOUT_CONNECTED);
  EXPECT_EQ(inProgress->ErrorString(), "Timed out waiting for response, after having connected");
  WaitForEvents([]() { return false; }, 200);
  EXPECT_EQ(mFinished.size(), 1u);
  EXPECT_EQ(mFake->RequestCount(), 1u);

  // Abandoned before the connection is ready: a handshake stage waiting for a greeting.
  cTCPAccessManagerHandshake waits;
  waits.mType = TCP_HANDSHAKE_SIMPLE_SEQUENCE;
  // An empty request means that nothing is sent and the stage waits for the device. This device
  // has no greeting set, so the handshake cannot complete.
  waits.mStages.push_back({QByteArray(), QRegularExpression("HELLO")});
  Make(true, 0, waits);
  cTCPReply* waiting = Send("A");
  // The new manager's connection is the device's second. Although TCP is connected at this point,
  // the unfinished handshake makes the time-out count as not connected.
  ASSERT_TRUE(WaitForEvents([&]() { return mFake->Connections() == 2; }, 10000));
  waiting->Timeout();
  ASSERT_EQ(mFinished.size(), 2u);
  EXPECT_EQ(mFinished[1].mStatus, cTCPReply::TCP_REPLY_TIMEOUT_NOT_CONNECTED);
}

TEST_F(cTCPAccessManagerTest, FailuresGiveTheirStatusAndTheNextRequestStillGoesOut) {
  // The device closes during a request.
  Make(true);
  Send("BYE");
  Send("A");
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(mFinished[0].mStatus, cTCPReply::TCP_REPLY_CONNECTION_CLOSED);
  EXPECT_EQ(mFinished[1].mStatus, cTCPReply::TCP_REPLY_OK);
  // The queued A survives the close of connection 1 and is sent on a second one.
  EXPECT_EQ(mFake->Requests().back().mConnection, 2);

  // A port that was bound and released refuses at once.
  quint16 closedPort = 0;
  {
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    // Port 0 let the system choose a free port. It is noted before the block ends, where the
    // server's destructor releases it and nothing listens there any more.
    closedPort = server.serverPort();
  }
  Make(false, 0, cTCPAccessManagerHandshake(), QHostAddress(QStringLiteral("127.0.0.1")), closedPort);
  Send("A");
  // Results add up over the managers of this test: two from the first, one here, and two from the
  // refused address make five.
  ASSERT_TRUE(WaitFinished(3));
  EXPECT_EQ(mFinished[2].mStatus, cTCPReply::TCP_REPLY_SOCKET_ERROR);
  EXPECT_EQ(mManager->LastSocketError(), QAbstractSocket::ConnectionRefusedError);
  EXPECT_FALSE(mManager->LastSocketErrorText().isEmpty());

  // An address outside loopback is never connected to.
  cTraceCapture traces;
  Make(false, 0, cTCPAccessManagerHandshake(), QHostAddress(QStringLiteral("192.0.2.7")), 4352);
  Send("A");
  Send("B");
  ASSERT_TRUE(WaitFinished(5));
  EXPECT_EQ(mFinished[3].mStatus, cTCPReply::TCP_REPLY_SOCKET_ERROR);
  EXPECT_EQ(mFinished[4].mStatus, cTCPReply::TCP_REPLY_SOCKET_ERROR);
  // One trace for each of the two requests: the second is checked and refused on its own and does
  // not hang behind the first.
  EXPECT_EQ(traces.Count("refused: outside loopback"), 2);
}

TEST_F(cTCPAccessManagerTest, AReplyIsCutAt64KiBWithATrace) {
  mFake->Add({"BIG", {}, QByteArray(100 * 1024, 'x'), false, false, 200});
  Make();
  Send("BIG");
  // Waits only until the device has the request, so that the answer is still unread when the sleep
  // below starts.
  ASSERT_TRUE(WaitForEvents([&]() { return mFake->RequestCount() == 1; }, 10000));
  // The whole answer arrives while this thread is busy: one read notification.
  QThread::msleep(800);
  // Capturing can start this late because the sleeping thread has read nothing yet; the trace is
  // written while WaitFinished() runs the events.
  cTraceCapture traces;
  ASSERT_TRUE(WaitFinished(1));
  // Of the 102400 bytes sent, 65536 are kept and 36864 dropped. The request still finishes, and
  // the cut is traced once.
  EXPECT_EQ(mFinished[0].mReply.size(), cTCPAccessManager::MAX_REPLY_BYTES);
  EXPECT_EQ(traces.Count("bytes beyond 65536 dropped"), 1);
}

// The login belongs to the connection, not to the request: with two requests on a kept connection,
// LOGIN appears once, ahead of both.
TEST_F(cTCPAccessManagerTest, SimpleSequenceLogsInOncePerConnection) {
  mFake->SetGreeting("HELLO\r");
  mFake->Add({"LOGIN\r", {}, "OK\r", false, false, 0});
  mFake->Add({"BAD\r", {}, "DENIED\r", false, false, 0});
  cTCPAccessManagerHandshake handshake;
  handshake.mType = TCP_HANDSHAKE_SIMPLE_SEQUENCE;
  // A first stage without request waits for the device to speak first.
  handshake.mStages.push_back({QByteArray(), QRegularExpression("^HELLO")});
  handshake.mStages.push_back({"LOGIN\r", QRegularExpression("OK")});
  Make(true, 0, handshake);
  Send("A");
  Send("B");
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(mFinished[0].mReply, "a");
  EXPECT_EQ(mFinished[1].mReply, "b");
  std::vector<QByteArray> sent;
  for (const auto& r : mFake->Requests()) sent.push_back(r.mBytes);
  EXPECT_EQ(sent, (std::vector<QByteArray>{"LOGIN\r", "A", "B"}));
  EXPECT_EQ(mFake->Connections(), 1);

  // A refused stage reply fails the request; the next one opens a new connection.
  handshake.mStages[1].mRequest = "BAD\r";
  Make(false, 0, handshake);
  Send("A");
  ASSERT_TRUE(WaitFinished(3));
  EXPECT_EQ(mFinished[2].mStatus, cTCPReply::TCP_REPLY_HANDSHAKE_ERROR);
  // The working login is restored so that the invalid expression in the first stage is the only
  // thing this last part tests.
  handshake.mStages[1].mRequest = "LOGIN\r";
  // An invalid expression accepts anything.
  handshake.mStages[0].mResponseOK = QRegularExpression("(");
  Make(false, 0, handshake);
  Send("C");
  ASSERT_TRUE(WaitFinished(4));
  EXPECT_EQ(mFinished[3].mStatus, cTCPReply::TCP_REPLY_OK);
  // One connection for each of the three managers: the kept one, the one whose login was denied,
  // and the last.
  EXPECT_EQ(mFake->Connections(), 3);
}

TEST_F(cTCPAccessManagerTest, EmptyStageExpressionsTakeAReplyInTwoPiecesAsTwoStageReplies) {
  // The first stage's reply comes in two pieces: the first answers it, the second is taken
  // as the reply of the next stage, whose request the device never answers.
  mFake->AddInTwoPieces("S1\r", "AB", "CD");
  // The device stays silent on S2, so only the left-over CD can complete that stage. The sequence
  // is S1 sent, AB ends stage one, S2 sent, CD ends stage two, A sent.
  mFake->Add({"S2\r", {}, {}, false, true, 0});
  cTCPAccessManagerHandshake handshake;
  handshake.mType = TCP_HANDSHAKE_SIMPLE_SEQUENCE;
  handshake.mStages.push_back({"S1\r", QRegularExpression()});
  handshake.mStages.push_back({"S2\r", QRegularExpression()});
  Make(true, 0, handshake);
  Send("A");
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(mFinished[0].mStatus, cTCPReply::TCP_REPLY_OK);
  EXPECT_EQ(mFinished[0].mReply, "a");
  std::vector<QByteArray> sent;
  for (const auto& r : mFake->Requests()) sent.push_back(r.mBytes);
  EXPECT_EQ(sent, (std::vector<QByteArray>{"S1\r", "S2\r", "A"}));
}

// Runs the same two requests against a device in each PJLink mode. The prefix is the
// authentication text put before a command, for example the 32 hex digits of an MD5 digest at
// level 1.
TEST_F(cTCPAccessManagerTest, PJLinkPrefixes) {
  const struct {
    const char* mName;
    ePJLinkMode mMode;
    bool mLevel2;
    int mPrefixLength;
  } rows[] = {
      {"no authentication", ePJLinkMode::OPEN, false, 0},
      {"level 1", ePJLinkMode::LEVEL1, false, 32},
      {"level 2", ePJLinkMode::LEVEL2, true, 96},
  };
  // mFinished is not cleared between rows, so this marks where the current row's two results
  // begin: 0, 2, then 4.
  size_t finished = 0;
  for (const auto& row : rows) {
    // A device of its own for each row, so that request and connection counts start from zero.
    cFakeTcpDeviceThread fake;
    fake->SetPJLink(row.mMode, "secret");
    fake->Add({"%1POWR ?\r", {}, "%1POWR=1\r", false, false, 0});
    Make(true, 0, PJLink("secret", row.mLevel2), QHostAddress(QStringLiteral("127.0.0.1")), fake->Port());
    Send("%1POWR ?\r");
    Send("%1POWR ?\r");
    ASSERT_TRUE(WaitFinished(finished + 2)) << row.mName;
    for (size_t i = finished; i < finished + 2; ++i) {
      EXPECT_EQ(mFinished[i].mStatus, cTCPReply::TCP_REPLY_OK) << row.mName;
      EXPECT_EQ(mFinished[i].mReply, "%1POWR=1\r") << row.mName;
    }
    finished += 2;
    const auto requests = fake->Requests();
    ASSERT_EQ(requests.size(), 2u) << row.mName;
    for (const auto& r : requests) {
      EXPECT_TRUE(r.mPrefixOK) << row.mName;
      EXPECT_EQ(r.mBytes, "%1POWR ?\r") << row.mName;
    }
    // The prefix lasts for the connection.
    EXPECT_EQ(requests[0].mPrefix.size(), row.mPrefixLength) << row.mName;
    EXPECT_EQ(requests[1].mPrefix, requests[0].mPrefix) << row.mName;
    EXPECT_EQ(fake->Connections(), 1) << row.mName;
    // The manager belongs to the fixture, but the device ends with this iteration, so the manager
    // and its connection have to go first.
    mManager.reset();
  }
}

TEST_F(cTCPAccessManagerTest, PJLinkRefusals) {
  // Upper-case digits in the challenge: handshake error.
  mFake->SetGreeting("PJLINK 1 498E4A67\r");
  Make(true, 0, PJLink("secret"));
  Send("A");
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(mFinished[0].mStatus, cTCPReply::TCP_REPLY_HANDSHAKE_ERROR);

  // The device refuses the password: status 7 and the connection closes.
  cFakeTcpDeviceThread refusing;
  refusing->SetPJLink(ePJLinkMode::ERRA, "other");
  Make(true, 0, PJLink("secret"), QHostAddress(QStringLiteral("127.0.0.1")), refusing->Port());
  cTCPReply* reply = Send("%1POWR ?\r");
  Send("%1POWR ?\r");
  ASSERT_TRUE(WaitFinished(3));
  EXPECT_EQ(mFinished[1].mStatus, cTCPReply::TCP_REPLY_AUTHENTICATION_FAILED);
  EXPECT_EQ(reply->ErrorString(), "Authentication failed");
  EXPECT_EQ(mFinished[2].mStatus, cTCPReply::TCP_REPLY_AUTHENTICATION_FAILED);
  // The refusal ends only the request it answers. The second one is not failed along with it but
  // opens its own connection and is refused there.
  EXPECT_EQ(refusing->Connections(), 2);
}

// The type words are case-sensitive, and unknown words or values fall back to no handshake. An
// encoded password must decode to itself and must differ from its plain Base64 form.
TEST(cTCPAccessManagerText, HandshakeWordsPasswordsAndPrintableForm) {
  using H = cTCPAccessManagerHandshake;
  EXPECT_EQ(H::HandshakeTypeFromString("PJLink"), TCP_HANDSHAKE_PJLINK);
  EXPECT_EQ(H::HandshakeTypeFromString("SimpleSequence"), TCP_HANDSHAKE_SIMPLE_SEQUENCE);
  EXPECT_EQ(H::HandshakeTypeFromString("pjlink"), TCP_HANDSHAKE_NONE);
  EXPECT_EQ(H::HandshakeTypeToString(eTCPAccessManagerHandshakeType(9)), "NoHandshake");

  EXPECT_EQ(H::DecodePassword(H::EncodePassword("JBMIAProjectorLink")), "JBMIAProjectorLink");
  EXPECT_NE(H::EncodePassword("secret"), QString("secret").toLatin1().toBase64());
  EXPECT_EQ(H::DecodePassword(QString()), QString());

  // Carriage return, tab and line feed are written as escapes. One other control byte turns the
  // whole text into hex, so the A after 0x02 becomes 41. That literal is split because "\x02A"
  // would be read as one escape.
  const struct {
    QByteArray mBytes;
    QString mText;
  } rows[] = {
      {QByteArray("PWR?\r"), "PWR?\\r"},
      {QByteArray("a\tb\n"), "a\\tb\\n"},
      {QByteArray("\x02" "A", 2), "02,41"},
      {QByteArray(), ""},
  };
  for (const auto& row : rows) EXPECT_EQ(DeviceControlSafePrintable(row.mBytes), row.mText);
}

}  // namespace
