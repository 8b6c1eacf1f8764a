// cTCPConnection against a raw byte-level peer over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <memory>
#include <random>

#include "TCPConnection.h"
#include "TraceCapture.h"
#include "TransportTestUtil.h"

namespace {

// Keeps every message the parser hands over (after the connection's own delivery).
class cRecordingTCPConnection : public cTCPConnection {
public:
  using cTCPConnection::cTCPConnection;

  // Returns a copy made under the lock, because the connection's thread may append while the test
  // thread looks at the result.
  std::vector<cVIDurMessage> Messages() {
    QMutexLocker locker(&mMutex);
    return mMessages;
  }
  size_t MessageCount() {
    QMutexLocker locker(&mMutex);
    return mMessages.size();
  }

protected:
  // The base class handles the message first and the copy is stored last. Once MessageCount has
  // grown, the connection's own handling of that message is over, which Sync relies on.
  void VIDurMessageReceived(cVIDurMessage& message) override {
    cTCPConnection::VIDurMessageReceived(message);
    QMutexLocker locker(&mMutex);
    mMessages.push_back(message);
  }

private:
  QMutex mMutex;
  std::vector<cVIDurMessage> mMessages;
};

// Connection id 3 is what the expected frames show in the two bytes after the start byte. An empty
// payload gives a message of length 0.
cVIDurMessage Message(ULONG destination, ULONG source, ULONG method, const tBytes& payload) {
  cVIDurMessage message(ULONG(payload.size()));
  message.mConnectionId = 3;
  message.mDestination = destination;
  message.mSource = source;
  message.mMethod = method;
  for (size_t i = 0; i < payload.size(); ++i) message.SetDataBufferUBYTE(payload[i], ULONG(i));
  return message;
}

// Differs from the id 1 in the raw peer's frames and the 3 in outgoing messages, so a received
// message carrying 5 shows that the connection put in its own id.
const UWORD kConnectionId = 5;

// One cTCPConnection on a worker thread, its socket connected to a raw POSIX peer.
class TcpConnectionTest : public ::testing::Test {
protected:
  // qtAccepts: the connection's socket comes from a QTcpServer and the raw peer connects;
  // otherwise the connection's socket connects to a raw listener.
  void Open(bool qtAccepts = false) {
    if (qtAccepts) {
      quint16 port = 0;
      // Server, socket and connection are created on the worker thread because Qt sockets must be
      // used on the thread they belong to. The port is needed right after this call, so listening
      // must be complete when Run returns.
      mWorker.Run([&] {
        mServer = new QTcpServer;
        ASSERT_TRUE(mServer->listen(QHostAddress::LocalHost, 0));
        port = mServer->serverPort();
      });
      // The system completes the connect from the listen queue, so this can return before the
      // server has handed out its socket.
      mRaw = TcpConnect(port);
      mWorker.Run([&] {
        // The event loop may have taken the connection already.
        if (!mServer->hasPendingConnections()) {
          ASSERT_TRUE(mServer->waitForNewConnection(10000));
        }
        mSocket = mServer->nextPendingConnection();
        // The server is the parent of the sockets it hands out. Removing the parent leaves the
        // fixture as the only one deciding when the socket is deleted.
        mSocket->setParent(nullptr);
        CreateConnection();
      });
    } else {
      // The listener must exist before the worker connects. Its queue completes the connection, so
      // waitForConnected can succeed although Accept is called only afterwards.
      cFd listener = TcpListener();
      const uint16_t port = LocalPort(listener.Get());
      mWorker.Run([&] {
        mSocket = new QTcpSocket;
        mSocket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(mSocket->waitForConnected(10000));
        CreateConnection();
      });
      mRaw = Accept(listener.Get());
    }
    ASSERT_GE(mRaw.Get(), 0);
    ASSERT_NE(mConnection, nullptr);
  }

  void CreateConnection() {
    // Turns off the delayed sending of small segments, so that short frames are not held back
    // while earlier data awaits acknowledgement.
    mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    mConnection = new cRecordingTCPConnection(*mSocket, kConnectionId);
    // The lambdas are connected without a context object, so they run directly on whichever thread
    // emits the signal. That is why the values they store for the test thread are atomic.
    QObject::connect(mConnection, &cTCPConnection::TCPConnectionDisconnected, [this] { ++mDisconnected; });
    QObject::connect(mConnection, &cTCPConnection::HelloReceived, [this](UWORD port) {
      mHelloPort = port;
      // What the accepting side's worker does: answer with its own datagram port.
      if (mAnswerHelloWith >= 0) mConnection->SendHelloAck(UWORD(mAnswerHelloWith));
    });
    QObject::connect(mConnection, &cTCPConnection::HelloAckReceived, [this](UWORD port) { mHelloAckPort = port; });
  }

