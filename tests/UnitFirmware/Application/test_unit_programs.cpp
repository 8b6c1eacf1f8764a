// The unit programs as black boxes: started as child processes on a fresh data root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>

#include "Support/UnitProcess.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"
#include "VIDur/Core/FinderTestSupport.h"

namespace {

struct UnitCase {
  const char* program;
  const char* board;
  const char* model;
};

const UnitCase UNIT_CASES[] = {
    {ZMX_VOSKER_UNIT_PROGRAM, "ZMX_64", "ZMX-64"},
    {ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_32", "ZMX-32"},
    {ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_16", "ZMX-16"},
};

}  // namespace

TEST(UnitPrograms, StartServeAndShutDownInOrder) {
  for (const UnitCase& c : UNIT_CASES) {
    cUnitProcess unit(c.program, {"--simulated-board", c.board, "--vidur-port", "0"});
    ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << c.board << unit.mOutput.constData();
    EXPECT_TRUE(unit.mOutput.contains("ZMX\r\nVersion - V1.61 - Rev. 94016\r\nBuild Date - ")) << c.board;
    EXPECT_GT(unit.Port(), 0) << c.board;
    EXPECT_TRUE(unit.ChildNames().contains("QMRShell")) << c.board;

    // The ignored user signal leaves it running.
    ::kill(pid_t(unit.mProcess.processId()), SIGUSR1);
    EXPECT_FALSE(unit.mProcess.waitForFinished(300)) << c.board;

    ASSERT_TRUE(unit.Terminate()) << c.board;
    EXPECT_EQ(unit.mProcess.exitStatus(), QProcess::NormalExit) << c.board;
    EXPECT_EQ(unit.mProcess.exitCode(), 0) << c.board;
    EXPECT_TRUE(unit.mOutput.contains("cApplication destroyed")) << c.board;

    const QByteArray log = unit.FindFile("UnitEventLog.log");
    EXPECT_TRUE(log.contains("Application Started - V1.61 - Rev. 94016")) << c.board;
    EXPECT_TRUE(log.contains("System Started - V1.61 - Rev. 94016")) << c.board;
    EXPECT_TRUE(log.contains(QByteArray(c.model) + " :: 3")) << c.board;
    EXPECT_EQ(unit.FindFile("UnitFirmwareHistory.dat"), "V1.61 - Rev. 94016") << c.board;
  }
}

// A firmware update on a fresh data root needs the boot partition and the update folder
// a real unit's file system has; the simulated board makes them before the unit starts.
TEST(UnitPrograms, FreshDataRootHoldsTheFoldersOfTheUnitsFileSystem) {
  const QString home = QDir::homePath();
  struct sCase {
    const char* program;
    const char* board;
    QStringList folders;  // under the data root
  } const cases[] = {
      {ZMX_BRINDEL_UNIT_PROGRAM,
       "ZMX_16",
       {"/mnt/eMMC", "/mnt/user", "/mnt/user/config", "/mnt/user/IPController", "/mnt/user/GIFsAndImages",
        "/mnt/user/PersistentData/Unit/UserProfiles", home + "/Help", home + "/FactoryLibraries"}},
      {ZMX_VOSKER_UNIT_PROGRAM,
       "ZMX_64",
       {"/home/vosker", "/usr/share/IPController", home + "/config", home + "/GIFsAndImages",
        home + "/PersistentData/Unit/UserProfiles", home + "/Help", home + "/FactoryLibraries"}},
  };
  for (const sCase& c : cases) {
    cUnitProcess unit(c.program, {"--simulated-board", c.board, "--vidur-port", "0"});
    ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << c.board << unit.mOutput.constData();
    for (const QString& folder : c.folders)
      EXPECT_TRUE(QFileInfo(unit.mRoot.path() + folder).isDir()) << c.board << " " << folder.toStdString();
    EXPECT_TRUE(unit.Terminate());
  }
}

TEST(UnitPrograms, VoskerUnitWithoutBoardRunsWithItsHardwareFailure) {
  cUnitProcess unit(ZMX_VOSKER_UNIT_PROGRAM, {"--vidur-port", "0"});
  ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << unit.mOutput.constData();
  ASSERT_TRUE(unit.Terminate());
  EXPECT_EQ(unit.mProcess.exitCode(), 0);
  const QByteArray log = unit.FindFile("UnitEventLog.log");
  EXPECT_TRUE(log.contains("Could not open /dev/vx_mix_rack"));
  EXPECT_TRUE(log.contains("Unknown unit type!"));
}

TEST(UnitPrograms, UnknownBoardOrSimulatedHardwareFailureStillRuns) {
  struct Case {
    const char* program;
    QStringList arguments;
    const char* logged;
    const char* gpo;  // in the outputs file after shut-down; null: no output was ever set
  } const cases[] = {
      {ZMX_VOSKER_UNIT_PROGRAM, {"--simulated-board", "99"}, "Unknown Board ID", "0=0\n"},
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "99"}, "Unknown Board ID", "0=0\n"},
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "40"}, "Wrong BoardID!", "0=0\n"},
      {ZMX_VOSKER_UNIT_PROGRAM,
       {"--simulated-board", "ZMX_64", "--simulate-hw-failure", "1"},
       "Could not open /dev/vx_mix_rack",
       nullptr},
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_16", "--simulate-hw-failure", "4"}, "ZMX-16 :: 3", "14=1\n"},
  };
  for (const Case& c : cases) {
    const std::string label = c.arguments.join(' ').toStdString();
    cUnitProcess unit(c.program, c.arguments + QStringList{"--vidur-port", "0"});
    ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << label << unit.mOutput.constData();
    ASSERT_TRUE(unit.Terminate()) << label;
    EXPECT_EQ(unit.mProcess.exitCode(), 0) << label;
    QFile gpo(unit.mRoot.path() + "/sim/gpo");
    const QByteArray outputs = gpo.open(QIODevice::ReadOnly) ? gpo.readAll() : QByteArray();
    if (c.gpo)
      EXPECT_TRUE(outputs.contains(c.gpo)) << label << outputs.constData();
    else
      EXPECT_TRUE(outputs.isEmpty()) << label << outputs.constData();
    EXPECT_TRUE(unit.FindFile("UnitEventLog.log").contains(c.logged)) << label;
  }
}

