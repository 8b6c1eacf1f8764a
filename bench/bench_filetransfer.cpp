// File transfer over TCP on 127.0.0.1 through the connection table (sender and
// receiver in one process, the real syscall and tick threads), for one 10 MiB file
// and for 100 files of 4 KiB; and, in the same run, the same files copied over a
// plain TCP socket (read, send, receive, write) as the baseline.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ActionTickDriver.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"
#include "VIDurFileTransfer.h"

namespace {

// Sends the same generated files over loopback in two ways, so that the file transfer can be
// compared with a bare socket copy. FileTransfer builds the whole stack in one process, waits
// until the sender has found its receiver, and counts completion signals for each batch. PlainTcp
// sends from the calling thread to a receiving thread and waits for a one-byte answer. Spin does
// the waiting for FileTransfer and keeps Qt's events moving meanwhile. In both, the receiving
// folder is emptied with the timer paused.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    // The condition gets a last look, so a result that arrived during the final sleep still
    // counts.
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

// Stands in as the tick driver's parent where the ticks themselves need no further work.
class cNoTickParent : public cActionTickParent {
 public:
  void TickEvent() override {}
};

// The files of one benchmark in a temporary folder, and an empty folder to receive them.
struct sFiles {
  sFiles(int count, int size) {
    QDir(mRoot.path()).mkpath("out");
    QDir(mRoot.path()).mkpath("in");
    QByteArray data(size, '\0');
    // The multiplier is odd, so each run of 256 bytes holds every value once: 17, 148, 23 and so
    // on. For 10 MiB the product reaches about 1.37 billion, which still fits an int; sizes above
    // some 16 million bytes would not.
    for (int i = 0; i < size; ++i) data[i] = char(i * 131 + 17);
    for (int i = 0; i < count; ++i) {
      mPaths << mRoot.filePath(QString("out/f%1.bin").arg(i));
      QFile file(mPaths.back());
      file.open(QIODevice::WriteOnly);
      file.write(data);
    }
    // Widened before the multiplication, so that large counts and sizes do not overflow an int.
    mBytes = qint64(count) * size;
  }
  QString In() const { return mRoot.filePath("in"); }
  // Removes the previous iteration's copies, so each iteration creates its files anew.
  void ClearIn() const {
    QDir in(In());
    for (const QString& name : in.entryList(QDir::Files)) in.remove(name);
  }

  QTemporaryDir mRoot;
  QStringList mPaths;
  qint64 mBytes;
};

void FileTransfer(benchmark::State& state, int count, int size) {
  sFiles files(count, size);
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  cNetworkConnection* table = cNetworkConnection::Instance();
  std::unique_ptr<cVIDurTCPServer> server(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  // The port is read back from the server, so the server must exist first. The name given here is
  // the first part of the sender's destination, "Loop/Receiver", and the address leads back to
  // this process.
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Loop"), QString(),
                                          QStringLiteral("port:%1").arg(server->serverPort())});
  cSyscallThread syscall;
  cNoTickParent parent;
  tOwned<cVIDurFileReceiver> receiver;
  tOwned<cVIDurFileSender> sender;
  // The lambdas below are connected without a context object and run in whichever thread emits the
  // signal, while Spin reads the counters in this one.
  std::atomic<int> finished{0};
  std::atomic<int> errors{0};
  {
    cSyscallLocker lock;
    receiver.reset(new cVIDurFileReceiver("Receiver", files.In()));
    sender.reset(new cVIDurFileSender("Sender", "Loop/Receiver", NON_PARAMETER_BASE));
    QObject::connect(sender.get(), &cVIDurFileSenderBase::Finished, [&] { ++finished; });
    QObject::connect(sender.get(), &cVIDurFileSenderBase::errorEncountered, [&] { ++errors; });
  }
  std::unique_ptr<cActionTickDriver> ticks(new cActionTickDriver(&parent));
  syscall.StartSyscall();
  ticks->StartTimer();
  SyscallSetStartTicks(true);
  // Finding the destination happens before the loop and is not timed. After an error the loop body
  // is not entered, but the teardown below still runs.
  if (!Spin([&] { return sender->IsReady(); })) state.SkipWithError("destination not found");