  // Runs on the worker thread, where the objects live, and deletes the connection before the
  // socket it works on. The pointers keep their old values, so a test that calls this itself must
  // set them to null before the framework calls it again.
  void TearDown() override {
    mWorker.Run([&] {
      delete mConnection;
      delete mSocket;
      delete mServer;
    });
  }

  // Closes the connection's socket (on its thread), so the raw peer reads to the end.
  void AbortQtSide() {
    // abort() throws away whatever Qt still buffers. Bytes the peer reads afterwards must
    // therefore have been passed to the system before this call.
    mWorker.Run([&] { mSocket->abort(); });
  }

  // Sends a marker frame and waits until the parser delivered it: everything the raw
  // peer sent before it has then been handled.
  void Sync() {
    // The count is taken before the marker is sent, otherwise a quick delivery could be missed.
    // The marker is recorded like any other message, so it raises MessageCount by one.
    const size_t before = mConnection->MessageCount();
    ASSERT_TRUE(SendAll(mRaw.Get(), V1Frame(1, 0x0101, 0x0202, 0x0F0F, {})));
    ASSERT_TRUE(WaitFor([&] { return mConnection->MessageCount() > before; }));
  }

  cWorkerThread mWorker;
  cFd mRaw;
  QTcpServer* mServer = nullptr;
  QTcpSocket* mSocket = nullptr;
  cRecordingTCPConnection* mConnection = nullptr;
  std::atomic<int> mDisconnected{0};
  // -1 lies outside the range of a 16-bit port and so means that no hello has arrived, which keeps
  // it apart from a received port 0.
  std::atomic<int> mHelloPort{-1};
  std::atomic<int> mHelloAckPort{-1};
  // A negative value means that a hello gets no answer. It is a plain int read on the connection's
  // thread, so set it before Open.
  int mAnswerHelloWith = -1;
};

// --- hello exchange ------------------------------------------------------------------

TEST_F(TcpConnectionTest, ConnectingSideSendsHelloAndV2HelloThenSwitchesOnAcknowledges) {
  Open(false);
  mWorker.Run([&] {
    mConnection->SendHello(0x1234);
    mConnection->SendV2Hello();
  });
  // A utility frame is 0xE0, a two-byte payload length, the payload and 0xE7. The hello carries
  // type 1, version 3 and port 0x1234 in 8 bytes; the V2 hello carries type 4 and version 3 in 6,
  // which makes 14.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 14)), Hex({0xE0, 0x00, 0x04, 0x01, 0x03, 0x12, 0x34, 0xE7,  //
                                                   0xE0, 0x00, 0x02, 0x04, 0x03, 0xE7}));

  ASSERT_TRUE(SendAll(mRaw.Get(), {0xE0, 0x00, 0x04, 0x02, 0x03, 0xC8, 0x82, 0xE7}));
  // The port bytes 0xC8 0x82 are 200 * 256 + 130 = 51330. This acknowledge completes the hello but
  // leaves V2 off, which takes an acknowledge of its own.
  ASSERT_TRUE(WaitFor([&] { return mHelloAckPort == 51330; }));
  EXPECT_TRUE(mConnection->IsHelloComplete());
  EXPECT_FALSE(mConnection->IsVIDurV2());

  // Between the two acknowledges: V1.
  mConnection->SendVIDurMessage(Message(0x0102, 0x0304, 0x1001, {0xAB, 0xCD}));
  // V1 uses two bytes each for connection id, destination, source, method and length: 1 + 5 * 2 +
  // 2 payload bytes + 1 = 14.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 14)),
            Hex({0xF0, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04, 0x10, 0x01, 0x00, 0x02, 0xAB, 0xCD, 0xF7}));

  ASSERT_TRUE(SendAll(mRaw.Get(), {0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7}));
  ASSERT_TRUE(WaitFor([&] { return mConnection->IsVIDurV2(); }));
  mConnection->SendVIDurMessage(Message(0x0102, 0x0304, 0x1001, {0xAB, 0xCD}));
  // The same message in V2 keeps the two-byte connection id but widens the other four fields to
  // four bytes: 1 + 2 + 4 * 4 + 2 + 1 = 22.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 22)),
            Hex({0xF1, 0x00, 0x03, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x10, 0x01,  //
                 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD, 0xF8}));
}

