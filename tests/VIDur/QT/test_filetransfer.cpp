// File transfer: the message layout, senders and receiver on the router (ticks and
// delivery driven by the test, then by the real threads), hostile input at the
// receiver, and a transfer over TCP on 127.0.0.1 through the connection table.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActionTickDriver.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Support/TestRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "TraceCapture.h"
#include "UnitFinder.h"
#include "VIDurFileTransfer.h"
#include "Support/WaitFor.h"

namespace {

using nFileTransfer::MAX_MESSAGE_LENGTH;
using nFileTransfer::REPLY_TIMEOUT_TICKS;

// The same size and seed give the same bytes, so a test calls this again for the expected content
// instead of keeping a copy. The products wrap modulo 2^32 by design of the unsigned type; seed 0
// simply starts from x = 1.
QByteArray Pattern(qint64 size, int seed = 1) {
  QByteArray data(int(size), '\0');
  quint32 x = quint32(seed) * 2654435761u + 1;
  for (int i = 0; i < data.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
    // steps.
    data[i] = char(x >> 16);
  }
  return data;
}

// A failed ASSERT returns from this helper alone; the calling test goes on and fails later on the
// content. The file is closed, and so flushed, when the function returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The marker keeps a missing file apart from an empty one, which matters where a file of 0 bytes
// is expected.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

// Every entry of a directory, hidden ones too.
QStringList Entries(const QString& directory) {
  // Hidden entries are included so that a partial file left under a hidden name would show up.
  // Sorting by name lets tests compare the result with a fixed list.
  return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A copy of a message taken on arrival. The payload is copied in full, so it stays valid after the
// message itself is gone.
struct sRecord {
  UWORD mConnectionId;
  VX_NET_DATA_SCALE mSource;
  VX_NET_DATA_SCALE mMethod;
  QByteArray mPayload;
};

// A hand-driven peer: records what reaches it and sends raw messages.
class cPeer : public cNetObject {
 public:
  explicit cPeer(const char* name) : cNetObject(name, 0) {}
  // Unregisters under the syscall lock while the override and mReceived still exist, so that no
  // delivery can reach a half-destroyed peer.
  ~cPeer() override {
    cSyscallLocker lock;
    Unregister();
  }
  // Records and does not reply. A sender that talks to a peer therefore stays waiting until the
  // test calls Answer().
  void EntrypointMessage(cVIDurMessage& message) override {
    mReceived.push_back({message.mConnectionId, message.mSource, message.mMethod,
                         QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()))});
  }
  // A source of 0 stands for the peer's own handle. Giving another source or connection makes the
  // message look as if it came from someone else, which the ownership tests rely on.
  void Send(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const QByteArray& payload,
            UWORD connectionId = LOCAL_CONNECTION_ID, VX_NET_DATA_SCALE source = 0) {
    cVIDurMessage message(VX_NET_DATA_SCALE(payload.size()));
    // An empty payload is a legal message here, as it is how a transfer is cancelled, and there is
    // nothing to copy for it.
    if (!payload.isEmpty()) memcpy(message.GetDataBuffer(), payload.constData(), size_t(payload.size()));
    message.mConnectionId = connectionId;
    message.mDestination = destination;
    message.mSource = source ? source : mHandle;
    message.mMethod = method;
    // The message is queued, so tests follow up with Drain() or a tick before they look at the
    // effect.
    Post(message);
  }
  // Answers the sender of the last message.
  void Answer(bool ok) {
    // The ASSERT returns before back() would be called on an empty vector.
    ASSERT_FALSE(mReceived.empty());
    cVIDurMessage message(0);
    message.mConnectionId = LOCAL_CONNECTION_ID;
    // The reply goes to the source of the last recorded message, on the local connection whatever
    // connection that message carried.
    message.mDestination = mReceived.back().mSource;
    message.mSource = mHandle;
    message.mMethod = ok ? M_REPLY_OK : M_REPLY_FAIL;
    Post(message);
  }
  std::vector<sRecord> mReceived;
};

// The counters are atomic because, with real threads, the signals are raised on a different thread
// from the one that reads the counts.
struct sSignalCounts {
  std::atomic<int> mProgress{0};
  std::atomic<int> mRemaining{0};
  std::atomic<int> mError{0};
  std::atomic<int> mFinished{0};

  // The lambdas have no receiver object, so they run directly in the emitting thread, and they
  // hold a pointer to this struct. The struct must outlive the sender and must not move. Signals
  // raised before this call are not counted.
  void Connect(cVIDurFileSenderBase* sender) {
    QObject::connect(sender, &cVIDurFileSenderBase::fileProgressChanged, [this] { ++mProgress; });
    QObject::connect(sender, &cVIDurFileSenderBase::filesRemainingChanged, [this] { ++mRemaining; });
    QObject::connect(sender, &cVIDurFileSenderBase::errorEncountered, [this] { ++mError; });
    QObject::connect(sender, &cVIDurFileSenderBase::Finished, [this] { ++mFinished; });
  }
};

// A file header as a peer would build it.
QByteArray Header(UWORD headerLength, UWORD total, ULONG size, const QByteArray& nameAndMore,
                  const QByteArray& data = QByteArray()) {
  // Eight fixed bytes, high byte first: header length in 0 and 1, number of messages in 2 and 3,
  // file size in 4 to 7. The values are written as given, without any check, so tests can build
  // contradictory headers.
  QByteArray header(8, '\0');
  header[0] = char(headerLength >> 8);
  header[1] = char(headerLength);
  header[2] = char(total >> 8);
  header[3] = char(total);
  header[4] = char(size >> 24);
  header[5] = char(size >> 16);
  header[6] = char(size >> 8);
  header[7] = char(size);
  return header + nameAndMore + data;
}

