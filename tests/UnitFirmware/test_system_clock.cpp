// The program clock: the simulated clock keeps its offset in a file and never moves
// the host clock; the default clock refuses to set the host clock.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "Simulation/SimulatedSystemClock.h"
#include "SystemClock.h"
#include "TraceCapture.h"

namespace {

// These tests compare clock readings with fixed UTC instants. The simulated clock writes its
// offset and hardware-clock time to files in a temporary folder, and a second clock on the same
// folder must pick the offset up again. The other tests switch the process-wide cSystemClock
// instance, where nullptr brings back the default clock. Time keeps running meanwhile, so readings
// are compared with a small tolerance.
qint64 Seconds(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

// A file that cannot be opened reads as empty, so the comparison using it fails instead of the
// helper.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host clock is somewhere after the year 2024 and agrees with time().
void ExpectHostClockUntouched() {
  const qint64 host = QDateTime::currentSecsSinceEpoch();
  EXPECT_GT(host, Seconds(2024, 1, 1, 0, 0, 0));
  // The two readings are taken one after the other, so they may differ slightly.
  EXPECT_LE(std::llabs(host - qint64(time(nullptr))), 2);
}

TEST(SimulatedClockTest, OffsetIsKeptInItsFileAndSurvivesARestart) {
  QTemporaryDir root;
  const QString sim = root.path() + "/sim/";
  const qint64 target = Seconds(2001, 2, 3, 4, 5, 6);
  {
    // The inner scope destroys this clock before the next is made, leaving the files as the only
    // link between them.
    cSimulatedSystemClock clock(sim);
    EXPECT_EQ(clock.OffsetMSecs(), 0);
    EXPECT_TRUE(clock.SetNow(target));
    EXPECT_LE(std::llabs(clock.NowMSecsSinceEpoch() / 1000 - target), 2);
    EXPECT_EQ(ReadAll(sim + "clock-offset").trimmed().toLongLong(), clock.OffsetMSecs());

    // A hardware-clock write is recorded, not run.
    EXPECT_TRUE(clock.SystemToHardwareClock());
    QDateTime rtc;
    ASSERT_TRUE(cSimulatedSystemClock::ReadRTCFile(sim, rtc));
    EXPECT_LE(std::llabs(rtc.toSecsSinceEpoch() - target), 2);
    // The last digit stays open because the clock runs on: starting from second 06, anything up to
    // 09 still matches.
    EXPECT_TRUE(ReadAll(sim + "rtc").startsWith("2001-02-03 04:05:0"));
  }
  ExpectHostClockUntouched();

  cSimulatedSystemClock restarted(sim);
  EXPECT_LE(std::llabs(restarted.NowUTC().toSecsSinceEpoch() - target), 2);
  EXPECT_EQ(restarted.NowUTC().date(), QDate(2001, 2, 3));
}

TEST(SimulatedClockTest, UnreadableFilesAreIgnored) {
  QTemporaryDir root;
  const QString sim = root.path() + "/sim/";
  ASSERT_TRUE(QDir().mkpath(sim));
  QFile offset(sim + "clock-offset");
  ASSERT_TRUE(offset.open(QIODevice::WriteOnly));
  offset.write("soon\n");
  offset.close();
  QFile rtcFile(sim + "rtc");
  ASSERT_TRUE(rtcFile.open(QIODevice::WriteOnly));
  // The layout is right but there is no month 13, so the date itself has to be checked as well.
  rtcFile.write("2001-13-03 04:05:06\n");
  rtcFile.close();

  cTraceCapture traces;
  cSimulatedSystemClock clock(sim);
  EXPECT_EQ(clock.OffsetMSecs(), 0);
  EXPECT_TRUE(traces.Contains("Ignoring unreadable clock offset file"));
  QDateTime rtc;
  EXPECT_FALSE(cSimulatedSystemClock::ReadRTCFile(sim, rtc));
  EXPECT_FALSE(rtc.isValid());
}

TEST(SystemClockTest, DefaultClockReadsTheHostAndRefusesToChangeIt) {
  // Removes any clock another test may have installed, so that Instance() gives the default one.
  cSystemClock::SetInstance(nullptr);
  cSystemClock* clock = cSystemClock::Instance();
  ASSERT_NE(clock, nullptr);
  EXPECT_LE(std::llabs(clock->NowMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 2000);

  cTraceCapture traces;
  EXPECT_FALSE(clock->SetNow(Seconds(2001, 1, 1, 0, 0, 0)));
  EXPECT_FALSE(clock->SystemToHardwareClock());
  // One trace for each of the two refused calls.
  EXPECT_EQ(traces.Count("may not change the host clock"), 2);
  ExpectHostClockUntouched();
}

TEST(SystemClockTest, InstalledClockIsUsedUntilRemoved) {
  QTemporaryDir root;
  cSimulatedSystemClock simulated(root.path() + "/sim/");
  simulated.SetNow(Seconds(2040, 5, 6, 7, 8, 9));
  cSystemClock::SetInstance(&simulated);
  EXPECT_EQ(cSystemClock::Instance()->NowUTC().date(), QDate(2040, 5, 6));
  // The simulated clock is a local variable, so it must be uninstalled before the test returns or
  // the installed pointer would outlive it.
  cSystemClock::SetInstance(nullptr);
  EXPECT_NE(cSystemClock::Instance(), &simulated);
  ExpectHostClockUntouched();
}

}  // namespace
