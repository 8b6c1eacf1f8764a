// Transport benchmarks on 127.0.0.1, each beside its baseline in the same run:
//  - throughput of V2 parameter messages (2-byte payloads, 22-byte frames) over one
//    cTCPConnection (pack, queue, write on its own thread) against the same bytes through
//    a plain POSIX socket pair; heap allocations per outgoing frame by frame size;
//  - request -> reply round trip through a whole stack (connection table, connection
//    thread, router, syscall thread, an object that answers) against a bare QTcpSocket
//    echo of the same frames, with the same raw client.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "NetObject.h"
#include "NetworkConnection.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "TCPConnection.h"
#include "CountingNew.h"

namespace {

// Frames sent in one timed pass. With 22-byte frames a batch is 2000 * 22 = 44000 bytes, which
// fits in one 65536-byte buffer of the reader.
const int kBatch = 2000;  // messages per iteration
const ULONG kFrameSize = VIDUR_V2_FRAME_OVERHEAD + 2;

// Varies destination, method and value with i, so that successive frames differ. For i = 100 the
// destination is 0x200 + 36, the method PARAMETER_BASE + 4 and the payload 32868; destinations
// repeat after 64 messages, methods after 16.
cVIDurMessage ParameterMessage(int i) {
  cVIDurMessage m(2);
  m.mConnectionId = 1;
  m.mSource = 0x120;
  m.mDestination = 0x200 + VX_NET_DATA_SCALE(i % 64);
  m.mMethod = PARAMETER_BASE + VX_NET_DATA_SCALE(i % 16);
  m.SetDataBufferUWORD(UWORD(32768 + i), 0);
  return m;
}

// Reads a stream to its end on a thread of its own, counting bytes.
class cCountingReader {
public:
  explicit cCountingReader(int fd) : mFd(fd), mThread([this] { Run(); }) {}
  // The shutdown makes a recv() that is blocked in Run() return, without which the join would wait
  // forever. The descriptor is closed only after the join, so its number can't be reused while the
  // thread still reads from it.
  ~cCountingReader() {
    ::shutdown(mFd, SHUT_RDWR);
    mThread.join();
    ::close(mFd);
  }
  unsigned long long Bytes() const { return mBytes.load(std::memory_order_acquire); }
  // The argument is a running total since the reader was created, not a count for this call.
  // Callers therefore keep their own sum and add each frame or batch to it before waiting.
  void WaitFor(unsigned long long bytes) const {
    while (Bytes() < bytes) std::this_thread::yield();
  }

private:
  // Ends on 0 (the stream was closed or shut down) as well as on an error. The release on the
  // counter pairs with the acquire in Bytes().
  void Run() {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::recv(mFd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return;
      mBytes.fetch_add(static_cast<unsigned long long>(n), std::memory_order_release);
    }
  }
  int mFd;
  std::atomic<unsigned long long> mBytes{0};
  // Declared last because members are initialised in declaration order: Run() starts at once and
  // uses mFd and mBytes, which must exist by then.
  std::thread mThread;
};

// One cTCPConnection on a worker thread, connected to a raw reader, V2 agreed.
class cLoopbackConnection {
public:
  // Sets up both ends in a fixed order: listen, connect from the worker thread, accept, agree on
  // V2, then start the reader. When it returns, frames can be sent and counted at once.
  cLoopbackConnection() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and the kernel picks a free one; getsockname() below reads it
    // back for the connecting side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    socklen_t size = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const quint16 port = ntohs(address.sin_port);

