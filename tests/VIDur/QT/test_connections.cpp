// Connection table, connection threads and keep-alive supervision, with real sockets
// on 127.0.0.1 and real threads.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionThreads.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "NetworkConfinement.h"
#include "ConnectionBase.h"
#include "RegistryRouter.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

namespace {

// Runs the main thread's events until condition holds.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void SpinFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Events of the table and of network objects, in the order they happened.
class cEventLog {
public:
  void Add(const std::string& event) {
    QMutexLocker locker(&mMutex);
    mEvents.push_back(event);
  }
  std::vector<std::string> Events() {
    QMutexLocker locker(&mMutex);
    return mEvents;
  }
  int Count(const std::string& event) {
    QMutexLocker locker(&mMutex);
    int n = 0;
    for (const std::string& e : mEvents)
      if (e == event) ++n;
    return n;
  }
  // Position of the first event equal to `event`, or -1.
  int IndexOf(const std::string& event) {
    QMutexLocker locker(&mMutex);
    for (size_t i = 0; i < mEvents.size(); ++i)
      if (mEvents[i] == event) return int(i);
    return -1;
  }

private:
  QMutex mMutex;
  std::vector<std::string> mEvents;
};

// A network object that records what reaches it.
class cRecordingObject : public cNetObject {
public:
  cRecordingObject(const char* name, cEventLog* log) : cNetObject(name, 1), mLog(log) {}
  ~cRecordingObject() override {
    cSyscallLocker locker;
    Unregister();
  }

  void EntrypointMessage(cVIDurMessage& message) override {
    {
      QMutexLocker locker(&mMutex);
      mMessages.push_back(message);
    }
    cNetObject::EntrypointMessage(message);
  }
  void ConnectionTerminated(UWORD connectionId, bool lostComms) override {
    mLog->Add("term " + std::to_string(connectionId) + " " + (lostComms ? "1" : "0"));
    cNetObject::ConnectionTerminated(connectionId, lostComms);
  }
  std::vector<cVIDurMessage> Messages() {
    QMutexLocker locker(&mMutex);
    return mMessages;
  }

private:
  cEventLog* mLog;
  QMutex mMutex;
  std::vector<cVIDurMessage> mMessages;
};

// Keeps the descriptors of accepted sockets for the test to hand out itself.
class cCollectingServer : public QTcpServer {
public:
  std::vector<qintptr> mDescriptors;

protected:
  void incomingConnection(qintptr descriptor) override { mDescriptors.push_back(descriptor); }
};

const QByteArray KEEP_ALIVE_FRAME("\xE0\x00\x01\x03\xE7", 5);
const QByteArray BYE_FRAME("\xE0\x00\x03" "BYE" "\xE7", 7);

QByteArray HelloFrame(UBYTE type, quint16 port) {
  QByteArray frame("\xE0\x00\x04", 3);
  frame.append(char(type));
  frame.append(char(3));
  frame.append(char(port >> 8));
  frame.append(char(port & 0xFF));
  frame.append(char(0xE7));
  return frame;
}

// A VIDur peer written by hand: connects, sends the hello with its datagram port and
// learns the accepting side's datagram port from the acknowledge.
class cRawPeer {
public:
  bool Connect(quint16 tcpPort) {
    if (!mUdp.bind(QHostAddress(QHostAddress::LocalHost), 0)) return false;
    mTcp.connectToHost(QHostAddress(QHostAddress::LocalHost), tcpPort);
    return Spin([this] { return mTcp.state() == QAbstractSocket::ConnectedState; });
  }
  void SendHello() {
    mTcp.write(HelloFrame(1, mUdp.localPort()));
    mTcp.flush();
  }
  // Waits for the hello acknowledge; its port is then known.
  bool WaitForHelloAck() {
    return Spin([this] {
      Read();
      const int at = mReceived.indexOf(QByteArray("\xE0\x00\x04\x02\x03", 5));
      if (at < 0 || mReceived.size() < at + 8) return false;
      mServerUdpPort = quint16((UBYTE(mReceived[at + 5]) << 8) | UBYTE(mReceived[at + 6]));
      return true;
    });
  }
  void SendKeepAlive() {
    mUdp.writeDatagram(KEEP_ALIVE_FRAME, QHostAddress(QHostAddress::LocalHost), mServerUdpPort);
  }
  // Datagrams received, with their sender port.
  int CountKeepAlivesFrom(quint16 port) {
    while (mUdp.hasPendingDatagrams()) {
      QByteArray datagram(int(mUdp.pendingDatagramSize()), 0);
      QHostAddress sender;
      quint16 senderPort = 0;
      mUdp.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
      if (datagram == KEEP_ALIVE_FRAME && senderPort == port) ++mKeepAlives;
    }
    return mKeepAlives;
  }
  void Read() { mReceived.append(mTcp.readAll()); }

  QTcpSocket mTcp;
  QUdpSocket mUdp;
  QByteArray mReceived;
  quint16 mServerUdpPort = 0;
  int mKeepAlives = 0;
};

class ConnectionTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    // Raw peers here never say hello: on a loaded host the server must not close them
    // under a test (the time-out has its own test).
    cConnectionThreadWorkerBase::SetHelloTimeout(10 * 60 * 1000);
    mTable = cNetworkConnection::InstanceIfExists();
    ASSERT_NE(mTable, nullptr) << "InitialiseSyscall did not create the connection table";
    mServer.reset(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
    ASSERT_TRUE(mServer->isListening());
    QObject::connect(mTable, &cNetworkConnection::ConnectionDisconnected,
                     [this](UWORD id, std::string host, bool, QAbstractSocket::SocketError) {
                       mLog.Add("disc " + std::to_string(id));
                       mHosts.Add(std::to_string(id) + " " + host);
                     });
    QObject::connect(mTable, &cNetworkConnection::LostComms,
                     [this](UWORD id, std::string) { mLog.Add("lost " + std::to_string(id)); });
    QObject::connect(mTable, &cNetworkConnection::UnitLowTTLWarning, [this](UWORD id, bool low) {
      mLog.Add("lowttl " + std::to_string(id) + " " + (low ? "1" : "0"));
    });
  }

  void TearDown() override {
    mObjects.clear();
    mServer.reset();
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
    cConnectionThreadWorkerBase::SetHelloTimeout(0);
  }

  cRecordingObject* AddObject(const char* name) {
    cSyscallLocker locker;
    mObjects.emplace_back(new cRecordingObject(name, &mLog));
    return mObjects.back().get();
  }

  // Names a unit `name` at 127.0.0.1:port for outgoing connections.
  void AddUnit(const char* name, quint16 port) {
    if (!gMultiUnitFinder) gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(
        sUnit{QHostAddress(QHostAddress::LocalHost), QString::fromLatin1(name), QString(),
              QStringLiteral("port:") + QString::number(port)});
  }

  quint16 ServerPort() const { return mServer->serverPort(); }

