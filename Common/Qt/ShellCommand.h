#pragma once
// Shell commands through a small helper process forked at the start of main.
// Five channels, each a command pipe and a reply pipe; the helper runs one command
// per channel at a time. Without the helper commands run in-process.
#include <QString>
#include <QStringList>

class QProcess;

enum { SHELL_CHANNEL_COUNT = 5, SHELL_MAX_COMMAND_LENGTH = 1022, SHELL_READ_SIZE = 1023 };

// Puts directory before the others of PATH for every command run afterwards (the
// helper inherits it when this runs before it is forked).
void PrependShellSearchPath(const QString& directory);

// Forks the helper; call first in main, before any thread or Qt object.
// True in the main process when the helper runs; never returns in the helper.
bool StartRunShellCommandChildProcess();
bool IsShellHelperRunning();
// Process id of the helper, or 0.
long ShellHelperProcessId();

// Runs `command` with /bin/sh -c. Lines longer than SHELL_MAX_COMMAND_LENGTH bytes are
// refused. Never pass text from outside in `command`: use RunShellProgram or ShellQuote.
bool RunShellCommand(const QString& command, int* exitCode = nullptr, QString* standardOutput = nullptr,
                     QString* standardError = nullptr, bool wait = true, int channel = 0);
// Runs `program` with `arguments` directly, without a shell.
bool RunShellProgram(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                     QString* standardOutput = nullptr, QString* standardError = nullptr, bool wait = true,
                     int channel = 0);

// True when a reply is ready on the channel; with block it waits without time-out.
bool CheckShellCommand(int channel, bool block);
// Reads one reply; returns its success flag.
bool GetShellCommandOutput(int* exitCode, QString* standardOutput, QString* standardError, int channel = 0);

// Waits for a process and collects its results; true on a normal exit with code 0.
bool CollectOutput(QProcess& process, int* exitCode, QString* standardOutput, QString* standardError);

// Single-quotes a value for a shell line ('  becomes  '\'').
QString ShellQuote(const QString& value);
