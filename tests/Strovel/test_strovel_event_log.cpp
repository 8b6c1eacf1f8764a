// The events the PC application shows: its own and its units', the error and
// notification indication, hiding old events, the jump to the latest one and the export
// to a text file. Against a real unit program on the test's own loopback address too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <cstring>
#include <memory>

#include "EventLogItem.h"
#include "EventLogServer.h"
#include "LocalEventLog.h"
#include "Projects.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "TextChecks.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "RegisterTypes.h"
#include "Support/QmlModule.h"

namespace {

// Checks how an event travels from a raw trace record into the shown lists, the error and
// notification flags, the signals and the text export. One fixture feeds hand-made events straight
// into the PC's log and into unit managers that are not connected, so exact counts can be
// expected. The other starts one unit program for all its tests and connects to it, so events come
// back through the unit's event server and have to be waited for. Both open a new PC session for
// each test and let it settle before signals are counted. This variable exists for its
// initialiser: the network environment must be registered before the tests run, and googletest
// then owns and deletes it.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// The export tests spell this time out in their expected lines, so changing it means changing
// those strings. An event 10 seconds after it prints as 09:27:03.
const QDateTime BASE_TIME(QDate(2026, 3, 14), QTime(9, 26, 53));

// Builds a record as the event server would deliver it. The id decides the boot: the tests use
// negative ids for events of earlier boots, and zero or above for the current one. The value is
// fixed at -1, which the item test checks.
sTraceEvent Event(const char* text, int level, int id, int secondsAfterBase = 0) {
  sTraceEvent event;
  event.SetText(text);
  event.mLevel = level;
  event.mValue = -1;
  event.mId = id;
  event.mTime = BASE_TIME.addSecs(secondsAfterBase);
  return event;
}

// The cast is unchecked, so the list must hold nothing but event items, as eventLogLocal() and
// eventLogUnit() are expected to give.
QStringList Texts(const QList<QObject*>& items) {
  QStringList texts;
  for (QObject* item : items) texts.append(static_cast<cEventLogItem*>(item)->text());
  return texts;
}

// The lines of an export, without the empty ones.
QStringList Lines(const QByteArray& text) {
  // Because empty lines are dropped, the line indexes used by the tests count only lines with
  // text; blank lines between sections do not shift them.
  return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

TEST(StrovelEventLogItem, TakesItsFieldsFromTheEvent) {
  struct sCase {
    const char* text;
    int level;
    int id;
    const char* shown;
    bool error, notification, old, marker;
  };
  // Levels 2 and 4 count as errors and level 1 as a notification; 0, 3 and the unknown 7 are
  // neither. A negative id makes an event old whatever its level, so "explicit" with id -3 is both
  // error and old. The marker is matched on its exact text: one trailing space makes it an
  // ordinary event. Line breaks turn into spaces, so "first\nsecond\n" is shown on a single line.
  const sCase cases[] = {
      {"EVENT_LOG_SUPPRESSION_MARKER", 0, 4, "EVENT_LOG_SUPPRESSION_MARKER", false, false, false, true},
      {"EVENT_LOG_SUPPRESSION_MARKER ", 0, 4, "EVENT_LOG_SUPPRESSION_MARKER ", false, false, false, false},
      {"first\nsecond\n", 0, 0, "first second ", false, false, false, false},
      {"history", 0, 5, "history", false, false, false, false},
      {"notification", 1, 5, "notification", false, true, false, false},
      {"error", 2, 5, "error", true, false, false, false},
      {"diagnostic", 3, -3, "diagnostic", false, false, true, false},
      {"explicit", 4, -3, "explicit", true, false, true, false},
      {"unknown", 7, 5, "unknown", false, false, false, false},
  };
  for (const sCase& c : cases) {
    // Names the failing row in the output, since the same expectations run for each case.
    SCOPED_TRACE(c.text);
    cEventLogItem item(Event(c.text, c.level, c.id), true);
    EXPECT_EQ(item.text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(item.level(), c.level);
    EXPECT_EQ(item.error(), c.error);
    EXPECT_EQ(item.notification(), c.notification);
    EXPECT_EQ(item.old(), c.old);
    EXPECT_EQ(item.IsMarker(), c.marker);
    EXPECT_EQ(item.Extra(), c.id);
    EXPECT_EQ(item.Value(), -1);
    EXPECT_EQ(item.date(), BASE_TIME);
    // The raw text is the whole fixed-size buffer, not just the part before the terminator.
    EXPECT_EQ(item.RawText().size(), sTraceEvent::EVENT_TEXT_SIZE);
  }
  // A buffer without any NUL gives all its bytes and nothing beyond.
  sTraceEvent full = Event("", 0, 0);
  // Overwrites the terminator as well, so the length can come only from the buffer size. Code that
  // searched for a NUL would read past the array here.
  memset(full.mText, 'x', sizeof(full.mText));
  cEventLogItem item(full, false);
  EXPECT_EQ(item.text(), QString(sTraceEvent::EVENT_TEXT_SIZE, QLatin1Char('x')));
  EXPECT_FALSE(item.isUnitEvent());
}

class StrovelEventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    // The PC's server has answered the local client: nothing more arrives unasked.
    QSignalSpy synced(mStrovel->eventLog(), &cLocalEventLog::eventLogLocalChanged);
    // The count is looked at first because wait() only notices signals emitted after it starts.
    // Without this step the server's first answer could arrive in the middle of a test and upset
    // its signal and event counts. A failed assertion here makes googletest skip the test body.
    ASSERT_TRUE(synced.count() > 0 || synced.wait(30000));
  }
  void TearDown() override { mPC.reset(); }

  cLocalEventLog* Local() const { return mStrovel->eventLog(); }
  // A unit manager of the list that is not connected.
  cUnitManager* AddUnit(const QString& name) {
    // The unit is a child of the shell and gets an id unique in the list. Units added this way do
    // not become the main unit, which the jump test depends on.
    auto* unit = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), name, QStringLiteral("Admin"), 0);
    mStrovel->unitList()->AddUnitManager(unit, false);
    return unit;
  }

  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
};