TEST_F(TcpConnectionTest, AcceptingSideAnswersHelloAndV2Hello) {
  // Must come before Open, since the hello handler reads it on the connection's thread.
  mAnswerHelloWith = 51330;
  Open(true);
  // The connecting side sends both hellos back to back.
  ASSERT_TRUE(SendAll(mRaw.Get(), {0xE0, 0x00, 0x04, 0x01, 0x03, 0xAB, 0xCD, 0xE7,  //
                                   0xE0, 0x00, 0x02, 0x04, 0x03, 0xE7}));
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 14)), Hex({0xE0, 0x00, 0x04, 0x02, 0x03, 0xC8, 0x82, 0xE7,  //
                                                   0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7}));
  // The handler stores the port before it sends the answer, so once the answer has been read the
  // value is there and no wait is needed.
  EXPECT_EQ(mHelloPort, 0xABCD);
  EXPECT_TRUE(mConnection->IsHelloComplete());
  EXPECT_TRUE(mConnection->IsVIDurV2());
}

TEST_F(TcpConnectionTest, UtilityPayloadsOfOtherVersionsOrTooShort) {
  struct sCase {
    const char* name;
    tBytes frame;
    bool helloComplete;
    bool v2;
    const char* trace;  // expected text, or nullptr
  };
  // The hello, its acknowledge and the V2 hello must carry version 3 and their full length to have
  // an effect. For the V2 acknowledge the type alone counts: version 9, or no version at all,
  // still completes the hello and turns V2 on.
  const sCase cases[] = {
      {"hello version 2", {0xE0, 0x00, 0x04, 0x01, 0x02, 0x00, 0x01, 0xE7}, false, false,
       "Connection attempted from unit using protocol version 2, no UDP connection established"},
      {"acknowledge version 4", {0xE0, 0x00, 0x04, 0x02, 0x04, 0x00, 0x01, 0xE7}, false, false,
       "ERROR: CONNECTION HELLO received with version: 4"},
      {"V2 hello version 2", {0xE0, 0x00, 0x02, 0x04, 0x02, 0xE7}, false, false, nullptr},
      {"V2 acknowledge version 9", {0xE0, 0x00, 0x02, 0x05, 0x09, 0xE7}, true, true, nullptr},
      {"V2 acknowledge without version", {0xE0, 0x00, 0x01, 0x05, 0xE7}, true, true, nullptr},
      {"hello of 2 bytes", {0xE0, 0x00, 0x02, 0x01, 0x03, 0xE7}, false, false, "too short"},
      {"acknowledge of 3 bytes", {0xE0, 0x00, 0x03, 0x02, 0x03, 0xC8, 0xE7}, false, false, "too short"},
      {"V2 hello of 1 byte", {0xE0, 0x00, 0x01, 0x04, 0xE7}, false, false, "too short"},
      {"empty utility frame", {0xE0, 0x00, 0x00, 0xE7}, false, false, "Empty utility message"},
      {"unknown type", {0xE0, 0x00, 0x02, 0x09, 0x03, 0xE7}, false, false, nullptr},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh connection, because a hello or V2 state reached in one case would
    // carry over into the next. On the first pass the pointers are still null and nothing is
    // deleted.
    TearDown();
    mConnection = nullptr;
    mSocket = nullptr;
    mServer = nullptr;
    mHelloPort = -1;
    mHelloAckPort = -1;
    Open(true);
    cTraceCapture capture;
    ASSERT_TRUE(SendAll(mRaw.Get(), c.frame));
    // Without this the checks below that nothing changed could pass merely because the frame had
    // not been parsed yet.
    Sync();
    EXPECT_EQ(mConnection->IsHelloComplete(), c.helloComplete);
    EXPECT_EQ(mConnection->IsVIDurV2(), c.v2);
    EXPECT_EQ(mHelloPort, -1);
    EXPECT_EQ(mHelloAckPort, -1);
    if (c.trace) {
      EXPECT_EQ(capture.Count(c.trace), 1);
    }
    // Nothing is answered (a V2 hello of another version gets no acknowledge).
    mWorker.Run([&] { mConnection->SendUtilMessage(kKeepAliveFrame.data() + 3, 1); });
    // The keep-alive payload starts after the start byte and two length bytes, and sending it
    // builds the frame anew. Any answer to the case's frame would have been written earlier and
    // would show up here in its place.
    EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), kKeepAliveFrame.size())), Hex(kKeepAliveFrame));
  }
  // The framework runs TearDown once more after the test, so the pointers are cleared to keep the
  // last case's objects from being deleted twice.
  TearDown();
  mConnection = nullptr;
  mSocket = nullptr;
  mServer = nullptr;
}

