// A peer that floods a 32-channel unit program with requests and never reads the
// replies: the unit drops it at its output cap, and a well-behaved client on its own
// connection keeps getting answers throughout.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUdpSocket>

#include "ConnectionBase.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

// A V1 frame of a request to the unit.
QByteArray Frame(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const QByteArray& payload) {
  cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
  for (int k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(UBYTE(payload[k]), VX_NET_DATA_SCALE(k));
  m.mDestination = destination;
  m.mSource = 1;
  m.mMethod = method;
  QByteArray frame(int(payload.size() + VIDUR_V1_FRAME_OVERHEAD), 0);
  cConnectionBase::PackageMessage(m, reinterpret_cast<UBYTE*>(frame.data()));
  return frame;
}

class HostilePeerProgramTest : public cUnitProgramFixture {};

TEST_F(HostilePeerProgramTest, PeerThatNeverReadsIsDroppedWhileAWellBehavedClientIsAnswered) {
  const VX_NET_DATA_SCALE simulator = Simulator();
  ASSERT_NE(simulator, INVALID_HANDLE);

  // The flooding peer says hello, learns the unit's datagram port for its keep-alives
  // (it stays alive to the unit's supervision) and then never reads: a receive buffer of
  // one byte in Qt and a small one in the kernel.
  QUdpSocket datagrams;
  ASSERT_TRUE(datagrams.bind(QHostAddress(QHostAddress::LocalHost), 0));
  QTcpSocket flooder;
  flooder.connectToHost(QHostAddress(QHostAddress::LocalHost), mUnit->Port());
  ASSERT_TRUE(Spin([&] { return flooder.state() == QAbstractSocket::ConnectedState; }));
  QByteArray hello("\xE0\x00\x04\x01\x03", 5);
  hello.append(char(datagrams.localPort() >> 8)).append(char(datagrams.localPort() & 0xFF)).append('\xE7');
  flooder.write(hello);
  QByteArray received;
  const QByteArray ack("\xE0\x00\x04\x02\x03", 5);
  ASSERT_TRUE(Spin([&] {
    received += flooder.readAll();
    const int at = received.indexOf(ack);
    return at >= 0 && received.size() >= at + 8;
  }));
  const int at = received.indexOf(ack);
  const quint16 unitDatagramPort = quint16((UBYTE(received[at + 5]) << 8) | UBYTE(received[at + 6]));
  flooder.setReadBufferSize(1);
  flooder.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);

  // Each request asks for 1000 router words: 5000 bytes of reply for 17 bytes sent.
  QByteArray burst;
  for (int k = 0; k < 64; ++k) burst += Frame(simulator, 265, QByteArray("\x01\x00\x00\x03\xE8", 5));
  size_t answered = 0;
  const bool dropped = Spin([&] {
    if (flooder.state() != QAbstractSocket::ConnectedState) return true;
    datagrams.writeDatagram(QByteArray("\xE0\x00\x01\x03\xE7", 5), QHostAddress(QHostAddress::LocalHost),
                            unitDatagramPort);
    if (flooder.bytesToWrite() < 64 * 1024) flooder.write(burst);
    // The well-behaved client's request is answered while the flood goes on.
    if (Find("DSP Simulator") == simulator) ++answered;
    return false;
  });
  ASSERT_TRUE(dropped) << "the peer that never reads was not dropped";
  EXPECT_TRUE(mUnit->WaitForOutput("not taken by the peer")) << mUnit->ReadOutput().right(3000).constData();
  EXPECT_GT(answered, 0u);
  // The unit goes on answering the client after the drop.
  const sReceived queued = Request(simulator, 272);
  EXPECT_EQ(queued.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
}

}  // namespace