// Feeds the PC's log directly and follows the flags, the signals and the stored count. The order
// matters: the first events must leave the flags untouched before later ones raise them.
TEST_F(StrovelEventLogTest, PCEventsRaiseTheIndicationAndAMarkerMovesThemAside) {
  QSignalSpy changed(Local(), &cLocalEventLog::eventLogLocalChanged);
  QSignalSpy occurred(Local(), &cLocalEventLog::localEventOccurred);
  QSignalSpy indication(mStrovel, &cStrovel::errorOrNotificationActiveChanged);
  QSignalSpy deviceLog(mStrovel, &cStrovel::deviceLogSignal);
  // The session may have logged events of its own already, so later counts are relative to this
  // one.
  const int before = Local()->Events().Count();

  // An empty prior list still signals.
  Local()->PriorEventsOccurredLocal(QList<sTraceEvent>(), true);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(occurred.count(), 1);

  // Events of earlier boots raise nothing, live or not.
  Local()->EventOccurredLocal(Event("old error", 2, -4));
  Local()->PriorEventsOccurredLocal({Event("old notification", 1, -2)}, true);
  EXPECT_FALSE(mStrovel->errorActive());
  EXPECT_FALSE(mStrovel->notificationActive());
  EXPECT_EQ(indication.count(), 0);

  // The id 7 belongs to the current boot, so this notification raises the flag. Its text also
  // triggers the device log signal, which passes the PC's text on unchanged; for a unit the name
  // is put in front.
  Local()->EventOccurredLocal(Event("DEVICE LOGGING relay 3 closed", 1, 7));
  EXPECT_TRUE(mStrovel->notificationActive());
  EXPECT_FALSE(mStrovel->errorActive());
  ASSERT_EQ(deviceLog.count(), 1);
  EXPECT_EQ(deviceLog.at(0).at(0).toString(), QStringLiteral("DEVICE LOGGING relay 3 closed"));
  Local()->EventOccurredLocal(Event("device logging lower case", 0, 8));
  EXPECT_EQ(deviceLog.count(), 1);
  Local()->EventOccurredLocal(Event("failure", 4, 9));
  EXPECT_TRUE(mStrovel->errorActive());
  EXPECT_FALSE(Local()->eventLogLocal().isEmpty());

  // Clearing the spies makes the following counts belong to the marker alone. It changes the shown
  // list but is not announced as an event that occurred.
  changed.clear();
  occurred.clear();
  Local()->EventOccurredLocal(Event("EVENT_LOG_SUPPRESSION_MARKER", 0, 10));
  EXPECT_TRUE(Local()->eventLogLocal().isEmpty());
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(occurred.count(), 0);
  // Hiding removes nothing from the store. The six are the two old events, the two device logging
  // lines, the failure and the marker itself; the empty prior list added none.
  EXPECT_EQ(Local()->Events().Count(), before + 6);
  // The flags are cleared by the user, not by the marker.
  EXPECT_TRUE(mStrovel->errorActive());

  // The marker is exported among the hidden events, newest first.
  const QStringList lines = Lines(mStrovel->EventLogsText());
  const int marker = lines.indexOf(QStringLiteral("14/03/2026 09:26:53        (HISTORY)         :EVENT_LOG_SUPPRESSION_MARKER"));
  // All these events carry the same time, so their place in the export shows the order of arrival.
  // The failure was the last event before the marker, and with the newest first it has to be on
  // the very next line.
  const int failure = lines.indexOf(QStringLiteral("14/03/2026 09:26:53 *****EXPLICIT ERROR***** :failure"));
  ASSERT_GE(marker, 0) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(failure, marker + 1);
}

