/*
 * Starts a configurable command when the timer fires or the driver asks, and hands the outcome to
 * the driver. TimerFired is the gate: it needs a driver, a manager with NTP enabled and no run in
 * progress, then takes the child process or the helper route. Both routes end in Report, which
 * clears mRunning; a route that never got there would hold off later runs. The command is shared
 * by all clients under a mutex, and the helper's worker thread reaches its client only through the
 * shared sAlive record and a queued call.
 */
#include "NTPClient.h"

#include <QMutexLocker>
#include <QThread>

#include "DateTimeDriver.h"
#include "DateTimeManager.h"
#include "FileLocations.h"
#include "ShellCommand.h"
#include "Trace.h"

namespace {

const int WORKER_SHUTDOWN_WAIT_MS = 5000;

// An empty mProgram stands for the default command, and mArguments is then ignored.
struct sCommand {
  QMutex mMutex;
  QString mProgram;
  QStringList mArguments;
};

sCommand& Command() {
  static sCommand command;
  return command;
}

QString DefaultProgram() { return QStringLiteral("/bin/busybox"); }
QStringList DefaultArguments() { return {QStringLiteral("ntpd"), QStringLiteral("-n"), QStringLiteral("-q")}; }

}  // namespace

// --- Command

void cNTPClient::SetCommand(const QString& program, const QStringList& arguments) {
  QMutexLocker locker(&Command().mMutex);
  Command().mProgram = program;
  Command().mArguments = arguments;
}

bool cNTPClient::SetCommandLine(const QString& commandLine) {
  QStringList words = QProcess::splitCommand(commandLine);
  if (words.isEmpty() || words.first().isEmpty()) return false;
  const QString program = words.takeFirst();
  SetCommand(program, words);
  return true;
}

void cNTPClient::ResetCommand() { SetCommand(QString(), QStringList()); }

QString cNTPClient::CommandProgram() {
  QMutexLocker locker(&Command().mMutex);
  return Command().mProgram.isEmpty() ? DefaultProgram() : Command().mProgram;
}

QStringList cNTPClient::CommandArguments() {
  QMutexLocker locker(&Command().mMutex);
  // Tests the program, not the arguments, so a program set without arguments runs with none
  // instead of taking the default ones.
  return Command().mProgram.isEmpty() ? DefaultArguments() : Command().mArguments;
}

// --- Client

cNTPClient::cNTPClient(cDateTimeDriver* driver, QObject* parent)
    : QObject(parent),
      mDriver(driver),
      mProcess(new QProcess(this)),
      mRunning(false),
      mAlive(std::make_shared<sAlive>()) {
  // After a crash the exit code means nothing, so -1 is reported in its place.
  connect(mProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
          [this](int exitCode, QProcess::ExitStatus status) {
            NTPProcFinished(status == QProcess::NormalExit ? exitCode : -1);
          });
  connect(mProcess, &QProcess::errorOccurred, this, &cNTPClient::ProcessError);
  connect(&mTimer, &QTimer::timeout, this, &cNTPClient::TimerFired);
  if (mDriver) connect(mDriver, &cDateTimeDriver::ForceNTPAttemptSignal, this, &cNTPClient::RestartTimer);
  mTimer.start(NTP_PERIOD_MS);
}

cNTPClient::~cNTPClient() {
  {
    // The worker holds this mutex while it checks the flag and posts its result, so once the flag
    // is cleared here it can no longer touch this object.
    QMutexLocker locker(&mAlive->mMutex);
    mAlive->mAlive = false;
  }
  if (mWorker && !mWorker->wait(WORKER_SHUTDOWN_WAIT_MS)) {
    // The helper still runs the daemon; the thread ends with it and reports to no one
    // (a running thread is not deleted).
    ERR_TRACE("NTP run still in progress at shut-down");
    static_cast<void>(mWorker.release());
  }
  mWorker.reset();
  // Must precede the kill, whose signals would otherwise call Report on a client being destroyed.
  mProcess->disconnect(this);
  if (mProcess->state() != QProcess::NotRunning) {
    mProcess->kill();
    mProcess->waitForFinished(WORKER_SHUTDOWN_WAIT_MS);
  }
}

void cNTPClient::TimerFired() {
  if (mDriver == nullptr || mRunning) return;
  cDateTimeManager* manager = mDriver->GetDateTimeManager();
  if (manager == nullptr || !manager->IsNTPEnabled()) return;
  // Set before the start, because a failed start may be reported from within it; setting it
  // afterwards would undo the clearing in Report.
  mRunning = true;
  const QString program = CommandProgram();
  const QStringList arguments = CommandArguments();
  // Whether the family runs the command through the shell helper when it runs, by eUnitFamily.
  static const bool THROUGH_HELPER[] = {false, true};
  if (THROUGH_HELPER[cFileLocations::GetUnitFamily()] && IsShellHelperRunning()) {
    StartHelperRun(program, arguments);
  } else {
    StartProcess(program, arguments);
  }
}

// A forced attempt passes the same checks as a timed one, and the next tick then comes a full
// period later.
void cNTPClient::RestartTimer() {
  mTimer.stop();
  TimerFired();
  mTimer.start(NTP_PERIOD_MS);
}

void cNTPClient::StartProcess(const QString& program, const QStringList& arguments) {
  mProcess->start(program, arguments);
}

void cNTPClient::StartHelperRun(const QString& program, const QStringList& arguments) {
  if (mWorker) {
    mWorker->wait();  // it reported already; only its end is left
    mWorker.reset();
  }
  // The thread shares ownership of the record, so it can still read the flag after the client is
  // gone.
  std::shared_ptr<sAlive> alive = mAlive;
  cNTPClient* self = this;
  mWorker.reset(QThread::create([alive, self, program, arguments]() {
    int exitCode = -1;
    QString output;
    QString error;
    RunShellProgram(program, arguments, &exitCode, &output, &error, true, 0);
    QMutexLocker locker(&alive->mMutex);
    if (!alive->mAlive) return;
    // Queued, so that mRunning and the driver are used on the client's own thread and not on the
    // worker.
    QMetaObject::invokeMethod(self, "HelperRunFinished", Qt::QueuedConnection, Q_ARG(int, exitCode),
                              Q_ARG(QString, error));
  }));
  mWorker->start();
}

void cNTPClient::NTPProcFinished(int exitCode) { Report(exitCode, mProcess->readAllStandardError()); }

void cNTPClient::ProcessError(QProcess::ProcessError error) {
  // Other errors, such as a crash, are followed by the finished signal; reporting them here too
  // would report one run twice.
  if (error != QProcess::FailedToStart) return;
  ERR_TRACE("Could not start %s", CommandProgram().toLocal8Bit().constData());
  Report(-1, mProcess->errorString().toLatin1());
}

void cNTPClient::HelperRunFinished(int exitCode, const QString& error) { Report(exitCode, error.toLatin1()); }

void cNTPClient::Report(int exitCode, const QByteArray& error) {
  mRunning = false;
  // The text ends at the first NUL: "ab", NUL, "cd" is passed on as "ab".
  const int nul = error.indexOf('\0');
  const QString text = QString::fromLatin1(nul >= 0 ? error.left(nul) : error);
  if (mDriver == nullptr) return;
  mDriver->NotifyNTPDCalled(exitCode, text);
  // Done after each reported run, whatever its exit code.
  mDriver->SyncTimeToLinuxTime();
}
