#pragma once
// Runs the NTP daemon once every 11 minutes while NTP is switched on in the "Date Time
// Manager", and reports each run's exit code and error text back to it. Lives on the
// main thread; a run never blocks it.
//
// The 32/16-channel unit starts the command as a child process. The 64-channel unit
// runs it through the shell helper (channel 0) on a worker thread, or as a child
// process when there is no helper.
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class cDateTimeDriver;
class QThread;

class cNTPClient : public QObject {
  Q_OBJECT

 public:
  static const int NTP_PERIOD_MS = 660000;

  cNTPClient(cDateTimeDriver* driver, QObject* parent = nullptr);
  ~cNTPClient() override;

  // The command every client runs ("/bin/busybox ntpd -n -q" unless set). Arguments
  // are passed as they are, without a shell.
  static void SetCommand(const QString& program, const QStringList& arguments);
  // A command line split into program and arguments (double quotes group words); false, and
  // nothing changed, when it names no program.
  static bool SetCommandLine(const QString& commandLine);
  static void ResetCommand();
  static QString CommandProgram();
  static QStringList CommandArguments();

  bool IsRunning() const { return mRunning; }
  int RemainingTimeMs() const { return mTimer.remainingTime(); }

 public slots:
  void TimerFired();
  void RestartTimer();
  void NTPProcFinished(int exitCode);

 private slots:
  void ProcessError(QProcess::ProcessError error);
  void HelperRunFinished(int exitCode, const QString& error);

 private:
  struct sAlive {
    QMutex mMutex;
    bool mAlive = true;
  };

  void StartProcess(const QString& program, const QStringList& arguments);
  void StartHelperRun(const QString& program, const QStringList& arguments);
  void Report(int exitCode, const QByteArray& error);

  cDateTimeDriver* mDriver;
  QProcess* mProcess;
  QTimer mTimer;
  bool mRunning;
  std::unique_ptr<QThread> mWorker;
  std::shared_ptr<sAlive> mAlive;
};