// Runs the same kinds of event through a unit manager, whose rules differ from the PC's: a live
// event raises the flag even with a negative id, and a marker clears the flags as well as the
// list.
TEST_F(StrovelEventLogTest, UnitEventsRaiseTheUnitsFlagsByTheirRules) {
  cUnitManager* unit = AddUnit(QStringLiteral("Stage"));
  QSignalSpy occurred(unit, &cUnitManager::unitEventOccurred);
  QSignalSpy changed(unit, &cUnitManager::eventLogUnitChanged);
  QSignalSpy indication(mStrovel, &cStrovel::errorOrNotificationActiveChanged);
  QSignalSpy deviceLog(mStrovel, &cStrovel::deviceLogSignal);

  // A prior notification of an earlier boot raises nothing.
  unit->PriorEventsOccurredUnit({Event("old", 1, -1)}, true);
  EXPECT_FALSE(unit->LocalNotificationActive());
  EXPECT_FALSE(mStrovel->notificationActive());
  EXPECT_EQ(indication.count(), 0);

  // Twenty prior events signal once.
  occurred.clear();
  changed.clear();
  QList<sTraceEvent> prior;
  // Ids 0 to 19 all belong to the current boot. With the old notification sent before them the
  // shown list reaches 21.
  for (int k = 0; k < 20; ++k) prior.append(Event("boot", 0, k));
  unit->PriorEventsOccurredUnit(prior, true);
  EXPECT_EQ(occurred.count(), 1);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(unit->eventLogUnit().size(), 21);

  // A live notification raises the flag whatever its id.
  unit->EventOccurredUnit(Event("DEVICE LOGGING door", 1, -6));
  EXPECT_TRUE(unit->LocalNotificationActive());
  EXPECT_TRUE(mStrovel->notificationActive());
  EXPECT_FALSE(mStrovel->errorActive());
  // The whole batch of prior events left the indication alone, so this first live notification is
  // its first change.
  EXPECT_EQ(indication.count(), 1);
  ASSERT_EQ(deviceLog.count(), 1);
  EXPECT_EQ(deviceLog.at(0).at(0).toString(), QStringLiteral("Stage DEVICE LOGGING door"));
  unit->EventOccurredUnit(Event("fault", 2, 30));
  EXPECT_TRUE(mStrovel->errorActive());

  // A marker empties the shown list and clears the unit's flags.
  occurred.clear();
  unit->EventOccurredUnit(Event("EVENT_LOG_SUPPRESSION_MARKER", 0, 31));
  EXPECT_TRUE(unit->eventLogUnit().isEmpty());
  EXPECT_EQ(occurred.count(), 0);
  // The store keeps what the marker hid: 1 old notification, 20 boot events, the door
  // notification, the fault and the marker make 24.
  EXPECT_EQ(unit->EventLog().Count(), 24);
  EXPECT_FALSE(mStrovel->errorActive());
  EXPECT_FALSE(mStrovel->notificationActive());

  // Hiding old events without a client clears the flags, and the unit's count no more.
  unit->EventOccurredUnit(Event("fault", 2, 32));
  QSignalSpy suppressed(unit, &cUnitManager::oldEventsSuppressed);
  // With no connection there is no server to send a marker to, so the flags are cleared locally
  // and oldEventsSuppressed is not emitted. The test against a real unit expects that signal once.
  mStrovel->suppressOldEvents();
  EXPECT_FALSE(mStrovel->errorActive());
  EXPECT_EQ(suppressed.count(), 0);
}

