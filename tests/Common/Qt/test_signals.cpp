/*
 * Starts a child program, sends it Unix signals and watches from outside how it and its helper
 * process end. Child::Start must succeed before a signal is sent, since it waits for the READY
 * line and learns the helper's process id from the same output.
 */
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

#ifndef ZMX_SIGNAL_CHECK_PROGRAM
#error "ZMX_SIGNAL_CHECK_PROGRAM must name the child program"
#endif

namespace {
bool ProcessEnded(long pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  // No entry under /proc means the process is gone. A zombie, state Z, also counts as ended,
  // because it stays listed until its parent reaps it.
  if (!status.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = status.readAll();
  return text.contains("State:\tZ");
}

struct Child {
  QProcess process;
  long helperPid = 0;

  bool Start() {
    process.start(ZMX_SIGNAL_CHECK_PROGRAM, QStringList());
    if (!process.waitForStarted(10000)) return false;
    QByteArray output;
    // Output can arrive in pieces, so it is collected until the whole READY line is there.
    while (!output.contains("READY\n")) {
      if (!process.waitForReadyRead(10000)) return false;
      output += process.readAllStandardOutput();
    }
    int at = output.indexOf("HELPER ");
    // For "HELPER 123\n" the number starts 7 characters in, and the newline position minus at
    // minus 7 gives its length, 3.
    helperPid = output.mid(at + 7, output.indexOf('\n', at) - at - 7).toLong();
    return helperPid > 0;
  }
};
}  // namespace

TEST(UnixSignals, TerminationSignalsShutDownThroughTheEventLoop) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    Child child;
    ASSERT_TRUE(child.Start());
    ::kill(child.process.processId(), signalNumber);
    ASSERT_TRUE(child.process.waitForFinished(10000)) << signalNumber;
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit) << signalNumber;
    EXPECT_EQ(child.process.exitCode(), 0) << signalNumber;
    EXPECT_TRUE(child.process.readAllStandardOutput().contains("SHUTDOWN")) << signalNumber;
  }
}

TEST(UnixSignals, UserSignalIsIgnoredAndHelperEndsWithProgram) {
  Child child;
  ASSERT_TRUE(child.Start());
  EXPECT_FALSE(ProcessEnded(child.helperPid));
  ::kill(child.process.processId(), SIGUSR1);
  EXPECT_FALSE(child.process.waitForFinished(500));
  EXPECT_EQ(child.process.state(), QProcess::Running);

  ::kill(child.process.processId(), SIGTERM);
  ASSERT_TRUE(child.process.waitForFinished(10000));
  bool ended = false;
  // The helper may outlive the program briefly, so it gets up to 100 tries of 50 ms, about five
  // seconds.
  for (int i = 0; i < 100 && !ended; ++i) {
    ended = ProcessEnded(child.helperPid);
    if (!ended) QThread::msleep(50);
  }
  EXPECT_TRUE(ended);
}
