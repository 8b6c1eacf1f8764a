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
#include <cmath>
#include <csignal>
#include <functional>

#include "DSP/BiquadFunctions.h"
#include "NetworkConnection.h"
#include "RegistryRouter.h"
#include "Conversions.h"
#include "Support/UnitProcess.h"
#include "Support/UnitProgramClient.h"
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
    // Every battery-backed block of the start-up fitted.
    EXPECT_FALSE(unit.mOutput.contains("Alloccation out of range")) << c.board;

    const QByteArray log = unit.EventLog();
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
       "Unable to open /dev/vx_mix_rack",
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
    EXPECT_TRUE(unit.EventLog().contains(c.logged)) << label;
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

// A build for simulated boards runs on nothing else: without a board the program names
// its own boards and stops before it starts anything; the older option errors come first.
TEST(UnitPrograms, WithoutASimulatedBoardTheProgramRefusesToRun) {
  struct Case {
    const char* program;
    QStringList arguments;
    const char* error;
  } const cases[] = {
      {ZMX_BRINDEL_UNIT_PROGRAM, {}, "This build runs on a simulated board only: start it with --simulated-board ZMX_32|ZMX_16"},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--vidur-port", "0"}, "This build runs on a simulated board only: start it with --simulated-board ZMX_64"},
      {ZMX_VOSKER_UNIT_PROGRAM, {"--simulate-hw-failure", "1"}, "--simulate-hw-failure needs --simulated-board"},
      {ZMX_BRINDEL_UNIT_PROGRAM, {"--ntp-command", "true"}, "--ntp-command needs --simulated-board"},
  };
  for (const Case& c : cases) {
    cUnitProcess unit(c.program, c.arguments);
    ASSERT_TRUE(unit.mProcess.waitForFinished(30000)) << c.error;
    EXPECT_EQ(unit.mProcess.exitCode(), 2) << c.error;
    EXPECT_EQ(QByteArray(c.error) + "\n", unit.mProcess.readAllStandardError());
    EXPECT_TRUE(unit.mProcess.readAllStandardOutput().isEmpty()) << c.error;
    // Nothing was made: no simulation files, no event log.
    EXPECT_TRUE(QDir(unit.mRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()) << c.error;
  }
}

// The 32/16-channel program builds its board's physical memory before the unit object;
// a profile written before the start sets what the board reports.
TEST(UnitPrograms, BrindelProgramBuildsItsPhysicalMemoryFromTheProfile) {
  QTemporaryDir root;
  QDir().mkpath(root.path() + "/sim");
  QFile profile(root.path() + "/sim/board.json");
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  profile.write("{\"temperatureRaw\": 2700}");
  profile.close();
  QProcess unit;
  unit.start(ZMX_BRINDEL_UNIT_PROGRAM,
             {"--data-root", root.path(), "--simulated-board", "ZMX_16", "--vidur-port", "0"});
  QByteArray output;
  QElapsedTimer timer;
  timer.start();
  while (!output.contains("Booted in:  ") && timer.elapsed() < 30000 && unit.state() != QProcess::NotRunning) {
    unit.waitForReadyRead(100);
    output += unit.readAllStandardOutput();
  }
  ASSERT_TRUE(output.contains("Booted in:  ")) << output.constData();
  QFile memory(root.path() + "/sim/physmem.bin");
  ASSERT_TRUE(memory.open(QIODevice::ReadOnly));
  EXPECT_EQ(qint64(0xE000B000ull), memory.size());
  ASSERT_TRUE(memory.seek(0x80C00000));
  const QByteArray temperature = memory.read(4);
  EXPECT_EQ(QByteArray("\xC0\xA8\x00\x00", 4), temperature);  // 2700 << 4, little-endian
  ASSERT_TRUE(memory.seek(0x80080FF8));
  EXPECT_EQ(QByteArray("\xFF\xFF\x00\x00", 4), memory.read(4));
  EXPECT_TRUE(QFile::exists(root.path() + "/sim/lcd.rgb"));
  ::kill(pid_t(unit.processId()), SIGTERM);
  ASSERT_TRUE(unit.waitForFinished(30000));
  EXPECT_EQ(0, unit.exitCode());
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
  // The next test must not inherit this test's connection to "Program Unit".
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
  ASSERT_TRUE(unit.Terminate());
}

namespace {

// A client object in this process talking to a unit program over TCP; replies are kept.
class cTcpClient : public cNetObject {
public:
  explicit cTcpClient(const char* name = "Key Filter Test Client") : cNetObject(name, 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL)
      mReplies.push_back(message);
    else if (message.mMethod >= PARAMETER_BASE)
      mInforms.push_back(message);
    else
      cNetObject::EntrypointMessage(message);
  }
  std::vector<cVIDurMessage> mReplies;
  std::vector<cVIDurMessage> mInforms;
};

using nUnitProgram::Spin;

// Requests and their one reply, over the connection the finder opens.
struct sRemote {
  cTcpClient* mClient;
  UWORD mConnection = 0;

  bool Request(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload,
               cVIDurMessage* reply) {
    const size_t before = mClient->mReplies.size();
    Send(destination, method, payload);
    if (!Spin([&] { return mClient->mReplies.size() > before; })) return false;
    if (reply) *reply = mClient->mReplies[before];
    return true;
  }
  void Send(VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method, const std::vector<UBYTE>& payload) {
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = mConnection;
    m.mDestination = destination;
    m.mSource = mClient->GetHandle();
    m.mMethod = method;
    cSyscallLocker lock;
    SyscallSendMessage(m);
  }
  // Handle of "Program Unit/<name>" (0xFFFFFFFF when not found).
  VX_NET_DATA_SCALE Find(const std::string& name) {
    const std::string path = "Program Unit/" + name;
    cVIDurMessage find(VX_NET_DATA_SCALE(path.size() + 1));
    find.SetDataBufferString(path.c_str(), 0);
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mSource = mClient->GetHandle();
    find.mMethod = M_REG_FIND_OBJECT;
    const size_t before = mClient->mReplies.size();
    {
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    if (!Spin([&] { return mClient->mReplies.size() > before; })) return 0xFFFFFFFF;
    const cVIDurMessage& found = mClient->mReplies[before];
    if (found.mMethod != M_REPLY_OK || found.GetLength() != 4) return 0xFFFFFFFF;
    mConnection = found.mConnectionId;
    return found.GetDataBufferULONG(0);
  }
};

std::vector<ULONG> Words(const cVIDurMessage& m, VX_NET_DATA_SCALE offset) {
  std::vector<ULONG> out;
  for (int k = 0; k < 5; ++k) out.push_back(m.GetDataBufferULONG(VX_NET_DATA_SCALE(offset + 4 * k)));
  return out;
}
// c0..c4 as the driver and the coefficient writer leave them in memory.
std::vector<ULONG> InMemoryOf(const std::vector<ULONG>& w) { return nUnitProgram::InMemory(w.data()); }
std::vector<ULONG> Section(int kind, double f) {
  const double T = 1.0 / 96000.0;
  double c[5];
  if (kind == 0) cBiquadFunctions::Bell(0.0, f, 2.41, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
  if (kind == 1) cBiquadFunctions::HPF(0.707106781187, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
  if (kind == 2) cBiquadFunctions::LPF(0.707106781187, f, 1.0, T, 96000.0, c[0], c[1], c[2], c[3], c[4]);
  if (kind == 3) cBiquadFunctions::BandPass(2.9, f, T, c[0], c[1], c[2], c[3], c[4]);
  std::vector<ULONG> out;
  for (double v : c) out.push_back(ULONG(SLONG(std::trunc(v * 268435456.0))) + 8u);
  return out;
}
double Hz(UWORD code) { return 4.0 * std::pow(2.0, code / 4608.0); }

}  // namespace

TEST(UnitPrograms, GateKeyFilterOverTcpWritesWhatItReports) {
  cUnitProcess unit(ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_32", "--vidur-port", "0"});
  ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << unit.mOutput.constData();

  InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
  gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
  gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Program Unit"),
                                          QString(), QStringLiteral("port:") + QString::number(unit.Port())});
  cTcpClient* client;
  cTcpClient* listener;
  {
    cSyscallLocker lock;
    client = new cTcpClient;
    listener = new cTcpClient("Key Filter Test Listener");
  }
  {
    sRemote remote{client};
    const VX_NET_DATA_SCALE filter = remote.Find("SCF Gate, Input Channel 01");
    const VX_NET_DATA_SCALE intermediate = remote.Find("SCF Gate, Input Channel 01 - Intermediate");
    const VX_NET_DATA_SCALE dsp = remote.Find("DSP Simulator");
    ASSERT_NE(filter, 0xFFFFFFFFu);
    ASSERT_NE(intermediate, 0xFFFFFFFFu);
    ASSERT_NE(dsp, 0xFFFFFFFFu);
    // The words of both bands as processor 1 holds them (addresses 4 to 13).
    auto readBack = [&] {
      cVIDurMessage image;
      EXPECT_TRUE(remote.Request(dsp, 256, {1, 0, 4, 0, 10}, &image));
      std::vector<std::vector<ULONG>> bands(2);
      for (int k = 0; k < 10 && image.GetLength() == 50; ++k)
        bands[k / 5].push_back(image.GetDataBufferULONG(VX_NET_DATA_SCALE(k * 5 + 1)));
      return bands;
    };

    // The unit's link builder has made every link asked of it so far; one more answer puts
    // the links' first syncs ahead of what is sent next.
    auto linksMade = [&] {
      const bool idle = Spin([&] {
        cVIDurMessage state;
        return remote.Request(dsp, 273, {}, &state) && state.mMethod == M_REPLY_OK && state.GetLength() == 5 &&
               state.GetDataBufferULONG(0) == 0 && state.GetDataBufferUBYTE(4) == 0;
      });
      return idle && remote.Find("DSP Simulator") != 0xFFFFFFFFu;
    };
    ASSERT_TRUE(linksMade());

    sRemote listening{listener, 0};
    ASSERT_NE(listening.Find("SCF Gate, Input Channel 01"), 0xFFFFFFFFu);
    // The listener hears a parameter of an object under the same method.
    auto subscribe = [&](VX_NET_DATA_SCALE target, VX_NET_DATA_SCALE method, bool sync) {
      std::vector<UBYTE> request(16, 0);
      const VX_NET_DATA_SCALE handle = listener->GetHandle();
      for (int k = 0; k < 4; ++k) {
        request[2 + k] = UBYTE(handle >> (24 - 8 * k));
        request[6 + k] = UBYTE(method >> (24 - 8 * k));
        request[10 + k] = UBYTE(method >> (24 - 8 * k));
      }
      request[15] = sync ? 1 : 0;
      listening.Send(target, M_OBJECT_ADD_TO_INFORM_LIST, request);
    };

    // Fresh unit: a bypassed filter, flat bells at 50 Hz and 20 kHz.
    cVIDurMessage status;
    ASSERT_TRUE(remote.Request(filter, M_ALL_GET_CURRENT_STORE, {}, &status));
    ASSERT_EQ(status.GetLength(), 63u);
    EXPECT_EQ(status.GetDataBufferUBYTE(0), 1);
    auto memory = readBack();
    EXPECT_EQ(memory[0], InMemoryOf(Words(status, 1)));
    EXPECT_EQ(memory[1], InMemoryOf(Words(status, 30)));
    EXPECT_EQ(memory[0], InMemoryOf(Section(0, Hz(16791))));
    EXPECT_EQ(memory[1], InMemoryOf(Section(0, Hz(56622))));

    // A sync of the settings answers the 62-byte settings message.
    subscribe(filter, 4099, true);
    ASSERT_TRUE(Spin([&] { return !listener->mInforms.empty(); }));
    ASSERT_EQ(listener->mInforms[0].mMethod, 4099u);
    ASSERT_EQ(listener->mInforms[0].GetLength(), 62u);
    EXPECT_EQ(listener->mInforms[0].GetDataBufferUBYTE(0), 1) << "bypassed";
    EXPECT_EQ(Words(listener->mInforms[0], 4 + 9), Words(status, 1));
    EXPECT_EQ(Words(listener->mInforms[0], 33 + 9), Words(status, 30));

    // Filter on through the intermediate (linked to its filter): the high pass and the low
    // pass.
    remote.Send(intermediate, 4096, {0});
    ASSERT_TRUE(Spin([&] { return readBack()[0] == InMemoryOf(Section(1, Hz(16791))); }));
    EXPECT_EQ(readBack()[1], InMemoryOf(Section(2, Hz(56622))));

    // Band pass on: the 12 kHz section at once in both bands, the band pass some ticks later.
    ASSERT_TRUE(remote.Request(dsp, 261, {}, nullptr));
    remote.Send(intermediate, 4097, {1});
    const auto twelve = InMemoryOf(Section(3, Hz(53226)));
    const auto listen = InMemoryOf(Section(3, Hz(26007)));
    ASSERT_TRUE(Spin([&] { return readBack()[0] == listen; }));
    cVIDurMessage log;
    ASSERT_TRUE(remote.Request(dsp, 258, {1, 0, 0, 0, 0, 0, 100}, &log));
    struct sEntry {
      ULONG mTick;
      UWORD mAddress;
      std::vector<ULONG> mWords;
    };
    std::vector<sEntry> entries;
    for (VX_NET_DATA_SCALE at = 0; at + 11 <= log.GetLength();) {
      sEntry e{log.GetDataBufferULONG(at + 4), log.GetDataBufferUWORD(at + 8), {}};
      const UBYTE count = log.GetDataBufferUBYTE(at + 10);
      at += 11;
      for (int k = 0; k < count && at + 4 <= log.GetLength(); ++k, at += 4) e.mWords.push_back(log.GetDataBufferULONG(at));
      if (e.mAddress == 4 || e.mAddress == 9) entries.push_back(e);
    }
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mAddress, 4);
    EXPECT_EQ(entries[1].mAddress, 9);
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(entries[k].mWords, twelve);
      EXPECT_EQ(entries[k + 2].mWords, listen);
      // The log counts the action-tick thread's ticks, the filter the syscall thread's,
      // and on a loaded machine the two drift apart: only the order is checked here (the
      // three ticks are tested in process).
      EXPECT_GE(entries[k + 2].mTick, entries[0].mTick) << "not before";
    }

    // A short status and a short band message are dropped with a trace line.
    remote.Send(filter, M_ALL_SET_CURRENT_STORE, std::vector<UBYTE>(40, 1));
    remote.Send(filter, 4100, std::vector<UBYTE>(10, 1));
    EXPECT_TRUE(unit.WaitForOutput("of 40 bytes refused"));
    EXPECT_TRUE(unit.WaitForOutput("10 bytes where 29 are needed"));
    EXPECT_EQ(readBack()[0], listen);

    // Inputs 1/2 stereo: a bell set through the pair's intermediate lands with the same
    // words in both channels, and a subscriber of its gain hears the value once.
    const VX_NET_DATA_SCALE mixer = remote.Find("Mixer Configuration");
    ASSERT_NE(mixer, 0xFFFFFFFFu);
    std::vector<UBYTE> pairs(16, 0);
    pairs[0] = 1;
    // The unit rebuilds the pair while it takes the message, asking for the new links.
    remote.Send(mixer, 4098, pairs);
    ASSERT_TRUE(linksMade());
    ASSERT_NE(remote.Find("Stereo Image Input Channel 01 - Intermediate"), 0xFFFFFFFFu);
    const VX_NET_DATA_SCALE pairIntermediate = remote.Find("SCF Gate, Input Channel 01 - Intermediate");
    ASSERT_NE(pairIntermediate, 0xFFFFFFFFu);
    // Linked once the first object's settings reached the new intermediate (50 Hz, not
    // the 2 kHz it starts with).
    subscribe(pairIntermediate, 4104, true);
    ASSERT_TRUE(Spin([&] {
      for (const cVIDurMessage& m : listener->mInforms)
        if (m.mMethod == 4104 && m.GetDataBufferUWORD(0) == 16791) return true;
      return false;
    }));
    subscribe(pairIntermediate, 4102, false);
    remote.Send(pairIntermediate, 4096, {0});
    remote.Send(pairIntermediate, 4097, {0});
    remote.Send(pairIntermediate, 4108, {0});
    remote.Send(pairIntermediate, 4106, {0x0A, 0x00});
    auto words = [&](UWORD address) {
      cVIDurMessage image;
      std::vector<ULONG> out;
      EXPECT_TRUE(remote.Request(dsp, 256, {1, UBYTE(address >> 8), UBYTE(address), 0, 5}, &image));
      for (int k = 0; k < 5 && image.GetLength() == 25; ++k)
        out.push_back(image.GetDataBufferULONG(VX_NET_DATA_SCALE(k * 5 + 1)));
      return out;
    };
    auto bell = [](double gain) {
      double c[5];
      cBiquadFunctions::Bell(gain, Hz(16791), 1.903, 1.0, 1.0 / 96000.0, c[0], c[1], c[2], c[3], c[4]);
      std::vector<ULONG> out;
      for (double v : c) out.push_back(ULONG(SLONG(std::trunc(v * 268435456.0))) + 8u);
      return InMemoryOf(out);
    };
    ASSERT_TRUE(Spin([&] { return words(4) == bell(0.0) && words(132) == bell(0.0); }));
    // One change on its own: the gain.
    const size_t heard = listener->mInforms.size();
    const UWORD gain = GainToUWORD(-1024);
    remote.Send(pairIntermediate, 4102, {UBYTE(gain >> 8), UBYTE(gain)});
    EXPECT_TRUE(Spin([&] { return words(4) == bell(-4.0); })) << "first channel";
    EXPECT_EQ(words(132), bell(-4.0)) << "second channel";
    // The intermediate informs while it takes the change: all of it has come by the answer
    // to a later request.
    ASSERT_NE(remote.Find("DSP Simulator"), 0xFFFFFFFFu);
    int gains = 0;
    for (size_t k = heard; k < listener->mInforms.size(); ++k) {
      const cVIDurMessage& m = listener->mInforms[k];
      if (m.mMethod == 4102) {
        ++gains;
        EXPECT_EQ(m.GetDataBufferUWORD(0), gain);
      }
    }
    EXPECT_EQ(gains, 1);
  }
  {
    cSyscallLocker lock;
    client->Unregister();
    delete client;
    listener->Unregister();
    delete listener;
  }
  delete gMultiUnitFinder;
  gMultiUnitFinder = nullptr;
  cNetworkConnection::DeleteInstance();
  UninitialiseSyscall();
  ASSERT_TRUE(unit.Terminate());
}