    mContext.moveToThread(&mThread);
    mThread.start();
    // The socket and the connection are created on mThread so that they belong to it and its event
    // loop serves them. The blocking call makes both pointers valid for this thread once it
    // returns; it needs mThread to be running already.
    QMetaObject::invokeMethod(&mContext, [this, port] {
      mSocket = new QTcpSocket;
      mSocket->connectToHost(QHostAddress::LocalHost, port);
      mSocket->waitForConnected(10000);
      mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      mConnection = new cTCPConnection(*mSocket, 1);
    }, Qt::BlockingQueuedConnection);
    // Accepting after the connect works because the kernel completes the handshake through the
    // listen backlog, so waitForConnected() does not depend on this call.
    const int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    // Written raw, as the peer is a bare descriptor with no protocol code behind it. The loop
    // below holds until the connection reports V2, because the benchmarks compute their byte
    // counts from the V2 frame overhead.
    const UBYTE v2Ack[] = {0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7};
    ::send(peer, v2Ack, sizeof(v2Ack), MSG_NOSIGNAL);
    while (!mConnection->IsVIDurV2()) std::this_thread::yield();
    // The reader takes over the peer descriptor and closes it in its destructor. Bytes that
    // arrived earlier wait in the socket buffer and are counted too.
    mReader = new cCountingReader(peer);
  }
  // The connection goes before the socket it was built on, and both are deleted on the thread they
  // live on. The thread is stopped last, since a blocking call into it needs its event loop.
  ~cLoopbackConnection() {
    QMetaObject::invokeMethod(&mContext, [this] {
      delete mConnection;
      delete mSocket;
    }, Qt::BlockingQueuedConnection);
    delete mReader;
    mThread.quit();
    mThread.wait();
  }
  cTCPConnection& Connection() { return *mConnection; }
  cCountingReader& Reader() { return *mReader; }

private:
  QThread mThread;
  QObject mContext;
  QTcpSocket* mSocket = nullptr;
  cTCPConnection* mConnection = nullptr;
  cCountingReader* mReader = nullptr;
};

// Each run of a benchmark function overwrites its rate, and main() prints what is left at the end.
// Zero means that the benchmark did not run, for instance because a filter left it out.
double gConnectionRate = 0;  // messages per second, last run
double gSocketPairRate = 0;
double gSocketPairBulkRate = 0;

double RateOf(long long messages, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? double(messages) / seconds : 0;
}

void BM_TcpConnectionV2Parameters(benchmark::State& state) {
  cLoopbackConnection loopback;
  std::vector<cVIDurMessage> messages;
  for (int i = 0; i < kBatch; ++i) messages.push_back(ParameterMessage(i));
  // Starts from what the reader has already counted, not from zero, because WaitFor() compares
  // with everything read since the reader was created.
  unsigned long long expected = loopback.Reader().Bytes();
  long long sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // QUEUE hands each message to the connection's thread, so this loop alone would only time the
    // queueing. Waiting for the batch's 44000 bytes makes the iteration cover packing, writing and
    // arrival.
    for (const cVIDurMessage& m : messages) loopback.Connection().SendVIDurMessage(m, cConnectionBaseQt::QUEUE);
    expected += kBatch * kFrameSize;
    loopback.Reader().WaitFor(expected);
    sent += kBatch;
  }
  gConnectionRate = RateOf(sent, start);
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * kFrameSize);
}
// Real time, because much of the work happens on the connection's thread and the reader's, which
// the CPU time of the benchmark thread would leave out.
BENCHMARK(BM_TcpConnectionV2Parameters)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Heap allocations per outgoing frame once the connection has warmed up, by payload
// length; frames sent one at a time, each written before the next is queued; written by
// the sender (queued 0) or queued for the connection's thread (queued 1).
void BM_OutgoingFrameAllocations(benchmark::State& state) {
  const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(state.range(0));
  const cConnectionBaseQt::eWrite write = state.range(1) ? cConnectionBaseQt::QUEUE : cConnectionBaseQt::WRITE_NOW;
  cLoopbackConnection loopback;
  cVIDurMessage message(length);
  message.mConnectionId = 1;
  message.mDestination = 0x200;
  message.mSource = 0x120;
  message.mMethod = PARAMETER_BASE;
  std::fill(message.GetDataBuffer(), message.GetDataBuffer() + length, UBYTE(0x5A));
  const ULONG frame = VIDUR_V2_FRAME_OVERHEAD + length;
  unsigned long long expected = loopback.Reader().Bytes();
  // Returns only when the reader has the whole frame, for example 20 + 256 = 276 bytes for a
  // 256-byte payload, so frames never pile up in the queue.
  auto sendOne = [&] {
    loopback.Connection().SendVIDurMessage(message, write);
    expected += frame;
    loopback.Reader().WaitFor(expected);
  };
  for (int i = 0; i < 200; ++i) sendOne();  // warm-up
  unsigned long long frames = 0;
  // Read after the 200 warm-up frames, so that buffers which grow during the first sends don't
  // count against the steady state.
  const unsigned long long before = gAllocations.load();
  for (auto _ : state) {
    sendOne();
    ++frames;
  }
  // The reader thread allocates nothing per read; every count comes from the send path.
  state.counters["allocs_per_frame"] = double(gAllocations.load() - before) / double(frames ? frames : 1);
  state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_OutgoingFrameAllocations)
    ->ArgNames({"payload", "queued"})
    ->ArgsProduct({{2, 256, 1280, 4096}, {0, 1}})
    ->UseRealTime();