  // Waits until connection id exists and its TCP side is set up on its thread.
  bool WaitForTCPSide(UWORD id) {
    return Spin([&] {
      cConnectionThreadControllerBase* controller = mTable->GetConnectionThreadFromConnectionID(id);
      return controller && !controller->GetRemoteAddress().isNull();
    });
  }

  // Delivers the router's queue on this thread until condition holds.
  bool Deliver(const std::function<bool()>& condition) {
    return Spin([&] {
      gRegistryRouter->SyscallPoll();
      return condition();
    });
  }

  cNetworkConnection* mTable = nullptr;
  std::unique_ptr<cVIDurTCPServer> mServer;
  cEventLog mLog;
  cEventLog mHosts;  // "<id> <host>" of every disconnection report
  std::vector<std::unique_ptr<cRecordingObject>> mObjects;
};

// ---------------------------------------------------------------- ids and names

TEST_F(ConnectionTableTest, AcceptedConnectionsTakeLowestFreeIdAndAreNamedByPeer) {
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back(new QTcpSocket());
    clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
    ASSERT_TRUE(WaitForTCPSide(UWORD(i + 1)));
  }
  EXPECT_EQ(mTable->GetNumberOfConnections(), 3);
  EXPECT_EQ(mTable->GetHostNameFromConnectionID(2), "127.0.0.1");
  EXPECT_EQ(mTable->GetHostStringFromConnectionID(2), "127.0.0.1 - Server Side");
  EXPECT_EQ(mTable->GetConnectionIDFromHostName("127.0.0.1"), 1);  // the first of equal names
  EXPECT_EQ(mTable->GetConnectionIDFromHostName("127.0.0.1 "), INVALID_CONNECTION_ID);  // byte for byte
  EXPECT_EQ(mTable->GetRemoteAddressFromHostName("127.0.0.1"), QHostAddress(QHostAddress::LocalHost));
  EXPECT_TRUE(DoesNetworkConnectionExist("127.0.0.1"));
  EXPECT_EQ(NetworkGetNumberOfConnections(), 3);

  // The peer closing its socket removes the connection and frees its id; the report
  // names it as accepted by this side.
  clients[1]->disconnectFromHost();
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 2") == 1; }));
  EXPECT_EQ(mHosts.Count("2 127.0.0.1 - Server Side"), 1);
  EXPECT_TRUE(cNetworkConnection::IsServerSideHost("127.0.0.1 - Server Side"));
  EXPECT_FALSE(cNetworkConnection::IsServerSideHost("127.0.0.1"));
  EXPECT_FALSE(cNetworkConnection::IsServerSideHost("Server Side"));
  EXPECT_FALSE(mTable->DoesNetworkConnectionExist(2));
  EXPECT_EQ(mTable->GetNumberOfConnections(), 2);

  clients.emplace_back(new QTcpSocket());
  clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(Spin([&] { return mTable->DoesNetworkConnectionExist(2); }));
  EXPECT_FALSE(mTable->DoesNetworkConnectionExist(4));
}

