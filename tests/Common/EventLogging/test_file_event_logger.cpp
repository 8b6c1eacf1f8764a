// File event logger: rotation, reload of the newest files, timed and final writes,
// clearing, copying with times kept, archiving of the export.
#include <gtest/gtest.h>

#include <QTextStream>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

#include "EventLogTestSupport.h"
#include "TraceCapture.h"

namespace {

// Exercises the file event logger against real files in a temporary directory. Tests of rotation
// and reloading seed the log files first and start the logger afterwards, because both take place
// on starting. Events reach the in-memory list and the files with a delay, so the list is awaited,
// and the files are read after Flush, after Stop or in a repeated check. LogPath() is the current
// file and LogPath(n) the one with suffix n, where a larger n is older.
class FileEventLoggerTest : public ::testing::Test {
protected:
  // Makes only the directory. Starting is left to each test, so that files can be put there first.
  void SetUp() override {
    ASSERT_TRUE(mTemp.isValid());
    ASSERT_TRUE(QDir().mkpath(mHarness.LogDirectory()));
  }

  // Writes lines "<prefix> <k>" as log lines; returns the file size.
  qint64 SeedFile(const QString& path, const QString& prefix, int lines, int padding = 0) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream out(&file);
    for (int k = 0; k < lines; ++k) {
      sTraceEvent event;
      event.mTime = QDateTime(QDate(2025, 3, 1), QTime(12, 0, 0, k % 1000));
      event.SetText(QString("%1 %2%3").arg(prefix).arg(k).arg(QString(padding, '.')));
      event.mLevel = 3;
      event.mValue = -1;
      out << event;
    }
    // Closed before the size is asked for, so that lines still in a buffer are counted too.
    file.close();
    return file.size();
  }

  QStringList LogFileNames() {
    QStringList names = QDir(mHarness.LogDirectory()).entryList(QDir::Files);
    names.sort();
    return names;
  }

  QStringList Texts(const QList<sTraceEvent>& events) {
    QStringList texts;
    for (const sTraceEvent& e : events) texts << e.Text();
    return texts;
  }

  QTemporaryDir mTemp;
  cLoggerHarness mHarness{mTemp.path()};
};

// A seeded line of the current file has about 94 bytes, so 300 of them pass the 25000 at which the
// logger rotates. Sorted as text, suffix 10 would come right after 1; the files hold different
// texts, so that a reload in that order would show.
TEST_F(FileEventLoggerTest, StartRotatesTheFullFileAndReloadsTheTwoNewestBySuffixNumber) {
  const qint64 size = SeedFile(mHarness.LogPath(), "current", 300, 40);
  ASSERT_GT(size, 25000);
  for (int n = 1; n <= 10; ++n) SeedFile(mHarness.LogPath(n), QString("file%1").arg(n), 3);

  mHarness.Start();

  // .10 was dropped, the rest moved up by one, and a new current file was made.
  EXPECT_EQ(LogFileNames().size(), 11);
  EXPECT_TRUE(QFile::exists(mHarness.LogPath()));
  EXPECT_EQ(QFileInfo(mHarness.LogPath()).size(), 0);
  EXPECT_EQ(QFileInfo(mHarness.LogPath(1)).size(), size);
  for (int n = 2; n <= 10; ++n)
    EXPECT_TRUE(ReadAll(mHarness.LogPath(n)).contains(QString("file%1 0").arg(n - 1).toUtf8())) << n;

  // Loaded: the old .1 (now .2), then the old current file (now .1); never the old .9 in .10.
  const QList<sTraceEvent> events = mHarness.Events();
  ASSERT_EQ(events.size(), 303);
  const QStringList texts = Texts(events);
  EXPECT_EQ(texts.at(0), "file1 0");
  EXPECT_EQ(texts.at(2), "file1 2");
  EXPECT_TRUE(texts.at(3).startsWith("current 0."));
  EXPECT_TRUE(texts.at(302).startsWith("current 299."));
  // Loaded events are numbered so that they end at -1, here from -303, which leaves 0 for the
  // first event of this run.
  for (int i = 0; i < events.size(); ++i) ASSERT_EQ(events.at(i).mId, i - 303) << i;

  mHarness.Logger()->EventLoggerReportEvent("first new");
  ASSERT_TRUE(mHarness.WaitForEventCount(304));
  EXPECT_EQ(mHarness.Events().last().mId, 0);
}

