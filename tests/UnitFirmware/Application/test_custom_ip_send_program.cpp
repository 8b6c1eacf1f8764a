// "Custom IP Send" of a unit program on the simulated board, set over TCP; its messages
// reach the test's own listeners on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

tBytes Body(int version, int sendType, const std::string& address, UWORD port, int length) {
  tBytes out{UBYTE(version), UBYTE(sendType)};
  std::string field = address;
  field.resize(16, '\0');
  out.insert(out.end(), field.begin(), field.end());
  PutWord(out, port);
  if (version == 1)
    out.push_back(UBYTE(length));
  else
    PutWord(out, UWORD(length));
  for (int i = 0; i < length; ++i) out.push_back(UBYTE('a' + i % 26));
  return out;
}

class CustomIPSendProgramTest : public cUnitProgramFixture {
protected:
  VX_NET_DATA_SCALE Object() {
    if (mObject == INVALID_HANDLE) mObject = Find("Custom IP Send");
    return mObject;
  }
  // Times text stands in the unit's event log files.
  int EventLogCount(const QByteArray& text) {
    int count = 0;
    QDirIterator files(mUnit->mRoot.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (!path.contains("EventLogs")) continue;
      QFile file(path);
      if (file.open(QIODevice::ReadOnly)) count += file.readAll().count(text);
    }
    return count;
  }
  // The unit's sender threads still running.
  int Senders() { return int(mUnit->ThreadNames().count("IPMessageSender")); }

  VX_NET_DATA_SCALE mObject = INVALID_HANDLE;
};

TEST_F(CustomIPSendProgramTest, UdpStatusDeliversOneDatagramAndIsAnswered) {
  QUdpSocket sink;
  ASSERT_TRUE(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(2, 1, "127.0.0.1", sink.localPort(), 1000);
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  std::vector<QByteArray> datagrams;
  auto receive = [&] {
    while (sink.hasPendingDatagrams()) {
      QByteArray datagram(int(sink.pendingDatagramSize()), '\0');
      sink.readDatagram(datagram.data(), datagram.size());
      datagrams.push_back(datagram);
    }
  };
  ASSERT_TRUE(Spin([&] {
    receive();
    return !datagrams.empty();
  }));
  EXPECT_EQ(tBytes(datagrams[0].begin(), datagrams[0].end()), tBytes(status.end() - 1000, status.end()));
  const sReceived reply = Request(Object(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(reply.mPayload, status);
  // One datagram: once its sender has ended, the next message's is the next one.
  ASSERT_TRUE(Spin([&] { return Senders() == 0; }));
  const tBytes next = Body(2, 1, "127.0.0.1", sink.localPort(), 10);
  Send(Object(), M_ALL_SET_CURRENT_STORE, next);
  ASSERT_TRUE(Spin([&] {
    receive();
    return datagrams.size() >= 2;
  }));
  EXPECT_EQ(tBytes(datagrams[1].begin(), datagrams[1].end()), tBytes(next.end() - 10, next.end()));
}

TEST_F(CustomIPSendProgramTest, VersionOneTcpMessageOnOneConnection) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(1, 0, "127.0.0.1", server.serverPort(), 50);
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  QTcpSocket* peer = nullptr;
  ASSERT_TRUE(Spin([&] { return (peer = server.nextPendingConnection()) != nullptr; }));
  // Closed by the unit after its linger (timed in process: cCustomIPSendTest).
  QByteArray received;
  EXPECT_TRUE(Spin([&] {
    received += peer->readAll();
    return peer->state() != QAbstractSocket::ConnectedState;
  }));
  received += peer->readAll();
  EXPECT_EQ(tBytes(received.begin(), received.end()), tBytes(status.end() - 50, status.end()));
  // One connection: once its sender has ended, the next message's is the next one.
  ASSERT_TRUE(Spin([&] { return Senders() == 0; }));
  EXPECT_FALSE(server.hasPendingConnections());
  const tBytes next = Body(1, 0, "127.0.0.1", server.serverPort(), 5);
  Send(Object(), M_ALL_SET_CURRENT_STORE, next);
  QTcpSocket* second = nullptr;
  ASSERT_TRUE(Spin([&] { return (second = server.nextPendingConnection()) != nullptr; }));
  QByteArray again;
  EXPECT_TRUE(Spin([&] { return (again += second->readAll()).size() >= 5; }));
  EXPECT_EQ(tBytes(again.begin(), again.end()), tBytes(next.end() - 5, next.end()));
}

TEST_F(CustomIPSendProgramTest, TenSendersAtOnceThenRoomAgain) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(2, 0, "127.0.0.1", server.serverPort(), 5);
  for (int i = 0; i < 11; ++i) Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  int connections = 0;
  auto accept = [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->setParent(&server);
    }
  };
  // The eleventh is refused; every connection has come once the ten senders have ended.
  EXPECT_TRUE(Spin([&] { return EventLogCount("No room for IP Message Sender") > 0; }));
  ASSERT_TRUE(Spin([&] {
    accept();
    return Senders() == 0;
  }));
  accept();
  EXPECT_EQ(connections, 10);
  // Room again: the next message is sent (a refused one makes no connection).
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(Spin([&] { return server.nextPendingConnection() != nullptr; }));
  EXPECT_EQ(EventLogCount("No room for IP Message Sender"), 1);
}

TEST_F(CustomIPSendProgramTest, DestinationOutsideLoopbackIsRefused) {
  ASSERT_NE(Object(), INVALID_HANDLE);
  Send(Object(), M_ALL_SET_CURRENT_STORE, Body(2, 0, "10.1.2.3", 80, 4));
  EXPECT_TRUE(mUnit->WaitForOutput("to 10.1.2.3 refused: outside loopback"));
}

TEST_F(CustomIPSendProgramTest, ShutDownWithTenSendersWaitingOnAListenerThatNeverAccepts) {
  // A listening socket with a full queue: connections to it wait.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int fillers[3];
  for (int& filler : fillers) {
    filler = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(filler, F_SETFL, O_NONBLOCK);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  }
  // The first takes the queue's one place.
  pollfd first{fillers[0], POLLOUT, 0};
  ASSERT_EQ(poll(&first, 1, 60000), 1);
  ASSERT_NE(Object(), INVALID_HANDLE);
  for (int i = 0; i < 10; ++i) Send(Object(), M_ALL_SET_CURRENT_STORE, Body(2, 0, "127.0.0.1", ntohs(address.sin_port), 5));
  ASSERT_TRUE(Spin([&] { return Senders() == 10; }));
  // Waiting senders are given up: the program ends well before a sender's 30 s connect wait.
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(mUnit->Terminate());
  EXPECT_LT(timer.elapsed(), 30000);
  EXPECT_EQ(mUnit->mProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(mUnit->mProcess.exitCode(), 0);
  mUnit.reset();
  for (int filler : fillers) close(filler);
  close(fd);
}

}  // namespace