// Three flags are raised in two places and each jump deals with one place: first the PC, then the
// unit. In these tests the signal's second argument is false for the PC's event and true for a
// unit's.
TEST_F(StrovelEventLogTest, TheJumpClearsThePCsErrorFirst) {
  cUnitManager* unit = AddUnit(QStringLiteral("Lobby"));
  QSignalSpy force(mStrovel, &cStrovel::forceViewToLatestErrorOrNotification);
  Local()->EventOccurredLocal(Event("pc fault", 2, 1));
  unit->EventOccurredUnit(Event("unit fault", 4, 2));
  unit->EventOccurredUnit(Event("unit note", 1, 3));

  mStrovel->jumpToErrorOrNotification();
  ASSERT_EQ(force.count(), 1);
  // Only the PC's own flag goes down with this jump. The shell's errorActive stays true because it
  // also covers the unit's fault.
  EXPECT_EQ(force.at(0), (QList<QVariant>{true, false}));
  EXPECT_FALSE(Local()->LocalErrorActive());
  EXPECT_TRUE(mStrovel->errorActive());

  // A unit that is not the main unit: its flags are cleared, the signal comes later.
  QElapsedTimer clock;
  // Started before the jump, so the measured time covers the whole delay between the switch of the
  // main unit and the signal.
  clock.start();
  mStrovel->jumpToErrorOrNotification();
  EXPECT_EQ(force.count(), 1);
  EXPECT_FALSE(unit->LocalErrorActive());
  EXPECT_FALSE(unit->LocalNotificationActive());
  EXPECT_FALSE(mStrovel->errorActive());
  ASSERT_TRUE(force.wait(10000));
  // The 5 ms allow for a timer that fires slightly early. The lower limit shows that the signal
  // really was held back and not sent at once.
  EXPECT_GE(clock.elapsed(), cStrovel::MAIN_UNIT_SWITCH_MS - 5);
  // One jump cleared both flags of the unit, and the first argument reports the error although a
  // notification was pending too.
  EXPECT_EQ(force.at(1), (QList<QVariant>{true, true}));

  // Nothing left: nothing happens.
  mStrovel->jumpToErrorOrNotification();
  QCoreApplication::processEvents();
  EXPECT_EQ(force.count(), 2);
}

TEST_F(StrovelEventLogTest, TheExportWithoutAUnitListsThePCsEventsAndAFailedWriteOnlyClearsBusy) {
  // The export's total includes events the session logged by itself, so the expected number is
  // this count plus the four added below.
  const int before = Local()->Events().Count();
  Local()->PriorEventsOccurredLocal({Event("from the last boot", 0, -2, 0), Event("older still", 0, -1, 1)}, true);
  Local()->EventOccurredLocal(Event("first", 1, 3, 10));
  Local()->EventOccurredLocal(Event("second", 7, 4, 20));
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/events.txt");
  // The caller raises the busy flag and writeEventLogs lowers it before it returns, both on
  // success and on failure.
  mStrovel->setIsBusy(true);
  mStrovel->writeEventLogs(QUrl::fromLocalFile(path));
  EXPECT_FALSE(mStrovel->isBusy());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Beginning and end are compared separately because the session's own events may stand between
  // them. The times follow from the offsets: "second" at 20 seconds gives 09:27:13 and "first" at
  // 10 seconds gives 09:27:03. Level 7 has no name and prints as UNKNOWN TYPE.
  const QByteArray head = "Strovel Event Logs " + mStrovel->version().toUtf8() +
                          "\nNot Connected to Unit\nTotal Strovel Events: " + QByteArray::number(before + 4) +
                          "\n\n\n######################  Strovel Events  ######################\n\n"
                          "START OF EVENTS FROM MOST RECENT BOOT\n\n"
                          "14/03/2026 09:27:13 ***** UNKNOWN TYPE ***** :second\n"
                          "14/03/2026 09:27:03      (NOTIFICATION)      :first\n";
  EXPECT_TRUE(text.startsWith(head)) << text.constData();
  const QByteArray tail = "\n\nSTART OF EVENTS FROM PREVIOUS BOOTS\n\n"
                          "14/03/2026 09:26:54        (HISTORY)         :older still\n"
                          "14/03/2026 09:26:53        (HISTORY)         :from the last boot\n";
  EXPECT_TRUE(text.endsWith(tail)) << text.constData();
  EXPECT_EQ(text.count("START OF EVENTS FROM PREVIOUS BOOTS"), 1);

  // A location that cannot be written: nothing but the busy flag.
  QFile blocker(folder.path() + QStringLiteral("/file"));
  // An ordinary file stands where the path below needs a folder, so opening the export fails
  // whatever rights the user has.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QSignalSpy busy(mStrovel, &cStrovel::isBusyChanged);
  mStrovel->setIsBusy(true);
  mStrovel->writeEventLogs(QUrl::fromLocalFile(folder.path() + QStringLiteral("/file/events.txt")));
  EXPECT_FALSE(mStrovel->isBusy());
  // One change is the test raising the flag, the other is the failed export lowering it.
  EXPECT_EQ(busy.count(), 2);
  EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/file/events.txt")));
  EXPECT_FALSE(mStrovel->errorActive());
}

