// cUDPConnection against raw datagram sockets on 127.0.0.0/8.
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

#include "NetworkConfinement.h"
#include "NetworkFront.h"
#include "Support/TestAddresses.h"
#include "TraceCapture.h"
#include "TransportTestUtil.h"
#include "UDPConnection.h"

namespace {

// Differs from the id given to V1Frame in the truncation test, so the tests can tell the
// connection's own id from one carried in a frame.
const UWORD kConnectionId = 9;

// Callbacks can arrive on the connection's worker thread while the test thread reads, so every
// access takes the mutex. The getters return copies that can be used without holding it.
class cRecordingTable : public cUDPConnectionTable {
public:
  void UtilityMessageReceived(UBYTE* data, int length, UWORD connectionId) override {
    QMutexLocker locker(&mMutex);
    // The bytes are copied because the pointer is only borrowed for the call. Payload and id are
    // added under one lock, so equal indexes in the two vectors belong together.
    mUtility.emplace_back(data, data + length);
    mUtilityIds.push_back(connectionId);
  }
  void RegisterConnectionWithLostComms(UWORD connectionId) override {
    QMutexLocker locker(&mMutex);
    mRegistered.push_back(connectionId);
  }
  std::vector<tBytes> Utility() {
    QMutexLocker locker(&mMutex);
    return mUtility;
  }
  std::vector<UWORD> UtilityIds() {
    QMutexLocker locker(&mMutex);
    return mUtilityIds;
  }
  std::vector<UWORD> Registered() {
    QMutexLocker locker(&mMutex);
    return mRegistered;
  }

private:
  QMutex mMutex;
  std::vector<tBytes> mUtility;
  std::vector<UWORD> mUtilityIds;
  std::vector<UWORD> mRegistered;
};

class cRecordingUDPConnection : public cUDPConnection {
public:
  using cUDPConnection::cUDPConnection;
  std::vector<cVIDurMessage> Messages() {
    QMutexLocker locker(&mMutex);
    return mMessages;
  }

protected:
  void VIDurMessageReceived(cVIDurMessage& message) override {
    // The base handler runs first and without the lock. The message is passed by reference, so the
    // recorded copy includes whatever the base changed in it.
    cUDPConnection::VIDurMessageReceived(message);
    QMutexLocker locker(&mMutex);
    mMessages.push_back(message);
  }

private:
  QMutex mMutex;
  std::vector<cVIDurMessage> mMessages;
};

// Connection table stand-in that answers the V2 question for one connection.
class cV2Frontend : public cNetworkFrontend {
public:
  explicit cV2Frontend(UWORD v2Connection) : mV2Connection(v2Connection) {}
  bool DoesNetworkConnectionExist(const char*) override { return false; }
  bool DoesNetworkConnectionExist(UWORD) override { return false; }
  UWORD NetworkFindConnection(const char*) override { return INVALID_CONNECTION_ID; }
  std::string NetworkGetHostNameFromConnId(UWORD) override { return std::string(); }
  UWORD NetworkGetNumberOfConnections() override { return 0; }
  void SendNetworkMessage(const cVIDurMessage&) override {}
  void SendNetworkDatagramMessage(const cVIDurMessage&) override {}
  // Only the id given to the constructor counts as V2; the other overrides report no connections
  // and discard what they are asked to send.
  bool NetworkIsConnectionVIDurV2(UWORD id) override { return id == mV2Connection; }

private:
  UWORD mV2Connection;
};

// The payload size fixes the message length, and the bytes are then written one by one from offset
// 0. An empty payload gives a message of length 0.
cVIDurMessage Message(UWORD connection, ULONG method, const tBytes& payload) {
  cVIDurMessage message(ULONG(payload.size()));
  message.mConnectionId = connection;
  message.mDestination = 0x21;
  message.mSource = 0x22;
  message.mMethod = method;
  for (size_t i = 0; i < payload.size(); ++i) message.SetDataBufferUBYTE(payload[i], ULONG(i));
  return message;
}

// One datagram side on a worker thread; the raw peer socket `mPeer` on 127.0.0.1.
class UdpConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Installed before any connection is created and removed only after the connection is deleted,
    // so the connection has a table for its whole life.
    SetUDPConnectionTable(&mTable);
    mPeer = BoundSocket(SOCK_DGRAM);
    ASSERT_GE(mPeer.Get(), 0);
  }
  void TearDown() override {
    // Deleted on the worker thread because it was created there. Deleting null is harmless, which
    // covers a test that has created no connection.
    mWorker.Run([&] { delete mConnection; });
    SetUDPConnectionTable(nullptr);
  }
  void Create(quint16 localPort = 0) {
    // The tests use mConnection as soon as this returns, so they depend on Run finishing the job
    // first.
    mWorker.Run([&] {
      mConnection = new cRecordingUDPConnection(kConnectionId, QHostAddress(QStringLiteral("127.0.0.1")), localPort);
    });
  }
  // Datagram side aimed at the raw peer.
  void CreateAimedAtPeer() {
    Create();
    ASSERT_NE(mConnection->GetLocalPortNumber(), 0);
    mWorker.Run([&] { mConnection->SetRemotePortNumber(LocalPort(mPeer.Get()), true); });
  }
  // Needs a prior Create, since mConnection is null until then.
  uint16_t Port() const { return mConnection->GetLocalPortNumber(); }

  cWorkerThread mWorker;
  cRecordingTable mTable;
  cFd mPeer;
  cRecordingUDPConnection* mConnection = nullptr;
};

