/*
 * Runs commands in a forked helper process, or through a QProcess in the caller when no helper was
 * started. Each call becomes one NUL-terminated message, either a shell line or a marked argument
 * vector, written to the command pipe of its channel. The helper's loop starts it, collects the
 * result and writes back a reply, which the caller parses. Both processes use the table Commands,
 * each with its own ends of the pipes open. A call that does not wait leaves its reply in the
 * pipe, to be taken later with CheckShellCommand and GetShellCommandOutput.
 */
#include "ShellCommand.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#ifndef ZMX_PC_BUILD
#include <sys/prctl.h>
#include <sys/select.h>
#endif

#include "Trace.h"

namespace {

// Marks an argument-vector command; arguments are separated by ARG_SEPARATOR.
const char ARGV_MARKER = '\x01';
// The message has no escape for this byte, so ArgvMessage refuses arguments that contain it.
const char ARG_SEPARATOR = '\x1f';
#ifndef ZMX_PC_BUILD
const char* const TOO_LONG_TEXT = "Command line too long";
#endif

// One channel; a descriptor of -1 is not open. After the fork the main process keeps commandWrite
// and replyRead, the helper commandRead and replyWrite.
struct CommandData {
  int commandRead = -1;
  int commandWrite = -1;
  int replyRead = -1;
  int replyWrite = -1;
  // Taken by RunMessage in the main process, so that two threads cannot mix their messages or take
  // each other's reply.
  QMutex lock;
  // Used in the helper's copy only: a command was started and its reply is not written yet.
  bool running = false;
};

CommandData Commands[SHELL_CHANNEL_COUNT];
// Set in the main process after the fork, so the helper's own copy stays false.
bool gHelperPresent = false;
long gHelperPid = 0;

// A null pointer skips that output, so callers can ask for just the results they want.
void SetOutputs(int* exitCode, int code, QString* standardOutput, const QString& out, QString* standardError,
                const QString& err) {
  if (exitCode) *exitCode = code;
  if (standardOutput) *standardOutput = out;
  if (standardError) *standardError = err;
}

// NUL ends a text field in the reply, so output with a NUL inside would shift the fields after it.
// The bytes "ab\0cd" therefore give "ab".
QString TextUpToNul(const QByteArray& bytes) {
  int end = bytes.indexOf('\0');
  return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

QString ProcessErrorText(QProcess::ProcessError error) {
  switch (error) {
    case QProcess::FailedToStart: return QStringLiteral("Failed to start");
    case QProcess::Crashed: return QStringLiteral("Crashed");
    case QProcess::ReadError: return QStringLiteral("Read error");
    case QProcess::WriteError: return QStringLiteral("Write error");
    default: return QString();
  }
}

// Program "ls" with "-l" and "/tmp" becomes \x01 ls \x1f -l \x1f /tmp. The message is returned
// even when ok is false, so the caller has to test ok before using it.
QByteArray ArgvMessage(const QString& program, const QStringList& arguments, bool* ok) {
  QByteArray message(1, ARGV_MARKER);
  message += program.toLocal8Bit();
  *ok = !program.isEmpty();
  for (const QString& argument : arguments) {
    QByteArray bytes = argument.toLocal8Bit();
    if (bytes.contains('\0') || bytes.contains(ARG_SEPARATOR)) *ok = false;
    message += ARG_SEPARATOR;
    message += bytes;
  }
  if (program.toLocal8Bit().contains('\0') || program.toLocal8Bit().contains(ARG_SEPARATOR)) *ok = false;
  return message;
}

#ifndef ZMX_PC_BUILD

bool ValidChannel(int channel) { return channel >= 0 && channel < SHELL_CHANNEL_COUNT; }

// Full write with retry; false on any failure.
bool WriteAll(int fd, const char* data, size_t size) {
  // A pipe may accept only part of the data in one call, so the loop moves on by what was written
  // and repeats after an interrupting signal.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Reads exactly size bytes; false on error or end of file.
bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that the other side closed the pipe; the bytes still missing will not come.
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Starts one command message (shell line or argument vector) on a process.
void StartCommand(QProcess& process, const QByteArray& message) {
  if (!message.isEmpty() && message.at(0) == ARGV_MARKER) {
    // Splitting keeps empty parts, so an empty argument survives: \x01 ls \x1f \x1f -l gives the
    // program "ls" with the arguments "" and "-l".
    QList<QByteArray> parts = message.mid(1).split(ARG_SEPARATOR);
    QString program = QString::fromLocal8Bit(parts.takeFirst());
    QStringList arguments;
    for (const QByteArray& part : parts) arguments << QString::fromLocal8Bit(part);
    process.start(program, arguments);
  } else {
    process.start(QStringLiteral("/bin/sh"), QStringList() << QStringLiteral("-c") << QString::fromLocal8Bit(message));
  }
}

// Layout: one success byte, the exit code as a raw int, then the two texts, each with its NUL. The
// native byte order is enough because both ends are the same program. GetShellCommandOutput reads
// the fields in this order, so change the two together.
QByteArray ReplyMessage(bool success, int exitCode, const QString& out, const QString& err) {
  QByteArray reply;
  reply.append(char(success ? 1 : 0));
  reply.append(reinterpret_cast<const char*>(&exitCode), sizeof(exitCode));
  reply.append(out.toLocal8Bit());
  reply.append('\0');
  reply.append(err.toLocal8Bit());
  reply.append('\0');
  return reply;
}

// The helper's loop: take in commands from idle channels, then collect finished processes and
// reply. It leaves through _exit, which skips the exit handlers and static destructors inherited
// from the main process.
[[noreturn]] void RunHelper() {
  prctl(PR_SET_NAME, "QMRShell", 0, 0, 0);
  QProcess processes[SHELL_CHANNEL_COUNT];
  // Bytes received and not yet started: an incomplete command, or commands queued behind the
  // running one.
  std::string pending[SHELL_CHANNEL_COUNT];
  bool discarding[SHELL_CHANNEL_COUNT] = {};
  for (QProcess& process : processes) process.setProcessChannelMode(QProcess::SeparateChannels);

  auto reply = [&](int ch, const QByteArray& bytes) {
    // SIGPIPE is ignored since before the fork, so a closed reply pipe shows up here as a failed
    // write. Without a reader the helper has no more use and ends.
    if (!WriteAll(Commands[ch].replyWrite, bytes.constData(), size_t(bytes.size()))) _exit(-1);
  };

  // Starts the next complete command queued on a channel, if any.
  auto startPending = [&](int ch) {
    // Takes one command and leaves the rest: from "a\0b\0" it starts "a" and keeps "b\0" for the
    // call made after the reply to "a".
    size_t nul = pending[ch].find('\0');
    if (nul == std::string::npos) return;
    QByteArray message(pending[ch].data(), int(nul));
    pending[ch].erase(0, nul + 1);
    StartCommand(processes[ch], message);
    Commands[ch].running = true;
  };

  for (;;) {
    fd_set readSet;
    FD_ZERO(&readSet);
    int maxFd = -1;
    bool anyRunning = false;
    for (int ch = 0; ch < SHELL_CHANNEL_COUNT; ++ch) {
      // A busy channel is not watched. Its further commands stay in the pipe until the current one
      // is answered, which keeps one process per channel.
      if (Commands[ch].running) {
        anyRunning = true;
      } else {
        FD_SET(Commands[ch].commandRead, &readSet);
        if (Commands[ch].commandRead > maxFd) maxFd = Commands[ch].commandRead;
      }
    }
    // Sleep in select while commands run, instead of spinning.
    struct timeval slice = {0, 20000};
    // With nothing running there is no time-out and the helper sleeps until a command comes.
    // Otherwise it wakes after at most 20 ms to look at its processes. If all channels are busy,
    // maxFd is -1 and the call is a plain sleep.
    int ready = ::select(maxFd + 1, &readSet, nullptr, nullptr, anyRunning ? &slice : nullptr);
    if (ready < 0) {
      if (errno != EINTR) DEBUG_TRACE("select error: %s", strerror(errno));
      // The set is not reliable after a failed select.
      FD_ZERO(&readSet);
    }

    for (int ch = 0; ch < SHELL_CHANNEL_COUNT; ++ch) {
      if (Commands[ch].running || ready <= 0 || !FD_ISSET(Commands[ch].commandRead, &readSet)) continue;
      char buffer[SHELL_READ_SIZE];
      ssize_t got;
      do {
        got = ::read(Commands[ch].commandRead, buffer, sizeof(buffer));
      } while (got < 0 && errno == EINTR);
      // End of file comes when the main process has closed its write end, which also happens when
      // it exits. The helper then ends too.
      if (got <= 0) {
        ::close(Commands[ch].commandRead);
        ::close(Commands[ch].replyWrite);
        _exit(0);
      }
      // Bytes behind the NUL of a dropped line already belong to the next command, so they go to
      // pending.
      for (ssize_t i = 0; i < got; ++i) {
        if (discarding[ch]) {
          // Drop the rest of an over-long line and answer it, so no caller waits for ever.
          if (buffer[i] == '\0') {
            discarding[ch] = false;
            reply(ch, ReplyMessage(false, -1, QString(), QString::fromLatin1(TOO_LONG_TEXT)));
          }
          continue;
        }
        pending[ch].push_back(buffer[i]);
      }
      // RunMessage refuses such lines before sending. This second limit keeps pending from growing
      // without bound when no NUL arrives.
      if (pending[ch].find('\0') == std::string::npos && pending[ch].size() > SHELL_MAX_COMMAND_LENGTH) {
        pending[ch].clear();
        discarding[ch] = true;
      }
      startPending(ch);
    }

    for (int ch = 0; ch < SHELL_CHANNEL_COUNT; ++ch) {
      if (!Commands[ch].running) continue;
      QProcess& process = processes[ch];
      // No event loop runs here, so this wait of up to 1 ms is also what lets QProcess read the
      // output and notice the end. A process that failed to start is already NotRunning and is
      // collected at once.
      if (process.state() != QProcess::NotRunning && !process.waitForFinished(1)) continue;
      Commands[ch].running = false;
      int exitCode = 0;
      QString out, err;
      bool success = CollectOutput(process, &exitCode, &out, &err);
      reply(ch, ReplyMessage(success, exitCode, out, err));
      // The next queued command starts only after the reply is written, so replies leave a channel
      // in the order of its commands.
      startPending(ch);
    }
  }
}

// The added NUL is what tells the helper that the command is complete. On failure the standard
// output of the caller is left as it was.
bool SendCommand(const QByteArray& message, int channel, int* exitCode, QString* standardError) {
  QByteArray bytes = message;
  bytes.append('\0');
  if (!WriteAll(Commands[channel].commandWrite, bytes.constData(), size_t(bytes.size()))) {
    if (exitCode) *exitCode = -1;
    if (standardError) *standardError = QStringLiteral("Cannot send to child process");
    return false;
  }
  return true;
}

#endif  // ZMX_PC_BUILD

// Common path of both public run functions. With the helper and wait false it returns true once
// the message is sent, and the outputs stay untouched. Without the helper wait has no effect: the
// command runs to its end here.
bool RunMessage(const QByteArray& message, int* exitCode, QString* standardOutput, QString* standardError, bool wait,
                int channel) {
#ifdef ZMX_PC_BUILD
  (void)message;
  (void)wait;
  (void)channel;
  SetOutputs(exitCode, 1, standardOutput, QString(), standardError,
             QStringLiteral("RunShellCommand only supported on Linux"));
  return false;
#else
  // The limit counts encoded bytes, not characters: 1022 pass, 1023 are refused. It holds for
  // in-process runs too.
  if (!ValidChannel(channel) || message.size() > SHELL_MAX_COMMAND_LENGTH) {
    SetOutputs(exitCode, -1, standardOutput, QString(), standardError,
               ValidChannel(channel) ? QString::fromLatin1(TOO_LONG_TEXT) : QStringLiteral("Invalid channel"));
    return false;
  }
  // Held until the reply is read, so callers on one channel queue up while other channels go on.
  QMutexLocker locker(&Commands[channel].lock);
  if (gHelperPresent) {
    bool sent = SendCommand(message, channel, exitCode, standardError);
    if (!sent) return false;
    if (!wait) return true;
    if (!CheckShellCommand(channel, true)) {
      SetOutputs(exitCode, -1, standardOutput, QString(), standardError,
                 QStringLiteral("Unable to read return code from child process: %1").arg(QString::fromLocal8Bit(strerror(errno))));
      return false;
    }
    return GetShellCommandOutput(exitCode, standardOutput, standardError, channel);
  }
  QProcess process;
  StartCommand(process, message);
  // Not a limit on the run time: CollectOutput goes on waiting until the process has stopped.
  process.waitForFinished(30000);
  return CollectOutput(process, exitCode, standardOutput, standardError);
#endif
}

}  // namespace

void PrependShellSearchPath(const QString& directory) {
  const QByteArray path = qgetenv("PATH");
  // "/opt/x" before "/bin" gives "/opt/x:/bin". With an empty PATH no colon is added, since an
  // empty entry would stand for the current directory.
  qputenv("PATH", QFile::encodeName(directory) + (path.isEmpty() ? QByteArray() : ":" + path));
}

bool StartRunShellCommandChildProcess() {
#ifdef ZMX_PC_BUILD
  return false;
#else
  // A second call keeps the existing helper.
  if (gHelperPresent) return true;
  ::signal(SIGPIPE, SIG_IGN);  // a dead helper must not kill the program
  for (int ch = 0; ch < SHELL_CHANNEL_COUNT; ++ch) {
    int commandPipe[2];
    int replyPipe[2];
    if (::pipe(commandPipe) != 0) return false;
    if (::pipe(replyPipe) != 0) {
      ::close(commandPipe[0]);
      ::close(commandPipe[1]);
      return false;
    }
    Commands[ch].commandRead = commandPipe[0];
    Commands[ch].commandWrite = commandPipe[1];
    Commands[ch].replyRead = replyPipe[0];
    Commands[ch].replyWrite = replyPipe[1];
  }
  // Text still in the stdio buffers would be copied by the fork and could be printed twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) {
    for (CommandData& entry : Commands) {
      ::close(entry.commandRead);
      ::close(entry.replyWrite);
      ::close(entry.commandWrite);
      ::close(entry.replyRead);
      entry.commandRead = entry.commandWrite = entry.replyRead = entry.replyWrite = -1;
    }
    return false;
  }
  if (pid == 0) {
    // If the helper kept its copy of commandWrite, its reads would never see end of file after the
    // main process has gone.
    for (CommandData& entry : Commands) {
      ::close(entry.commandWrite);
      ::close(entry.replyRead);
    }
    RunHelper();
  }
  // For the same reason the main process drops replyWrite: a dead helper then ends a waiting read
  // instead of blocking it.
  for (CommandData& entry : Commands) {
    ::close(entry.commandRead);
    ::close(entry.replyWrite);
    entry.commandRead = entry.replyWrite = -1;
  }
  gHelperPid = long(pid);
  gHelperPresent = true;
  return true;
#endif
}

bool IsShellHelperRunning() { return gHelperPresent; }

long ShellHelperProcessId() { return gHelperPid; }

bool RunShellCommand(const QString& command, int* exitCode, QString* standardOutput, QString* standardError, bool wait,
                     int channel) {
  return RunMessage(command.toLocal8Bit(), exitCode, standardOutput, standardError, wait, channel);
}

// Spaces, quotes and $ in an argument reach the program unchanged. An argument that the message
// cannot carry fails here with exit code -1, before anything is sent.
bool RunShellProgram(const QString& program, const QStringList& arguments, int* exitCode, QString* standardOutput,
                     QString* standardError, bool wait, int channel) {
  bool ok = false;
  QByteArray message = ArgvMessage(program, arguments, &ok);
  if (!ok) {
    SetOutputs(exitCode, -1, standardOutput, QString(), standardError, QStringLiteral("Invalid argument"));
    return false;
  }
  return RunMessage(message, exitCode, standardOutput, standardError, wait, channel);
}

// End of file also counts as ready, so GetShellCommandOutput can still fail after true.
bool CheckShellCommand(int channel, bool block) {
#ifdef ZMX_PC_BUILD
  (void)channel;
  (void)block;
  return false;
#else
  if (!ValidChannel(channel) || !gHelperPresent) return false;
  const int fd = Commands[channel].replyRead;
  for (;;) {
    // select overwrites the set, so it is built anew for each try.
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(fd, &readSet);
    struct timeval zero = {0, 0};
    int ready = ::select(fd + 1, &readSet, nullptr, nullptr, block ? nullptr : &zero);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      DEBUG_TRACE("select error: %s", strerror(errno));
      return false;
    }
    return ready > 0;
  }
#endif
}

