/*
 * Converts one controller cell setting between its members, a fixed stored record and a versioned
 * message block. The record holds 16-bit values low byte first and has no version, while the block
 * starts with a version and holds them high byte first, so the two layouts are not interchangeable
 * even though both take 22 bytes. Writing to a message drops bytes beyond its length; reading
 * checks the length first and replaces the setting only as a whole. Equality is decided on the
 * record form.
 */
#include "IPCtlrContinuousControllerSetting.h"

#include <cstring>

#include "Conversions.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {

// The offset is compared with the length before the subtraction, because the unsigned difference
// would wrap: at length 23, offset 24 would otherwise appear to have a huge space behind it.
// Offset 1 with size 22 just fits.
bool Fits(const cVIDurMessage& message, int offset, int size) {
  return offset >= 0 && VX_NET_DATA_SCALE(offset) <= message.GetLength() &&
         VX_NET_DATA_SCALE(size) <= message.GetLength() - VX_NET_DATA_SCALE(offset);
}

// Bytes outside the payload are dropped silently, so PackMessage needs no check of its own.
void Put(cVIDurMessage& message, int offset, UBYTE value) {
  if (offset >= 0 && VX_NET_DATA_SCALE(offset) < message.GetLength())
    message.SetDataBufferUBYTE(value, VX_NET_DATA_SCALE(offset));
}

}  // namespace

cIPCtlrContinuousControllerSetting::cIPCtlrContinuousControllerSetting() { Reset(); }

cIPCtlrContinuousControllerSetting::cIPCtlrContinuousControllerSetting(UBYTE function, UBYTE channel,
                                                                       UBYTE secondChannel, UWORD minimum,
                                                                       UWORD maximum, bool minusInfAtMinimum,
                                                                       UBYTE selector, bool audioTaper,
                                                                       bool showValueOnDisplay, bool shiftToMute,
                                                                       const char* displayText)
    : mFunction(function),
      mChannel(channel),
      mSecondChannel(secondChannel),
      mMinimum(minimum),
      mMaximum(maximum),
      mMinusInfAtMinimum(minusInfAtMinimum),
      mSelector(selector),
      mAudioTaper(audioTaper),
      mShowValueOnDisplay(showValueOnDisplay),
      mShiftToMute(shiftToMute) {
  memset(mDisplayText, 0, sizeof(mDisplayText));
  if (displayText) strncpy(mDisplayText, displayText, TEXT_FIELD);
  // strncpy adds no NUL when the text fills the field, so a text of nine or more characters is cut
  // to eight here.
  mDisplayText[TEXT_FIELD - 1] = 0;
}

void cIPCtlrContinuousControllerSetting::Reset() {
  mFunction = 0;
  mChannel = 0;
  mSecondChannel = 0;
  mMinimum = 0;
  mMaximum = 0xFFFF;
  mMinusInfAtMinimum = false;
  mSelector = 0;
  mAudioTaper = false;
  mShowValueOnDisplay = false;
  mShiftToMute = false;
  memset(mDisplayText, 0, sizeof(mDisplayText));
}

// Bytes 3 and 21 are always 0: byte 3 belongs to no member and byte 21 is the end of the text. A
// minimum of 0x1234 is stored as 0x34, 0x12.
void cIPCtlrContinuousControllerSetting::ToRecord(UBYTE record[RECORD_SIZE]) const {
  memset(record, 0, RECORD_SIZE);
  record[0] = mFunction;
  record[1] = mChannel;
  record[2] = mSecondChannel;
  record[4] = UBYTE(mMinimum);
  record[5] = UBYTE(mMinimum >> 8);
  record[6] = UBYTE(mMaximum);
  record[7] = UBYTE(mMaximum >> 8);
  record[8] = mMinusInfAtMinimum;
  record[9] = mSelector;
  record[10] = mAudioTaper;
  record[11] = mShowValueOnDisplay;
  record[12] = mShiftToMute;
  memcpy(record + 13, mDisplayText, TEXT_FIELD);
  record[21] = 0;
}

void cIPCtlrContinuousControllerSetting::FromRecord(const UBYTE record[RECORD_SIZE]) {
  mFunction = record[0];
  mChannel = record[1];
  mSecondChannel = record[2];
  mMinimum = UWORD(record[4] | (record[5] << 8));
  mMaximum = UWORD(record[6] | (record[7] << 8));
  mMinusInfAtMinimum = record[8] != 0;
  mSelector = record[9];
  mAudioTaper = record[10] != 0;
  mShowValueOnDisplay = record[11] != 0;
  mShiftToMute = record[12] != 0;
  memset(mDisplayText, 0, sizeof(mDisplayText));
  // strncpy stops at the first NUL and pads with zeros, so stray record bytes behind the text are
  // not taken over and cannot upset operator==.
  strncpy(mDisplayText, reinterpret_cast<const char*>(record + 13), TEXT_FIELD);
  mDisplayText[TEXT_FIELD - 1] = 0;
}

