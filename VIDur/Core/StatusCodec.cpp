/*
 * Lets one sequence of field calls serve both directions: a writer stores each value in the
 * message, a reader fills the same variables from it, multi-byte numbers high byte first. Fields
 * get their bytes from Take, which moves mPosition, grows a writer's buffer and marks a reader
 * short once the message runs out. Reading carries on after a failure, with zeros for missing
 * fields, so callers need no check per field. Finish comes last: it pads a writer's message and
 * tells a reader whether the values may be used.
 */
#include "StatusCodec.h"

#include <cstring>

#include "Trace.h"

// Just one of the two messages is set, and mWriteTo decides the direction throughout. A writer
// starts at length 0 and Take extends it.
cStatusCodec::cStatusCodec(cVIDurMessage* writeTo, const cVIDurMessage* readFrom, const char* objectName)
    : mWriteTo(writeTo),
      mReadFrom(readFrom),
      mObjectName(objectName ? objectName : ""),
      mPosition(0),
      mSlack(0),
      mVersion(0),
      mHasVersion(false),
      mRefused(false),
      mShort(false) {
  if (mWriteTo) mWriteTo->SetLength(0);
}

cStatusCodec cStatusCodec::Writer(cVIDurMessage& message, VX_NET_DATA_SCALE reserve) {
  message.SetLength(0);
  message.SetMinCapacity(reserve);
  return cStatusCodec(&message, nullptr, nullptr);
}

cStatusCodec cStatusCodec::Reader(const cVIDurMessage& message, const char* objectName) {
  return cStatusCodec(nullptr, &message, objectName);
}

// The pointer is good only until the next Take, since growing may move the buffer. A writer never
// gets null from here; a reader does when bytes are missing.
UBYTE* cStatusCodec::Take(VX_NET_DATA_SCALE size) {
  if (mWriteTo) {
    const VX_NET_DATA_SCALE end = mPosition + size;
    if (end > mWriteTo->GetCapacity()) {
      // Grow geometrically, keeping what is written.
      VX_NET_DATA_SCALE capacity = mWriteTo->GetCapacity() ? mWriteTo->GetCapacity() : 64;
      while (capacity < end) capacity *= 2;
      mWriteTo->SetMinCapacity(capacity);
    }
    // After a Block gave back unused room, mPosition may lie below the length already reached, so
    // the length is only ever raised here.
    if (end > mWriteTo->GetLength()) mWriteTo->ExtendLengthTo(end);
    UBYTE* at = mWriteTo->GetDataBuffer() + mPosition;
    mPosition = end;
    return at;
  }
  // Testing size first keeps length - size from going below zero. Once short, each later Take
  // fails too but still counts: in a 10-byte message, Take(4) at 8 fails and moves mPosition to
  // 12, the size Finish reports as needed.
  if (mShort || size > mReadFrom->GetLength() || mPosition > mReadFrom->GetLength() - size) {
    mShort = true;
    mPosition += size;
    return nullptr;
  }
  // The reader never writes through it.
  UBYTE* at = const_cast<UBYTE*>(mReadFrom->GetDataBuffer()) + mPosition;
  mPosition += size;
  return at;
}

// A writer stores the version without checking it against the accepted ones. mismatchText is used
// as a format string and receives the version as its one unsigned argument.
bool cStatusCodec::Version(UBYTE& version, std::initializer_list<UBYTE> accepted, const char* mismatchText) {
  if (mWriteTo) {
    Byte(version);
    return true;
  }
  Byte(version);
  mVersion = version;
  mHasVersion = true;
  // Not traced here, because Finish reports a short message.
  if (mShort) return false;
  for (UBYTE v : accepted)
    if (v == version) return true;
  if (!mRefused) {
    if (mismatchText)
      ERR_TRACE(mismatchText, unsigned(version));
    else
      ERR_TRACE("%s: status version %u refused", mObjectName, unsigned(version));
  }
  mRefused = true;
  return false;
}

void cStatusCodec::Byte(UBYTE& value) {
  UBYTE* at = Take(1);
  if (mWriteTo) {
    at[0] = value;
  } else {
    value = at ? at[0] : 0;
  }
}

// Goes through an unsigned byte in both directions, so -1 travels as 0xFF; when writing, the value
// comes back unchanged.
void cStatusCodec::SignedByte(SBYTE& value) {
  UBYTE byte = UBYTE(value);
  Byte(byte);
  value = SBYTE(byte);
}

