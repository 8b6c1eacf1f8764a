// The clock page's backends: the NTP and zone editor and the unit clock view against a
// "Date Time Manager" and "NTP Servers" of this process that answer like a unit, and the
// whole page against a real 64-channel unit program on this test's own loopback address.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <memory>

#include "DateTimeUIManager.h"
#include "GridSelectionBackend.h"
#include "MessageReaderWriter.h"
#include "NTPBackend.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "TraceCapture.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "RegisterTypes.h"
#include "Support/QmlPageHarness.h"

namespace {

// Registered while namespace-scope objects are initialised, so it is in place before the tests
// run. GoogleTest takes ownership of the environment, which is why nothing here deletes it; the
// constant exists to have a place for the call.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// Copies by iterator, so NUL bytes inside the text survive. A literal with an inner or final NUL
// therefore needs its length spelled out by the caller: QByteArray("America", 8) is the seven
// letters and the terminator.
tBytes BytesOf(const QByteArray& text) { return tBytes(text.begin(), text.end()); }

// The layout of a zone reply: names back to back, each closed by a NUL, with no count in front.
// {"Berlin", "Paris"} becomes 7 + 6 = 13 bytes, and an empty list becomes an empty reply, which is
// what a city without a further level gets.
QByteArray Packed(const QStringList& names) {
  QByteArray bytes;
  for (const QString& name : names) bytes += name.toUtf8() + QByteArray(1, '\0');
  return bytes;
}

// Two digits with a leading zero keep the names in alphabetical order: count 12 gives T_00 to
// T_11. The underscore lets the popup test see it turned into a space.
QStringList Numbered(const QString& prefix, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names.append(QStringLiteral("%1_%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')));
  return names;
}

// The directories of a small zone-information tree; a name missing here has no entries.
QMap<QString, QStringList> ZoneTree() {
  // Keys are the paths as the backend requests them, the empty key being the top level. With
  // "None" put in front by the backend, the selection indexes become America 1, Europe 2, Silent
  // 3, Twelve 4 and Thirteen 5; tests use these numbers, so a new region belongs at the end.
  QMap<QString, QStringList> tree;
  tree[QString()] = {QStringLiteral("America"), QStringLiteral("Europe"), QStringLiteral("Silent"),
                     QStringLiteral("Twelve"), QStringLiteral("Thirteen")};
  tree[QStringLiteral("America")] = {QStringLiteral("Argentina"), QStringLiteral("New_York")};
  tree[QStringLiteral("America/Argentina")] = {QStringLiteral("Buenos_Aires"), QStringLiteral("Cordoba"),
                                               QStringLiteral("Jujuy")};
  tree[QStringLiteral("Europe")] = {QStringLiteral("Berlin"), QStringLiteral("Paris")};
  // Twelve and Thirteen entries lie on either side of the size at which the second level stops
  // using a combo box.
  tree[QStringLiteral("Twelve")] = Numbered(QStringLiteral("T"), 12);
  tree[QStringLiteral("Thirteen")] = Numbered(QStringLiteral("T"), 13);
  return tree;
}

// A time reply: local then UTC, each year (big-endian), month, day, hour, minute, second.
tBytes TimeReply(const QDateTime& local, const QDateTime& utc) {
  // Two blocks of seven bytes make 14 in total, the length that the cut reply of 13 bytes in a
  // later test just misses.
  tBytes bytes;
  for (const QDateTime& t : {local, utc}) {
    // The year is the one field of two bytes: 2026 is 0x07EA and goes out as 0x07, 0xEA.
    bytes.push_back(UBYTE(t.date().year() >> 8));
    bytes.push_back(UBYTE(t.date().year() & 0xFF));
    for (int v : {t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second()})
      bytes.push_back(UBYTE(v));
  }
  return bytes;
}

// Qt::UTC keeps the PC's own zone and summer time from shifting the fields. It also serves for
// "local" times in these tests, since TimeReply copies plain fields and no zone.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

}  // namespace

// Both backends against a "Date Time Manager" and "NTP Servers" of this process. The
// manager answers zone requests from ZoneTree() (never for "Silent") and time requests
// with mLocal and mUTC while mAnswerTime holds.
class ClockLocal : public ::testing::Test {
 protected:
  // The hook is filled in before the manager gets its address. The session comes before both
  // backends, which are given a pointer to it, and the NTP backend before the clock, which reports
  // its comparison there.
  void SetUp() override {
    // Plays the unit's part: picks the reply by method and sends it back as M_REPLY_OK. Other
    // methods, such as parameter writes and clock sets, fall through to the plain return; they get
    // no answer but can still be looked up with Received().
    mHooks.mOnMessage = [this](cRecordingObject& object, cVIDurMessage& message) {
      tBytes reply;
      if (message.mMethod == cNTPBackend::M_TOP_LEVEL_ZONES) {
        reply = BytesOf(Packed(mTree.value(QString())));
      } else if (message.mMethod == cNTPBackend::M_NEXT_LEVEL_ZONES) {
        // Reads up to the first NUL, so it relies on the request carrying its terminator. The
        // payload checks in the zone tests hold the backend to that.
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(message.GetDataBuffer()));
        // Leaving without an answer keeps the backend's request pending until it times out.
        if (name == QStringLiteral("Silent")) return;
        reply = BytesOf(Packed(mTree.value(name)));
      } else if (message.mMethod == cDateTimeUIManager::M_GET_DATE_TIME) {
        // Switched off, this lets a test run into the clock's time-out or hand in a time reply of
        // its own making.
        if (!mAnswerTime.load()) return;
        // Both times are read under one lock, so a reply can't pair a new local time with an old
        // UTC one and so yield a false zone offset.
        QMutexLocker locker(&mTimeMutex);
        reply = TimeReply(mLocal, mUTC);
      } else {
        return;
      }
      // The answer goes to the asker on the connection it came from, with this object's handle as
      // its source. That source matters: the clock takes no time reply from another object.
      cVIDurMessage answer =
          MakeMessage(message.mConnectionId, message.mSource, object.GetHandle(), M_REPLY_OK, reply);
      SyscallSendMessage(answer);
    };
    mSession = new cUnitManager(nullptr, 1, QStringLiteral("Clock"), QStringLiteral("Admin"), 0);
    {
      // The objects are made under the syscall lock, and the block ends before the waits below so
      // that the lock isn't held during them.
      cSyscallLocker lock;
      mManager.reset(new cRecordingObject("Date Time Manager", 3, false, false, nullptr, &mHooks));
      // Given no hooks, this object just records the server lists sent to it.
      mServers.reset(new cRecordingObject("NTP Servers", 1));
      mNTP.reset(new cNTPBackend(nullptr, mSession));
      mClock.reset(new cDateTimeUIManager(nullptr, mSession, mNTP.get()));
    }
    ASSERT_TRUE(nConnectedPC::LinksDone());
    ASSERT_TRUE(WaitFor([&] { return mNTP->ManagerHandle() >= 0 && mClock->ManagerHandle() >= 0; }));
    // The first time reply (the comparison) is in.
    ASSERT_TRUE(WaitFor([&] { return mClock->year() != 0; }));
    // Runs what start-up has posted, so that it isn't counted by the spies a test sets up later.
    QCoreApplication::sendPostedEvents();
  }
  void TearDown() override {
    // The clock goes before the NTP backend it was given. Deferred deletions are run by hand
    // because no event loop does it here, and they must be done before the session is deleted, as
    // both backends were built with a pointer to it.
    mClock.reset();
    mNTP.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServers.reset();
    mManager.reset();
    delete mSession;
  }
  // A parameter of the unit object as its links deliver it.
  void Deliver(cNetObject* to, VX_NET_DATA_SCALE method, const tBytes& payload) {
    {
      // Hands the message straight to the object under the lock, bypassing the links, with the
      // manager as its source. Posted events run after the lock is released, so the effects are
      // visible to the test when this returns.
      cSyscallLocker lock;
      cVIDurMessage message = MakeMessage(LOCAL_CONNECTION_ID, to->GetHandle(), mManager->GetHandle(), method, payload);
      to->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
  }
  // Adds the NUL that ends a zone on the wire; the empty zone thus arrives as one NUL byte and not
  // as an empty payload.
  void DeliverZone(const QByteArray& zone) { Deliver(mNTP.get(), cNTPBackend::P_TIME_ZONE, BytesOf(zone + '\0')); }
  // The zone chain ran to its end: no request pending.
  bool ZonesSettled() {
    // One reply need not be the end: the answer for "Europe" selects its first city and leads to a
    // request for "Europe/Berlin". Posted events are run on each try so the chain can move on, and
    // a negative level means that nothing is outstanding.
    return WaitFor([&] {
      QCoreApplication::sendPostedEvents();
      return mNTP->PendingZoneLevel() < 0;
    });
  }
  // Changes just what the manager will answer next. The clock shows it after a further reply,
  // hence the Refresh() that follows in the tests.
  void SetTime(const QDateTime& local, const QDateTime& utc) {
    QMutexLocker locker(&mTimeMutex);
    mLocal = local;
    mUTC = utc;
  }
  // Asks for the time and waits for the reply.
  bool Refresh() {
    // The spy is set up before the request so that a fast reply isn't missed. A reply still under
    // way from an earlier request satisfies the wait too, so a test that has just made a set must
    // also check for the time it expects.
    QSignalSpy changed(mClock.get(), &cDateTimeUIManager::timeChanged);
    mClock->requestUpdatedTime();
    return WaitFor([&] { return changed.count() > 0; });
  }
  // The wait's result is dropped on purpose: on a time-out the messages so far are returned and
  // the caller's own check reports the shortfall. Counts run from the object's creation, so a
  // later step has to add to the number it saw before.
  std::vector<sRecordedMessage> WaitSent(cRecordingObject* object, VX_NET_DATA_SCALE method, size_t count) {
    WaitFor([&] { return object->Received(method).size() >= count; });
    return object->Received(method);
  }

  QMap<QString, QStringList> mTree = ZoneTree();
  std::atomic<bool> mAnswerTime{true};
  QMutex mTimeMutex;
  // Both start at the PC's present time, so the comparison made on the first reply finds the
  // clocks in step.
  QDateTime mLocal = QDateTime::currentDateTimeUtc().toLocalTime();
  QDateTime mUTC = QDateTime::currentDateTimeUtc();
  // Declared ahead of mManager, which holds on to its address at creation; members are destroyed
  // in reverse order, so the hooks outlast it.
  sObjectHooks mHooks;
  cUnitManager* mSession = nullptr;
  tOwned<cRecordingObject> mManager;
  tOwned<cRecordingObject> mServers;
  tOwnedLater<cNTPBackend> mNTP;
  tOwnedLater<cDateTimeUIManager> mClock;
};

TEST_F(ClockLocal, AThreeLevelZoneShowsItsDirectorysFirstEntryAfterARevert) {
  // The unit holds Cordoba, entry 1 of its directory, yet after the revert the third level stands
  // on entry 0, Buenos Aires. Editor and unit then differ, which is why a change counts as pending
  // although the user chose nothing. For display, "/" becomes " - " and "_" a space.
  DeliverZone("America/Argentina/Cordoba");
  ASSERT_TRUE(ZonesSettled());
  mNTP->revertUIToCurrentSetting();
  ASSERT_TRUE(ZonesSettled());
  EXPECT_EQ(mNTP->timeZone(), QStringLiteral("America - Argentina - Cordoba"));
  EXPECT_TRUE(mNTP->usingTimeZone());
  // "None" is not in the reply; the backend puts it in front, so an index here is one more than
  // the place in ZoneTree().
  EXPECT_EQ(mNTP->firstLevelZones(), (QStringList{"None", "America", "Europe", "Silent", "Twelve", "Thirteen"}));
  EXPECT_EQ(mNTP->firstLevelZoneString(), QStringLiteral("America"));
  EXPECT_EQ(mNTP->firstLevelZoneSelected(), 1);
  EXPECT_EQ(mNTP->secondLevelZoneString(), QStringLiteral("Argentina"));
  EXPECT_TRUE(mNTP->secondLevelZonesVisible());
  EXPECT_EQ(mNTP->thirdLevelZones(), (QStringList{"Buenos Aires", "Cordoba", "Jujuy"}));
  EXPECT_EQ(mNTP->thirdLevelZoneString(), QStringLiteral("Buenos Aires"));
  EXPECT_EQ(mNTP->thirdLevelZoneSelected(), 0);
  EXPECT_TRUE(mNTP->thirdLevelZonesVisible());
  EXPECT_TRUE(mNTP->timeZoneChangesPending());
  // The requests as they went out.
  const auto next = mManager->Received(cNTPBackend::M_NEXT_LEVEL_ZONES);
  // A lower bound, because the delivery and the revert both walk the levels; the first two
  // requests are enough to check the form.
  ASSERT_GE(next.size(), 2u);
  // A request is the path down to the level wanted, with "/" between the levels and a closing NUL:
  // 7 + 1 bytes for the region and 17 + 1 for region and directory.
  EXPECT_EQ(next.at(0).mPayload, BytesOf(QByteArray("America", 8)));
  EXPECT_EQ(next.at(1).mPayload, BytesOf(QByteArray("America/Argentina", 18)));

  // Choosing the unit's own third-level name leaves nothing pending; a city of a region
  // without a third level hides it.
  mNTP->setThirdLevelZoneSelected(1);
  EXPECT_FALSE(mNTP->timeZoneChangesPending());
  // The second level has no "None" entry, so 1 is New_York. The tree has nothing under it, and the
  // empty reply is what hides the third level.
  mNTP->setSecondLevelZoneSelected(1);
  ASSERT_TRUE(ZonesSettled());
  EXPECT_FALSE(mNTP->thirdLevelZonesVisible());
  EXPECT_EQ(mNTP->secondLevelZoneString(), QStringLiteral("New York"));
}

TEST_F(ClockLocal, AnUnknownRegionShowsNoneAndIsAPendingChange) {
  // "Mars" is in no list, so the selection falls back to index 0. The unit's zone is still a real
  // text that differs from "None", hence the pending change; the empty zone delivered next matches
  // "None" and clears it.
  DeliverZone("Mars/Olympus");
  ASSERT_TRUE(ZonesSettled());
  EXPECT_EQ(mNTP->firstLevelZoneSelected(), 0);
  EXPECT_EQ(mNTP->firstLevelZoneString(), QStringLiteral("None"));
  EXPECT_TRUE(mNTP->timeZoneChangesPending());
  EXPECT_TRUE(mNTP->invalidTimeZoneChangesPending());
  DeliverZone("");
  ASSERT_TRUE(ZonesSettled());
  EXPECT_EQ(mNTP->timeZone(), QStringLiteral("None"));
  EXPECT_FALSE(mNTP->usingTimeZone());
  EXPECT_FALSE(mNTP->timeZoneChangesPending());
}

TEST_F(ClockLocal, ApplySendsServersZoneAndSwitchAndTurnsNtpOffWhenNotConfigured) {
  DeliverZone("Europe/Paris");
  ASSERT_TRUE(ZonesSettled());
  // NTP counts as configured when there is both a zone and a first server; this call supplies the
  // server and the delivered Europe/Paris the zone.
  mNTP->applyNTPChanges(QStringLiteral("127.0.0.1"), QStringLiteral("pool.example"), QString());
  mNTP->setNtpEnabled(true);
  EXPECT_TRUE(mNTP->ntpConfigured());
  // Parameter numbers belong to their object: 4096 is the server list on "NTP Servers" but the NTP
  // switch on "Date Time Manager", where 4097 is the zone.
  auto servers = WaitSent(mServers.get(), 4096, 1);
  ASSERT_EQ(servers.size(), 1u);
  // Names are packed one after another, not put in fixed slots: 10 bytes for the first and 13 for
  // the second with their NULs make 23, and NULs fill the rest of the 768.
  QByteArray expected("127.0.0.1\0pool.example\0", 23);
  expected.append(QByteArray(768 - expected.size(), '\0'));
  EXPECT_EQ(servers.at(0).mPayload, BytesOf(expected));
  auto zones = WaitSent(mManager.get(), 4097, 1);
  EXPECT_EQ(zones.back().mPayload, BytesOf(QByteArray("Europe/Paris", 13)));
  auto switches = WaitSent(mManager.get(), 4096, 1);
  EXPECT_EQ(switches.back().mPayload, tBytes{1});

  struct sCase {
    const char* what;
    int firstLevel;  // -1: keep
    const char* server1;
    QByteArray zone;
  };
  // "None" sends the empty zone; an empty server 1 leaves NTP unconfigured. Either way
  // NTP goes off.
  for (const sCase& c : {sCase{"None", 0, "127.0.0.1", QByteArray(1, '\0')},
                         sCase{"no server 1", -1, "", QByteArray("Europe/Paris", 13)}}) {
    // Starts each case from the same unit zone, whatever the case before it has applied.
    DeliverZone("Europe/Paris");
    ASSERT_TRUE(ZonesSettled());
    // Records are cumulative, so the counts are taken before the actions. With one switch recorded
    // so far, switchesBefore is 2 and the wait below is for a third: the on from the next line and
    // then the off caused by the apply.
    const size_t zonesBefore = mManager->Received(4097).size();
    const size_t switchesBefore = mManager->Received(4096).size() + 1;  // the switch on below
    mNTP->setNtpEnabled(true);
    if (c.firstLevel >= 0) mNTP->setFirstLevelZoneSelected(c.firstLevel);
    mNTP->applyNTPChanges(QString::fromLatin1(c.server1), QString(), QString());
    EXPECT_FALSE(mNTP->ntpConfigured()) << c.what;
    EXPECT_FALSE(mNTP->ntpEnabled()) << c.what;
    zones = WaitSent(mManager.get(), 4097, zonesBefore + 1);
    EXPECT_EQ(zones.back().mPayload, BytesOf(c.zone)) << c.what;
    switches = WaitSent(mManager.get(), 4096, switchesBefore + 1);
    EXPECT_EQ(switches.back().mPayload, tBytes{0}) << c.what;
  }
}

TEST_F(ClockLocal, ServerNamesFollowTheUnitsRuleAndARefusedListSendsNothing) {
  struct sName {
    QString name;
    bool valid;
  };
  // An empty name stands for an unused server and is valid. Otherwise letters, digits, dots,
  // hyphens and colons pass, the colon for IPv6 addresses, up to 253 characters; the pair 253 and
  // 254 pins the limit. Spaces, underscores, semicolons and non-ASCII letters are refused.
  for (const sName& c : {sName{QString(), true}, sName{"pool.ntp.org", true}, sName{"127.0.0.1", true},
                         sName{"fe80::1", true}, sName{"a-b", true}, sName{QString(253, 'a'), true},
                         sName{QString(254, 'a'), false}, sName{"bad name", false}, sName{"a_b", false},
                         sName{"a;reboot", false}, sName{QString::fromUtf8("ünï"), false}})
    EXPECT_EQ(mNTP->isValidServerName(c.name), c.valid) << c.name.toStdString();

  QSignalSpy servers(mNTP.get(), &cNTPBackend::serversChanged);
  cTraceCapture trace;
  // One bad name refuses the list as a whole: the backend's own servers stay as they were and no
  // change is signalled.
  mNTP->applyNTPChanges(QStringLiteral("bad name"), QString(), QString());
  EXPECT_TRUE(trace.Contains("NTP server name refused"));
  EXPECT_EQ(servers.count(), 0);
  EXPECT_TRUE(mNTP->server1().isEmpty());
  // The next good list is the first the unit gets.
  mNTP->applyNTPChanges(QStringLiteral("good.example"), QString(), QString());
  const auto sent = WaitSent(mServers.get(), 4096, 1);
  ASSERT_EQ(sent.size(), 1u);
  // Compares the 12 characters of the name and leaves out the NUL padding behind it.
  EXPECT_EQ(sent.at(0).Text().substr(0, 12), "good.example");
}

TEST_F(ClockLocal, NtpStatusAndBoundedPayloads) {
  // Builds a status in the order the backend reads it: last attempt, last success, exit code,
  // error text. Using the message writer keeps the test on the same encoding as the real messages.
  // The bytes are copied out because the message ends with the lambda.
  auto status = [&](SLONG attempt, SLONG success, SLONG exitCode, const QString& error) {
    cVIDurMessage message;
    sMessageWriter writer(message);
    writer.WriteSLONG(attempt);
    writer.WriteSLONG(success);
    writer.WriteSLONG(exitCode);
    writer.WriteQString(error);
    return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  };
  // -1 marks an attempt or a success that has not happened. With no attempt made, exit code 0
  // still reads as "no failure", so the success flag is true.
  Deliver(mNTP.get(), cNTPBackend::P_NTP_STATUS, status(-1, -1, 0, QString()));
  EXPECT_FALSE(mNTP->hasAttemptedNTPSync());
  EXPECT_EQ(mNTP->lastAttemptedNTPSyncTime(), QString());
  EXPECT_EQ(mNTP->lastSuccessfulNTPSyncTime(), QStringLiteral("No successes since boot"));
  EXPECT_TRUE(mNTP->lastAttemptedNTPSyncSuccess());

  // The attempt shows as running at once, without waiting for the unit; the next status delivered
  // is what ends it.
  mNTP->forceNTPUpdateAttempt();
  EXPECT_TRUE(mNTP->isAttemptingNTPSync());
  EXPECT_EQ(WaitSent(mManager.get(), cNTPBackend::M_FORCE_NTP_ATTEMPT, 1).size(), 1u);
  // An attempt value of 0 is a real one, since just a negative value means none. The exit code of
  // 1 makes it a failure and brings the error text to the page.
  Deliver(mNTP.get(), cNTPBackend::P_NTP_STATUS, status(0, -1, 1, QStringLiteral("ntpd: failed")));
  EXPECT_FALSE(mNTP->isAttemptingNTPSync());
  EXPECT_TRUE(mNTP->hasAttemptedNTPSync());
  EXPECT_EQ(mNTP->lastAttemptedNTPSyncTime().size(), 8);
  EXPECT_FALSE(mNTP->lastAttemptedNTPSyncSuccess());
  EXPECT_EQ(mNTP->lastAttemptedNTPSyncError(), QStringLiteral("ntpd: failed"));

  // Short or cut payloads are dropped with a trace; a last server without its NUL ends
  // at the payload's end and missing ones are empty.
  cTraceCapture trace;
  Deliver(mNTP.get(), cNTPBackend::P_NTP_STATUS, tBytes{0, 0});
  EXPECT_TRUE(trace.Contains("NTP status of 2 bytes dropped"));
  Deliver(mNTP.get(), cNTPBackend::P_NTP_ENABLED, tBytes{});
  EXPECT_TRUE(trace.Contains("empty NTP switch dropped"));
  // The explicit length of 7 covers "one", its NUL and "two" with no terminator, so the parser has
  // to stop at the payload's end.
  Deliver(mNTP.get(), cNTPBackend::P_SERVERS, BytesOf(QByteArray("one\0two", 7)));
  EXPECT_EQ(mNTP->server1(), QStringLiteral("one"));
  EXPECT_EQ(mNTP->server2(), QStringLiteral("two"));
  EXPECT_EQ(mNTP->server3(), QString());
  Deliver(mNTP.get(), cNTPBackend::P_NTP_ENABLED, tBytes{1});
  EXPECT_TRUE(mNTP->ntpEnabled());
}

TEST_F(ClockLocal, SecondLevelComboLimitAndThePopup) {
  struct sRegion {
    int index;
    bool combo;
  };
  // Index 4 is the region with 12 entries and 5 the one with 13: a combo box serves up to 12, and
  // from 13 on the popup takes over.
  for (const sRegion& c : {sRegion{4, true}, sRegion{5, false}}) {
    // Back to "None" and an empty unit zone, so that both regions are chosen from the same state.
    mNTP->setFirstLevelZoneSelected(0);
    ASSERT_TRUE(ZonesSettled());
    DeliverZone("");
    ASSERT_TRUE(ZonesSettled());
    mNTP->setFirstLevelZoneSelected(c.index);
    ASSERT_TRUE(ZonesSettled());
    EXPECT_EQ(mNTP->secondLevelZonesUseCombo(), c.combo) << mNTP->secondLevelZones().size();
  }
  // The loop has left the 13-entry region selected. Entry 7 is chosen so that the popup has a
  // selection other than the first to show.
  mNTP->setSecondLevelZoneSelected(7);
  ASSERT_TRUE(ZonesSettled());
  // The caller owns the popup that the backend creates, hence the unique_ptr.
  std::unique_ptr<cGridSelectionTabsBackend> popup(mNTP->createSecondLevelZoneGridSelection());
  EXPECT_EQ(popup->title(), QStringLiteral("Select time zone"));
  ASSERT_EQ(popup->grids()->count(), 1);
  cGridSelectionBackend* grid = popup->grids()->at(0);
  EXPECT_EQ(grid->title(), QStringLiteral("A-Z"));
  EXPECT_EQ(grid->columns(), 5);
  EXPECT_EQ(grid->itemWidth(), 150);
  EXPECT_EQ(grid->itemHeight(), 30);
  EXPECT_TRUE(grid->elideLabels());
  ASSERT_EQ(grid->items()->count(), 13);
  EXPECT_EQ(grid->items()->at(7)->text(), QStringLiteral("T 07"));
  EXPECT_TRUE(grid->items()->at(7)->selected());
  EXPECT_FALSE(grid->items()->at(6)->selected());
  // param1 carries the entry's index in the zone list; it is the value that comes back when the
  // item is chosen.
  EXPECT_EQ(grid->items()->at(9)->param1(), 9);
  EXPECT_EQ(popup->resultObject(), mNTP.get());
  // Plays the popup's answer by calling its result object directly: the 9 is the param1 checked
  // above, and it becomes the second-level selection.
  mNTP->gridItemChosen(0, 9, 0);
  EXPECT_EQ(mNTP->secondLevelZoneSelected(), 9);
  EXPECT_EQ(mNTP->secondLevelZoneString(), QStringLiteral("T 09"));
}

TEST(ClockZonePopup, TabsByLetterRanges) {
  // n names spread evenly over the alphabet.
  auto spread = [](int n) {
    // Integer division gives sorted first letters: for n = 24, i = 0 is 'A' and i = 23 is 23 * 26
    // / 24 = 24, a 'Y'. ZoneTabs cuts a sorted list into runs, so the order matters.
    QStringList names;
    for (int i = 0; i < n; ++i) names.append(QString(QChar('A' + i * 26 / n)) + QStringLiteral("zone%1").arg(i));
    return names;
  };
  struct sCase {
    int n;
    QStringList titles;
  };
  // A further tab starts after each 24 names: 24 fit one tab, 25 need two, 49 three and 73 four.
  // The cases sit on both sides of these steps, and the alphabet is divided by the number of tabs.
  for (const sCase& c : {sCase{24, {"A-Z"}}, sCase{25, {"A-M", "N-Z"}}, sCase{48, {"A-M", "N-Z"}},
                         sCase{49, {"A-H", "I-P", "Q-Z"}}, sCase{72, {"A-H", "I-P", "Q-Z"}},
                         sCase{73, {"A-F", "G-L", "M-R", "S-Z"}}}) {
    const auto tabs = cNTPBackend::ZoneTabs(spread(c.n));
    QStringList titles;
    int taken = 0;
    for (const auto& tab : tabs) {
      titles.append(tab.mTitle);
      // Each tab must begin where the one before it ended; together with the final sum this shows
      // that no name is lost or listed twice.
      EXPECT_EQ(tab.mFirst, taken) << c.n;
      taken += tab.mCount;
    }
    EXPECT_EQ(titles, c.titles) << c.n;
    EXPECT_EQ(taken, c.n);
  }
  // Tab ends by the lower-cased first letter; no empty tab once the names are used up.
  QStringList early;
  for (int i = 0; i < 30; ++i) early.append(QStringLiteral("b%1").arg(i));
  // 31 names would call for the tabs A-M and N-Z, but 30 "b" names and one "M" all fall in the
  // first, so the second is left out. Adding "Nairobi" gives the second tab its single name.
  early.append(QStringLiteral("Maputo"));
  const auto tabs = cNTPBackend::ZoneTabs(early);
  ASSERT_EQ(tabs.size(), 1);
  EXPECT_EQ(tabs.at(0).mCount, 31);
  const auto split = cNTPBackend::ZoneTabs(QStringList(early) << QStringLiteral("Nairobi"));
  ASSERT_EQ(split.size(), 2);
  EXPECT_EQ(split.at(1).mCount, 1);
}

TEST_F(ClockLocal, AZoneRequestWithoutAReplyTimesOutAndTheNextOneGoes) {
  // Starts from "None" with nothing pending, as a choice made during a running request would be
  // dropped.
  DeliverZone("");
  ASSERT_TRUE(ZonesSettled());
  cTraceCapture trace;
  QSignalSpy pending(mNTP.get(), &cNTPBackend::timeZoneChangesPendingChanged);
  mNTP->setFirstLevelZoneSelected(3);  // "Silent" never answers
  EXPECT_EQ(mNTP->PendingZoneLevel(), 1);
  // Dropped while the request is pending.
  mNTP->setFirstLevelZoneSelected(2);
  EXPECT_EQ(mNTP->PendingZoneLevel(), 1);
  // Taken after the choices have sent their own signals, so the later comparison shows that the
  // time-out itself signals the page.
  const int before = pending.count();
  // The longer limit leaves room for the backend's own time-out to run out before the test gives
  // up.
  ASSERT_TRUE(WaitFor([&] { return mNTP->PendingZoneLevel() < 0; }, 20000));
  EXPECT_TRUE(trace.Contains("Time zone request 1 timed out"));
  EXPECT_GT(pending.count(), before);
  mNTP->setFirstLevelZoneSelected(2);
  ASSERT_TRUE(ZonesSettled());
  EXPECT_EQ(mNTP->secondLevelZones(), (QStringList{"Berlin", "Paris"}));
  // "Silent", then "Europe" and its city after the time-out: the write while pending sent
  // nothing.
  const auto sent = mManager->Received(cNTPBackend::M_NEXT_LEVEL_ZONES);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent.at(0).Text(), "Silent");
  EXPECT_EQ(sent.at(1).Text(), "Europe");
  EXPECT_EQ(sent.at(2).Text(), "Europe/Berlin");
}

TEST_F(ClockLocal, SetsInTheUnitsZoneAndByHours) {
  // Two hours ahead of UTC.
  SetTime(Utc(2026, 6, 1, 12, 0, 0), Utc(2026, 6, 1, 10, 0, 0));
  ASSERT_TRUE(Refresh());
  // The offset is UTC minus local: 10:00 less 12:00 is -7200 seconds, so a zone ahead of UTC has a
  // negative one.
  EXPECT_EQ(mClock->UTCSecondOffset(), -7200);
  EXPECT_EQ(mClock->hour(), 12);
  EXPECT_EQ(mClock->date(), QDate(2026, 6, 1));
  EXPECT_EQ(mClock->unitTimeString(), QStringLiteral("Mon Jun 1 12:00:00 2026"));
  EXPECT_EQ(mClock->unitUTCTimeString(), QStringLiteral("Mon Jun 1 10:00:00 2026"));
  QSignalSpy busy(mSession, &cUnitManager::isBusyChanged);
  // The time given is in the unit's zone and the message carries UTC, so the offset is added:
  // 12:00 - 7200 s = 10:00.
  mClock->setUnitDateTimeTZ(2026, 6, 1, 12, 0, 0);
  EXPECT_TRUE(mSession->isBusy());
  auto sets = WaitSent(mManager.get(), cDateTimeUIManager::M_SET_DATE_TIME, 1);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets.at(0).mPayload, (tBytes{0x07, 0xEA, 6, 1, 10, 0, 0}));
  // Its time reply clears the busy flag.
  ASSERT_TRUE(WaitFor([&] { return !mSession->isBusy(); }));
  // One change to busy and one back; a third would mean the flag had flickered.
  EXPECT_EQ(busy.count(), 2);

