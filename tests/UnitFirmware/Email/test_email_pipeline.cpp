// Logged events of "Email Notification Manager" turned into notification mails: triage by
// logging level, the one-second wait and the cooldown on a driven clock, the log files of
// the export directory and the mail body.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "Email/EmailNotificationManager.h"
#include "Email/EmailNotificationSender.h"
#include "EventLogServer.h"
#include "EventLogger.h"
#include "FileEventLogger.h"
#include "FileLocations.h"
#include "Support/FakeHttpDevice.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

// Drives cEmailNotificationManager from logged event to finished mail, with the outside world
// replaced. In the fixture, Feed hands events straight to the manager, the timers it asks for land
// in mTimers, and Advance fires them on a clock held in mNow. An export is answered by
// EventLogsCopiedSlot, called by Advance when mCopyLogs is set and otherwise by the test itself,
// after which cRecordingSender holds the mail. Files for an export must be written after it has
// started, because its start empties the directory. The last two tests do without the fixture: one
// needs the directory changed before the manager is built, the other runs a real file logger and
// server.
const int HISTORY = EventLogger::EVENT_LOG_HISTORY;
const int NOTIFICATION = EventLogger::EVENT_LOG_NOTIFICATION;
const int ERROR = EventLogger::EVENT_LOG_ERROR;
const int DIAGNOSTIC = EventLogger::EVENT_LOG_EVENT;
const int EXPLICIT_ERROR = EventLogger::EVENT_LOG_EXPLICIT_ERROR;
const char* const REQUEST = "EMAIL SYSTEM: Scheduled email of logs requested";

