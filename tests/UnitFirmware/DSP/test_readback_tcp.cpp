// "DSP Simulator" over a real VIDur TCP connection on 127.0.0.1: a client in this
// process finds the object through its own server and reads back the image.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>

#include "DSP/FPGAMonitorProc.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Simulation/SimulatedBoard.h"
#include "Syscall.h"
#include "UnitFinder.h"

namespace {

// Waits for the condition while doing the work that would make it true: this thread runs both the
// Qt events of the sockets and the syscall messages. After a timeout the condition is tested once
// more, so a result that arrived at the last moment still counts.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // No syscall thread is started in this test, so without this call no message would be
    // delivered.
    gRegistryRouter->SyscallPoll();
    QThread::msleep(1);
  }
  return true;
}

class cClient : public cNetObject {
public:
  cClient() : cNetObject("Remote Readback Client", 0) {}
  // Unregisters under the lock while the object is still whole. The end of the test resets the
  // client with the lock already held, so the lock has to nest.
  ~cClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  // Replies are kept in arrival order; all other messages get the base handling.
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL)
      mReplies.push_back(message);
    else
      cNetObject::EntrypointMessage(message);
  }
  std::vector<cVIDurMessage> mReplies;  // syscall work runs on the test thread here
};

TEST(ReadbackOverTCPTest, ClientFindsTheObjectAndReadsTheImage) {
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  // Fetched after InitialiseSyscall, as it only looks for an existing table and does not make one.
  cNetworkConnection* table = cNetworkConnection::InstanceIfExists();
  ASSERT_NE(nullptr, table);
  {
    // Port 0 lets the system choose a free port, which is read back below and given to the unit
    // finder.
    std::unique_ptr<cVIDurTCPServer> server(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
    ASSERT_TRUE(server->isListening());
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    // Enters the test's own server as a unit named SimUnit, so the path lookup leads out through
    // TCP and back into this process.
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("SimUnit"),
                                            QString(),
                                            QStringLiteral("port:") + QString::number(server->serverPort())});

    cSimulatedBoard board(ZMX_64_VOSKER, 1000);
    std::unique_ptr<cClient> client;
    {
      cSyscallLocker lock;
      board.CreateNetObjects();
      client.reset(new cClient());
    }
    // The board queues writes and nothing ticks it here, so the constants reach the image only
    // when the read request drains the queue.
    cFPGAMonitorProc monitor(board.GetFDSPDriver());  // queued constants, drained by the request

    const char* path = "SimUnit/DSP Simulator";
    // One more than strlen, for the terminating zero.
    cVIDurMessage find(VX_NET_DATA_SCALE(strlen(path) + 1));
    find.SetDataBufferString(path, 0);
    // The lookup goes to handle 0 on the local connection; the reply comes back to the client's
    // handle.
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mSource = client->GetHandle();
    find.mMethod = M_REG_FIND_OBJECT;
    {
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    ASSERT_TRUE(Spin([&] { return !client->mReplies.empty(); }));
    const cVIDurMessage found = client->mReplies.front();
    ASSERT_EQ(VX_NET_DATA_SCALE(M_REPLY_OK), found.mMethod);
    ASSERT_EQ(4u, found.GetLength());
    // The reply arrives on the connection that leads to the object and carries the object's handle
    // in its four data bytes. Both are needed to address the request below.
    const UWORD connection = found.mConnectionId;
    EXPECT_NE(LOCAL_CONNECTION_ID, connection);

    // Read constants 0..9 of the monitor processor (processor 6).
    cVIDurMessage request(5);
    // Five bytes: processor, then address and count as two bytes each.
    request.mConnectionId = connection;
    request.mDestination = found.GetDataBufferULONG(0);
    request.mSource = client->GetHandle();
    request.mMethod = 256;
    request.SetDataBufferUBYTE(6, 0);
    request.SetDataBufferUWORD(0xE000, 1);
    request.SetDataBufferUWORD(10, 3);
    {
      cSyscallLocker lock;
      SyscallSendMessage(request);
    }
    ASSERT_TRUE(Spin([&] { return client->mReplies.size() == 2; }));
    const cVIDurMessage& image = client->mReplies[1];
    EXPECT_EQ(VX_NET_DATA_SCALE(M_REPLY_OK), image.mMethod);
    EXPECT_EQ(connection, image.mConnectionId);
    ASSERT_EQ(50u, image.GetLength());
    // In address order, unlike the order of writing. Constant 9 was never written, so its flag
    // byte and its word are both 0.
    const ULONG expected[10] = {0x40000000, 0xC0000000, 0, 0x20000000, 0x08000000,
                                0x00100000, 0x10000000, 512, 256, 0};
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(i == 9 ? 0 : 1, image.GetDataBufferUBYTE(VX_NET_DATA_SCALE(i * 5))) << i;
      EXPECT_EQ(expected[i], image.GetDataBufferULONG(VX_NET_DATA_SCALE(i * 5 + 1))) << i;
    }

    // The link is closed and seen to be gone before the objects at its ends are destroyed.
    table->DisconnectConnectionID(connection);
    Spin([&] { return table->GetNumberOfConnections() == 0; });
    cSyscallLocker lock;
    client.reset();
    board.DestroyNetObjects();
  }
  // Only after the scope above has closed, when the server and the board no longer exist.
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
}

}  // namespace
