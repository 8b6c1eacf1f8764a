// "Custom IP Send": its status, and the messages its sender threads deliver to
// listeners of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CustomIPSend.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"
#include "Support/WaitFor.h"

namespace {

tBytes Address(const std::string& text) {
  tBytes out(text.begin(), text.end());
  out.resize(16, 0);
  return out;
}

// A version-2 body.
tBytes Body(int sendType, const std::string& address, UWORD port, const tBytes& data) {
  // Send type (1 byte), address (16), port (2) and data length (2) make 21 bytes before the data.
  // The version byte is not included; callers put it in front where the method expects one.
  return Concat(Concat(Concat(Byte(sendType), Address(address)), Word(port)),
                Concat(Word(UWORD(data.size())), data));
}
// A version-1 body.
tBytes BodyV1(int sendType, const std::string& address, UWORD port, const tBytes& data) {
  // Differs from version 2 only in the length, which takes one byte instead of two, so the header
  // is 20 bytes.
  return Concat(Concat(Concat(Byte(sendType), Address(address)), Word(port)), Concat(Byte(int(data.size())), data));
}

// Counts up from seed and wraps after 255, so lost, repeated or reordered bytes show up in a
// comparison. Data(3) gives 1, 2, 3.
tBytes Data(int length, int seed = 1) {
  tBytes out;
  for (int i = 0; i < length; ++i) out.push_back(UBYTE(seed + i));
  return out;
}

using nTestWait::WaitFor;

class cCustomIPSendTest : public cRouterFixture {
protected:
  cCustomIPSendTest() : mSend(new cCustomIPSend()) {
    // Port 0 lets the system choose a free port; the tests read it back with localPort().
    EXPECT_TRUE(mUdp.bind(QHostAddress(QHostAddress::LocalHost), 0));
  }
  // The order matters: destroying the object hands senders that are still running to the reaper,
  // and Shutdown then joins them. The other way round, threads handed over afterwards would not be
  // joined here.
  ~cCustomIPSendTest() override {
    mSend.reset();
    cIPMessageSenderReaper::Instance().Shutdown();
  }
  // The payload starts with the version byte, unlike that of M_SET_MESSAGE, which is a bare body.
  void SetStatus(const tBytes& payload) { Send(mSend.get(), M_ALL_SET_CURRENT_STORE, payload); }
  // Listens for the whole of waitMs instead of returning at the first datagram, so a message sent
  // twice is counted twice and a result of 0 means silence for that long. Only the last datagram's
  // content is kept.
  int Datagrams(int waitMs) {
    int count = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
      if (mUdp.waitForReadyRead(20))
        while (mUdp.hasPendingDatagrams()) {
          QByteArray datagram(int(mUdp.pendingDatagramSize()), 0);
          mUdp.readDatagram(datagram.data(), datagram.size());
          mLastDatagram = Bytes(datagram);
          ++count;
        }
    }
    return count;
  }

  tOwned<cCustomIPSend> mSend;
  QUdpSocket mUdp;
  tBytes mLastDatagram;
};

}  // namespace