// Strings travel in a message with a closing zero, so Text("u") gives two bytes, 'u' and 0.
tBytes Text(const char* text) {
  tBytes bytes = Bytes(std::string(text));
  bytes.push_back(0);
  return bytes;
}
tBytes operator+(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Day and month differ on purpose of the format: this moment prints as 04/03/2026 05:06:07, day
// first.
const QDateTime BASE(QDate(2026, 3, 4), QTime(5, 6, 7));

// The offset may be negative for events logged earlier: with BASE at 05:06:07, -20 prints as
// 05:05:47 and 1 as 05:06:08.
sTraceEvent Event(int level, const QString& text, int second = 0) {
  sTraceEvent event;
  event.mTime = BASE.addSecs(second);
  event.mLevel = level;
  event.mValue = -1;
  event.SetText(text);
  return event;
}

// Only the first recipient's address and name are kept; mRecipients holds how many there were, so
// a test can tell that nobody else was mailed.
struct sSentMail {
  QByteArray mServer;
  QByteArray mAddress;
  QByteArray mName;
  int mRecipients;
  QString mSubject;
  QString mBody;
  int mAttachments;
  bool mPassToUser;
};

// Records the mails it is given instead of sending them.
class cRecordingSender : public cEmailNotificationSender {
public:
  cRecordingSender() : cEmailNotificationSender(QStringLiteral("/nonexistent/roots.pem")) {}
  void SendEmail(const cEmailConnectionProfile& profile, const QVector<sRecipient>& recipients, const QString& subject,
                 const QString& body, const QVector<sFileAttachment>& attachments, bool passToUser) override {
    // For an empty list value(0) yields a default recipient where an index would run out of range;
    // mRecipients then reads 0.
    mMails.push_back({QByteArray(profile.mServerName), QByteArray(recipients.value(0).mReceiverAddress),
                      QByteArray(recipients.value(0).mReceiverName), int(recipients.size()), subject, body,
                      int(attachments.size()), passToUser});
  }
  std::vector<sSentMail> mMails;
};

class EmailPipelineTest : public ::testing::Test {
protected:
  EmailPipelineTest() { Build(); }
  ~EmailPipelineTest() override { Destroy(); }

  // Leaves the clock, the pending timers and the records as they are. A test that builds a second
  // manager clears those it compares, between Destroy and Build.
  void Build() {
    {
      cSyscallLocker lock;
      mManager.reset(new cEmailNotificationManager("Email Notification Manager", "Unit 7", false, *mFiles.mStorage));
    }
    // A clock the test moves: timers fire in the order they fall due.
    mManager->SetTimerStarter([this](int milliseconds, std::function<void()> expire) {
      // mStarted keeps the bare wait, mTimers the moment it ends: a wait of 30000 begun at 1000 is
      // filed under 31000.
      mStarted.push_back(milliseconds);
      mTimers.emplace(mNow + milliseconds, std::move(expire));
    });
    mManager->SetEmailNotificationSender(&mSender);
  }
  // The sender is detached before the manager goes. Timers already in mTimers stay there, so a
  // test that rebuilds has to drop them or they would fire in the next run.
  void Destroy() {
    if (mManager) mManager->SetEmailNotificationSender(nullptr);
    mManager.reset();
  }

  void SetLevel(int level) {
    // The leading 1 is the version of the status. The logging level is written twice, before and
    // after the recipient, and both get the same value here. The message is handled before Send
    // returns, as the check below reads the level at once.
    mRouter.Send(mManager.get(), M_ALL_SET_CURRENT_STORE,
                 Byte(1) + Text("127.0.0.1") + Word(25) + Bytes({0, 1}) + Text("u") + Text("unit@example.org") +
                     Text("Unit") + Byte(level) + Text("ops@example.org") + Text("Ops") + Byte(level));
    ASSERT_EQ(mManager->GetLoggingLevel(), level);
  }
  QString ExportDirectory() const { return cFileLocations::EventExportDirectory(); }
  // Joined without a separator, so this relies on the directory path ending in a slash. The older
  // log has the same name with ".1" added.
  QString MainLog() const { return ExportDirectory() + cFileLocations::UnitEventLogFileName(); }
  // A log file in the event log's own line format.
  void WriteLog(const QString& path, const std::vector<sTraceEvent>& events) {
    // The directory may not exist yet, and opening a file for writing does not create its parent.
    // A failed ASSERT below leaves only this helper; the calling test runs on.
    QDir().mkpath(ExportDirectory());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream stream(&file);
    for (const sTraceEvent& event : events) stream << FormatEventLogLine(event) << "\n";
  }

  // A direct call, so the queue and the timers can be checked on the next line.
  void Feed(const sTraceEvent& event) { mManager->EventOccurredSlot(event); }
  // Moves the clock on; with mCopyLogs an export is reported done as soon as it starts.
  void Advance(qint64 milliseconds) {
    const qint64 end = mNow + milliseconds;
    // The map is looked at afresh each round, so a timer started by an expiring one fires in the
    // same call if it falls due by end. One Advance can thus run through a whole chain of
    // one-second waits.
    while (!mTimers.empty() && mTimers.begin()->first <= end) {
      auto next = mTimers.begin();
      // The clock stands at the due time while the callback runs, so a wait it starts is counted
      // from there and not from end.
      mNow = next->first;
      std::function<void()> expire = std::move(next->second);
      // Removed before the call, so the entry fires once and is gone when the callback adds new
      // timers.
      mTimers.erase(next);
      // An export is recorded when the flag goes from false to true across a single callback. One
      // callback that ended an export and started the next would leave the flag true on both sides
      // and go unrecorded.
      const bool exporting = mManager->PipelineState().mExportInProgress;
      expire();
      if (!exporting && mManager->PipelineState().mExportInProgress) {
        mExports.push_back(mNow);
        if (mCopyLogs) mManager->EventLogsCopiedSlot();
      }
    }
    mNow = end;
  }
  // Lets every pending timer fire, as the clock runs on without new events.
  void RunOut() { Advance(10 * 60 * 1000); }
  // Empty parts are kept, so a body ending in a line break gives one more empty string at the end;
  // the index arithmetic of the tests counts on it.
  std::vector<QString> Lines(const QString& body) {
    std::vector<QString> lines;
    for (const QString& line : body.split(QLatin1Char('\n'))) lines.push_back(line);
    return lines;
  }

  cUnitFiles mFiles;
  cTestRouter mRouter{true};
  cRecordingSender mSender;
  tOwned<cEmailNotificationManager> mManager;
  qint64 mNow = 0;
  // A multimap, because two timers may fall due in the same millisecond; equal keys keep the order
  // in which they were added. ExportNeverReportedIsMailedAfterThirtySeconds needs this at 31000,
  // where the export's limit, started first, must fire before the waiting error's short wait.
  std::multimap<qint64, std::function<void()>> mTimers;
  std::vector<int> mStarted;
  // Clock times at which exports began, not when their mails were made.
  std::vector<qint64> mExports;
  // True reports the export done without writing any file, so the mail then lists whatever the
  // directory holds. Tests that put logs there set it to false.
  bool mCopyLogs = true;
};

}  // namespace

