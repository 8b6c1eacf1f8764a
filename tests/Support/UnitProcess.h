#pragma once
// A unit program started as a child process on a fresh data root of its own; killed
// with the object when it still runs.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/types.h>

// A child that the kernel kills when the test program ends, however it ends (an
// aborted test leaves no unit program running).
class cTestChildProcess : public QProcess {
public:
  cTestChildProcess() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
  }

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
  void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
#endif
};

class cUnitProcess {
public:
  // prepare, when given, places files under the data root before the program starts.
  cUnitProcess(const QString& program, const QStringList& arguments,
               const std::function<void(const QString& root)>& prepare = nullptr)
      : mProgram(program), mArguments(arguments) {
    if (prepare) prepare(mRoot.path());
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(program, QStringList{"--data-root", mRoot.path()} + arguments);
  }
  // Arguments and environment that name places under the data root.
  using tArgumentsOf = std::function<QStringList(const QString& root)>;
  using tEnvironmentOf = std::function<QProcessEnvironment(const QString& root)>;
  cUnitProcess(const QString& program, const tArgumentsOf& arguments,
               const std::function<void(const QString& root)>& prepare, const tEnvironmentOf& environment)
      : mProgram(program), mArguments(arguments(mRoot.path())) {
    if (prepare) prepare(mRoot.path());
    mProcess.setProcessEnvironment(environment(mRoot.path()));
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.start(program, QStringList{"--data-root", mRoot.path()} + mArguments);
  }
  ~cUnitProcess() {
    if (mProcess.state() != QProcess::NotRunning) {
      mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }

  // Reads standard output until a line containing `text` arrived.
  bool WaitForOutput(const QByteArray& text, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!mOutput.contains(text)) {
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return false;
      mProcess.waitForReadyRead(100);
      mOutput += mProcess.readAllStandardOutput();
    }
    return true;
  }
  // Takes what the program has written so far.
  const QByteArray& ReadOutput() {
    mProcess.waitForReadyRead(0);
    mOutput += mProcess.readAllStandardOutput();
    return mOutput;
  }
  // The port the program said it listens on (kept once read: a shared unit's output is
  // cleared between cases).
  quint16 Port() {
    if (mPort) return mPort;
    int at = mOutput.indexOf("[UNIT PORT] ");
    if (at < 0) return 0;
    mPort = quint16(mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).toUInt());
    return mPort;
  }
  bool Terminate(int signalNumber = SIGTERM) {
    // A program that has ended has no process id: kill(0) would signal this test's group.
    if (mProcess.state() == QProcess::NotRunning) return true;
    ::kill(pid_t(mProcess.processId()), signalNumber);
    if (!mProcess.waitForFinished(30000)) return false;
    mOutput += mProcess.readAllStandardOutput();
    return true;
  }
  void Kill() {
    if (mProcess.state() == QProcess::NotRunning) return;
    mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  // Terminates the program and starts it again on the same data root; the output starts
  // afresh.
  bool Restart() {
    if (mProcess.state() != QProcess::NotRunning && !Terminate()) return false;
    mOutput.clear();
    mPort = 0;
    mProcess.start(mProgram, QStringList{"--data-root", mRoot.path()} + mArguments);
    return mProcess.waitForStarted(30000);
  }
  // The names of the program's threads.
  QStringList ThreadNames() {
    QStringList names;
    const QString tasks = QString("/proc/%1/task").arg(mProcess.processId());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile comm(tasks + '/' + task + "/comm");
      if (comm.open(QIODevice::ReadOnly)) names << QString(comm.readAll().trimmed());
    }
    return names;
  }
  QStringList ChildNames() {
    QStringList names;
    QFile children(QString("/proc/%1/task/%1/children").arg(mProcess.processId()));
    if (!children.open(QIODevice::ReadOnly)) return names;
    for (const QByteArray& pid : children.readAll().split(' ')) {
      if (pid.trimmed().isEmpty()) continue;
      QFile comm(QString("/proc/%1/comm").arg(QString(pid.trimmed())));
      if (comm.open(QIODevice::ReadOnly)) names << QString(comm.readAll().trimmed());
    }
    return names;
  }
  // The unit's event log, its rotated files (oldest first) before the current one: the
  // start-up's own events may have rotated the first lines out.
  QByteArray EventLog() {
    QByteArray log;
    for (int depth = 9; depth >= 1; --depth) log += FindFile(QString("UnitEventLog.log.%1").arg(depth));
    return log + FindFile("UnitEventLog.log");
  }
  // Times text is in the event log.
  int EventLogCount(const QByteArray& text) { return int(EventLog().count(text)); }
  QByteArray FindFile(const QString& name) {
    QStringList stack{mRoot.path()};
    while (!stack.isEmpty()) {
      QDir dir(stack.takeLast());
      for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir()) stack << info.filePath();
        else if (info.fileName() == name) {
          QFile file(info.filePath());
          if (file.open(QIODevice::ReadOnly)) return file.readAll();
        }
      }
    }
    return QByteArray();
  }

  QTemporaryDir mRoot;  // first: the other members may name places under it
  QString mProgram;
  QStringList mArguments;
  cTestChildProcess mProcess;
  QByteArray mOutput;
  quint16 mPort = 0;
};