// Writes 13 single bytes and then the 9-byte text field. The caller sets the message length
// beforehand; offset moves on by 22 even if some bytes did not fit.
void cIPCtlrContinuousControllerSetting::PackMessage(cVIDurMessage& message, int& offset) const {
  const UBYTE bytes[13] = {VERSION,
                           mFunction,
                           mChannel,
                           mSecondChannel,
                           UBYTE(mMinimum >> 8),
                           UBYTE(mMinimum),
                           UBYTE(mMaximum >> 8),
                           UBYTE(mMaximum),
                           BoolToUBYTE(mMinusInfAtMinimum),
                           mSelector,
                           BoolToUBYTE(mAudioTaper),
                           BoolToUBYTE(mShowValueOnDisplay),
                           BoolToUBYTE(mShiftToMute)};
  for (int i = 0; i < 13; ++i) Put(message, offset + i, bytes[i]);
  // The text with its NUL, zero padding to the end of its field.
  bool ended = false;
  // Once a NUL is met the rest goes out as zeros, whatever the member holds behind it.
  for (int i = 0; i < TEXT_FIELD; ++i) {
    const UBYTE c = ended ? 0 : UBYTE(mDisplayText[i]);
    if (c == 0) ended = true;
    Put(message, offset + 13 + i, c);
  }
  offset += PACKED_SIZE;
}

void cIPCtlrContinuousControllerSetting::SetLengthAndPackMessage(cVIDurMessage& message) const {
  message.SetLength(VX_NET_DATA_SCALE(GetSizeofData()));
  // PackMessage fills bytes 0 to 21 only, so byte 22 gets its zero from here.
  memset(message.GetDataBuffer(), 0, size_t(GetSizeofData()));
  int offset = 0;
  PackMessage(message, offset);
}

bool cIPCtlrContinuousControllerSetting::FromMessage(const cVIDurMessage& message, int& offset, const char** reason) {
  auto refuse = [&](const char* why) {
    if (reason) *reason = why;
    return false;
  };
  if (!Fits(message, offset, 1)) return refuse("block cut short");
  const UBYTE version = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(offset));
  if (version > VERSION) {
    ERR_TRACE("Unrecognised IP Ctlr CC Setting Version: %d", int(version));
    return refuse("version not supported");
  }
  // Versions below 2 end after byte 11, so they carry neither shift-to-mute nor a text; those two
  // keep the Reset values of the fresh setting. The size also tells the caller, through offset,
  // where the next block starts.
  const int size = version == VERSION ? PACKED_SIZE : 12;
  if (!Fits(message, offset, size)) return refuse("block cut short");
  auto at = [&](int i) { return message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(offset + i)); };
  cIPCtlrContinuousControllerSetting fresh;
  fresh.mFunction = at(1);
  fresh.mChannel = at(2);
  fresh.mSecondChannel = at(3);
  fresh.mMinimum = UWORD((at(4) << 8) | at(5));
  fresh.mMaximum = UWORD((at(6) << 8) | at(7));
  fresh.mMinusInfAtMinimum = UBYTEToBool(at(8));
  fresh.mSelector = at(9);
  fresh.mAudioTaper = UBYTEToBool(at(10));
  fresh.mShowValueOnDisplay = UBYTEToBool(at(11));
  if (version == VERSION) {
    fresh.mShiftToMute = UBYTEToBool(at(12));
    for (int i = 0; i < TEXT_FIELD; ++i) {
      const UBYTE c = at(13 + i);
      if (c == 0) break;
      fresh.mDisplayText[i] = char(c);
    }
    fresh.mDisplayText[TEXT_FIELD - 1] = 0;
  }
  *this = fresh;
  offset += size;
  return true;
}

// Compares all nine text bytes, including those behind the NUL. The constructors and both readers
// zero them, and code that writes mDisplayText directly must do the same for equal texts to
// compare equal.
bool cIPCtlrContinuousControllerSetting::operator==(const cIPCtlrContinuousControllerSetting& other) const {
  UBYTE mine[RECORD_SIZE];
  UBYTE theirs[RECORD_SIZE];
  ToRecord(mine);
  other.ToRecord(theirs);
  return memcmp(mine, theirs, RECORD_SIZE) == 0;
}