TEST(EmailPipelineLines, LogEntryFormatsTimeLabelAndText) {
  // An explicit error is labelled like an ordinary one, and the known labels are padded so that
  // the text starts in the same column. Levels outside the known ones, below zero too, still give
  // a line.
  const struct {
    int mLevel;
    const char* mLine;
  } cases[] = {
      {HISTORY, "04/03/2026 05:06:07  (HISTORY)     :text\n"},
      {NOTIFICATION, "04/03/2026 05:06:07  (NOTIFICATION):text\n"},
      {ERROR, "04/03/2026 05:06:07  (ERROR)       :text\n"},
      {DIAGNOSTIC, "04/03/2026 05:06:07  (DIAGNOSTIC)  :text\n"},
      {EXPLICIT_ERROR, "04/03/2026 05:06:07  (ERROR)       :text\n"},
      {7, "04/03/2026 05:06:07 ***** UNKNOWN TYPE ***** :text\n"},
      {-1, "04/03/2026 05:06:07 ***** UNKNOWN TYPE ***** :text\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cEmailNotificationManager::LogEntry(Event(c.mLevel, "text")), QString::fromLatin1(c.mLine)) << c.mLevel;
  // A text filling its whole field is read no further.
  sTraceEvent full = Event(ERROR, "");
  // Overwrites the closing zero as well, so only the field's size can end the text. The length
  // expected below is 20 for the time and a space, 16 for the label with its colon, 512 for the
  // text and 1 for the line break.
  memset(full.mText, 'x', sizeof(full.mText));
  EXPECT_EQ(cEmailNotificationManager::LogEntry(full).size(), 20 + 16 + 512 + 1);
}

TEST(EmailPipelineDirectory, ExportDirectoryMustLieBelowTheDataRoot) {
  QTemporaryDir root;
  QTemporaryDir outside;
  ASSERT_TRUE(QDir(root.path()).mkpath("home/ExportedEventLogs"));
  // This path reads as lying below the root but leads out of it, so comparing the text of the
  // paths is not enough; the link has to be followed.
  ASSERT_TRUE(QFile::link(outside.path(), root.path() + "/home/linked"));
  const QString r = root.path();
  // The directory must be strictly below the root: the root itself is refused, with or without a
  // closing slash. One that does not exist yet is accepted, while "..", which climbs out here, is
  // not. With an empty root an ordinary absolute path passes, but "/" and an empty path are still
  // refused.
  const struct {
    QString mDirectory;
    QString mRoot;
    bool mSafe;
  } cases[] = {
      {r + "/home/ExportedEventLogs/", r, true},
      {r + "/home/NotYetMade/", r, true},
      {"", r, false},
      {"  ", r, false},
      {"/", r, false},
      {"//", r, false},
      {"/", "", false},
      {"", "", false},
      {r, r, false},
      {r + "/", r, false},
      {outside.path() + "/", r, false},
      {r + "/home/../../elsewhere/", r, false},
      {r + "/home/linked/", r, false},
      {"/home/user/ExportedEventLogs/", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cEmailNotificationManager::IsSafeExportDirectory(c.mDirectory, c.mRoot), c.mSafe)
        << c.mDirectory.toStdString() << " under " << c.mRoot.toStdString();
}

// Which events pass, at which logging level; prior events go the same way one by one.
TEST_F(EmailPipelineTest, TriageByLoggingLevel) {
  // Level 0 lets through only the request text, matched with its case and anywhere in the event,
  // whatever the event's level. Level 1 adds both kinds of error, 2 notifications, 3 history and
  // diagnostics, and 4 levels without a name. The mail system's own reports are refused even at 4,
  // so a sent or failed mail does not prompt another, and the suppression marker outweighs the
  // request in either order.
  const struct {
    int mLoggingLevel;
    int mLevel;
    const char* mText;
    bool mAccepted;
  } cases[] = {
      {0, ERROR, "error", false},
      {0, DIAGNOSTIC, REQUEST, true},
      {0, HISTORY, "Note: EMAIL SYSTEM: Scheduled email of logs requested now", true},
      {0, DIAGNOSTIC, "EMAIL SYSTEM: scheduled email of logs requested", false},
      {1, NOTIFICATION, "notification", false},
      {1, ERROR, "error", true},
      {1, EXPLICIT_ERROR, "explicit error", true},
      {1, DIAGNOSTIC, "Failed to connect to host!", false},
      {2, NOTIFICATION, "notification", true},
      {2, HISTORY, "history", false},
      {2, DIAGNOSTIC, "Failed to login!", false},
      {3, HISTORY, "history", true},
      {3, DIAGNOSTIC, "Failed to resolve host!", true},
      {3, 7, "level seven", false},
      {4, 7, "level seven", true},
      {4, -3, "negative level", true},
      {4, ERROR, "EMAIL SYSTEM:  Error Sending Email: refused", false},
      {4, HISTORY, "EMAIL SYSTEM:  Sent Email", false},
      {4, ERROR, "EVENT_LOG_SUPPRESSION_MARKER", false},
      {4, DIAGNOSTIC, "EMAIL SYSTEM: Scheduled email of logs requested EVENT_LOG_SUPPRESSION_MARKER", false},
      {0, DIAGNOSTIC, "EVENT_LOG_SUPPRESSION_MARKER EMAIL SYSTEM: Scheduled email of logs requested", false},
  };
  // Each case runs on a new manager, once live and once as two prior events. The two are counted
  // separately yet share one wait of 1000 ms.
  for (bool prior : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.mText) + " at " + std::to_string(c.mLoggingLevel) + (prior ? " (prior)" : ""));
      Destroy();
      mStarted.clear();
      mTimers.clear();
      Build();
      SetLevel(c.mLoggingLevel);
      if (prior)
        mManager->PriorEventsOccurred({Event(c.mLevel, c.mText), Event(c.mLevel, c.mText)}, true);
      else
        Feed(Event(c.mLevel, c.mText));
      const cEmailNotificationManager::sPipelineState state = mManager->PipelineState();
      EXPECT_EQ(state.mQueuedCount, c.mAccepted ? (prior ? 2 : 1) : 0);
      EXPECT_EQ(state.mCooldownState, c.mAccepted ? 1 : 0);
      EXPECT_EQ(mStarted, c.mAccepted ? std::vector<int>{1000} : std::vector<int>{});
    }
  }
  // The clock was never moved, so accepting an event must not send anything by itself.
  EXPECT_TRUE(mSender.mMails.empty());
}