TEST_F(ConnectionTableTest, HundredAndFirstSocketIsClosedAndOutgoingRejected) {
  cTraceCapture traces;
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  for (int i = 0; i < cNetworkConnection::MAX_CONNECTIONS; ++i) {
    clients.emplace_back(new QTcpSocket());
    clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  }
  ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfConnections() == cNetworkConnection::MAX_CONNECTIONS; }, 60000));
  ASSERT_TRUE(Spin([&] { return mTable->DoesNetworkConnectionExist(100); }));

  QTcpSocket extra;
  extra.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  // Accepted by the kernel, then closed at once by the table.
  ASSERT_TRUE(Spin([&] { return extra.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(traces.Count("All availible connections are in use"), 1);
  EXPECT_TRUE(traces.Contains("Incoming Remote Connection closed"));
  EXPECT_EQ(mTable->GetNumberOfConnections(), cNetworkConnection::MAX_CONNECTIONS);

  EXPECT_EQ(mTable->OutgoingRemoteConnection("127.0.0.1"), INVALID_CONNECTION_ID);
  EXPECT_TRUE(traces.Contains("Outgoing Remote Connection rejected: \"127.0.0.1\""));

  // A freed id is handed out again first.
  clients[41]->abort();
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 42") == 1; }));
  QTcpSocket again;
  again.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(Spin([&] { return mTable->DoesNetworkConnectionExist(42); }));
  EXPECT_EQ(mTable->GetNumberOfConnections(), cNetworkConnection::MAX_CONNECTIONS);
}

// ---------------------------------------------------------------- removal

TEST_F(ConnectionTableTest, QueuedRemovalSparesConnectionThatReusedTheId) {
  cTraceCapture traces;
  cCollectingServer collector;
  ASSERT_TRUE(collector.listen(QHostAddress(QHostAddress::LocalHost), 0));
  QTcpSocket peerA, peerB;
  peerA.connectToHost(QHostAddress(QHostAddress::LocalHost), collector.serverPort());
  peerB.connectToHost(QHostAddress(QHostAddress::LocalHost), collector.serverPort());
  ASSERT_TRUE(Spin([&] { return collector.mDescriptors.size() == 2; }));

  mTable->IncomingRemoteConnection(collector.mDescriptors[0]);
  ASSERT_TRUE(mTable->DoesNetworkConnectionExist(1));
  // A removal of connection 1 is queued, then connection 1 is lost at once and a new
  // connection takes its id before the queued removal runs.
  mTable->DisconnectConnectionID(1);
  mTable->LostCommsForConnectionID(1);
  EXPECT_EQ(mLog.Count("disc 1"), 1);
  EXPECT_EQ(mLog.Count("lost 1"), 1);
  mTable->IncomingRemoteConnection(collector.mDescriptors[1]);
  cConnectionThreadControllerBase* newer = mTable->GetConnectionThreadFromConnectionID(1);
  ASSERT_NE(newer, nullptr);

  ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfRetiringConnections() == 0; }));
  SpinFor(100);
  EXPECT_TRUE(mTable->DoesNetworkConnectionExist(1));
  EXPECT_EQ(mTable->GetConnectionThreadFromConnectionID(1), newer);
  EXPECT_EQ(mLog.Count("disc 1"), 1);
  EXPECT_TRUE(traces.Contains("Removal of connection 1 dropped"));
  // The lost connection was closed without a goodbye.
  ASSERT_TRUE(Spin([&] { return peerA.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(peerA.readAll().contains("BYE"));

  // An ordinary removal of the newer connection still works and says goodbye.
  mTable->DisconnectConnectionID(1);
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 1") == 2; }));
  ASSERT_TRUE(Spin([&] { return peerB.bytesAvailable() >= BYE_FRAME.size(); }));
  EXPECT_TRUE(peerB.readAll().contains(BYE_FRAME));
}

// A controller's thread finishes once its end was asked (the worker's own shutdown or a
// quit); nothing may be posted to the worker while the thread winds down, where the post
// would wake a dispatcher being destroyed. Asked again and again while the thread ends,
// each controller must stay quiet after its first end.
TEST(ConnectionControllerEnd, EndAskedAgainWhileTheThreadFinishesPostsNothing) {
  cTraceCapture traces;
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    // An unknown unit name: the worker gives up the attempt and idles in its loop.
    auto* controller = new cClientConnectionThreadController(1, "NoSuchUnitForEndTest");
    controller->Start();
    controller->WaitForSocketAttemptingConnection();
    QThread* thread = controller->GetThread();
    if (round % 2 == 0)
      controller->Shutdown();
    else
      controller->Quit();
    while (!thread->isFinished()) controller->Shutdown();
    controller->Shutdown();
    delete controller;
  }
}

TEST_F(ConnectionTableTest, ClosingAConnectionWhosePeerStopsReadingDoesNotHoldTheRegistry) {
  const qint64 previous = cConnectionThreadWorkerBase::GetMaxUnsentOutput();
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(256 * 1024 * 1024);
  cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(256 * 1024 * 1024);
  QTcpSocket peer;
  peer.setReadBufferSize(1);
  peer.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(WaitForTCPSide(1));
  ASSERT_TRUE(Spin([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
  // A small fixed receive buffer keeps the kernel from taking in what the peer leaves unread.
  peer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
  // Fill the path to the peer so that the goodbye cannot leave.
  cVIDurMessage big(60000);
  big.mConnectionId = 1;
  big.mDestination = 1;
  big.mMethod = PARAMETER_BASE;
  for (int i = 0; i < 500; ++i) mTable->SendNetworkMessage(big);
  // Wait until the kernel takes nothing more: the unsent output stops shrinking.
  cConnectionThreadControllerBase* controller = mTable->GetConnectionThreadFromConnectionID(1);
  qint64 previousUnsent = -1;
  ASSERT_TRUE(Spin([&] {
    SpinFor(600);
    const qint64 unsent = controller->GetUnsentOutput();
    const bool stalled = unsent > 1000000 && unsent == previousUnsent;
    previousUnsent = unsent;
    return stalled;
  }));

  mTable->DisconnectConnectionID(1);
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 1") == 1; }));
  // The main thread keeps running while the connection's thread waits for its goodbye.
  SpinFor(300);
  EXPECT_EQ(mTable->GetNumberOfRetiringConnections(), 1);
  // Another thread can take the registry lock while the goodbye waits.
  std::atomic<bool> locked{false};
  std::thread other([&] {
    SyscallMessagesPollLock();
    locked = true;
    SyscallMessagesPollUnLock();
  });
  other.join();
  EXPECT_TRUE(locked);
  // Once the peer goes away the thread ends and the controller is deleted.
  peer.abort();
  ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfRetiringConnections() == 0; }, 40000));
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(previous);
  cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(0);
}

TEST_F(ConnectionTableTest, FramesSentUnderTheRegistryLockLeaveInOrderWhenItIsReleased) {
  QTcpSocket peer;
  peer.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(WaitForTCPSide(1));
  QByteArray expected;
  auto message = [&](UBYTE value) {
    cVIDurMessage m(1);
    m.mConnectionId = 1;
    m.mDestination = 0x20;
    m.mSource = 7;
    m.mMethod = PARAMETER_BASE;
    m.SetDataBufferUBYTE(value, 0);
    UBYTE frame[VIDUR_V1_FRAME_OVERHEAD + 1];
    expected.append(reinterpret_cast<const char*>(frame), int(cConnectionBase::PackageMessage(m, frame)));
    return m;
  };
  QByteArray received;
  auto receivedAll = [&] {
    received.append(peer.readAll());
    return received.size() >= expected.size();
  };
  {
    cSyscallLocker registry;
    for (UBYTE i = 1; i <= 3; ++i) mTable->SendNetworkMessage(message(i));
    {
      cSyscallLocker nested;  // only the outermost release writes
      mTable->SendNetworkMessage(message(4));
    }
    SpinFor(100);
    received.append(peer.readAll());
    EXPECT_TRUE(received.isEmpty());
  }
  ASSERT_TRUE(Spin(receivedAll));
  EXPECT_EQ(received.toHex(), expected.toHex());
  // Without the registry lock the connection's thread writes them.
  mTable->SendNetworkMessage(message(5));
  ASSERT_TRUE(Spin(receivedAll));
  EXPECT_EQ(received.toHex(), expected.toHex());
}

TEST_F(ConnectionTableTest, ConnectionRetiredWhileItsFramesAreHeldUnderTheRegistryLock) {
  QTcpSocket peer;
  peer.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(WaitForTCPSide(1));
  cConnectionThreadControllerBase* controller = mTable->GetConnectionThreadFromConnectionID(1);
  ASSERT_NE(controller, nullptr);
  cVIDurMessage m(4);
  m.mConnectionId = 1;
  m.mDestination = 0x20;
  m.mMethod = PARAMETER_BASE;
  // Once a first frame has gone, nothing is on its way: the next one is held.
  mTable->SendNetworkMessage(m);
  ASSERT_TRUE(Spin([&] { return peer.bytesAvailable() > 0; }));
  SpinFor(50);
  {
    cSyscallLocker registry;
    mTable->SendNetworkMessage(m);
    mTable->DisconnectConnectionID(1);
    ASSERT_TRUE(Spin([&] { return mLog.Count("disc 1") == 1; }));
    // The connection's thread ends meanwhile, its worker waiting for the held frames;
    // the controller is not deleted (its thread joined) under the registry lock.
    SpinFor(300);
    EXPECT_EQ(mTable->GetNumberOfRetiringConnections(), 1);
  }
  ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfRetiringConnections() == 0; }));
  EXPECT_FALSE(mTable->DoesNetworkConnectionExist(1));
}