// A well-formed header of a whole small file.
QByteArray SmallFileHeader(const QByteArray& name, const QByteArray& content) {
  // The header length counts the 8 fixed bytes, the name and its closing NUL: "a.bin" gives 8 + 5
  // + 1 = 14. The message count is fixed at 1, so header and content together must fit into 40000
  // bytes.
  const UWORD h = UWORD(8 + name.size() + 1);
  return Header(h, 1, ULONG(content.size()), name + QByteArray(1, '\0'), content);
}

// ---------------------------------------------------------------- message layout

struct sPacked {
  // Whole messages as packed; the first one still includes the header.
  std::vector<QByteArray> mMessages;
  QByteArray mData;  // file bytes carried, in order
};

// Packs a file to the end without any router. If no transfer can be constructed, the result is
// empty and the caller's check of the message count fails.
sPacked PackAll(const QString& path) {
  sPacked packed;
  std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(path));
  if (!transfer) return packed;
  cVIDurMessage message;
  // One message object is refilled on each round, so its bytes are copied out before the next
  // call.
  while (transfer->PackMessage(message)) {
    QByteArray bytes(reinterpret_cast<const char*>(message.GetDataBuffer()), int(message.GetLength()));
    packed.mMessages.push_back(bytes);
    if (packed.mMessages.size() == 1) {
      // The first message holds the header followed directly by file data, so the data starts at
      // the length given in bytes 0 and 1. Later messages are file data from their first byte.
      const int h = (UBYTE(bytes[0]) << 8) | UBYTE(bytes[1]);
      packed.mData += bytes.mid(h);
    } else {
      packed.mData += bytes;
    }
  }
  // Holds for an empty file too: its one message, the bare header, completes the transfer.
  EXPECT_TRUE(transfer->IsFinished());
  EXPECT_FLOAT_EQ(transfer->Progress(), 1.0f);
  return packed;
}

TEST(FileTransferLayout, HeaderAndBodiesFollowTheLayout) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct sCase {
    // The name is counted in UTF-8 bytes, not characters: the non-ASCII name below has 9
    // characters but 11 bytes. Its literal is split after \x9F because the following "e" would
    // otherwise be read as another hex digit.
    const char* mName;  // UTF-8
    qint64 mSize;
    int mHeaderLength;
    int mTotal;
    std::vector<int> mLengths;
  };
  // The sizes sit around the 40000-byte message limit, which covers the header as well.
  // "exact.bin" has a header of 8 + 9 + 1 = 18, so 39982 bytes fill one message and one byte more
  // needs a second. "three.bin" is 100018 bytes in all, sent as 40000 + 40000 + 20018.
  const sCase cases[] = {
      {"empty.bin", 0, 18, 1, {18}},
      {"one.bin", 1, 16, 1, {17}},
      {"exact.bin", 40000 - 18, 18, 1, {40000}},
      {"plus1.bin", 40001 - 18, 18, 2, {40000, 1}},
      {"Gr\xC3\xB6\xC3\x9F"
       "e.dat",
       10,
       8 + 11 + 1,
       1,
       {30}},
      {"three.bin", 100000, 18, 3, {40000, 40000, 20018}},
      {"two.bin", 80000 - 16, 16, 2, {40000, 40000}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    const QString path = dir.filePath(QString::fromUtf8(c.mName));
    const QByteArray content = Pattern(c.mSize, int(c.mSize));
    WriteFile(path, content);
    const sPacked packed = PackAll(path);
    // This must stop the test on a mismatch, since the loop and the header checks below index into
    // mMessages.
    ASSERT_EQ(packed.mMessages.size(), c.mLengths.size());
    for (size_t i = 0; i < c.mLengths.size(); ++i) EXPECT_EQ(packed.mMessages[i].size(), c.mLengths[i]) << i;
    const QByteArray& header = packed.mMessages[0];
    EXPECT_EQ((UBYTE(header[0]) << 8) | UBYTE(header[1]), c.mHeaderLength);
    EXPECT_EQ((UBYTE(header[2]) << 8) | UBYTE(header[3]), c.mTotal);
    EXPECT_EQ((ULONG(UBYTE(header[4])) << 24) | (ULONG(UBYTE(header[5])) << 16) | (ULONG(UBYTE(header[6])) << 8) |
                  ULONG(UBYTE(header[7])),
              ULONG(c.mSize));
    EXPECT_EQ(header.mid(8, c.mHeaderLength - 8), QByteArray(c.mName) + QByteArray(1, '\0'));
    // Joined without the header, the messages must give back the file, so nothing is lost or
    // doubled at a message border.
    EXPECT_EQ(packed.mData, content);
  }
}

TEST(FileTransferLayout, ExactBytesOfASmallFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  WriteFile(dir.filePath("a.txt"), "hello");
  const sPacked packed = PackAll(dir.filePath("a.txt"));
  ASSERT_EQ(packed.mMessages.size(), 1u);
  // Read in order: 000e is the header length 14, 0001 the message count, 00000005 the file size,
  // 612e747874 the name "a.txt" and 00 its end. The five content bytes follow.
  EXPECT_EQ(packed.mMessages[0].toHex(), QByteArray("000e000100000005612e74787400") + QByteArray("hello").toHex());
}