// The same frames through a socket pair; arg 0: one write per frame, 1: one write per batch.
void BM_SocketPairSameBytes(benchmark::State& state) {
  const bool bulk = state.range(0) != 0;
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  // Owns fds[1] from here on and closes it; fds[0] stays with this function, which closes it at
  // the end.
  cCountingReader reader(fds[1]);
  // All frames are packed before the clock starts, so the timed part is transport only. Frame i
  // begins at byte i * 22: frame 3 at byte 66.
  std::vector<UBYTE> frames(kBatch * kFrameSize);
  for (int i = 0; i < kBatch; ++i) cConnectionBase::PackageMessageV2(ParameterMessage(i), &frames[i * kFrameSize]);
  unsigned long long expected = 0;
  long long sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (bulk) {
      size_t done = 0;
      while (done < frames.size()) done += size_t(::write(fds[0], frames.data() + done, frames.size() - done));
    } else {
      for (int i = 0; i < kBatch; ++i) ::write(fds[0], &frames[i * kFrameSize], kFrameSize);
    }
    expected += kBatch * kFrameSize;
    reader.WaitFor(expected);
    sent += kBatch;
  }
  (bulk ? gSocketPairBulkRate : gSocketPairRate) = RateOf(sent, start);
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * kFrameSize);
  ::close(fds[0]);
}
BENCHMARK(BM_SocketPairSameBytes)->Arg(0)->Arg(1)->ArgName("bulk")->UseRealTime()->Unit(benchmark::kMicrosecond);


// ---------------------------------------------------------------------------------------
// Request -> reply

