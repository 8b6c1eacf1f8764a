// Connection table on 127.0.0.1:
//  - accepting 100 connections: time until every connection's thread serves its socket,
//    threads and resident memory of the process afterwards;
//  - keep-alive supervision of 100 connections: CPU time of the two keep-alive threads;
//  - one parameter change fanned out to 10 subscribers over TCP and to 100 local
//    subscribers: latency from the change to the last inform (p50/p99);
//  - 40 peers flooding a unit program with requests and never reading the replies: a
//    well-behaved client's round trip (p50/p99) and the unit's resident memory before,
//    at its highest during and after the flood.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConnectionBase.h"
#include "ConnectionThreads.h"
#include "MachineLoad.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits while still running this thread's Qt events, which the sockets and the server created on
// it depend on. The condition is tested before the first sleep, so a true one returns at once, and
// once more after the timeout, so a late success still counts. The 200 microsecond sleep limits
// how finely a wait can be timed.
bool Spin(const std::function<bool()>& condition, int timeoutMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

// Value of a "Key:  N kB" line of /proc/self/status.
long StatusValue(const char* key) {
  // The key includes its colon: for "VmRSS:", a line "VmRSS:    5120 kB" becomes "5120 kB" once
  // simplified and gives 5120. A file that can't be opened or a key that isn't there gives -1.
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(int(strlen(key))).simplified().split(' ').value(0).toLong();
  }
  return -1;
}

// CPU seconds of the threads whose name starts with prefix (scheduler run time), and
// how many such threads there are.
double ThreadCpuSeconds(const QString& prefix, int* threads = nullptr) {
  // Adds up over the threads alive at this moment, so a caller measures an interval by subtracting
  // two readings. The kernel cuts thread names to 15 characters, which a prefix has to fit.
  double total = 0;
  int count = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    // A thread may end between the listing and the opening of its files; it is then left out.
    if (!comm.open(QIODevice::ReadOnly) || !QString::fromLatin1(comm.readAll()).startsWith(prefix)) continue;
    QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
    if (!schedstat.open(QIODevice::ReadOnly)) continue;
    // The first field of schedstat is the time spent on the CPU in nanoseconds.
    total += double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    ++count;
  }
  if (threads) *threads = count;
  return total;
}

// A network stack of one program: router, syscall thread, table and TCP server.
class cStack {
public:
  // Port 0 lets the system pick a free port. The server therefore has to exist before the unit
  // "Loop" is entered in the finder, since that entry carries the port that Loop() will connect
  // to. The syscall thread starts last, when all it may use is in place.
  explicit cStack(int keepAlivePeriodMs) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    mTable = cNetworkConnection::Instance();
    mTable->InitialiseLostComms(keepAlivePeriodMs);
    mServer.reset(new cVIDurTCPServer(nullptr, 0, QHostAddress(QHostAddress::LocalHost)));
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Loop"), QString(),
                                            QStringLiteral("port:%1").arg(mServer->serverPort())});
    mSyscall.StartSyscall();
  }
  // Taken down in reverse: the syscall thread is stopped and waited for first, so it no longer
  // runs while the finder, the server and the table are deleted.
  ~cStack() {
    mSyscall.QuitSyscallAndWait();
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    mServer.reset();
    mTable->UninitialiseLostComms();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }
  // Opens a connection to the own server; returns the client side's id once both
  // sides have agreed V2 frames.
  UWORD Loop() {
    const UWORD id = mTable->OutgoingRemoteConnection("Loop");
    // Both ends of a loop connection are entries of this one table, so an odd count means the
    // accepted end is still missing. A third call, for example, takes the count from 4 to 5 and
    // then to 6.
    Spin([&] { return mTable->IsConnectionVIDurV2(id) && mTable->GetNumberOfConnections() % 2 == 0; });
    return id;
  }
  // Counts on a new table whose connections got the ids 1 to count. A controller without a remote
  // address has not taken over its socket yet, so it is not yet serving.
  bool AllServed(int count) {
    for (UWORD id = 1; id <= count; ++id) {
      cConnectionThreadControllerBase* controller = mTable->GetConnectionThreadFromConnectionID(id);
      if (!controller || controller->GetRemoteAddress().isNull()) return false;
    }
    return true;
  }

  cNetworkConnection* mTable;
  std::unique_ptr<cVIDurTCPServer> mServer;
  cSyscallThread mSyscall;
};