TEST(FileTransferLayout, FilesBeyondTheMessageCountAreRefused) {
  QTemporaryDir dir;
  // The count field has 16 bits and runs out before the 32-bit size field does: the largest size
  // here is 2621399984, well below 4294967296.
  ASSERT_TRUE(dir.isValid());
  // "big.bin": H = 16; 65535 messages carry at most 65535 * 40000 - 16 bytes.
  const qint64 largest = qint64(65535) * 40000 - 16;
  struct sCase {
    qint64 mSize;
    bool mAccepted;
  };
  // The first two cases lie one byte apart on either side of the limit. The last, 2^32, would read
  // as 0 if the size were cut to 32 bits, and must be refused instead.
  const sCase cases[] = {{largest, true}, {largest + 1, false}, {qint64(1) << 32, false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mSize);
    QFile file(dir.filePath("big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(c.mSize));  // sparse
    file.close();
    cTraceCapture capture;
    std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct(dir.filePath("big.bin")));
    EXPECT_EQ(transfer != nullptr, c.mAccepted);
    EXPECT_EQ(capture.Contains("File too large to send"), !c.mAccepted);
    if (transfer) {
      cVIDurMessage message;
      ASSERT_TRUE(transfer->PackMessage(message));
      // The UWORD at offset 2 is the message count, here at the highest value the field can hold.
      EXPECT_EQ(message.GetDataBufferUWORD(2), 65535);
    }
  }
  // A file that cannot be opened gives a null pointer, so callers have to test the result before
  // using it.
  EXPECT_EQ(cVIDurFileTransfer::Construct(dir.filePath("absent.bin")), nullptr);
}

// ---------------------------------------------------------------- senders and receiver on the router

class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mRoot.isValid());
    mSource = mRoot.filePath("out");
    mTarget = mRoot.filePath("in");
    ASSERT_TRUE(QDir().mkpath(mSource));
    ASSERT_TRUE(QDir().mkpath(mTarget));
    // The fixture starts no syscall thread and no tick timer. Messages and ticks move when a test
    // calls Drain() or RouterTick(), which makes the exact counts below repeatable.
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  }
  // The objects on the router go before the router is shut down, since their destructors still use
  // it. The senders go while mCounts is alive, because their signals point into it.
  void TearDown() override {
    mSenders.clear();
    mReceiver.reset();
    mPeers.clear();
    UninitialiseSyscall();
  }

  cVIDurFileReceiver* MakeReceiver(const char* name = "Receiver") {
    mReceiver.reset(new cVIDurFileReceiver(name, mTarget));
    return mReceiver.get();
  }
  cPeer* MakePeer(const char* name) {
    mPeers.emplace_back(new cPeer(name));
    return mPeers.back().get();
  }
  // Takes ownership and connects the counters straight after construction, before the test
  // delivers anything. The first sender kept has Counts(0), the second Counts(1), and so on.
  template <class T>
  T* Keep(T* sender) {
    mSenders.emplace_back(sender);
    mCounts.emplace_back(new sSignalCounts());
    mCounts.back()->Connect(sender);
    return sender;
  }
  sSignalCounts& Counts(size_t index = 0) { return *mCounts.at(index); }
  QString Source(const QString& name, const QByteArray& content) {
    const QString path = mSource + "/" + name;
    WriteFile(path, content);
    return path;
  }
  // Ticks until condition holds or limit ticks passed.
  static bool TickUntil(const std::function<bool()>& condition, int limit = 500) {
    // The condition is tested before each tick, so one that already holds costs no tick, and once
    // more at the end, so a change made by the last tick still counts.
    for (int i = 0; i < limit && !condition(); ++i) RouterTick();
    return condition();
  }

  QTemporaryDir mRoot;
  QString mSource;
  QString mTarget;
  tOwned<cVIDurFileReceiver> mReceiver;
  std::vector<std::unique_ptr<cPeer>> mPeers;
  std::vector<tOwned<cNetObject>> mSenders;
  // Held by pointer because the connected lambdas keep the address of each struct, which must not
  // change when the vector grows.
  std::vector<std::unique_ptr<sSignalCounts>> mCounts;
};

TEST_F(FileTransferTest, QueuedFilesArriveWhole) {
  MakeReceiver();
  cVIDurFileSender* sender = Keep(new cVIDurFileSender("Sender", "Receiver", NON_PARAMETER_BASE));
  // Delivers the lookup of "Receiver" and its answer. Without it the sender would not know its
  // destination yet and IsReady() would not hold.
  Drain();
  EXPECT_TRUE(sender->IsReady());
  // "edge.bin" has a header of 17 and fills one message exactly; "edge1.bin" has 18 and spills one
  // byte into a second. "big.bin" makes 250017 bytes with its header and takes 7 messages.
  const std::vector<std::pair<QString, qint64>> files = {
      {"zero.bin", 0}, {"one.bin", 1}, {"edge.bin", 40000 - 17}, {"edge1.bin", 40001 - 18}, {"big.bin", 250001}};
  QStringList paths;
  for (const auto& f : files) paths << Source(f.first, Pattern(f.second, int(f.second)));
  sender->SendFiles(paths);
  EXPECT_EQ(sender->filesRemaining(), 5);
  EXPECT_TRUE(sender->uploadingFiles());
  // Finished is raised per file, not per call of SendFiles, so five files give five.
  ASSERT_TRUE(TickUntil([&] { return Counts().mFinished == 5; }));
  for (const auto& f : files)
    EXPECT_EQ(ReadFile(mTarget + "/" + f.first), Pattern(f.second, int(f.second))) << f.first.toStdString();
  // The count includes hidden entries, so no temporary file may remain beside the five results.
  EXPECT_EQ(Entries(mTarget).size(), files.size());
  EXPECT_EQ(sender->filesRemaining(), 0);
  EXPECT_FALSE(sender->uploadingFiles());
  EXPECT_EQ(Counts().mError, 0);
  EXPECT_FALSE(mReceiver->IsReceiving());
  EXPECT_TRUE(mReceiver->GetLastResult());

  // An existing file is replaced.
  sender->SendFiles({Source("one.bin", "replaced")});
  // The counter runs on from the first batch, so the sixth signal belongs to the replacement.
  ASSERT_TRUE(TickUntil([&] { return Counts().mFinished == 6; }));
  EXPECT_EQ(ReadFile(mTarget + "/one.bin"), QByteArray("replaced"));
}

