// Time zones: name checks (no way out of the zone-info folder), wall-clock times of
// several zones, the unknown-zone line and use from many threads at once.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "UnitServicesTestSupport.h"
#include "ZoneTime.h"

namespace {

// These tests turn fixed instants into local time for named zones and compare the result with a
// hand-written table and with Qt's own conversion. A name first has to pass a textual check, then
// has to lead to a zone file inside the zone folder; a failure gives nullptr and a line on
// standard error. The table is used twice, once field by field and once from several threads. The
// PC build adds links planted in a temporary zone folder.
class TimeZoneTest : public ::testing::Test {
 protected:
  cSystemZoneInfo mZoneInfo;
};

// Returns milliseconds, the unit in which GetZoneTimeAt takes its instant.
qint64 Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toMSecsSinceEpoch();
}

TEST_F(TimeZoneTest, OnlySafeNamesOfZoneFilesAreAccepted) {
  // The two flags separate two kinds of refusal: "Europe" is a well-formed name but a folder, so
  // it passes the check and still does not convert.
  struct sCase {
    const char* mName;
    bool mSafe;   // passes the name check
    bool mKnown;  // converts
  } cases[] = {
      {"Europe/London", true, true},
      {"America/Argentina/Buenos_Aires", true, true},
      {"UTC", true, true},
      {"GMT+0", true, true},                 // a link inside the folder
      {"America/Buenos_Aires", true, true},  // a link to a deeper file
      {"Etc/GMT-14", true, true},
      {"Europe", true, false},        // a directory
      {"Nowhere/City", true, false},  // no such file
      {"../../../etc/passwd", false, false},
      {"Europe/../../../etc/passwd", false, false},
      {"/etc/passwd", false, false},
      {"/usr/share/zoneinfo/UTC", false, false},
      {"..", false, false},
      {".", false, false},
      {"Europe/.hidden", false, false},
      {"Europe//London", false, false},
      {"Europe/London/", false, false},
      {"Europe\\London", false, false},
      {"Europe/Lon don", false, false},
      {"Europe/London\n", false, false},
      {"", false, false},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(IsSafeZoneName(c.mName), c.mSafe) << c.mName;
    struct tm value;
    // Captured anew for each name, so an error line can be matched with the name that caused it.
    testing::internal::CaptureStderr();
    const bool known = GetZoneTimeAt(c.mName, Utc(2024, 7, 1, 12, 0, 0), &value) != nullptr;
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(known, c.mKnown) << c.mName;
    // An error must be printed exactly when the conversion fails; a successful one stays silent.
    EXPECT_EQ(errors.empty(), c.mKnown) << c.mName << ": " << errors;
  }
  // The length of 9 is given so that the bytes after the embedded zero are kept. Read as a C
  // string the name would end at "UTC", which is accepted above.
  EXPECT_FALSE(IsSafeZoneName(QByteArray("UTC\0/../x", 9)));
}

TEST_F(TimeZoneTest, UnknownZonePrintsTheSystemErrorOnStandardError) {
  struct tm value;
  testing::internal::CaptureStderr();
  // This name passes the check and fails at the file, while the next one already fails the check,
  // which is why the two messages below carry different system errors.
  EXPECT_EQ(GetZoneTime("Nowhere/City", &value), nullptr);
  EXPECT_EQ(GetZoneTime("../etc", &value), nullptr);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors,
            "Unknown timezone 'Nowhere/City': No such file or directory\n"
            "Unknown timezone '../etc': Invalid argument\n");
}

// Holds calendar values as people write them, with the full year and months from 1; the test
// converts them to the conventions of struct tm. The offset is in seconds, positive east of UTC.
struct sZoneCase {
  const char* mZone;
  qint64 mInstant;
  int mYear, mMonth, mDay, mHour, mMinute, mSecond;
  int mOffset;
  bool mDaylight;
};

std::vector<sZoneCase> ZoneCases() {
  const qint64 summer = Utc(2024, 7, 1, 12, 34, 56) + 789;  // milliseconds are dropped
  const qint64 winter = Utc(2024, 1, 15, 12, 0, 0);
  // The zones cover offsets of whole and half hours on both sides of UTC and daylight time in both
  // hemispheres: Sydney has it in January. Kiritimati also changes the date, as 12:34:56 plus 14
  // hours is 02:34:56 on 2 July.
  return {
      {"Europe/London", summer, 2024, 7, 1, 13, 34, 56, 3600, true},
      {"Europe/London", winter, 2024, 1, 15, 12, 0, 0, 0, false},
      {"America/New_York", summer, 2024, 7, 1, 8, 34, 56, -4 * 3600, true},
      {"America/New_York", winter, 2024, 1, 15, 7, 0, 0, -5 * 3600, false},
      {"America/St_Johns", winter, 2024, 1, 15, 8, 30, 0, -(3 * 3600 + 1800), false},
      {"Asia/Kolkata", summer, 2024, 7, 1, 18, 4, 56, 5 * 3600 + 1800, false},
      {"Australia/Sydney", summer, 2024, 7, 1, 22, 34, 56, 10 * 3600, false},
      {"Australia/Sydney", winter, 2024, 1, 15, 23, 0, 0, 11 * 3600, true},
      {"Pacific/Kiritimati", summer, 2024, 7, 2, 2, 34, 56, 14 * 3600, false},
      {"UTC", summer, 2024, 7, 1, 12, 34, 56, 0, false},
  };
}

