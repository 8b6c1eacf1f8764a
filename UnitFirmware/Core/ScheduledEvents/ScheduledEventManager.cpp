#include "ScheduledEventManager.h"

#include <QTime>
#include <climits>
#include <cstring>

#include "DateTimeDriver.h"
#include "DateTimeManager.h"
#include "FileLocations.h"
#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"

const char* const cScheduledEventManager::EMAIL_REQUEST_LOGS_STRING =
    "EMAIL SYSTEM: Scheduled email of logs requested";

namespace {

const int EVENT_STORE_SIZE = int(sizeof(cScheduledEvent));

// Wall-clock seconds (date and time of day as shown), so a zone change that moves the
// local time back counts as the clock going back.
qint64 WallSeconds(const QDateTime& time) {
  return time.date().toJulianDay() * 86400 + time.time().msecsSinceStartOfDay() / 1000;
}

int SecondsOfDay(const QDateTime& time) { return time.time().msecsSinceStartOfDay() / 1000; }

}  // namespace

cScheduledEventManager::cScheduledEventManager(const char* name, cNonVolatileStorageManager& storage,
                                               cDateTimeDriver* driver)
    : cNetObject(name, NUMBER_OF_PARAMETERS, true),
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
  if (!storage.AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, name)) {
    for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
      mEvents[i].Reset();
      StoreEvent(i);
    }
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  } else {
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

void cScheduledEventManager::RestartFromNow() {
  QDateTime now;
  if (mDriver && mDriver->GetLocalTime(now)) mLastTime = now;
  if (mLastTime.isValid()) FindNextEventToday(mLastTime);
}

void cScheduledEventManager::FindNextEventToday(const QDateTime& time) {
  mTodayIndex = time.date().dayOfWeek() - 1;
  mSearchDate = time.date();
  const int from = SecondsOfDay(time);
  mNextEvent = -1;
  int best = INT_MAX;
  for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
    const cScheduledEvent& event = mEvents[i];
    if (!event.mActive || mTodayIndex < 0 || !event.mWeekdays[mTodayIndex]) continue;
    const int at = event.SecondsOfDay();
    if (at < from || at >= best) continue;
    best = at;
    mNextEvent = i;
  }
}

void cScheduledEventManager::ActionTick() {
  if (++mTickCounter < TICKS_PER_EVALUATION) return;
  mTickCounter = 0;
  QDateTime now;
  if (mDriver == nullptr || !mDriver->GetLocalTime(now)) return;

  const bool firstLook = !mLastTime.isValid();
  if (!firstLook && WallSeconds(now) < WallSeconds(mLastTime)) FindNextEventToday(now);  // the clock went back
  if (!firstLook && WallSeconds(now) == WallSeconds(mLastTime)) return;
  mLastTime = now;
  // A new day, or a jump past midnight: the day's events are not yesterday's.
  if (firstLook || now.date() != mSearchDate) FindNextEventToday(now);

  if (mNextEvent >= 0 && mEvents[mNextEvent].SecondsOfDay() <= SecondsOfDay(now)) {
    ActionEvent();
    FindNextEventToday(mLastTime.addSecs(1));
  }

#ifndef ZMX_PC_BUILD
  if (cFileLocations::GetUnitFamily() == UNIT_FAMILY_VOSKER && mDriver->GetDateTimeManager() &&
      !mDriver->GetDateTimeManager()->IsNTPEnabled() && now.time() == QTime(2, 0, 0))
    mDriver->SyncDateTime();
#endif
}