void BM_Accept100Connections(benchmark::State& state) {
  // Read before the stack exists, so threads_added includes the stack's own threads. The memory
  // baseline is read after the stack is built, so rss_added_MB covers the connections and the
  // client sockets, which live in this process too.
  const long threadsBefore = StatusValue("Threads:");
  long threads = 0, rss = 0, rssBefore = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cStack stack(1000);
    rssBefore = StatusValue("VmRSS:");
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) {
      clients.emplace_back(new QTcpSocket());
      // Returns before the connection is made; the handshakes finish while Spin runs the event
      // loop.
      clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), stack.mServer->serverPort());
    }
    if (!Spin([&] { return stack.AllServed(100); })) state.SkipWithError("not all connections served");
    state.PauseTiming();
    threads = StatusValue("Threads:");
    rss = StatusValue("VmRSS:");
    clients.clear();
    // Waits until the closed connections have left the table and their threads have retired, so
    // the next iteration does not count leftovers.
    Spin([&] { return stack.mTable->GetNumberOfConnections() == 0 && stack.mTable->GetNumberOfRetiringConnections() == 0; });
    state.ResumeTiming();
  }
  state.counters["threads"] = double(threads);
  state.counters["threads_added"] = double(threads - threadsBefore);
  state.counters["rss_MB"] = double(rss) / 1024.0;
  state.counters["rss_added_MB"] = double(rss - rssBefore) / 1024.0;
}

// 50 connections to the own server: 100 supervised connection ends, each sending and
// receiving one keep-alive per second.
void BM_KeepAliveCpu100Connections(benchmark::State& state) {
  double cpu = 0, seconds = 0;
  int threads = 0, supervised = 0;
  for (auto _ : state) {
    cStack stack(1000);
    // Each call adds two ends to the table, so 50 calls give the 100 connections.
    for (int i = 0; i < 50; ++i) stack.Loop();
    QThread::msleep(1500);  // every connection registered and supervised
    const double before = ThreadCpuSeconds(QStringLiteral("LostComms"));
    QElapsedTimer timer;
    timer.start();
    // A plain wait of five seconds that keeps Qt events running; the ten-second limit only has to
    // be longer than that.
    Spin([&] { return timer.elapsed() >= 5000; }, 10000);
    cpu = ThreadCpuSeconds(QStringLiteral("LostComms"), &threads) - before;
    seconds = double(timer.elapsed()) / 1000.0;
    supervised = stack.mTable->GetNumberOfConnections();
  }
  // CPU time per second of wall time: 0.010 s used over 5 s gives 2 ms per second.
  state.counters["keepalive_cpu_ms_per_s"] = cpu * 1000.0 / seconds;
  state.counters["keepalive_threads"] = threads;
  state.counters["connections"] = supervised;
}

// Records when the last of `expected` informs arrived.
class cFanOut {
public:
  // Has to be called before the change is sent; an inform that arrived earlier would be wiped from
  // the count.
  void Arm(int expected) {
    std::lock_guard<std::mutex> lock(mMutex);
    mExpected = expected;
    mArrived = 0;
  }
  void Arrived() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the inform that completes the count sets the time, so a surplus one can't move it.
    if (++mArrived == mExpected) {
      mLast = Clock::now();
      mDone.notify_all();
    }
  }
  Clock::time_point Wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate also covers the case where all informs came in before the wait began, when no
    // further notification would follow.
    mDone.wait_for(lock, std::chrono::seconds(10), [&] { return mArrived >= mExpected; });
    return mLast;
  }

private:
  std::mutex mMutex;
  std::condition_variable mDone;
  int mExpected = 0;
  int mArrived = 0;
  Clock::time_point mLast;
};

// Reports just the informs of the one parameter to the shared counter; other messages get the base
// class's normal handling.
class cSubscriber : public cNetObject {
public:
  cSubscriber(const char* name, cFanOut* fanOut) : cNetObject(name, 1), mFanOut(fanOut) {}
  ~cSubscriber() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == PARAMETER_BASE)
      mFanOut->Arrived();
    else
      cNetObject::EntrypointMessage(message);
  }

