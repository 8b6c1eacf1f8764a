// Hostile load against a real unit program on its own loopback address: peers that
// flood requests and never read, sockets that never say hello, frames announcing 4 MiB,
// and a stream of connects and disconnects, while one well-behaved client keeps asking
// and timing the answers. Watches the unit's resident memory throughout and after.
//
//   zmx_hostile_load --unit <VoskerUnit> [--address 127.x.y.z] [--full] [--ticks]
//
// Without --address the unit runs on an address of this process's own loopback network.
// The short form (default) takes seconds and asserts the behaviour with generous
// limits; --full runs the full sizes (40 flooding peers for 30 s, 100 never-hello
// sockets, 90 announced 4 MiB frames, 12,000 connects) and the tight limits (100 ms
// p99, +64 MB, back within 10 MB of idle). --ticks instead measures the unit's
// own tick timing with 100 subscribed clients, idle and during a scene-recall-sized
// burst. Prints its figures; exits 0 when every check held.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionBase.h"
#include "Support/TestAddresses.h"
#include "VIDurMessage.h"

namespace {

using Clock = std::chrono::steady_clock;
typedef std::vector<UBYTE> tBytes;

const UWORD kUnitPort = 51321;
// Set once in main before the unit starts and before threads exist, then only read, which is why
// the worker threads use it without a lock.
std::string gAddress;
// A plain int is enough because Check runs on the main thread only; the load, probe and sampling
// threads report through atomics or return values instead.
int gFailures = 0;

// A failed check is counted and the run goes on, so one run prints every figure and the clean-up
// after the checks is still reached.
void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok:  " : "FAIL:", what);
  if (!ok) ++gFailures;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The buffer is sized before packaging: payload plus the fixed V2 overhead. An empty payload is
// allowed and yields a bare frame, which BigFrames uses as a template for its forged header.
tBytes Frame(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE method, const tBytes& payload) {
  cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
  m.mConnectionId = 1;
  m.mDestination = destination;
  m.mSource = source;
  m.mMethod = method;
  if (!payload.empty()) std::copy(payload.begin(), payload.end(), m.GetDataBuffer());
  tBytes frame(payload.size() + VIDUR_V2_FRAME_OVERHEAD);
  cConnectionBase::PackageMessageV2(m, frame.data());
  return frame;
}

// The + 1 sends the terminating zero as part of the name, so "Mixer" makes a payload of 6 bytes.
tBytes FindRequest(const char* name, VX_NET_DATA_SCALE source) {
  tBytes payload(name, name + strlen(name) + 1);
  return Frame(0, source, M_REG_FIND_OBJECT, payload);
}

// The port goes in high byte first: 5000 is 0x1388, so bytes 5 and 6 become 0x13 and 0x88. Callers
// without a datagram socket pass 0.
tBytes Hello(UWORD udpPort) {
  return {0xE0, 0x00, 0x04, 0x01, 0x03, UBYTE(udpPort >> 8), UBYTE(udpPort), 0xE7, 0xE0, 0x00, 0x02, 0x04, 0x03, 0xE7};
}

// Returns -1 on failure with nothing left open, so callers need only test the sign. With blocking
// false the connect may still be in progress when the descriptor is returned, which is why
// EINPROGRESS is not a failure.
int Connect(bool blocking = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kUnitPort);
  inet_pton(AF_INET, gAddress.c_str(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  // Without TCP_NODELAY the kernel may hold back small writes while earlier data is
  // unacknowledged, and that delay would show up in the timed answers.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

// Loops because send may accept only part of the bytes. It expects a blocking socket: on a
// non-blocking one a full buffer returns false as well. After false, part of a frame may already
// be out, so the stream can no longer be used for further frames. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE.
bool SendAll(int fd, const tBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads exactly `size` bytes within timeoutMs.
bool ReadExactly(int fd, UBYTE* out, size_t size, int timeoutMs) {
  // One deadline covers the whole read, so a peer that trickles single bytes cannot extend it.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t done = 0;
  while (done < size) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the remaining time decides
    // whether to give up.
    if (::poll(&p, 1, left) <= 0) continue;
    const ssize_t n = ::recv(fd, out + done, size - done, 0);
    // Zero means the peer closed the connection; bytes already stored in the buffer are then an
    // incomplete answer.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Returns -1 when the process or its VmRSS line is gone. A line such as "VmRSS:   20480 kB" loses
// its label, is simplified to "20480 kB" and gives 20480.
long UnitRssKb(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/status").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  // Reads the file whole because files under /proc report a size of 0, which makes a loop on atEnd
  // stop at once.
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).simplified().split(' ').value(0).toLong();
  return -1;
}

// A client that completes the hello (with a datagram socket for keep-alives, so that
// supervision keeps it) and then talks V2.
class cClient {
public:
  // The order matters: the datagram socket is bound to port 0 so that the kernel picks a free one,
  // getsockname reads that port back, and only then can the hello announce it. After a failure the
  // sockets opened so far stay in the members until Close or the destructor.
  bool Open() {
    mUdp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ::bind(mUdp, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t size = sizeof(local);
    ::getsockname(mUdp, reinterpret_cast<sockaddr*>(&local), &size);
    mFd = Connect();
    if (mFd < 0 || !SendAll(mFd, Hello(ntohs(local.sin_port)))) return false;
    UBYTE ack[14];
    if (!ReadExactly(mFd, ack, sizeof(ack), 10000)) return false;
    // The acknowledgement carries the unit's own datagram port at the same place as our hello
    // does, high byte first: 0x13, 0x88 gives 5000. KeepAlive needs it, so Open must have
    // succeeded first.
    mUnitUdpPort = UWORD((ack[5] << 8) | ack[6]);
    return true;
  }
  // The result of sendto is ignored on purpose of repetition: callers send again about every 500
  // ms, so a single lost datagram is made up by the next.
  void KeepAlive() {
    static const UBYTE keepAlive[] = {0xE0, 0x00, 0x01, 0x03, 0xE7};
    sockaddr_in unit{};
    unit.sin_family = AF_INET;
    unit.sin_port = htons(mUnitUdpPort);
    inet_pton(AF_INET, gAddress.c_str(), &unit.sin_addr);
    ::sendto(mUdp, keepAlive, sizeof(keepAlive), 0, reinterpret_cast<sockaddr*>(&unit), sizeof(unit));
  }
  // Resetting both descriptors to -1 makes a second call harmless, such as the one from the
  // destructor; otherwise it could close a number the process has since reused. The object owns
  // its sockets, so it must not be copied.
  void Close() {
    if (mFd >= 0) ::close(mFd);
    if (mUdp >= 0) ::close(mUdp);
    mFd = mUdp = -1;
  }
  ~cClient() { Close(); }
  int mFd = -1;
  int mUdp = -1;
  UWORD mUnitUdpPort = 0;
};

// The well-behaved client: one find request every 10 ms, each answer timed.
class cProbe {
public:
  // Open runs on the calling thread; once the worker starts, mClient belongs to the worker alone.
  // After a successful Start, Stop must run before destruction, since destroying a joinable
  // std::thread terminates the program.
  bool Start() {
    if (!mClient.Open()) return false;
    mThread = std::thread([this] { Run(); });
    return true;
  }
  // Can take some 5 seconds, because a request already sent is waited for until its own time-out.
  void Stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  // Latencies (ms) since the last call, and how many requests went unanswered.
  std::vector<double> Take(int* unanswered = nullptr) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<double> taken;
    // Swapping under the lock empties the list without copying, so the worker is held up only
    // briefly and each latency is handed out once.
    taken.swap(mLatencies);
    // The count is reset only when the caller asks for it. A plain Take() therefore drops
    // latencies but leaves a miss to be reported by the next call that passes a pointer.
    if (unanswered) *unanswered = mUnanswered.exchange(0);
    return taken;
  }
  // Stays true until the first missing answer. After that the worker stops for good, because a
  // late reply would be taken for the answer to the next request.
  bool Alive() const { return !mBroken; }

private:
  void Run() {
    const tBytes request = FindRequest("DSP Simulator", 0x42);
    // 24 bytes are one whole find answer: the 19 bytes up to and including the length, a 4-byte
    // handle and the end byte, as Ask and Handle read it piece by piece.
    UBYTE reply[24];
    // Starting two seconds in the past makes the first round send a keep-alive at once.
    Clock::time_point lastKeepAlive = Clock::now() - std::chrono::seconds(2);
    while (!mStop && !mBroken) {
      if (Clock::now() - lastKeepAlive > std::chrono::milliseconds(500)) {
        mClient.KeepAlive();
        lastKeepAlive = Clock::now();
      }
      const Clock::time_point t0 = Clock::now();
      if (!SendAll(mClient.mFd, request) || !ReadExactly(mClient.mFd, reply, sizeof(reply), 5000)) {
        ++mUnanswered;
        mBroken = true;
        break;
      }
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mLatencies.push_back(Ms(Clock::now() - t0));
      }
      // The pause starts after the answer, so one request at most is outstanding and fewer than
      // about 100 go out per second; slow answers mean fewer samples.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  cClient mClient;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mBroken{false};
  std::atomic<int> mUnanswered{0};
  std::mutex mMutex;
  std::vector<double> mLatencies;
};

// Takes the values by copy so that sorting leaves the caller's order alone. The index is size
// times fraction, cut to a whole number and capped at the last element: for 5 values, 0.5 gives
// index 2, the median, and 1.0 gives 5, capped to 4, the maximum. An empty list gives 0.
double Percentile(std::vector<double> v, double fraction) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * fraction))];
}

// Runs the unit program with its data under a temporary folder; output to a file.
class cUnit {
public:
  explicit cUnit(const QString& program) {
    mProcess.setStandardOutputFile(mRoot.filePath("unit.log"));
    mProcess.setStandardErrorFile(mRoot.filePath("unit.err"));
    mProcess.start(program, {"--simulated-board", "ZMX_64", "--data-root", mRoot.path(), "--vidur-address",
                             QString::fromStdString(gAddress)});
    // The result is not checked here; if the program could not be started, WaitBooted finds it not
    // running and main prints the process error.
    mProcess.waitForStarted(30000);
  }
  ~cUnit() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      // SIGTERM gives the unit 30 s to shut down by itself before it is killed. The wait that
      // follows lets it be gone before its data folder is removed.
      if (!mProcess.waitForFinished(30000)) mProcess.kill();
      mProcess.waitForFinished(5000);
    }
  }
  // Booted once it answers a hello (its output goes to a file, buffered).
  bool WaitBooted(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && Running()) {
      const int fd = Connect();
      UBYTE ack[14];
      // Each attempt uses a fresh connection and waits up to 2 s for the full 14-byte
      // acknowledgement, since a port that accepts connections does not yet prove that the unit
      // answers.
      const bool up = fd >= 0 && SendAll(fd, Hello(0)) && ReadExactly(fd, ack, sizeof(ack), 2000);
      if (fd >= 0) ::close(fd);
      if (up) return true;
      QThread::msleep(200);
    }
    return false;
  }
  bool Running() { return mProcess.state() == QProcess::Running; }
  long Rss() { return UnitRssKb(mProcess.processId()); }

  // Declared before mProcess so that it is destroyed after it: the folder holds the unit's data
  // and both output files.
  QTemporaryDir mRoot;
  QProcess mProcess;
};