TEST_F(UdpConnectionTest, NothingIsSentUntilTheRemotePortIsKnown) {
  Create();
  const UBYTE keepAlive = 3;
  mConnection->SendUtilMessage(&keepAlive, 1);
  mConnection->SendVIDurMessage(Message(kConnectionId, 0x1000, {1, 2}));
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 0u);  // dropped, not kept for later
  // The connection registers with the table only when the remote port is set, which the check
  // after SetRemotePortNumber confirms.
  EXPECT_TRUE(mTable.Registered().empty());

  mWorker.Run([&] { mConnection->SetRemotePortNumber(LocalPort(mPeer.Get()), true); });
  EXPECT_EQ(mTable.Registered(), std::vector<UWORD>{kConnectionId});
  mConnection->SendUtilMessage(&keepAlive, 1);
  uint16_t from = 0;
  // The first datagram to arrive is the keep-alive sent after the port was set.
  EXPECT_EQ(Hex(ReceiveDatagram(mPeer.Get(), 10000, &from)), Hex(kKeepAliveFrame));
  EXPECT_EQ(from, Port());
}

TEST_F(UdpConnectionTest, FramesFollowTheAgreementOfTheTcpSide) {
  CreateAimedAtPeer();
  struct sCase {
    const char* name;
    bool installV2Table;
    tBytes frame;
  };
  const sCase cases[] = {
      {"no table: V1", false, {0xF0, 0x00, 0x09, 0x00, 0x21, 0x00, 0x22, 0x10, 0x00, 0x00, 0x01, 0x07, 0xF7}},
      {"agreed V2", true, {0xF1, 0x00, 0x09, 0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x10, 0x00,
                           0x00, 0x00, 0x00, 0x01, 0x07, 0xF8}},
  };
  // Answers yes for kConnectionId, the id of the connection under test.
  cV2Frontend frontend(kConnectionId);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The frontend is swapped while the same connection stays in use, so the framing must be
    // chosen at each send and not fixed at creation. The same message takes 13 bytes as V1 and 21
    // as V2.
    SetNetworkFrontend(c.installV2Table ? &frontend : nullptr);
    mConnection->SendVIDurMessage(Message(kConnectionId, 0x1000, {7}));
    EXPECT_EQ(Hex(ReceiveDatagram(mPeer.Get())), Hex(c.frame));
  }
  // The frontend is a local variable, so it is uninstalled before it goes out of scope.
  SetNetworkFrontend(nullptr);
}

TEST_F(UdpConnectionTest, DatagramsFromOtherPortsOrAddressesAreIgnored) {
  CreateAimedAtPeer();
  cFd otherPort = BoundSocket(SOCK_DGRAM);
  // Uses the peer's port number on another address, so the address alone gives it away; otherPort
  // differs from the peer in its port alone.
  cFd otherAddress = BoundSocket(SOCK_DGRAM, LocalPort(mPeer.Get()), nTestAddresses::HostText(2).c_str());
  ASSERT_GE(otherPort.Get(), 0);
  ASSERT_GE(otherAddress.Get(), 0);
  ASSERT_TRUE(SendDatagram(otherPort.Get(), Port(), UtilFrame({3, 1})));
  ASSERT_TRUE(SendDatagram(otherAddress.Get(), Port(), UtilFrame({3, 2})));
  // The accepted datagram goes last: once it has been recorded, the two strays sent before it have
  // had their turn. The second byte (1, 2 or 3) shows which sender got through.
  ASSERT_TRUE(SendDatagram(mPeer.Get(), Port(), UtilFrame({3, 3})));
  ASSERT_TRUE(WaitFor([&] { return !mTable.Utility().empty(); }));
  EXPECT_EQ(mTable.Utility(), std::vector<tBytes>{tBytes({3, 3})});
  EXPECT_EQ(mTable.UtilityIds(), std::vector<UWORD>{kConnectionId});
}