private:
  cFanOut* mFanOut;
};

// Turns one incoming change of the parameter into an inform to each subscriber. This fan-out is
// what the latency measures.
class cSource : public cNetObject {
public:
  cSource() : cNetObject("Fan Source", 1) {}
  ~cSource() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == PARAMETER_BASE)
      InformOtherObjects(message);
    else
      cNetObject::EntrypointMessage(message);
  }
};

// Measures from just before the change is sent until the last subscriber has been informed. Over
// TCP each subscriber is registered behind a connection of its own, which leads back into this
// same program, so an inform crosses the socket before it reaches its object.
void FanOut(benchmark::State& state, int subscribers, bool overTcp) {
  cStack stack(1000);
  cFanOut fanOut;
  std::vector<UWORD> connections;
  if (overTcp)
    for (int i = 0; i < subscribers; ++i) connections.push_back(stack.Loop());
  std::unique_ptr<cSource> source;
  std::vector<std::unique_ptr<cSubscriber>> subs;
  {
    // The syscall thread is already running, so objects are created and subscribed under the lock.
    cSyscallLocker locker;
    source.reset(new cSource());
    for (int i = 0; i < subscribers; ++i) {
      subs.emplace_back(new cSubscriber(("Subscriber " + std::to_string(i)).c_str(), &fanOut));
      const UWORD connection = overTcp ? connections[size_t(i)] : LOCAL_CONNECTION_ID;
      // Subscribed directly at the source instead of by message, so no request has to be waited
      // for before the first round.
      source->AddObjectToInformList(connection, subs.back()->GetHandle(), PARAMETER_BASE, PARAMETER_BASE, 0, 0, false);
    }
  }
  cVIDurMessage change(2);
  change.mConnectionId = LOCAL_CONNECTION_ID;
  change.mDestination = source->GetHandle();
  change.mSource = 0;
  change.mMethod = PARAMETER_BASE;

  std::vector<double> latencies;
  UWORD value = 0;
  for (auto _ : state) {
    fanOut.Arm(subscribers);
    // A new value each round, so no round repeats the one before it.
    change.SetDataBufferUWORD(++value, 0);
    const Clock::time_point start = Clock::now();
    SyscallSendMessage(change);
    const Clock::time_point last = fanOut.Wait();
    latencies.push_back(std::chrono::duration<double, std::micro>(last - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    // Taken by position in the sorted list: with 2000 rounds p50 is entry 1000 and p99 entry 1980,
    // which leaves 19 slower ones above it.
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  // The subscribers and the source unregister under the lock. As the last local declared, the
  // locker is released before the stack's destructor waits for the syscall thread.
  cSyscallLocker locker;
  subs.clear();
  source.reset();
}

void BM_FanOut10SubscribersOverTcp(benchmark::State& state) { FanOut(state, 10, true); }
void BM_FanOut100LocalSubscribers(benchmark::State& state) { FanOut(state, 100, false); }

// ---------------------------------------------------------------------------
// Hostile peers

// A simulated 32-channel unit program on its own data root, on a free port.
class cUnitProgram {
public:
  // Starts the program on port 0 and learns the real port from its output. The output goes to a
  // file that is read again every 50 ms until both the port and the boot message are there, the
  // program ends or two minutes pass. mPort stays 0 if no port was printed, which callers take as
  // a failed start.
  cUnitProgram() {
    const QString output = mRoot.path() + "/unit-output.txt";
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.setStandardOutputFile(output);
    mProcess.start(ZMX_BRINDEL_UNIT_PROGRAM,
                   {"--simulated-board", "ZMX_32", "--data-root", mRoot.path(), "--vidur-port", "0"});
    mProcess.waitForStarted(10000);
    QElapsedTimer timer;
    timer.start();
    while (!(mOutput.contains("[UNIT PORT] ") && mOutput.contains("Booted in:  ")) &&
           mProcess.state() != QProcess::NotRunning && timer.elapsed() < 120000) {
      QThread::msleep(50);
      QFile file(output);
      if (file.open(QIODevice::ReadOnly)) mOutput = file.readAll();
    }
    const int at = mOutput.indexOf("[UNIT PORT] ");
    // 12 is the length of the marker with its space. In "[UNIT PORT] 40123" at offset 0 the line
    // ends at 17, so 17 - 0 - 12 = 5 characters are read.
    if (at >= 0) mPort = quint16(mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).trimmed().toUInt());
  }
  ~cUnitProgram() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      // The program gets 20 seconds to end by itself after the signal before it is killed.
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
    }
  }
  // Resident memory in kB.
  long RssKb() {
    QFile file(QStringLiteral("/proc/%1/status").arg(mProcess.processId()));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).simplified().split(' ').value(0).toLong();
    return -1;
  }
  bool Running() const { return mProcess.state() == QProcess::Running; }

  QTemporaryDir mRoot;
  QProcess mProcess;
  QByteArray mOutput;
  quint16 mPort = 0;
};