// Blocking raw client: writes a frame, reads the answer of a known size.
class cRawClient {
public:
  explicit cRawClient(quint16 port) {
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The result is kept so that the benchmark can stop with an error. A blocking connect is
    // completed by the kernel's backlog, so it succeeds even though the server accepts later on
    // this same thread.
    mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const int one = 1;
    ::setsockopt(mFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~cRawClient() { ::close(mFd); }
  bool Connected() const { return mConnected; }
  // send() may take only part of the data, so the rest is offered again until all is gone.
  // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
  // program.
  bool Write(const std::vector<UBYTE>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  // Collects exactly size bytes, however the stream splits them, and leaves later bytes in the
  // socket. The buffer only grows, so repeated reads of the same size don't allocate.
  bool Read(size_t size) {
    if (mBuffer.size() < size) mBuffer.resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(mFd, mBuffer.data() + done, size - done, 0);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

private:
  int mFd;
  bool mConnected = false;
  std::vector<UBYTE> mBuffer;
};

// Answers every parameter message with M_REPLY_OK carrying the same payload.
class cEchoObject : public cNetObject {
public:
  cEchoObject() : cNetObject("Bench Echo", 1) {}
  // Other methods go to the base class. The reply returns on the connection the request came from,
  // to its source handle, and the length is set before the copy so that the buffer fits the
  // payload.
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != PARAMETER_BASE) return cNetObject::EntrypointMessage(message);
    mReply.mConnectionId = message.mConnectionId;
    mReply.mDestination = message.mSource;
    mReply.mSource = GetHandle();
    mReply.mMethod = M_REPLY_OK;
    mReply.SetLength(message.GetLength());
    std::copy(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength(), mReply.GetDataBuffer());
    SyscallSendMessage(mReply);
  }

private:
  cVIDurMessage mReply;
};

// Runs this thread's Qt events while it waits, as no exec() loop is active here and objects living
// on this thread would otherwise never see theirs. The condition is tested first, so one that
// already holds returns true at once.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

// The stack of one unit program, serving on 127.0.0.1.
class cServingStack {
public:
  // The syscall layer comes first, as the server and the echo object are built on it. The object
  // is created under the lock, which is released again before the syscall thread starts.
  cServingStack() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mServer.reset(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
    {
      cSyscallLocker lock;
      mEcho.reset(new cEchoObject());
    }
    mSyscall.StartSyscall();
  }
  // The syscall thread is stopped before the echo object is destroyed, so no message can be on its
  // way into it. The syscall layer goes last.
  ~cServingStack() {
    mSyscall.QuitSyscallAndWait();
    mEcho.reset();
    mServer.reset();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }
  quint16 Port() const { return mServer->serverPort(); }
  VX_NET_DATA_SCALE EchoHandle() const { return mEcho->GetHandle(); }

private:
  std::unique_ptr<cVIDurTCPServer> mServer;
  tOwned<cEchoObject> mEcho;
  cSyscallThread mSyscall;
};

// A bare echo: a QTcpSocket on a thread of its own writes back what it reads.
class cQtEcho {
public:
  cQtEcho() {
    mContext.moveToThread(&mThread);
    mThread.start();
    // Blocking, so mPort is set before the constructor returns and Port() can be read from the
    // benchmark's thread.
    QMetaObject::invokeMethod(&mContext, [this] {
      mServer = new QTcpServer;
      mServer->listen(QHostAddress::LocalHost, 0);
      mPort = mServer->serverPort();
      QObject::connect(mServer, &QTcpServer::newConnection, [this] {
        QTcpSocket* socket = mServer->nextPendingConnection();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Sends back whatever has arrived, which may be part of a frame; cRawClient::Read() joins
        // the pieces.
        QObject::connect(socket, &QTcpSocket::readyRead, [socket] { socket->write(socket->readAll()); });
      });
    }, Qt::BlockingQueuedConnection);
  }
  // The server is deleted on its own thread. The accepted sockets are its children and go with it.
  ~cQtEcho() {
    QMetaObject::invokeMethod(&mContext, [this] { delete mServer; }, Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
  }
  quint16 Port() const { return mPort; }

private:
  QThread mThread;
  QObject mContext;
  QTcpServer* mServer = nullptr;
  quint16 mPort = 0;
};

// Packs the request once, outside the timed blocks. The source handle is where the echo object
// sends its reply; the raw client checks only the number of bytes, not the handle.
std::vector<UBYTE> RequestFrame(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE length) {
  cVIDurMessage m(length);
  m.mConnectionId = 1;
  m.mDestination = destination;
  m.mSource = 0x1234;
  m.mMethod = PARAMETER_BASE;
  std::fill(m.GetDataBuffer(), m.GetDataBuffer() + length, UBYTE(0x33));
  std::vector<UBYTE> frame(VIDUR_V2_FRAME_OVERHEAD + length);
  cConnectionBase::PackageMessageV2(m, frame.data());
  return frame;
}

struct sRoundTrips {
  double mMedianUs = 0;
  double mP99Us = 0;
  double mTotalSeconds = 0;
};

// One request is outstanding at a time. A failed write or read ends the run early, and with no
// samples at all the median and P99 stay 0.
sRoundTrips MeasureRoundTrips(cRawClient& client, const std::vector<UBYTE>& request, size_t replySize, int count) {
  std::vector<double> samples;
  // Reserved up front, so that push_back() doesn't allocate between the samples.
  samples.reserve(size_t(count));
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!client.Write(request) || !client.Read(replySize)) break;
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  sRoundTrips result;
  result.mTotalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (samples.empty()) return result;
  std::sort(samples.begin(), samples.end());
  // Indexes into the sorted samples: with 2000 of them the median is element 1000 and the P99
  // element 1980.
  result.mMedianUs = samples[samples.size() / 2];
  result.mP99Us = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  return result;
}

// Median ratio by payload length. The map is ordered, so main() prints the sizes in ascending
// order.
std::map<long, double> gRequestReplyRatio;

// range(0): payload bytes of request and reply. Alternating blocks of round trips through
// the stack and through the bare echo, with the same client code and frames.
void BM_RequestReplyVsQtEcho(benchmark::State& state) {
  const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(state.range(0));
  cServingStack stack;
  cQtEcho echo;
  // Declared after both servers, so the clients close their sockets before the servers are torn
  // down.
  cRawClient unit(stack.Port());
  cRawClient bare(echo.Port());
  if (!unit.Connected() || !bare.Connected()) {
    state.SkipWithError("connect failed");
    return;
  }
  // Hello, port 0 (no datagrams), and V2.
  unit.Write({0xE0, 0x00, 0x04, 0x01, 0x03, 0x00, 0x00, 0xE7, 0xE0, 0x00, 0x02, 0x04, 0x03, 0xE7});
  // The server accepts on this thread: its events run before the acknowledge is read.
  Spin([] { return cNetworkConnection::InstanceIfExists()->GetNumberOfConnections() == 1; });
  // These 14 bytes must be consumed here, or the first round trip would take them for the start of
  // its reply.
  if (!unit.Read(8 + 6)) {
    state.SkipWithError("no hello acknowledge");
    return;
  }
  const std::vector<UBYTE> request = RequestFrame(stack.EchoHandle(), length);
  const size_t replySize = VIDUR_V2_FRAME_OVERHEAD + length;
  const int block = 2000;
  MeasureRoundTrips(unit, request, replySize, block);  // warm-up
  MeasureRoundTrips(bare, request, request.size(), block);
  double unitMedian = 0, bareMedian = 0, unitP99 = 0, bareP99 = 0;
  int blocks = 0;
  unsigned long long allocations = 0;
  for (auto _ : state) {
    // The counter is read on both sides of the stack's block only, which keeps the bare echo's
    // allocations out of the figure.
    const unsigned long long before = gAllocations.load();
    const sRoundTrips u = MeasureRoundTrips(unit, request, replySize, block);
    allocations += gAllocations.load() - before;
    const sRoundTrips b = MeasureRoundTrips(bare, request, request.size(), block);
    unitMedian += u.mMedianUs;
    bareMedian += b.mMedianUs;
    unitP99 += u.mP99Us;
    bareP99 += b.mP99Us;
    ++blocks;
    // Reports the mean round trip through the stack alone: a block of 2000 that took 0.1 s gives
    // 50 microseconds. The echo's time reaches only the counters.
    state.SetIterationTime(u.mTotalSeconds / block);
  }
  if (blocks == 0) return;
  state.counters["unit_median_us"] = unitMedian / blocks;
  state.counters["echo_median_us"] = bareMedian / blocks;
  state.counters["unit_p99_us"] = unitP99 / blocks;
  state.counters["echo_p99_us"] = bareP99 / blocks;
  // Both sums cover the same number of blocks, so their quotient equals that of the averages: 600
  // / 300 over ten blocks is 60 / 30 = 2.
  state.counters["ratio_median"] = unitMedian / bareMedian;
  state.counters["allocs_per_round_trip"] = double(allocations) / (double(blocks) * block);
  gRequestReplyRatio[long(length)] = unitMedian / bareMedian;
}
BENCHMARK(BM_RequestReplyVsQtEcho)->ArgName("payload")->Arg(2)->Arg(256)->Arg(1280)->Iterations(10)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A command-line filter can leave out either benchmark, so the comparison is printed only when
  // both rates exist; the bulk figure is checked separately.
  if (gConnectionRate > 0 && gSocketPairRate > 0) {
    std::printf("TCP connection: %.0f msg/s; socket pair, write per frame: %.0f msg/s (ratio %.2f)", gConnectionRate,
                gSocketPairRate, gConnectionRate / gSocketPairRate);
    if (gSocketPairBulkRate > 0)
      std::printf("; socket pair, write per batch: %.0f msg/s (ratio %.3f)", gSocketPairBulkRate,
                  gConnectionRate / gSocketPairBulkRate);
    std::printf("\n");
  }
  for (const auto& ratio : gRequestReplyRatio)
    std::printf("Request -> reply, %ld-byte payload: %.2f x the bare echo (median)\n", ratio.first, ratio.second);
  return 0;
}
