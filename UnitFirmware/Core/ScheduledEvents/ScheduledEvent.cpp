/*
 * Gives an event its defaults, its wire form and its comparison. Layout serves reading and writing
 * alike, so a new field must be added to all three, in the right place.
 */
#include "ScheduledEvent.h"

#include <cstring>

#include "Conversions.h"
#include "StatusCodec.h"

// Padding and unused bytes are cleared too, because the whole object is copied to storage as raw
// memory.
void cScheduledEvent::Reset() {
  mActive = 0;
  mOnce = 0;
  mPadding1[0] = mPadding1[1] = 0;
  mAction = ACTION_NONE;
  mNumber = 0;
  mPadding2[0] = mPadding2[1] = 0;
  mPlaybackChannel = DEFAULT_PLAYBACK_CHANNEL;
  mPlaybackTrackMode = 0;
  memset(mWeekdays, 0, sizeof(mWeekdays));
  mHour = mMinute = mSecond = 0;
  mUnused[0] = mUnused[1] = 0;
}

namespace {

// A flag kept as a byte: 1 or 0 on the wire, anything but 0 is set.
void FlagByte(cStatusCodec& codec, UBYTE& value) {
  bool set = value != 0;
  codec.Flag(set);
  value = BoolToUBYTE(set);
}

}  // namespace

void cScheduledEvent::Layout(cStatusCodec& codec, UBYTE version) {
  FlagByte(codec, mActive);
  FlagByte(codec, mOnce);
  // The action is a ULONG in memory but one byte on the wire, hence the local copy.
  UBYTE action = UBYTE(mAction);
  codec.Byte(action);
  mAction = action;
  codec.Word(mNumber);
  // Fields an older version lacks get their defaults: version 1 yields channel 4 and mode 0. With
  // the version byte, the forms are 16, 17 and 18 bytes long.
  UBYTE channel = version >= 2 ? UBYTE(mPlaybackChannel) : UBYTE(DEFAULT_PLAYBACK_CHANNEL);
  if (version >= 2) codec.Byte(channel);
  mPlaybackChannel = channel;
  UBYTE mode = version >= 3 ? UBYTE(mPlaybackTrackMode) : 0;
  if (version >= 3) codec.Byte(mode);
  mPlaybackTrackMode = mode;
  for (UBYTE& day : mWeekdays) FlagByte(codec, day);
  codec.Byte(mHour);
  codec.Byte(mMinute);
  codec.Byte(mSecond);
}

bool cScheduledEvent::operator==(const cScheduledEvent& other) const {
  return mActive == other.mActive && mOnce == other.mOnce && mAction == other.mAction && mNumber == other.mNumber &&
         mPlaybackChannel == other.mPlaybackChannel && mPlaybackTrackMode == other.mPlaybackTrackMode &&
         memcmp(mWeekdays, other.mWeekdays, sizeof(mWeekdays)) == 0 && mHour == other.mHour &&
         mMinute == other.mMinute && mSecond == other.mSecond;
}
