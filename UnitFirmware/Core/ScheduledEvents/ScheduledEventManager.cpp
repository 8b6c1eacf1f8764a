/*
 * Keeps the events in memory with a raw copy in storage, and remembers the index of the next one
 * due today. ActionTick compares that event with the clock, fires it through ActionEvent and
 * searches for the following one. A changed event must be stored, announced and followed by a new
 * search, because mNextEvent is only as good as the events it was chosen from. Status and
 * single-event messages share the event layout, and both are read into copies first.
 */
#include "ScheduledEventManager.h"

#include <QTime>
#include <climits>
#include <cstring>

#include "DateTimeDriver.h"
#include "DateTimeManager.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cScheduledEventManager::EMAIL_REQUEST_LOGS_STRING =
    "EMAIL SYSTEM: Scheduled email of logs requested";

namespace {

const int EVENT_STORE_SIZE = int(sizeof(cScheduledEvent));

// One row covers all fifty events. The two output parameters, 4146 and 4147, have no row: they
// only send to what is linked to them.
const sParameterRow EVENT_PARAMETERS[] = {
    {cScheduledEventManager::P_FIRST_EVENT, cScheduledEventManager::NUMBER_OF_EVENTS, 0, 0, 0, 0, 0, PARAMETER_BYTES,
     PARAMETER_SETTABLE},
};
const cParameterTable EVENT_TABLE(EVENT_PARAMETERS);

// One event with its version byte; an unknown version is traced and the event left as it is.
void EventLayout(cStatusCodec& codec, cScheduledEvent& event) {
  UBYTE version = cScheduledEvent::MESSAGE_VERSION;
  codec.Byte(version);
  if (!codec.Ok()) return;
  if (cScheduledEvent::IsKnownVersion(version))
    event.Layout(codec, version);
  else
    ERR_TRACE("Version Mismatch");
}

// Wall-clock seconds (date and time of day as shown), so a zone change that moves the
// local time back counts as the clock going back.
qint64 WallSeconds(const QDateTime& time) {
  // Milliseconds are dropped, so two times within the same second compare equal.
  return time.date().toJulianDay() * 86400 + time.time().msecsSinceStartOfDay() / 1000;
}

int SecondsOfDay(const QDateTime& time) { return time.time().msecsSinceStartOfDay() / 1000; }

}  // namespace

cScheduledEventManager::cScheduledEventManager(const char* name, cNonVolatileStorageManager& storage,
                                               cDateTimeDriver* driver)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, EVENT_TABLE, true),
      mDriver(driver),
      mStartSentinel(nullptr),
      mEventStore(nullptr),
      mEndSentinel(nullptr),
      mTickCounter(0),
      mNextEvent(-1),
      mTodayIndex(0) {
  mStartSentinel = storage.AllocateBBSRAM(2);
  mEventStore = storage.AllocateBBSRAM(NUMBER_OF_EVENTS * EVENT_STORE_SIZE);
  mEndSentinel = storage.AllocateBBSRAM(2);
  // A true result means the stored events can be used, and they are copied in below. Otherwise the
  // lambda puts reset events into memory and storage alike. The block is 50 times 32, or 1600
  // bytes, between the sentinels.
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name, [&] {
    for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
      mEvents[i].Reset();
      StoreEvent(i);
    }
  })) {
    for (int i = 0; i < NUMBER_OF_EVENTS; ++i)
      memcpy(static_cast<void*>(&mEvents[i]), mEventStore + i * EVENT_STORE_SIZE, EVENT_STORE_SIZE);
  }
  CreateAssignments();
  RestartFromNow();
}

void cScheduledEventManager::CreateAssignments() {
  QueueParameterLink(GetName(), P_SCENE_RECALL, "Unit Scene Manager", 4096, false);
  QueueParameterLink(GetName(), P_PLAYBACK, "Playback Manager", 4101, false);
}

