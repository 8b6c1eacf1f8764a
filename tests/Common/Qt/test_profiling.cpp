/*
 * Checks the profiling helpers, from plain time texts to statistics kept across calls. An entry
 * pairs Start with End and derives durations from the two, while tick figures go in through a sink
 * and come back as a snapshot from GetTickTiming. The profile instance, the stopwatch's start time
 * and the tick figures are shared by the whole process, so the tick test resets its figures before
 * and after use.
 */
#include <QDateTime>
#include <QThread>
#include <memory>
#include <gtest/gtest.h>

#include "Profiling.h"
#include "TraceCapture.h"

TEST(Profiling, TimeTexts) {
  // Larger units that are zero are left out, but milliseconds are shown even at 0: 3600000 gives
  // "1hours 0ms".
  struct Case {
    qint64 ms;
    const char* text;
  } cases[] = {{86400000LL + 3600000 + 60000 + 1000 + 1, "1days 1hours 1min 1sec 1ms"},
               {3600000, "1hours 0ms"},
               {5, "5ms"},
               {0, "0ms"},
               {2 * 604800000LL + 2000, "2weeks 2sec 0ms"}};
  for (const Case& c : cases) EXPECT_EQ(cHeavyProfile::ConvertLongTimeToString(c.ms).toStdString(), c.text);

  EXPECT_EQ(cHeavyProfile::ConvertNanoSecondTimeToString(1500).toStdString(), "1us 500ns");
  EXPECT_EQ(cHeavyProfile::ConvertNanoSecondTimeToString(61000000001LL).toStdString(), "1min 1sec 1ns");
}

TEST(Profiling, EntryStatistics) {
  cTraceCapture capture;
  cHeavyProfile::cHeavyProfileEntry entry;
  // An End without a Start is only traced and leaves the counts and durations untouched.
  entry.End(100);
  EXPECT_TRUE(capture.Contains("ERROR: End called before start"));
  EXPECT_EQ(entry.GetStarts(), 0u);
  EXPECT_EQ(entry.GetMaxDuration(), 0u);

  EXPECT_TRUE(entry.Start());
  // A nested Start returns false yet still counts, hence two starts and one overlap. A single End
  // is enough to leave again.
  EXPECT_FALSE(entry.Start());  // already inside
  EXPECT_EQ(entry.GetStarts(), 2u);
  EXPECT_EQ(entry.GetOverlappingStarts(), 1u);
  // End takes a time in milliseconds since the epoch. Passing one 10 ms ahead gives a duration of
  // at least 10 without sleeping.
  entry.End(QDateTime::currentMSecsSinceEpoch() + 10);
  EXPECT_GE(entry.GetLastDuration(), 10u);
  EXPECT_EQ(entry.GetMinDuration(), entry.GetLastDuration());
  EXPECT_TRUE(entry.Start());  // the thread left on End
}

TEST(Profiling, SingletonAndMainThread) {
  cHeavyProfile* profile = cHeavyProfile::Instance();
  EXPECT_EQ(profile, cHeavyProfile::Instance());
  profile->SetMainThread();
  EXPECT_TRUE(profile->IsMainThread());
  bool otherIsMain = true;
  std::unique_ptr<QThread> other(QThread::create([&] { otherIsMain = cHeavyProfile::Instance()->IsMainThread(); }));
  other->start();
  // The wait must come before otherIsMain is read. As it begins as true, a thread that never ran
  // would fail the check.
  other->wait();
  EXPECT_FALSE(otherIsMain);
  EXPECT_FALSE(profile->Start("x"));
  EXPECT_STREQ(profile->RecordConstructor("name"), "name");
  cHeavyProfile::DeleteInstance();
}

TEST(Profiling, Stopwatch) {
  cTraceCapture capture;
  qint64 before = cTimingDiagnostics::GetTimeFromStartTime();
  EXPECT_GE(before, 0);
  cTimingDiagnostics::ResetStartTime();
  EXPECT_TRUE(capture.Contains("ResetStartTime"));
  EXPECT_LE(cTimingDiagnostics::GetTimeFromStartTime(), before + 1000);
}

TEST(Profiling, TickTimingCountsLatenessPercentilesAndSkips) {
  cTimingDiagnostics::ResetTickTiming();
  cActionTickTimingSink* sink = cTimingDiagnostics::TickTimingSink();
  // 98 ticks 100 us late, one 3 ms late, one 40 ms late; 3 skipped.
  for (int i = 0; i < 98; ++i) sink->TickDelivered(100);
  sink->TickDelivered(3000);
  sink->TickDelivered(40000);
  sink->TicksSkipped(2);
  sink->TicksSkipped(1);
  cTimingDiagnostics::sTickTiming timing = cTimingDiagnostics::GetTickTiming();
  EXPECT_EQ(timing.mDelivered, 100u);
  EXPECT_EQ(timing.mSkipped, 3u);
  EXPECT_EQ(timing.mLate, 2u);
  EXPECT_EQ(timing.mMaxLatenessUs, 40000u);
  EXPECT_EQ(timing.mP50LatenessUs, 100u);
  // In order, the 100 values are 98 times 100, then 3000 and 40000, so the 99th is 3000. The
  // slowest tick shows only in the maximum.
  EXPECT_EQ(timing.mP99LatenessUs, 3000u);
  cTimingDiagnostics::ResetTickTiming();
  // Rounded up to the next step, never down; negative counts as on time; beyond the
  // histogram still counted, and the maximum kept exactly.
  sink->TickDelivered(101);
  timing = cTimingDiagnostics::GetTickTiming();
  // A lateness of 101 falls between two steps and is reported as the upper one, 150.
  EXPECT_EQ(timing.mP99LatenessUs, 150u);
  sink->TickDelivered(-5);
  sink->TickDelivered(3600000000LL);
  timing = cTimingDiagnostics::GetTickTiming();
  EXPECT_EQ(timing.mDelivered, 3u);
  EXPECT_EQ(timing.mLate, 1u);
  // The three values rank as on time, 150 and one hour, so the middle one is 150.
  EXPECT_EQ(timing.mP50LatenessUs, 150u);
  EXPECT_EQ(timing.mMaxLatenessUs, 3600000000u);
  EXPECT_GE(timing.mP99LatenessUs, 100000u);
  cTimingDiagnostics::ResetTickTiming();
  // With no ticks the percentile is 0 as well.
  timing = cTimingDiagnostics::GetTickTiming();
  EXPECT_EQ(timing.mDelivered, 0u);
  EXPECT_EQ(timing.mSkipped, 0u);
  EXPECT_EQ(timing.mMaxLatenessUs, 0u);
  EXPECT_EQ(timing.mP99LatenessUs, 0u);
}