// One error: the export starts after one second with the export directory emptied, and the
// mail lists the prompting event and the copied logs newest first.
TEST_F(EmailPipelineTest, ErrorIsMailedWithTheCopiedLogsNewestFirst) {
  SetLevel(1);
  mCopyLogs = false;
  WriteLog(ExportDirectory() + "left.over.log", {Event(ERROR, "old")});
  Feed(Event(ERROR, "Version number mismatch, Version  = 2", 1));
  Advance(999);
  EXPECT_TRUE(mExports.empty());
  Advance(1);
  ASSERT_EQ(mExports, std::vector<qint64>{1000});
  EXPECT_FALSE(QFile::exists(ExportDirectory() + "left.over.log"));
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 2);
  // The prompting event left the queue when the export started, so events arriving from now on
  // collect for the next mail.
  EXPECT_TRUE(mManager->PipelineState().mQueue.empty());

  // What the server copied: the older file, then the main file with a line the reader refuses.
  WriteLog(MainLog() + ".1", {Event(HISTORY, "first", -20), Event(NOTIFICATION, "second", -10)});
  // Files hold the oldest event first, the mail the newest: the main file is read from its end,
  // then the ".1" file.
  WriteLog(MainLog(), {Event(DIAGNOSTIC, "third", -5), Event(ERROR, "Version number mismatch, Version  = 2", 1)});
  {
    // The block closes the file, so the extra line is on disk before the manager reads it. That
    // line must be missing from the mail while its neighbours stay.
    QFile file(MainLog());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("not a line of the log\n");
  }
  EXPECT_TRUE(mSender.mMails.empty());
  mManager->EventLogsCopiedSlot();
  ASSERT_EQ(mSender.mMails.size(), 1u);
  const sSentMail& mail = mSender.mMails[0];
  EXPECT_EQ(mail.mSubject, QStringLiteral("ZMX Event Notification from Unit 7"));
  EXPECT_EQ(mail.mBody, QStringLiteral("Email prompted by:\n"
                                       "04/03/2026 05:06:08  (ERROR)       :Version number mismatch, Version  = 2\n"
                                       "\n\n"
                                       "Logs:\n"
                                       "04/03/2026 05:06:08  (ERROR)       :Version number mismatch, Version  = 2\n"
                                       "04/03/2026 05:06:02  (DIAGNOSTIC)  :third\n"
                                       "04/03/2026 05:05:57  (NOTIFICATION):second\n"
                                       "04/03/2026 05:05:47  (HISTORY)     :first\n"
                                       "\n\n"));
  EXPECT_EQ(mail.mServer, QByteArray("127.0.0.1"));
  EXPECT_EQ(mail.mAddress, QByteArray("ops@example.org"));
  EXPECT_EQ(mail.mName, QByteArray("Ops"));
  EXPECT_EQ(mail.mRecipients, 1);
  EXPECT_EQ(mail.mAttachments, 0);
  EXPECT_FALSE(mail.mPassToUser);
  EXPECT_TRUE(QDir(ExportDirectory()).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(mManager->PipelineState().mExportInProgress);

  // A late report of the same export mails nothing more.
  mManager->EventLogsCopiedSlot();
  // Takes the clock from 1000 to 31000, where the 30 s limit of the export falls; having been
  // reported done, it must not be mailed again.
  Advance(30000);
  EXPECT_EQ(mSender.mMails.size(), 1u);

  // Without new events the cooldown runs down to idle: 60 s, then one second.
  Advance(30000 - 1);
  // The clock stands at 60999, one millisecond short of a minute after the export at 1000.
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 2);
  Advance(1);
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 1);
  Advance(1000);
  const cEmailNotificationManager::sPipelineState idle = mManager->PipelineState();
  EXPECT_EQ(idle.mCooldownState, 0);
  EXPECT_EQ(idle.mQueuedSeverity, 3);
  EXPECT_EQ(idle.mStartedSeverity, 3);
  EXPECT_TRUE(mTimers.empty());
}