TEST_F(cCustomIPSendTest, VersionOneStatusIsStoredSentAndAnsweredAsVersionTwo) {
  const tBytes data = Data(50);
  SetStatus(Concat(Byte(1), BodyV1(1, "127.0.0.1", mUdp.localPort(), data)));
  EXPECT_EQ(Datagrams(1000), 1);
  EXPECT_EQ(mLastDatagram, data);
  const sRecordedMessage reply = Request(mSend.get(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(reply.mPayload, Concat(Byte(2), Body(1, "127.0.0.1", mUdp.localPort(), data)));
  // 22 is the version byte plus the 21-byte version-2 header; the version-1 status that was sent
  // had one byte less.
  EXPECT_EQ(reply.mPayload.size(), 22u + 50u);
}

TEST_F(cCustomIPSendTest, FirstStatusIsAllZeroAndLengthZeroSendsNothing) {
  EXPECT_EQ(Request(mSend.get(), M_ALL_GET_CURRENT_STORE).mPayload, Concat(Byte(2), tBytes(21, 0)));
  SetStatus(Concat(Byte(2), Body(1, "127.0.0.1", mUdp.localPort(), {})));
  EXPECT_EQ(Datagrams(300), 0);
  EXPECT_EQ(mSend->GetRunningSenders(), 0);
}

// The body goes without a version byte, yet the stored status is reported with version 2 in front.
// 1000 data bytes is the longest message accepted; the next test has 1001 refused.
TEST_F(cCustomIPSendTest, MethodTwoFiftySixStoresWithoutSending) {
  const tBytes body = Body(1, "127.0.0.1", mUdp.localPort(), Data(1000));
  Send(mSend.get(), cCustomIPSend::M_SET_MESSAGE, body);
  EXPECT_EQ(Request(mSend.get(), M_ALL_GET_CURRENT_STORE).mPayload, Concat(Byte(2), body));
  EXPECT_EQ(Datagrams(300), 0);
}

TEST_F(cCustomIPSendTest, RefusedStatusesKeepThePreviousMessage) {
  cTraceCapture traces;
  const tBytes good = Body(1, "127.0.0.1", mUdp.localPort(), Data(3));
  // Stored with M_SET_MESSAGE because that does not send; a datagram from this step would spoil
  // the count of 0 at the end.
  Send(mSend.get(), cCustomIPSend::M_SET_MESSAGE, good);
  struct {
    tBytes mPayload;
    const char* mTrace;
  } rows[] = {
      {Concat(Byte(2), Body(1, "127.0.0.1", 9, Data(1001))), "Length 1001 greater max allowed string length"},
      {Concat(Byte(1), BodyV1(1, "127.0.0.1", 9, Data(51))), "Length 51 greater max allowed string length"},
      {Concat(Byte(3), good), "Mismatched version numbers: 3"},
      {Concat(Byte(2), tBytes(good.begin(), good.end() - 1)), "shorter than its length"},
      {Bytes({2, 1, 0}), "cut short"},
      {Bytes({}), nullptr},
  };
  // A null mTrace means that no particular trace is expected; the stored message must still be
  // unchanged.
  for (const auto& row : rows) {
    traces.Clear();
    SetStatus(row.mPayload);
    if (row.mTrace) {
      EXPECT_TRUE(traces.Contains(row.mTrace)) << row.mTrace;
    }
    EXPECT_EQ(Request(mSend.get(), M_ALL_GET_CURRENT_STORE).mPayload, Concat(Byte(2), good));
  }
  EXPECT_EQ(Datagrams(300), 0);
}

TEST_F(cCustomIPSendTest, SenderRefusesAddressesThatAreNotDottedIPv4) {
  cTraceCapture traces;
  for (const char* address : {"127.0.1", "::ffff:127.0.0.1", "127.0.0.1.", "", "127.0.0.256"}) {
    // Cleared so that a trace left by an earlier address cannot satisfy this one's wait.
    traces.Clear();
    SetStatus(Concat(Byte(2), Body(1, address, mUdp.localPort(), Data(4))));
    const std::string stored = std::string(address).substr(0, 15);
    EXPECT_TRUE(WaitFor([&] { return traces.Contains("Invalid IP address - " + stored); }, 5000))
        << address;
  }
  EXPECT_EQ(Datagrams(200), 0);
  EXPECT_TRUE(IsStringADottedIPAddress("127.0.0.1"));
  EXPECT_FALSE(IsStringADottedIPAddress("::ffff:1.2.3.4"));
  EXPECT_FALSE(IsStringADottedIPAddress(nullptr));

  // The address is valid here, so the send type 7 is what gets refused.
  SetStatus(Concat(Byte(2), Body(7, "127.0.0.1", mUdp.localPort(), Data(4))));
  EXPECT_TRUE(WaitFor([&] { return traces.Contains("Unknown send type = 7"); }, 5000));
}

TEST_F(cCustomIPSendTest, DestinationOutsideLoopbackIsRefusedBeforeAnySocket) {
  cTraceCapture traces;
  SetStatus(Concat(Byte(2), Body(0, "10.1.2.3", 80, Data(4))));
  EXPECT_TRUE(WaitFor([&] { return traces.Contains("refused: outside loopback"); }, 5000));
  EXPECT_TRUE(WaitFor([&] { return mSend->GetRunningSenders() == 0; }, 5000));
  SetStatus(Concat(Byte(2), Body(1, "10.1.2.3", 80, Data(4))));
  // The traces are not cleared between the two sends, so the count reaches 2 only when both TCP
  // (type 0) and UDP (type 1) have been refused.
  EXPECT_TRUE(WaitFor([&] { return traces.Count("refused: outside loopback") == 2; }, 5000));
}

TEST_F(cCustomIPSendTest, TcpMessageOnOneConnectionClosedAfterItsLinger) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const tBytes data = Data(50, 7);
  // Timed from before the send: a late read on a loaded host cannot shorten the linger seen.
  QElapsedTimer sinceSend;
  sinceSend.start();
  SetStatus(Concat(Byte(1), BodyV1(0, "127.0.0.1", server.serverPort(), data)));
  ASSERT_TRUE(server.waitForNewConnection(10000));
  QTcpSocket* peer = server.nextPendingConnection();
  QByteArray received;
  QElapsedTimer sinceLast;
  sinceLast.start();
  // Ends when the sender closes the connection, or after 10 seconds without new data so that a
  // connection left open cannot hang the test.
  while (peer->state() == QAbstractSocket::ConnectedState && sinceLast.elapsed() < 10000) {
    if (peer->waitForReadyRead(20)) {
      received += peer->readAll();
      sinceLast.restart();
    }
  }
  // Picks up bytes that arrived together with the close, after the last read in the loop.
  received += peer->readAll();
  EXPECT_GE(sinceSend.elapsed(), 1000);
  EXPECT_EQ(Bytes(received), data);
  EXPECT_FALSE(server.waitForNewConnection(200));
}

TEST_F(cCustomIPSendTest, TenSendersAtOnceAndASlotOnlyOnceItsThreadEnded) {
  cTraceCapture traces;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  const tBytes status = Concat(Byte(2), Body(0, "127.0.0.1", server.serverPort(), Data(5)));
  // Each sender keeps its connection for at least a second, so the first ten still hold their
  // slots when the eleventh status arrives and finds no room.
  for (int i = 0; i < 11; ++i) SetStatus(status);
  EXPECT_EQ(traces.Count("No room for IP Message Sender"), 1);
  int connections = 0;
  QElapsedTimer timer;
  timer.start();
  // Runs the full time even after ten connections, so that an eleventh would be seen.
  while (timer.elapsed() < 1500) {
    server.waitForNewConnection(20);
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->setParent(&server);
    }
  }
  EXPECT_EQ(connections, 10);
  ASSERT_TRUE(WaitFor([&] { return mSend->GetRunningSenders() == 0; }, 10000));
  SetStatus(status);
  EXPECT_TRUE(server.waitForNewConnection(5000));
  EXPECT_EQ(traces.Count("No room for IP Message Sender"), 1);
}