TEST_F(StrovelEventLogTest, ThePCKeepsItsNewestEventsAndTracesTheFirstDrop) {
  QList<sTraceEvent> events;
  // Fills the list exactly to its limit, with each event's number as its text, so the export shows
  // which ones were dropped.
  for (int k = 0; k < cEventLogList::MAX_ITEMS; ++k)
    events.append(Event(QByteArray::number(k).constData(), 0, k));
  cTraceCapture traces;
  Local()->PriorEventsOccurredLocal(events, true);
  Local()->EventOccurredLocal(Event("EVENT_LOG_SUPPRESSION_MARKER", 0, 1));
  Local()->EventOccurredLocal(Event("newest", 0, 1));
  Local()->EventOccurredLocal(Event("newer still", 0, 1));
  EXPECT_EQ(Local()->Events().Count(), cEventLogList::MAX_ITEMS);
  // The shown list runs in order of arrival, the opposite of the export, and holds only what came
  // after the marker.
  EXPECT_EQ(Texts(Local()->eventLogLocal()), (QStringList{"newest", "newer still"}));
  // Several events are dropped, but only the first drop is traced, so a full log does not flood
  // the trace.
  EXPECT_EQ(traces.Count("full"), 1);
  // The oldest went first: the export ends with the oldest kept event.
  const QByteArray text = mStrovel->EventLogsText();
  // The colon and the line break make the match exact: ":2" with a line break does not match an
  // event named 12. The marker and the two later events pushed out 0, 1 and 2, which leaves 3 as
  // the oldest.
  EXPECT_FALSE(text.contains(":0\n"));
  EXPECT_FALSE(text.contains(":2\n"));
  EXPECT_TRUE(text.endsWith(":3\n"));
}

namespace {

// A client of the unit's "Event Log Server" in this process, as any VIDur client has.
class cWatchClient {
 public:
  // Creating and linking the client happens under the syscall lock. Both handlers are connected
  // before the link is made, so the server's first answer cannot be missed.
  explicit cWatchClient(const QString& host) {
    cSyscallLocker lock;
    mClient.reset(new cEventLogClient("Test Unit Event Log Watch"));
    QObject::connect(mClient.get(), &cEventLogClient::EventOccurred, mClient.get(),
                     [this](sTraceEvent event) {
                       // A direct connection runs the handler in the thread that emits the signal,
                       // which need not be the test's thread. The mutex therefore guards the texts
                       // here and in Saw().
                       QMutexLocker locker(&mMutex);
                       mTexts.append(event.Text());
                     }, Qt::DirectConnection);
    // The server answers a new link with its prior events: from then on it sends live ones.
    QObject::connect(mClient.get(), &cEventLogClient::PriorEventsOccurred, mClient.get(),
                     [this](QList<sTraceEvent>, bool) { mLinked.storeRelease(1); }, Qt::DirectConnection);
    mClient->LinkToServer((host + QStringLiteral("/Event Log Server")).toLatin1().constData(), false, true);
  }
  ~cWatchClient() {
    // The client is reset inside the body so that it goes while the lock is held; as a plain
    // member it would be destroyed only after the locker had released it.
    cSyscallLocker lock;
    mClient.reset();
  }
  bool Saw(const QString& text) {
    QMutexLocker locker(&mMutex);
    return mTexts.contains(text);
  }
  bool Linked() const { return mLinked.loadAcquire() != 0; }

 private:
  // Written with release and read with acquire, so the test's thread can poll it without the
  // mutex.
  QAtomicInt mLinked;
  QMutex mMutex;
  QStringList mTexts;
  tOwnedLater<cEventLogClient> mClient;
};

// Sends a method the unit's registry does not know to the unit, which logs an error.
void SendUnknownMethod(cUnitManager* unit) {
  // The unit must be connected, or there is no connection id to address. A failed assertion leaves
  // only this helper, not the test that called it.
  UWORD connection = 0;
  ASSERT_TRUE(unit->identity()->ConnectionId(&connection));
  cVIDurMessage message(0);
  message.mConnectionId = connection;
  message.mDestination = 0;
  message.mSource = 0;
  message.mMethod = 0x7E7E;
  cSyscallLocker lock;
  SyscallSendMessage(message);
}

// Looks at the shown list and not at the store, so it turns false after a marker even though
// EventLog() and the export still hold the event.
bool ShowsText(const cUnitManager* unit, const QString& part) {
  for (const QString& text : Texts(unit->eventLogUnit()))
    if (text.contains(part)) return true;
  return false;
}

// The tests share one unit process, because booting it takes time, while each has its own PC
// session. The unit's log therefore carries over from test to test, so the tests clear flags and
// compare counts instead of assuming an empty log.
class StrovelUnitEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("E")), 7);
    // The result is kept and asserted in SetUp, where each test can fail with the unit's own
    // output.
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    // The session has to have found the unit before a test can connect to it by name.
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
};
nConnectedPC::cSimulatedUnit* StrovelUnitEventsTest::sUnit = nullptr;
bool StrovelUnitEventsTest::sStarted = false;

}  // namespace

