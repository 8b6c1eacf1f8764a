// "NTP Servers" (the configuration file and its messages) and the NTP client, which
// runs a stand-in command and reports to the "Date Time Manager".
#include <gtest/gtest.h>

#include <QFile>

#include "DateTimeDriver.h"
#include "DateTimeManager.h"
#include "MessageReaderWriter.h"
#include "NTP/NTPClient.h"
#include "NTP/NTPServers.h"
#include "ServicesTestSupport.h"
#include "Simulation/SimulatedBoard.h"
#include "TraceCapture.h"
#include "UnitFirmware/UnitServicesTestSupport.h"

namespace {

// Each name is followed by a zero byte, an empty one included: {"a", ""} gives the three bytes
// 'a', 0, 0.
tBytes ServerList(const std::vector<std::string>& names) {
  tBytes payload;
  for (const std::string& name : names) payload = Concat(payload, Terminated(name));
  return payload;
}

// The names padded with zeros to the fixed 768 bytes of a status reply. Callers pass only names
// that fit, as resize() would cut a longer list.
tBytes ServerStatus(const std::vector<std::string>& names) {
  tBytes status = ServerList(names);
  status.resize(768, 0);
  return status;
}

class NTPServersTest : public cServicesFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first because the constructor of cNTPServers already reads or creates
    // the configuration file.
    cServicesFixture::SetUp();
    mServers.reset(new cNTPServers());
  }
  void TearDown() override {
    mServers.reset();
    cServicesFixture::TearDown();
  }
  QByteArray File() { return ReadAll(cFileLocations::NTPConfFilePath()); }
  tOwned<cNTPServers> mServers;
};

}  // namespace

TEST_F(NTPServersTest, ListIsKeptAsServerLinesAndSentOn) {
  // Construction without a file writes three empty lines, one for each server slot.
  EXPECT_EQ(File(), QByteArray("\n\n\n"));
  EXPECT_EQ(Reply(mServers.get(), M_ALL_GET_CURRENT_STORE), ServerStatus({"", "", ""}));

  cRecordingObject other("Other client");
  // Linked without sync, so this client hears nothing until the list changes; the two settings
  // below account for its two messages.
  mServers->AddObjectToInformList(0, other.GetHandle(), 6000, cNTPServers::P_SERVERS, 0, 0, false);
  EXPECT_TRUE(Send(mServers.get(), M_ALL_SET_CURRENT_STORE, ServerList({"pool.ntp.org", "", ""})).empty());
  EXPECT_EQ(File(), QByteArray("server pool.ntp.org\n\n\n"));
  EXPECT_EQ(mServers->ReadServersFromFile(), (QList<QString>{"pool.ntp.org", "", ""}));
  Send(mServers.get(), cNTPServers::P_SERVERS, ServerList({"", "10.0.0.1", "2001:db8::1"}));
  EXPECT_EQ(File(), QByteArray("\nserver 10.0.0.1\nserver 2001:db8::1\n"));
  Drain();
  ASSERT_EQ(other.ReceivedCount(), 2u);
  EXPECT_EQ(other.Received()[0].mMethod, 6000u);
  // A change is sent on with just the names and terminators, not padded to 768 bytes like a
  // status.
  EXPECT_EQ(other.Received()[0].mPayload, ServerList({"pool.ntp.org", "", ""}));
  EXPECT_EQ(other.Received()[1].mPayload, ServerList({"", "10.0.0.1", "2001:db8::1"}));

  // A link with sync gets the 768-byte list at once.
  Subscribe(mServers.get(), cNTPServers::P_SERVERS, 5000, true);
  ASSERT_EQ(ReceivedWithMethod(5000).size(), 1u);
  EXPECT_EQ(ReceivedWithMethod(5000)[0].mPayload, ServerStatus({"", "10.0.0.1", "2001:db8::1"}));
  {
    cSyscallLocker lock;
    // The servers object lives longer than this local client, so the link has to go before the
    // client does.
    mServers->RemoveObjectFromInformLists(0, other.GetHandle());
  }
}