  for (auto _ : state) {
    state.PauseTiming();
    files.ClearIn();
    // Must be cleared before sending, or the previous batch's count would end the wait at once.
    finished = 0;
    state.ResumeTiming();
    sender->SendFiles(files.mPaths);
    // Waits for as many Finished signals as there are files; an error ends the wait early.
    if (!Spin([&] { return finished == count || errors > 0; }) || errors > 0) {
      state.SkipWithError("transfer failed");
      // Leaves only the loop, so the threads and the registry are still shut down in order.
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * files.mBytes);
  state.counters["files"] = count;

  // Ticks stop first and the syscall thread next, so neither is running when the sender and
  // receiver are destroyed.
  SyscallSetStartTicks(false);
  ticks.reset();
  syscall.QuitSyscallAndWait();
  {
    cSyscallLocker lock;
    sender.reset();
    receiver.reset();
  }
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  server.reset();
  (void)table;
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
}

// One send may take only part of the data, so it repeats from where the last one stopped.
// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that ends the process.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A recv returns whatever has arrived, so it repeats until size bytes are in. A closed connection
// gives 0 and ends it with false, the buffer perhaps partly filled.
bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// The same files over one plain TCP connection: a 4-byte length, then the bytes, read
// from disk on one side and written to disk on the other.
void PlainTcp(benchmark::State& state, int count, int size) {
  sFiles files(count, size);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is still zero here, so the system picks a free one; getsockname writes it into
  // address for the connect below.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no listener");
    ::close(listener);
    return;
  }
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // One thread can connect and then accept, because the kernel completes the connection in the
  // listener's queue.
  const int server = ::accept(listener, nullptr, nullptr);
  // Without TCP_NODELAY a small file's bytes could be held back until the 4-byte length was
  // acknowledged.
  const int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

  for (auto _ : state) {
    state.PauseTiming();
    files.ClearIn();
    state.ResumeTiming();
    // Receiving needs its own thread: a 10 MiB file can exceed the socket buffers, and the sender
    // would then block with nobody reading.
    std::thread receiving([&] {
      std::vector<char> buffer;
      for (int i = 0; i < count; ++i) {
        // The length travels in the machine's own byte order, which works because both ends are
        // this process.
        quint32 bytes = 0;
        if (!ReadAll(server, reinterpret_cast<char*>(&bytes), 4)) return;
        buffer.resize(bytes);
        if (!ReadAll(server, buffer.data(), bytes)) return;
        QFile file(files.In() + QString("/f%1.bin").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(buffer.data(), bytes);
      }
      // Sent after the last file is written and closed, so the measured time covers the receiver's
      // work and not just the handing over of bytes to the socket.
      const char done = 1;
      WriteAll(server, &done, 1);
    });
    for (const QString& path : files.mPaths) {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      const QByteArray data = file.readAll();
      const quint32 bytes = quint32(data.size());
      WriteAll(client, reinterpret_cast<const char*>(&bytes), 4);
      WriteAll(client, data.constData(), size_t(data.size()));
    }
    char done = 0;
    ReadAll(client, &done, 1);
    // The thread uses this iteration's variables and the receiving folder, so it must end before
    // the folder is cleared again.
    receiving.join();
  }
  state.SetBytesProcessed(state.iterations() * files.mBytes);
  state.counters["files"] = count;
  ::close(client);
  ::close(server);
  ::close(listener);
}

void BM_FileTransfer_10MiB(benchmark::State& state) { FileTransfer(state, 1, 10 << 20); }
void BM_PlainTcp_10MiB(benchmark::State& state) { PlainTcp(state, 1, 10 << 20); }
// 4 << 10 is 4096 bytes, so a batch of 100 comes to 409600 bytes.
void BM_FileTransfer_100x4KiB(benchmark::State& state) { FileTransfer(state, 100, 4 << 10); }
void BM_PlainTcp_100x4KiB(benchmark::State& state) { PlainTcp(state, 100, 4 << 10); }

// Much of the work runs in other threads, so wall time is reported instead of this thread's CPU
// time.
BENCHMARK(BM_FileTransfer_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PlainTcp_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FileTransfer_100x4KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PlainTcp_100x4KiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
