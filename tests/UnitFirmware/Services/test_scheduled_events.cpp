// "Scheduled Events Manager": message forms, status, battery-backed storage and firing
// driven by a hand-set clock (and once through "Date Time Manager" 256).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "DateTimeDriver.h"
#include "DateTimeManager.h"
#include "NonVolatileStorage.h"
#include "ScheduledEvents/ScheduledEventManager.h"
#include "ServicesTestSupport.h"
#include "TraceCapture.h"
#include "UnitFirmware/UnitServicesTestSupport.h"

namespace {

// These tests drive a scheduled event manager through the messages a client sends it and through a
// clock set by hand. An sEvent builds the message bytes, SetEvent sends them to one of 50 event
// slots, and At moves the clock, runs one evaluation and returns what the requester received
// meanwhile. Events live in a storage file shared by successive managers, so a test can rebuild
// the manager to act out a restart. Storage, date and time driver and manager are built in that
// order and dropped in reverse, since the later ones are handed the earlier ones.
typedef cScheduledEventManager cManager;

// The tests' own picture of one event, kept apart from cScheduledEvent so that expected bytes do
// not come from the code under test. As it stands it is active and repeating at 00:00:00 but has
// no weekday, and the tests rely on such an event staying silent until On() gives it a day.
struct sEvent {
  UBYTE active = 1;
  UBYTE once = 0;
  UBYTE action = 1;
  UWORD number = 0;
  UBYTE channel = 4;
  UBYTE mode = 0;
  // The parentheses matter: they give seven zero days, where a braced {7, 0} would give a two-byte
  // list.
  std::vector<UBYTE> days = std::vector<UBYTE>(7, 0);
  UBYTE hour = 0, minute = 0, second = 0;

  // The weekday must be 1 to 7, because it is not checked before it indexes the vector. The
  // reference returned lets calls be chained, so On(1).On(7) sets bytes 0 and 6.
  sEvent& On(int weekday) {  // 1 Monday .. 7 Sunday
    days[size_t(weekday - 1)] = 1;
    return *this;
  }
  sEvent& At(int h, int m, int s) {
    hour = UBYTE(h);
    minute = UBYTE(m);
    second = UBYTE(s);
    return *this;
  }
  // Each version adds one byte before the days: version 1 has 16 bytes, version 2 adds the channel
  // for 17, version 3 adds the mode for 18. The number goes high byte first, so 300 becomes 1, 44.
  tBytes Message(int version = 3) const {
    tBytes bytes{UBYTE(version), active, once, action, UBYTE(number >> 8), UBYTE(number & 0xFF)};
    if (version >= 2) bytes.push_back(channel);
    if (version >= 3) bytes.push_back(mode);
    bytes.insert(bytes.end(), days.begin(), days.end());
    bytes.insert(bytes.end(), {hour, minute, second});
    return bytes;
  }
};

sEvent Scene(UWORD scene) {
  sEvent e;
  e.action = 1;
  e.number = scene;
  return e;
}

// 2024-01-15 is a Monday.
qint64 Utc(int day, int h, int m, int s) {
  // The explicit UTC keeps the result independent of the host's zone. Day 16 is then the Tuesday
  // and day 22 the next Monday.
  return QDateTime(QDate(2024, 1, day), QTime(h, m, s), Qt::UTC).toMSecsSinceEpoch();
}

class ScheduledEventsTest : public cServicesFixture {
 protected:
  void SetUp() override {
    cServicesFixture::SetUp();
    mZoneInfo.reset(new cSystemZoneInfo());  // after the fixture reset the file locations
    mClock.mNow = Utc(15, 7, 0, 0);
    mStoragePath = Path("NonVolatileRamFile");
    MakeStorage(false);
    mDriver.reset(new cDateTimeDriver(mStorage.get()));
    SetZone("UTC");
    MakeManager();
  }
  // Users go before what they use: the manager was given the storage and the driver, and the
  // driver was given the storage.
  void TearDown() override {
    mManager.reset();
    mDriver.reset();
    mStorage.reset();
    mZoneInfo.reset();
    cServicesFixture::TearDown();
  }
  // With reset false the file's earlier contents are taken up again; with reset true a stored
  // event is gone afterwards.
  void MakeStorage(bool reset) { mStorage.reset(new cNonVolatileStorageManager(mStoragePath, 8192, reset, true)); }
  // A new manager over the same battery-backed file (as after a restart).
  void MakeManager() {
    // Dropped on its own line because reset(new ...) builds the new object before it deletes the
    // old one, which would leave two managers on the same storage for a moment.
    mManager.reset();
    mManager.reset(new cManager("Scheduled Events Manager", *mStorage, mDriver.get()));
    // 5146 and 5147 are the methods under which the requester gets scene recalls and playbacks, so
    // a test can tell them apart. Subscriptions end with the manager and are therefore made anew
    // here.
    Subscribe(mManager.get(), cManager::P_SCENE_RECALL, 5146);
    Subscribe(mManager.get(), cManager::P_PLAYBACK, 5147);
  }
  void SetZone(const std::string& zone) {
    Send(mDriver->GetDateTimeManager(), cDateTimeManager::P_TIME_ZONE, Terminated(zone));
  }
  // Event i is method 4096 + i. This always sends version 3, and it drops whatever messages Send
  // returns.
  void SetEvent(int index, const sEvent& event) {
    Send(mManager.get(), 4096 + VX_NET_DATA_SCALE(index), event.Message());
  }
  // One evaluation: 25 action ticks.
  void Evaluate() {
    // A single tick is not enough to look at the clock, so a full evaluation's worth is run.
    // Draining afterwards delivers the posted messages before the caller counts them.
    for (int i = 0; i < cManager::TICKS_PER_EVALUATION; ++i) mManager->ActionTick();
    Drain();
  }
  // Evaluates with the clock at a UTC time; returns what the requester received meanwhile.
  std::vector<sRecordedMessage> At(qint64 utcMs) {
    // The requester's record only grows during a test, so the count taken here marks where this
    // evaluation's messages begin.
    const size_t before = mRequester->ReceivedCount();
    mClock.mNow = utcMs;
    Evaluate();
    std::vector<sRecordedMessage> all = mRequester->Received();
    return std::vector<sRecordedMessage>(all.begin() + long(before), all.end());
  }