void cStatusCodec::Word(UWORD& value) {
  UBYTE* at = Take(2);
  if (mWriteTo) {
    at[0] = UBYTE(value >> 8);
    at[1] = UBYTE(value);
  } else {
    value = at ? UWORD((at[0] << 8) | at[1]) : 0;
  }
}

void cStatusCodec::SWord(SWORD& value) {
  UWORD word = UWORD(value);
  Word(word);
  value = SWORD(word);
}

void cStatusCodec::Long(ULONG& value) {
  UBYTE* at = Take(4);
  if (mWriteTo) {
    at[0] = UBYTE(value >> 24);
    at[1] = UBYTE(value >> 16);
    at[2] = UBYTE(value >> 8);
    at[3] = UBYTE(value);
  } else {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the
    // sign bit of an int.
    value = at ? (ULONG(at[0]) << 24) | (ULONG(at[1]) << 16) | (ULONG(at[2]) << 8) | ULONG(at[3]) : 0;
  }
}

void cStatusCodec::SLong(SLONG& value) {
  ULONG word = ULONG(value);
  Long(word);
  value = SLONG(word);
}

void cStatusCodec::Flag(bool& value) {
  UBYTE byte = value ? 1 : 0;
  Byte(byte);
  value = byte != 0;
}

namespace {

// n flags (at most 8) in one byte, the first in the top bit.
inline UBYTE PackBits(const bool* flags, int n) {
  // Flags true, false, true with n = 3 give 0xA0; the unused low bits stay 0.
  unsigned byte = 0;
  for (int bit = 0; bit < n; ++bit) byte |= unsigned(flags[bit]) << (7 - bit);
  return UBYTE(byte);
}

inline void UnpackBits(unsigned byte, bool* flags, int n) {
  for (int bit = 0; bit < n; ++bit) flags[bit] = ((byte >> (7 - bit)) & 1) != 0;
}

}  // namespace

// Ten flags take two bytes, the last two in the top bits of the second. A short read clears all of
// them.
void cStatusCodec::Bits(bool* flags, int count) {
  UBYTE* at = Take(VX_NET_DATA_SCALE((count + 7) / 8));
  // A byte at a time, whole bytes unrolled: large statuses carry thousands of bit groups.
  for (int first = 0; first < count; first += 8) {
    bool* group = flags + first;
    const bool whole = count - first >= 8;
    if (mWriteTo) {
      at[first / 8] = whole ? PackBits(group, 8) : PackBits(group, count - first);
    } else {
      const unsigned byte = at ? at[first / 8] : 0;
      if (whole)
        UnpackBits(byte, group, 8);
      else
        UnpackBits(byte, group, count - first);
    }
  }
}

// When reading, text needs fieldLength + 1 bytes for the NUL added behind the field. A name that
// fills the field is written without one; a shorter one is zero-filled, so no old buffer bytes go
// out.
void cStatusCodec::Name(char* text, int fieldLength) {
  UBYTE* at = Take(VX_NET_DATA_SCALE(fieldLength));
  if (mWriteTo) {
    const size_t length = strnlen(text, size_t(fieldLength));
    memcpy(at, text, length);
    memset(at + length, 0, size_t(fieldLength) - length);
  } else {
    if (at)
      memcpy(text, at, size_t(fieldLength));
    else
      memset(text, 0, size_t(fieldLength));
    text[fieldLength] = '\0';
  }
}

void cStatusCodec::TailName(char* text, int fieldLength) {
  if (mWriteTo) {
    Name(text, fieldLength);
    return;
  }
  const VX_NET_DATA_SCALE left = Remaining();
  // Accepts a cut-off last field: with fieldLength 16, 5 bytes left takes 5 and 40 left takes 16.
  // Nothing left still asks for 1, which marks the message short.
  const VX_NET_DATA_SCALE length = left == 0 ? 1 : left < VX_NET_DATA_SCALE(fieldLength) ? left : fieldLength;
  const UBYTE* at = Take(length);
  memset(text, 0, size_t(fieldLength) + 1);
  if (at) memcpy(text, at, length);
}

// Writes only the used characters and a NUL, so "Mic" takes 4 bytes, and must therefore come last
// in the layout.
void cStatusCodec::TailText(char* text, int maxLength) {
  if (!mWriteTo) {
    TailName(text, maxLength);
    return;
  }
  const size_t length = strnlen(text, size_t(maxLength));
  UBYTE* at = Take(VX_NET_DATA_SCALE(length + 1));
  memcpy(at, text, length);
  at[length] = 0;
}