// --- frame choice ----------------------------------------------------------------------

TEST_F(TcpConnectionTest, FrameKindBeforeHelloAfterHelloAndAfterV2) {
  Open(false);
  struct sCase {
    const char* name;
    ULONG destination, source, method;
    uint8_t startByte;
  };
  // Before any hello the values themselves choose the frame. One field above 16 bits is enough for
  // V2, while 0xFFFF in all three still fits V1.
  const sCase beforeHello[] = {
      {"destination 70000", 70000, 0x10, 0x1000, 0xF1},
      {"source 0x10000", 0x10, 0x10000, 0x1000, 0xF1},
      {"method 0x10000", 0x10, 0x10, 0x10000, 0xF1},
      {"small values", 0xFFFF, 0xFFFF, 0xFFFF, 0xF0},
  };
  for (const sCase& c : beforeHello) {
    SCOPED_TRACE(c.name);
    mConnection->SendVIDurMessage(Message(c.destination, c.source, c.method, {0x01, 0x02}));
    // With two payload bytes a V2 frame is 22 bytes long and a V1 frame 14. The last byte is
    // checked too, since each kind has its own end byte.
    const tBytes frame = ReadExactly(mRaw.Get(), c.startByte == 0xF1 ? 22 : 14);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[0], c.startByte);
    EXPECT_EQ(frame.back(), c.startByte == 0xF1 ? 0xF8 : 0xF7);
  }
  // V2 frame carries the full destination.
  mConnection->SendVIDurMessage(Message(70000, 1, 2, {}));
  // 70000 is 0x11170, sent as 00 01 11 70. With no payload the frame is 22 - 2 = 20 bytes long.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 20)), Hex({0xF1, 0x00, 0x03, 0x00, 0x01, 0x11, 0x70, 0x00, 0x00, 0x00, 0x01,
                                                   0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xF8}));

  // After a version-3 hello acknowledge without V2, large values are cut into V1 frames.
  ASSERT_TRUE(SendAll(mRaw.Get(), {0xE0, 0x00, 0x04, 0x02, 0x03, 0x00, 0x01, 0xE7}));
  ASSERT_TRUE(WaitFor([&] { return mConnection->IsHelloComplete(); }));
  mConnection->SendVIDurMessage(Message(70000, 1, 2, {}));
  // Only the low 16 bits survive: 70000 - 65536 = 4464 = 0x1170. Once the peer has acknowledged
  // the hello without V2, the size of a value no longer selects the V2 frame.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 12)),
            Hex({0xF0, 0x00, 0x03, 0x11, 0x70, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0xF7}));

  ASSERT_TRUE(SendAll(mRaw.Get(), {0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7}));
  ASSERT_TRUE(WaitFor([&] { return mConnection->IsVIDurV2(); }));
  // All values are small here, so the V2 start byte can only come from the acknowledged V2 state.
  mConnection->SendVIDurMessage(Message(1, 1, 2, {}));
  const tBytes frame = ReadExactly(mRaw.Get(), 20);
  ASSERT_EQ(frame.size(), 20u);
  EXPECT_EQ(frame[0], 0xF1);
}

// --- transmit queue -----------------------------------------------------------------------