// A VIDur peer on raw sockets speaking V1 frames: hello, keep-alives, requests, replies.
class cRawVIDurPeer {
public:
  struct sFrame {
    UWORD mMethod;
    QByteArray mPayload;
  };
  // The UDP socket is bound first because the hello has to carry its port. The answer carries the
  // unit's UDP port in the same place, and KeepAlive() sends there.
  bool Connect(quint16 port) {
    if (!mUdp.bind(QHostAddress(QHostAddress::LocalHost), 0)) return false;
    mTcp.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!mTcp.waitForConnected(10000)) return false;
    // The length is given explicitly because the literal contains a zero byte, which would
    // otherwise end the string.
    QByteArray hello("\xE0\x00\x04\x01\x03", 5);
    hello.append(char(mUdp.localPort() >> 8)).append(char(mUdp.localPort() & 0xFF)).append('\xE7');
    mTcp.write(hello);
    return Wait([this] {
      mIn.append(mTcp.readAll());
      const int at = mIn.indexOf(QByteArray("\xE0\x00\x04\x02\x03", 5));
      // The answer may arrive in pieces, so nothing is used until all 8 bytes are in. Later bytes
      // stay in mIn for TakeFrame().
      if (at < 0 || mIn.size() < at + 8) return false;
      mUnitUdpPort = quint16((UBYTE(mIn[at + 5]) << 8) | UBYTE(mIn[at + 6]));
      mIn.remove(0, at + 8);
      return true;
    }, 10000);
  }
  void KeepAlive() {
    // The datagrams received so far are read and thrown away, so they don't pile up over a long
    // run.
    mUdp.writeDatagram(QByteArray("\xE0\x00\x01\x03\xE7", 5), QHostAddress(QHostAddress::LocalHost), mUnitUdpPort);
    while (mUdp.hasPendingDatagrams()) mUdp.receiveDatagram(64);
  }
  static QByteArray Frame(UWORD destination, UWORD method, const QByteArray& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (int k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(UBYTE(payload[k]), VX_NET_DATA_SCALE(k));
    m.mConnectionId = 0;
    m.mDestination = destination;
    m.mSource = 1;
    m.mMethod = method;
    // PackageMessage writes the whole frame into this buffer, so it is sized for the payload and
    // the frame's overhead beforehand.
    QByteArray frame(int(payload.size() + VIDUR_V1_FRAME_OVERHEAD), 0);
    cConnectionBase::PackageMessage(m, reinterpret_cast<UBYTE*>(frame.data()));
    return frame;
  }
  // The next V1 frame received, utility frames skipped.
  bool TakeFrame(sFrame& frame) {
    // Adds what has arrived to mIn and cuts one frame off its front. When a frame is incomplete it
    // returns false and keeps the bytes, so the next call continues from there.
    mIn.append(mTcp.readAll());
    for (;;) {
      int at = 0;
      while (at < mIn.size() && UBYTE(mIn[at]) != VIDUR_V1_START_BYTE && UBYTE(mIn[at]) != VIDUR_UTIL_START_BYTE) ++at;
      // Bytes before the next start byte are dropped, which brings the reader back into step with
      // the stream.
      mIn.remove(0, at);
      if (mIn.size() < 3) return false;
      if (UBYTE(mIn[0]) == VIDUR_UTIL_START_BYTE) {
        const int length = (UBYTE(mIn[1]) << 8) | UBYTE(mIn[2]);
        if (mIn.size() < length + 4) return false;
        // A utility frame is its payload plus 4 bytes: the start byte, two length bytes and the
        // end byte.
        mIn.remove(0, length + 4);
        continue;
      }
      // The length sits in bytes 9 and 10, so 11 bytes are needed before it can be read. The
      // payload follows and one end byte closes the frame: 5 payload bytes make a frame of 17.
      if (mIn.size() < 11) return false;
      const int length = (UBYTE(mIn[9]) << 8) | UBYTE(mIn[10]);
      if (mIn.size() < length + 12) return false;
      frame.mMethod = UWORD((UBYTE(mIn[7]) << 8) | UBYTE(mIn[8]));
      frame.mPayload = mIn.mid(11, length);
      mIn.remove(0, length + 12);
      return true;
    }
  }
  // The unit's handle of an object; 0 when not found.
  UWORD Find(const QByteArray& name) {
    // Takes the next frame as the answer, so no other request may be outstanding on this peer.
    mTcp.write(Frame(0, M_REG_FIND_OBJECT, name + '\0'));
    sFrame reply{0, {}};
    // The handle in 16 bits on a V1 connection.
    if (!Wait([&] { return TakeFrame(reply); }, 10000) || reply.mMethod != M_REPLY_OK || reply.mPayload.size() < 2)
      return 0;
    // The handle is the last two bytes of the payload, high byte first: 0x01 0x2C is 300.
    const int at = reply.mPayload.size() - 2;
    return UWORD((UBYTE(reply.mPayload[at]) << 8) | UBYTE(reply.mPayload[at + 1]));
  }
  // Gives up at the timeout or as soon as the connection is lost. waitForReadyRead drives the
  // socket without an event loop and returns after at most about 5 ms, so the condition is tested
  // often even when no data comes.
  bool Wait(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
      if (timer.elapsed() > timeoutMs || mTcp.state() != QAbstractSocket::ConnectedState) return false;
      mTcp.waitForReadyRead(5);
    }
    return true;
  }

  QTcpSocket mTcp;
  QUdpSocket mUdp;
  QByteArray mIn;
  quint16 mUnitUdpPort = 0;
};

