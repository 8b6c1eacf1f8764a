#pragma once
// Shared by the Strovel tests: the fresh home folder of the test process and helpers
// for running the real ZMXStrovel as a child.
#include <QByteArray>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace nStrovelTest {

// The test process's own fresh HOME, set before anything read it.
QString Home();
// Empties HOME, so each test starts as on a fresh machine.
void WipeHome();
// Path of the ZMXStrovel program under test.
QString StrovelProgram();

// Collects the process's Qt warnings (QML's TypeErrors among them) while alive. QML_ONLY
// keeps only what QML and JavaScript report (warnings and worse) and passes every message
// on to the handler before it, so the test's log still shows them.
class cWarningCapture {
 public:
  enum eWhich { ALL_WARNINGS, QML_ONLY };
  explicit cWarningCapture(eWhich which = ALL_WARNINGS);
  ~cWarningCapture();
  cWarningCapture(const cWarningCapture&) = delete;
  cWarningCapture& operator=(const cWarningCapture&) = delete;
  QStringList Messages() const;
  // The messages so far, which are then forgotten.
  QStringList Take();

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
  bool Keeps(QtMsgType type, const QMessageLogContext& context, const QString& message) const;

  const eWhich mWhich;
  QtMessageHandler mPrevious;
  mutable QMutex mMutex;
  QStringList mMessages;
};

// Fresh HOME, TMPDIR and runtime folder for child processes.
class cChildFolders {
 public:
  cChildFolders();
  bool IsValid() const { return mRoot.isValid(); }
  QString Home() const { return mRoot.path() + QStringLiteral("/home"); }
  QString Temp() const { return mRoot.path() + QStringLiteral("/tmp"); }
  QString Path(const QString& relative) const { return mRoot.path() + QLatin1Char('/') + relative; }
  // The system environment with these folders, offscreen and no leak checking.
  QProcessEnvironment Environment() const;

 private:
  QTemporaryDir mRoot;
};

// One run of ZMXStrovel with its output collected.
class cStrovelRun {
 public:
  explicit cStrovelRun(const QProcessEnvironment& environment);
  ~cStrovelRun();
  void Start(const QStringList& arguments);
  // Reads output until a stdout line starts with prefix; false on timeout or exit.
  bool WaitForLine(const QString& prefix, int timeoutMs = 120000);
  // Waits for the exit; false on timeout (the process is then killed).
  bool WaitForExit(int timeoutMs = 120000);
  void Terminate();  // SIGTERM
  // Stops the process where it is (SIGSTOP) and lets it go on (SIGCONT): a stopped copy
  // keeps what it holds and takes no processor time.
  void Pause();
  void Resume();
  int ExitCode() const { return mProcess.exitCode(); }
  bool Crashed() const { return mProcess.exitStatus() != QProcess::NormalExit; }
  QStringList StdoutLines();
  QByteArray Stderr();

 private:
  void Drain();
  QProcess mProcess;
  QByteArray mStdout;
  QByteArray mStderr;
};

}  // namespace nStrovelTest