  cTestClock mClock;
  std::unique_ptr<cSystemZoneInfo> mZoneInfo;
  QString mStoragePath;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  std::unique_ptr<cDateTimeDriver> mDriver;
  tOwned<cManager> mManager;
};

}  // namespace

// ---------------------------------------------------------------------------
// Message forms

TEST_F(ScheduledEventsTest, EventVersionsAreReadAndRepliedInVersionThree) {
  sEvent e = Scene(300);
  e.action = 2;
  e.channel = 2;
  e.mode = 1;
  e.On(1).On(7).At(23, 59, 58);
  struct sCase {
    int mVersion;
    UBYTE mChannel;
    // Fields a version does not carry must come out as 4 and 0, not as the 2 and 1 set in the
    // event above: version 1 lacks both, version 2 lacks only the mode.
    UBYTE mMode;
  } cases[] = {{1, 4, 0}, {2, 2, 0}, {3, 2, 1}};
  for (const sCase& c : cases) {
    // Overwrites what the previous case stored, so that a refused message could not pass on old
    // values.
    SetEvent(7, Scene(0));
    Send(mManager.get(), 4096 + 7, e.Message(c.mVersion));
    const cScheduledEvent& stored = mManager->GetEvent(7);
    EXPECT_EQ(stored.mPlaybackChannel, c.mChannel) << c.mVersion;
    EXPECT_EQ(stored.mPlaybackTrackMode, c.mMode) << c.mVersion;
    EXPECT_EQ(stored.mNumber, 300) << c.mVersion;
    sEvent expected = e;
    expected.channel = c.mChannel;
    expected.mode = c.mMode;
    const tBytes status = Reply(mManager.get(), M_ALL_GET_CURRENT_STORE);
    // One version byte and 50 events of 18 bytes: 1 + 50 * 18 = 901.
    ASSERT_EQ(status.size(), 901u);
    EXPECT_EQ(status[0], 1);
    // Event 7 takes bytes 127 to 144. It comes back in version 3 whatever version it was sent in.
    EXPECT_EQ(tBytes(status.begin() + 1 + 7 * 18, status.begin() + 1 + 8 * 18), expected.Message()) << c.mVersion;
  }
  // Unused events read back as reset events: channel 4.
  const tBytes status = Reply(mManager.get(), M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(tBytes(status.begin() + 1, status.begin() + 19),
            (tBytes{3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A link with sync is sent the event at once.
  Subscribe(mManager.get(), 4096 + 7, 5007, true);
  ASSERT_EQ(ReceivedWithMethod(5007).size(), 1u);
  EXPECT_EQ(ReceivedWithMethod(5007)[0].mPayload, e.Message());
}

TEST_F(ScheduledEventsTest, BadEventMessagesChangeAndForwardNothing) {
  const sEvent good = Scene(9).On(1).At(9, 0, 0);
  SetEvent(3, good);
  cRecordingObject other("Other client");
  // A second client, listed directly and without sync, so it hears only of accepted changes to
  // event 3.
  mManager->AddObjectToInformList(0, other.GetHandle(), 6003, 4096 + 3, 0, 0, false);
  const tBytes v3 = Scene(10).On(2).Message();
  const tBytes v1 = Scene(10).Message(1);
  struct sCase {
    const char* mWhat;
    tBytes mPayload;
    const char* mTrace;
  } cases[] = {
      {"version 4", Concat({4}, tBytes(v3.begin() + 1, v3.end())), "Version Mismatch"},
      {"version 0", Concat({0}, tBytes(v3.begin() + 1, v3.end())), "Version Mismatch"},
      {"version 3 with 17 bytes", tBytes(v3.begin(), v3.end() - 1), "status version 3 of 17 bytes refused"},
      {"version 1 with 15 bytes", tBytes(v1.begin(), v1.end() - 1), "status version 1 of 15 bytes refused"},
      {"empty", {}, "status version 0 of 0 bytes refused"},
  };
  for (const sCase& c : cases) {
    cTraceCapture traces;
    Send(mManager.get(), 4096 + 3, c.mPayload);
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mWhat;
    EXPECT_EQ(mManager->GetEvent(3).mNumber, 9) << c.mWhat;
  }
  // Anything wrongly forwarded would still be queued, so it has to be delivered before the count
  // of zero means something.
  Drain();
  EXPECT_EQ(other.ReceivedCount(), 0u);
  // A good one is stored and passed on unchanged.
  Send(mManager.get(), 4096 + 3, Scene(11).On(1).Message(1));
  Drain();
  ASSERT_EQ(other.ReceivedCount(), 1u);
  // Forwarding passes on the 16 bytes of version 1 as received, unlike the status reply, which
  // turns events into version 3.
  EXPECT_EQ(other.Received()[0].mPayload, Scene(11).On(1).Message(1));
  {
    // The other client is a local object and dies before the fixture drops the manager, so it must
    // leave the inform lists first. The inner block releases the lock again before that destructor
    // runs.
    cSyscallLocker lock;
    mManager->RemoveObjectFromInformLists(0, other.GetHandle());
  }
}

TEST_F(ScheduledEventsTest, StatusReplacesChangedEventsOnlyWhenWhole) {
  SetEvent(0, Scene(1).On(1).At(8, 0, 0));
  Subscribe(mManager.get(), 4096 + 0, 5000);
  Subscribe(mManager.get(), 4096 + 1, 5001);
  Subscribe(mManager.get(), 4096 + 49, 5049);

  // Version 2 of the status, and a status one event short: nothing changes.
  tBytes status{1};
  for (int i = 0; i < 50; ++i) status = Concat(status, Scene(UWORD(100 + i)).Message());
  tBytes wrongVersion = status;
  wrongVersion[0] = 2;
  cTraceCapture traces;
  EXPECT_TRUE(Send(mManager.get(), M_ALL_SET_CURRENT_STORE, wrongVersion).empty());
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 2"));
  // Without the last 18 bytes 883 are left, which is exactly 49 whole events. They must not be
  // applied one by one before the missing one is noticed, so event 0 still holds scene 1 below.
  EXPECT_TRUE(Send(mManager.get(), M_ALL_SET_CURRENT_STORE, tBytes(status.begin(), status.end() - 18)).empty());
  EXPECT_TRUE(traces.Contains("status version 1 of 883 bytes refused"));
  EXPECT_EQ(mManager->GetEvent(0).mNumber, 1);
  EXPECT_EQ(mManager->GetEvent(49).mNumber, 0);

  // A bad version byte gives a reset event; the next event is read one byte on.
  tBytes shifted{1, 9};
  // Odd events use 17 bytes and even ones 18, so the reader has to advance by each event's own
  // length. The whole status is then 2 + 25 * 17 + 24 * 18 = 859 bytes, and is accepted although
  // it is shorter than 901.
  for (int i = 1; i < 50; ++i) shifted = Concat(shifted, Scene(UWORD(100 + i)).Message(i % 2 ? 2 : 3));
  std::vector<sRecordedMessage> informs = Send(mManager.get(), M_ALL_SET_CURRENT_STORE, shifted);
  EXPECT_EQ(mManager->GetEvent(0), cScheduledEvent());
  EXPECT_EQ(mManager->GetEvent(1).mNumber, 101);
  // The last event shows that the reader kept in step through all the mixed lengths.
  EXPECT_EQ(mManager->GetEvent(49).mNumber, 149);
  ASSERT_EQ(informs.size(), 3u);  // only the subscribed events that changed
  EXPECT_EQ(informs[0].mMethod, 5000u);
  EXPECT_EQ(informs[0].mPayload, (tBytes{3, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(informs[1].mMethod, 5001u);
  EXPECT_EQ(informs[2].mMethod, 5049u);
  // The same status again informs nothing.
  EXPECT_TRUE(Send(mManager.get(), M_ALL_SET_CURRENT_STORE, shifted).empty());
}

TEST_F(ScheduledEventsTest, EventsSurviveARestartAndWrongSentinelsResetThem) {
  SetEvent(12, Scene(77).On(3).At(6, 30, 0));
  // The manager and the driver must be gone before MakeStorage replaces the storage they were
  // given.
  mManager.reset();
  mDriver.reset();
  MakeStorage(false);
  mDriver.reset(new cDateTimeDriver(mStorage.get()));
  MakeManager();
  EXPECT_EQ(mManager->GetEvent(12).mNumber, 77);
  EXPECT_EQ(mManager->GetEvent(12).mMinute, 30);

  mManager.reset();
  mDriver.reset();
  MakeStorage(true);
  mDriver.reset(new cDateTimeDriver(mStorage.get()));
  MakeManager();
  EXPECT_EQ(mManager->GetEvent(12), cScheduledEvent());
  // A merely zeroed event would have channel 0; a reset one has 4.
  EXPECT_EQ(mManager->GetEvent(12).mPlaybackChannel, 4u);
}

// ---------------------------------------------------------------------------
// Firing

TEST_F(ScheduledEventsTest, EqualTimesFireTheLowestIndexOnly) {
  sEvent play = Scene(7).On(1).At(8, 0, 0);
  play.action = 2;
  play.channel = 2;
  play.mode = 1;
  // Stored before event 3 on purpose, so that a choice by order of saving would show up as a wrong
  // result.
  SetEvent(5, play);
  SetEvent(3, Scene(12).On(1).At(8, 0, 0));
  SetEvent(4, Scene(13).On(2).At(8, 0, 0));  // Tuesday only

  EXPECT_TRUE(At(Utc(15, 7, 59, 59)).empty());
  // The evaluation one second early has already picked the next event, and index 3 wins over 5 at
  // the same time.
  EXPECT_EQ(mManager->GetNextEventIndex(), 3);
  std::vector<sRecordedMessage> fired = At(Utc(15, 8, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mMethod, 5146u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 12}));
  EXPECT_TRUE(At(Utc(15, 8, 0, 0) + 400).empty());  // the same second again
  EXPECT_TRUE(At(Utc(15, 8, 0, 1)).empty());
  EXPECT_TRUE(At(Utc(15, 9, 0, 0)).empty());

  // Tuesday: the playback of event 5 does not run, event 4 recalls scene 13.
  EXPECT_TRUE(At(Utc(16, 0, 0, 0)).empty());
  fired = At(Utc(16, 8, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 13}));

  // Next Monday with event 3 gone: the playback.
  SetEvent(3, Scene(12));
  EXPECT_TRUE(At(Utc(22, 7, 0, 0)).empty());
  fired = At(Utc(22, 8, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mMethod, 5147u);
  // Playback sends channel, mode and then the number in two bytes: 2, 1 and 0, 7.
  EXPECT_EQ(fired[0].mPayload, (tBytes{2, 1, 0, 7}));
}

TEST_F(ScheduledEventsTest, OnceEventIsDeactivatedAndInformed) {
  sEvent mail = Scene(0).On(1).At(7, 30, 0);
  // Action 3 shows only as a trace, so the one message received must be the inform about the
  // changed event.
  mail.action = 3;
  mail.once = 1;
  SetEvent(20, mail);
  Subscribe(mManager.get(), 4096 + 20, 5020);
  cTraceCapture traces;
  const std::vector<sRecordedMessage> got = At(Utc(15, 7, 30, 0));
  EXPECT_TRUE(traces.Contains("EMAIL SYSTEM: Scheduled email of logs requested"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mMethod, 5020u);
  sEvent inactive = mail;
  inactive.active = 0;
  EXPECT_EQ(got[0].mPayload, inactive.Message());
  // Stored inactive: a week later nothing fires, also after a restart.
  mManager.reset();
  MakeManager();
  EXPECT_EQ(mManager->GetEvent(20).mActive, 0);
  // An evaluation ahead of the due time, so that a still active event would be picked for this
  // Monday and then fire at 07:30.
  At(Utc(22, 7, 0, 0));
  // The capture still holds the trace of the first firing, which would make the last check fail.
  traces.Clear();
  At(Utc(22, 7, 30, 0));
  EXPECT_FALSE(traces.Contains("EMAIL SYSTEM"));
}

TEST_F(ScheduledEventsTest, ClockJumpsFireOnlyWhatTheDayStillOwes) {
  SetEvent(0, Scene(1).On(1).At(9, 0, 0));
  SetEvent(1, Scene(2).On(1).At(10, 0, 0));
  SetEvent(2, Scene(3).On(1).At(12, 0, 0));
  At(Utc(15, 8, 0, 0));
  // Forward past two events of the day: the first fires late, the second is passed over.
  std::vector<sRecordedMessage> fired = At(Utc(15, 10, 30, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 1}));
  // After the late firing the search goes on from 10:30, so the 10:00 event is already behind it
  // and noon is next.
  EXPECT_EQ(mManager->GetNextEventIndex(), 2);
  // Across midnight to a day without events: yesterday's noon event does not follow.
  EXPECT_TRUE(At(Utc(16, 13, 0, 0)).empty());
  // An index of -1 means that no event is left for the day.
  EXPECT_EQ(mManager->GetNextEventIndex(), -1);
  // Back to Monday morning: the search starts again and the events fire again.
  EXPECT_TRUE(At(Utc(15, 8, 59, 59)).empty());
  fired = At(Utc(15, 9, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 1}));
}

TEST_F(ScheduledEventsTest, ZoneChangeBackRepeatsTheHour) {
  SetEvent(0, Scene(5).On(1).At(8, 0, 0));
  SetZone("Europe/Berlin");                                    // UTC+1 in January
  std::vector<sRecordedMessage> fired = At(Utc(15, 7, 0, 0));  // 08:00 in Berlin
  ASSERT_EQ(fired.size(), 1u);
  // This is 08:00:30 in Berlin, so the change of zone below takes local time back past an event
  // that has fired.
  At(Utc(15, 7, 0, 30));
  SetZone("Europe/London");  // local time goes back to 07:00:30
  EXPECT_TRUE(At(Utc(15, 7, 0, 31)).empty());
  // The event is next again although it already fired this Monday: what counts is local time, not
  // a mark on the event. London has no offset in January, so 08:00 there is 08:00 UTC.
  EXPECT_EQ(mManager->GetNextEventIndex(), 0);
  fired = At(Utc(15, 8, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 5}));
}

TEST_F(ScheduledEventsTest, SavingTakesTheLastTimeFromTheConfiguredZone) {
  // 17:00 in Tokyo while the host's own zone may say 08:00: a saved noon event is past.
  SetZone("Asia/Tokyo");
  At(Utc(15, 8, 0, 0));
  SetEvent(0, Scene(1).On(1).At(12, 0, 0));
  // Noon lies before 17:00, so nothing is next. Measured from 08:00 it would still lie ahead and
  // be picked.
  EXPECT_EQ(mManager->GetNextEventIndex(), -1);
  EXPECT_TRUE(At(Utc(15, 8, 0, 1)).empty());
  tBytes status{1};
  // The same check for the other way of saving, a whole status. Only event 1 has a weekday in it,
  // so event 0 is silenced too.
  for (int i = 0; i < 50; ++i) status = Concat(status, (i == 1 ? Scene(2).On(1).At(12, 30, 0) : Scene(0)).Message());
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(mManager->GetNextEventIndex(), -1);
  EXPECT_TRUE(At(Utc(15, 8, 0, 2)).empty());
  // 18:00 Tokyo event later that day fires in Tokyo time.
  SetEvent(2, Scene(3).On(1).At(18, 0, 0));
  EXPECT_TRUE(At(Utc(15, 8, 59, 59)).empty());
  const std::vector<sRecordedMessage> fired = At(Utc(15, 9, 0, 0));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 3}));
}

TEST_F(ScheduledEventsTest, DateTimeManagerSetsTheClockThatFiresTheEvent) {
  SetZone("");  // the process's own local time, as "Date Time Manager" 256 sets it
  const QDate monday(2024, 1, 15);
  SetEvent(0, Scene(42).On(1).At(6, 0, 0));
  auto setLocal = [&](int h, int m, int s) {
    // The year goes high byte first: 2024 is sent as 7, 232, followed by month, day, hour, minute
    // and second.
    Send(mDriver->GetDateTimeManager(), cDateTimeManager::M_SET_DATE_TIME,
         {UBYTE(2024 >> 8), UBYTE(2024 & 0xFF), 1, UBYTE(monday.day()), UBYTE(h), UBYTE(m), UBYTE(s)});
  };
  setLocal(5, 59, 59);
  const size_t before = mRequester->ReceivedCount();
  // Evaluate and not At(), because At() would overwrite the clock that the message has just set.
  Evaluate();
  EXPECT_TRUE(ReceivedWithMethod(5146, before).empty());
  setLocal(6, 0, 0);
  Evaluate();
  // Counted from before the first evaluation, so exactly one recall came out of both.
  const std::vector<sRecordedMessage> fired = ReceivedWithMethod(5146, before);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].mPayload, (tBytes{0, 42}));
}

