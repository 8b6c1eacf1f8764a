/*
 * Checks RunShellCommand where no helper process runs: a ZMX_PC_BUILD must refuse and explain
 * itself, any other build must still run the command and report output and exit code.
 */
#include <gtest/gtest.h>

#include "ShellCommand.h"

#ifdef ZMX_PC_BUILD
TEST(ShellCommandPcBuild, ReportsUnsupported) {
  int exitCode = 0;
  // Starts filled to show that a refusal empties it.
  QString out = "x", err;
  EXPECT_FALSE(RunShellCommand("echo hi", &exitCode, &out, &err));
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(err, "RunShellCommand only supported on Linux");
}
#else
TEST(ShellCommandInProcess, RunsWithoutHelper) {
  // No helper in this test program: commands run in-process.
  ASSERT_FALSE(IsShellHelperRunning());
  int exitCode = -1;
  QString out, err;
  EXPECT_TRUE(RunShellCommand("echo inproc", &exitCode, &out, &err));
  EXPECT_EQ(out, "inproc\n");
  EXPECT_FALSE(RunShellCommand("exit 4", &exitCode, &out, &err));
  EXPECT_EQ(exitCode, 4);
}
#endif