TEST_F(TcpConnectionTest, MessagesQueuedFromAnotherThreadLeaveInOrderAfterOneSend) {
  Open(false);
  std::atomic<int> sends{0};
  // The lambda runs on the thread that emits Send, here the queuing test thread, so the count is
  // up to date as soon as SendVIDurMessage returns.
  QObject::connect(mConnection, &cConnectionBaseQt::Send, [&] { ++sends; });
  QSemaphore hold;
  QSemaphore holding;
  mWorker.Post([&] {
    holding.release();
    hold.acquire();  // the connection's thread is busy while messages are queued
  });
  // Post does not wait for its job. Only after this acquire is it certain that the worker is
  // blocked and cannot empty the queue while messages are added.
  holding.acquire();
  // Queued only, as by a sender holding the connection table's lock.
  for (UWORD i = 1; i <= 3; ++i) mConnection->SendVIDurMessage(Message(i, 0x20, 0x1000, {UBYTE(i)}), cConnectionBaseQt::QUEUE);
  // Only the message that finds the queue empty raises Send. The two behind it rely on that one
  // signal, which has to write out everything queued by then.
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 3u);
  hold.release();
  // Each frame has one payload byte and is 1 + 10 + 1 + 1 = 13 bytes long. Destinations 1, 2 and 3
  // show that the order was kept.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 3 * 13)),
            Hex(Concat({{0xF0, 0x00, 0x03, 0x00, 0x01, 0x00, 0x20, 0x10, 0x00, 0x00, 0x01, 0x01, 0xF7},
                        {0xF0, 0x00, 0x03, 0x00, 0x02, 0x00, 0x20, 0x10, 0x00, 0x00, 0x01, 0x02, 0xF7},
                        {0xF0, 0x00, 0x03, 0x00, 0x03, 0x00, 0x20, 0x10, 0x00, 0x00, 0x01, 0x03, 0xF7}})));
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 0u);
  // The queue is empty again, so the next message raises Send again.
  mConnection->SendVIDurMessage(Message(4, 0x20, 0x1000, {}), cConnectionBaseQt::QUEUE);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(ReadExactly(mRaw.Get(), 12).size(), 12u);
}

TEST_F(TcpConnectionTest, SenderWritesItsFrameItselfOnlyWhenNothingIsAheadOfIt) {
  Open(false);
  std::atomic<int> sends{0};
  QObject::connect(mConnection, &cConnectionBaseQt::Send, [&] { ++sends; });
  const tBytes first = {0xF0, 0x00, 0x03, 0x00, 0x01, 0x00, 0x20, 0x10, 0x00, 0x00, 0x01, 0x01, 0xF7};
  const tBytes second = {0xF0, 0x00, 0x03, 0x00, 0x02, 0x00, 0x20, 0x10, 0x00, 0x00, 0x01, 0x02, 0xF7};
  QSemaphore hold;
  QSemaphore holding;
  // Returns only once the worker is blocked. Each use needs a matching hold.release() before
  // anything else can run on that thread.
  auto holdThread = [&] {
    mWorker.Post([&] {
      holding.release();
      hold.acquire();
    });
    holding.acquire();
  };
  // Nothing pending: the frames arrive while the connection's thread is busy.
  holdThread();
  // The worker cannot write while it is held, so bytes reaching the peer now must have been
  // written by the calling thread. Send stays at 0 because nothing had to be handed over.
  mConnection->SendVIDurMessage(Message(1, 0x20, 0x1000, {1}));
  mConnection->SendVIDurMessage(Message(2, 0x20, 0x1000, {2}));
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 26)), Hex(Concat({first, second})));
  EXPECT_EQ(sends, 0);
  // A queued frame is ahead: the next one waits behind it for the connection's thread.
  mConnection->SendVIDurMessage(Message(1, 0x20, 0x1000, {1}), cConnectionBaseQt::QUEUE);
  // Writing this one directly would let it overtake the queued frame, so it joins the queue
  // although the caller did not ask for QUEUE.
  mConnection->SendVIDurMessage(Message(2, 0x20, 0x1000, {2}));
  // A short read that returns nothing shows that neither frame has left while the worker is held.
  EXPECT_TRUE(ReadExactly(mRaw.Get(), 1, 200).empty());
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 2u);
  hold.release();
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 26)), Hex(Concat({first, second})));
  // Written out, the connection takes frames written by their senders again.
  ASSERT_TRUE(WaitFor([&] { return mConnection->GetTransmitQueueSize() == 0; }));
  // The queue can be empty while the worker is still finishing its write. An empty job waits for
  // that to end, so the next sender finds nothing ahead of it.
  mWorker.Run([] {});
  holdThread();
  mConnection->SendVIDurMessage(Message(1, 0x20, 0x1000, {1}));
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), 13)), Hex(first));
  // The worker must be free before AbortQtSide, whose job would otherwise wait behind the held one
  // forever.
  hold.release();
  // Once the socket is closed nothing more reaches the peer, and it sees the end.
  AbortQtSide();
  mConnection->SendVIDurMessage(Message(2, 0x20, 0x1000, {2}));
  EXPECT_TRUE(ReadUntilEof(mRaw.Get()).empty());
}

