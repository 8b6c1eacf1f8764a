// The shell helper must be forked before any thread or Qt object exists.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdio>

#include "ShellCommand.h"

int main(int argc, char** argv) {
  if (!StartRunShellCommandChildProcess()) {
    fprintf(stderr, "shell helper did not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
