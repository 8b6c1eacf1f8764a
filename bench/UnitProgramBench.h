#pragma once
// What the PC benchmarks against a simulated unit share: a condition wait that keeps the
// event loop going, a ZMX-64 unit program on its own data root and address, and the PC's
// network side (syscall thread, system builder, lost-comms watch and action ticks).
// The including program defines ZMX_VOSKER_UNIT_PROGRAM.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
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

namespace nUnitProgramBench {

// The unit programs' administrator password.
constexpr const char* PASSWORD = "bench pass";

// Runs the event loop (deferred deletions included) until condition holds; false after
// timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

inline bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A simulated ZMX-64 unit program named name at address, on a fresh data root and HOME;
// mBooted once it has printed its boot line. Stopped with SIGTERM when destroyed.
struct sUnitProgram {
  sUnitProgram(const QByteArray& name, const char* address) {
    const QString home = mRoot.path() + QStringLiteral("/home");
    const QString passwordFile = mRoot.path() + QStringLiteral("/admin-password");
    if (!WriteFile(home + QStringLiteral("/PersistentData/Unit/UnitName.dat"), name) ||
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
                    QString::fromLatin1(address), "--default-admin-password-file", passwordFile});
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("Booted in:")) {
      if (timer.elapsed() > 60000 || mProcess.state() == QProcess::NotRunning) return;
      mProcess.waitForReadyRead(50);
      output += mProcess.readAll();
    }
    mBooted = true;
  }
  ~sUnitProgram() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }
  sUnitProgram(const sUnitProgram&) = delete;
  sUnitProgram& operator=(const sUnitProgram&) = delete;

  QTemporaryDir mRoot;
  QProcess mProcess;
  bool mBooted = false;
};

// The PC's network side, started as the PC program starts it and stopped in reverse.
struct sPCNetwork {
  sPCNetwork() {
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
  }
  ~sPCNetwork() {
    SyscallSetStartTicks(false);
    mTicks.reset();
    mSyscallThread.reset();
    cNetworkConnection::Instance()->UninitialiseLostComms();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }
  sPCNetwork(const sPCNetwork&) = delete;
  sPCNetwork& operator=(const sPCNetwork&) = delete;

  std::unique_ptr<cSyscallThread> mSyscallThread;
  std::unique_ptr<cActionTickDriver> mTicks;
};

}  // namespace nUnitProgramBench