TEST_F(FileTransferTest, OneMessageInFlightAndTheFirstOnTheNextTick) {
  cPeer* sink = MakePeer("Sink");
  cVIDurFileSenderWithoutSeek* sender =
      Keep(new cVIDurFileSenderWithoutSeek("Sender", LOCAL_CONNECTION_ID, sink->GetHandle(), 300));
  // The first message of a file is sent with method 300 and the bodies with 301, as the checks on
  // mMethod below show.
  sender->SetDualFileTransferParameter(300, 301);
  const QByteArray content = Pattern(90000);
  sender->SendFiles({Source("f.bin", content)});
  // Delivery alone does not start a file. The first message needs a tick, so the sink must still
  // be empty here.
  Drain();
  EXPECT_TRUE(sink->mReceived.empty());
  RouterTick();
  ASSERT_EQ(sink->mReceived.size(), 1u);
  EXPECT_EQ(sink->mReceived[0].mMethod, 300u);
  EXPECT_EQ(sink->mReceived[0].mSource, sender->GetHandle());
  // The file and its 14-byte header make 90014 bytes, so three messages, and progress counts
  // messages handed over, not messages answered.
  EXPECT_FLOAT_EQ(sender->fileProgress(), 1.0f / 3.0f);
  // No answer, no further message, whatever else happens.
  sender->SendFiles({Source("g.bin", "g")});
  RouterTick(20);
  EXPECT_EQ(sink->mReceived.size(), 1u);
  // An answer from someone else is not the destination's.
  cPeer* other = MakePeer("Other");
  other->Send(sender->GetHandle(), M_REPLY_OK, QByteArray());
  Drain();
  EXPECT_EQ(sink->mReceived.size(), 1u);

  sink->Answer(true);
  Drain();
  ASSERT_EQ(sink->mReceived.size(), 2u);
  EXPECT_EQ(sink->mReceived[1].mMethod, 301u);
  EXPECT_EQ(sink->mReceived[1].mPayload.size(), 40000);
  sink->Answer(true);
  Drain();
  ASSERT_EQ(sink->mReceived.size(), 3u);
  // The last body carries what is left: 90014 - 80000 = 10014 bytes.
  EXPECT_EQ(sink->mReceived[2].mPayload.size(), 90000 + 14 - 80000);
  // Progress is already 1 while the file is not finished, because Finished waits for the answer to
  // the last message.
  EXPECT_EQ(Counts().mFinished, 0);
  EXPECT_FLOAT_EQ(sender->fileProgress(), 1.0f);
  // The next file's header leaves only on the answer to the last message of this one.
  RouterTick(5);
  EXPECT_EQ(sink->mReceived.size(), 3u);
  sink->Answer(true);
  // One answer does two things without a tick in between: it finishes the first file and sends the
  // header of the queued one.
  Drain();
  EXPECT_EQ(Counts().mFinished, 1);
  ASSERT_EQ(sink->mReceived.size(), 4u);
  EXPECT_EQ(sink->mReceived[3].mMethod, 300u);
  EXPECT_EQ(sink->mReceived[3].mPayload, SmallFileHeader("g.bin", "g"));
  sink->Answer(true);
  Drain();
  EXPECT_EQ(Counts().mFinished, 2);
  EXPECT_FALSE(sender->uploadingFiles());
}

TEST_F(FileTransferTest, NoAnswerWithin1750TicksIsAnError) {
  cPeer* sink = MakePeer("Sink");
  cVIDurFileSenderWithoutSeek* sender =
      Keep(new cVIDurFileSenderWithoutSeek("Sender", LOCAL_CONNECTION_ID, sink->GetHandle(), NON_PARAMETER_BASE));
  // The second file is queued so that the test also shows the queue being given up after the
  // error.
  sender->SendFiles({Source("f.bin", Pattern(50000)), Source("g.bin", "g")});
  RouterTick();  // the header leaves; its time-out starts
  ASSERT_EQ(sink->mReceived.size(), 1u);
  // Stops one tick short of the limit, and the single tick further down crosses it. Together they
  // pin the time-out to the exact tick.
  RouterTick(REPLY_TIMEOUT_TICKS - 1);
  EXPECT_EQ(Counts().mError, 0);
  EXPECT_TRUE(sender->IsReady());
  RouterTick();
  EXPECT_EQ(Counts().mError, 1);
  EXPECT_TRUE(sender->HasError());
  EXPECT_FALSE(sender->IsReady());
  EXPECT_FALSE(sender->uploadingFiles());
  // A late answer and later requests send nothing more.
  sink->Answer(true);
  // The error is final for this sender: files added later are not sent, and no second error is
  // raised for them.
  sender->SendFiles({Source("h.bin", "h")});
  RouterTick(10);
  EXPECT_EQ(sink->mReceived.size(), 1u);
  EXPECT_EQ(Counts().mError, 1);
}

TEST_F(FileTransferTest, AFailureAnswerStopsTheSender) {
  cPeer* sink = MakePeer("Sink");
  cVIDurFileSenderWithoutSeek* sender =
      Keep(new cVIDurFileSenderWithoutSeek("Sender", LOCAL_CONNECTION_ID, sink->GetHandle(), NON_PARAMETER_BASE));
  sender->SendFiles({Source("f.bin", Pattern(50000)), Source("g.bin", "g")});
  RouterTick();
  cTraceCapture capture;
  // The failure is handled when it is delivered, without waiting for a tick.
  sink->Answer(false);
  Drain();
  EXPECT_TRUE(capture.Contains("Failure during file transfer"));
  EXPECT_EQ(Counts().mError, 1);
  EXPECT_TRUE(sender->HasError());
  RouterTick(REPLY_TIMEOUT_TICKS + 5);  // no time-out report after the failure
  EXPECT_EQ(Counts().mError, 1);
  // Neither the rest of the first file nor the queued second file may follow the refused header.
  EXPECT_EQ(sink->mReceived.size(), 1u);
  EXPECT_EQ(Counts().mFinished, 0);
}

TEST_F(FileTransferTest, AMissingDestinationFailsAtOnce) {
  cVIDurFileSender* sender = Keep(new cVIDurFileSender("Sender", "Nobody", NON_PARAMETER_BASE));
  // The capture has to exist before Drain(), because the failed lookup is answered and traced
  // during that call.
  cTraceCapture capture;
  Drain();
  EXPECT_EQ(Counts().mError, 1);
  EXPECT_TRUE(sender->HasError());
  EXPECT_FALSE(sender->IsReady());
  EXPECT_TRUE(capture.Contains("\"Nobody\" not found"));
}

