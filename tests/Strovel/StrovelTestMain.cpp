// main() of the Strovel tests: a fresh HOME and TMPDIR for the whole process, set
// before Qt reads them, then a widget application on the offscreen platform (or, with
// "--on-display", on the display the test is given).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "StrovelTestSupport.h"

namespace {
// The temporary folder of this process, without a trailing slash. It stays empty until main() has
// made the folder, so Home() gives a usable path to tests but not to static initialisers.
QString gRoot;
// A Qt message handler is a plain function with no user data, so the static Handle() finds the
// live capture through this pointer.
nStrovelTest::cWarningCapture* gCapture = nullptr;
}  // namespace

namespace nStrovelTest {

QString Home() { return gRoot + QStringLiteral("/home"); }

void WipeHome() {
  QDir home(Home());
  home.removeRecursively();
  QDir().mkpath(Home());
}

QString StrovelProgram() { return QString::fromUtf8(ZMX_STROVEL_PROGRAM); }

cWarningCapture::cWarningCapture(eWhich which) : mWhich(which) {
  // Set before the handler is installed, so the first message that reaches Handle() already finds
  // its object.
  gCapture = this;
  mPrevious = qInstallMessageHandler(&cWarningCapture::Handle);
}

cWarningCapture::~cWarningCapture() {
  // The reverse of the constructor: the earlier handler is back before the pointer is cleared.
  qInstallMessageHandler(mPrevious);
  gCapture = nullptr;
}

QStringList cWarningCapture::Messages() const {
  QMutexLocker lock(&mMutex);
  return mMessages;
}

QStringList cWarningCapture::Take() {
  QMutexLocker lock(&mMutex);
  QStringList messages;
  // Swapping under the lock means a message from another thread lands either in this result or in
  // the next one, never in both.
  messages.swap(mMessages);
  return messages;
}

// ALL_WARNINGS takes exactly QtWarningMsg, so critical messages are left out. QML_ONLY also takes
// the worse types, but needs a qml or js category or a text such as "Root.qml:12: TypeError".
bool cWarningCapture::Keeps(QtMsgType type, const QMessageLogContext& context, const QString& message) const {
  if (mWhich == ALL_WARNINGS) return type == QtWarningMsg;
  const QString category = QString::fromLatin1(context.category ? context.category : "");
  return type != QtDebugMsg && type != QtInfoMsg &&
         (category.startsWith(QStringLiteral("qml")) || category.startsWith(QStringLiteral("js")) ||
          message.contains(QStringLiteral(".qml:")));
}

void cWarningCapture::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  cWarningCapture* capture = gCapture;
  if (!capture) return;
  if (capture->Keeps(type, context, message)) {
    QMutexLocker lock(&capture->mMutex);
    capture->mMessages.append(message);
  }
  // Outside the lock, which covers just the append. In ALL_WARNINGS mode nothing is passed on, so
  // debug output also stays out of the log while the capture lives.
  if (capture->mWhich == QML_ONLY && capture->mPrevious) capture->mPrevious(type, context, message);
}

cChildFolders::cChildFolders() {
  QDir().mkpath(Home());
  QDir().mkpath(Temp());
  QDir().mkpath(Path(QStringLiteral("run")));
  QFile::setPermissions(Path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment cChildFolders::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), Home());
  environment.insert(QStringLiteral("TMPDIR"), Temp());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
  // The XDG folders would take precedence over HOME and lead the child out of its fresh folders.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DISPLAY", "WAYLAND_DISPLAY",
                           "QT_MESSAGE_PATTERN"})
    environment.remove(QLatin1String(name));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  if (!environment.contains(QStringLiteral("ASAN_OPTIONS")))
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  return environment;
}

cStrovelRun::cStrovelRun(const QProcessEnvironment& environment) { mProcess.setProcessEnvironment(environment); }

cStrovelRun::~cStrovelRun() {
  if (mProcess.state() != QProcess::NotRunning) {
    mProcess.kill();
    mProcess.waitForFinished(30000);
  }
}

void cStrovelRun::Start(const QStringList& arguments) {
  mProcess.start(StrovelProgram(), arguments);
  mProcess.waitForStarted(30000);
}

void cStrovelRun::Drain() {
  // Reading empties QProcess's buffers, so the output is added up here and the whole run stays
  // searchable.
  mStdout += mProcess.readAllStandardOutput();
  mStderr += mProcess.readAllStandardError();
}

bool cStrovelRun::WaitForLine(const QString& prefix, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    // Draining comes before the state check, so the last output of a process that has just exited
    // is still searched. The search covers all output so far, so a line that came before the call
    // counts too.
    Drain();
    for (const QString& line : StdoutLines())
      if (line.startsWith(prefix)) return true;
    if (mProcess.state() == QProcess::NotRunning || deadline.hasExpired()) return false;
    mProcess.waitForReadyRead(100);
  }
}

bool cStrovelRun::WaitForExit(int timeoutMs) {
  const bool finished = mProcess.waitForFinished(timeoutMs);
  Drain();
  if (!finished) {
    mProcess.kill();
    mProcess.waitForFinished(30000);
  }
  return finished;
}

void cStrovelRun::Terminate() { mProcess.terminate(); }

void cStrovelRun::Pause() {
  // The process id is 0 when nothing runs, and kill(0, ...) would stop the test's own process
  // group.
  if (mProcess.state() == QProcess::Running) ::kill(pid_t(mProcess.processId()), SIGSTOP);
}

void cStrovelRun::Resume() {
  if (mProcess.state() == QProcess::Running) ::kill(pid_t(mProcess.processId()), SIGCONT);
}

QStringList cStrovelRun::StdoutLines() {
  Drain();
  QStringList lines = QString::fromUtf8(mStdout).split(QLatin1Char('\n'));
  // "a\nb\n" splits into "a", "b" and an empty text, which is dropped to give two lines. A last
  // line still without its end is kept as it is.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QByteArray cStrovelRun::Stderr() {
  Drain();
  return mStderr;
}

}  // namespace nStrovelTest

int main(int argc, char** argv) {
  // mkdtemp writes the final name over the X's, so it needs a buffer of its own. The system's
  // temporary folder is read here, before TMPDIR changes.
  QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/zmx-strovel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  gRoot = QString::fromLocal8Bit(pattern);
  QDir().mkpath(gRoot + QStringLiteral("/home"));
  QDir().mkpath(gRoot + QStringLiteral("/tmp"));
  QDir().mkpath(gRoot + QStringLiteral("/run"));
  QFile::setPermissions(gRoot + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(gRoot + QStringLiteral("/home")), 1);
  setenv("TMPDIR", qPrintable(gRoot + QStringLiteral("/tmp")), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(gRoot + QStringLiteral("/run")), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) unsetenv(name);
  // "--on-display" leaves the platform to the display the test runs on (xvfb-run).
  bool onDisplay = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--on-display") continue;
    onDisplay = true;
    // Closes the gap, so neither Qt nor GoogleTest sees the option: {test, --on-display, --x}
    // becomes {test, --x} with argc 2 and a null after it.
    for (int j = i; j < argc - 1; ++j) argv[j] = argv[j + 1];
    argv[--argc] = nullptr;
    break;
  }
  if (onDisplay)
    unsetenv("QT_QPA_PLATFORM");
  else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  int result = 0;
  {
    // The inner block destroys the application before the folder it worked in is removed.
    QApplication application(argc, argv);
    // A default QSettings builds its file name from these two names: Vexmor/ZMX.conf below the
    // config folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
    QCoreApplication::setApplicationName(QStringLiteral("ZMX"));
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  QDir(gRoot).removeRecursively();
  return result;
}