// Blocks until the whole reply has arrived. Keep at most one unread reply on a channel: the block
// reads below can take in bytes past the second NUL, and those are dropped.
bool GetShellCommandOutput(int* exitCode, QString* standardOutput, QString* standardError, int channel) {
#ifdef ZMX_PC_BUILD
  (void)channel;
  SetOutputs(exitCode, 1, standardOutput, QString(), standardError,
             QStringLiteral("RunShellCommand only supported on Linux"));
  return false;
#else
  if (!ValidChannel(channel) || !gHelperPresent) {
    SetOutputs(exitCode, -1, standardOutput, QString(), standardError, QStringLiteral("Invalid channel"));
    return false;
  }
  const int fd = Commands[channel].replyRead;
  char success = 0;
  if (!ReadAll(fd, &success, 1)) {
    SetOutputs(exitCode, -1, standardOutput, QString(), standardError,
               QStringLiteral("Unable to read return code from child process: %1")
                   .arg(QString::fromLocal8Bit(strerror(errno))));
    return false;
  }
  int code = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(&code), sizeof(code))) {
    SetOutputs(exitCode, -1, standardOutput, QString(), standardError,
               QStringLiteral("Unable to read exit code from child process"));
    return false;
  }
  if (exitCode) *exitCode = code;

  // Standard output, then standard error, each ending in a NUL.
  QByteArray texts[2];
  // Counts the NULs seen: 0 fills standard output, 1 standard error, 2 is done. The bytes "ok\0\0"
  // give "ok" and an empty error text.
  int current = 0;
  char buffer[SHELL_READ_SIZE];
  while (current < 2) {
    ssize_t got;
    do {
      got = ::read(fd, buffer, sizeof(buffer));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // The null pointer leaves the caller's standard output as it was, while the exit code set
      // above is replaced by -1.
      SetOutputs(exitCode, -1, nullptr, QString(), standardError,
                 current == 0 ? QStringLiteral("Unable to read stdout from child process")
                              : QStringLiteral("Unable to read stderr from child process"));
      return false;
    }
    for (ssize_t i = 0; i < got && current < 2; ++i) {
      if (buffer[i] == '\0') {
        ++current;
      } else {
        texts[current].append(buffer[i]);
      }
    }
  }
  if (standardOutput) *standardOutput = QString::fromUtf8(texts[0]);
  if (standardError) *standardError = QString::fromUtf8(texts[1]);
  return success == 1;
