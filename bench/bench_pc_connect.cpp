// The PC side of a simulated ZMX-64 (a unit program on 127.0.0.81): logging in until every
// channel's objects are made and their first values are in, then disconnecting until every
// object of the unit is gone. The unit program runs once for all iterations.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

#include "ActionTickDriver.h"
#include "NetworkConnection.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"

namespace {

const char* const ADDRESS = "127.0.0.81";
const char* const PASSWORD = "bench pass";

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The unit program and the PC's network side.
struct sUnitAndNetwork {
  sUnitAndNetwork() {
    const QString home = mRoot.path() + QStringLiteral("/home");
    const QString passwordFile = mRoot.path() + QStringLiteral("/admin-password");
    if (!WriteFile(home + QStringLiteral("/PersistentData/Unit/UnitName.dat"), "BenchConnect") ||
        !WriteFile(passwordFile, QByteArray::number(cStrovel::HashPassword(QString::fromLatin1(PASSWORD))) + "\n"))
      return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), mRoot.path());
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    mProcess.setProcessEnvironment(environment);
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(QStringLiteral(ZMX_VOSKER_UNIT_PROGRAM),
                   {"--data-root", mRoot.path(), "--simulated-board", "ZMX_64", "--vidur-address",
                    QString::fromLatin1(ADDRESS), "--default-admin-password-file", passwordFile});
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("Booted in:")) {
      if (timer.elapsed() > 60000 || mProcess.state() == QProcess::NotRunning) return;
      mProcess.waitForReadyRead(50);
      output += mProcess.readAll();
    }

    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    {
      cSyscallLocker lock;
      SetSystemBuilder(new cSystemBuilder("VIDur System Builder", 0, 256,
                                          cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST,
                                          nullptr));
    }
    cNetworkConnection::Instance()->InitialiseLostComms();
    mSyscallThread.reset(new cSyscallThread());
    mTicks.reset(new cActionTickDriver(nullptr));
    mTicks->StartTimer();
    mSyscallThread->StartSyscall();
    SyscallSetStartTicks(true);
    mStarted = true;
  }
  ~sUnitAndNetwork() {
    if (mSyscallThread) {
      SyscallSetStartTicks(false);
      mTicks.reset();
      mSyscallThread.reset();
      cNetworkConnection::Instance()->UninitialiseLostComms();
      cNetworkConnection::DeleteInstance();
      UninitialiseSyscall();
    }
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }

  QTemporaryDir mRoot;
  QProcess mProcess;
  std::unique_ptr<cSyscallThread> mSyscallThread;
  std::unique_ptr<cActionTickDriver> mTicks;
  bool mStarted = false;
};

sUnitAndNetwork* gUnit = nullptr;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One iteration: log in until connected (every channel's first values in), then disconnect
// until the unit's objects are all deleted. Manual time is the sum; the counters split it.
void BM_ConnectAndTearDown64(benchmark::State& state) {
  if (gUnit == nullptr || !gUnit->mStarted) {
    state.SkipWithError("no unit program");
    return;
  }
  cStrovel strovel;
  double connectSum = 0.0;
  double teardownSum = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    strovel.unitList()->connectToUnit(QString::fromLatin1(ADDRESS), QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
    if (!WaitFor([&] { return strovel.unitList()->mainUnit() && strovel.unitList()->mainUnit()->connectedToUnit(); }, 120000)) {
      state.SkipWithError("not connected");
      return;
    }
    const double connect = Seconds(start);
    QPointer<cUnitManager> unit = strovel.unitList()->mainUnit();
    const auto teardownStart = std::chrono::steady_clock::now();
    strovel.unitList()->disconnectFromUnits();
    if (!WaitFor([&] { return unit.isNull(); }, 60000)) {
      state.SkipWithError("unit manager not deleted");
      return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double teardown = Seconds(teardownStart);
    connectSum += connect;
    teardownSum += teardown;
    state.SetIterationTime(connect + teardown);
    // The unit drops the old connection before the next login.
    state.PauseTiming();
    WaitFor([] { return false; }, 300);
    state.ResumeTiming();
  }
  state.counters["connect_s"] = connectSum / double(state.iterations());
  state.counters["teardown_s"] = teardownSum / double(state.iterations());
}
BENCHMARK(BM_ConnectAndTearDown64)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("TMPDIR", home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    sUnitAndNetwork unit;
    gUnit = &unit;
    benchmark::RunSpecifiedBenchmarks();
    gUnit = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