// Two short lines stay far below the size limit, so nothing is rotated and all four files remain.
// Only the two newest are loaded, the older one first; .2 and .10 are left out.
TEST_F(FileEventLoggerTest, ReloadTakesCurrentAndFirstWhenTheCurrentFileIsSmall) {
  SeedFile(mHarness.LogPath(), "current", 2);
  SeedFile(mHarness.LogPath(1), "one", 2);
  SeedFile(mHarness.LogPath(2), "two", 2);
  SeedFile(mHarness.LogPath(10), "ten", 2);
  mHarness.Start();
  EXPECT_EQ(Texts(mHarness.Events()), (QStringList{"one 0", "one 1", "current 0", "current 1"}));
  EXPECT_EQ(LogFileNames().size(), 4);
}

// The two damaged lines fare differently: the complete one stays in the file, the cut one is
// removed. The cut line would still split into a time and a text, so it is the missing line end
// that gives it away.
TEST_F(FileEventLoggerTest, DamagedLinesAreSkippedAndALineCutShortIsDropped) {
  SeedFile(mHarness.LogPath(1), "older", 1);
  SeedFile(mHarness.LogPath(), "kept", 2);
  QByteArray current = ReadAll(mHarness.LogPath());
  const QByteArray sound = current;
  // A line that does not split, then the start of a line a crash cut short.
  current += "no delimiter here\nSat Mar 1 2025 12:00:00.000 :: cut sho";
  ASSERT_TRUE(WriteAll(mHarness.LogPath(), current));

  // Created before Start, because the skipped lines are reported while the files are being loaded.
  cTraceCapture traces;
  mHarness.Start();
  // The trace of the skipped lines follows them as an event.
  EXPECT_EQ(Texts(mHarness.Events()).mid(0, 3), (QStringList{"older 0", "kept 0", "kept 1"}));
  EXPECT_TRUE(traces.Contains("Skipped 2 damaged lines of " + mHarness.LogPath().toStdString()));

  // The next event starts a line of its own where the cut line was.
  mHarness.Logger()->EventLoggerReportEvent("after the crash");
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(mHarness.LogPath()).contains("after the crash"); }));
  mHarness.Flush();
  const QByteArray written = ReadAll(mHarness.LogPath());
  // The content is checked at its two ends, since the trace about the skipped lines may stand
  // between them.
  EXPECT_TRUE(written.startsWith(sound + "no delimiter here\n")) << written.toStdString();
  EXPECT_FALSE(written.contains("cut sho"));
  EXPECT_TRUE(written.endsWith(" :: after the crash :: 3 :: -1\n")) << written.toStdString();
}

// A line takes about 455 bytes, so a file passes 25000 after some 56 lines and is rotated at the
// next check, near 60. The 900 events then need about 15 files, more than the eleven kept, so the
// oldest events are gone and the first number read is taken as it comes.
TEST_F(FileEventLoggerTest, LoggingRotatesIntoAtMostElevenContinuousFiles) {
  mHarness.Start();
  const int count = 900;
  const QString padding(400, '-');
  for (int i = 0; i < count; ++i)
    mHarness.Logger()->EventLoggerReportEvent(QString("event %1 %2").arg(i, 4, 10, QChar('0')).arg(padding).toUtf8());
  ASSERT_TRUE(mHarness.WaitForEventCount(count));
  mHarness.Flush();

  ASSERT_EQ(LogFileNames().size(), 11);
  // Newest last: .10 ... .1, then the current file; each file continues the one before.
  int expectedFirst = -1;
  for (int n = 10; n >= 0; --n) {
    QFile file(mHarness.LogPath(n));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << n;
    QTextStream in(&file);
    int lines = 0;
    while (!in.atEnd()) {
      sTraceEvent event;
      in >> event;
      // The text begins "event 0123", so the four digits start at position 6.
      const int number = event.Text().mid(6, 4).toInt();
      if (expectedFirst >= 0) {
        EXPECT_EQ(number, expectedFirst) << "file " << n;
      }
      expectedFirst = number + 1;
      ++lines;
    }
    if (n > 0) {
      // Checked every tenth event: past 25000 bytes, by at most ten lines.
      EXPECT_GT(file.size(), 25000) << n;
      EXPECT_LE(file.size(), 25000 + 10 * 460) << n;
    }
  }
  // Together with the check inside the loop, this shows that nothing was lost between the oldest
  // kept line and the last event.
  EXPECT_EQ(expectedFirst, count);
}