TEST_F(TcpConnectionTest, WriteErrorDoesNotStallTheQueue) {
  Open(false);
  cTraceCapture capture;
  mRaw.Close();  // the peer goes away
  ASSERT_TRUE(WaitFor([&] { return mDisconnected >= 1; }));
  for (UWORD i = 0; i < 3; ++i) mConnection->SendVIDurMessage(Message(i, 1, 0x1000, {1, 2}));
  // The queue must drain even though the peer is gone. Frames that can no longer be written must
  // not stay behind and block those after them.
  ASSERT_TRUE(WaitFor([&] { return mConnection->GetTransmitQueueSize() == 0; }));
  // One failed write (whether it came before or after the end of stream was seen) stops
  // queuing for good.
  ASSERT_TRUE(WaitFor([&] { return capture.Count("Error writing to connection 5") >= 1; }));
  // Three messages were sent but the failure is reported once. The 5 in the text is kConnectionId.
  EXPECT_EQ(capture.Count("Error writing to connection 5"), 1);
  EXPECT_TRUE(mConnection->IsTransmitBlocked());
  // A blocked connection drops new messages at once: 100 more neither grow the queue nor add
  // another error line.
  for (UWORD i = 0; i < 100; ++i) mConnection->SendVIDurMessage(Message(i, 1, 0x1000, {1, 2}));
  EXPECT_EQ(mConnection->GetTransmitQueueSize(), 0u);
  EXPECT_EQ(capture.Count("Error writing to connection 5"), 1);
}

// --- goodbye ------------------------------------------------------------------------------

TEST_F(TcpConnectionTest, ReceivedByeIsAnsweredOnceAndLaterBytesAreIgnored) {
  Open(true);
  // A frame right behind the goodbye in the same read is not parsed.
  ASSERT_TRUE(SendAll(mRaw.Get(), Concat({kByeFrame, V1Frame(1, 2, 3, 0x1000, {9})})));
  // Exactly one goodbye comes back. A second one would be left in the stream and counted by the
  // read to the end below.
  EXPECT_EQ(Hex(ReadExactly(mRaw.Get(), kByeFrame.size())), Hex(kByeFrame));
  ASSERT_TRUE(WaitFor([&] { return mDisconnected >= 1; }));
  EXPECT_TRUE(mConnection->IsByeReceived());
  EXPECT_TRUE(mConnection->IsByeSent());

  // Nor are later reads, nor a second goodbye; nothing more is sent.
  const int before = mDisconnected;
  // The raw side afterwards closes only its sending direction, so it can still read anything the
  // connection might wrongly send. The end of stream arrives behind these bytes, so seeing it
  // proves they were read.
  ASSERT_TRUE(SendAll(mRaw.Get(), Concat({V1Frame(1, 2, 3, 0x1000, {9}), kByeFrame})));
  mConnection->SendVIDurMessage(Message(1, 1, 0x1000, {}));
  ::shutdown(mRaw.Get(), SHUT_WR);
  ASSERT_TRUE(WaitFor([&] { return mDisconnected > before; }));  // the end of stream, read after the bytes
  EXPECT_EQ(mConnection->MessageCount(), 0u);
  AbortQtSide();
  EXPECT_EQ(ReadUntilEof(mRaw.Get()).size(), 0u);
}