TEST_F(ConnectionTableTest, PeerThatStopsReadingIsDroppedAtTheOutputLimit) {
  cTraceCapture traces;
  const qint64 previous = cConnectionThreadWorkerBase::GetMaxUnsentOutput();
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(256 * 1024);
  QTcpSocket peer;
  peer.setReadBufferSize(1);
  peer.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
  ASSERT_TRUE(WaitForTCPSide(1));
  ASSERT_TRUE(Spin([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
  // A small fixed receive buffer keeps the kernel from taking in what the peer leaves unread.
  peer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);

  cVIDurMessage big(60000);
  big.mConnectionId = 1;
  big.mDestination = 1;
  big.mMethod = PARAMETER_BASE;
  // Far more than the kernel's buffers hold; sending stops once the connection is gone.
  for (int i = 0; i < 2000 && mLog.Count("disc 1") == 0; ++i) {
    mTable->SendNetworkMessage(big);
    if (i % 20 == 0) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 1") == 1; }));
  EXPECT_TRUE(traces.Contains("not taken by the peer"));
  EXPECT_EQ(mLog.Count("lost 1"), 0);
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(previous);
}

TEST_F(ConnectionTableTest, StalledPeersTogetherAreDroppedAtTheTotalOutputLimit) {
  cTraceCapture traces;
  const qint64 previous = cConnectionThreadWorkerBase::GetMaxUnsentOutput();
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(256 * 1024 * 1024);
  cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(256 * 1024 * 1024);
  // Three peers that never read, each left holding several MB.
  QTcpSocket peers[3];
  cConnectionThreadControllerBase* controllers[3] = {};
  for (UWORD id = 1; id <= 3; ++id) {
    QTcpSocket& peer = peers[id - 1];
    peer.setReadBufferSize(1);
    peer.connectToHost(QHostAddress(QHostAddress::LocalHost), ServerPort());
    ASSERT_TRUE(WaitForTCPSide(id));
    ASSERT_TRUE(Spin([&] { return peer.state() == QAbstractSocket::ConnectedState; }));
    peer.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    controllers[id - 1] = mTable->GetConnectionThreadFromConnectionID(id);
    ASSERT_NE(controllers[id - 1], nullptr);
  }
  auto discs = [&] { return mLog.Count("disc 1") + mLog.Count("disc 2") + mLog.Count("disc 3"); };
  cVIDurMessage big(60000);
  big.mDestination = 1;
  big.mMethod = PARAMETER_BASE;
  for (int i = 0; i < 200; ++i) {
    for (UWORD id = 1; id <= 3; ++id) {
      big.mConnectionId = id;
      mTable->SendNetworkMessage(big);
    }
    if (i % 10 == 0) QCoreApplication::processEvents();
  }
  // Measured once the kernel's buffers are full and nothing moves any more.
  const qint64 stalled = 2 * nConnectionThreads::STALLED_OUTPUT_BYTES;
  qint64 unsent[3] = {};
  ASSERT_TRUE(Spin([&] {
    qint64 now[3];
    for (int i = 0; i < 3; ++i) now[i] = controllers[i]->GetUnsentOutput();
    const bool settled = now[0] >= stalled && now[1] >= stalled && now[2] >= stalled && now[0] == unsent[0] &&
                         now[1] == unsent[1] && now[2] == unsent[2];
    for (int i = 0; i < 3; ++i) unsent[i] = now[i];
    if (!settled) SpinFor(nConnectionThreads::UNSENT_OUTPUT_CHECK_MS * 2);
    return settled;
  }, 60000));
  const qint64 sum = unsent[0] + unsent[1] + unsent[2];
  EXPECT_EQ(cConnectionThreadWorkerBase::GetTotalUnsentOutput(), sum);
  EXPECT_EQ(discs(), 0);

  // Each alone stays far below the total; together they pass it by one byte: one peer
  // is dropped, and what it left is no longer counted, so the others stay.
  cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(sum - 1);
  ASSERT_TRUE(Spin([&] { return discs() == 1; }));
  SpinFor(4 * nConnectionThreads::UNSENT_OUTPUT_CHECK_MS);
  EXPECT_EQ(discs(), 1);
  EXPECT_EQ(mTable->GetNumberOfConnections(), 2);
  EXPECT_TRUE(traces.Contains("while all peers leave"));
  EXPECT_FALSE(traces.Contains("not taken by the peer (limit"));
  EXPECT_LE(cConnectionThreadWorkerBase::GetTotalUnsentOutput(), sum - stalled);
  cConnectionThreadWorkerBase::SetMaxTotalUnsentOutput(0);
  cConnectionThreadWorkerBase::SetMaxUnsentOutput(previous);
}

TEST_F(ConnectionTableTest, AcceptedConnectionWithoutHelloIsClosedAfterTheTimeOut) {
  cTraceCapture traces;
  // Long enough for a hello on a loaded host; the polite peer's time runs out first.
  const int timeoutMs = 1500;
  cConnectionThreadWorkerBase::SetHelloTimeout(timeoutMs);
  cRawPeer polite;
  cRawPeer silent;
  ASSERT_TRUE(polite.Connect(ServerPort()));
  ASSERT_TRUE(WaitForTCPSide(1));
  polite.SendHello();
  ASSERT_TRUE(polite.WaitForHelloAck());
  ASSERT_TRUE(silent.Connect(ServerPort()));
  ASSERT_TRUE(WaitForTCPSide(2));
  // The silent one is closed and its slot freed; the one that said hello stays.
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 2") == 1; }));
  ASSERT_TRUE(Spin([&] { return silent.mTcp.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(traces.Contains("Connection 2 from 127.0.0.1 - Server Side: no hello within 1500 ms, closed"));
  SpinFor(500);
  EXPECT_EQ(mLog.Count("disc 1"), 0);
  EXPECT_TRUE(mTable->DoesNetworkConnectionExist(1));
  EXPECT_FALSE(mTable->DoesNetworkConnectionExist(2));
  EXPECT_EQ(polite.mTcp.state(), QAbstractSocket::ConnectedState);
  cConnectionThreadWorkerBase::SetHelloTimeout(0);
}

TEST_F(ConnectionTableTest, ConnectionStopsReadingWhileItsQueuedMessagesExceedTheQuota) {
  cRecordingObject* target = AddObject("Quota Target");
  cRawPeer peer;
  ASSERT_TRUE(peer.Connect(ServerPort()));
  ASSERT_TRUE(WaitForTCPSide(1));
  // 2000 small messages in one go; nothing is delivered yet.
  const int count = 2000;
  QByteArray burst;
  for (int i = 0; i < count; ++i) {
    cVIDurMessage m(2);
    m.mConnectionId = 9;
    m.mDestination = target->GetHandle();
    m.mSource = 0x77;
    m.mMethod = PARAMETER_BASE;
    m.SetDataBufferUWORD(UWORD(i), 0);
    QByteArray frame(int(VIDUR_V2_FRAME_OVERHEAD + 2), 0);
    cConnectionBase::PackageMessageV2(m, reinterpret_cast<UBYTE*>(frame.data()));
    burst.append(frame);
  }
  peer.mTcp.write(burst);
  peer.mTcp.flush();
  cConnectionThreadControllerBase* controller = mTable->GetConnectionThreadFromConnectionID(1);
  ASSERT_TRUE(Spin([&] { return gRegistryRouter->GetAccountQueuedMessages(1) > cRegistryRouter::ACCOUNT_QUOTA_MESSAGES; }));
  SpinFor(300);
  // Reading stopped one message past the quota.
  EXPECT_EQ(gRegistryRouter->GetAccountQueuedMessages(1), cRegistryRouter::ACCOUNT_QUOTA_MESSAGES + 1);
  EXPECT_EQ(gRegistryRouter->GetNumberOfMessagesInBuffer(), cRegistryRouter::ACCOUNT_QUOTA_MESSAGES + 1);
  ASSERT_NE(controller, nullptr);
  // Delivery drains the account and reading goes on, until everything arrived in order.
  ASSERT_TRUE(Deliver([&] { return target->Messages().size() == size_t(count); }));
  const std::vector<cVIDurMessage> messages = target->Messages();
  for (int i = 0; i < count; ++i) ASSERT_EQ(messages[size_t(i)].GetDataBufferUWORD(0), UWORD(i)) << i;
  EXPECT_EQ(gRegistryRouter->GetAccountQueuedMessages(1), 0u);
  EXPECT_EQ(gRegistryRouter->GetRemoteQueuedMessages(), 0u);
  EXPECT_EQ(messages[0].mConnectionId, 1);
}

// ---------------------------------------------------------------- lost communication

TEST_F(ConnectionTableTest, SilentPeerIsWarnedThenDroppedWithoutGoodbye) {
  struct sCase {
    bool report;
    bool keepAliveAfterWarning;
  };
  const sCase cases[] = {{true, true}, {false, false}};
  const int period = 20;
  mTable->InitialiseLostComms(period);
  AddObject("Watcher");

  bool first = true;
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.report ? "reporting" : "not reporting");
    cTraceCapture traces;
    const size_t start = mLog.Events().size();
    auto since = [&] {
      std::vector<std::string> events = mLog.Events();
      events.erase(events.begin(), events.begin() + long(start));
      return events;
    };
    auto countSince = [&](const std::string& event) {
      int n = 0;
      for (const std::string& e : since())
        if (e == event) ++n;
      return n;
    };
    cRawPeer peer;
    ASSERT_TRUE(peer.Connect(ServerPort()));
    ASSERT_TRUE(Spin([&] { return mTable->DoesNetworkConnectionExist(1); }));
    peer.SendHello();
    ASSERT_TRUE(peer.WaitForHelloAck());
    // Keep-alives come from the accepting side's datagram port.
    ASSERT_TRUE(Spin([&] { return peer.CountKeepAlivesFrom(peer.mServerUdpPort) >= 3; }));

    ASSERT_TRUE(Spin([&] { return countSince("lowttl 1 1") >= 1; }));
    if (!c.report) mTable->SetReportLostComms(1, false);
    if (c.keepAliveAfterWarning) {
      peer.SendKeepAlive();
      ASSERT_TRUE(Spin([&] { return countSince("lowttl 1 0") >= 1; }));
    }
    ASSERT_TRUE(Spin([&] { return countSince("lost 1") >= 1; }));

    // The warning flag of an id outlives its connection: the next connection on the
    // id starts with one withdrawal.
    std::vector<std::string> expected;
    if (!first) expected.push_back("lowttl 1 0");
    expected.push_back("lowttl 1 1");
    if (c.keepAliveAfterWarning) expected.insert(expected.end(), {"lowttl 1 0", "lowttl 1 1"});
    expected.insert(expected.end(), {"disc 1", "term 1 1", "lost 1"});
    EXPECT_EQ(since(), expected);
    EXPECT_EQ(traces.Contains("Communication lost to unit - 127.0.0.1 - Server Side"), c.report);
    EXPECT_FALSE(mTable->DoesNetworkConnectionExist(1));

    ASSERT_TRUE(Spin([&] {
      peer.Read();
      return peer.mTcp.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_FALSE(peer.mReceived.contains("BYE"));
    ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfRetiringConnections() == 0; }));
    first = false;
  }
}

TEST_F(ConnectionTableTest, DoubleRegistrationTracesEachErrorOnce) {
  cTraceCapture traces;
  mTable->InitialiseLostComms(1000);
  mTable->InitialiseLostComms(1000);
  EXPECT_EQ(traces.Count("Inconsistent state"), 1);
  mTable->RegisterConnectionWithLostComms(4);
  mTable->RegisterConnectionWithLostComms(4);
  ASSERT_TRUE(Spin([&] { return traces.Contains("Lost Comms Receiver Unit Already in Use, ConnectionId 4"); }));
  ASSERT_TRUE(Spin([&] { return traces.Contains("Lost Comms Sender already active, ConnectionId 4"); }));
  SpinFor(50);
  EXPECT_EQ(traces.Count("Lost Comms Receiver Unit Already in Use, ConnectionId 4"), 1);
  EXPECT_EQ(traces.Count("Lost Comms Sender already active, ConnectionId 4"), 1);
  mTable->UninitialiseLostComms();
  EXPECT_FALSE(traces.Contains("Reciever"));
}

// ---------------------------------------------------------------- outgoing connections

TEST_F(ConnectionTableTest, OutgoingConnectionLeavesFromTheConfinedAddress) {
  // Its datagrams leave from the program's own address; the stream must too, or the peer
  // drops them as coming from a stranger.
  const QHostAddress confined(nTestAddresses::Host(24));
  struct sRestore {
    ~sRestore() { nNetworkConfinement::SetLoopbackListenAddress(QHostAddress(QHostAddress::LocalHost)); }
  } restore;
  ASSERT_TRUE(nNetworkConfinement::SetLoopbackListenAddress(confined));
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress(QHostAddress::LocalHost), 0));
  cRecordingObject* requester = AddObject("Requester");
  AddUnit("BoundUnit", peer.serverPort());
  cVIDurMessage find(0);
  const char* path = "BoundUnit/Anything";
  find.SetLength(VX_NET_DATA_SCALE(strlen(path) + 1));
  find.SetDataBufferString(path, 0);
  find.mConnectionId = LOCAL_CONNECTION_ID;
  find.mDestination = 0;
  find.mSource = requester->GetHandle();
  find.mMethod = M_REG_FIND_OBJECT;
  SyscallSendMessage(find);
  ASSERT_TRUE(Deliver([&] { return peer.hasPendingConnections(); }));
  QTcpSocket* accepted = peer.nextPendingConnection();
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->peerAddress().toString(), confined.toString());
}

TEST_F(ConnectionTableTest, ConnectionToOwnServerCompletesHelloAndCarriesMessages) {
  mTable->InitialiseLostComms(20);
  cRecordingObject* target = AddObject("Echo Target");
  cRecordingObject* requester = AddObject("Requester");
  AddUnit("LoopUnit", ServerPort());

  // A find for a path on a host opens the connection; the answer comes back over it.
  cVIDurMessage find(0);
  const char* path = "LoopUnit/Echo Target";
  find.SetLength(VX_NET_DATA_SCALE(strlen(path) + 1));
  find.SetDataBufferString(path, 0);
  find.mConnectionId = LOCAL_CONNECTION_ID;
  find.mDestination = 0;
  find.mSource = requester->GetHandle();
  find.mMethod = M_REG_FIND_OBJECT;
  SyscallSendMessage(find);
  ASSERT_TRUE(Deliver([&] { return !requester->Messages().empty(); }));
  const cVIDurMessage answer = requester->Messages().front();
  EXPECT_EQ(answer.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(answer.mConnectionId, 1);
  ASSERT_EQ(answer.GetLength(), 4u);  // V2 by then
  EXPECT_EQ(answer.GetDataBufferULONG(0), target->GetHandle());
  EXPECT_EQ(mTable->GetHostNameFromConnectionID(1), "LoopUnit");
  EXPECT_EQ(mTable->GetHostNameFromConnectionID(2), "127.0.0.1");
  EXPECT_TRUE(mTable->IsConnectionVIDurV2(1));
  ASSERT_TRUE(Spin([&] { return mTable->IsConnectionVIDurV2(2); }));
  EXPECT_EQ(NetworkFindConnection("LoopUnit"), 1);  // reused, not opened again

  // A message and a datagram message on connection 1 arrive through connection 2.
  cVIDurMessage message(2);
  message.mConnectionId = 1;
  message.mDestination = target->GetHandle();
  message.mSource = 77;
  message.mMethod = PARAMETER_BASE;
  message.SetDataBufferUWORD(0x1234, 0);
  SyscallSendMessage(message);
  ASSERT_TRUE(Deliver([&] { return target->Messages().size() == 1; }));
  EXPECT_EQ(target->Messages()[0].mConnectionId, 2);
  EXPECT_EQ(target->Messages()[0].GetDataBufferUWORD(0), 0x1234);
  EXPECT_EQ(mTable->GetRemoteAddressFromHostName("LoopUnit"), QHostAddress(QHostAddress::LocalHost));
  message.SetDataBufferUWORD(0x5678, 0);
  // The hello acknowledge has given both sides their peer's datagram port by now.
  SyscallSendDatagramMessage(message);
  ASSERT_TRUE(Deliver([&] { return target->Messages().size() == 2; }));
  EXPECT_EQ(target->Messages()[1].mConnectionId, 2);
  EXPECT_EQ(target->Messages()[1].GetDataBufferUWORD(0), 0x5678);

  // Both ends keep each other alive: a silent peer supervised beside them runs out of its
  // time to live, theirs are renewed.
  cRawPeer silent;
  ASSERT_TRUE(silent.Connect(ServerPort()));
  silent.SendHello();
  ASSERT_TRUE(silent.WaitForHelloAck());
  ASSERT_TRUE(Spin([&] { return mTable->DoesNetworkConnectionExist(3); }));
  ASSERT_TRUE(Spin([&] { return mLog.Count("lost 3") == 1; }));
  EXPECT_EQ(mLog.Count("lost 1") + mLog.Count("lost 2"), 0);
  EXPECT_GT(silent.CountKeepAlivesFrom(silent.mServerUdpPort), 0);

  // Closing one end says goodbye; the other end follows.
  mTable->DisconnectConnectionID(1);
  ASSERT_TRUE(Spin([&] { return mLog.Count("disc 1") == 1 && mLog.Count("disc 2") == 1; }));
  EXPECT_EQ(mLog.Count("term 1 0"), 2);  // both objects
  EXPECT_EQ(mLog.Count("term 2 0"), 2);
  EXPECT_EQ(mTable->GetNumberOfConnections(), 0);
}

TEST_F(ConnectionTableTest, OutgoingAttemptIsBounded) {
  cTraceCapture traces;
  // A listener whose backlog is full: further connection attempts get no answer.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const quint16 port = ntohs(address.sin_port);
  std::vector<std::unique_ptr<QTcpSocket>> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.emplace_back(new QTcpSocket());
    fillers.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
  }
  SpinFor(200);
  AddUnit("Blackhole", port);

  QElapsedTimer timer;
  timer.start();
  const UWORD id = mTable->OutgoingRemoteConnection("Blackhole");
  const qint64 elapsed = timer.elapsed();
  ::close(listener);
  if (id != INVALID_CONNECTION_ID) GTEST_SKIP() << "the kernel answered despite the full backlog";
  EXPECT_LT(elapsed, 30000);
  EXPECT_TRUE(traces.Contains("not made within 4000 ms"));
  EXPECT_TRUE(traces.Contains("Unsuccessful Connection: 1, Code: -2, Resolved: True - \"Blackhole\""));
  EXPECT_EQ(mTable->GetNumberOfConnections(), 0);
}

TEST_F(ConnectionTableTest, UnsuccessfulAttemptsAreTracedUntilSuppressedAndAgainAfterASuccess) {
  cTraceCapture traces;
  mTable->SetSuppressTraceDelay(200);
  quint16 closedPort;
  {
    QTcpServer temporary;
    ASSERT_TRUE(temporary.listen(QHostAddress(QHostAddress::LocalHost), 0));
    closedPort = temporary.serverPort();
  }
  AddUnit("Refusing", closedPort);
  AddUnit("LoopUnit", ServerPort());
  const std::string unsuccessful = "Unsuccessful Connection: ";

  EXPECT_EQ(mTable->OutgoingRemoteConnection("Refusing"), INVALID_CONNECTION_ID);
  EXPECT_TRUE(traces.Contains("Unsuccessful Connection: 1, Code: 0, Resolved: True - \"Refusing\""));
  EXPECT_TRUE(traces.Contains("TCP Connection Failed: \"Connection refused\" -- \"Refusing\""));
  EXPECT_EQ(mTable->OutgoingRemoteConnection("Nowhere Unit"), INVALID_CONNECTION_ID);
  EXPECT_TRUE(traces.Contains("Unsuccessful Connection: 1, Code: -2, Resolved: False - \"Nowhere Unit\""));
  EXPECT_EQ(traces.Count(unsuccessful), 2);

  ASSERT_TRUE(Spin([&] {
    return traces.Contains("Suppressing Unsuccessful Connection Logging Until the Connection is Reestablished");
  }));
  EXPECT_EQ(mTable->OutgoingRemoteConnection("Refusing"), INVALID_CONNECTION_ID);
  EXPECT_EQ(traces.Count(unsuccessful), 2);
  EXPECT_EQ(traces.Count("Outgoing Remote Connection: "), 2);

  const UWORD id = mTable->OutgoingRemoteConnection("LoopUnit");
  ASSERT_EQ(id, 1);
  EXPECT_TRUE(traces.Contains("Connection made to LoopUnit (VIDur)"));
  ASSERT_TRUE(Spin([&] { return !mTable->IsTraceSuppressed(); }));
  ASSERT_TRUE(Spin([&] { return mTable->GetNumberOfConnections() == 2; }));  // the loop's two ends
  EXPECT_EQ(mTable->OutgoingRemoteConnection("Refusing"), INVALID_CONNECTION_ID);
  EXPECT_EQ(traces.Count(unsuccessful), 3);
  EXPECT_TRUE(traces.Contains("Unsuccessful Connection: 3, Code: 0"));
}

TEST_F(ConnectionTableTest, DestinationsOutsideLoopbackAreRefused) {
  cTraceCapture traces;
  EXPECT_EQ(mTable->OutgoingRemoteConnection("10.0.0.5"), INVALID_CONNECTION_ID);
  EXPECT_TRUE(traces.Contains("10.0.0.5 refused: outside loopback"));
  EXPECT_TRUE(traces.Contains("Resolved: True - \"10.0.0.5\""));
  EXPECT_EQ(mTable->GetNumberOfConnections(), 0);
}

// ---------------------------------------------------------------- front and bad input

TEST_F(ConnectionTableTest, FrontAndBadInput) {
  cTraceCapture traces;
  bool hostNotFound = false;
  QObject::connect(mTable, &cNetworkConnection::HostNotFound, [&](const std::string&) { hostNotFound = true; });

  EXPECT_TRUE(mTable->IsConnectionVIDurV2(0));
  EXPECT_TRUE(NetworkIsConnectionVIDurV2(0));
  EXPECT_FALSE(mTable->IsConnectionVIDurV2(1));
  EXPECT_TRUE(DoesNetworkConnectionExist(UWORD(0)));
  EXPECT_FALSE(DoesNetworkConnectionExist(UWORD(1)));
  EXPECT_EQ(NetworkGetHostNameFromConnId(5), "");

  mTable->DisconnectConnectionID(INVALID_CONNECTION_ID);
  EXPECT_TRUE(traces.Contains("Invalid Connection ID"));
  mTable->DisconnectFromHost("10.1.1.1");
  EXPECT_TRUE(traces.Contains("Cannot find connection for host: 10.1.1.1"));
  EXPECT_TRUE(hostNotFound);

  UBYTE unknown[2] = {9, 9};
  mTable->UtilityMessageReceived(unknown, 2, 1);
  EXPECT_TRUE(traces.Contains("Unknown Util Message Received Byte[0] 9"));
  mTable->UtilityMessageReceived(unknown, 0, 1);  // nothing read
  EXPECT_EQ(traces.Count("Unknown Util Message Received"), 1);

  // Messages for ids that name no connection are dropped without a trace.
  traces.Clear();
  cVIDurMessage message(2);
  for (UWORD id : {UWORD(1), UWORD(100), UWORD(101), UWORD(0xFFFF)}) {
    message.mConnectionId = id;
    mTable->SendNetworkMessage(message);
    mTable->SendNetworkDatagramMessage(message);
  }
  UBYTE keepAlive = 3;
  mTable->SendNetworkDatagramMessage(&keepAlive, 1, 7);
  EXPECT_TRUE(traces.Lines().empty());
  SpinFor(50);
  EXPECT_EQ(mLog.Events().size(), 0u);
}

// ---------------------------------------------------------------- host names

TEST(ConnectionHostNames, ResolveDottedAddressesAndUnitNames) {
  cMultiUnitFinder* saved = gMultiUnitFinder;
  struct sCase {
    const char* host;
    bool withFinder;
    bool resolves;
    const char* address;
    UWORD port;
  };
  const sCase cases[] = {
      {"192.168.1.20", false, true, "192.168.1.20", 51321},
      {"127.0.0.1", false, true, "127.0.0.1", 51321},
      {"192.168.1", false, false, "", 0},
      {"192.168.1", true, false, "", 0},
      {"Offline Unit", true, true, "127.0.0.2", 50123},
      {"Found Unit", true, true, "127.0.0.3", 51321},
      {"Twin", true, true, "127.0.0.4", 50200},  // the override wins
      {"Unknown", true, false, "", 0},
  };
  cMultiUnitFinder finder(nullptr, 0, 0);
  finder.AddOverrideUnit(sUnit{QHostAddress("127.0.0.2"), "Offline Unit", QString(), "port:50123"});
  finder.AddOverrideUnit(sUnit{QHostAddress("127.0.0.4"), "Twin", QString(), "port:50200"});
  finder.UnitSeen(sUnit{QHostAddress("127.0.0.5"), "Twin", "Vosker Find", "{\"V\":[\"1\",\"61\",\"0\"]}"});
  finder.UnitSeen(sUnit{QHostAddress("127.0.0.3"), "Found Unit", "Vosker Find", "{\"V\":[\"1\",\"61\",\"0\"]}"});
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.host);
    gMultiUnitFinder = c.withFinder ? &finder : nullptr;
    QHostAddress address;
    UWORD port = 0;
    ASSERT_EQ(cClientConnectionThreadWorker::ResolveHostName(c.host, address, port), c.resolves);
    if (!c.resolves) continue;
    EXPECT_EQ(address, QHostAddress(QString::fromLatin1(c.address)));
    EXPECT_EQ(port, c.port);
  }
  gMultiUnitFinder = saved;
}

