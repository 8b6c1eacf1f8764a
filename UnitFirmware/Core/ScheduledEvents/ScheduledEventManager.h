#pragma once
// "Scheduled Events Manager": 50 events kept in battery-backed memory. Every 500 ms it
// looks at the local time of the configured zone and fires the event due: a scene
// recall (parameter 4146), a playback (4147) or a request to e-mail the logs. Runs on
// the syscall thread (messages and action ticks).
#include <QDate>
#include <QDateTime>

#include "ParameterObject.h"
#include "ScheduledEvent.h"
#include "VIDurTypes.h"

class cDateTimeDriver;
class cNonVolatileStorageManager;
class cStatusCodec;

class cScheduledEventManager : public cParameterObject {
 public:
  enum {
    NUMBER_OF_EVENTS = 50,
    NUMBER_OF_PARAMETERS = 52,
    STATUS_VERSION = 1,
    STATUS_LENGTH = 1 + NUMBER_OF_EVENTS * cScheduledEvent::MESSAGE_LENGTH,  // 901
    TICKS_PER_EVALUATION = 25,
  };
  enum eParameters : VX_NET_DATA_SCALE {
    P_FIRST_EVENT = 4096,
    P_LAST_EVENT = 4145,
    P_SCENE_RECALL = 4146,
    P_PLAYBACK = 4147,
  };
  static const UWORD START_SENTINEL = 0xA846;
  static const UWORD END_SENTINEL = 0xECC7;
  static const char* const EMAIL_REQUEST_LOGS_STRING;

  cScheduledEventManager(const char* name, cNonVolatileStorageManager& storage, cDateTimeDriver* driver);

  void ActionTick() override;

  // Queues the links of 4146 to "Unit Scene Manager" 4096 and of 4147 to "Playback
  // Manager" 4101 (one way, no sync).
  void CreateAssignments();
  // The due event of the time's day not earlier than its time of day; the lowest index
  // wins among equal times.
  void FindNextEventToday(const QDateTime& time);

  const cScheduledEvent& GetEvent(int index) const { return mEvents[index]; }
  // -1 when no event is due today.
  int GetNextEventIndex() const { return mNextEvent; }

 protected:
  UBYTE StatusMethods() const override { return STATUS_SET | STATUS_GET; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override;
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

 private:
  // The status block: [UBYTE version 1, the fifty events, each with its version byte].
  // An event of an unknown version is traced and left as it is; the next is read one
  // byte on.
  static void Layout(cStatusCodec& codec, cScheduledEvent* events);

  void ActionEvent();
  void StoreEvent(int index);
  // Last time from the driver's local time, then a new search from it.
  void RestartFromNow();

  cDateTimeDriver* mDriver;
  UBYTE* mStartSentinel;
  UBYTE* mEventStore;
  UBYTE* mEndSentinel;
  cScheduledEvent mEvents[NUMBER_OF_EVENTS];
  int mTickCounter;
  QDateTime mLastTime;
  int mNextEvent;
  int mTodayIndex;
  // Date of the time the last search started from.
  QDate mSearchDate;
};
