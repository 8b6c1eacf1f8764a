// "Date Time Manager" through the router: status, zone names, setting the date, the
// date reply, zone listings, parameters, NTP warnings, the battery-backed block, and
// the drivers of both families.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "DateTimeDrivers.h"
#include "DateTimeManager.h"
#include "NonVolatileStorage.h"
#include "Simulation/SimulatedBoardControllerDateTimeDriver.h"
#include "Simulation/SimulatedSystemClock.h"
#include "TraceCapture.h"
#include "UnitServicesTestSupport.h"
#include "Support/TestRouter.h"

namespace {

// Milliseconds since 1970, built in UTC so that the result does not depend on the zone of the
// machine running the tests.
qint64 Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

// A name as message bytes, by default with its closing NUL, so an empty text gives one zero byte.
// Without the NUL it stands for a sender that left it out.
tBytes Text(const std::string& text, bool terminated = true) {
  tBytes bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

// Each NUL closes a name, so an empty payload gives no names. Bytes after the last NUL are
// reported as a failure and not returned.
std::vector<std::string> SplitNames(const tBytes& payload) {
  std::vector<std::string> names;
  std::string current;
  for (UBYTE b : payload) {
    if (b == 0) {
      names.push_back(current);
      current.clear();
    } else {
      current.push_back(char(b));
    }
  }
  EXPECT_TRUE(current.empty()) << "list not ended by a NUL";
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class DateTimeManagerTest : public cRouterFixture {
 protected:
  enum eFamily { BRINDEL, VOSKER };

  void SetUp() override {
    // The base comes first here and last in TearDown, so the objects made in between live inside
    // the router's lifetime.
    cRouterFixture::SetUp();
    MakeDriver(BRINDEL, false);
    mRequester.reset(new cRecordingObject("Requester"));
  }
  void TearDown() override {
    mRequester.reset();
    // The driver goes before the storage because it was given a plain pointer to it.
    mDriver.reset();
    mStorage.reset();
    cRouterFixture::TearDown();
  }

  void MakeDriver(eFamily family, bool resetStorage) {
    // The old driver still points at the old storage, so it has to go before the storage is
    // replaced.
    mDriver.reset();
    // The file name stays the same within a test. A second call therefore acts as a restart that
    // finds the earlier settings, unless resetStorage is true.
    mStorage.reset(new cNonVolatileStorageManager(mFolder.path() + "/NonVolatileRamFile", 4096, resetStorage, true));
    if (family == BRINDEL)
      mDriver.reset(new cZynqDateTimeDriver(mStorage.get()));
    else
      mDriver.reset(new cSimulatedBoardControllerDateTimeDriver(mStorage.get(), SimulationDirectory()));
  }

  QString SimulationDirectory() const { return mFolder.path() + "/sim/"; }
  // Asked of the current driver each time, because MakeDriver replaces the driver and its manager
  // with it.
  cDateTimeManager* Manager() { return mDriver->GetDateTimeManager(); }

  // Delivers one request from the requester; returns what reached the requester.
  std::vector<sRecordedMessage> Send(VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    // Remembers how many messages had arrived, so that only those caused by this request are
    // returned. Notices to the requester are among them, not just replies.
    const size_t before = mRequester->ReceivedCount();
    Post(MakeMessage(0, Manager()->GetHandle(), mRequester->GetHandle(), method, payload));
    Drain();
    std::vector<sRecordedMessage> all = mRequester->Received();
    return std::vector<sRecordedMessage>(all.begin() + long(before), all.end());
  }
  // Payload of the one M_REPLY_OK a request gets.
  tBytes Reply(VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    std::vector<sRecordedMessage> got = Send(method, payload);
    // EXPECT and not ASSERT, since the function returns a value. The empty result below keeps
    // got[0] from being read when nothing came.
    EXPECT_EQ(got.size(), 1u) << "method " << method;
    if (got.size() != 1) return {};
    EXPECT_EQ(got[0].mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    return got[0].mPayload;
  }
  void Subscribe(VX_NET_DATA_SCALE parameter, VX_NET_DATA_SCALE method, bool sync) {
    // With sync the subscriber is sent the current value straight away; without it only later
    // changes arrive.
    Manager()->AddObjectToInformList(0, mRequester->GetHandle(), method, parameter, 0, sync ? 1 : 0, false);
    // Delivers any such first value now, so that the next Send does not count it as its own.
    Drain();
  }
  void SetZone(const std::string& zone) { Send(cDateTimeManager::P_TIME_ZONE, Text(zone)); }

  // 12:34:56.789 UTC on 1 July 2024. The odd milliseconds show that replies cut to whole seconds,
  // and the summer date brings daylight saving into the zone tests. Declared before the driver,
  // the clock outlives it.
  cTestClock mClock{Utc(2024, 7, 1, 12, 34, 56) + 789};
  cSystemZoneInfo mZoneInfo;
  QTemporaryDir mFolder;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cDateTimeDriver> mDriver;
  std::unique_ptr<cRecordingObject> mRequester;
};

// ---------------------------------------------------------------------------
// Status (10, 11) and its notices

TEST_F(DateTimeManagerTest, StatusRoundTripWithNoticesOnlyOnChange) {
  EXPECT_EQ(gRegistryRouter->GetHandle("Date Time Manager"), Manager()->GetHandle());
  // Each parameter gets a method number of its own, so the notices can be told apart on arrival.
  Subscribe(cDateTimeManager::P_NTP_ENABLED, 5000, false);
  Subscribe(cDateTimeManager::P_TIME_ZONE, 5001, false);

  // A status is a version byte, the NTP switch and the zone name.
  const tBytes status = Concat({1, 1}, Text("Europe/London"));
  std::vector<sRecordedMessage> notices = Send(M_ALL_SET_CURRENT_STORE, status);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].mMethod, 5000u);
  EXPECT_EQ(notices[0].mPayload, tBytes{1});
  EXPECT_EQ(notices[1].mMethod, 5001u);
  EXPECT_EQ(notices[1].mPayload, Text("Europe/London"));

  // The reply has a fixed size whatever the name: 2 bytes and a 256-byte name field, with zeros
  // after the name.
  tBytes expected(258, 0);
  expected[0] = 1;
  expected[1] = 1;
  const std::string zone = "Europe/London";
  std::copy(zone.begin(), zone.end(), expected.begin() + 2);
  EXPECT_EQ(Reply(M_ALL_GET_CURRENT_STORE), expected);

  // The same status again sends nothing.
  EXPECT_TRUE(Send(M_ALL_SET_CURRENT_STORE, status).empty());
}

TEST_F(DateTimeManagerTest, BadStatusMessagesAreDroppedWithATrace) {
  // A known zone to begin with, so a message that was wrongly taken would show.
  SetZone("Asia/Tokyo");
  cTraceCapture traces;
  Send(M_ALL_SET_CURRENT_STORE, Concat({2, 1}, Text("Europe/London")));
  EXPECT_TRUE(traces.Contains("Mismatch version numbers"));
  // Version and switch but no name at all: too short to be a status.
  Send(M_ALL_SET_CURRENT_STORE, {1, 1});
  EXPECT_TRUE(traces.Contains("Date Time Manager: status version 1 of 2 bytes refused"));
  // This message also asks for NTP to be on. The switch is still off at the end, so one bad name
  // drops the whole message, not only the name.
  Send(M_ALL_SET_CURRENT_STORE, Concat({1, 1}, Text("../../../etc/passwd")));
  EXPECT_TRUE(traces.Contains("Time zone name rejected"));
  EXPECT_EQ(Manager()->GetTimeZoneName(), QByteArray("Asia/Tokyo"));
  EXPECT_FALSE(Manager()->IsNTPEnabled());
}

TEST_F(DateTimeManagerTest, ZoneNamesAreCopiedWithABoundAndAlwaysTerminated) {
  // The name field has 256 bytes and the last is kept for the NUL, so at most 255 characters are
  // stored. The limit holds for both ways in, the zone parameter and the full status.
  struct sCase {
    const char* mWhat;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::string mStored;
  } cases[] = {
      {"4097, 300 bytes and a NUL", cDateTimeManager::P_TIME_ZONE, Text(std::string(300, 'A')), std::string(255, 'A')},
      {"4097, 256 bytes without a NUL", cDateTimeManager::P_TIME_ZONE, Text(std::string(256, 'B'), false),
       std::string(255, 'B')},
      {"4097, name without a NUL", cDateTimeManager::P_TIME_ZONE, Text("Europe/Paris", false), "Europe/Paris"},
      {"10, 300 bytes without a NUL", M_ALL_SET_CURRENT_STORE, Concat({1, 0}, Text(std::string(300, 'C'), false)),
       std::string(255, 'C')},
      {"4097, empty name", cDateTimeManager::P_TIME_ZONE, {0}, ""},
  };
  for (const sCase& c : cases) {
    // Goes back to a known name first, so a case that changed nothing cannot pass on the result of
    // the one before.
    SetZone("UTC");
    Send(c.mMethod, c.mPayload);
    EXPECT_EQ(Manager()->GetTimeZoneName().toStdString(), c.mStored) << c.mWhat;
    const tBytes status = Reply(M_ALL_GET_CURRENT_STORE);
    ASSERT_EQ(status.size(), 258u) << c.mWhat;
    // The name starts after the version and the switch. For Europe/Paris, 12 letters, the NUL is
    // at 2 + 12 = 14; for a name of 255 it is the last byte, 257.
    EXPECT_EQ(std::string(status.begin() + 2, status.begin() + 2 + long(c.mStored.size())), c.mStored) << c.mWhat;
    EXPECT_EQ(status[2 + c.mStored.size()], 0) << c.mWhat;
    EXPECT_EQ(status[257], 0) << c.mWhat;
  }
}

TEST_F(DateTimeManagerTest, ParameterMessagesChangeTheStateWithoutNotices) {
  Subscribe(cDateTimeManager::P_NTP_ENABLED, 5000, false);
  Subscribe(cDateTimeManager::P_TIME_ZONE, 5001, false);
  // The same change inside a status message does send a notice; set through the parameter itself
  // it is silent, even to subscribers.
  EXPECT_TRUE(Send(cDateTimeManager::P_NTP_ENABLED, {1}).empty());
  EXPECT_TRUE(Manager()->IsNTPEnabled());
  EXPECT_TRUE(Send(cDateTimeManager::P_TIME_ZONE, Text("Europe/Berlin")).empty());
  EXPECT_EQ(Manager()->GetTimeZoneName(), QByteArray("Europe/Berlin"));

  cTraceCapture traces;
  Send(cDateTimeManager::P_TIME_ZONE, Text("../../etc/localtime"));
  // An empty payload must not be read as a switch value: the message is dropped and NTP stays on,
  // as checked below.
  Send(cDateTimeManager::P_NTP_ENABLED, {});
  EXPECT_TRUE(traces.Contains("Time zone name rejected"));
  EXPECT_TRUE(traces.Contains("message 0x1000 dropped, 0 bytes where 1 are needed"));
  EXPECT_EQ(Manager()->GetTimeZoneName(), QByteArray("Europe/Berlin"));
  EXPECT_TRUE(Manager()->IsNTPEnabled());
}

// ---------------------------------------------------------------------------
// Setting the date (256) and reading it (257)

TEST_F(DateTimeManagerTest, SetDateAcceptsRealDatesOnlyAndNeverReplies) {
  // The payload is the year with its high byte first, then month, day, hour, minute and second, so
  // 0x07 0xEA is 2026. Each row breaks one rule; the two February dates need a real calendar
  // check, not just a range per field.
  struct sCase {
    const char* mWhat;
    tBytes mPayload;
  } rejected[] = {
      {"month 13", {0x07, 0xEA, 13, 15, 10, 20, 30}},        {"month 0", {0x07, 0xEA, 0, 15, 10, 20, 30}},
      {"day 32", {0x07, 0xEA, 1, 32, 10, 20, 30}},           {"30 February", {0x07, 0xEA, 2, 30, 10, 20, 30}},
      {"29 February 2023", {0x07, 0xE7, 2, 29, 10, 20, 30}}, {"hour 24", {0x07, 0xEA, 6, 15, 24, 20, 30}},
      {"hour 99", {0x07, 0xEA, 6, 15, 99, 20, 30}},          {"minute 60", {0x07, 0xEA, 6, 15, 10, 60, 30}},
      {"second 60", {0x07, 0xEA, 6, 15, 10, 20, 60}},        {"six bytes", {0x07, 0xEA, 6, 15, 10, 20}},
  };
  cTraceCapture traces;
  for (const sCase& c : rejected) {
    // Cleared for each row, so the count below means one error line per bad date.
    traces.Clear();
    EXPECT_TRUE(Send(cDateTimeManager::M_SET_DATE_TIME, c.mPayload).empty()) << c.mWhat;
    EXPECT_EQ(traces.Count("ERROR: "), 1) << c.mWhat;
  }
  // Checked after the loop: none of the rows reached the system clock or the hardware clock.
  EXPECT_TRUE(mClock.mSetCalls.empty());
  EXPECT_EQ(mClock.mHardwareWrites, 0);
  EXPECT_FALSE(traces.Contains("Set new system time"));

  // 2030-06-15 10:20:30 and 29 February of a leap year are taken, read as the
  // process's own local time.
  traces.Clear();
  EXPECT_TRUE(Send(cDateTimeManager::M_SET_DATE_TIME, {0x07, 0xEE, 6, 15, 10, 20, 30}).empty());
  ASSERT_EQ(mClock.mSetCalls.size(), 1u);
  // A QDateTime made without a zone is local time, so the expected seconds follow the zone of the
  // process.
  EXPECT_EQ(mClock.mSetCalls[0], QDateTime(QDate(2030, 6, 15), QTime(10, 20, 30)).toSecsSinceEpoch());
  EXPECT_EQ(mClock.mHardwareWrites, 1);  // hwclock on the 32/16-channel unit
  EXPECT_TRUE(traces.Contains("Set new system time: 15/06/2030 10:20:30 "));
  // 0x07 0xE8 is 2024, a leap year, so this date exists; all zeros for the time is midnight and
  // valid too.
  Send(cDateTimeManager::M_SET_DATE_TIME, {0x07, 0xE8, 2, 29, 0, 0, 0});
  EXPECT_EQ(mClock.mSetCalls.size(), 2u);
}

TEST_F(DateTimeManagerTest, DateReplyCarriesLocalThenUTC) {
  // The second half of each reply below. It stays the same whatever zone is set, because the clock
  // does not move.
  const tBytes utc = {0x07, 0xE8, 7, 1, 12, 34, 56};

  SetZone("Europe/London");  // summer: one hour ahead
  EXPECT_EQ(Reply(cDateTimeManager::M_GET_DATE_TIME), Concat({0x07, 0xE8, 7, 1, 13, 34, 56}, utc));
  SetZone("Pacific/Kiritimati");
  // Fourteen hours ahead: 12:34 and 14 hours is 02:34 on the next day, so the date has to change
  // with the time.
  EXPECT_EQ(Reply(cDateTimeManager::M_GET_DATE_TIME), Concat({0x07, 0xE8, 7, 2, 2, 34, 56}, utc));

  SetZone("Nowhere/City");
  // The complaint about the zone goes to standard error, not to the traces, so it is captured
  // there around this one request.
  testing::internal::CaptureStderr();
  const tBytes unknown = Reply(cDateTimeManager::M_GET_DATE_TIME);
  const std::string errors = testing::internal::GetCapturedStderr();
  // An unknown zone gives a local half no real date can have, zeros for the date and 255 for each
  // part of the time. The UTC half stays usable.
  EXPECT_EQ(unknown, Concat({0, 0, 0, 0, 255, 255, 255}, utc));
  EXPECT_NE(errors.find("Unknown timezone 'Nowhere/City': "), std::string::npos);

  // No zone: the process's local time.
  SetZone("");
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(mClock.mNow.load());
  // The year is split by hand as in the reply: shifted for the high byte, then cut to the low one.
  const tBytes expectedLocal = {UBYTE(local.date().year() >> 8), UBYTE(local.date().year()),
                                UBYTE(local.date().month()),     UBYTE(local.date().day()),
                                UBYTE(local.time().hour()),      UBYTE(local.time().minute()),
                                UBYTE(local.time().second())};
  EXPECT_EQ(Reply(cDateTimeManager::M_GET_DATE_TIME), Concat(expectedLocal, utc));
}

TEST_F(DateTimeManagerTest, EventLoggerSourceGivesTheZoneTimeOrInvalid) {
  cEventLoggerDateTime source(mDriver.get());
  SetZone("America/New_York");
  const QDateTime stamp = source.GetDateTime();
  EXPECT_EQ(stamp.date(), QDate(2024, 7, 1));
  // New York is four hours behind UTC in July.
  EXPECT_EQ(stamp.time(), QTime(8, 34, 56));
  // The instant itself is unchanged by the zone, except that the clock's 789 ms are gone.
  EXPECT_EQ(stamp.toMSecsSinceEpoch(), Utc(2024, 7, 1, 12, 34, 56));

  SetZone("Nowhere/City");
  // Only keeps the expected complaint out of the test output; the text is thrown away below.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(source.GetDateTime().isValid());
  testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// Zone listings (258, 259)

TEST_F(DateTimeManagerTest, TopLevelListingHoldsRegionsOnly) {
  const std::vector<std::string> names = SplitNames(Reply(cDateTimeManager::M_GET_TOP_LEVEL_TIME_ZONES));
  EXPECT_TRUE(Contains(names, "Europe"));
  EXPECT_TRUE(Contains(names, "America"));
  EXPECT_TRUE(Contains(names, "Australia"));
  for (const char* absent : {"Etc", "posix", "right", "UTC", "GMT+0"}) EXPECT_FALSE(Contains(names, absent)) << absent;
  // Strictly less, so the list is sorted without regard to case and no name comes twice.
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_LT(
        QString::compare(QString::fromStdString(names[i - 1]), QString::fromStdString(names[i]), Qt::CaseInsensitive),
        0)
        << names[i - 1] << " before " << names[i];
}

TEST_F(DateTimeManagerTest, NextLevelListingStaysInsideTheZoneFolder) {
  const std::vector<std::string> america =
      SplitNames(Reply(cDateTimeManager::M_GET_NEXT_LEVEL_TIME_ZONES, Text("America")));
  EXPECT_TRUE(Contains(america, "Argentina"));  // a directory
  EXPECT_TRUE(Contains(america, "New_York"));   // a zone file
  for (size_t i = 1; i < america.size(); ++i)
    EXPECT_LE(QString::compare(QString::fromStdString(america[i - 1]), QString::fromStdString(america[i]),
                               Qt::CaseInsensitive),
              0);
  // The closing NUL is optional in the request: both forms give the same list.
  EXPECT_EQ(SplitNames(Reply(cDateTimeManager::M_GET_NEXT_LEVEL_TIME_ZONES, Text("America", false))), america);
  // A deeper folder can be asked for by its path, and the answer holds only the last part of each
  // name.
  EXPECT_TRUE(Contains(SplitNames(Reply(cDateTimeManager::M_GET_NEXT_LEVEL_TIME_ZONES, Text("America/Argentina"))),
                       "Buenos_Aires"));

  cTraceCapture traces;
  // Paths that climb out, an absolute path, a zone that is a file and not a folder, an unknown
  // name and an empty one. Reply also checks that each still gets one good answer, only with
  // nothing in it.
  for (const char* name : {"../../../etc", "/etc", "America/../../../etc", "..", "UTC", "Nowhere", ""}) {
    EXPECT_TRUE(Reply(cDateTimeManager::M_GET_NEXT_LEVEL_TIME_ZONES, Text(name)).empty()) << name;
  }
  EXPECT_TRUE(Reply(cDateTimeManager::M_GET_NEXT_LEVEL_TIME_ZONES, {}).empty());
  // Seven names from the loop and the request without payload make eight.
  EXPECT_EQ(traces.Count("No time zone directory"), 8);
}

// ---------------------------------------------------------------------------
// Parameters for new subscribers, NTP results

TEST_F(DateTimeManagerTest, NewSubscribersGetTheCurrentValues) {
  // Set before anyone subscribes, so what arrives below can only be the current values sent on
  // subscribing.
  Send(M_ALL_SET_CURRENT_STORE, Concat({1, 1}, Text("Asia/Tokyo")));
  Subscribe(cDateTimeManager::P_NTP_ENABLED, 5000, true);
  Subscribe(cDateTimeManager::P_TIME_ZONE, 5001, true);
  Subscribe(cDateTimeManager::P_NTP_STATUS, 5002, true);
  const std::vector<sRecordedMessage> got = mRequester->Received();
  // One message for each subscription, in the order they were made.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].mMethod, 5000u);
  EXPECT_EQ(got[0].mPayload, tBytes{1});
  EXPECT_EQ(got[1].mMethod, 5001u);
  EXPECT_EQ(got[1].mPayload, Text("Asia/Tokyo"));
  EXPECT_EQ(got[2].mMethod, 5002u);
  // No run yet: -1, -1, exit code 0, empty error text.
  const tBytes status = {0xAF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAF, 0, 0, 0, 0, 0xAD, 0};
  // 0xAF stands before each four-byte number and 0xAD before the text with its NUL, so 3 x 5 + 2 =
  // 17 bytes.
  EXPECT_EQ(got[2].mPayload, status);
}

TEST_F(DateTimeManagerTest, NTPFailureWarningsComeAfterFourHours) {
  // The test moves the monotonic clock by hand, with zero as the boot, so hours pass without any
  // waiting.
  const qint64 minute = 60000, hours4 = cDateTimeManager::NTP_WARNING_PERIOD_MS;
  Subscribe(cDateTimeManager::P_NTP_STATUS, 5002, false);
  cTraceCapture traces;
  const std::string sinceBoot =
      "WARNING: NTP Sync has failed for 4 straight hours, and has not succeeded since at least last boot... Error is ";

  mClock.mMonotonic = hours4;  // exactly four hours: not yet
  // Takes the exit code of the run and its error text; anything but 0 counts as a failure here.
  mDriver->NotifyNTPDCalled(1, "no server");
  EXPECT_EQ(traces.Count("WARNING: NTP Sync"), 0);

  mClock.mMonotonic = hours4 + minute;
  mDriver->NotifyNTPDCalled(1, "no server");
  EXPECT_EQ(traces.Count(sinceBoot + "no server"), 1);
  // A minute after the first warning. It is not repeated for each failed run, or the log would
  // fill up.
  mClock.mMonotonic = hours4 + 2 * minute;
  mDriver->NotifyNTPDCalled(1, "no server");
  EXPECT_EQ(traces.Count("WARNING: NTP Sync"), 1);
  // The last warning came at four hours and one minute. This is four hours and one minute later,
  // past the period again, so a second one is due.
  mClock.mMonotonic = 2 * hours4 + 2 * minute;
  mDriver->NotifyNTPDCalled(1, "no server");
  EXPECT_EQ(traces.Count(sinceBoot + "no server"), 2);

  // After a success the warning names how long ago it was.
  const qint64 success = 3 * hours4;
  // From here on the failure time counts from this success and no longer from the boot.
  mClock.mMonotonic = success;
  mDriver->NotifyNTPDCalled(0, "");
  // Four hours and 61.5 minutes after the success, which the text gives as 5 hours 1 minutes with
  // the half minute dropped.
  mClock.mMonotonic = success + hours4 + 61 * minute + 30000;
  mDriver->NotifyNTPDCalled(2, "timed out");
  EXPECT_TRUE(traces.Contains(
      "WARNING: NTP Sync has failed for 4 straight hours, last success was 5 hours 1 minutes ago... Error is timed "
      "out"));

  // The driver was called directly, not through Send, so the notices are still waiting in the
  // router.
  Drain();
  const std::vector<sRecordedMessage> got = mRequester->Received();
  // Four failures, one success and one more failure. Runs that gave no warning sent their status
  // as well.
  ASSERT_EQ(got.size(), 6u);  // one status per run
  const tBytes last =
      Concat({0xAF, 0, 0, 0, 0, 0xAF, 0x01, 0x14, 0x08, 0x10, 0xAF, 0, 0, 0, 2, 0xAD}, Text("timed out"));
  // The second number is the time since the last success in milliseconds and the third the exit
  // code, 2.
  EXPECT_EQ(got.back().mPayload, last);  // 0x01140810 ms = 4 h 61.5 min
}

TEST_F(DateTimeManagerTest, ForceNTPAttemptReachesTheDriverSignal) {
  int forced = 0;
  // The lambda counts in a local variable, so the signal must not be sent again once the test body
  // has ended.
  QObject::connect(mDriver.get(), &cDateTimeDriver::ForceNTPAttemptSignal, [&] { ++forced; });
  EXPECT_TRUE(Send(cDateTimeManager::M_FORCE_NTP_ATTEMPT).empty());
  EXPECT_EQ(forced, 1);
}

// ---------------------------------------------------------------------------
// Battery-backed block

TEST_F(DateTimeManagerTest, SettingsSurviveARestartButNotALostMemory) {
  Send(M_ALL_SET_CURRENT_STORE, Concat({1, 1}, Text("Europe/Madrid")));
  // Same file and no reset: a restart with the battery-backed memory intact.
  MakeDriver(BRINDEL, false);
  EXPECT_TRUE(Manager()->IsNTPEnabled());
  EXPECT_EQ(Manager()->GetTimeZoneName(), QByteArray("Europe/Madrid"));

  // Block layout: start sentinel, NTP byte, 256-byte name, end sentinel, 8-byte aligned.
  const UBYTE* block = mStorage->GetStartAddress();
  // The one-byte switch takes a full 8-byte step, which puts the name at 16 and the end sentinel
  // at 16 + 256 = 272. A change of this layout would misread blocks already stored.
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(block), 0x4139);
  EXPECT_EQ(block[8], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 16)), "Europe/Madrid");
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(block + 272), 0xC10C);

  // With the memory reset the manager falls back to NTP off and no zone.
  MakeDriver(BRINDEL, true);
  EXPECT_FALSE(Manager()->IsNTPEnabled());
  EXPECT_TRUE(Manager()->GetTimeZoneName().isEmpty());
}