TEST_F(NTPServersTest, FileLinesAreReadAsTheyStand) {
  // Slots go by line number: "srv" lacks the "server " prefix and gives an empty name without
  // moving the next one up, and the fourth line is dropped.
  ASSERT_TRUE(WriteAll(cFileLocations::NTPConfFilePath(), "server a.example\nsrv\nserver 10.0.0.1\nserver ignored\n"));
  EXPECT_EQ(mServers->ReadServersFromFile(), (QList<QString>{"a.example", "", "10.0.0.1"}));
  EXPECT_EQ(Reply(mServers.get(), M_ALL_GET_CURRENT_STORE), ServerStatus({"a.example", "", "10.0.0.1"}));
  // An existing file is not replaced at construction.
  mServers.reset(new cNTPServers());
  EXPECT_EQ(mServers->ReadServersFromFile().size(), 3);

  QFile::remove(cFileLocations::NTPConfFilePath());
  cTraceCapture traces;
  // A missing file gives no entries at all, unlike a damaged one, which gives three empty names.
  EXPECT_TRUE(mServers->ReadServersFromFile().isEmpty());
  EXPECT_TRUE(traces.Contains("Could not open file"));
}

TEST_F(NTPServersTest, StatusHoldsTheFileNamesUpToTheFirstThatDoesNotFit) {
  // Hand-edited lines longer than a name may be: the list stays 768 bytes.
  const std::string first(760, 'a');
  // Terminators count towards the 768 bytes. 760 characters take 761, so "b.example" with its 10
  // no longer fits, and the short "c" after it is not tried either. 766 characters plus an empty
  // name fill exactly 768. 767 characters fill it alone, and 768 do not fit, which leaves only
  // zeros.
  const struct {
    std::string mFile;
    tBytes mStatus;
  } cases[] = {
      {"server " + first + "\nserver b.example\nserver c\n", ServerStatus({first})},
      {"server " + std::string(766, 'a') + "\n\nserver c\n", ServerStatus({std::string(766, 'a'), ""})},
      {"server " + std::string(767, 'a') + "\n\n\n", ServerStatus({std::string(767, 'a')})},
      {"server " + std::string(768, 'a') + "\nserver b\n\n", ServerStatus({})},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAll(cFileLocations::NTPConfFilePath(), QByteArray::fromStdString(c.mFile)));
    EXPECT_EQ(Reply(mServers.get(), M_ALL_GET_CURRENT_STORE), c.mStatus) << c.mFile.substr(0, 20);
  }
}

TEST_F(NTPServersTest, AFileCutShortIsReplacedByThreeEmptySlots) {
  // A sound file has three lines, each with its line feed. These have none, a last line cut off
  // before its line feed, and only two lines.
  const QByteArray damaged[] = {"", "server a.example\nserver b.example\nserver c.exa", "server a.example\n\n"};
  for (const QByteArray& content : damaged) {
    ASSERT_TRUE(WriteAll(cFileLocations::NTPConfFilePath(), content));
    cTraceCapture traces;
    EXPECT_EQ(mServers->ReadServersFromFile(), (QList<QString>{"", "", ""})) << content.toStdString();
    EXPECT_TRUE(traces.Contains("is empty or damaged, its server slots are cleared")) << content.toStdString();
    // Reading alone has already repaired the file on disk.
    EXPECT_EQ(File(), QByteArray("\n\n\n")) << content.toStdString();
    // Also at construction, before anyone asks.
    ASSERT_TRUE(WriteAll(cFileLocations::NTPConfFilePath(), content));
    mServers.reset(new cNTPServers());
    EXPECT_EQ(File(), QByteArray("\n\n\n")) << content.toStdString();
  }
  // A short list is written as three slots all the same.
  mServers->WriteServersToFile({"a.example"});
  EXPECT_EQ(File(), QByteArray("server a.example\n\n\n"));
}

TEST_F(NTPServersTest, OnlyHostNamesAndAddressesAreWritten) {
  // A payload must hold three terminated names, each empty or made up of characters allowed in
  // host names and addresses. One bad entry rejects the whole list, even if the others are fine.
  struct sCase {
    const char* mWhat;
    tBytes mPayload;
  } cases[] = {
      {"line feed injects a line", ServerList({"a.example\nserver evil.example", "", ""})},
      {"shell characters", ServerList({"ntp;reboot", "", ""})},
      {"blank", ServerList({"a example", "", ""})},
      {"254 characters", ServerList({std::string(254, 'a'), "", ""})},
      {"two names only", ServerList({"a.example", "b.example"})},
      {"last name unterminated", Concat(ServerList({"a", "b"}), Bytes(std::string("c")))},
      {"empty", {}},
  };
  // A valid list first, so that a rejected one shows as an unchanged file. The other client is
  // linked only afterwards and so does not count this change.
  ASSERT_TRUE(Send(mServers.get(), cNTPServers::P_SERVERS, ServerList({"before", "", ""})).empty());
  cRecordingObject other("Other client");
  mServers->AddObjectToInformList(0, other.GetHandle(), 6000, cNTPServers::P_SERVERS, 0, 0, false);
  for (const sCase& c : cases) {
    // Both methods set the list, so both have to refuse the same payloads.
    for (VX_NET_DATA_SCALE method :
         {VX_NET_DATA_SCALE(M_ALL_SET_CURRENT_STORE), VX_NET_DATA_SCALE(cNTPServers::P_SERVERS)}) {
      cTraceCapture traces;
      Send(mServers.get(), method, c.mPayload);
      EXPECT_TRUE(traces.Contains("ERROR")) << c.mWhat;
      EXPECT_EQ(File(), QByteArray("server before\n\n\n")) << c.mWhat;
    }
  }
  // Delivers what is still queued; without it a count of zero would prove nothing.
  Drain();
  EXPECT_EQ(other.ReceivedCount(), 0u);
  // The longest accepted name has 253 characters, one less than the rejected case above. Digits,
  // hyphens and dots are allowed.
  Send(mServers.get(), cNTPServers::P_SERVERS, ServerList({std::string(253, 'a'), "b-1.example", ""}));
  EXPECT_EQ(File(), QByteArray("server " + QByteArray(253, 'a') + "\nserver b-1.example\n\n"));
  {
    cSyscallLocker lock;
    mServers->RemoveObjectFromInformLists(0, other.GetHandle());
  }
}

