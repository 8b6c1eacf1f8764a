// Throughput of V2 parameter messages (2-byte payloads, 22-byte frames) over one
// loopback TCP connection (cTCPConnection: pack, queue, write on its own thread), and
// the same bytes through a plain POSIX socket pair, measured in the same run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "TCPConnection.h"

namespace {

const int kBatch = 2000;  // messages per iteration
const ULONG kFrameSize = VIDUR_V2_FRAME_OVERHEAD + 2;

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
  ~cCountingReader() {
    ::shutdown(mFd, SHUT_RDWR);
    mThread.join();
    ::close(mFd);
  }
  unsigned long long Bytes() const { return mBytes.load(std::memory_order_acquire); }
  void WaitFor(unsigned long long bytes) const {
    while (Bytes() < bytes) std::this_thread::yield();
  }

private:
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
  std::thread mThread;
};

// One cTCPConnection on a worker thread, connected to a raw reader, V2 agreed.
class cLoopbackConnection {
public:
  cLoopbackConnection() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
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
    QMetaObject::invokeMethod(&mContext, [this, port] {
      mSocket = new QTcpSocket;
      mSocket->connectToHost(QHostAddress::LocalHost, port);
      mSocket->waitForConnected(10000);
      mSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      mConnection = new cTCPConnection(*mSocket, 1);
    }, Qt::BlockingQueuedConnection);
    const int peer = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const UBYTE v2Ack[] = {0xE0, 0x00, 0x02, 0x05, 0x03, 0xE7};
    ::send(peer, v2Ack, sizeof(v2Ack), MSG_NOSIGNAL);
    while (!mConnection->IsVIDurV2()) std::this_thread::yield();
    mReader = new cCountingReader(peer);
  }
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
  unsigned long long expected = loopback.Reader().Bytes();
  long long sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const cVIDurMessage& m : messages) loopback.Connection().SendVIDurMessage(m);
    expected += kBatch * kFrameSize;
    loopback.Reader().WaitFor(expected);
    sent += kBatch;
  }
  gConnectionRate = RateOf(sent, start);
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * kFrameSize);
}
BENCHMARK(BM_TcpConnectionV2Parameters)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same frames through a socket pair; arg 0: one write per frame, 1: one write per batch.
void BM_SocketPairSameBytes(benchmark::State& state) {
  const bool bulk = state.range(0) != 0;
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  cCountingReader reader(fds[1]);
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gConnectionRate > 0 && gSocketPairRate > 0) {
    std::printf("TCP connection: %.0f msg/s; socket pair, write per frame: %.0f msg/s (ratio %.2f)", gConnectionRate,
                gSocketPairRate, gConnectionRate / gSocketPairRate);
    if (gSocketPairBulkRate > 0)
      std::printf("; socket pair, write per batch: %.0f msg/s (ratio %.3f)", gSocketPairBulkRate,
                  gConnectionRate / gSocketPairBulkRate);
    std::printf("\n");
  }
  return 0;
}