TEST_F(UdpConnectionTest, TruncatedDatagramDoesNotSpoilTheNext) {
  CreateAimedAtPeer();
  cTraceCapture capture;
  const tBytes truncated[] = {
      {0xE0, 0x00, 0x04, 0x03, 0x01},              // utility frame cut short
      {0xF0, 0x00, 0x01, 0x00, 0x02},              // V1 header cut short
      {0xF1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05},  // V2 header cut short
      {0xE0, 0x00, 0x00, 0xE7},                    // complete but empty: ignored
  };
  for (const tBytes& bad : truncated) {
    ASSERT_TRUE(SendDatagram(mPeer.Get(), Port(), bad));
    // A good frame follows each bad one, so bytes left over from the bad datagram would show up as
    // a missing or damaged keep-alive.
    ASSERT_TRUE(SendDatagram(mPeer.Get(), Port(), kKeepAliveFrame));
  }
  ASSERT_TRUE(SendDatagram(mPeer.Get(), Port(), {0xF0, 0x00, 0x01}));
  ASSERT_TRUE(SendDatagram(mPeer.Get(), Port(), V1Frame(1, 0x21, 0x22, 6, {0x00, 0x07, 0x01})));
  // This message is sent last, so its arrival also means that the utility datagrams before it have
  // been handled.
  ASSERT_TRUE(WaitFor([&] { return mConnection->Messages().size() == 1; }));
  // Four keep-alives, one per bad datagram; the complete but empty frame adds no entry of its own.
  EXPECT_EQ(mTable.Utility(), std::vector<tBytes>(4, tBytes{3}));
  const cVIDurMessage message = mConnection->Messages()[0];
  // The frame was built with id 1, yet the message carries 9, the id of the connection it arrived
  // on.
  EXPECT_EQ(message.mConnectionId, kConnectionId);
  // The payload was sent with 0x00 0x07 in these two bytes; they now read 9.
  EXPECT_EQ(message.GetDataBufferUWORD(0), kConnectionId);  // subscriber id of the arrival connection
  EXPECT_EQ(capture.Count("Empty utility datagram ignored"), 1);
}

TEST_F(UdpConnectionTest, ServerPortIsBasePlusIdWithFallbackWhenTaken) {
  // The base is static and shared by all connections, so it is put back at the end of the test.
  const UWORD savedBase = cUDPConnection::GetServerPortBase();
  EXPECT_EQ(savedBase, 51324);
  {
    // A port just seen free.
    const uint16_t free = LocalPort(BoundSocket(SOCK_DGRAM).Get());
    // Chosen so that base plus id gives the wanted port: for a free port 40000 the base is 39991,
    // and adding 9 leads back to 40000.
    cUDPConnection::SetServerPortBase(UWORD(free - kConnectionId));
    EXPECT_EQ(cUDPConnection::ServerLocalPort(kConnectionId), free);
    Create(cUDPConnection::ServerLocalPort(kConnectionId));
    EXPECT_EQ(Port(), free);
    mWorker.Run([&] { delete mConnection; });
    // Cleared because the next Create overwrites the pointer, and TearDown must not delete the old
    // object again.
    mConnection = nullptr;
  }
  {
    // Held open for the whole block so that the port stays taken while the connection tries to
    // bind it.
    cFd taker = BoundSocket(SOCK_DGRAM);
    const uint16_t taken = LocalPort(taker.Get());
    cUDPConnection::SetServerPortBase(UWORD(taken - kConnectionId));
    cTraceCapture capture;
    Create(cUDPConnection::ServerLocalPort(kConnectionId));
    EXPECT_NE(Port(), 0);
    EXPECT_NE(Port(), taken);
    EXPECT_EQ(capture.Count("UDP Bind on " + std::to_string(taken) + " Failed. Trying to use ephemeral port"), 1);
    // The general failure trace must be absent, as the second attempt on an ephemeral port is
    // expected to succeed.
    EXPECT_EQ(capture.Count("UDP Bind Failed."), 0);
  }
  cUDPConnection::SetServerPortBase(savedBase);
}

TEST_F(UdpConnectionTest, DisconnectRunsOnceAndStopsSending) {
  CreateAimedAtPeer();
  // Both calls run in one job on the worker, so the second meets a disconnect that has already
  // started.
  mWorker.Run([&] {
    mConnection->UDPDisconnect(false);
    mConnection->UDPDisconnect(false);
  });
  EXPECT_TRUE(mConnection->IsDisconnectStarted());
  const UBYTE keepAlive = 3;
  mConnection->SendUtilMessage(&keepAlive, 1);
  mConnection->SendVIDurMessage(Message(kConnectionId, 0x1000, {}));
  // The remote port is known here, so an empty queue comes from the disconnect and not from a
  // missing destination.
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 0u);
}

}  // namespace