TEST_F(FileTransferTest, AnEndedDestinationConnectionFailsAtOnce) {
  // Connection 9 has no table behind it here: what is sent to it goes nowhere.
  cVIDurFileSenderWithoutSeek* sender = Keep(new cVIDurFileSenderWithoutSeek("Sender", 9, 0x55, NON_PARAMETER_BASE));
  sender->SendFiles({Source("f.bin", Pattern(50000))});
  RouterTick();
  EXPECT_TRUE(sender->uploadingFiles());
  {
    cSyscallLocker lock;
    // The end of another connection must leave the sender alone; it compares the number with that
    // of its destination.
    gRegistryRouter->ConnectionTerminated(8, false);
  }
  EXPECT_EQ(Counts().mError, 0);
  cTraceCapture capture;
  {
    cSyscallLocker lock;
    gRegistryRouter->ConnectionTerminated(9, true);
  }
  EXPECT_EQ(Counts().mError, 1);
  EXPECT_TRUE(sender->HasError());
  EXPECT_FALSE(sender->IsReady());
  EXPECT_TRUE(capture.Contains("File transfer destination connection 9 ended"));
  RouterTick(REPLY_TIMEOUT_TICKS + 1);  // no time-out report afterwards
  EXPECT_EQ(Counts().mError, 1);
}

TEST_F(FileTransferTest, FilesThatCannotBeSentAreDroppedWithAnError) {
  MakeReceiver();
  cVIDurFileSender* sender = Keep(new cVIDurFileSender("Sender", "Receiver", NON_PARAMETER_BASE));
  Drain();
  QFile big(mSource + "/huge.bin");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // The data alone would fill all 65535 messages, so the 17-byte header of "huge.bin" pushes it
  // over the limit.
  ASSERT_TRUE(big.resize(qint64(65535) * 40000));
  big.close();
  cTraceCapture capture;
  // The two bad paths stand in front of the good one, so the test shows that the sender skips them
  // and carries on.
  sender->SendFiles({mSource + "/absent.bin", mSource + "/huge.bin", Source("good.bin", "good")});
  ASSERT_TRUE(TickUntil([&] { return Counts().mFinished == 1; }));
  EXPECT_TRUE(capture.Contains("Could not open file"));
  EXPECT_TRUE(capture.Contains("File too large to send"));
  EXPECT_EQ(Counts().mError, 1);  // one report for the two dropped paths
  // A file that cannot be sent is reported but does not stop the sender, unlike a failure answer
  // or a time-out.
  EXPECT_FALSE(sender->HasError());
  EXPECT_EQ(ReadFile(mTarget + "/good.bin"), QByteArray("good"));
  EXPECT_EQ(Entries(mTarget), QStringList{"good.bin"});
}

TEST_F(FileTransferTest, CancelDropsThePartialFileAndSendingGoesOnAfterwards) {
  MakeReceiver();
  cVIDurFileSender* sender = Keep(new cVIDurFileSender("Sender", "Receiver", 256));
  Drain();
  // Cancelled half way, as a user would, with the next body in flight.
  bool cancelled = false;
  // Cancels from inside the progress signal, so CancelSend() has to cope with being called while
  // the sender is busy sending. With its header the file takes 6 messages, so progress reaches 3/6
  // = 0.5 and passes the threshold on the third.
  QObject::connect(sender, &cVIDurFileSenderBase::fileProgressChanged, [&] {
    if (cancelled || sender->fileProgress() < 0.45f) return;
    // Set before the cancel, which itself sets progress back to 0 and could raise the signal
    // again.
    cancelled = true;
    EXPECT_TRUE(mReceiver->IsReceiving());
    sender->CancelSend();
    EXPECT_FALSE(sender->uploadingFiles());
    EXPECT_EQ(sender->filesRemaining(), 0);
    EXPECT_FLOAT_EQ(sender->fileProgress(), 0.0f);
  });
  sender->SendFiles({Source("big.bin", Pattern(200000)), Source("next.bin", "next")});
  RouterTick(3);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(mReceiver->IsReceiving());
  EXPECT_FALSE(mReceiver->GetLastResult());  // the cancel is answered with a failure
  // Neither the partial file nor the queued "next.bin" may be there: the cancel empties the queue
  // too.
  EXPECT_TRUE(Entries(mTarget).isEmpty());
  EXPECT_FALSE(sender->HasError());
  EXPECT_EQ(Counts().mError, 0);

  sender->SendFiles({Source("after.bin", Pattern(70000, 3))});
  // The cancelled file did not raise Finished, so the first count belongs to "after.bin".
  ASSERT_TRUE(TickUntil([&] { return Counts().mFinished == 1; }));
  EXPECT_EQ(ReadFile(mTarget + "/after.bin"), Pattern(70000, 3));
  EXPECT_EQ(Entries(mTarget), QStringList{"after.bin"});
}

TEST_F(FileTransferTest, CancelMessageLeavesOnTheBodyMethod) {
  cPeer* sink = MakePeer("Sink");
  cVIDurFileSenderWithoutSeek* sender =
      Keep(new cVIDurFileSenderWithoutSeek("Sender", LOCAL_CONNECTION_ID, sink->GetHandle(), 300));
  sender->SetDualFileTransferParameter(300, 301);
  sender->SendFiles({Source("f.bin", Pattern(50000))});
  RouterTick();
  // The cancel goes out although the header is still unanswered, so two answers are now owed to
  // this sender.
  sender->CancelSend();
  Drain();
  ASSERT_EQ(sink->mReceived.size(), 2u);
  EXPECT_EQ(sink->mReceived[1].mMethod, 301u);
  EXPECT_TRUE(sink->mReceived[1].mPayload.isEmpty());
  // The answers owed to the header and to the cancel are not taken for new ones.
  sender->SendFiles({Source("g.bin", "g")});
  RouterTick(3);
  EXPECT_EQ(sink->mReceived.size(), 2u);
  sink->Answer(true);   // to the header
  sink->Answer(false);  // to the cancel
  Drain();
  ASSERT_EQ(sink->mReceived.size(), 3u);
  EXPECT_EQ(sink->mReceived[2].mPayload, SmallFileHeader("g.bin", "g"));
  // Neither late answer may count for "g.bin": the OK does not finish it and the failure, which
  // belongs to the cancel, raises no error.
  EXPECT_EQ(Counts().mFinished, 0);
  sink->Answer(true);
  Drain();
  EXPECT_EQ(Counts().mFinished, 1);
  EXPECT_EQ(Counts().mError, 0);
}