// ---------------------------------------------------------------------------
// Client

namespace {

class NTPClientTest : public cServicesFixture {
 protected:
  void SetUp() override {
    cServicesFixture::SetUp();
    // The client keeps working with the driver it is given, so the driver is created first and
    // destroyed last.
    mDriver.reset(new cDateTimeDriver(nullptr));
    mClient.reset(new cNTPClient(mDriver.get()));
    // Collects the status reports of the manager under method 5098, where Reports() looks for
    // them.
    Subscribe(Manager(), cDateTimeManager::P_NTP_STATUS, 5098);
  }
  void TearDown() override {
    mClient.reset();
    mDriver.reset();
    // The command is a static setting and would otherwise carry over into the next test.
    cNTPClient::ResetCommand();
    cServicesFixture::TearDown();
  }
  cDateTimeManager* Manager() { return mDriver->GetDateTimeManager(); }
  void EnableNTP(bool on) { Send(Manager(), cDateTimeManager::P_NTP_ENABLED, {UBYTE(on ? 1 : 0)}); }
  void UseScript(const QByteArray& body) {
    const QString path = Path("ntpd-stand-in.sh");
    ASSERT_TRUE(WriteAll(path, "#!/bin/sh\n" + body));
    // The script is started directly as the program, without a shell in front, so it needs both
    // its first line and the execute permission.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    cNTPClient::SetCommand(path, {});
  }
  // Status reports of the manager so far: exit code and whole payload.
  std::vector<std::pair<int, std::string>> Reports() {
    std::vector<std::pair<int, std::string>> reports;
    for (const sRecordedMessage& m : ReceivedWithMethod(5098)) {
      // The reader works on a message, so the recorded payload is wrapped in one whose addresses
      // do not matter. The fields must be read in this order to reach the exit code and the text.
      const cVIDurMessage message = MakeMessage(0, 0, 0, 0, m.mPayload);
      sMessageReader reader(message);
      reader.ReadSLONG();  // since the last attempt
      reader.ReadSLONG();  // since the last success
      const int code = reader.ReadSLONG();
      reports.emplace_back(code, reader.ReadQString().toStdString());
    }
    return reports;
  }
  // A script body that first notes its run in a file.
  QByteArray CountingRun(const QByteArray& body) { return "echo run >> '" + Path("runs").toLocal8Bit() + "'\n" + body; }
  // Runs of the command so far.
  int Runs() { return int(ReadAll(Path("runs")).count('\n')); }
  bool WaitForReports(size_t count) {
    // The count is the total since the start of the test, not the new reports. Waiting for the run
    // to end as well matters because a tick during a run starts nothing.
    return WaitUntil([&] { return Reports().size() >= count && !mClient->IsRunning(); });
  }

  // Declared before the driver and the client, so it exists before them and outlives them.
  cTestClock mClock{1720000000000};
  std::unique_ptr<cDateTimeDriver> mDriver;
  std::unique_ptr<cNTPClient> mClient;
};

}  // namespace

