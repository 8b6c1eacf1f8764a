// VoskerUnit as a black box: "Box Identification" answers over TCP, a reboot request is
// only recorded on the simulated board, and an NTP run through the shell helper leaves
// the main thread free.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <atomic>
#include <csignal>
#include <memory>

#include "NetworkConnection.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "UnitFinder.h"
#include "Support/TestAddresses.h"
#include "Support/TestRouter.h"
#include "VIDur/Core/FinderTestSupport.h"
#include "Support/WaitFor.h"

namespace {

// Creates the parent directories first, so a test can seed a deep path on an empty data root. The
// result is true only if the file opened and write() took the whole content.
bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}


// The unit program on a fresh data root that the test may seed before Start.
class cUnit {
 public:
  // Asks the program to end with SIGTERM and kills it only if it is still there after 20 seconds.
  // The second wait gives a killed process time to go and returns at once if the first one
  // succeeded.
  ~cUnit() {
    if (mProcess.state() != QProcess::NotRunning) {
      ::kill(pid_t(mProcess.processId()), SIGTERM);
      if (!mProcess.waitForFinished(20000)) mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }
  // Plain concatenation, so the argument must begin with a slash: "/sys/class" becomes the data
  // root followed by "/sys/class".
  QString Rooted(const QString& absolute) const { return mRoot.path() + absolute; }
  bool Start(const QStringList& arguments) {
    // The port is given as 0 and the real one is read back from the output by Port(). The
    // arguments of the test go last.
    mProcess.start(ZMX_VOSKER_UNIT_PROGRAM, QStringList{"--data-root", mRoot.path(), "--simulated-board", "ZMX_64",
                                                         "--vidur-port", "0"} +
                                                arguments);
    return WaitForOutput("Booted in:  ");
  }
  // A start of the 64-channel program on a loaded machine may take a minute.
  bool WaitForOutput(const QByteArray& text, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    // The search covers all output since the start, so text printed before this call is found at
    // once. It runs ahead of the time and exit checks, so text read in the last round still counts
    // when the program has ended meanwhile.
    while (!mOutput.contains(text)) {
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return false;
      mProcess.waitForReadyRead(50);
      mOutput += mProcess.readAllStandardOutput();
    }
    return true;
  }
  quint16 Port() const {
    // The marker is 12 characters long. With the marker at 100 and the line feed at 116, mid(112,
    // 4) yields the four digits of the port. Without the marker the port is 0, so call this only
    // after Start() has succeeded.
    const int at = mOutput.indexOf("[UNIT PORT] ");
    return at < 0 ? 0 : quint16(mOutput.mid(at + 12, mOutput.indexOf('\n', at) - at - 12).toUInt());
  }

  // Declared before the process and therefore destroyed after it: the directory stays until the
  // destructor has ended the program.
  QTemporaryDir mRoot;
  QProcess mProcess;
  // Everything read from standard output so far. It is never trimmed, because WaitForOutput() and
  // Port() both search it from the beginning.
  QByteArray mOutput;
};

// A client process side: router, system builder, syscall thread and a recording object.
class IdentityProgramTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that stops at a failed assertion before Connect() has nothing to undo here.
    if (!mSyscall) return;
    mSyscall->QuitSyscallAndWait();
    {
      // The client object is destroyed under the syscall lock, just as Connect() creates it under
      // the lock.
      cSyscallLocker lock;
      mClient.reset();
    }
    mSyscall.reset();
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    // The next client must not inherit this one's connection to the unit.
    cNetworkConnection::DeleteInstance();
    // Comes last, as it undoes the first call of Connect().
    UninitialiseSyscall();
  }
  void Connect(quint16 port) {
    // The order matters: the syscall layer first, then the finder with its one unit, then the
    // thread, and the client object only once the thread has been started.
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    // Enters the program under a fixed name on the local host, with its port as text such as
    // "port:5012". Find() builds its object paths on this name, so both places must use the same
    // one.
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(QHostAddress::LocalHost), QStringLiteral("Program Unit"),
                                            QString(), QStringLiteral("port:") + QString::number(port)});
    mSyscall.reset(new cSyscallThread());
    mSyscall->StartSyscall();
    cSyscallLocker lock;
    mClient.reset(new cRecordingObject("Identity Program Client"));
  }
  // Connection and handle of an object of the unit.
  bool Find(const char* name, UWORD& connection, VX_NET_DATA_SCALE& handle) {
    cTestFinder* finder;
    {
      cSyscallLocker lock;
      finder = new cTestFinder("Identity Program Finder");
      finder->SeekObject((std::string("Program Unit/") + name).c_str());
    }
    // The wait runs without the syscall lock, which is held only to create, start and delete the
    // finder. The flag is atomic because it is polled here while the answer comes in elsewhere.
    const bool answered = nTestWait::WaitFor([&] { return finder->mAnswered.load(); });
    connection = finder->mConnection;
    handle = finder->mHandle;
    {
      cSyscallLocker lock;
      delete finder;
    }
    // Both outputs are written even when no answer came, so callers must check the result first. A
    // handle of 0xFFFFFFFF counts as not found.
    return answered && handle != 0xFFFFFFFF;
  }
  // Puts the handle of the client object into the message as the sender, which is how the replies
  // that Ask() waits for reach mClient. Connect() must have run before.
  void Send(UWORD connection, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    cVIDurMessage message = MakeMessage(connection, handle, mClient->GetHandle(), method, payload);
    cSyscallLocker lock;
    SyscallSendMessage(message);
  }
  // The payload of the reply to one request.
  tBytes Ask(UWORD connection, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method) {
    // The count is taken before sending, so a quick reply cannot be missed. With 3 messages
    // received so far, the reply is the one at index 3; hence only one request may be open at a
    // time.
    const size_t before = mClient->ReceivedCount();
    Send(connection, handle, method);
    // On a timeout the payload is empty, which then fails the comparison in the test.
    if (!nTestWait::WaitFor([&] { return mClient->ReceivedCount() > before; })) return {};
    return mClient->Received()[before].mPayload;
  }

  std::unique_ptr<cSyscallThread> mSyscall;
  std::unique_ptr<cRecordingObject> mClient;
};

}  // namespace

