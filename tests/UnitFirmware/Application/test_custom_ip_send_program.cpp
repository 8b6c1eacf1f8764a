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
  VX_NET_DATA_SCALE mObject = INVALID_HANDLE;
};

TEST_F(CustomIPSendProgramTest, UdpStatusDeliversOneDatagramAndIsAnswered) {
  QUdpSocket sink;
  ASSERT_TRUE(sink.bind(QHostAddress(QHostAddress::LocalHost), 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(2, 1, "127.0.0.1", sink.localPort(), 1000);
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  int datagrams = 0;
  QByteArray last;
  Spin([&] {
    while (sink.hasPendingDatagrams()) {
      last.resize(int(sink.pendingDatagramSize()));
      sink.readDatagram(last.data(), last.size());
      ++datagrams;
    }
    return false;
  }, 1500);
  EXPECT_EQ(datagrams, 1);
  EXPECT_EQ(tBytes(last.begin(), last.end()), tBytes(status.end() - 1000, status.end()));
  const sReceived reply = Request(Object(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(reply.mPayload, status);
}

TEST_F(CustomIPSendProgramTest, VersionOneTcpMessageOnOneConnection) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(1, 0, "127.0.0.1", server.serverPort(), 50);
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  QTcpSocket* peer = nullptr;
  ASSERT_TRUE(Spin([&] { return (peer = server.nextPendingConnection()) != nullptr; }, 10000));
  QByteArray received;
  QElapsedTimer sinceLast;
  sinceLast.start();
  Spin([&] {
    if (peer->bytesAvailable() > 0) {
      received += peer->readAll();
      sinceLast.restart();
    }
    return peer->state() != QAbstractSocket::ConnectedState;
  }, 10000);
  received += peer->readAll();
  // Held open about a second after the message; this side may notice the bytes late under load.
  EXPECT_GE(sinceLast.elapsed(), 500);
  EXPECT_EQ(tBytes(received.begin(), received.end()), tBytes(status.end() - 50, status.end()));
  Wait(200);
  EXPECT_EQ(server.nextPendingConnection(), nullptr);
}

TEST_F(CustomIPSendProgramTest, TenSendersAtOnceThenRoomAgain) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  ASSERT_NE(Object(), INVALID_HANDLE);
  const tBytes status = Body(2, 0, "127.0.0.1", server.serverPort(), 5);
  for (int i = 0; i < 11; ++i) Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  int connections = 0;
  Spin([&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->setParent(&server);
    }
    return false;
  }, 1500);
  EXPECT_EQ(connections, 10);
  EXPECT_TRUE(Spin([&] { return EventLogCount("No room for IP Message Sender") > 0; }, 20000));
  Wait(1000);
  Send(Object(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(Spin([&] { return server.nextPendingConnection() != nullptr; }, 5000));
  Wait(1500);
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
  Wait(200);
  ASSERT_NE(Object(), INVALID_HANDLE);
  for (int i = 0; i < 10; ++i) Send(Object(), M_ALL_SET_CURRENT_STORE, Body(2, 0, "127.0.0.1", ntohs(address.sin_port), 5));
  Wait(500);
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(mUnit->Terminate());
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(mUnit->mProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(mUnit->mProcess.exitCode(), 0);
  mUnit.reset();
  for (int filler : fillers) close(filler);
  close(fd);
}

}  // namespace