TEST_F(StrovelUnitEventsTest, UnitErrorsRaiseTheIndicationAndHidingOldEventsReachesEveryClient) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  // The unit's boot left events: they arrive as prior events after the login.
  ASSERT_TRUE(WaitFor([&] { return unit->EventLog().Count() > 0; }));
  // A second manager for the same unit: both receive its events, yet each keeps its own list and
  // flags.
  cUnitManager* second = mPC->ConnectAnother(sUnit->Name());
  ASSERT_NE(second, nullptr);
  cWatchClient watch(unit->connectedUnitNameOrAddress());
  ASSERT_TRUE(WaitFor([&] { return watch.Linked(); }));

  // The unit's boot may have logged errors of its own: the flags start clear here.
  ASSERT_TRUE(WaitFor([&] { return second->EventLog().Count() >= unit->EventLog().Count(); }));
  // Clearing comes after the wait for the second manager's prior events; had they arrived later,
  // an error among them could have raised the flag again.
  unit->ClearLocalErrorOrNotification();
  second->ClearLocalErrorOrNotification();
  mStrovel->eventLog()->ClearLocalErrorOrNotification();
  EXPECT_FALSE(mStrovel->errorActive());
  SendUnknownMethod(unit);
  ASSERT_TRUE(WaitFor([&] {
    return ShowsText(unit, QStringLiteral("unknown method")) && ShowsText(second, QStringLiteral("unknown method"));
  })) << Texts(unit->eventLogUnit()).join('|').toStdString();
  EXPECT_TRUE(unit->LocalErrorActive());
  EXPECT_TRUE(second->LocalErrorActive());
  EXPECT_TRUE(mStrovel->errorActive());

  // The export names the main unit and lists its events after the PC's.
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/events.txt");
  mStrovel->writeEventLogs(QUrl::fromLocalFile(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Without the blank lines the order is title, connected unit, PC total and unit total, so the
  // unit total has index 3.
  const QStringList lines = Lines(file.readAll());
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.at(1), QStringLiteral("Connected to Unit '%1' ").arg(unit->unitName()) +
                            mStrovel->texts()->UnitLocationText(unit));
  EXPECT_EQ(lines.at(3), QStringLiteral("Total Unit Events: %1").arg(unit->EventLog().Count()));
  const int unitSection = lines.indexOf(QStringLiteral("######################  Unit Events  ######################"));
  ASSERT_GT(unitSection, lines.indexOf(QStringLiteral("######################  Strovel Events  ######################")));
  bool listed = false;
  // Starts two lines after the section title, past the line that introduces the most recent boot.
  for (int k = unitSection + 2; k < lines.size(); ++k)
    listed = listed || (lines.at(k).contains(QStringLiteral("*****INTERNAL ERROR***** :")) &&
                        lines.at(k).contains(QStringLiteral("unknown method")));
  EXPECT_TRUE(listed);

  // The jump: the main unit's error at once, then the other unit's, made main, later.
  QSignalSpy force(mStrovel, &cStrovel::forceViewToLatestErrorOrNotification);
  // The jump serves the PC's own error before any unit's, so a stray PC error would take this
  // jump. The same clearing is repeated before the next one.
  mStrovel->eventLog()->ClearLocalErrorOrNotification();
  mStrovel->jumpToErrorOrNotification();
  ASSERT_EQ(force.count(), 1);
  EXPECT_EQ(force.at(0), (QList<QVariant>{true, true}));
  EXPECT_FALSE(unit->LocalErrorActive());
  mStrovel->eventLog()->ClearLocalErrorOrNotification();
  mStrovel->jumpToErrorOrNotification();
  // The switch to the other unit is immediate; only the signal that moves the view is delayed.
  EXPECT_EQ(mStrovel->unitList()->mainUnit(), second);
  ASSERT_TRUE(force.wait(10000));
  EXPECT_EQ(force.at(1), (QList<QVariant>{true, true}));

  // Hiding old events: the unit logs the marker, every client of its server sees it.
  QSignalSpy suppressed(unit, &cUnitManager::oldEventsSuppressed);
  mStrovel->suppressOldEvents();
  EXPECT_EQ(suppressed.count(), 1);
  // The marker is logged by the unit and comes back through its server. A client that did not ask
  // for the hiding sees it too, and both managers empty their lists when it reaches them.
  ASSERT_TRUE(WaitFor([&] { return watch.Saw(QStringLiteral("EVENT_LOG_SUPPRESSION_MARKER")); }));
  ASSERT_TRUE(WaitFor([&] {
    return !ShowsText(unit, QStringLiteral("unknown method")) && !ShowsText(second, QStringLiteral("unknown method"));
  }));
  EXPECT_FALSE(unit->LocalErrorActive());
  EXPECT_FALSE(second->LocalErrorActive());
  // The marker stays in the export among the hidden events.
  EXPECT_TRUE(mStrovel->EventLogsText().contains("EVENT_LOG_SUPPRESSION_MARKER"));
}