TEST_F(EmailPipelineTest, ThirtyErrorsInTheFirstSecondGiveOneMailOfTheTwentyNewest) {
  SetLevel(1);
  for (int i = 0; i < 30; ++i) {
    // The number is padded to two digits, so "error 07" cannot be mistaken for the end of "error
    // 17". Events come 30 ms apart, the last at 870, so all fall within the wait begun by the
    // first, and none of them restarts it.
    Feed(Event(ERROR, QString("error %1").arg(i, 2, 10, QChar('0')), i));
    Advance(30);
  }
  // The count covers every accepted event, while the queue itself keeps just the newest 20.
  EXPECT_EQ(mManager->PipelineState().mQueuedCount, 30);
  EXPECT_EQ(mManager->PipelineState().mQueue.size(), 20);
  Advance(1000);
  ASSERT_EQ(mExports, std::vector<qint64>{1000});
  ASSERT_EQ(mSender.mMails.size(), 1u);
  const std::vector<QString> lines = Lines(mSender.mMails[0].mBody);
  ASSERT_GE(lines.size(), 22u);
  EXPECT_EQ(lines[0], QStringLiteral("Email prompted by:"));
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(lines[size_t(i + 1)].endsWith(QString(":error %1").arg(29 - i, 2, 10, QChar('0')))) << i;
  EXPECT_EQ(lines[21], QString());
  EXPECT_EQ(lines[23], QStringLiteral("Logs:"));
  RunOut();
  EXPECT_EQ(mSender.mMails.size(), 1u);
}

// Exports over time, from a sequence of events: the cooldown holds a stream to one mail a
// minute; a more severe event than the one that started the wait gets its own mail.
TEST_F(EmailPipelineTest, CooldownSpacesTheMails) {
  // In the stream, the error at 0 is mailed at 1000, those at 20000 and 40000 share the mail at
  // 61000, and those at 80000 and 100000 the one at 121000. An error after a notification skips
  // the cooldown: fed at 11000, it is exported at 12000. In the reverse order the notification
  // waits for 61000. At level zero the error at 5000 is refused, so only the request is mailed.
  const struct {
    const char* mName;
    int mLoggingLevel;
    std::vector<std::pair<qint64, int>> mEvents;  // time, level
    std::vector<qint64> mExports;
    std::vector<UBYTE> mStates;  // after each export's mail, then at the end of the events
  } cases[] = {
      {"two errors ten seconds apart", 1, {{0, ERROR}, {11000, ERROR}}, {1000, 61000}, {}},
      {"notification then error", 2, {{0, NOTIFICATION}, {11000, ERROR}}, {1000, 12000}, {}},
      {"two notifications", 2, {{0, NOTIFICATION}, {11000, NOTIFICATION}}, {1000, 61000}, {}},
      {"error then notification", 2, {{0, ERROR}, {11000, NOTIFICATION}}, {1000, 61000}, {}},
      {"a stream", 1, {{0, ERROR}, {20000, ERROR}, {40000, ERROR}, {80000, ERROR}, {100000, ERROR}},
       {1000, 61000, 121000}, {}},
      {"request at level zero", 0, {{0, DIAGNOSTIC}, {5000, ERROR}}, {1000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    Destroy();
    mTimers.clear();
    mExports.clear();
    // The expected times count from zero, so the clock goes back along with the other records.
    mNow = 0;
    mSender.mMails.clear();
    Build();
    SetLevel(c.mLoggingLevel);
    for (const auto& e : c.mEvents) {
      // The events of a case must be in time order: a negative step would set the clock back.
      Advance(e.first - mNow);
      // A diagnostic event carries the request text, as nothing else passes at level 0.
      Feed(Event(e.second, e.second == DIAGNOSTIC ? REQUEST : "event", int(e.first / 1000)));
    }
    RunOut();
    EXPECT_EQ(mExports, c.mExports);
    EXPECT_EQ(mSender.mMails.size(), c.mExports.size());
    EXPECT_EQ(mManager->PipelineState().mCooldownState, 0);
    EXPECT_TRUE(mTimers.empty());
  }
}

// A mail during the cooldown reaches state 3; with no new events it steps 3 -> 2 -> 1 -> 0:
// a minute, a minute, then a second.
TEST_F(EmailPipelineTest, CooldownStepsDownWithoutNewEvents) {
  SetLevel(1);
  Feed(Event(ERROR, "first"));
  Advance(10000);
  Feed(Event(ERROR, "second"));
  Advance(51000);
  ASSERT_EQ(mExports, (std::vector<qint64>{1000, 61000}));
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 3);
  // The minute that begins with the export at 61000 was started before this, so only the two later
  // waits, 60000 and 1000, are recorded.
  mStarted.clear();
  Advance(59999);
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 3);
  Advance(1);
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 2);
  Advance(60000);
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 1);
  Advance(1000);
  EXPECT_EQ(mManager->PipelineState().mCooldownState, 0);
  EXPECT_EQ(mStarted, (std::vector<int>{60000, 1000}));
  EXPECT_TRUE(mTimers.empty());
  EXPECT_EQ(mSender.mMails.size(), 2u);
}