  struct sCase {
    int year;
    tBytes sent;
  };
  // One hour before 00:30 on 1 March crosses into February, which ends on the 29th in 2024 and on
  // the 28th in 2025. The step thus has to be done on a real date, not on the hour field alone.
  // Local and UTC are set equal here, so the offset is 0.
  for (const sCase& c : {sCase{2024, {0x07, 0xE8, 2, 29, 23, 30, 0}}, sCase{2025, {0x07, 0xE9, 2, 28, 23, 30, 0}}}) {
    SetTime(Utc(c.year, 3, 1, 0, 30, 0), Utc(c.year, 3, 1, 0, 30, 0));
    ASSERT_TRUE(Refresh());
    // The answer to the previous set may come first: wait for this time.
    ASSERT_TRUE(WaitFor([&] { return mClock->date() == QDate(c.year, 3, 1); })) << c.year;
    ASSERT_TRUE(WaitFor([&] { return !mSession->isBusy(); }));
    // Counted once the previous set is over, so the next record is the one made by the hour step.
    const size_t before = mManager->Received(cDateTimeUIManager::M_SET_DATE_TIME).size();
    mClock->adjustUnitTimeByHours(-1);
    sets = WaitSent(mManager.get(), cDateTimeUIManager::M_SET_DATE_TIME, before + 1);
    EXPECT_EQ(sets.back().mPayload, c.sent) << c.year;
  }
}