// Uses project mode with no main unit, where the export has no focus unit to name and gives each
// connected unit its own line and section.
TEST_F(StrovelUnitEventsTest, AProjectExportWithoutFocusUnitListsEveryConnectedUnit) {
  QTemporaryDir projects;
  mStrovel->projects()->newProject(projects.path(), QStringLiteral("Show"));
  ASSERT_TRUE(mStrovel->projects()->inProjectMode());
  cUnitManager* first = mPC->ConnectAnother(sUnit->Name());
  cUnitManager* second = mPC->ConnectAnother(sUnit->Name());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Connecting may have made one of the units the main one, which would change the header lines.
  mStrovel->unitList()->SetMainUnit(nullptr);
  const QStringList lines = Lines(mStrovel->EventLogsText());
  ASSERT_GE(lines.size(), 5);
  const QString connected =
      QStringLiteral("Connected to Unit '%1' ").arg(sUnit->Name()) + mStrovel->texts()->UnitLocationText(first);
  // Both managers are connected to the same unit, so the same line is expected twice, and likewise
  // its section title below.
  EXPECT_EQ(lines.mid(1, 3), (QStringList{QStringLiteral("Not Connected to Focus Unit"), connected, connected}));
  EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("Total Strovel Events: ")));
  EXPECT_EQ(lines.at(5), QStringLiteral("Total Non-Focus Unit Events: %1")
                             .arg(first->EventLog().Count() + second->EventLog().Count()));
  const QString unitSection = QStringLiteral("######################  Unit '%1' Events  ######################").arg(sUnit->Name());
  EXPECT_EQ(lines.filter(QStringLiteral("######################")),
            (QStringList{QStringLiteral("######################  Strovel Events  ######################"), unitSection,
                         unitSection}));
}

namespace {

// Searches depth first and tests a parent before its children, so the first match in that order
// wins. Gives null if nothing matches.
QQuickItem* FindItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
  if (match(from)) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = FindItem(child, match)) return found;
  return nullptr;
}
// An item with no width or height does not count as shown, and neither does null, for which the
// loop is skipped.
bool Shown(const QQuickItem* item) {
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (!at->isVisible()) return false;
  return item && item->width() > 0 && item->height() > 0;
}

// The program's main window from its own QML.
class cMainWindow {
 public:
  explicit cMainWindow(cStrovel* strovel) {
    // Qt Quick Controls needs its style chosen before QML that uses the controls is loaded, so
    // this comes ahead of the engine.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    mFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Arial"), 17));
    gThemeColours = new cThemeColours();
    mEngine.reset(new QQmlApplicationEngine());
    nTestQml::ShowShell(mEngine, strovel);
    AddImageProviders(mEngine.get());
    mEngine->load(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/main.qml")));
    // A failed load leaves no root objects and the window null; the test asserts on that before
    // calling other methods. The window belongs to the engine.
    mWindow = mEngine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(mEngine->rootObjects().first());
  }
  ~cMainWindow() {
    // The order is needed: the engine and its QML objects go first, then objects waiting for
    // deferred deletion, and only then the global colours they may still refer to. The application
    // font is restored last for later tests.
    mEngine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gThemeColours;
    gThemeColours = nullptr;
    QApplication::setFont(mFont);
  }
  QQuickWindow* Window() const { return mWindow; }
  // Searches again until the item is both present and visible, as pages and buttons appear only
  // after events are processed. Gives null when the wait runs out. The member hides the free
  // function of the same name, hence the leading colons.
  QQuickItem* Shown(const QString& name) {
    QQuickItem* found = nullptr;
    WaitFor([&] {
      found = FindItem(mWindow->contentItem(), [&](QQuickItem* item) {
        return item->objectName() == name && ::Shown(item);
      });
      return found != nullptr;
    });
    return found;
  }
  void Click(QQuickItem* item) {
    // The mouse event needs window coordinates, so the item's centre is mapped from its own
    // coordinates to the scene.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(mWindow, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  bool Save(const QString& file) {
    // The spy exists before the update is requested, so the new frame's signal cannot be missed.
    // If no frame arrives in time the picture is taken anyway.
    QSignalSpy swapped(mWindow, &QQuickWindow::frameSwapped);
    mWindow->update();
    swapped.wait(10000);
    const QImage shot = mWindow->grabWindow();
    bool saved = shot.save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/") + file);
    const QString more = qEnvironmentVariable("ZMX_SCREENSHOT_DIR");
    // The earlier result is tested last, so the second copy is written even when the first failed;
    // true means both were saved.
    if (!more.isEmpty()) saved = QDir().mkpath(more) && shot.save(more + QLatin1Char('/') + file) && saved;
    return saved;
  }

 private:
  QFont mFont;
  std::unique_ptr<QQmlApplicationEngine> mEngine;
  QQuickWindow* mWindow = nullptr;
};

}  // namespace

