// Event log throughput: 10000 suppression markers (method 4107) sent to "Event Log
// Server" on the syscall thread, with ticks running and a file logger underneath.
// Reports markers accepted per second (handled by the server and handed to the logger)
// and the time until the last of them is in the log file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "ActionTickDriver.h"
#include "EventLogServer.h"
#include "EventLogger.h"
#include "FileEventLogger.h"
#include "NetObject.h"
#include "Syscall.h"
#include "SyscallThread.h"

namespace {

using Clock = std::chrono::steady_clock;
const int MARKERS = 10000;
const VX_NET_DATA_SCALE M_SENTINEL = 300;

// Receives one message once every marker before it has been handled, and logs a
// sentinel event behind the markers.
class cSentinel : public cNetObject {
public:
  cSentinel() : cNetObject("Bench Sentinel", 0) {}
  ~cSentinel() override { Unregister(); }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != M_SENTINEL) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    DIAG_TRACE("bench sentinel %d", mRound.load());
    mArrived.store(true);
  }
  std::atomic<int> mRound{0};
  std::atomic<bool> mArrived{false};
};

bool FileHas(const QString& path, const QByteArray& needle) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.readAll().contains(needle);
}

void BM_SuppressionMarkers(benchmark::State& state) {
  QTemporaryDir temp;
  const QString logDirectory = temp.path() + "/EventLogs";
  const QString logFile = logDirectory + "/UnitEventLog.log";
  std::unique_ptr<cEventLoggerController> controller(cEventLoggerController::InitEventLogger(
      std::make_unique<cFileEventLogger>(QDir(logDirectory), "UnitEventLog.log", QDir(temp.path() + "/ExportedEventLogs"))));
  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  std::unique_ptr<cSyscallThread> syscall(new cSyscallThread());
  syscall->StartSyscall();
  std::unique_ptr<cActionTickDriver> ticks(new cActionTickDriver(nullptr));
  ticks->StartTimer();
  SyscallSetStartTicks(true);
  tOwned<cEventLogServer> server;
  std::unique_ptr<cSentinel> sentinel;
  {
    cSyscallLocker lock;
    server.reset(new cEventLogServer("Event Log Server"));
    sentinel.reset(new cSentinel());
  }

  cVIDurMessage marker;
  marker.mConnectionId = LOCAL_CONNECTION_ID;
  marker.mDestination = server->GetHandle();
  marker.mSource = sentinel->GetHandle();
  marker.mMethod = nEventLog::M_SUPPRESSION_MARKER;
  cVIDurMessage last = marker;
  last.mDestination = sentinel->GetHandle();
  last.mMethod = M_SENTINEL;

  double acceptedSeconds = 0;
  double fileSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    sentinel->mRound.store(++round);
    sentinel->mArrived.store(false);
    const QByteArray needle = QByteArray(" :: bench sentinel ") + QByteArray::number(round) + " :: 3 :: -1";
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < MARKERS; ++i) SyscallSendMessage(marker);
    SyscallSendMessage(last);
    while (!sentinel->mArrived.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const Clock::time_point accepted = Clock::now();
    // The logger writes once a second; a rotation may just have moved the line to ".1".
    while (!FileHas(logFile, needle) && !FileHas(logFile + ".1", needle)) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      QThread::usleep(500);
    }
    const Clock::time_point written = Clock::now();
    acceptedSeconds += std::chrono::duration<double>(accepted - start).count();
    fileSeconds += std::chrono::duration<double>(written - start).count();
    state.SetIterationTime(std::chrono::duration<double>(written - start).count());
  }
  state.counters["accepted_per_s"] = benchmark::Counter(MARKERS * double(round) / acceptedSeconds);
  state.counters["ms_until_last_in_file"] = benchmark::Counter(1000.0 * fileSeconds / round);

  SyscallSetStartTicks(false);
  {
    cSyscallLocker lock;
    sentinel.reset();
    server.reset();
  }
  ticks.reset();
  syscall->QuitSyscallAndWait();
  syscall.reset();
  UninitialiseSyscall();
  controller.reset();
}

BENCHMARK(BM_SuppressionMarkers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The sentinel's trace reaches the log as in the programs.
  cEventLogger::InstallTraceHook();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