void cScheduledEventManager::ActionEvent() {
  const int index = mNextEvent;
  cScheduledEvent& event = mEvents[index];
  switch (event.mAction) {
    case cScheduledEvent::ACTION_RECALL_SCENE:
      mMessage.SetLength(2);
      mMessage.SetDataBufferUWORD(event.mNumber, 0);
      mMessage.mMethod = P_SCENE_RECALL;
      break;
    case cScheduledEvent::ACTION_PLAY_TRACK:
      mMessage.SetLength(4);
      mMessage.SetDataBufferUBYTE(UBYTE(event.mPlaybackChannel), 0);
      mMessage.SetDataBufferUBYTE(UBYTE(event.mPlaybackTrackMode), 1);
      mMessage.SetDataBufferUWORD(event.mNumber, 2);
      mMessage.mMethod = P_PLAYBACK;
      break;
    case cScheduledEvent::ACTION_EMAIL_LOGS:
      DIAG_TRACE("%s", EMAIL_REQUEST_LOGS_STRING);
      mMessage.mMethod = M_INVALID_MESSAGE;
      break;
    default:
      mMessage.mMethod = M_INVALID_MESSAGE;
      break;
  }
  if (mMessage.mMethod != M_INVALID_MESSAGE) InformOwnValue(mMessage, mMessage.mMethod);
  if (event.mOnce) {
    event.mActive = 0;
    StoreEvent(index);
    InformEvent(index);
  }
}

void cScheduledEventManager::StoreEvent(int index) {
  memcpy(mEventStore + index * EVENT_STORE_SIZE, static_cast<const void*>(&mEvents[index]), EVENT_STORE_SIZE);
}

void cScheduledEventManager::InformEvent(int index) {
  mEvents[index].SetLengthAndPackMessage(mMessage);
  InformOwnValue(mMessage, P_FIRST_EVENT + VX_NET_DATA_SCALE(index));
}

void cScheduledEventManager::SendEvent(int index, UWORD connectionId, VX_NET_DATA_SCALE handle,
                                       VX_NET_DATA_SCALE method) {
  mEvents[index].SetLengthAndPackMessage(mMessage);
  mMessage.mConnectionId = connectionId;
  mMessage.mDestination = handle;
  mMessage.mSource = mHandle;
  mMessage.mMethod = method;
  SyscallSendMessage(mMessage);
}

void cScheduledEventManager::SetStatus(const cVIDurMessage& message) {
  if (message.GetLength() < 1) {
    ERR_TRACE("Scheduled events status message is empty");
    return;
  }
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != STATUS_VERSION) {
    ERR_TRACE("Version number mismatch, Version  = %d", int(version));
    return;
  }
  // Read all fifty first: a message that ends early changes nothing.
  cScheduledEvent received[NUMBER_OF_EVENTS];
  int offset = 1;
  for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
    const int before = offset;
    // An event with a bad version byte stays a reset event; the next is read one byte on.
    if (!received[i].FromMessage(message, offset) && offset == before) {
      ERR_TRACE("Scheduled events status message too short: %u bytes", unsigned(message.GetLength()));
      return;
    }
  }
  for (int i = 0; i < NUMBER_OF_EVENTS; ++i) {
    if (received[i] == mEvents[i]) continue;
    mEvents[i] = received[i];
    StoreEvent(i);
    InformEvent(i);
  }
  RestartFromNow();
}

void cScheduledEventManager::SetEvent(int index, cVIDurMessage& message) {
  cScheduledEvent event = mEvents[index];
  int offset = 0;
  if (!event.FromMessage(message, offset)) return;
  mEvents[index] = event;
  StoreEvent(index);
  RestartFromNow();
  InformOtherObjects(message);
}

void cScheduledEventManager::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method >= P_FIRST_EVENT && method <= P_LAST_EVENT) {
    SetEvent(int(method - P_FIRST_EVENT), message);
    return;
  }
  switch (method) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE: {
      cVIDurMessage reply(STATUS_LENGTH);
      reply.SetDataBufferUBYTE(STATUS_VERSION, 0);
      int offset = 1;
      for (const cScheduledEvent& event : mEvents) event.PackMessage(reply, offset);
      reply.mConnectionId = message.mConnectionId;
      reply.mDestination = message.mSource;
      reply.mSource = mHandle;
      reply.mMethod = M_REPLY_OK;
      SyscallSendMessage(reply);
      break;
    }
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cScheduledEventManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                             VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod >= P_FIRST_EVENT && sourceMethod <= P_LAST_EVENT) {
    SendEvent(int(sourceMethod - P_FIRST_EVENT), connectionId, handle, method);
    return;
  }
  cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}