TEST_F(StrovelUnitEventsTest, TheIndicatorLeadsToTheUnitsLatestErrorOnTheEventsPage) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  ASSERT_TRUE(WaitFor([&] { return unit->EventLog().Count() > 0; }));
  cMainWindow window(mStrovel);
  ASSERT_NE(window.Window(), nullptr);
  window.Window()->resize(1600, 1000);
  // The boot's own errors are taken as seen.
  unit->ClearLocalErrorOrNotification();
  mStrovel->eventLog()->ClearLocalErrorOrNotification();
  // Waits until the main page is up before the error is caused.
  ASSERT_NE(window.Shown(QStringLiteral("aboutButton")), nullptr);

  SendUnknownMethod(unit);
  QQuickItem* indicator = window.Shown(QStringLiteral("errorIndicator"));
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(window.Save(QStringLiteral("event_log_footer.png")));
  window.Click(indicator);
  QQuickItem* page = window.Shown(QStringLiteral("eventsPage"));
  ASSERT_NE(page, nullptr);
  QQuickItem* unitList = window.Shown(QStringLiteral("unitEventList"));
  ASSERT_NE(unitList, nullptr);
  // The current row is the unit's latest error, newest first.
  const QList<QObject*> events = unit->eventLogUnit();
  int latest = -1;
  // The list is oldest first while the view is newest first, so the index is mirrored: with 5
  // events and the latest error at 3, the row is 5 - 1 - 3 = 1. The search runs from the end and
  // stops at the first error.
  for (int k = events.size() - 1; k >= 0 && latest < 0; --k)
    if (static_cast<cEventLogItem*>(events.at(k))->error()) latest = events.size() - 1 - k;
  ASSERT_GE(latest, 0);
  EXPECT_EQ(unitList->property("currentIndex").toInt(), latest);
  EXPECT_FALSE(mStrovel->errorActive());
  EXPECT_TRUE(WaitFor([&] { return !indicator->isVisible(); }));
  EXPECT_TRUE(window.Save(QStringLiteral("event_log_page.png")));

  // Export through the page: the button opens the file dialog; the test answers in its
  // place with the file it names.
  QTemporaryDir folder;
  const QString path = folder.path() + QStringLiteral("/exported.txt");
  QObject* dialog = page->findChild<QObject*>(QStringLiteral("exportEventsDialog"));
  ASSERT_NE(dialog, nullptr);
  window.Click(window.Shown(QStringLiteral("exportEventsButton")));
  ASSERT_TRUE(WaitFor([&] { return dialog->property("visible").toBool(); }));
  // The dialog is closed without a choice, and the page's own function is called with the path,
  // which avoids driving a native file dialog.
  QMetaObject::invokeMethod(dialog, "reject");
  QMetaObject::invokeMethod(page, "exportTo", Q_ARG(QVariant, QUrl::fromLocalFile(path)));
  // The busy flag is already up when exportTo returns and the writing follows later, so the wait
  // needs both conditions: the file can exist before it is complete.
  EXPECT_TRUE(mStrovel->isBusy());
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(path) && !mStrovel->isBusy(); }));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("Strovel Event Logs "));

  // Hiding old events empties both lists once the markers are back.
  window.Click(window.Shown(QStringLiteral("suppressOldEventsButton")));
  // The PC's list is looked up by name alone, whether or not it is visible. Both lists empty only
  // after the markers have come back from their servers, so the counts are polled.
  EXPECT_TRUE(WaitFor([&] {
    return unitList->property("count").toInt() == 0 &&
           FindItem(window.Window()->contentItem(), [](QQuickItem* item) {
             return item->objectName() == QLatin1String("pcEventList");
           })->property("count").toInt() == 0;
  }));
  EXPECT_TRUE(window.Save(QStringLiteral("event_log_hidden.png")));
}
