#include <QDateTime>
#include <QThread>
#include <memory>
#include <gtest/gtest.h>

#include "Profiling.h"
#include "TraceCapture.h"

TEST(Profiling, TimeTexts) {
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
  entry.End(100);
  EXPECT_TRUE(capture.Contains("ERROR: End called before start"));
  EXPECT_EQ(entry.GetStarts(), 0u);
  EXPECT_EQ(entry.GetMaxDuration(), 0u);

  EXPECT_TRUE(entry.Start());
  EXPECT_FALSE(entry.Start());  // already inside
  EXPECT_EQ(entry.GetStarts(), 2u);
  EXPECT_EQ(entry.GetOverlappingStarts(), 1u);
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