// "DSP Simulator" over TCP on each board: the read-back methods as before, hardware
// meters on both, the board controller's inputs and frame log only where it runs.
TEST(UnitPrograms, DSPSimulatorAnswersTheMethodsOfItsBoard) {
  struct sCase {
    const char* mProgram;
    const char* mBoard;
    bool mController;
  } const cases[] = {{ZMX_VOSKER_UNIT_PROGRAM, "ZMX_64", true}, {ZMX_BRINDEL_UNIT_PROGRAM, "ZMX_32", false}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mBoard);
    cUnitProcess unit(c.mProgram, {"--simulated-board", c.mBoard, "--vidur-port", "0"});
    ASSERT_TRUE(unit.WaitForOutput("Booted in:  ")) << unit.mOutput.constData();
    EXPECT_TRUE(unit.mOutput.contains("Real device opens: 0\n")) << unit.mOutput.constData();
    if (!c.mController) {
      QFile memory(unit.mRoot.path() + "/sim/physmem.bin");
      ASSERT_TRUE(memory.open(QIODevice::ReadOnly));
      ASSERT_TRUE(memory.seek(0x80280018));
      EXPECT_EQ(QByteArray("\x80\x00\x00\x00", 4), memory.read(4));  // PLL locked
    }

    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Program Unit"),
                                            QString(), QStringLiteral("port:") + QString::number(unit.Port())});
    cTcpClient* client;
    {
      cSyscallLocker lock;
      client = new cTcpClient("Readback Test Client");
    }
    {
      sRemote remote{client};
      const VX_NET_DATA_SCALE dsp = remote.Find("DSP Simulator");
      ASSERT_NE(dsp, 0xFFFFFFFFu);
      const struct {
        VX_NET_DATA_SCALE mMethod;
        std::vector<UBYTE> mPayload;
        bool mOk;
        int mLength;  // -1: any
      } requests[] = {
          {256, {1, 0, 0, 0, 2}, true, 10},
          {257, {}, true, 4 + 8 * 16},
          {260, {}, true, -1},
          {262, {1, 0xE0, 0x00, 0, 1, 0, 0, 0, 5}, true, 0},
          {263, {3, 3}, c.mController, 0},
          {263, {9}, false, 0},
          {264, {255, 0, 0, 0, 0, 0, 10}, c.mController, -1},
          {270, {}, true, 24},
          {271, {}, true, 0},
      };
      for (const auto& r : requests) {
        cVIDurMessage reply;
        ASSERT_TRUE(remote.Request(dsp, r.mMethod, r.mPayload, &reply)) << r.mMethod;
        EXPECT_EQ(r.mOk ? M_REPLY_OK : M_REPLY_FAIL, reply.mMethod) << r.mMethod;
        if (r.mOk && r.mLength >= 0) {
          EXPECT_EQ(VX_NET_DATA_SCALE(r.mLength), reply.GetLength()) << r.mMethod;
        }
      }
    }
    {
      cSyscallLocker lock;
      client->Unregister();
      delete client;
    }
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
    ASSERT_TRUE(unit.Terminate());
  }
}