// The first event is awaited without Flush, to test the timed write. The five after it are
// followed at once by Stop, so the final write has to save whatever the timer has not yet written.
TEST_F(FileEventLoggerTest, EventsReachTheFileOnTheTimerAndAtShutDownAndComeBackWithNegativeIds) {
  mHarness.Start();
  mHarness.Logger()->EventLoggerReportNotification("timed");
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(mHarness.LogPath()).contains(" :: timed :: 1 :: -1"); }));

  for (int i = 1; i <= 5; ++i) cEventLogger::Instance()->EventLoggerReportHistory(QString("last words %1").arg(i).toUtf8());
  mHarness.Stop();
  EXPECT_EQ(cEventLogger::Instance(), nullptr);
  const QByteArray written = ReadAll(mHarness.LogPath());
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(written.contains(QString("last words %1 :: 0").arg(i).toUtf8())) << i;

  mHarness.Start();
  const QList<sTraceEvent> events = mHarness.Events();
  ASSERT_EQ(events.size(), 6);
  EXPECT_EQ(events.first().Text(), "timed");
  EXPECT_EQ(events.first().mId, -6);
  EXPECT_EQ(events.last().Text(), "last words 5");
  EXPECT_EQ(events.last().mId, -1);
  mHarness.Logger()->EventLoggerReportExplicitErrorEvent("after restart");
  ASSERT_TRUE(mHarness.WaitForEventCount(7));
  EXPECT_EQ(mHarness.Events().last().mId, 0);
  EXPECT_EQ(mHarness.Events().last().mLevel, 4);
  EXPECT_TRUE(mHarness.Logger()->HaveErrorsOccurred());
}

// Two processes sharing one log (copies of the PC program past its claimed instances):
// lines the other adds after this logger opened the file are not written over.
TEST_F(FileEventLoggerTest, LinesAnotherProcessAppendsAreKept) {
  SeedFile(mHarness.LogPath(), "before", 1);
  mHarness.Start();
  {
    // The inner scope destroys the stream and then the file, so the foreign line is in the log
    // before this logger is given its own event.
    QFile other(mHarness.LogPath());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
    sTraceEvent event;
    event.mTime = QDateTime(QDate(2025, 3, 1), QTime(12, 0, 1));
    event.SetText(QStringLiteral("other copy"));
    event.mLevel = 3;
    event.mValue = -1;
    QTextStream out(&other);
    out << event;
  }
  mHarness.Logger()->EventLoggerReportNotification("this copy");
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(mHarness.LogPath()).contains(" :: this copy :: "); }));
  const QByteArray written = ReadAll(mHarness.LogPath());
  EXPECT_TRUE(written.contains(" :: before 0 :: ")) << written.constData();
  EXPECT_TRUE(written.contains(" :: other copy :: ")) << written.constData();
}

TEST_F(FileEventLoggerTest, MemoryKeepsTheNewestThousand) {
  mHarness.Start();
  for (int i = 0; i < 1001; ++i) mHarness.Logger()->EventLoggerReportEvent(QString("e%1").arg(i).toUtf8());
  // The list stops growing at 1000, so a wait for that count could end one event too early. The id
  // of the last event is awaited instead.
  ASSERT_TRUE(WaitUntil([&] {
    const QList<sTraceEvent> events = mHarness.Events();
    return !events.isEmpty() && events.last().mId == 1000;
  }));
  const QList<sTraceEvent> events = mHarness.Events();
  EXPECT_EQ(events.size(), 1000);
  EXPECT_EQ(events.first().mId, 1);
  mHarness.Flush();
  // The event pushed out of the list had been written before it left.
  const QByteArray written = ReadAll(mHarness.LogPath(1)) + ReadAll(mHarness.LogPath());
  EXPECT_TRUE(written.contains(" :: e0 :: 3 :: -1"));
  EXPECT_TRUE(written.contains(" :: e1000 :: 3 :: -1"));
}

TEST_F(FileEventLoggerTest, ClearingRemovesLogsAndDumpFilesAndRestartsIds) {
  SeedFile(mHarness.LogPath(1), "old", 2);
  mHarness.Start();
  mHarness.Logger()->EventLoggerReportErrorEvent("an error");
  // Two loaded events and the new error make three.
  ASSERT_TRUE(mHarness.WaitForEventCount(3));
  mHarness.Flush();
  EXPECT_TRUE(mHarness.Logger()->HaveErrorsOccurred());
  ASSERT_TRUE(WriteAll(mHarness.LogDirectory() + "/a.dmp", "x"));
  ASSERT_TRUE(WriteAll(mHarness.LogDirectory() + "/b.dmp", "y"));

  QObject context;
  std::atomic<int> cleared{0};
  QObject::connect(mHarness.Logger(), &cBaseEventLogger::EventLogsCleared, &context, [&] { ++cleared; });
  mHarness.Logger()->PermanentlyRemoveAllLogs();
  ASSERT_TRUE(WaitUntil([&] { return cleared.load() == 1; }));

  EXPECT_EQ(LogFileNames(), QStringList{cLoggerHarness::FileName()});
  EXPECT_FALSE(mHarness.Logger()->HaveErrorsOccurred());
  // The clean-up's own diagnostic is the first event after the clearing.
  ASSERT_TRUE(mHarness.WaitForEventCount(1));
  const QList<sTraceEvent> events = mHarness.Events();
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.first().Text(), "Removed 2 dump files from " + QDir(mHarness.LogDirectory()).absolutePath());
  EXPECT_EQ(events.first().mId, 0);
  EXPECT_EQ(events.first().mLevel, 3);
  mHarness.Flush();
  EXPECT_FALSE(ReadAll(mHarness.LogPath()).contains("an error"));
  // Looked at again after the later events, to show that the signal did not come a second time.
  EXPECT_EQ(cleared.load(), 1);
}