// Events queued while an export runs wait a second at a time; an export the server never
// reports done is mailed after 30 s with what the directory holds, and ends.
TEST_F(EmailPipelineTest, ExportNeverReportedIsMailedAfterThirtySeconds) {
  SetLevel(2);
  mCopyLogs = false;
  Feed(Event(NOTIFICATION, "first"));
  Advance(1000);
  ASSERT_EQ(mExports.size(), 1u);
  WriteLog(MainLog(), {Event(HISTORY, "logged")});
  Advance(4000);
  // Fed at 5000 while the export from 1000 is still running. The greater severity earns the short
  // wait, but no second export may start until the first has ended.
  Feed(Event(ERROR, "second", 5));  // more severe than what started the wait
  cTraceCapture traces;
  // Drops the wait that Feed just started. It ends at 6000 and is renewed each second up to 30000,
  // which makes the 25 waits expected below.
  mStarted.clear();
  Advance(25999);
  EXPECT_TRUE(mSender.mMails.empty());
  EXPECT_TRUE(mManager->PipelineState().mExportInProgress);
  EXPECT_EQ(mManager->PipelineState().mQueuedCount, 1);
  EXPECT_EQ(mStarted, std::vector<int>(25, 1000));
  // At 31 s the first export ends with its mail, and the waiting error's export starts.
  Advance(1);
  ASSERT_EQ(mSender.mMails.size(), 1u);
  // Both happen at 31000: the limit ends the first export, then the short wait due at the same
  // moment finds none running. Had the wait fired first, the second export would have come a
  // second later.
  ASSERT_EQ(mExports, (std::vector<qint64>{1000, 31000}));
  EXPECT_EQ(traces.Count("EMAIL SYSTEM:  Log export not reported done"), 1);
  EXPECT_EQ(mSender.mMails[0].mBody, QStringLiteral("Email prompted by:\n"
                                                    "04/03/2026 05:06:07  (NOTIFICATION):first\n\n\n"
                                                    "Logs:\n"
                                                    "04/03/2026 05:06:07  (HISTORY)     :logged\n\n\n"));
  EXPECT_FALSE(QFile::exists(MainLog()));
  Advance(30000);
  ASSERT_EQ(mSender.mMails.size(), 2u);
  // No log lines here, because the first mail emptied the directory and nothing was written since.
  EXPECT_EQ(mSender.mMails[1].mBody, QStringLiteral("Email prompted by:\n"
                                                    "04/03/2026 05:06:12  (ERROR)       :second\n\n\n"
                                                    "Logs:\n\n\n"));
  EXPECT_EQ(traces.Count("EMAIL SYSTEM:  Log export not reported done"), 2);
}

TEST_F(EmailPipelineTest, MailedLogsAreLimitedToTheLastThousand) {
  // The limit counts both files together, and the longer heading appears only when something was
  // left out: exactly 1000 events keep the plain "Logs:", while 400 + 601 = 1001 do not.
  const struct {
    int mOlder;
    int mMain;
    const char* mHeading;
    int mLines;
  } cases[] = {
      {500, 1000, "Logs (Limited to last 1000 events):", 1000},
      {0, 1000, "Logs:", 1000},
      {400, 601, "Logs (Limited to last 1000 events):", 1000},
      {1, 0, "Logs:", 1},
      {0, 0, "Logs:", 0},
  };
  mCopyLogs = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mOlder) + " + " + std::to_string(c.mMain));
    Destroy();
    mTimers.clear();
    mSender.mMails.clear();
    Build();
    SetLevel(1);
    Feed(Event(ERROR, "prompt"));
    Advance(1000);
    // The log files may be written only now, since the start of the export would have deleted
    // them.
    ASSERT_TRUE(mManager->PipelineState().mExportInProgress);
    std::vector<sTraceEvent> older, main;
    for (int i = 0; i < c.mOlder; ++i) older.push_back(Event(HISTORY, QString("event %1").arg(i)));
    for (int i = 0; i < c.mMain; ++i) main.push_back(Event(HISTORY, QString("event %1").arg(c.mOlder + i)));
    // A count of zero writes no file at all, so the last case reads an empty directory.
    if (c.mOlder) WriteLog(MainLog() + ".1", older);
    if (c.mMain) WriteLog(MainLog(), main);
    mManager->EventLogsCopiedSlot();
    ASSERT_EQ(mSender.mMails.size(), 1u);
    const std::vector<QString> lines = Lines(mSender.mMails[0].mBody);
    // The eight others are the prompt heading, its event, two blank lines, the log heading, and
    // the three empty parts that the closing line breaks leave.
    ASSERT_EQ(lines.size(), size_t(c.mLines) + 8);
    EXPECT_EQ(lines[4], QString::fromLatin1(c.mHeading));
    const int total = c.mOlder + c.mMain;
    if (c.mLines > 0) {
      EXPECT_TRUE(lines[5].endsWith(QString(":event %1").arg(total - 1)));
      // With 500 + 1000 events the list runs from event 1499 down to event 500, so the oldest 500
      // are the ones dropped.
      EXPECT_TRUE(lines[size_t(4 + c.mLines)].endsWith(QString(":event %1").arg(total - c.mLines)));
    }
    EXPECT_EQ(lines[size_t(5 + c.mLines)], QString());
    EXPECT_EQ(lines[size_t(6 + c.mLines)], QString());
  }
}