#endif
}

bool CollectOutput(QProcess& process, int* exitCode, QString* standardOutput, QString* standardError) {
  while (process.state() != QProcess::NotRunning) process.waitForFinished(30000);
  // Timedout can remain here from a wait that ran out although the process ended well later, as
  // with a run of 40 seconds. For that reason it does not turn exit code 0 into -1 below.
  const QProcess::ProcessError error = process.error();
  int code = process.exitCode();
  // A process that never started has no exit code of its own.
  if ((code == 0 && error != QProcess::UnknownError && error != QProcess::Timedout) || error == QProcess::FailedToStart)
    code = -1;
  QString out = TextUpToNul(process.readAllStandardOutput());
  QString err = TextUpToNul(process.readAllStandardError());
  // What the process wrote itself takes precedence; the generic text only fills an empty error
  // output.
  if (err.isEmpty() && error != QProcess::UnknownError) err = ProcessErrorText(error);
  SetOutputs(exitCode, code, standardOutput, out, standardError, err);
  // A program that exits normally with 3 gives false, with 3 left in exitCode.
  return process.exitStatus() == QProcess::NormalExit && code == 0 && error != QProcess::FailedToStart &&
         error != QProcess::Crashed && error != QProcess::ReadError && error != QProcess::WriteError;
}

// A quote inside the value closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. An empty value becomes '', which the shell still sees as an argument.
QString ShellQuote(const QString& value) {
  QString quoted = value;
  quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