TEST_F(TimeZoneTest, WallClockTimesOfSeveralZones) {
  for (const sZoneCase& c : ZoneCases()) {
    struct tm value;
    ASSERT_NE(GetZoneTimeAt(c.mZone, c.mInstant, &value), nullptr) << c.mZone;
    // struct tm counts years from 1900 and months from 0.
    EXPECT_EQ(value.tm_year + 1900, c.mYear) << c.mZone;
    EXPECT_EQ(value.tm_mon + 1, c.mMonth) << c.mZone;
    EXPECT_EQ(value.tm_mday, c.mDay) << c.mZone;
    EXPECT_EQ(value.tm_hour, c.mHour) << c.mZone;
    EXPECT_EQ(value.tm_min, c.mMinute) << c.mZone;
    EXPECT_EQ(value.tm_sec, c.mSecond) << c.mZone;
    EXPECT_EQ(value.tm_gmtoff, c.mOffset) << c.mZone;
    EXPECT_EQ(value.tm_isdst, c.mDaylight ? 1 : 0) << c.mZone;
    const QDate date(c.mYear, c.mMonth, c.mDay);
    // Qt numbers Monday to Sunday 1 to 7, while tm_wday starts with Sunday as 0; the remainder
    // turns 7 into 0 and leaves the other days alone.
    EXPECT_EQ(value.tm_wday, date.dayOfWeek() % 7) << c.mZone;
    // tm_yday starts at 0, so 15 January is day 14.
    EXPECT_EQ(value.tm_yday, date.dayOfYear() - 1) << c.mZone;

    // The date-time form carries the same fields and the zone's offset, and agrees
    // with Qt's own conversion of the instant.
    QDateTime wall;
    ASSERT_TRUE(GetZoneDateTime(c.mZone, c.mInstant, wall));
    EXPECT_EQ(wall.date(), date) << c.mZone;
    EXPECT_EQ(wall.time(), QTime(c.mHour, c.mMinute, c.mSecond)) << c.mZone;
    // The result is cut to whole seconds, so the summer instant loses its 789 milliseconds and the
    // winter one is unchanged.
    EXPECT_EQ(wall.toMSecsSinceEpoch(), c.mInstant - c.mInstant % 1000) << c.mZone;
    const QDateTime qt = QDateTime::fromMSecsSinceEpoch(c.mInstant, QTimeZone(c.mZone));
    EXPECT_EQ(qt.time().hour(), c.mHour) << c.mZone;
  }
}

TEST_F(TimeZoneTest, CurrentTimeComesFromTheProgramClock) {
  // GetZoneTime takes no instant, so this clock supplies it: 05:06 UTC is 14:06 in Tokyo, nine
  // hours ahead.
  cTestClock clock(Utc(2031, 3, 4, 5, 6, 7));
  struct tm value;
  ASSERT_NE(GetZoneTime("Asia/Tokyo", &value), nullptr);
  EXPECT_EQ(value.tm_year + 1900, 2031);
  EXPECT_EQ(value.tm_hour, 14);
  EXPECT_EQ(value.tm_min, 6);
}

TEST_F(TimeZoneTest, ManyThreadsConvertAtOnce) {
  // Built before the threads start and only read by them, so it needs no lock; the shared counter
  // is atomic because several threads may raise it.
  const std::vector<sZoneCase> cases = ZoneCases();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while earlier threads are already
    // running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // Each thread starts at a different row, so different zones are converted at the same time
        // and a result mixed up between threads would show as a wrong time.
        const sZoneCase& c = cases[size_t(t + i) % cases.size()];
        struct tm value;
        if (GetZoneTimeAt(c.mZone, c.mInstant, &value) == nullptr || value.tm_hour != c.mHour ||
            value.tm_mday != c.mDay || value.tm_min != c.mMinute)
          ++wrong;
      }
    });
  }
  // All threads must end before the counter is read and before the locals they refer to go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

#ifdef ZMX_PC_BUILD
// The PC build reads a packaged folder, so a link leading out of it can be planted.
TEST(TimeZoneLinksTest, LinksLeadingOutOfTheFolderAreRefused) {
  QTemporaryDir program;
  const QString zoneinfo = program.path() + "/PackagedFirmware/zoneinfo";
  ASSERT_TRUE(QDir().mkpath(zoneinfo + "/Europe"));
  ASSERT_TRUE(QFile::copy("/usr/share/zoneinfo/Europe/London", zoneinfo + "/Europe/London"));
  // One link leads to a folder and the next to a file, so both kinds of lookup meet a target
  // outside the zone folder.
  ASSERT_TRUE(QFile::link("/etc", zoneinfo + "/Outside"));
  ASSERT_TRUE(QFile::link("/etc/hostname", zoneinfo + "/Europe/Hostname"));
  // A relative link to its neighbour stays inside the folder and has to be accepted, so links as
  // such are not refused.
  ASSERT_TRUE(QFile::link("London", zoneinfo + "/Europe/Capital"));
  // Has to come before the lookups, because the zone folder is found below the application
  // directory.
  cFileLocations::SetApplicationDirectory(program.path());

  EXPECT_FALSE(ZoneInfoPath("Europe/London", false).isEmpty());
  EXPECT_FALSE(ZoneInfoPath("Europe/Capital", false).isEmpty());
  EXPECT_TRUE(ZoneInfoPath("Europe/Hostname", false).isEmpty());
  // The target is a folder and a folder is asked for, as with "Europe" below, so the refusal comes
  // from where the link leads and not from the kind of entry.
  EXPECT_TRUE(ZoneInfoPath("Outside", true).isEmpty());
  EXPECT_FALSE(ZoneInfoPath("Europe", true).isEmpty());

  // Removing a link leaves its target alone, so the temporary folder is cleared without links that
  // lead outside.
  QFile::remove(zoneinfo + "/Outside");
  QFile::remove(zoneinfo + "/Europe/Hostname");
  // This test has no fixture to reset the shared configuration, so it clears the directory itself
  // before the temporary folder disappears.
  cFileLocations::SetApplicationDirectory(QString());
}
#endif

}  // namespace
