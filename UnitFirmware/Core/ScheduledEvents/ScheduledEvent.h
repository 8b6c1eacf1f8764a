#pragma once
// One scheduled event. Its memory layout (32 bytes, native byte order) is also its
// stored form in battery-backed memory; on the wire it travels in the 18-byte
// version-3 form (versions 1 and 2 are read too).
#include "VIDurMessage.h"
#include "VIDurTypes.h"

class cScheduledEvent {
 public:
  enum eAction : ULONG { ACTION_NONE = 0, ACTION_RECALL_SCENE = 1, ACTION_PLAY_TRACK = 2, ACTION_EMAIL_LOGS = 3 };
  enum {
    MESSAGE_VERSION = 3,
    MESSAGE_LENGTH = 18,
    VERSION_1_LENGTH = 16,
    VERSION_2_LENGTH = 17,
    DEFAULT_PLAYBACK_CHANNEL = 4,
    NUMBER_OF_WEEKDAYS = 7,
  };

  cScheduledEvent() { Reset(); }

  void Reset();
  static int GetMessageLength() { return MESSAGE_LENGTH; }
  // Writes the version-3 form at offset (the message is long enough) and advances it.
  void PackMessage(cVIDurMessage& message, int& offset) const;
  void SetLengthAndPackMessage(cVIDurMessage& message) const;
  // Reads one event at offset and advances offset past it. A version byte outside 1..3
  // is traced ("Version Mismatch"), offset moves one byte and false is returned; an
  // event that does not fit the message is traced and false returned. The event is
  // unchanged when false is returned.
  bool FromMessage(const cVIDurMessage& message, int& offset);
  // Every field but the padding.
  bool operator==(const cScheduledEvent& other) const;
  bool operator!=(const cScheduledEvent& other) const { return !(*this == other); }

  // Seconds since midnight of the event's time of day.
  int SecondsOfDay() const { return int(mHour) * 3600 + int(mMinute) * 60 + int(mSecond); }

  UBYTE mActive;
  UBYTE mOnce;
  UBYTE mPadding1[2];
  ULONG mAction;
  UWORD mNumber;
  UBYTE mPadding2[2];
  ULONG mPlaybackChannel;
  ULONG mPlaybackTrackMode;
  UBYTE mWeekdays[NUMBER_OF_WEEKDAYS];  // Monday first
  UBYTE mHour;
  UBYTE mMinute;
  UBYTE mSecond;
  UBYTE mUnused[2];
};

static_assert(sizeof(cScheduledEvent) == 32, "stored form of an event is 32 bytes");