TEST_F(NTPClientTest, ForcedRunReportsExitCodeAndErrorTextThenSyncsTheClock) {
  // The shell's printf turns \000 into a real zero byte, and the reported text must stop there.
  UseScript("printf 'no server reachable\\000after the NUL' >&2\nexit 3\n");
  EnableNTP(true);
  // Setting up may already have written the hardware clock, so only the difference is checked.
  const int writesBefore = mClock.mHardwareWrites;
  Send(Manager(), cDateTimeManager::M_FORCE_NTP_ATTEMPT);
  ASSERT_TRUE(WaitForReports(1));
  const auto reports = Reports();
  EXPECT_EQ(reports[0].first, 3);
  EXPECT_NE(reports[0].second.find("no server reachable"), std::string::npos);
  EXPECT_EQ(reports[0].second.find("after the NUL"), std::string::npos);
  // The clock is written once although the command failed with code 3: the sync does not depend on
  // success.
  EXPECT_EQ(mClock.mHardwareWrites, writesBefore + 1);
  // The run also restarts the period, so the next one is more than 600000 ms, or ten minutes,
  // away.
  EXPECT_GT(mClient->RemainingTimeMs(), 600000);
}

TEST_F(NTPClientTest, NothingRunsWhileSwitchedOffButThePeriodRestarts) {
  UseScript("exit 0\n");
  EnableNTP(false);
  Send(Manager(), cDateTimeManager::M_FORCE_NTP_ATTEMPT);
  // Gives a start that was merely queued the chance to happen before the check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(mClient->IsRunning());
  EXPECT_GT(mClient->RemainingTimeMs(), 600000);
  // A regular tick must respect the switch just as the forced attempt does.
  mClient->TimerFired();
  EXPECT_FALSE(mClient->IsRunning());  // a run is marked as it starts
  EXPECT_TRUE(Reports().empty());
}

TEST_F(NTPClientTest, ATickDuringARunStartsNothing) {
  const QString go = Path("go");
  // The run lasts until the test creates the file, so the calls below are sure to fall within it.
  UseScript(CountingRun("while [ ! -f '" + go.toLocal8Bit() + "' ]; do sleep 0.05; done\nexit 0\n"));
  EnableNTP(true);
  mClient->TimerFired();
  EXPECT_TRUE(mClient->IsRunning());
  mClient->TimerFired();
  mClient->RestartTimer();
  // The client counts as running before the script has noted its run, so this waits for the note.
  ASSERT_TRUE(WaitUntil([&] { return Runs() == 1; }));
  ASSERT_TRUE(WriteAll(go, ""));
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(Reports()[0].first, 0);
  // Still one run after the end: the second tick was dropped, not kept for later.
  EXPECT_EQ(Runs(), 1);
  mClient->TimerFired();
  ASSERT_TRUE(WaitForReports(2));
  EXPECT_EQ(Runs(), 2);
}

TEST_F(NTPClientTest, SimulatedDefaultAndMissingProgramReportFailures) {
  EnableNTP(true);
  QString program;
  QStringList arguments;
  // The simulated board names a command of its own that fails with a message and exit code 1.
  ASSERT_TRUE(cSimulatedBoard(ZMX_64_VOSKER).GetNTPCommand(program, arguments));
  cNTPClient::SetCommand(program, arguments);
  mClient->TimerFired();
  ASSERT_TRUE(WaitForReports(1));
  EXPECT_EQ(Reports()[0].first, 1);
  EXPECT_NE(Reports()[0].second.find("ntpd: not available on simulated board"), std::string::npos);

  cNTPClient::SetCommand(Path("no-such-ntpd"), {});
  cTraceCapture traces;
  mClient->TimerFired();
  ASSERT_TRUE(WaitForReports(2));
  // A program that cannot be started is still reported, with some code other than 0.
  EXPECT_NE(Reports()[1].first, 0);
  EXPECT_TRUE(traces.Contains("Could not start"));

  // The command line of the option: words in double quotes group.
  ASSERT_TRUE(cNTPClient::SetCommandLine("/bin/sh -c \"exit 4\""));
  EXPECT_EQ(cNTPClient::CommandProgram(), QString("/bin/sh"));
  EXPECT_EQ(cNTPClient::CommandArguments(), (QStringList{"-c", "exit 4"}));
  mClient->TimerFired();
  ASSERT_TRUE(WaitForReports(3));
  // The quoted words reached the shell as a single argument, so it ran "exit 4" and returned 4.
  EXPECT_EQ(Reports()[2].first, 4);
  // A line of blanks names no program and is refused.
  EXPECT_FALSE(cNTPClient::SetCommandLine("   "));
  cNTPClient::ResetCommand();
  EXPECT_EQ(cNTPClient::CommandProgram(), QString("/bin/busybox"));
  EXPECT_EQ(cNTPClient::CommandArguments(), (QStringList{"ntpd", "-n", "-q"}));
}