// ---------------------------------------------------------------- between processes

// One zmx_test_node process, read line by line.
class cNode {
public:
  ~cNode() { Stop(); }

  bool Start(const QStringList& arguments) {
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(QString::fromUtf8(ZMX_TEST_NODE), arguments);
    if (!mProcess.waitForStarted(10000)) return false;
    // Later waits still see the lines before READY.
    return Spin([&] { return Has("READY") || Has("ERROR") || mProcess.state() == QProcess::NotRunning; }, 20000) &&
           !Has("ERROR");
  }
  // Waits for a line (seen at any time) starting with `prefix` and ending with
  // `suffix`; returns it, or an empty text.
  std::string WaitFor(const std::string& prefix, int timeoutMs = 20000, const std::string& suffix = std::string()) {
    std::string found;
    Spin(
        [&] {
          Read();
          for (const std::string& line : mLines) {
            if (line.compare(0, prefix.size(), prefix) == 0 && line.size() >= prefix.size() + suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
              found = line;
              return true;
            }
          }
          return mProcess.state() == QProcess::NotRunning && !mProcess.bytesAvailable();
        },
        timeoutMs);
    return found;
  }
  bool Has(const std::string& prefix) {
    Read();
    for (const std::string& line : mLines)
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  bool Contains(const std::string& text) {
    Read();
    for (const std::string& line : mLines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void Send(const std::string& command) {
    mProcess.write((command + "\n").c_str());
    mProcess.waitForBytesWritten(5000);
  }
  void Signal(int signal) { ::kill(pid_t(mProcess.processId()), signal); }
  void Stop() {
    if (mProcess.state() == QProcess::NotRunning) return;
    ::kill(pid_t(mProcess.processId()), SIGCONT);
    Send("quit");
    if (!mProcess.waitForFinished(15000)) {
      mProcess.kill();
      mProcess.waitForFinished(5000);
    }
  }
  std::string Output() {
    Read();
    std::string all;
    for (const std::string& line : mLines) all += line + "\n";
    return all + mProcess.readAllStandardError().toStdString();
  }

private:
  void Read() {
    mBuffer.append(mProcess.readAllStandardOutput());
    int end;
    while ((end = mBuffer.indexOf('\n')) >= 0) {
      mLines.emplace_back(mBuffer.left(end).toStdString());
      mBuffer.remove(0, end + 1);
    }
  }

  QProcess mProcess;
  QByteArray mBuffer;
  std::vector<std::string> mLines;
};

// Waits for "RECV <object> ... <method> <hex>".
bool WaitForValue(cNode& node, const std::string& object, const std::string& method, const std::string& hex) {
  return !node.WaitFor("RECV " + object + " ", 20000, " " + method + " " + hex).empty();
}

TEST(TestNodes, LinkAcrossProcessesByDottedAddressAndDropSilentPeer) {
  // A dotted address means the default port: the unit listens on it at an address of
  // this test's own network.
  const std::string address = nTestAddresses::HostText(21);
  cNode unit;
  ASSERT_TRUE(unit.Start({"--listen", "51321", "--listen-address", QString::fromStdString(address), "--object", "Src,2",
                          "--keepalive-period", "100"}))
      << unit.Output();
  ASSERT_FALSE(unit.WaitFor("LISTEN 51321").empty()) << unit.Output();

  cNode client;
  ASSERT_TRUE(client.Start({"--object", "Dst,2", "--keepalive-period", "100", "--link",
                            QString::fromStdString(address + "/Src,0,Dst,0,sync,bidi")}))
      << client.Output();
  ASSERT_FALSE(client.WaitFor("CONN 1 " + address).empty()) << client.Output();
  ASSERT_FALSE(unit.WaitFor("CONN 1 127.0.0.1").empty()) << unit.Output();
  // The sync brings the source's initial bytes.
  EXPECT_TRUE(WaitForValue(client, "Dst", "4096", "0000")) << client.Output();

  unit.Send("set Src 0 0102");
  EXPECT_TRUE(WaitForValue(client, "Dst", "4096", "0102")) << client.Output();
  client.Send("set Dst 0 0a0b");
  EXPECT_TRUE(WaitForValue(unit, "Src", "4096", "0a0b")) << unit.Output();

  // A stopped process sends no keep-alives: warned, then dropped.
  client.Signal(SIGSTOP);
  EXPECT_FALSE(unit.WaitFor("LOWTTL 1 1").empty()) << unit.Output();
  EXPECT_FALSE(unit.WaitFor("DISC 1 127.0.0.1").empty()) << unit.Output();
  EXPECT_FALSE(unit.WaitFor("LOST 1 127.0.0.1").empty()) << unit.Output();
  EXPECT_TRUE(unit.Contains("Communication lost to unit - 127.0.0.1 - Server Side"));
  client.Signal(SIGCONT);
  EXPECT_FALSE(client.WaitFor("DISC 1 " + address).empty()) << client.Output();
}

TEST(TestNodes, LinkAcrossProcessesByAnnouncedUnitName) {
  const QString address = nTestAddresses::Host(22);
  const quint16 port = nTestAddresses::FreeTcpPort(22);
  const std::string name = nTestAddresses::UniqueName("Node-").toStdString();
  cNode unit;
  ASSERT_TRUE(unit.Start({"--listen", QString::number(port), "--listen-address", address, "--object", "Src,1",
                          "--keepalive-period", "100", "--discovery-targets", "127.255.255.255", "--responder",
                          QString::fromStdString("Vosker Find," + name + ",port:" + std::to_string(port))}))
      << unit.Output();
  ASSERT_FALSE(unit.WaitFor("LISTEN").empty()) << unit.Output();

  cNode client;
  ASSERT_TRUE(client.Start({"--object", "Dst,1", "--keepalive-period", "100", "--discovery-targets",
                            "127.255.255.255", "--find", "Vosker Find"}))
      << client.Output();
  ASSERT_FALSE(client.WaitFor("FOUND Vosker Find " + name + " " + address.toStdString()).empty()) << client.Output();
  client.Send("link " + name + "/Src,0,Dst,0,sync");
  ASSERT_FALSE(client.WaitFor("CONN 1 " + name).empty()) << client.Output();
  EXPECT_TRUE(WaitForValue(client, "Dst", "4096", "0000")) << client.Output();
  unit.Send("set Src 0 c0ffee");
  EXPECT_TRUE(WaitForValue(client, "Dst", "4096", "c0ffee")) << client.Output();

  // The unit quits with a goodbye and stops announcing itself.
  unit.Stop();
  EXPECT_FALSE(client.WaitFor("DISC 1 " + name).empty()) << client.Output();
  EXPECT_FALSE(client.Has("LOST"));
  EXPECT_FALSE(client.WaitFor("UNITLOST Vosker Find " + name).empty()) << client.Output();
}

// The supervision with its real one-second period (about 35 s); runs as its own CTest
// entry with the label "slow".
TEST(SlowSupervision, StoppedPeerIsWarnedAfterFiveSecondsAndDroppedAfterThirty) {
  if (qgetenv("ZMX_RUN_SLOW_TESTS") != "1") GTEST_SKIP() << "set ZMX_RUN_SLOW_TESTS=1";
  const quint16 port = nTestAddresses::FreeTcpPort(23);
  const std::string name = nTestAddresses::UniqueName("Slow-").toStdString();
  cNode unit;
  ASSERT_TRUE(unit.Start({"--listen", QString::number(port), "--listen-address", nTestAddresses::Host(23), "--object",
                          "Src,1", "--discovery-targets", "127.255.255.255", "--responder",
                          QString::fromStdString("Vosker Find," + name + ",port:" + std::to_string(port))}));
  cNode client;
  ASSERT_TRUE(client.Start({"--object", "Dst,1", "--discovery-targets", "127.255.255.255", "--find", "Vosker Find"}));
  ASSERT_FALSE(client.WaitFor("FOUND Vosker Find " + name).empty()) << client.Output();
  client.Send("link " + name + "/Src,0,Dst,0,sync");
  ASSERT_FALSE(unit.WaitFor("CONN 1 127.0.0.1").empty()) << unit.Output();
  ASSERT_TRUE(WaitForValue(client, "Dst", "4096", "0000")) << client.Output();
  SpinFor(3000);  // keep-alives flowing: no warning
  EXPECT_FALSE(unit.Has("LOWTTL"));

  QElapsedTimer timer;
  timer.start();
  client.Signal(SIGSTOP);
  ASSERT_FALSE(unit.WaitFor("LOWTTL 1 1", 15000).empty()) << unit.Output();
  const qint64 warned = timer.elapsed();
  ASSERT_FALSE(unit.WaitFor("LOST 1 127.0.0.1", 60000).empty()) << unit.Output();
  const qint64 lost = timer.elapsed();
  // Both count from the last keep-alive the unit read; on a loaded machine that can be
  // well before the stop.
  EXPECT_GE(warned, 2000);
  EXPECT_LE(warned, 8000);
  EXPECT_GE(lost, 26000);
  EXPECT_LE(lost, 40000);
  client.Signal(SIGCONT);
}

}  // namespace