// A listening socket whose queue is full: connections to it wait for ever.
class cBlackHole {
public:
  cBlackHole() {
    mFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Nothing ever accepts from this socket, so connections stay in its very short queue.
    listen(mFd, 0);
    socklen_t length = sizeof(address);
    // Replaces the port 0 used for binding with the one the system chose; the fillers and mPort
    // both need it.
    getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    for (int& filler : mFillers) {
      filler = socket(AF_INET, SOCK_STREAM, 0);
      // Non-blocking, because a connect that finds the queue full would otherwise hang the
      // constructor.
      fcntl(filler, F_SETFL, O_NONBLOCK);
      connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    // Gives the fillers time to occupy the queue before a test connects.
    QThread::msleep(200);
  }
  ~cBlackHole() {
    // The fillers stay open until here, since they are what keeps the queue full.
    for (int filler : mFillers) close(filler);
    close(mFd);
  }
  UWORD mPort;

private:
  int mFd;
  int mFillers[3];
};

TEST_F(cCustomIPSendTest, ReaperJoinsSendersStillWaitingWhenTheirOwnerGoes) {
  cBlackHole hole;
  const tBytes status = Concat(Byte(2), Body(0, "127.0.0.1", hole.mPort, Data(5)));
  for (int i = 0; i < 10; ++i) SetStatus(status);
  QThread::msleep(300);
  // All ten are still counted because their connects cannot complete.
  EXPECT_EQ(mSend->GetRunningSenders(), 10);
  mSend.reset();
  EXPECT_EQ(cIPMessageSenderReaper::Instance().GetAdoptedCount(), 10);
  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(cIPMessageSenderReaper::Instance().Shutdown());
  // The connects would not finish by themselves in this time, so Shutdown has to break off the
  // waiting senders rather than wait for them.
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_EQ(cIPMessageSenderReaper::Instance().GetAdoptedCount(), 0);
}
