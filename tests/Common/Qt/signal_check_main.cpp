// Child program for the signal tests: forks the shell helper, installs the
// handlers, runs an event loop and reports its shut-down.
#include <QCoreApplication>
#include <cstdio>

#include "ShellCommand.h"
#include "UnixSignals.h"

int main(int argc, char** argv) {
  if (!StartRunShellCommandChildProcess()) return 2;
  if (cUnixSignalManager::SetUpUnixHandler() != 0) return 1;
  QCoreApplication app(argc, argv);
  cUnixSignalManager manager;
  printf("HELPER %ld\nREADY\n", ShellHelperProcessId());
  fflush(stdout);
  int result = app.exec();
  printf("SHUTDOWN\n");
  fflush(stdout);
  return result;
}