// A log file that cannot be opened is traced (as the e-mail system's) and the rest is mailed.
TEST_F(EmailPipelineTest, UnopenableLogFileIsTracedAndSkipped) {
  SetLevel(1);
  mCopyLogs = false;
  Feed(Event(ERROR, "prompt"));
  Advance(1000);
  WriteLog(MainLog() + ".1", {Event(NOTIFICATION, "older")});
  // A directory in the log's place makes opening fail whatever rights the test runs with, which
  // removing read permission would not do for root.
  ASSERT_TRUE(QDir().mkpath(MainLog()));
  cTraceCapture traces;
  mManager->EventLogsCopiedSlot();
  ASSERT_EQ(mSender.mMails.size(), 1u);
  EXPECT_EQ(traces.Count("EMAIL SYSTEM:  Could not open file " + MainLog().toStdString()), 1);
  EXPECT_TRUE(mSender.mMails[0].mBody.endsWith("Logs:\n04/03/2026 05:06:07  (NOTIFICATION):older\n\n\n"));
  // The trace of the e-mail system prompts nothing.
  Feed(Event(ERROR, "EMAIL SYSTEM:  Could not open file x"));
  EXPECT_EQ(mManager->PipelineState().mQueuedCount, 0);
}

// Without a sender the mail is skipped, yet the export ends and the directory is emptied.
TEST_F(EmailPipelineTest, NoSenderSkipsTheMailButEndsTheExport) {
  // The manager must accept having no sender at any point, as Destroy also detaches it.
  mManager->SetEmailNotificationSender(nullptr);
  SetLevel(1);
  mCopyLogs = false;
  Feed(Event(ERROR, "prompt"));
  Advance(1000);
  WriteLog(MainLog(), {Event(HISTORY, "logged")});
  mManager->EventLogsCopiedSlot();
  EXPECT_TRUE(mSender.mMails.empty());
  EXPECT_FALSE(mManager->PipelineState().mExportInProgress);
  EXPECT_FALSE(QFile::exists(MainLog()));
}

// An export directory outside the data root turns the pipeline off with one trace: nothing
// is queued and nothing is deleted.
TEST(EmailPipelineRefused, ExportDirectoryOutsideTheDataRootDisablesThePipeline) {
  cUnitFiles files;
  cTestRouter router(true);
  QTemporaryDir outside;
  ASSERT_TRUE(WriteAll(outside.path() + "/keep.me", "x"));
  // Without its closing slash the path names the link itself. Only the parent is created below,
  // because QFile::link does not replace something that already exists.
  const QString exportDirectory = QDir::cleanPath(cFileLocations::EventExportDirectory());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(exportDirectory).absolutePath()));
  ASSERT_TRUE(QFile::link(outside.path(), exportDirectory));
  // Capturing starts before the manager is built, since the directory is judged during
  // construction.
  cTraceCapture traces;
  tOwned<cEmailNotificationManager> manager;
  {
    cSyscallLocker lock;
    manager.reset(new cEmailNotificationManager("Email Notification Manager", "Unit 7", false, *files.mStorage));
  }
  EXPECT_FALSE(manager->IsPipelineEnabled());
  EXPECT_EQ(traces.Count("EMAIL SYSTEM:  Export directory"), 1);
  int started = 0;
  manager->SetTimerStarter([&](int, std::function<void()>) { ++started; });
  // An error that also carries the request text would pass triage at any level, so only the
  // disabled pipeline can be what stops it.
  manager->EventOccurredSlot(Event(ERROR, REQUEST));
  manager->CooldownTimeout();
  manager->EventLogsCopiedSlot();
  EXPECT_EQ(started, 0);
  EXPECT_EQ(manager->PipelineState().mQueuedCount, 0);
  EXPECT_TRUE(QFile::exists(outside.path() + "/keep.me"));

  // Without an event-log client there is no pipeline at all.
  tOwned<cEmailNotificationManager> noLog;
  {
    cSyscallLocker lock;
    noLog.reset(new cEmailNotificationManager("Email Notification Manager 2", "Unit 7", true, *files.mStorage));
  }
  EXPECT_FALSE(noLog->IsPipelineEnabled());
}

