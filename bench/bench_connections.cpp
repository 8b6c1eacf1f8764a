// Connection table on 127.0.0.1:
//  - accepting 100 connections: time until every connection's thread serves its socket,
//    threads and resident memory of the process afterwards;
//  - keep-alive supervision of 100 connections: CPU time of the two keep-alive threads;
//  - one parameter change fanned out to 10 subscribers over TCP and to 100 local
//    subscribers: latency from the change to the last inform (p50/p99).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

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

#include "ConnectionThreads.h"
#include "NetObject.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"

namespace {

using Clock = std::chrono::steady_clock;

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
  double total = 0;
  int count = 0;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (!comm.open(QIODevice::ReadOnly) || !QString::fromLatin1(comm.readAll()).startsWith(prefix)) continue;
    QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
    if (!schedstat.open(QIODevice::ReadOnly)) continue;
    total += double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    ++count;
  }
  if (threads) *threads = count;
  return total;
}

// A network stack of one program: router, syscall thread, table and TCP server.
class cStack {
public:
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
    Spin([&] { return mTable->IsConnectionVIDurV2(id) && mTable->GetNumberOfConnections() % 2 == 0; });
    return id;
  }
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
      clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), stack.mServer->serverPort());
    }
    if (!Spin([&] { return stack.AllServed(100); })) state.SkipWithError("not all connections served");
    state.PauseTiming();
    threads = StatusValue("Threads:");
    rss = StatusValue("VmRSS:");
    clients.clear();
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
    for (int i = 0; i < 50; ++i) stack.Loop();
    QThread::msleep(1500);  // every connection registered and supervised
    const double before = ThreadCpuSeconds(QStringLiteral("LostComms"));
    QElapsedTimer timer;
    timer.start();
    Spin([&] { return timer.elapsed() >= 5000; }, 10000);
    cpu = ThreadCpuSeconds(QStringLiteral("LostComms"), &threads) - before;
    seconds = double(timer.elapsed()) / 1000.0;
    supervised = stack.mTable->GetNumberOfConnections();
  }
  state.counters["keepalive_cpu_ms_per_s"] = cpu * 1000.0 / seconds;
  state.counters["keepalive_threads"] = threads;
  state.counters["connections"] = supervised;
}

// Records when the last of `expected` informs arrived.
class cFanOut {
public:
  void Arm(int expected) {
    std::lock_guard<std::mutex> lock(mMutex);
    mExpected = expected;
    mArrived = 0;
  }
  void Arrived() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (++mArrived == mExpected) {
      mLast = Clock::now();
      mDone.notify_all();
    }
  }
  Clock::time_point Wait() {
    std::unique_lock<std::mutex> lock(mMutex);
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

void FanOut(benchmark::State& state, int subscribers, bool overTcp) {
  cStack stack(1000);
  cFanOut fanOut;
  std::vector<UWORD> connections;
  if (overTcp)
    for (int i = 0; i < subscribers; ++i) connections.push_back(stack.Loop());
  std::unique_ptr<cSource> source;
  std::vector<std::unique_ptr<cSubscriber>> subs;
  {
    cSyscallLocker locker;
    source.reset(new cSource());
    for (int i = 0; i < subscribers; ++i) {
      subs.emplace_back(new cSubscriber(("Subscriber " + std::to_string(i)).c_str(), &fanOut));
      const UWORD connection = overTcp ? connections[size_t(i)] : LOCAL_CONNECTION_ID;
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
    change.SetDataBufferUWORD(++value, 0);
    const Clock::time_point start = Clock::now();
    SyscallSendMessage(change);
    const Clock::time_point last = fanOut.Wait();
    latencies.push_back(std::chrono::duration<double, std::micro>(last - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["p50_us"] = latencies[latencies.size() / 2];
    state.counters["p99_us"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  cSyscallLocker locker;
  subs.clear();
  source.reset();
}

void BM_FanOut10SubscribersOverTcp(benchmark::State& state) { FanOut(state, 10, true); }
void BM_FanOut100LocalSubscribers(benchmark::State& state) { FanOut(state, 100, false); }

BENCHMARK(BM_Accept100Connections)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeepAliveCpu100Connections)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FanOut10SubscribersOverTcp)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_FanOut100LocalSubscribers)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
