#include "ScheduledEvent.h"

#include <cstring>

#include "Conversions.h"
#include "Trace.h"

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

void cScheduledEvent::PackMessage(cVIDurMessage& message, int& offset) const {
  VX_NET_DATA_SCALE at = VX_NET_DATA_SCALE(offset);
  message.SetDataBufferUBYTE(MESSAGE_VERSION, at++);
  message.SetDataBufferUBYTE(mActive, at++);
  message.SetDataBufferUBYTE(mOnce, at++);
  message.SetDataBufferUBYTE(UBYTE(mAction), at++);
  message.SetDataBufferUWORD(mNumber, at);
  at += 2;
  message.SetDataBufferUBYTE(UBYTE(mPlaybackChannel), at++);
  message.SetDataBufferUBYTE(UBYTE(mPlaybackTrackMode), at++);
  for (UBYTE day : mWeekdays) message.SetDataBufferUBYTE(day, at++);
  message.SetDataBufferUBYTE(mHour, at++);
  message.SetDataBufferUBYTE(mMinute, at++);
  message.SetDataBufferUBYTE(mSecond, at++);
  offset = int(at);
}

void cScheduledEvent::SetLengthAndPackMessage(cVIDurMessage& message) const {
  message.SetLength(MESSAGE_LENGTH);
  int offset = 0;
  PackMessage(message, offset);
}

bool cScheduledEvent::FromMessage(const cVIDurMessage& message, int& offset) {
  const qint64 remaining = qint64(message.GetLength()) - offset;
  if (offset < 0 || remaining < 1) {
    ERR_TRACE("Scheduled event missing at offset %d of %u bytes", offset, unsigned(message.GetLength()));
    return false;
  }
  VX_NET_DATA_SCALE at = VX_NET_DATA_SCALE(offset);
  const UBYTE version = message.GetDataBufferUBYTE(at);
  if (version < 1 || version > MESSAGE_VERSION) {
    ERR_TRACE("Version Mismatch");
    offset += 1;
    return false;
  }
  const int length = version == 1 ? VERSION_1_LENGTH : version == 2 ? VERSION_2_LENGTH : MESSAGE_LENGTH;
  if (remaining < length) {
    ERR_TRACE("Scheduled event too short: %lld bytes, version %d needs %d", static_cast<long long>(remaining),
              int(version), length);
    return false;
  }
  ++at;
  mActive = BoolToUBYTE(UBYTEToBool(message.GetDataBufferUBYTE(at++)));
  mOnce = BoolToUBYTE(UBYTEToBool(message.GetDataBufferUBYTE(at++)));
  mAction = message.GetDataBufferUBYTE(at++);
  mNumber = message.GetDataBufferUWORD(at);
  at += 2;
  mPlaybackChannel = version >= 2 ? message.GetDataBufferUBYTE(at++) : ULONG(DEFAULT_PLAYBACK_CHANNEL);
  mPlaybackTrackMode = version >= 3 ? message.GetDataBufferUBYTE(at++) : 0;
  for (UBYTE& day : mWeekdays) day = BoolToUBYTE(UBYTEToBool(message.GetDataBufferUBYTE(at++)));
  mHour = message.GetDataBufferUBYTE(at++);
  mMinute = message.GetDataBufferUBYTE(at++);
  mSecond = message.GetDataBufferUBYTE(at++);
  offset = int(at);
  return true;
}

bool cScheduledEvent::operator==(const cScheduledEvent& other) const {
  return mActive == other.mActive && mOnce == other.mOnce && mAction == other.mAction && mNumber == other.mNumber &&
         mPlaybackChannel == other.mPlaybackChannel && mPlaybackTrackMode == other.mPlaybackTrackMode &&
         memcmp(mWeekdays, other.mWeekdays, sizeof(mWeekdays)) == 0 && mHour == other.mHour &&
         mMinute == other.mMinute && mSecond == other.mSecond;
}