TEST_F(ClockLocal, ASetWithoutAReplyClearsBusyAfterItsTimeOut) {
  mAnswerTime = false;
  cTraceCapture trace;
  mClock->setUnitDateTimeUTC(2030, 1, 2, 3, 4, 5);
  EXPECT_TRUE(mSession->isBusy());
  // With the manager silent, just the clock's own 5000 ms limit can clear the flag; 20 seconds
  // leave ample room for it.
  ASSERT_TRUE(WaitFor([&] { return !mSession->isBusy(); }, 20000));
  EXPECT_TRUE(trace.Contains("no time reply to a clock set within 5000 ms"));
}

TEST_F(ClockLocal, RepliesAreTakenOnlyWhenAwaitedWholeAndFromTheManager) {
  QSignalSpy changed(mClock.get(), &cDateTimeUIManager::timeChanged);
  const tBytes reply = TimeReply(Utc(2031, 1, 1, 0, 0, 0), Utc(2031, 1, 1, 0, 0, 0));
  // Not awaited.
  Deliver(mClock.get(), M_REPLY_OK, reply);
  EXPECT_EQ(changed.count(), 0);
  // Awaited but cut short.
  mAnswerTime = false;
  // The manager is silent now, so the request stays open and the replies handed in below are the
  // ones the clock gets to judge.
  mClock->requestUpdatedTime();
  cTraceCapture trace;
  Deliver(mClock.get(), M_REPLY_OK, tBytes(reply.begin(), reply.begin() + 13));
  EXPECT_TRUE(trace.Contains("time reply of 13 bytes dropped"));
  EXPECT_EQ(changed.count(), 0);
  // From another source.
  mClock->requestUpdatedTime();
  {
    cSyscallLocker lock;
    // Built by hand because Deliver() names the manager as the source; here it is the server
    // object, with a reply that is otherwise whole.
    cVIDurMessage message = MakeMessage(LOCAL_CONNECTION_ID, mClock->GetHandle(), mServers->GetHandle(), M_REPLY_OK, reply);
    mClock->EntrypointMessage(message);
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(changed.count(), 0);
  // An invalid date gives empty texts.
  Deliver(mClock.get(), M_REPLY_OK, tBytes{0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255});
  // The refused reply did not use up the request, so this one from the manager is taken. Its year,
  // month and day are 0 and its times 255: still a change to signal, but with no text to show.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(mClock->unitTimeString(), QString());
  EXPECT_EQ(mClock->unitUTCTimeString(), QString());
  // The PC's own times do not depend on the unit's reply. Qt's text form of a UTC time carries a
  // "GMT", which must not reach the page.
  EXPECT_FALSE(mClock->localTimeString().isEmpty());
  EXPECT_FALSE(mClock->localUTCTimeString().contains(QStringLiteral("GMT")));
}

TEST_F(ClockLocal, LiveUpdatesPollAndSignalOnlyOnAChange) {
  QSignalSpy live(mClock.get(), &cDateTimeUIManager::liveUpdatesActiveChanged);
  QSignalSpy changed(mClock.get(), &cDateTimeUIManager::timeChanged);
  // The second, equal write must not signal again. Two replies are awaited further down because
  // one could come from a single request, while a second shows that polling goes on.
  mClock->setLiveUpdatesActive(true);
  mClock->setLiveUpdatesActive(true);
  EXPECT_EQ(live.count(), 1);
  EXPECT_TRUE(mClock->liveUpdatesActive());
  // Polled replies arrive without a request of the test.
  ASSERT_TRUE(WaitFor([&] { return changed.count() >= 2; }));
  mClock->setLiveUpdatesActive(false);
  mClock->setLiveUpdatesActive(false);
  EXPECT_EQ(live.count(), 2);
}

TEST(ClockComparison, MoreThan120SecondsCountsAndTheZoneDecidesWhichResult) {
  // A fixed moment, so no second can pass between building the two sides. The local time follows
  // the PC's zone, whichever it is, since just the differences count.
  const QDateTime pcUTC = Utc(2026, 12, 16, 12, 0, 0);
  const QDateTime pcLocal = pcUTC.toLocalTime();
  auto fields = [](const QDateTime& t) {
    return cDateTimeUIManager::sFields{t.date().year(), t.date().month(),  t.date().day(),
                                       t.time().hour(), t.time().minute(), t.time().second()};
  };
  struct sOff {
    int seconds;
    bool differs;
  };
  // The limit itself still counts as equal: 120 seconds either way is no difference and 121 is
  // one.
  for (const sOff& c : {sOff{0, false}, sOff{120, false}, sOff{-120, false}, sOff{121, true}, sOff{-121, true}}) {
    bool local = false, utc = false;
    cDateTimeUIManager::CompareClocks(fields(pcLocal.addSecs(c.seconds)), fields(pcUTC.addSecs(c.seconds)), pcLocal,
                                      pcUTC, local, utc);
    EXPECT_EQ(local, c.differs) << c.seconds;
    EXPECT_EQ(utc, c.differs) << c.seconds;
  }

  // The NTP backend flags the session once, from the UTC result with a zone and from the
  // local one without.
  struct sDecision {
    const char* zone;
    bool localDiffers;
    bool utcDiffers;
    bool flagged;
  };
  // The two results are opposite in each case, so the flag tells which of them was used.
  for (const sDecision& c : {sDecision{"Europe/Paris", false, true, true}, sDecision{"Europe/Paris", true, false, false},
                             sDecision{"", true, false, true}, sDecision{"", false, true, false}}) {
    cUnitManager session(nullptr, 2, QStringLiteral("Decision"), QStringLiteral("Admin"), 0);
    QSignalSpy flagged(&session, &cUnitManager::unitTimeSyncNeededSignal);
    tOwnedLater<cNTPBackend> ntp;
    {
      cSyscallLocker lock;
      ntp.reset(new cNTPBackend(nullptr, &session));
    }
    // The comparison arrives before the zone is known, so the backend has to keep both results;
    // the decision follows when the zone parameter comes in.
    ntp->ReportClockComparison(c.localDiffers, c.utcDiffers);
    EXPECT_FALSE(ntp->ClockDecided());
    {
      // An empty zone is still delivered, as a single NUL. It tells the backend that the unit has
      // no zone, which is different from not knowing yet, and allows the decision.
      const QByteArray zone = QByteArray(c.zone) + '\0';
      cSyscallLocker lock;
      cVIDurMessage message = MakeMessage(LOCAL_CONNECTION_ID, ntp->GetHandle(), 0, cNTPBackend::P_TIME_ZONE, BytesOf(zone));
      ntp->EntrypointMessage(message);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(ntp->ClockDecided());
    EXPECT_EQ(flagged.count(), c.flagged ? 1 : 0) << c.zone << c.localDiffers;
    // Once per backend.
    ntp->ReportClockComparison(true, true);
    EXPECT_EQ(flagged.count(), c.flagged ? 1 : 0);
    // The session lives on this loop's stack, so the backend's deferred deletion has to be run
    // before the round ends.
    ntp.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST(ClockAlone, SetsBeforeTheManagerIsFoundSendNothingAndLeaveBusyClear) {
  cUnitManager session(nullptr, 3, QStringLiteral("Alone"), QStringLiteral("Admin"), 0);
  tOwnedLater<cDateTimeUIManager> clock;
  tOwnedLater<cNTPBackend> ntp;
  {
    // No "Date Time Manager" is created in this test, so both backends' searches end without a
    // find.
    cSyscallLocker lock;
    ntp.reset(new cNTPBackend(nullptr, &session));
    clock.reset(new cDateTimeUIManager(nullptr, &session, ntp.get()));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // The searches must be over before the sets, so that the test meets the settled "not found"
  // state and not a search still running. Their state is read under the lock.
  ASSERT_TRUE(WaitFor([&] {
    cSyscallLocker lock;
    return !clock->IsSeekPending() && !ntp->IsSeekPending();
  }));
  cTraceCapture trace;
  clock->setUnitDateTimeUTC(2030, 1, 2, 3, 4, 5);
  clock->setUnitDateTimeTZ(2030, 1, 2, 3, 4, 5);
  clock->adjustUnitTimeByHours(1);
  EXPECT_FALSE(session.isBusy());
  // One trace for each of the three sets above: none goes out, and none leaves the session waiting
  // for a reply.
  EXPECT_EQ(trace.Count("clock set not sent"), 3);
  ntp->forceNTPUpdateAttempt();
  EXPECT_FALSE(ntp->isAttemptingNTPSync());
  ntp->setFirstLevelZoneSelected(1);
  // A request that can't be sent must not count as pending, or later choices would be dropped
  // until a time-out.
  EXPECT_EQ(ntp->PendingZoneLevel(), -1);
  clock.reset();
  ntp.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The page's backends against a real 64-channel unit program, with a VIDur client of this
// process linked to the unit's "Date Time Manager" 4096 to 4098 (its local 4096 to 4098)
// and "NTP Servers" 4096 (its local 4099).
class ClockOnAUnit : public nQmlHarness::tUnitTest<ClockOnAUnit> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_64;
  static constexpr int HOST = 11;
  static constexpr const char* PREFIX = "C";

 protected:
  void TearDown() override {
    // The probe goes first, while what the base class has set up still stands.
    mProbe.reset();
    tUnitTest::TearDown();
  }
  // The unit's clock backends once both found the unit object, the links are made and the
  // zone lists are in.
  static bool Ready(cUnitManager* unit) {
    cNTPBackend* ntp = unit ? unit->mirror()->ntpBackend() : nullptr;
    cDateTimeUIManager* clock = unit ? unit->mirror()->dateTimeManager() : nullptr;
    // A null unit gives false here, so a failed Connect() shows up as a failed assertion and not
    // as a crash. The steps run in order and stop at the first failure; more than one first-level
    // entry means that the unit's list has arrived, since "None" is there without it.
    return ntp && clock &&
           WaitFor([&] { return ntp->ManagerHandle() >= 0 && clock->ManagerHandle() >= 0 && clock->year() != 0; }) &&
           nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sUnit->Address()) &&
           WaitFor([&] { return ntp->PendingZoneLevel() < 0 && ntp->firstLevelZones().size() > 1; });
  }
  static bool Settled(cNTPBackend* ntp) {
    return WaitFor([&] {
      QCoreApplication::sendPostedEvents();
      return ntp->PendingZoneLevel() < 0;
    });
  }
  void MakeProbe() {
    // A remote object is addressed as the unit's address, a slash and the object's name. The byte
    // arrays are kept as locals because the link calls below take pointers into them.
    const QByteArray manager = (sUnit->Address() + QStringLiteral("/Date Time Manager")).toLatin1();
    const QByteArray servers = (sUnit->Address() + QStringLiteral("/NTP Servers")).toLatin1();
    cSyscallLocker lock;
    mProbe.reset(new cRecordingObject("Clock Probe", 4));
    for (VX_NET_DATA_SCALE p : {4096, 4097, 4098})
      QueueParameterLink(manager.constData(), p, "Clock Probe", p, true, p != 4098);
    // The probe's own 4096 already mirrors the manager's NTP switch, so the server list gets the
    // next free number, 4099.
    QueueParameterLink(servers.constData(), 4096, "Clock Probe", 4099, true, true);
  }
  // The probe's last value of a parameter once it satisfies check.
  bool ProbeSees(VX_NET_DATA_SCALE p, const std::function<bool(const tBytes&)>& check) {
    // Judges the latest value, so a first value that is soon replaced does not fail the wait; with
    // nothing received it goes on waiting.
    return WaitFor([&] {
      const auto got = mProbe->Received(p);
      return !got.empty() && check(got.back().mPayload);
    });
  }
  // Reconnects with a fresh PC session; the new main unit's clock decision taken.
  cNTPBackend* Reconnect() {
    // Emptied first because reset(new ...) would build the new session while the old one still
    // existed. Units and backends fetched from the old session must not be used after this.
    mPC.reset();
    mPC.reset(new nConnectedPC::cPCSession());
    if (!mPC->WaitListed(sUnit->Name())) return nullptr;
    cUnitManager* unit = mPC->Connect(sUnit->Name());
    if (!Ready(unit)) return nullptr;
    cNTPBackend* ntp = unit->mirror()->ntpBackend();
    return WaitFor([&] { return ntp->ClockDecided(); }) ? ntp : nullptr;
  }

  tOwned<cRecordingObject> mProbe;
};

TEST_F(ClockOnAUnit, ZoneServersAndNtpReachTheUnitAndEveryPage) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_TRUE(Ready(unit));
  cNTPBackend* ntp = unit->mirror()->ntpBackend();

  // The unit's own zone directories.
  const int europe = ntp->firstLevelZones().indexOf(QStringLiteral("Europe"));
  // Must be above 0: index 0 is "None" and -1 means not found. On the second level, which has no
  // "None", 0 is a proper hit.
  ASSERT_GT(europe, 0) << ntp->firstLevelZones().join(',').toStdString();
  EXPECT_FALSE(ntp->firstLevelZones().contains(QStringLiteral("posix")));
  ntp->setFirstLevelZoneSelected(europe);
  // A choice written while a request is pending is dropped, so each level has to settle before the
  // next is chosen.
  ASSERT_TRUE(Settled(ntp));
  const int paris = ntp->secondLevelZones().indexOf(QStringLiteral("Paris"));
  ASSERT_GE(paris, 0);
  EXPECT_FALSE(ntp->secondLevelZonesUseCombo());
  ntp->setSecondLevelZoneSelected(paris);
  ASSERT_TRUE(Settled(ntp));
  EXPECT_TRUE(ntp->timeZoneChangesPending());
  ntp->applyNTPChanges(QStringLiteral("127.0.0.1"), QString(), QString());
  ntp->setNtpEnabled(true);
  EXPECT_FALSE(ntp->timeZoneChangesPending());
  // An exchange with the unit after the writes, so that they have been dealt with before the probe
  // links and is given the values.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  // Byte for byte on the unit: a client linked now is given what the unit holds.
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  EXPECT_TRUE(ProbeSees(4097, [](const tBytes& b) { return b == BytesOf(QByteArray("Europe/Paris", 13)); }));
  EXPECT_TRUE(ProbeSees(4096, [](const tBytes& b) { return b == tBytes{1}; }));
  // Nine characters and three NULs: besides the address this checks that padding follows it and no
  // further server name.
  EXPECT_TRUE(ProbeSees(4099, [](const tBytes& b) {
    return b.size() == 768 && tBytes(b.begin(), b.begin() + 12) == BytesOf(QByteArray("127.0.0.1\0\0\0", 12));
  }));

  // The client's servers reach the page at once; its zone (which the unit does not pass
  // on to other clients) the next page that links.
  {
    QByteArray list("10.1.2.3\0ntp.example\0", 21);
    list.append(QByteArray(768 - list.size(), '\0'));
    // The methods are the probe's own parameter numbers. The links from MakeProbe() carry 4099 to
    // the list on "NTP Servers" and 4097 to the manager's zone.
    cVIDurMessage servers = MakeMessage(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4099, BytesOf(list));
    cVIDurMessage zone = MakeMessage(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4097, BytesOf(QByteArray("Asia/Tokyo", 11)));
    cSyscallLocker lock;
    mProbe->InformOtherObjects(servers);
    mProbe->InformOtherObjects(zone);
  }
  ASSERT_TRUE(WaitFor([&] { return ntp->server1() == QStringLiteral("10.1.2.3"); }));
  EXPECT_EQ(ntp->server2(), QStringLiteral("ntp.example"));
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));

  // A second PC shows the unit's settings.
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(other));
  cNTPBackend* otherNTP = other->mirror()->ntpBackend();
  cDateTimeUIManager* clock = other->mirror()->dateTimeManager();
  // The zone and servers come from the probe, while the switch is still on from the first page;
  // with a zone and a first server NTP counts as configured.
  EXPECT_TRUE(WaitFor([&] {
    return otherNTP->timeZone() == QStringLiteral("Asia - Tokyo") && otherNTP->server1() == QStringLiteral("10.1.2.3") &&
           otherNTP->ntpEnabled() && otherNTP->ntpConfigured();
  }));
  ASSERT_TRUE(Settled(otherNTP));
  EXPECT_EQ(otherNTP->secondLevelZoneString(), QStringLiteral("Tokyo"));
  EXPECT_FALSE(otherNTP->timeZoneChangesPending());

  // The clock set in the unit's zone (nine hours ahead, no summer time) reads back, polled
  // as the page polls it.
  clock->setLiveUpdatesActive(true);
  // Nine hours ahead is -9 * 3600 = -32400. The wait has to come before the set, which uses this
  // offset to get to UTC; an older offset would send a wrong time.
  ASSERT_TRUE(WaitFor([&] { return clock->UTCSecondOffset() == -32400; }));
  clock->setUnitDateTimeTZ(2030, 1, 2, 3, 4, 5);
  ASSERT_TRUE(WaitFor([&] { return !other->isBusy() && clock->year() == 2030; }));
  EXPECT_EQ(clock->month(), 1);
  EXPECT_EQ(clock->day(), 2);
  EXPECT_EQ(clock->hour(), 3);
  EXPECT_EQ(clock->minute(), 4);
  // 03:04:05 on 2 January less nine hours is 18:04:05 on 1 January. The seconds are left out
  // because the unit's clock runs on; starting at 5, the minute holds for another 55 seconds.
  EXPECT_TRUE(clock->unitUTCTimeString().startsWith(QStringLiteral("Tue Jan 1 18:04:")))
      << clock->unitUTCTimeString().toStdString();
  // Puts the unit back to the PC's time after the jump to 2030, so that it doesn't look out of
  // step in later tests.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  clock->setUnitDateTimeUTC(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                            now.time().minute(), now.time().second());
  ASSERT_TRUE(WaitFor([&] { return !other->isBusy() && clock->year() == now.date().year(); }));

  // "Try NTP Now" ends with the simulated board's failure.
  otherNTP->forceNTPUpdateAttempt();
  EXPECT_TRUE(otherNTP->isAttemptingNTPSync());
  ASSERT_TRUE(WaitFor([&] { return !otherNTP->isAttemptingNTPSync(); }));
  EXPECT_TRUE(otherNTP->hasAttemptedNTPSync());
  EXPECT_FALSE(otherNTP->lastAttemptedNTPSyncSuccess());
  EXPECT_EQ(otherNTP->lastAttemptedNTPSyncError().trimmed(), QStringLiteral("ntpd: not available on simulated board"));
  EXPECT_EQ(otherNTP->lastSuccessfulNTPSyncTime(), QStringLiteral("No successes since boot"));

  // Back to no zone and NTP off for the other tests of this unit.
  otherNTP->setFirstLevelZoneSelected(0);
  // With "None" chosen and no server, the apply sends an empty zone and list and also turns NTP
  // off, as it is no longer configured.
  otherNTP->applyNTPChanges(QString(), QString(), QString());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
}

