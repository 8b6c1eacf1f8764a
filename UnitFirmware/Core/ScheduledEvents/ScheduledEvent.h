#pragma once
// One scheduled event. Its memory layout (32 bytes, native byte order) is also its
// stored form in battery-backed memory; on the wire it travels in the 18-byte
// version-3 form (versions 1 and 2 are read too).
#include "VIDurTypes.h"

class cStatusCodec;

class cScheduledEvent {
 public:
  enum eAction : ULONG { ACTION_NONE = 0, ACTION_RECALL_SCENE = 1, ACTION_PLAY_TRACK = 2, ACTION_EMAIL_LOGS = 3 };
  enum {
    MESSAGE_VERSION = 3,
    MESSAGE_LENGTH = 18,
    DEFAULT_PLAYBACK_CHANNEL = 4,
    NUMBER_OF_WEEKDAYS = 7,
  };

  cScheduledEvent() { Reset(); }

  void Reset();
  static bool IsKnownVersion(UBYTE version) { return version >= 1 && version <= MESSAGE_VERSION; }
  // The wire form after its version byte, one layout for both directions: written in
  // version 3; read in the version given (1 has no playback channel, 2 no track mode).
  // Flags read as 0 or 1. A read may stop short: read into a copy, kept only when the
  // codec finishes.
  void Layout(cStatusCodec& codec, UBYTE version);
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