// ---------------------------------------------------------------- receiver input checks

TEST_F(FileTransferTest, HostileHeadersAreRefusedAndWriteNothing) {
  MakeReceiver()->SetMaximumFileSize(100000);
  cPeer* peer = MakePeer("Peer");
  const QString outside = mRoot.filePath("outside.txt");
  WriteFile(outside, "keep");
  // Writing through this link would change a file outside the target directory, so its name must
  // be refused although it is a plain file name.
  ASSERT_TRUE(QFile::link(outside, mTarget + "/link"));
  const QByteArray nul(1, '\0');

  struct sCase {
    const char* mWhat;
    QByteArray mPayload;
  };
  // The other fields are kept consistent where possible, so that the named one causes the refusal.
  // 50000 bytes plus a header of 14 need 2 messages, so totals of 1 and 3 are both wrong; 100001
  // bytes do need 3 and fail on the cap. For 0xFFFFFFFF, adding 14 in 32 bits would wrap to 13,
  // while the real need is 107375 messages. Payloads with a NUL inside are given with their
  // length, since a plain literal would end there.
  const std::vector<sCase> cases = {
      {"short", QByteArray("\x00\x09\x00\x01\x00\x00", 6)},
      {"H below 9", Header(8, 1, 0, QByteArray())},
      {"H beyond the payload", Header(40, 1, 1, "x" + nul + "d")},
      {"name not terminated", Header(11, 1, 0, "abc")},
      {"NUL inside the name", Header(12, 1, 0, QByteArray("a\0b", 3) + nul)},
      {"empty name", Header(9, 1, 0, nul)},
      {"dot", SmallFileHeader(".", "x")},
      {"dot dot", SmallFileHeader("..", "x")},
      {"parent path", SmallFileHeader("../../escaped.txt", "x")},
      {"absolute path", SmallFileHeader(QFile::encodeName(mRoot.filePath("abs.txt")), "x")},
      {"backslash", SmallFileHeader("..\\escaped.txt", "x")},
      {"total 0", Header(14, 0, 1, "a.bin" + nul, "x")},
      {"total too small", Header(14, 1, 50000, "a.bin" + nul, Pattern(40000 - 14))},
      {"total too large", Header(14, 3, 50000, "a.bin" + nul, Pattern(40000 - 14))},
      {"count beyond 16 bits", Header(14, 65535, 0xFFFFFFFF, "a.bin" + nul, Pattern(40000 - 14))},
      {"payload shorter than the file", Header(14, 1, 10, "a.bin" + nul, "12345")},
      {"payload longer than the file", Header(14, 1, 2, "a.bin" + nul, "12345")},
      {"over the size cap", Header(14, 3, 100001, "a.bin" + nul, Pattern(40000 - 14))},
      {"link to outside", SmallFileHeader("link", "x")},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    peer->mReceived.clear();
    cTraceCapture capture;
    peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, c.mPayload);
    Drain();
    // A refused message is still answered, and exactly once; a sender left without an answer would
    // wait for its time-out.
    ASSERT_EQ(peer->mReceived.size(), 1u);
    EXPECT_EQ(peer->mReceived[0].mMethod, M_REPLY_FAIL);
    EXPECT_TRUE(peer->mReceived[0].mPayload.isEmpty());
    EXPECT_FALSE(capture.Lines().empty());
    EXPECT_FALSE(mReceiver->IsReceiving());
    // Checked after each case, so a partial file is blamed on the header that left it. The link
    // itself must survive as well.
    EXPECT_EQ(Entries(mTarget), QStringList{"link"});
  }
  // A file written through the absolute path would appear here as "abs.txt".
  EXPECT_EQ(Entries(mRoot.path()), (QStringList{"in", "out", "outside.txt"}));
  EXPECT_EQ(ReadFile(outside), QByteArray("keep"));

  // The receiver still takes a good file from the same peer.
  peer->mReceived.clear();
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, SmallFileHeader("ok.txt", "fine"));
  Drain();
  ASSERT_EQ(peer->mReceived.size(), 1u);
  EXPECT_EQ(peer->mReceived[0].mMethod, M_REPLY_OK);
  // The answer must carry the receiver's own handle, because a sender ignores answers from any
  // other source.
  EXPECT_EQ(peer->mReceived[0].mSource, mReceiver->GetHandle());
  EXPECT_EQ(ReadFile(mTarget + "/ok.txt"), QByteArray("fine"));
}