TEST_F(TcpConnectionTest, DisconnectWithoutAbortWritesOneByeAfterWhatWasQueued) {
  Open(false);
  // All five calls run in one job on the connection's thread, so no other work of that thread
  // comes between them and the order of the output is fixed.
  mWorker.Run([&] {
    mConnection->SendVIDurMessage(Message(1, 2, 0x1000, {}));
    mConnection->TCPDisconnect(false);
    mConnection->TCPDisconnect(false);
    mConnection->SendVIDurMessage(Message(1, 2, 0x1000, {}));  // dropped
    mConnection->SendUtilMessage(kKeepAliveFrame.data() + 3, 1);  // dropped
  });
  EXPECT_TRUE(mConnection->IsByeSent());
  // The second TCPDisconnect raises no further signal, just as it writes no further goodbye.
  EXPECT_EQ(mDisconnected, 1);
  // Closing discards data still buffered in Qt, so the frame and goodbye read next show that both
  // had already been written out when the job ended.
  AbortQtSide();
  EXPECT_EQ(Hex(ReadUntilEof(mRaw.Get())),
            Hex(Concat({{0xF0, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0xF7}, kByeFrame})));
}

TEST_F(TcpConnectionTest, DisconnectWithAbortSendsNoBye) {
  Open(false);
  mWorker.Run([&] {
    mConnection->TCPDisconnect(true);
    mConnection->TCPDisconnect(false);  // already started: nothing
  });
  // The flag is also set by an abort, although no goodbye reaches the peer. It marks that the
  // disconnect has begun, which is why the second call does nothing.
  EXPECT_TRUE(mConnection->IsByeSent());
  EXPECT_GE(mDisconnected, 1);
  // Reaching the end without AbortQtSide shows that the aborting disconnect closed the socket
  // itself.
  EXPECT_EQ(ReadUntilEof(mRaw.Get()).size(), 0u);
}

// --- hostile peer ---------------------------------------------------------------------------

TEST_F(TcpConnectionTest, HostileStreamLeavesTheConnectionWorking) {
  Open(true);
  cTraceCapture capture;
  // Announces a payload of 0xFFFFFFFF bytes and then stops. The parser must give it up without
  // waiting for that data and pick up again at the V1 frame that follows.
  const tBytes hugeV2Header{0xF1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x02, 0x00, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // A complete V1 frame with method 6 and length 0. It must be delivered as an ordinary message
  // even though it has no payload to read.
  const tBytes emptyInformListRequest{0xF0, 0x00, 0x01, 0x00, 0x01, 0x00, 0x77, 0x00, 0x06, 0x00, 0x00, 0xF7};
  // 0xFFFF is the largest length the two-byte field of a utility frame can state, so this tests
  // the upper limit of the receiving side.
  const tBytes maxUtility = [] {
    tBytes payload(0xFFFF, 0x55);
    return UtilFrame(payload);
  }();
  ASSERT_TRUE(SendAll(mRaw.Get(), Concat({hugeV2Header, V1Frame(1, 0x10, 0x11, 0x1001, {1}),  //
                                          {0xE0, 0x00, 0x00, 0xE7},                            //
                                          emptyInformListRequest,                               //
                                          maxUtility,                                           //
                                          V1Frame(1, 0x10, 0x11, 0x1002, {2, 3})})));
  // Two ordinary V1 frames and the empty inform list request make three. The oversized header and
  // the two utility frames deliver no message.
  ASSERT_TRUE(WaitFor([&] { return mConnection->MessageCount() == 3; }));
  const std::vector<cVIDurMessage> messages = mConnection->Messages();
  EXPECT_EQ(messages[0].mMethod, 0x1001u);
  EXPECT_EQ(messages[1].mMethod, ULONG(M_OBJECT_ADD_TO_INFORM_LIST));
  EXPECT_EQ(messages[1].GetLength(), 0u);
  // The frame itself carried id 1; the delivered message has the receiving connection's id
  // instead.
  EXPECT_EQ(messages[1].mConnectionId, kConnectionId);
  EXPECT_EQ(messages[2].mMethod, 0x1002u);
  EXPECT_EQ(messages[2].mConnectionId, kConnectionId);
  EXPECT_EQ(capture.Count("Empty utility message ignored"), 1);

  // Random bytes, then the peer leaves: the connection still notices.
  std::mt19937 random(12345);
  tBytes garbage(256 * 1024);
  for (uint8_t& b : garbage) b = uint8_t(random());
  ASSERT_TRUE(SendAll(mRaw.Get(), garbage));
  mRaw.Close();
  // The longer limit leaves time to work through 256 KiB of random bytes before the end of the
  // stream is reached.
  ASSERT_TRUE(WaitFor([&] { return mDisconnected >= 1; }, 30000));
}

}  // namespace