// The reader stops at the first NUL, so text with a NUL inside comes back cut there. The search is
// bounded by the bytes left.
void cStatusCodec::Text(std::string& text) {
  if (mWriteTo) {
    UBYTE* at = Take(VX_NET_DATA_SCALE(text.size() + 1));
    if (!text.empty()) memcpy(at, text.data(), text.size());
    at[text.size()] = 0;
    return;
  }
  text.clear();
  const VX_NET_DATA_SCALE left = Remaining();
  const UBYTE* start = left ? mReadFrom->GetDataBuffer() + mPosition : nullptr;
  const void* end = start ? memchr(start, 0, left) : nullptr;
  if (mShort || !end) {
    // Counted as one byte more than there is: the missing NUL.
    Take(left + 1);
    return;
  }
  const VX_NET_DATA_SCALE length = VX_NET_DATA_SCALE(static_cast<const UBYTE*>(end) - start);
  text.assign(reinterpret_cast<const char*>(start), length);
  Take(length + 1);
}

void cStatusCodec::Raw(UBYTE* bytes, VX_NET_DATA_SCALE length) {
  UBYTE* at = Take(length);
  if (mWriteTo) {
    if (length) memcpy(at, bytes, length);
  } else if (length) {
    if (at)
      memcpy(bytes, at, length);
    else
      memset(bytes, 0, length);
  }
}

// A reader skips these bytes without looking at their values.
void cStatusCodec::Pad(VX_NET_DATA_SCALE bytes) {
  UBYTE* at = Take(bytes);
  if (mWriteTo && bytes) memset(at, 0, bytes);
}

// For a writer this is the count of bytes written so far, not the room left. A short reader's
// position may lie past the end, which gives 0.
VX_NET_DATA_SCALE cStatusCodec::Remaining() const {
  if (mWriteTo) return mPosition;
  return mPosition >= mReadFrom->GetLength() ? 0 : mReadFrom->GetLength() - mPosition;
}

void cStatusCodec::Refuse(const char* reason) {
  if (!mRefused) ERR_TRACE("%s: status refused, %s", mObjectName, reason);
  mRefused = true;
}

// The callbacks work on the message directly with an absolute offset, so the writer's full room is
// taken and zeroed beforehand. Starting at 10 with room 20, a write that ends at 16 leaves
// mPosition at 16 and adds 14 to mSlack. An offset outside that room counts as all of it used.
void cStatusCodec::Block(VX_NET_DATA_SCALE room, const tBlockWriter& write, const tBlockReader& read,
                         const char* blockName) {
  if (mWriteTo) {
    const VX_NET_DATA_SCALE start = mPosition;
    UBYTE* at = Take(room);
    memset(at, 0, room);
    int offset = int(start);
    write(*mWriteTo, offset);
    if (VX_NET_DATA_SCALE(offset) < start || VX_NET_DATA_SCALE(offset) > start + room) offset = int(start + room);
    mSlack += start + room - VX_NET_DATA_SCALE(offset);
    mPosition = VX_NET_DATA_SCALE(offset);
    return;
  }
  // The read callback does not go through Take, so it runs only while nothing has failed. A block
  // skipped this way is missing from the size Finish reports.
  if (mRefused || mShort) return;
  int offset = int(mPosition);
  const char* reason = "unreadable";
  if (!read(*mReadFrom, offset, &reason)) {
    if (!mRefused)
      ERR_TRACE("%s: status refused, %s: %s", mObjectName, blockName ? blockName : "block", reason ? reason : "");
    mRefused = true;
    return;
  }
  mPosition = VX_NET_DATA_SCALE(offset);
}

// Unused block room goes back on as zeros at the end: position 16 and slack 14 give 30 bytes, so
// the length does not depend on how full the blocks were.
bool cStatusCodec::Finish() {
  if (mWriteTo) {
    const VX_NET_DATA_SCALE end = mPosition + mSlack;
    if (end > mWriteTo->GetLength()) mWriteTo->ExtendLengthTo(end);
    if (mSlack) memset(mWriteTo->GetDataBuffer() + mPosition, 0, mSlack);
    mWriteTo->SetLength(end);
    return true;
  }
  // A refusal was traced when it happened, so only shortness is reported here. Bytes left over
  // after the last field are accepted.
  if (mRefused) return false;
  if (mShort) {
    if (mHasVersion)
      ERR_TRACE("%s: status version %u of %u bytes refused, its layout needs %u", mObjectName, unsigned(mVersion),
                unsigned(mReadFrom->GetLength()), unsigned(mPosition));
    else
      ERR_TRACE("%s: status refused, %u bytes where %u are needed", mObjectName, unsigned(mReadFrom->GetLength()),
                unsigned(mPosition));
    return false;
  }
  return true;
}