TEST(UnitPrograms, WrongBoardOrOptionIsRefused) {
  struct Case {
    const char* program;
    QStringList arguments;
  } cases[] = {
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_64"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--simulated-board", "ZMX_16"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--simulated-board", "ZMX_99"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--vidur-port", "70000"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--vidur-address", "10.0.0.1"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--simulate-hw-failure", "1"}},
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_32", "--simulate-hw-failure", "5"}},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--default-admin-password-file", "/nonexistent/admin-password"}},
  };
  for (const Case& c : cases) {
    cUnitProcess unit(c.program, c.arguments);
    ASSERT_TRUE(unit.mProcess.waitForFinished(30000)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(unit.mProcess.exitCode(), 2) << c.arguments.join(' ').toStdString();
  }
}

// The administrator's password on a first start is a setting: the file names its
// scrambled value as a profile file holds it; without it the password is blank.
TEST(UnitPrograms, DefaultAdministratorPasswordIsASetting) {
  QTemporaryDir settings;
  const QString good = settings.path() + "/admin-password";
  const QString bad = settings.path() + "/not-a-value";
  QFile goodFile(good), badFile(bad);
  ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly) && goodFile.write("4018423171\n") > 0);
  ASSERT_TRUE(badFile.open(QIODevice::WriteOnly) && badFile.write("secret\n") > 0);
  goodFile.close();
  badFile.close();

  cUnitProcess unit(ZMX_VOSKER_UNIT_PROGRAM,
                    {"--simulated-board", "ZMX_64", "--vidur-port", "0", "--default-admin-password-file", good});
  ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << unit.mOutput.constData();
  EXPECT_TRUE(unit.Terminate());
  EXPECT_EQ(unit.FindFile("Admin.prof").split('\n').value(2), "4018423171");

  cUnitProcess refused(ZMX_VOSKER_UNIT_PROGRAM, {"--default-admin-password-file", bad});
  ASSERT_TRUE(refused.mProcess.waitForFinished(30000));
  EXPECT_EQ(refused.mProcess.exitCode(), 2);
  EXPECT_FALSE(refused.mProcess.readAllStandardError().contains("secret"));
}

TEST(UnitPrograms, ClientFindsEventLogServerOverTcp) {
  cUnitProcess unit(ZMX_VOSKER_UNIT_PROGRAM, {"--simulated-board", "ZMX_64", "--vidur-port", "0"});
  ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << unit.mOutput.constData();

  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Program Unit"),
                                          QString(), QStringLiteral("port:") + QString::number(unit.Port())});
  cSyscallThread syscall;
  syscall.StartSyscall();
  cTestFinder* finder;
  {
    cSyscallLocker lock;
    finder = new cTestFinder("Program Test Finder");
    finder->SeekObject("Program Unit/Event Log Server");
  }
  QElapsedTimer timer;
  timer.start();
  while (!finder->mAnswered && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(finder->mAnswered);
  EXPECT_NE(finder->mHandle.load(), 0xFFFFFFFFu);
  EXPECT_NE(finder->mConnection.load(), 0);

  syscall.QuitSyscallAndWait();
  {
    cSyscallLocker lock;
    delete finder;
  }
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  UninitialiseSyscall();
  ASSERT_TRUE(unit.Terminate());
}