TEST_F(IdentityProgramTest, BoxIdentificationAnswersAndRebootIsOnlyRecorded) {
  cUnit unit;
  // The unit looks for its home directory below the data root, so the real home path is appended
  // to it. The files must be in place before Start().
  const QString persistent = unit.Rooted(QDir::homePath()) + "/PersistentData/Unit/";
  ASSERT_TRUE(WriteFile(persistent + "UnitName.dat", "Stage Left"));
  ASSERT_TRUE(WriteFile(unit.Rooted("/sys/class/gpio/gpio101/value"), "1\n"));
  ASSERT_TRUE(WriteFile(unit.Rooted("/sys/class/gpio/gpio91/value"), "1\n"));
  ASSERT_TRUE(unit.Start({})) << unit.mOutput.constData();
  Connect(unit.Port());

  UWORD connection = 0;
  VX_NET_DATA_SCALE handle = 0;
  ASSERT_TRUE(Find("Box Identification", connection, handle));
  EXPECT_EQ(Ask(connection, handle, 256), Terminated("ZMX-64-Unit V1.61 - Rev. 94016"));
  EXPECT_EQ(Ask(connection, handle, 257), tBytes{0});
  tBytes name = Terminated("Stage Left");
  // "Stage Left" takes 11 bytes with its terminator; the reply is always padded with zeros to 17.
  name.resize(17, 0);
  EXPECT_EQ(Ask(connection, handle, 259), name);
  // Entries 1 and 3 are set by the two seeded switch files, gpio101 and gpio91; the others have no
  // file and read 0.
  EXPECT_EQ(Ask(connection, handle, 265), (tBytes{0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(Ask(connection, handle, 261).size(), 81u);

  // Sent without waiting for a reply: the proof is the printed line and the marker file under the
  // data root.
  Send(connection, handle, 266);
  ASSERT_TRUE(unit.WaitForOutput("[SIMULATED] reboot"));
  EXPECT_TRUE(QFile::exists(unit.mRoot.path() + "/.simulated_reboot"));
  // Still serving.
  EXPECT_EQ(Ask(connection, handle, 258), Terminated("V1.61 - Rev. 94016"));
  EXPECT_EQ(unit.mProcess.state(), QProcess::Running);
}

TEST_F(IdentityProgramTest, NtpRunThroughTheShellHelperDoesNotBlockTheMainThread) {
  cUnit unit;
  const QString started = unit.mRoot.path() + "/ntp-started";
  const QString go = unit.mRoot.path() + "/ntp-go";
  const QString script = unit.mRoot.path() + "/ntpd-stand-in.sh";
  // The script creates one file to show that it runs, then loops until the test creates the other.
  // So the test decides how long the run lasts, and exit code 5 makes it a failed one.
  ASSERT_TRUE(WriteFile(script, "touch '" + started.toLocal8Bit() + "'\nwhile [ ! -f '" + go.toLocal8Bit() +
                                    "' ]; do sleep 0.05; done\necho 'stand-in ntpd failed' >&2\nexit 5\n"));
  // Other units on the machine could answer the same broadcast, so the name has to be one that
  // only this unit carries.
  const QByteArray unitName = nTestAddresses::UniqueName("Probe").toLatin1();
  ASSERT_TRUE(WriteFile(unit.Rooted(QDir::homePath()) + "/PersistentData/Unit/UnitName.dat", unitName));
  ASSERT_TRUE(unit.Start({"--ntp-command", "/bin/sh " + script})) << unit.mOutput.constData();
  Connect(unit.Port());

  UWORD connection = 0;
  VX_NET_DATA_SCALE manager = 0;
  ASSERT_TRUE(Find("Date Time Manager", connection, manager));
  Send(connection, manager, 4096, {1});  // NTP on
  Send(connection, manager, 260);        // run now
  // Probing before this point would prove nothing, as the run might not have begun.
  ASSERT_TRUE(nTestWait::WaitFor([&] { return QFile::exists(started); }));

  // While the stand-in runs, the main thread answers a find request for the unit name.
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
  bool answered = false;
  ASSERT_TRUE(nTestWait::WaitFor(
      [&] {
        // Sent again in each round, since a datagram may be lost. The script cannot end meanwhile
        // because the file it waits for does not exist yet.
        probe.writeDatagram("Vosker Find", QHostAddress("127.255.255.255"), DISCOVERY_REQUEST_PORT);
        probe.waitForReadyRead(200);
        while (probe.hasPendingDatagrams()) {
          QByteArray datagram(int(probe.pendingDatagramSize()), '\0');
          probe.readDatagram(datagram.data(), datagram.size());
          // The answer is the bare unit name followed by one zero byte.
          if (datagram == unitName + '\0') answered = true;
        }
        return answered;
      },
      20000));

  // After the run the board clock follows the system clock: the simulated board
  // writes its clock file.
  const QString rtc = unit.mRoot.path() + "/sim/rtc";
  // Removes a clock file written earlier, so that the one found below must come from a write after
  // this line.
  QFile::remove(rtc);
  ASSERT_TRUE(WriteFile(go, ""));
  EXPECT_TRUE(nTestWait::WaitFor([&] { return QFile::exists(rtc); }));
  EXPECT_EQ(unit.mProcess.state(), QProcess::Running);
}

TEST(IdentityProgramOptions, NtpCommandNeedsTheSimulatedBoard) {
  QProcess unit;
  unit.start(ZMX_VOSKER_UNIT_PROGRAM, {"--ntp-command", "/bin/true", "--vidur-port", "0"});
  // A program that accepted the option would keep running and let this wait expire.
  ASSERT_TRUE(unit.waitForFinished(30000));
  EXPECT_EQ(unit.exitCode(), 2);
  EXPECT_TRUE(unit.readAllStandardError().contains("--ntp-command needs --simulated-board"));
}