// Without a driver or a time, mLastTime stays as it was. If it was never set, no search is made
// here and the first tick that gets a time makes it.
void cScheduledEventManager::RestartFromNow() {
  QDateTime now;
  if (mDriver && mDriver->GetLocalTime(now)) mLastTime = now;
  if (mLastTime.isValid()) FindNextEventToday(mLastTime);
}

void cScheduledEventManager::FindNextEventToday(const QDateTime& time) {
  // Qt counts Monday as 1, so Monday gives index 0 and Sunday 6. An invalid date gives -1, which
  // the loop tests for before using it as an index.
  mTodayIndex = time.date().dayOfWeek() - 1;
  // The date is kept apart from mLastTime because a search can start in the next day while the
  // last look was still in this one.
  mSearchDate = time.date();
  const int from = SecondsOfDay(time);
  mNextEvent = -1;
  int best = INT_MAX;
  for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
    const cScheduledEvent& event = mEvents[i];
    if (!event.mActive || mTodayIndex < 0 || !event.mWeekdays[mTodayIndex]) continue;
    const int at = event.SecondsOfDay();
    // An event exactly at the start time still counts. From 10:00:00 (36000), one at 09:59:59 is
    // passed over and one at 10:00:00 is taken.
    if (at < from || at >= best) continue;
    best = at;
    mNextEvent = i;
  }
}

void cScheduledEventManager::ActionTick() {
  // 25 ticks make up the 500 ms between looks, so a tick is 20 ms.
  if (++mTickCounter < TICKS_PER_EVALUATION) return;
  mTickCounter = 0;
  QDateTime now;
  if (mDriver == nullptr || !mDriver->GetLocalTime(now)) return;

  const bool firstLook = !mLastTime.isValid();
  // After the clock goes back, events later than the new time are due again, including those that
  // have already fired today.
  if (!firstLook && WallSeconds(now) < WallSeconds(mLastTime)) FindNextEventToday(now);  // the clock went back
  // With two looks a second, the second one usually finds the same second and has nothing to do.
  if (!firstLook && WallSeconds(now) == WallSeconds(mLastTime)) return;
  mLastTime = now;
  // A new day, or a jump past midnight: the day's events are not yesterday's.
  if (firstLook || now.date() != mSearchDate) FindNextEventToday(now);

  // The test is "not later than now" and not equality, so an event at 08:00:00 still fires if the
  // next look comes at 08:00:01.
  if (mNextEvent >= 0 && mEvents[mNextEvent].SecondsOfDay() <= SecondsOfDay(now)) {
    ActionEvent();
    // Starting a second later keeps the event just fired from being found again. After one at
    // 23:59:59 the search starts at 00:00:00 of the next day; mSearchDate is then already that
    // day, so midnight does not cause another search.
    FindNextEventToday(mLastTime.addSecs(1));
  }

#ifndef ZMX_PC_BUILD
  // Whether the family takes its clock from the board's at 02:00 while NTP is off, by eUnitFamily.
  static const bool DAILY_BOARD_CLOCK_SYNC[] = {false, true};
  if (DAILY_BOARD_CLOCK_SYNC[cFileLocations::GetUnitFamily()] && mDriver->GetDateTimeManager() &&
      !mDriver->GetDateTimeManager()->IsNTPEnabled() && now.time() == QTime(2, 0, 0))
    mDriver->SyncDateTime();
#endif
}