// The whole way through the event log: a file logger, "Event Log Server" and the manager's
// own client; events logged before the manager linked come as prior events, later ones
// live, and the mail is built once the server reports the logs copied.
TEST(EmailPipelineWithEventLog, PriorAndLiveEventsAreMailedWithTheExportedLog) {
  cUnitFiles files;
  cTestRouter router(true);
  auto owned = std::make_unique<cFileEventLogger>(QDir(cFileLocations::EventLogDirectory()),
                                                 cFileLocations::UnitEventLogFileName(),
                                                 QDir(cFileLocations::EventExportDirectory()));
  // The controller takes ownership of the logger, so this pointer holds only until
  // controller.reset() at the end.
  cFileEventLogger* logger = owned.get();
  std::unique_ptr<cEventLoggerController> controller(cEventLoggerController::InitEventLogger(std::move(owned)));
  logger->EventLoggerReportHistory("history before the manager");
  logger->EventLoggerReportErrorEvent("error before the manager");
  // Both are in the logger's list before the server listens to it.
  QMetaObject::invokeMethod(logger, []() {}, Qt::BlockingQueuedConnection);

  tOwned<cEventLogServer> server;
  tOwned<cEmailNotificationManager> manager;
  {
    cSyscallLocker lock;
    server.reset(new cEventLogServer("Event Log Server"));
    manager.reset(new cEmailNotificationManager("Email Notification Manager", "Unit 7", false, *files.mStorage));
  }
  ASSERT_TRUE(manager->IsPipelineEnabled());
  std::vector<std::function<void()>> shortWaits;
  // Only the short waits are kept and they run when the test calls them; the other timers are
  // dropped, so neither the cooldown nor the export's limit can act during this test.
  manager->SetTimerStarter([&](int milliseconds, std::function<void()> expire) {
    if (milliseconds == cEmailNotificationManager::SHORT_WAIT_MS) shortWaits.push_back(std::move(expire));
  });
  cRecordingSender sender;
  manager->SetEmailNotificationSender(&sender);
  router.Send(manager.get(), M_ALL_SET_CURRENT_STORE,
              Byte(1) + Text("127.0.0.1") + Word(25) + Bytes({0, 1}) + Text("u") + Text("unit@example.org") +
                  Text("Unit") + Byte(1) + Text("ops@example.org") + Text("Ops") + Byte(1));
  RunBuilder();
  // The router is ticked inside the condition, so messages keep moving while the test waits, for
  // 20 seconds at most.
  const auto serve = [&](const std::function<bool()>& condition) {
    return WaitForEvents(
        [&]() {
          RouterTick();
          return condition();
        },
        20000);
  };
  // At level 1 only the earlier error counts, not the history event. Waiting for it here makes
  // sure the prior events are in before live ones are logged.
  ASSERT_TRUE(serve([&]() { return manager->PipelineState().mQueuedCount == 1; }));
  logger->EventLoggerReportNotification("notification after");
  logger->EventLoggerReportErrorEvent("error after");
  ASSERT_TRUE(serve([&]() { return manager->PipelineState().mQueuedCount == 2; }));
  // The prior error began the wait and the live one joined it.
  ASSERT_EQ(shortWaits.size(), 1u);

  shortWaits[0]();
  ASSERT_TRUE(serve([&]() { return !sender.mMails.empty(); }));
  const QString body = sender.mMails[0].mBody;
  const QStringList lines = body.split(QLatin1Char('\n'));
  // Thirteen parts: the heading and two prompting errors, two blank lines, "Logs:", four log lines
  // and three empty ends. The notification and the history event prompted nothing, yet appear in
  // the log section.
  ASSERT_EQ(lines.size(), 13) << body.toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Email prompted by:"));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  (ERROR)       :error after")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  (ERROR)       :error before the manager")));
  EXPECT_EQ(lines[5], QStringLiteral("Logs:"));
  EXPECT_TRUE(lines[6].endsWith(QStringLiteral("  (ERROR)       :error after")));
  EXPECT_TRUE(lines[7].endsWith(QStringLiteral(" (NOTIFICATION):notification after")));
  EXPECT_TRUE(lines[8].endsWith(QStringLiteral("  (ERROR)       :error before the manager")));
  EXPECT_TRUE(lines[9].endsWith(QStringLiteral("  (HISTORY)     :history before the manager")));
  EXPECT_TRUE(body.endsWith(QStringLiteral("\n\n\n")));
  EXPECT_FALSE(manager->PipelineState().mExportInProgress);
  EXPECT_TRUE(QDir(cFileLocations::EventExportDirectory()).entryList(QDir::Files).isEmpty());

  // The sender is a local declared after the manager and would be destroyed before it, so it is
  // detached first. The manager then goes before the server it is a client of, and the controller
  // with the logger goes last.
  manager->SetEmailNotificationSender(nullptr);
  manager.reset();
  server.reset();
  controller.reset();
}