// 40 peers each keep asking "DSP Simulator" for 1000 router words (a 5000-byte reply per
// 17-byte request) and never read, a dropped one replaced by a new one at once; a
// well-behaved client meanwhile asks the router to find an object and waits for each
// answer. One iteration: 20 s of flood, then 5 s for
// the unit to give its memory back.
void BM_FortyPeersFloodWithoutReading(benchmark::State& state) {
  const int kPeers = 40;
  cUnitProgram unit;
  if (unit.mPort == 0) {
    fprintf(stderr, "%s\n", unit.mOutput.right(3000).constData());
    state.SkipWithError("unit did not start");
    return;
  }
  cRawVIDurPeer client;
  UWORD simulator = 0;
  // The handle found here goes into the flooding peers' requests, which address the same object
  // over their own connections.
  if (!client.Connect(unit.mPort) || (simulator = client.Find("DSP Simulator")) == 0) {
    state.SkipWithError("client could not connect");
    return;
  }
  QThread::msleep(2000);  // the unit's start-up work done
  client.KeepAlive();
  // Taken with the well-behaved client connected and no flooding peer yet; both memory results are
  // differences from it.
  const long baseline = unit.RssKb();
  std::vector<double> roundTrips;
  long peak = baseline, after = 0;
  int connected = 0, dropped = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<cRawVIDurPeer>> peers(kPeers);
    // A dropped peer comes back at once: 40 peers flood for the whole run.
    auto replaceDropped = [&] {
      for (auto& peer : peers) {
        // An empty slot is filled without counting as a drop, which is the case on the first call.
        // After that call no slot is null again, so the loops below use the peers without a check.
        if (peer && peer->mTcp.state() == QAbstractSocket::ConnectedState) continue;
        if (peer) ++dropped;
        peer.reset(new cRawVIDurPeer);
        if (!peer->Connect(unit.mPort)) continue;
        ++connected;
        // One byte of Qt buffer and a small kernel buffer make the peer stop taking data almost at
        // once, so the replies back up on the unit's side and not in this process.
        peer->mTcp.setReadBufferSize(1);
        peer->mTcp.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
      }
    };
    replaceDropped();
    // The last two payload bytes, 0x03E8, are the 1000 words asked for.
    const QByteArray request =
        cRawVIDurPeer::Frame(simulator, 265, QByteArray("\x01\x00\x00\x03\xE8", 5)) ;
    QByteArray burst;
    // 64 requests of 17 bytes make 1088 bytes, which ask for about 320,000 bytes of replies.
    for (int k = 0; k < 64; ++k) burst += request;
    QElapsedTimer flood, keepAlive, sample;
    flood.start();
    keepAlive.start();
    sample.start();
    // 14 is the 13 letters of the name and the closing zero, the same form that Find() sends.
    const QByteArray find = cRawVIDurPeer::Frame(0, M_REG_FIND_OBJECT, QByteArray("DSP Simulator", 14));
    while (flood.elapsed() < 20000) {
      replaceDropped();
      // A peer whose unsent requests reach 16 KiB gets no more for now, so this process's own
      // queues stay bounded when the unit stops reading.
      for (auto& peer : peers)
        if (peer->mTcp.state() == QAbstractSocket::ConnectedState && peer->mTcp.bytesToWrite() < 16 * 1024)
          peer->mTcp.write(burst);
      if (keepAlive.elapsed() >= 300) {
        client.KeepAlive();
        for (auto& peer : peers) peer->KeepAlive();
        keepAlive.restart();
      }
      // The peak is the highest of these samples, taken between round trips and at least 100 ms
      // apart, so a shorter spike can be missed.
      if (sample.elapsed() >= 100) {
        peak = std::max(peak, unit.RssKb());
        sample.restart();
      }
      const Clock::time_point start = Clock::now();
      client.mTcp.write(find);
      cRawVIDurPeer::sFrame reply{0, {}};
      // The peers are fed from inside the wait as well; otherwise the flood would pause just while
      // the round trip is being measured. Running events here lets their sockets send what was
      // queued.
      const bool answered = client.Wait([&] {
        for (auto& peer : peers)
          if (peer->mTcp.state() == QAbstractSocket::ConnectedState && peer->mTcp.bytesToWrite() < 16 * 1024)
            peer->mTcp.write(burst);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return client.TakeFrame(reply);
      }, 10000);
      // Leaves only the flood loop; the peers are still closed and the memory is still read
      // afterwards.
      if (!answered) {
        state.SkipWithError("the well-behaved client got no answer");
        break;
      }
      roundTrips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    peers.clear();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 5000) {
      // The condition is never true, so this is a 300 ms pause that goes on serving the client's
      // socket between keep-alives.
      client.Wait([] { return false; }, 300);
      client.KeepAlive();
    }
    after = unit.RssKb();
  }
  std::sort(roundTrips.begin(), roundTrips.end());
  if (!roundTrips.empty()) {
    state.counters["rtt_p50_ms"] = roundTrips[roundTrips.size() / 2];
    state.counters["rtt_p99_ms"] = roundTrips[std::min(roundTrips.size() - 1, roundTrips.size() * 99 / 100)];
    state.counters["rtt_max_ms"] = roundTrips.back();
    state.counters["round_trips"] = double(roundTrips.size());
  }
  state.counters["peer_connections"] = connected;
  state.counters["peers_dropped"] = dropped;
  state.counters["rss_base_MB"] = double(baseline) / 1024.0;
  state.counters["rss_peak_added_MB"] = double(peak - baseline) / 1024.0;
  state.counters["rss_after_added_MB"] = double(after - baseline) / 1024.0;
  state.counters["unit_running"] = unit.Running() ? 1 : 0;
  ReportMachineLoad(state);
}

BENCHMARK(BM_Accept100Connections)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeepAliveCpu100Connections)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FanOut10SubscribersOverTcp)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_FanOut100LocalSubscribers)->Unit(benchmark::kMicrosecond)->Iterations(2000);
// Real time is what counts here, since the work being measured is done in the unit's process and
// not in this one.
BENCHMARK(BM_FortyPeersFloodWithoutReading)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