#ifndef ZMX_PC_BUILD
TEST_F(ScheduledEventsTest, SixtyFourChannelUnitResyncsFromTheBoardClockAtTwoWithoutNtp) {
  // The base driver has no board clock to read, so a resync shows as its trace.
  struct sCase {
    eUnitFamily mFamily;
    bool mNTP;
    bool mResync;
  } cases[] = {{UNIT_FAMILY_VOSKER, false, true}, {UNIT_FAMILY_VOSKER, true, false}, {UNIT_FAMILY_BRINDEL, false, false}};
  for (const sCase& c : cases) {
    cFileLocations::SetUnitFamily(c.mFamily);
    Send(mDriver->GetDateTimeManager(), cDateTimeManager::P_NTP_ENABLED, {UBYTE(c.mNTP ? 1 : 0)});
    // From the second case on this also takes the clock back from 02:00:01, so that every case
    // passes two o'clock anew.
    At(Utc(15, 1, 59, 59));
    cTraceCapture traces;
    At(Utc(15, 2, 0, 0));
    EXPECT_EQ(traces.Contains("Hardware clock time is invalid"), c.mResync) << int(c.mFamily) << c.mNTP;
    At(Utc(15, 2, 0, 1));
    // The capture spans both evaluations, so a count of 1 shows that the second after two does not
    // resync again.
    EXPECT_EQ(traces.Count("Hardware clock time is invalid"), c.mResync ? 1 : 0);
  }
}
#endif