TEST_F(FileEventLoggerTest, CopyKeepsTimesEmptiesTheExportAndArchiveTakesIt) {
  mHarness.Start();
  mHarness.Logger()->EventLoggerReportEvent("to export");
  ASSERT_TRUE(mHarness.WaitForEventCount(1));
  // Written out before the times are set, since a later write to the log would move its
  // modification time.
  mHarness.Flush();
  const QByteArray source = QFile::encodeName(mHarness.LogPath());
  // utimensat takes the access time first and the modification time second. The nanoseconds are
  // not zero, so that a copy keeping only whole seconds would fail.
  const struct timespec times[2] = {{1600000000, 123456789}, {1600000001, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, source.constData(), times, 0), 0);
  // Left from an earlier export that was never archived.
  ASSERT_TRUE(QDir().mkpath(mHarness.ExportDirectory()));
  ASSERT_TRUE(WriteAll(mHarness.ExportDirectory() + "/" + cLoggerHarness::FileName(), "stale"));
  ASSERT_TRUE(WriteAll(mHarness.ExportDirectory() + "/stale.txt", "stale"));

  QObject context;
  std::atomic<int> copied{0};
  std::atomic<int> archived{0};
  std::atomic<int> archivedTrue{0};
  QObject::connect(mHarness.Logger(), &cBaseEventLogger::EventLogsCopied, &context, [&] { ++copied; });
  QObject::connect(mHarness.Logger(), &cBaseEventLogger::EventLogsArchived, &context, [&](bool success) {
    // Counted ahead of archived, so that the success count is already up to date when a wait on
    // archived ends.
    if (success) ++archivedTrue;
    ++archived;
  });
  cTraceCapture capture;
  // The first round meets the stale files, the second the copy made by the first.
  for (int round = 1; round <= 2; ++round) {
    mHarness.Logger()->CopyEventLogs();
    ASSERT_TRUE(WaitUntil([&] { return copied.load() == round; }));
    const QString copy = mHarness.ExportDirectory() + "/" + cLoggerHarness::FileName();
    // Reading the source may move its access time (relatime): the copy carries the
    // source's times as they were after the copy read it.
    struct stat original;
    struct stat status;
    ASSERT_EQ(stat(source.constData(), &original), 0);
    ASSERT_EQ(stat(QFile::encodeName(copy).constData(), &status), 0);
    EXPECT_EQ(status.st_atim.tv_sec, original.st_atim.tv_sec) << round;
    EXPECT_EQ(status.st_atim.tv_nsec, original.st_atim.tv_nsec) << round;
    EXPECT_EQ(status.st_mtim.tv_sec, 1600000001) << round;
    EXPECT_EQ(status.st_mtim.tv_nsec, 987654321) << round;
    EXPECT_EQ(ReadAll(copy), ReadAll(mHarness.LogPath())) << round;
    EXPECT_FALSE(QFile::exists(mHarness.ExportDirectory() + "/stale.txt"));
  }
  EXPECT_FALSE(capture.Contains("Failed to copy file"));

  // Nothing here has made the folder "out", so archiving has to create it.
  const QString archive = mTemp.path() + "/out/logs.tar.gz";
  mHarness.Logger()->ArchiveEventLogs(archive.toLocal8Bit().constData());
  ASSERT_TRUE(WaitUntil([&] { return archived.load() == 1; }));
  EXPECT_EQ(archivedTrue.load(), 1);
  EXPECT_FALSE(QDir(mHarness.ExportDirectory()).exists());
  EXPECT_EQ(TarList(archive), QStringList{"ExportedEventLogs/UnitEventLog.log"});

  // Nothing copied since: no archive, and a failure is reported.
  mHarness.Logger()->ArchiveEventLogs(archive.toLocal8Bit().constData());
  ASSERT_TRUE(WaitUntil([&] { return archived.load() == 2; }));
  EXPECT_EQ(archivedTrue.load(), 1);
  // The archive from the first call is gone as well, so an old file cannot be taken for the result
  // of the failed call.
  EXPECT_FALSE(QFile::exists(archive));
}

}  // namespace