TEST_F(FileTransferTest, BadBodiesAndCancelsLeaveNoFile) {
  MakeReceiver();
  cPeer* peer = MakePeer("Peer");
  const QByteArray nul(1, '\0');
  const QByteArray content = Pattern(100000);
  // A valid start: 100014 bytes with the header, so messages of 40000, 40000 and 20014 bytes. The
  // cases below then spoil one of the two bodies.
  const QByteArray header = Header(14, 3, 100000, "a.bin" + nul, content.left(40000 - 14));
  struct sCase {
    const char* mWhat;
    std::vector<QByteArray> mBodies;
  };
  // The first case has 100 bytes where a full 40000 are due, the second 5 bytes too many at the
  // end, and the third an empty message in place of the last body.
  const std::vector<sCase> cases = {
      {"short body", {content.mid(40000 - 14, 100)}},
      {"long last body", {content.mid(40000 - 14, 40000), content.mid(80000 - 14) + "extra"}},
      {"cancel", {content.mid(40000 - 14, 40000), QByteArray()}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    peer->mReceived.clear();
    peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, header);
    // All messages are queued at once without waiting for answers; Drain() then delivers them in
    // this order.
    for (const QByteArray& body : c.mBodies) peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, body);
    Drain();
    ASSERT_EQ(peer->mReceived.size(), 1 + c.mBodies.size());
    // Everything before the spoiled message is accepted and only the last answer is a failure.
    // Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < peer->mReceived.size(); ++i) EXPECT_EQ(peer->mReceived[i].mMethod, M_REPLY_OK);
    EXPECT_EQ(peer->mReceived.back().mMethod, M_REPLY_FAIL);
    EXPECT_FALSE(mReceiver->IsReceiving());
    EXPECT_TRUE(Entries(mTarget).isEmpty());
  }
  // A cancel before any header touches nothing and is answered with a failure.
  peer->mReceived.clear();
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, QByteArray());
  Drain();
  ASSERT_EQ(peer->mReceived.size(), 1u);
  EXPECT_EQ(peer->mReceived[0].mMethod, M_REPLY_FAIL);
  EXPECT_TRUE(Entries(mTarget).isEmpty());
  // The whole file in order still arrives.
  peer->mReceived.clear();
  // Sent by the same peer after three broken transfers, so it also shows that nothing of them was
  // kept.
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, header);
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, content.mid(40000 - 14, 40000));
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, content.mid(80000 - 14));
  Drain();
  ASSERT_EQ(peer->mReceived.size(), 3u);
  EXPECT_EQ(peer->mReceived[2].mMethod, M_REPLY_OK);
  EXPECT_EQ(ReadFile(mTarget + "/a.bin"), content);
}

TEST_F(FileTransferTest, OneTransferAtATimePerSender) {
  MakeReceiver();
  cPeer* a = MakePeer("A");
  cPeer* b = MakePeer("B");
  const QByteArray nul(1, '\0');
  const QByteArray content = Pattern(50000);
  // The file needs two messages (50014 bytes). The second is posted last, so A's transfer is still
  // open while the messages in between are handled.
  a->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, Header(14, 2, 50000, "a.bin" + nul, content.left(40000 - 14)));
  b->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, SmallFileHeader("b.bin", "b"));
  b->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, QByteArray());  // B's cancel must not end A's file
  // The same handle on another connection is another sender.
  a->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, SmallFileHeader("c.bin", "c"), 7, a->GetHandle());
  a->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, content.mid(40000 - 14));
  Drain();
  ASSERT_EQ(a->mReceived.size(), 2u);
  EXPECT_EQ(a->mReceived[0].mMethod, M_REPLY_OK);
  EXPECT_EQ(a->mReceived[1].mMethod, M_REPLY_OK);
  ASSERT_EQ(b->mReceived.size(), 2u);
  EXPECT_EQ(b->mReceived[0].mMethod, M_REPLY_FAIL);
  EXPECT_EQ(b->mReceived[1].mMethod, M_REPLY_FAIL);
  EXPECT_EQ(ReadFile(mTarget + "/a.bin"), content);
  // "c.bin" is missing from the list: an equal handle does not make it A's, as the connection is
  // part of the sender's identity.
  EXPECT_EQ(Entries(mTarget), QStringList{"a.bin"});
  // Now B's turn.
  b->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, SmallFileHeader("b.bin", "b"));
  Drain();
  ASSERT_EQ(b->mReceived.size(), 3u);
  EXPECT_EQ(b->mReceived[2].mMethod, M_REPLY_OK);

  // A transfer whose sender went quiet gives way once it is stale.
  a->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, Header(14, 2, 50000, "s.bin" + nul, content.left(40000 - 14)));
  Drain();
  EXPECT_TRUE(mReceiver->IsReceiving());
  // With a limit of 0 the open transfer counts as stale at once, so the test need not wait for
  // real time to pass.
  mReceiver->SetStaleTransferTime(0);
  b->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, SmallFileHeader("t.bin", "t"));
  Drain();
  EXPECT_EQ(b->mReceived.back().mMethod, M_REPLY_OK);
  // "s.bin" must be absent: when B takes over, the unfinished file of A is removed and not kept as
  // a result.
  EXPECT_EQ(Entries(mTarget), (QStringList{"a.bin", "b.bin", "t.bin"}));
}

TEST_F(FileTransferTest, AnEndedConnectionDropsItsTransfer) {
  MakeReceiver();
  cPeer* peer = MakePeer("Peer");
  const QByteArray nul(1, '\0');
  // As if from connection 9: the answers go to the network layer, which is absent here.
  peer->Send(mReceiver->GetHandle(), NON_PARAMETER_BASE, Header(14, 2, 50000, "a.bin" + nul, Pattern(40000 - 14)), 9,
             0x1234);
  Drain();
  ASSERT_TRUE(mReceiver->IsReceiving());
  {
    cSyscallLocker lock;
    // The end of a different connection must not touch the transfer from connection 9.
    gRegistryRouter->ConnectionTerminated(8, false);
  }
  EXPECT_TRUE(mReceiver->IsReceiving());
  {
    cSyscallLocker lock;
    gRegistryRouter->ConnectionTerminated(9, true);
  }
  EXPECT_FALSE(mReceiver->IsReceiving());
  // The partial file goes together with the transfer, without any further message from the sender.
  EXPECT_TRUE(Entries(mTarget).isEmpty());
}

// ---------------------------------------------------------------- real threads

class cNoTickParent : public cActionTickParent {
 public:
  // The tick driver is constructed with a parent, and this one has nothing of its own to do on a
  // tick.
  void TickEvent() override {}
};

using nTestWait::WaitFor;