TEST_F(ClockOnAUnit, AUnitClockThreeMinutesOffIsFlaggedAtConnectionOneMinuteOffIsNot) {
  struct sCase {
    int offSeconds;
    bool flagged;
  };
  ASSERT_TRUE(Ready(mPC->Connect(sUnit->Name())));
  // The cases lie on either side of the 120-second limit, with a minute to spare for the time that
  // setting and reconnecting take.
  for (const sCase& c : {sCase{180, true}, sCase{60, false}}) {
    // Fetched anew in each round because Reconnect() has replaced the session that the earlier
    // pointers came from.
    cUnitManager* unit = mPC->MainUnit();
    cDateTimeUIManager* clock = unit->mirror()->dateTimeManager();
    const QDateTime target = QDateTime::currentDateTimeUtc().addSecs(c.offSeconds);
    clock->setUnitDateTimeUTC(target.date().year(), target.date().month(), target.date().day(),
                              target.time().hour(), target.time().minute(), target.time().second());
    ASSERT_TRUE(WaitFor([&] { return !unit->isBusy(); }));
    // A backend decides once, at its first comparison, so the changed clock can be judged by a new
    // connection alone.
    cNTPBackend* ntp = Reconnect();
    ASSERT_NE(ntp, nullptr);
    EXPECT_EQ(ntp->SyncFlagged(), c.flagged) << c.offSeconds;
  }
  // The unit clock back to the PC's.
  cUnitManager* unit = mPC->MainUnit();
  cDateTimeUIManager* clock = unit->mirror()->dateTimeManager();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  clock->setUnitDateTimeUTC(now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
                            now.time().minute(), now.time().second());
  ASSERT_TRUE(WaitFor([&] { return !unit->isBusy(); }));
}