TEST_F(DateTimeManagerTest, StoredNameWithoutTerminatorIsCut) {
  // Stores a proper block first, so that its sentinels are valid and only the name is damaged
  // below.
  Send(M_ALL_SET_CURRENT_STORE, Concat({1, 0}, Text("UTC")));
  // The driver must be gone before the storage it points to is replaced and the bytes are altered.
  mDriver.reset();
  mStorage.reset(new cNonVolatileStorageManager(mFolder.path() + "/NonVolatileRamFile", 4096, false, true));
  // Fills bytes 16 to 271, the whole name with its NUL, and stops just short of the end sentinel
  // at 272.
  memset(mStorage->GetStartAddress() + 16, 'Z', 256);
  mDriver.reset(new cZynqDateTimeDriver(mStorage.get()));
  // The 256th byte gives way to the terminator, so reading the name cannot run on into the
  // sentinel.
  EXPECT_EQ(Manager()->GetTimeZoneName().toStdString(), std::string(255, 'Z'));
}

// ---------------------------------------------------------------------------
// Drivers of the two families

TEST_F(DateTimeManagerTest, BoardControllerClockStartsFromTheRTCFileAndSetsTheSystemClock) {
  // Written before the driver is made, so the board clock finds it when it starts.
  ASSERT_TRUE(cSimulatedSystemClock::WriteRTCFile(SimulationDirectory(),
                                                  QDateTime(QDate(2010, 5, 6), QTime(7, 8, 9), Qt::UTC)));
  MakeDriver(VOSKER, false);
  cTraceCapture traces;
  mDriver->SyncDateTime();
  ASSERT_EQ(mClock.mSetCalls.size(), 1u);
  // The board clock holds plain date and time digits. They are written to the file as UTC but
  // taken as local time when the system clock is set, so the expected value is built without a
  // zone.
  EXPECT_EQ(mClock.mSetCalls[0], QDateTime(QDate(2010, 5, 6), QTime(7, 8, 9)).toSecsSinceEpoch());
  EXPECT_TRUE(traces.Contains("RTC system time is 06/05/2010 07:08:09 "));

  // Setting the date goes to the board clock; no hwclock on this unit.
  Send(cDateTimeManager::M_SET_DATE_TIME, {0x07, 0xEE, 6, 15, 10, 20, 30});
  EXPECT_EQ(mClock.mHardwareWrites, 0);
  QDateTime rtc;
  ASSERT_TRUE(cSimulatedSystemClock::ReadRTCFile(SimulationDirectory(), rtc));
  // The digits sent are stored as they are, with no shift for the local zone.
  EXPECT_EQ(rtc, QDateTime(QDate(2030, 6, 15), QTime(10, 20, 30), Qt::UTC));

  // The board clock runs on.
  mClock.mMonotonic = mClock.mMonotonic + 61500;
  UWORD year = 0;
  UBYTE month = 0, day = 0, hour = 0, minute = 0, second = 0;
  mDriver->GetDateTime(year, month, day, hour, minute, second);
  EXPECT_EQ(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC),
            QDateTime(QDate(2030, 6, 15), QTime(10, 21, 31), Qt::UTC));

  // Syncing to the system time writes the program clock's UTC time.
  mDriver->SyncTimeToLinuxTime();
  ASSERT_TRUE(cSimulatedSystemClock::ReadRTCFile(SimulationDirectory(), rtc));
  // The board clock has whole seconds only, so the program clock's milliseconds are taken off
  // before comparing.
  EXPECT_EQ(rtc.toMSecsSinceEpoch(), mClock.mNow.load() - mClock.mNow.load() % 1000);
}

TEST_F(DateTimeManagerTest, BoardControllerClockWithoutRTCFileStartsFromTheHostUTC) {
  MakeDriver(VOSKER, false);
  UWORD year = 0;
  UBYTE month = 0, day = 0, hour = 0, minute = 0, second = 0;
  mDriver->GetDateTime(year, month, day, hour, minute, second);
  const QDateTime board(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
  // Compared with the real time of the host, not the test clock. The 5 seconds allow for the time
  // between the two readings.
  EXPECT_LE(std::llabs(board.toSecsSinceEpoch() - QDateTime::currentSecsSinceEpoch()), 5);
}

TEST_F(DateTimeManagerTest, ZynqDriverHasNoClockToSyncFrom) {
  cTraceCapture traces;
  mDriver->SyncDateTime();
  // Without a valid hardware time the system clock is left alone and a trace tells why.
  EXPECT_TRUE(mClock.mSetCalls.empty());
  EXPECT_TRUE(traces.Contains("Hardware clock time is invalid"));
  mDriver->SyncTimeToLinuxTime();
  // The other direction does work on this unit: the system time is written to the hardware clock
  // once.
  EXPECT_EQ(mClock.mHardwareWrites, 1);
}

}  // namespace