void cScheduledEventManager::ActionEvent() {
  const int index = mNextEvent;
  cScheduledEvent& event = mEvents[index];
  switch (event.mAction) {
    case cScheduledEvent::ACTION_RECALL_SCENE:
      InformOwnUWORD(P_SCENE_RECALL, event.mNumber);
      break;
    case cScheduledEvent::ACTION_PLAY_TRACK: {
      // The track number goes high byte first: track 300 is sent as 1, 44. Channel and mode are
      // cut to one byte each.
      const UBYTE playback[4] = {UBYTE(event.mPlaybackChannel), UBYTE(event.mPlaybackTrackMode),
                                 UBYTE(event.mNumber >> 8), UBYTE(event.mNumber)};
      InformOwnBytes(P_PLAYBACK, playback, 4);
      break;
    }
    case cScheduledEvent::ACTION_EMAIL_LOGS:
      // This action informs no parameter; the traced line is all it does here.
      DIAG_TRACE("%s", EMAIL_REQUEST_LOGS_STRING);
      break;
    default:
      break;
  }
  // This applies whatever the action was, even none. The cleared flag is stored as well, so the
  // event stays off after a restart.
  if (event.mOnce) {
    event.mActive = 0;
    StoreEvent(index);
    InformParameter(P_FIRST_EVENT + VX_NET_DATA_SCALE(index));
  }
}

void cScheduledEventManager::StoreEvent(int index) {
  // The index is not checked and must be 0 to 49.
  memcpy(mEventStore + index * EVENT_STORE_SIZE, static_cast<const void*>(&mEvents[index]), EVENT_STORE_SIZE);
}

void cScheduledEventManager::Layout(cStatusCodec& codec, cScheduledEvent* events) {
  UBYTE version = STATUS_VERSION;
  // A refused version ends the layout before any event is touched.
  if (!codec.Version(version, {STATUS_VERSION}, "Version number mismatch, Version  = %u")) return;
  for (int i = 0; i < NUMBER_OF_EVENTS && codec.Ok(); ++i) EventLayout(codec, events[i]);
}

void cScheduledEventManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  // Read all fifty first: a status that ends early changes nothing.
  cScheduledEvent received[NUMBER_OF_EVENTS];
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, received);
  if (!codec.Finish()) return;
  for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
    // Unchanged events are skipped, which spares a storage write and a message for each. The
    // search for the next event waits until all of them are in place.
    if (received[i] == mEvents[i]) continue;
    mEvents[i] = received[i];
    StoreEvent(i);
    InformParameter(P_FIRST_EVENT + VX_NET_DATA_SCALE(i));
  }
  RestartFromNow();
}

void cScheduledEventManager::GetStoredStatus(const cVIDurMessage& request) {
  cVIDurMessage reply;
  cStatusCodec codec = cStatusCodec::Writer(reply, STATUS_LENGTH);
  // Layout takes events it may change, because the same code also reads; here the codec is a
  // writer and takes its values from mEvents.
  Layout(codec, mEvents);
  codec.Finish();
  ReplyMessage(request, reply, M_REPLY_OK);
}

cParameterObject::eSetResult cScheduledEventManager::SetParameter(const sParameter& parameter,
                                                                  const sParameterValue&, cVIDurMessage& message,
                                                                  eParameterOrigin) {
  // The message is read into a copy, and nothing is kept unless Finish succeeds. A message that
  // ends early changes neither memory nor storage and informs nobody.
  cScheduledEvent event = mEvents[parameter.mFirst];
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  UBYTE version = 0;
  if (codec.Version(version, {1, 2, cScheduledEvent::MESSAGE_VERSION}, "Version Mismatch"))
    event.Layout(codec, version);
  if (!codec.Finish()) return PARAMETER_HANDLED;
  mEvents[parameter.mFirst] = event;
  StoreEvent(parameter.mFirst);
  // The changed event may now come before the one chosen, or may be that one and no longer due.
  RestartFromNow();
  // Informing the subscribers is left to the base class through this result, so there is no
  // InformParameter call here.
  return PARAMETER_INFORM;
}

bool cScheduledEventManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  // This method is const but the layout needs an event it may write to, so it works on a copy.
  cScheduledEvent event = mEvents[parameter.mFirst];
  cStatusCodec codec = cStatusCodec::Writer(value, cScheduledEvent::MESSAGE_LENGTH);
  EventLayout(codec, event);
  return codec.Finish();
}