using nQmlHarness::Colours;

TEST_F(ClockOnAUnit, ThePageAsAUserMeetsIt) {
  // The page alone, as its slot shows it.
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("clock"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& main = *window;
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  cNTPBackend* ntp = unit->mirror()->ntpBackend();
  // Another PC watches the unit clock.
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(other));
  cDateTimeUIManager* watcher = other->mirror()->dateTimeManager();
  // Polling keeps this session's view of the unit clock current, so the test can see the page's
  // changes from outside the page.
  watcher->setLiveUpdatesActive(true);

  ASSERT_NE(main.WaitShown(QStringLiteral("clockPage")), nullptr);
  // The test has not switched this on for the page's own unit: showing the page does it.
  EXPECT_TRUE(unit->mirror()->dateTimeManager()->liveUpdatesActive());
  ASSERT_TRUE(main.Choose(QStringLiteral("zoneFirstLevel"), QStringLiteral("Indian")));
  ASSERT_TRUE(Settled(ntp));
  ASSERT_TRUE(main.Choose(QStringLiteral("zoneSecondLevel"), QStringLiteral("Maldives")));
  ASSERT_TRUE(Settled(ntp));
  QQuickItem* server = main.WaitShown(QStringLiteral("ntpServer1"));
  ASSERT_NE(server, nullptr);
  // The click gives the field the focus, and the keys then pass through its normal input handling,
  // which setting the text property would skip.
  main.Click(server);
  for (char c : std::string("127.0.0.1")) QTest::keyClick(main.Window(), c);
  ASSERT_EQ(server->property("text").toString(), QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("ntpApply")));
  ASSERT_TRUE(WaitFor([&] { return ntp->timeZone() == QStringLiteral("Indian - Maldives"); }));

  // The unit holds them: a client linked now is given them.
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
  MakeProbe();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  // 15 characters and the NUL: the unit stores the path with its slash, not the " - " form shown
  // on the page.
  EXPECT_TRUE(ProbeSees(4097, [](const tBytes& b) { return b == BytesOf(QByteArray("Indian/Maldives", 16)); }));
  EXPECT_TRUE(ProbeSees(4099, [](const tBytes& b) {
    return b.size() == 768 && tBytes(b.begin(), b.begin() + 10) == BytesOf(QByteArray("127.0.0.1", 10));
  }));

  // One hour on, as the other PC sees it.
  ASSERT_TRUE(main.ClickShown(QStringLiteral("clockPlusHour")));
  // Gives the seconds from the unit's time to the PC's, so a unit that is ahead yields a negative
  // number. The text has no zone mark and is parsed as local time; its date and time are therefore
  // taken over unchanged into a UTC value.
  auto aheadBy = [&] {
    const QDateTime utc = QDateTime::fromString(watcher->unitUTCTimeString(), Qt::TextDate);
    return utc.isValid() ? QDateTime(utc.date(), utc.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()) : 0;
  };
  // One hour ahead is about -3600, and adding 3600 brings it near 0. The minute of tolerance
  // covers the polling interval and the steps in between.
  EXPECT_TRUE(WaitFor([&] { return std::llabs(aheadBy() + 3600) < 60; })) << aheadBy();
  // Waits for a frame before the shot, so that the picture is of the page as it now stands.
  ASSERT_TRUE(main.NextFrame());
  const QImage shot = main.Save(QStringLiteral("clock_page.png"));
  // A blank window has hardly any distinct colours, so more than 8 shows that the page was really
  // drawn.
  EXPECT_GT(Colours(shot), 8) << "blank screenshot";
  ASSERT_TRUE(main.ClickShown(QStringLiteral("clockMinusHour")));
  // Taking the hour back also leaves the unit's clock near the PC's for the tests that follow.
  EXPECT_TRUE(WaitFor([&] { return std::llabs(aheadBy()) < 60; })) << aheadBy();

  // Back to no zone for the other tests of this unit.
  ntp->setFirstLevelZoneSelected(0);
  ntp->applyNTPChanges(QString(), QString(), QString());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sUnit->Address()));
}