// Peak resident memory of the unit while `running` holds, sampled every 50 ms.
class cRssWatch {
public:
  // The thread runs from construction to destruction, so the scope of the object is the sampled
  // period. The unit must outlive it.
  explicit cRssWatch(cUnit& unit) : mUnit(unit), mThread([this] { Run(); }) {}
  ~cRssWatch() {
    mStop = true;
    mThread.join();
  }
  long Peak() const { return mPeak.load(); }

private:
  void Run() {
    while (!mStop) {
      // Load, compare and store need no lock because this thread is the only writer. A failed
      // reading of -1 never lowers the peak, which starts at 0.
      mPeak.store(std::max(mPeak.load(), mUnit.Rss()));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  cUnit& mUnit;
  std::atomic<bool> mStop{false};
  std::atomic<long> mPeak{0};
  // Must stay the last member: members are initialised in this order, and the thread starts using
  // mStop and mPeak as soon as it is constructed.
  std::thread mThread;
};

// RunHostile fills this by position, so a change in the order of the fields must be made there
// too.
struct sSizes {
  int floodPeers, floodSeconds, neverHello, neverHelloHoldMs, bigFrames, churn;
};

// Peers that say hello and then write requests as fast as the unit takes them, never
// reading a reply.
void Flood(int peers, int seconds) {
  // Each peer has its own thread and connection; the call returns once all have finished, so the
  // load is over when the phase takes its figures.
  std::vector<std::thread> threads;
  for (int i = 0; i < peers; ++i) {
    threads.emplace_back([seconds, i] {
      cClient client;
      if (!client.Open()) return;
      // Switched only after Open, whose SendAll expects a blocking socket. From here on a full
      // send buffer must not block, or the thread would miss its keep-alives and its end time.
      const int flags = ::fcntl(client.mFd, F_GETFL);
      ::fcntl(client.mFd, F_SETFL, flags | O_NONBLOCK);
      tBytes burst;
      // Each peer uses its own source number: 0x100 for the first, 0x101 for the next.
      const tBytes request = FindRequest("Mixer", VX_NET_DATA_SCALE(0x100 + i));
      while (burst.size() < 64 * 1024) burst.insert(burst.end(), request.begin(), request.end());
      const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
      Clock::time_point lastKeepAlive = Clock::now();
      size_t offset = 0;
      while (Clock::now() < end) {
        if (Clock::now() - lastKeepAlive > std::chrono::milliseconds(500)) {
          client.KeepAlive();
          lastKeepAlive = Clock::now();
        }
        const ssize_t n = ::send(client.mFd, burst.data() + offset, burst.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
          // A partial send may stop inside a request, so the next one resumes at exactly that
          // byte. The burst holds whole requests only, so wrapping to 0 keeps the stream well
          // formed: in a 100-byte burst at offset 80, a send of 20 continues at 0.
          offset = (offset + size_t(n)) % burst.size();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          break;  // dropped by the unit
        } else {
          // The buffer is full because the unit is not taking more; the short sleep avoids
          // spinning on the processor, which would slow the unit and the timed client.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

// Sockets that connect and say nothing; true when the unit closed every one it served
// within the hello time-out (checked only when holdMs is beyond it).
int NeverHello(int count, int holdMs) {
  // The result is a count, not a flag. Failed connects stay in the list as -1 and are skipped, so
  // they never count as closed.
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(Connect());
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  int closedByUnit = 0;
  for (int fd : fds) {
    if (fd < 0) continue;
    UBYTE byte;
    // A look without waiting: 0 means the unit closed the connection, EAGAIN that it is still
    // open, and other errors such as a reset count as closed too.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closedByUnit;
    ::close(fd);
  }
  return closedByUnit;
}

// Connections that announce a 4 MiB frame, send its first 64 KiB and stall.
void BigFrames(int count, int holdMs) {
  std::vector<int> fds;
  // The hello goes in front of the forged frame in the same write, so the frame arrives on a
  // connection that has introduced itself.
  tBytes start = Hello(0);
  const tBytes header = Frame(1, 2, PARAMETER_BASE, {});
  tBytes announced(header.begin(), header.end() - 1);  // without the end byte
  // Written over the zero length of the template, high byte first: 4 MiB is 0x00400000, so bytes
  // 15 to 18 become 00 40 00 00. Ask reads the length from the same offsets.
  const ULONG length = 4u * 1024u * 1024u;
  announced[15] = UBYTE(length >> 24);
  announced[16] = UBYTE(length >> 16);
  announced[17] = UBYTE(length >> 8);
  announced[18] = UBYTE(length);
  start.insert(start.end(), announced.begin(), announced.end());
  // Filler for the first 65,536 payload bytes; the other 4,128,768 never come, so the unit is left
  // waiting in the middle of a frame.
  start.resize(start.size() + 64 * 1024, 0x55);
  for (int i = 0; i < count; ++i) {
    const int fd = Connect();
    if (fd < 0) continue;
    SendAll(fd, start);
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  for (int fd : fds) ::close(fd);
}

// Connects and disconnects `count` times from four threads; half say hello first.
void Churn(int count) {
  std::atomic<int> left{count};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&left] {
      const tBytes hello = Hello(0);
      // fetch_sub returns the value before the subtraction, so the four threads share exactly
      // count attempts between them; a failed connect uses one up as well. The counter ends below
      // zero, which does no harm.
      while (left.fetch_sub(1) > 0) {
        const int fd = Connect();
        if (fd < 0) continue;
        // Other threads may have changed the counter since the subtraction above, so the half is
        // approximate.
        if (left.load() % 2 == 0) SendAll(fd, hello);
        ::close(fd);
      }
    });
  }
  for (std::thread& t : threads) t.join();
}

// The loads run one after another against the same unit while the probe keeps asking, so later
// phases also meet whatever the earlier ones left behind. Returns the failures of the whole
// process.
int RunHostile(cUnit& unit, bool full) {
  const sSizes sizes = full ? sSizes{40, 30, 100, 12000, 90, 12000} : sSizes{8, 3, 30, 1500, 10, 400};
  const double p99Limit = full ? 100.0 : 2000.0;
  // In kB, like Rss. At full size the announced frames add up to 90 x 4 = 360 MiB while under 6
  // MiB is really sent, so a unit that filled memory by announced length would break the 64 MiB
  // limit.
  const long growthLimitKb = full ? 64 * 1024 : 512 * 1024;

  cProbe probe;
  Check(probe.Start(), "well-behaved client connected");
  std::this_thread::sleep_for(std::chrono::seconds(full ? 5 : 1));
  // Throws away the warm-up latencies. The baseline is read with the probe already connected, so
  // its own cost is not counted as growth.
  probe.Take();
  const long idleKb = unit.Rss();
  std::printf("idle RSS %.1f MB\n", double(idleKb) / 1024.0);

  std::vector<double> latencies;
  int unanswered = 0;
  // The watch lives until the end of the lambda, so its peak covers the load and the evaluation.
  // Take hands over only the latencies of this phase, as the previous call emptied the list; they
  // are also gathered for the overall figures.
  auto phase = [&](const char* name, const std::function<void()>& load) {
    cRssWatch watch(unit);
    const Clock::time_point start = Clock::now();
    load();
    int missed = 0;
    std::vector<double> l = probe.Take(&missed);
    unanswered += missed;
    std::printf("%-14s %6.1f s  answers %5zu  p50 %6.2f ms  p99 %7.2f ms  max %7.2f ms  peak RSS +%.1f MB\n", name,
                Ms(Clock::now() - start) / 1000.0, l.size(), Percentile(l, 0.5), Percentile(l, 0.99),
                Percentile(l, 1.0), double(watch.Peak() - idleKb) / 1024.0);
    latencies.insert(latencies.end(), l.begin(), l.end());
    Check(watch.Peak() - idleKb < growthLimitKb, (std::string(name) + ": unit memory within its limit").c_str());
    Check(unit.Running(), (std::string(name) + ": unit still running").c_str());
  };
  phase("flood", [&] { Flood(sizes.floodPeers, sizes.floodSeconds); });
  int closed = 0;
  phase("never-hello", [&] { closed = NeverHello(sizes.neverHello, sizes.neverHelloHoldMs); });
  // Holds for the full form only (12,000 ms); the short form holds 1,500 ms, too short to expect
  // the unit to have closed anything.
  if (sizes.neverHelloHoldMs > 10000) {
    std::printf("never-hello sockets closed by the unit: %d of %d\n", closed, sizes.neverHello);
    Check(closed == sizes.neverHello, "every never-hello socket closed (served after the time-out, or refused)");
  }
  phase("4 MiB frames", [&] { BigFrames(sizes.bigFrames, full ? 5000 : 1000); });
  phase("churn", [&] { Churn(sizes.churn); });

  // After the load: memory goes back.
  QElapsedTimer settle;
  settle.start();
  long afterKb = unit.Rss();
  // Stops as soon as growth is within 10,240 kB, or when the time is up. The short form only
  // prints the result.
  while (settle.elapsed() < (full ? 30000 : 5000) && afterKb - idleKb > 10 * 1024) {
    QThread::msleep(500);
    afterKb = unit.Rss();
  }
  std::printf("RSS after the load %.1f MB (idle %.1f MB, %+.1f MB) after %.1f s\n", double(afterKb) / 1024.0,
              double(idleKb) / 1024.0, double(afterKb - idleKb) / 1024.0, double(settle.elapsed()) / 1000.0);
  if (full) Check(afterKb - idleKb <= 10 * 1024, "unit memory back within 10 MB of idle");
  // Stopped before the last Take so that no answer can be added afterwards; that list holds the
  // answers given while memory settled.
  probe.Stop();
  const std::vector<double> last = probe.Take();
  latencies.insert(latencies.end(), last.begin(), last.end());
  std::printf("well-behaved client: %zu answers, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencies.size(),
              Percentile(latencies, 0.5), Percentile(latencies, 0.99), Percentile(latencies, 1.0));
  // The count covers misses during the phases. Alive covers the time after them, because the last
  // Take does not fetch the count.
  Check(probe.Alive() && unanswered == 0, "every request of the well-behaved client answered");
  Check(Percentile(latencies, 0.99) <= p99Limit, "well-behaved client p99 within its limit");
  Check(unit.Running(), "unit still running at the end");
  return gFailures;
}

// Sends a request and returns the payload of its answer (false: none within 5 s).
bool Ask(cClient& client, const tBytes& request, tBytes& payload) {
  if (!SendAll(client.mFd, request)) return false;
  UBYTE header[19];
  if (!ReadExactly(client.mFd, header, sizeof(header), 5000)) return false;
  const ULONG length = (ULONG(header[15]) << 24) | (ULONG(header[16]) << 16) | (ULONG(header[17]) << 8) | header[18];
  // One byte more than the announced length is read to consume the end byte, then cut off again;
  // left in the stream, it would shift every later header. A handle answer has length 4: 5 bytes
  // are read and 4 kept.
  payload.resize(length + 1);
  return ReadExactly(client.mFd, payload.data(), payload.size(), 5000) && (payload.resize(length), true);
}

// Reads four bytes high byte first without a bounds check; callers verify the payload size
// beforehand.
ULONG Be32(const tBytes& b, size_t at) {
  return (ULONG(b[at]) << 24) | (ULONG(b[at + 1]) << 16) | (ULONG(b[at + 2]) << 8) | ULONG(b[at + 3]);
}

// Any answer whose payload is not exactly 4 bytes counts as not found, and handle then keeps its
// old value.
bool Handle(cClient& client, const char* name, ULONG& handle) {
  tBytes payload;
  if (!Ask(client, FindRequest(name, 0x42), payload) || payload.size() != 4) return false;
  handle = Be32(payload, 0);
  return true;
}

// Tick timing read from the unit's own counters over `seconds`.
void TickFigures(cClient& control, ULONG simulator, const char* what, const std::function<void()>& load) {
  tBytes payload;
  // The answer is not evaluated, but waiting for it keeps it from being mistaken for the answer to
  // request 270 below.
  Ask(control, Frame(simulator, 0x42, 271, {}), payload);
  load();
  // The answer must be six 4-byte values. They are not in the printed order: the maximum sits at
  // offset 12, before p50 at 16 and p99 at 20.
  if (!Ask(control, Frame(simulator, 0x42, 270, {}), payload) || payload.size() != 24) {
    Check(false, "tick timing read");
    return;
  }
  std::printf("%-32s ticks %lu  skipped %lu  later than 2 ms %lu  p50 %lu us  p99 %lu us  max %lu us\n", what,
              (unsigned long)Be32(payload, 0), (unsigned long)Be32(payload, 4), (unsigned long)Be32(payload, 8),
              (unsigned long)Be32(payload, 16), (unsigned long)Be32(payload, 20), (unsigned long)Be32(payload, 12));
  Check(Be32(payload, 4) == 0, (std::string(what) + ": no tick skipped").c_str());
  Check(Be32(payload, 20) <= 2000, (std::string(what) + ": tick lateness p99 <= 2 ms").c_str());
}

int RunTicks() {
  cClient control;
  Check(control.Open(), "control client connected");
  ULONG simulator = 0, repeater = 0, mixer = 0;
  Check(Handle(control, "DSP Simulator", simulator) && Handle(control, "Metering Repeater", repeater) &&
            Handle(control, "Mixer", mixer),
        "objects found");
  // 99 more clients, each subscribed to 64 meter parameters of the repeater.
  std::vector<std::unique_ptr<cClient>> clients;
  for (int i = 0; i < 99; ++i) {
    clients.emplace_back(new cClient);
    // The failed client stays in the list and the run goes on with fewer subscribers.
    if (!clients.back()->Open()) break;
    tBytes subscriptions;
    for (ULONG p = 0; p < 64; ++p) {
      tBytes payload(16, 0);
      const ULONG method = 4104 + p;
      for (int k = 0; k < 4; ++k) {
        // Writes three 4-byte values, high byte first, at offsets 2, 6 and 10; the other bytes
        // stay 0. For p = 0 the method is 4104 = 0x1008, giving 00 00 10 08 twice. The 0x500 in
        // front matches the source of the frame.
        payload[2 + k] = UBYTE(0x500 >> (24 - 8 * k));
        payload[6 + k] = UBYTE(method >> (24 - 8 * k));
        payload[10 + k] = UBYTE(method >> (24 - 8 * k));
      }
      const tBytes frame = Frame(repeater, 0x500, M_OBJECT_ADD_TO_INFORM_LIST, payload);
      subscriptions.insert(subscriptions.end(), frame.begin(), frame.end());
    }
    SendAll(clients.back()->mFd, subscriptions);
  }
  Check(clients.size() == 99 && clients.back()->mFd >= 0, "100 clients connected and subscribed");
  // Subscribers read what they are sent, and keep their connections supervised.
  std::atomic<bool> stop{false};
  // One thread serves all subscribers and uses the list by reference, so the list must not change
  // until the join. It also sends the keep-alives of the control client, whose TCP socket stays
  // with the main thread.
  std::thread readers([&] {
    std::vector<UBYTE> sink(1 << 16);
    Clock::time_point lastKeepAlive = Clock::now();
    while (!stop) {
      std::vector<pollfd> fds;
      // Rebuilt each round; poll ignores a negative descriptor, so a client that never connected
      // does no harm here.
      for (auto& c : clients) fds.push_back(pollfd{c->mFd, POLLIN, 0});
      // The 50 ms limit bounds how long a stop request or a due keep-alive has to wait when
      // nothing arrives.
      if (::poll(fds.data(), fds.size(), 50) > 0)
        for (pollfd& p : fds)
          if (p.revents & POLLIN) ::recv(p.fd, sink.data(), sink.size(), MSG_DONTWAIT);
      if (Clock::now() - lastKeepAlive > std::chrono::milliseconds(500)) {
        for (auto& c : clients) c->KeepAlive();
        control.KeepAlive();
        lastKeepAlive = Clock::now();
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  TickFigures(control, simulator, "100 subscribed clients, idle", [] { std::this_thread::sleep_for(std::chrono::seconds(10)); });
  // The burst: 8192 send levels and every input and zone gain and mute of "Mixer",
  // 8448 parameter messages, from one client, five times.
  tBytes burst;
  auto add = [&](ULONG method, tBytes value) {
    const tBytes frame = Frame(mixer, 0x43, method, value);
    burst.insert(burst.end(), frame.begin(), frame.end());
  };
  // The 8192 messages go over 4096 methods twice. The value's low byte repeats every 256, so k = 5
  // and k = 4101 both send 0x05 to method 0x2005.
  for (ULONG k = 0; k < 8192; ++k) add(0x2000 + k % 4096, {0x70, UBYTE(k)});  // send levels
  // Four messages for each of 64 channels make 256, which with the 8192 above gives 8448.
  for (ULONG c = 0; c < 64; ++c) {
    add(0x7000 + c, {0x70, 0x00});  // input gain
    add(0x7100 + c, {0x70, 0x00});  // zone gain
    add(0x7080 + c, {0x00, 0x00});  // input mute
    add(0x71C0 + c, {0x00, 0x00});  // zone mute
  }
  TickFigures(control, simulator, "scene-recall-sized bursts", [&] {
    for (int round = 0; round < 5; ++round) {
      SendAll(control.mFd, burst);
      // Spreads the five bursts over about 10 s, the same span as the idle measurement.
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
  });
  // Must be reached on every path once the readers run: leaving earlier would destroy a joinable
  // thread, and with it the program.
  stop = true;
  readers.join();
  return gFailures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString program;
  bool full = false, ticks = false;
  // Unknown options, and options that lack their value, are skipped without a message; a missing
  // unit path is caught by the usage check.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--unit" && i + 1 < argc) program = QString::fromLocal8Bit(argv[++i]);
    else if (option == "--address" && i + 1 < argc) gAddress = argv[++i];
    else if (option == "--full") full = true;
    else if (option == "--ticks") ticks = true;
  }
  if (gAddress.empty()) gAddress = nTestAddresses::HostText(19);
  // Only loopback addresses are accepted, so the flood cannot be pointed at another machine.
  if (program.isEmpty() || gAddress.compare(0, 4, "127.") != 0) {
    std::fprintf(stderr, "usage: %s --unit <program> [--address 127.x.y.z] [--full] [--ticks]\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  cUnit unit(program);
  if (!unit.WaitBooted(120000)) {
    // Shows the last 2000 bytes of the unit's output. It has to be read here, because the folder
    // disappears with the cUnit object on return.
    QFile log(unit.mRoot.filePath("unit.log"));
    log.open(QIODevice::ReadOnly);
    std::printf("FAIL: the unit did not boot (%s): %s\n", unit.mProcess.errorString().toLocal8Bit().constData(),
                log.readAll().right(2000).constData());
    return 1;
  }
  const int failures = ticks ? RunTicks() : RunHostile(unit, full);
  // Reduced to 0 or 1 because an exit status keeps only 8 bits: 256 failures returned directly
  // would read as success.
  return failures == 0 ? 0 : 1;
}
