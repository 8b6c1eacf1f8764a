/*
 * Runs real shell commands through RunShellCommand and RunShellProgram and checks exit codes,
 * captured text, length limits, quoting, parallel channels and behaviour under threads and
 * signals. Most tests go through RunCmd, which waits for one command and gathers its answers into
 * a Result. They expect a helper process to be running already, and the first test asserts that. A
 * command started without waiting must later be collected on the same channel with
 * CheckShellCommand and then GetShellCommandOutput.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

#include "ShellCommand.h"

#ifndef ZMX_PC_BUILD

namespace {
struct Result {
  bool ok;
  int exitCode;
  QString out;
  QString err;
};

Result RunCmd(const QString& command, int channel = 0) {
  Result r{};
  // A marker value that no test expects, so a call that leaves the exit code unwritten shows up as
  // a mismatch.
  r.exitCode = 12345;
  r.ok = RunShellCommand(command, &r.exitCode, &r.out, &r.err, true, channel);
  return r;
}
}  // namespace

TEST(ShellHelper, RunsAsItsOwnNamedProcess) {
  ASSERT_TRUE(IsShellHelperRunning());
  // The helper names itself right after the fork; give it a moment.
  QByteArray name;
  // Polls up to 200 times with 10 ms between tries, about two seconds in all. The file is opened
  // anew each time so that a changed name is seen.
  for (int i = 0; i < 200 && name != "QMRShell"; ++i) {
    QFile comm(QString("/proc/%1/comm").arg(ShellHelperProcessId()));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    name = comm.readAll().trimmed();
    if (name != "QMRShell") QThread::msleep(10);
  }
  EXPECT_EQ(name, "QMRShell");
}

TEST(ShellHelper, ResultsOfCommands) {
  struct Case {
    const char* command;
    bool ok;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {"true", true, 0, "", ""},
      {"echo hello; echo oops >&2", true, 0, "hello\n", "oops\n"},
      {"exit 3", false, 3, "", ""},
      {"printf 'a\\0b'", true, 0, "a", ""},  // text ends at the first zero byte
  };
  for (const Case& c : cases) {
    Result r = RunCmd(c.command);
    EXPECT_EQ(r.ok, c.ok) << c.command;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.command;
    EXPECT_EQ(r.out.toStdString(), c.out) << c.command;
    EXPECT_EQ(r.err.toStdString(), c.err) << c.command;
  }
}

TEST(ShellHelper, LargeOutputArrivesWhole) {
  // The zero bytes are turned into x because returned text ends at the first zero byte. 200000
  // bytes is more than a default Linux pipe holds, so the output has to be drained while the
  // command still runs.
  Result r = RunCmd("head -c 200000 /dev/zero | tr '\\0' x");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out.size(), 200000);
  EXPECT_EQ(r.out.count('x'), 200000);
}

TEST(ShellHelper, OverlongLineIsRefusedBeforeSending) {
  // 5 + 1100 = 1105 bytes, over the limit of 1022.
  QString line = "echo " + QString(1100, 'a');
  Result r = RunCmd(line);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_FALSE(r.err.isEmpty());
  // The channel is not shifted: the next command gets its own answer.
  Result next = RunCmd("echo next");
  EXPECT_EQ(next.out, "next\n");
  // Exactly 1022 bytes is allowed.
  QString longest = "echo " + QString(1022 - 5, 'b');
  Result edge = RunCmd(longest);
  EXPECT_TRUE(edge.ok);
  // The 1017 letters come back with the newline that echo adds, 1018 in all.
  EXPECT_EQ(edge.out.size(), 1022 - 5 + 1);
}

TEST(ShellHelper, ArgumentVectorRunsWithoutAShell) {
  int exitCode = -5;
  QString out, err;
  // Pasted unquoted between single quotes in a shell line, this text would close the quote and
  // create the file. It must come back letter for letter instead.
  const QString hostile = "x'; touch /tmp/zmx_shell_injection; echo '";
  ASSERT_TRUE(RunShellProgram("/bin/echo", {hostile, "$(id)"}, &exitCode, &out, &err));
  EXPECT_EQ(out, hostile + " $(id)\n");
  EXPECT_FALSE(QFile::exists("/tmp/zmx_shell_injection"));

  EXPECT_FALSE(RunShellProgram("/bin/echo", {QString("a") + QChar(0x1f)}, &exitCode, &out, &err));
  EXPECT_FALSE(RunShellProgram("/nonexistent/program", {}, &exitCode, &out, &err));
  EXPECT_EQ(exitCode, -1);
  EXPECT_EQ(err, "Failed to start");
}

TEST(ShellHelper, QuotedValuesStayOneWord) {
  const QString value = "it's $(id) `x` ; ls";
  Result r = RunCmd("printf %s " + ShellQuote(value));
  EXPECT_EQ(r.out, value);
}

TEST(ShellHelper, ChannelsRunInParallel) {
  int exitCode = 0;
  QString out, err;
  // Passing false returns while the command still sleeps; its results are fetched from channel 1
  // further down.
  ASSERT_TRUE(RunShellCommand("sleep 2; echo slow", &exitCode, &out, &err, false, 1));
  QElapsedTimer timer;
  timer.start();
  Result quick = RunCmd("echo quick", 0);
  EXPECT_EQ(quick.out, "quick\n");
  EXPECT_LT(timer.elapsed(), 1500);  // did not wait for channel 1
  EXPECT_FALSE(CheckShellCommand(1, false));
  // Waits for the end of the command; the output is fetched only after this has succeeded.
  ASSERT_TRUE(CheckShellCommand(1, true));
  EXPECT_TRUE(GetShellCommandOutput(&exitCode, &out, &err, 1));
  EXPECT_EQ(out, "slow\n");
}

TEST(ShellHelper, ConcurrentCallersOnOneChannelGetTheirOwnResults) {
  std::vector<std::unique_ptr<QThread>> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back(QThread::create([t, &wrong] {
      for (int i = 0; i < 10; ++i) {
        Result r = RunCmd(QString("echo %1-%2").arg(t).arg(i));
        if (r.out != QString("%1-%2\n").arg(t).arg(i)) ++wrong;
      }
    }));
    threads.back()->start();
  }
  // A QThread must not be destroyed while it runs, and the lambdas hold a reference to wrong, so
  // all threads are joined before the count is read.
  for (auto& thread : threads) thread->wait();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ShellHelper, IgnoredSignalDoesNotShiftResults) {
  // SIGUSR1 arriving while a caller waits must not leave a reply behind.
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  action.sa_flags = 0;  // interrupts blocking calls
  sigaction(SIGUSR1, &action, nullptr);
  // Twenty signals 10 ms apart cover about 200 ms, while the five commands below sleep 250 ms in
  // total, so signals arrive during several of the waits.
  std::unique_ptr<QThread> sender(QThread::create([] {
    for (int i = 0; i < 20; ++i) {
      kill(getpid(), SIGUSR1);
      QThread::msleep(10);
    }
  }));
  sender->start();
  for (int i = 0; i < 5; ++i) {
    Result r = RunCmd(QString("sleep 0.05; echo %1").arg(i));
    EXPECT_EQ(r.out, QString("%1\n").arg(i));
  }
  sender->wait();
}

#endif