TEST(FileTransferThreads, SyscallAndTickThreadsCarryFilesSentFromAnotherThread) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath("in"));
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  cSyscallThread syscall;
  cNoTickParent parent;
  tOwned<cVIDurFileReceiver> receiver;
  tOwned<cVIDurFileSender> sender;
  sSignalCounts counts;
  {
    // Both objects are created and the counters connected before any thread runs, so no signal can
    // be missed. The receiver comes first, so that the sender's lookup finds it.
    cSyscallLocker lock;
    receiver.reset(new cVIDurFileReceiver("Receiver", root.filePath("in")));
    sender.reset(new cVIDurFileSender("Sender", "Receiver", NON_PARAMETER_BASE));
    counts.Connect(sender.get());
  }
  std::unique_ptr<cActionTickDriver> ticks(new cActionTickDriver(&parent));
  syscall.StartSyscall();
  ticks->StartTimer();
  SyscallSetStartTicks(true);

  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    paths << root.filePath(QString("f%1.bin").arg(i));
    // The sizes are 30000, 75000 and 120000 bytes. With a header of 15 bytes they take 1, 2 and 4
    // messages, the last of which carries just 15 bytes.
    WriteFile(paths.back(), Pattern(30000 + 45000 * i, i));
  }
  // Calls SendFiles from a thread that is neither the test's nor the syscall thread. The join
  // waits for the call to return, not for the transfer, so paths may be captured by reference.
  std::thread other([&] { sender->SendFiles(paths); });
  other.join();
  // An EXPECT, so that the orderly shutdown below still runs if the files do not arrive.
  EXPECT_TRUE(WaitFor([&] { return counts.mFinished == 3; }));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(root.filePath(QString("in/f%1.bin").arg(i))), Pattern(30000 + 45000 * i, i));
  EXPECT_EQ(counts.mError, 0);

  // Ticks stop first, then the driver goes, then the syscall thread is waited for. After that
  // nothing else uses the sender and receiver, so they are destroyed without the lock, but still
  // before the router is shut down.
  SyscallSetStartTicks(false);
  ticks.reset();
  syscall.QuitSyscallAndWait();
  sender.reset();
  receiver.reset();
  UninitialiseSyscall();
}

// ---------------------------------------------------------------- over TCP through the connection table

TEST(FileTransferNetwork, FilesTravelOverTcpOnLoopback) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkpath("in"));
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  // The connection table is created before the server and the senders, and deleted after them at
  // the end of the test.
  cNetworkConnection::Instance();
  // The port is given as 0, and the one really in use is read back with serverPort() for the unit
  // entry below.
  std::unique_ptr<cVIDurTCPServer> server(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
  ASSERT_TRUE(server->isListening());
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  // Makes the host name "Loop" known with the loopback address and the server's port, so that
  // paths starting with "Loop/" lead back to this process.
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Loop"), QString(),
                                          QStringLiteral("port:%1").arg(server->serverPort())});
  cSyscallThread syscall;
  cNoTickParent parent;
  tOwned<cVIDurFileReceiver> receiver;
  tOwned<cVIDurFileSender> sender;
  tOwned<cVIDurFileSender> nowhere;
  sSignalCounts counts, nowhereCounts;
  {
    cSyscallLocker lock;
    receiver.reset(new cVIDurFileReceiver("Receiver", root.filePath("in")));
  }
  std::unique_ptr<cActionTickDriver> ticks(new cActionTickDriver(&parent));
  syscall.StartSyscall();
  ticks->StartTimer();
  SyscallSetStartTicks(true);

  // The find of a path with a host opens the connection from the syscall thread.
  {
    // The threads are already running, so the lock is held until the counters are connected.
    // Otherwise the failed lookup of "Nowhere" could be reported before anyone counts it.
    cSyscallLocker lock;
    sender.reset(new cVIDurFileSender("Sender", "Loop/Receiver", NON_PARAMETER_BASE));
    counts.Connect(sender.get());
    nowhere.reset(new cVIDurFileSender("Nowhere", "Loop/Nobody", NON_PARAMETER_BASE));
    nowhereCounts.Connect(nowhere.get());
  }
  ASSERT_TRUE(WaitFor([&] { return sender->IsReady(); }));
  // The host exists but the name behind it does not, so the failure has to come back over the
  // connection and is reported once.
  EXPECT_TRUE(WaitFor([&] { return nowhereCounts.mError == 1; }));

  // With a header of 15 bytes these take 1, 2, 27 and 76 messages. 39999 bytes would fit into one
  // message by themselves, but not together with the header.
  const std::vector<qint64> sizes = {0, 39999, 1 << 20, 3 * 1000 * 1000 + 7};
  QStringList paths;
  for (size_t i = 0; i < sizes.size(); ++i) {
    paths << root.filePath(QString("n%1.bin").arg(i));
    WriteFile(paths.back(), Pattern(sizes[i], int(i) + 10));
  }
  sender->SendFiles(paths);
  // An error also ends the wait, so a broken transfer does not use up the whole time limit.
  EXPECT_TRUE(WaitFor([&] { return counts.mFinished == int(sizes.size()) || counts.mError > 0; }, 60000));
  EXPECT_EQ(counts.mError, 0);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const QByteArray expected = Pattern(sizes[i], int(i) + 10);
    // Hashes are compared so that a mismatch prints 32 bytes and not megabytes. A missing file
    // hashes its marker text and fails as well.
    EXPECT_EQ(
        QCryptographicHash::hash(ReadFile(root.filePath(QString("in/n%1.bin").arg(i))), QCryptographicHash::Sha256),
        QCryptographicHash::hash(expected, QCryptographicHash::Sha256))
        << i;
  }

  // The same order as in the thread test: ticks, driver, syscall thread, and then the objects on
  // the router.
  SyscallSetStartTicks(false);
  ticks.reset();
  syscall.QuitSyscallAndWait();
  {
    cSyscallLocker lock;
    // Both senders must go before this function ends, because their counters are declared later
    // and would be destroyed first.
    sender.reset();
    nowhere.reset();
    receiver.reset();
  }
  delete gMultiUnitFinder;
  // The pointer is global and is cleared so that code running after this test does not find a
  // deleted object.
  gMultiUnitFinder = nullptr;
  server.reset();
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
}

}  // namespace
