/*
 * Holds a soft-control setting as one raw record whose first four bytes are the function code, and
 * converts it to and from messages by table. LAYOUTS gives each code its fields in wire order, and
 * FromRecord, GetMessageLength, PackMessage, FromMessage and operator== all walk that same list,
 * so a changed field changes them together. The typed getters do not use the table: they read
 * fixed record offsets, which must be kept in line with it by hand. Both readers build a fresh
 * zeroed record and copy it over mRecord only on success, so a refused input leaves the setting as
 * it was. UNUSED, which carries a text, has its own branch in each of these steps.
 */
#include "SoftControlSetting.h"

#include <cstring>

#include "Conversions.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {

// Record offsets of the fields the getters and the blocks use.
enum eFieldKind : UBYTE {
  NUMBER,       // recordWidth bytes little-endian, wireWidth bytes big-endian
  // Any nonzero byte is read as true from a record and stored as 1.
  FLAG,         // one byte 0 or 1
  RAW,          // wireWidth bytes as they are
  // The wire has the length byte followed directly by the bytes in use, so a block's size depends
  // on its contents.
  COUNTED,      // length byte at recordOffset, then that many bytes from dataOffset
  FLAGS,        // wireWidth flags, one byte each
};

// Which members count depends on the kind. mRecordWidth is used for NUMBER only and mDataOffset
// for COUNTED only. For COUNTED, mWireWidth covers just the length byte, so code that steps
// through a message must add the string length itself.
struct sField {
  eFieldKind mKind;
  UBYTE mRecordOffset;
  UBYTE mRecordWidth;
  UBYTE mWireWidth;
  UBYTE mDataOffset;
};

// The order of mFields is the order on the wire, which need not be the order in the record.
// mVersion is the version written, and the one required when reading, except that playback also
// takes older versions.
struct sLayout {
  UBYTE mVersion;
  const sField* mFields;
  int mCount;
};

// A number may be narrower on the wire than in the record: with widths 4 and 1 only the low byte
// is sent, and reading it back fills the upper three bytes with zeros.
constexpr sField N(UBYTE offset, UBYTE recordWidth, UBYTE wireWidth) { return {NUMBER, offset, recordWidth, wireWidth, 0}; }
constexpr sField F(UBYTE offset) { return {FLAG, offset, 1, 1, 0}; }

// The type at record offset 8 is sent first, then the two channels and the invert flag. Record
// bytes 6 and 7 belong to no field, so they are neither copied nor compared.
const sField MUTE[] = {N(8, 4, 1), N(4, 1, 1), N(5, 1, 1), F(12)};
const sField SCENE_RECALL[] = {N(4, 2, 2)};
const sField MIDI_STRING[] = {{COUNTED, 4, 1, 1, 5}};
const sField LAYER[] = {N(4, 1, 1)};
// New fields may only be added at the end: FromMessage reads older versions as a shorter run of
// this same list.
const sField AUDIO_PLAYBACK[] = {N(4, 2, 2), N(8, 4, 1), N(12, 4, 1), N(16, 4, 1)};
const sField LEVEL_SENSING[] = {N(4, 4, 1), N(8, 1, 1), N(10, 2, 2), N(12, 2, 2), N(14, 2, 2)};
// The minimum, at record offset 8, goes out before the maximum at offset 6. ZONE_CONTROL_SOURCE
// below has the same swap.
const sField LEVEL[] = {N(4, 1, 1), N(5, 1, 1), N(8, 2, 2), N(6, 2, 2), F(10)};
// One input byte, then 64 zone flags at record offsets 5 to 68.
const sField PAGING[] = {N(4, 1, 1), {FLAGS, 5, 1, 64, 0}};
const sField STATIC_LED[] = {N(4, 4, 1)};
// The address takes record bytes 8 to 23, the port 24 and 25, the string length 26, and the string
// starts at 27.
const sField CUSTOM_IP[] = {N(4, 4, 1), {RAW, 8, 16, 16, 0}, N(24, 2, 2), {COUNTED, 26, 1, 1, 27}};
const sField ZONE_CONTROL_SOURCE[] = {N(4, 1, 1), N(8, 2, 2), N(6, 2, 2), F(10)};
const sField SCENE_SELECT[] = {N(4, 2, 2), N(6, 2, 2)};
const sField ROOM_DIVIDER[] = {N(4, 1, 1), N(5, 1, 1), F(6), N(8, 2, 2), N(10, 2, 2), F(12)};
const sField SOURCE_SELECTION[] = {N(4, 1, 1), N(5, 1, 1)};
const sField DEVICE_CONTROL[] = {N(4, 2, 2), N(6, 2, 2), N(8, 4, 1), N(12, 4, 1), N(16, 4, 1), N(20, 4, 1)};
const sField RESET_FBA[] = {N(4, 1, 1)};

#define LAYOUT(version, fields) \
  { version, fields, int(sizeof(fields) / sizeof(fields[0])) }

// Codes 1-40, in order; UNUSED (38) is handled apart.
const sLayout LAYOUTS[cSoftControlSetting::LAST_FUNCTION + 1] = {
    {0, nullptr, 0},                    // 0
    LAYOUT(1, MUTE),                    // 1
    LAYOUT(1, MUTE),                    // 2
    LAYOUT(1, SCENE_RECALL),            // 3
    LAYOUT(1, MIDI_STRING),             // 4
    LAYOUT(1, LAYER),                   // 5
    LAYOUT(3, AUDIO_PLAYBACK),          // 6
    LAYOUT(1, MUTE),                    // 7
    LAYOUT(1, LEVEL_SENSING),           // 8
    LAYOUT(1, MUTE),                    // 9
    LAYOUT(1, MUTE),                    // 10
    LAYOUT(1, LEVEL),                   // 11
    LAYOUT(1, LEVEL),                   // 12
    LAYOUT(1, LEVEL),                   // 13
    LAYOUT(1, LEVEL),                   // 14
    LAYOUT(1, LEVEL),                   // 15
    LAYOUT(1, LEVEL),                   // 16
    LAYOUT(1, LEVEL),                   // 17
    LAYOUT(1, LEVEL),                   // 18
    LAYOUT(1, LEVEL),                   // 19
    LAYOUT(1, LEVEL),                   // 20
    LAYOUT(1, PAGING),                  // 21
    LAYOUT(1, STATIC_LED),              // 22
    LAYOUT(1, CUSTOM_IP),               // 23
    LAYOUT(1, LEVEL),                   // 24
    LAYOUT(1, LEVEL),                   // 25
    LAYOUT(1, LEVEL),                   // 26
    LAYOUT(1, LEVEL),                   // 27
    LAYOUT(1, LEVEL),                   // 28
    LAYOUT(1, ZONE_CONTROL_SOURCE),     // 29
    LAYOUT(1, SCENE_SELECT),            // 30
    LAYOUT(1, ROOM_DIVIDER),            // 31
    LAYOUT(1, ZONE_CONTROL_SOURCE),     // 32
    LAYOUT(1, LEVEL),                   // 33
    LAYOUT(1, LEVEL),                   // 34
    LAYOUT(1, LEVEL),                   // 35
    LAYOUT(1, SOURCE_SELECTION),        // 36
    LAYOUT(1, SOURCE_SELECTION),        // 37
    {1, nullptr, 0},                    // 38
    LAYOUT(1, DEVICE_CONTROL),          // 39
    LAYOUT(1, RESET_FBA),               // 40
};
#undef LAYOUT

// FromMessage forces both limits of a zone or room control source into this range.
const UWORD CONTROL_SOURCE_LOWEST = 0x4400;
const UWORD CONTROL_SOURCE_HIGHEST = 0x8A00;
const int IP_ADDRESS_END = 23;  // last byte of the custom IP address, always NUL
const int UNUSED_TEXT_END = 14;  // last byte of the UNUSED text, always NUL

// Starts at the highest byte and shifts down to the lowest: the bytes 0x34, 0x12 give 0x1234.
ULONG GetLE(const UBYTE* record, int offset, int width) {
  ULONG value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | record[offset + i];
  return value;
}

// Bits above the given width are dropped.
void PutLE(UBYTE* record, int offset, int width, ULONG value) {
  for (int i = 0; i < width; ++i) record[offset + i] = UBYTE(value >> (8 * i));
}

// Writes to the payload, never past its length.
void PutWire(cVIDurMessage& message, int offset, int width, ULONG value) {
  // Highest byte first: 0x1234 in two bytes goes out as 0x12, 0x34. The first byte that falls
  // outside the payload ends the write, so a number can be written in part.
  for (int i = 0; i < width; ++i) {
    const int at = offset + i;
    if (at < 0 || VX_NET_DATA_SCALE(at) >= message.GetLength()) return;
    message.SetDataBufferUBYTE(UBYTE(value >> (8 * (width - 1 - i))), VX_NET_DATA_SCALE(at));
  }
}

// Testing the offset first keeps the unsigned subtraction from wrapping. A size of 0 at the very
// end of the payload fits, which lets an empty string close a message.
bool Fits(const cVIDurMessage& message, int offset, int size) {
  return offset >= 0 && size >= 0 && VX_NET_DATA_SCALE(offset) <= message.GetLength() &&
         VX_NET_DATA_SCALE(size) <= message.GetLength() - VX_NET_DATA_SCALE(offset);
}

// Has no length check of its own; the caller must have called Fits for the same offset and width.
ULONG GetWire(const cVIDurMessage& message, int offset, int width) {
  ULONG value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(offset + i));
  return value;
}

// These are the codes that use LEVEL in LAYOUTS. A code given that layout must be added here too,
// or GetLevelData refuses it.
bool IsLevelFunction(ULONG function) {
  return (function >= 11 && function <= 20) || (function >= 24 && function <= 28) || (function >= 33 && function <= 35);
}

// These are the codes that use MUTE in LAYOUTS, and the two must be changed together.
bool IsMuteFunction(ULONG function) {
  return function == 1 || function == 2 || function == 7 || function == 9 || function == 10;
}

UWORD Clamp(UWORD value, UWORD lowest, UWORD highest) {
  return value < lowest ? lowest : value > highest ? highest : value;
}

}  // namespace

// A new setting is UNUSED with an empty text, not an all-zero record.
cSoftControlSetting::cSoftControlSetting() {
  memset(mRecord, 0, sizeof(mRecord));
  PutLE(mRecord, 0, 4, UNUSED);
}

ULONG cSoftControlSetting::GetFunction() const { return GetLE(mRecord, 0, 4); }

void cSoftControlSetting::ToRecord(UBYTE record[RECORD_SIZE]) const { memcpy(record, mRecord, RECORD_SIZE); }

// Copies only the bytes that the function's layout names, so leftovers in the gaps of a stored
// record are lost. An unknown code returns false and changes nothing.
bool cSoftControlSetting::FromRecord(const UBYTE record[RECORD_SIZE]) {
  const ULONG function = GetLE(record, 0, 4);
  // This check must come before LAYOUTS is indexed, as the table ends at LAST_FUNCTION.
  if (function > ULONG(LAST_FUNCTION)) {
    ERR_TRACE("Unknown soft control number");
    return false;
  }
  UBYTE fresh[RECORD_SIZE];
  memset(fresh, 0, sizeof(fresh));
  PutLE(fresh, 0, 4, function);
  if (function == UNUSED) {
    memcpy(fresh + 4, record + 4, UNUSED_TEXT_LENGTH);
    const void* end = memchr(fresh + 4, 0, UNUSED_TEXT_LENGTH);
    // Clears everything from the first NUL to the end of the text: a stored "AB", NUL, "CD" keeps
    // only "AB". If there is no NUL all ten characters stay, and byte 14, already zero, ends them.
    if (end) memset(const_cast<void*>(end), 0, size_t(fresh + 4 + UNUSED_TEXT_LENGTH - static_cast<const UBYTE*>(end)));
  }
  const sLayout& layout = LAYOUTS[function];
  for (int i = 0; i < layout.mCount; ++i) {
    const sField& field = layout.mFields[i];
    switch (field.mKind) {
      case NUMBER:
        memcpy(fresh + field.mRecordOffset, record + field.mRecordOffset, field.mRecordWidth);
        break;
      case FLAG:
        fresh[field.mRecordOffset] = record[field.mRecordOffset] != 0;
        break;
      case RAW:
        memcpy(fresh + field.mRecordOffset, record + field.mRecordOffset, field.mWireWidth);
        break;
      case COUNTED: {
        UBYTE length = record[field.mRecordOffset];
        // An impossible length gives an empty string here and the record is still accepted,
        // whereas FromMessage refuses the whole block. The limit also bounds the memcpy below.
        if (length > MAX_STRING_LENGTH) length = 0;
        fresh[field.mRecordOffset] = length;
        memcpy(fresh + field.mDataOffset, record + field.mDataOffset, length);
        break;
      }
      case FLAGS:
        for (int z = 0; z < field.mWireWidth; ++z) fresh[field.mRecordOffset + z] = record[field.mRecordOffset + z] != 0;
        break;
    }
  }
  // The address was copied as raw bytes and may fill its field, so the last one is forced to NUL.
  if (function == CUSTOM_IP) fresh[IP_ADDRESS_END] = 0;
  memcpy(mRecord, fresh, RECORD_SIZE);
  return true;
}

// Gives the room to reserve, not the bytes PackMessage will use: a counted string is taken at its
// maximum length. A mute function needs 2 bytes for code and version plus 4 one-byte fields, so 6.
UBYTE cSoftControlSetting::GetMessageLength() const {
  const ULONG function = GetFunction();
  if (function > ULONG(LAST_FUNCTION)) {
    ERR_TRACE("Unknown soft control number");
    return 0;
  }
  if (function == NO_FUNCTION) return 1;
  // One byte more than PackMessage writes for UNUSED: code, version and ten characters make 12,
  // and the thirteenth stays zero in SetLengthAndPackMessage.
  if (function == UNUSED) return 2 + UNUSED_TEXT_LENGTH + 1;
  int length = 2;
  const sLayout& layout = LAYOUTS[function];
  for (int i = 0; i < layout.mCount; ++i)
    length += layout.mFields[i].mWireWidth + (layout.mFields[i].mKind == COUNTED ? MAX_STRING_LENGTH : 0);
  return UBYTE(length);
}

// Differs from GetMessageLength for UNUSED only, where it leaves out the extra zero byte and gives
// 12.
UBYTE cSoftControlSetting::GetStatusLength() const {
  if (GetFunction() == UNUSED) return 2 + UNUSED_TEXT_LENGTH;
  return GetMessageLength();
}

// Writes code, version and fields from offset on, and leaves offset just behind the block so that
// blocks can follow each other. Bytes beyond the message length are dropped while offset still
// advances, so the caller must set a sufficient length first.
void cSoftControlSetting::PackMessage(cVIDurMessage& message, int& offset) const {
  const ULONG function = GetFunction();
  PutWire(message, offset, 1, function);
  offset += 1;
  if (function > ULONG(LAST_FUNCTION)) {
    ERR_TRACE("Unknown soft control function");
    return;
  }
  // This function has no version byte; the code alone is the whole block, and FromMessage expects
  // the same.
  if (function == NO_FUNCTION) return;
  const sLayout& layout = LAYOUTS[function];
  PutWire(message, offset, 1, layout.mVersion);
  offset += 1;
  if (function == UNUSED) {
    // The text, then zero padding: exactly the 10-byte field.
    for (int i = 0; i < UNUSED_TEXT_LENGTH; ++i) PutWire(message, offset + i, 1, mRecord[4 + i]);
    offset += UNUSED_TEXT_LENGTH;
    return;
  }
  for (int i = 0; i < layout.mCount; ++i) {
    const sField& field = layout.mFields[i];
    switch (field.mKind) {
      case NUMBER:
        PutWire(message, offset, field.mWireWidth, GetLE(mRecord, field.mRecordOffset, field.mRecordWidth));
        break;
      case FLAG:
        PutWire(message, offset, 1, mRecord[field.mRecordOffset] != 0);
        break;
      case RAW:
        for (int b = 0; b < field.mWireWidth; ++b) PutWire(message, offset + b, 1, mRecord[field.mRecordOffset + b]);
        break;
      case COUNTED: {
        const UBYTE length = mRecord[field.mRecordOffset];
        PutWire(message, offset, 1, length);
        for (int b = 0; b < length; ++b) PutWire(message, offset + 1 + b, 1, mRecord[field.mDataOffset + b]);
        // Steps over the string; the step at the end of the loop adds the length byte. A string of
        // 3 bytes moves offset by 4 in all.
        offset += length;
        break;
      }
      case FLAGS:
        for (int z = 0; z < field.mWireWidth; ++z) PutWire(message, offset + z, 1, mRecord[field.mRecordOffset + z] != 0);
        break;
    }
    offset += field.mWireWidth;
  }
}

void cSoftControlSetting::SetLengthAndPackMessage(cVIDurMessage& message) const {
  const UBYTE length = GetMessageLength();
  message.SetLength(length);
  // A string shorter than the maximum leaves the end of the message unwritten, so it is cleared
  // first to keep old buffer contents out.
  if (length) memset(message.GetDataBuffer(), 0, length);
  int offset = 0;
  PackMessage(message, offset);
}

// Reads one block and checks each piece before taking it. The work is done on at and fresh, so on
// false neither offset nor the setting has changed. On success offset is just behind the block,
// ready for the next one.
bool cSoftControlSetting::FromMessage(const cVIDurMessage& message, int& offset, bool sixtyFourInputs,
                                      const char** reason) {
  const char* why = nullptr;
  auto refuse = [&](const char* text) {
    why = text;
    if (reason) *reason = why;
    return false;
  };
  int at = offset;
  if (!Fits(message, at, 1)) return refuse("block cut short");
  const ULONG function = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at));
  at += 1;
  UBYTE fresh[RECORD_SIZE];
  memset(fresh, 0, sizeof(fresh));
  if (function > ULONG(LAST_FUNCTION)) {
    ERR_TRACE("Unknown soft control number");
    return refuse("unknown soft control number");
  }
  // The code alone becomes an UNUSED setting with an empty text, so packing it again gives a
  // longer block than the one read.
  if (function == NO_FUNCTION) {
    PutLE(fresh, 0, 4, UNUSED);
    memcpy(mRecord, fresh, RECORD_SIZE);
    offset = at;
    return true;
  }
  PutLE(fresh, 0, 4, function);
  if (!Fits(message, at, 1)) return refuse("block cut short");
  const UBYTE version = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at));
  at += 1;
  const sLayout& layout = LAYOUTS[function];
  // Playback is accepted in versions 1 to 3; for the other functions the version must equal the
  // table's.
  const bool versionOk = function == AUDIO_PLAYBACK ? (version >= 1 && version <= 3) : version == layout.mVersion;
  if (!versionOk) {
    ERR_TRACE(function == UNUSED ? "Version mismatch" : "Version Mismatch");
    return refuse("version mismatch");
  }
  if (function == UNUSED) {
    if (!Fits(message, at, UNUSED_TEXT_LENGTH)) return refuse("block cut short");
    for (int i = 0; i < UNUSED_TEXT_LENGTH; ++i) {
      const UBYTE c = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + i));
      if (c == 0) break;
      fresh[4 + i] = c;
    }
    // Ten characters without a NUL fill bytes 4 to 13, and this byte behind them ends the text.
    fresh[UNUSED_TEXT_END] = 0;
    memcpy(mRecord, fresh, RECORD_SIZE);
    // Moves past the whole text field even if the text ended early, since its size on the wire is
    // fixed.
    offset = at + UNUSED_TEXT_LENGTH;
    return true;
  }
  // Older playback blocks stop after the channel (1) or the control type (2).
  const int fieldCount = function == AUDIO_PLAYBACK ? (version == 1 ? 2 : version == 2 ? 3 : 4) : layout.mCount;
  for (int i = 0; i < fieldCount; ++i) {
    const sField& field = layout.mFields[i];
    // For a counted string this covers only the length byte; the string itself is checked once its
    // length is known.
    if (!Fits(message, at, field.mWireWidth)) return refuse("block cut short");
    switch (field.mKind) {
      case NUMBER:
        PutLE(fresh, field.mRecordOffset, field.mRecordWidth, GetWire(message, at, field.mWireWidth));
        break;
      case FLAG:
        fresh[field.mRecordOffset] = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at)));
        break;
      case RAW:
        for (int b = 0; b < field.mWireWidth; ++b)
          fresh[field.mRecordOffset + b] = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + b));
        break;
      case COUNTED: {
        const UBYTE length = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at));
        // The length must be refused before the copy below, which would otherwise run beyond the
        // space for the string.
        if (length > MAX_STRING_LENGTH) {
          ERR_TRACE("Length %d greater max allowed string length", int(length));
          return refuse("length above 50");
        }
        if (!Fits(message, at + 1, length)) return refuse("block cut short");
        fresh[field.mRecordOffset] = length;
        for (int b = 0; b < length; ++b)
          fresh[field.mDataOffset + b] = message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + 1 + b));
        at += length;
        break;
      }
      case FLAGS:
        for (int z = 0; z < field.mWireWidth; ++z)
          fresh[field.mRecordOffset + z] = UBYTEToBool(message.GetDataBufferUBYTE(VX_NET_DATA_SCALE(at + z)));
        break;
    }
    at += field.mWireWidth;
  }
  // Old channel codes are translated on reading. OldMonoLeft becomes MonoLeft when sixtyFourInputs
  // is set and Stereo otherwise; OldMonoRight becomes MonoRight in both cases. Codes above 1 are
  // kept as they came.
  if (function == AUDIO_PLAYBACK) {
    const ULONG channel = GetLE(fresh, 8, 4);
    if (channel == cPlayback::OldMonoLeft)
      PutLE(fresh, 8, 4, sixtyFourInputs ? cPlayback::MonoLeft : cPlayback::Stereo);
    else if (channel == cPlayback::OldMonoRight)
      PutLE(fresh, 8, 4, cPlayback::MonoRight);
    // A control type above 2 falls back to PlaybackControlCombo, so one sent as 7 is stored as 0.
    if (GetLE(fresh, 12, 4) > ULONG(cPlayback::PlaybackControlStop)) PutLE(fresh, 12, 4, cPlayback::PlaybackControlCombo);
  } else if (function == ZONE_CONTROL_SOURCE || function == ROOM_CONTROL_SOURCE) {
    // Offset 6 is the maximum and offset 8 the minimum. Each is limited separately: 0 becomes
    // 0x4400 and 0xFFFF becomes 0x8A00.
    PutLE(fresh, 6, 2, Clamp(UWORD(GetLE(fresh, 6, 2)), CONTROL_SOURCE_LOWEST, CONTROL_SOURCE_HIGHEST));
    PutLE(fresh, 8, 2, Clamp(UWORD(GetLE(fresh, 8, 2)), CONTROL_SOURCE_LOWEST, CONTROL_SOURCE_HIGHEST));
  } else if (function == CUSTOM_IP) {
    fresh[IP_ADDRESS_END] = 0;
  }
  memcpy(mRecord, fresh, RECORD_SIZE);
  offset = at;
  return true;
}

// Compares by field and not by whole record, so bytes outside the layout do not count.
bool cSoftControlSetting::operator==(const cSoftControlSetting& other) const {
  const ULONG function = GetFunction();
  if (function != other.GetFunction()) return false;
  if (function == NO_FUNCTION || function > ULONG(LAST_FUNCTION)) return true;
  // Characters behind the NUL are ignored.
  if (function == UNUSED) return strncmp(reinterpret_cast<const char*>(mRecord + 4),
                                         reinterpret_cast<const char*>(other.mRecord + 4), UNUSED_TEXT_LENGTH) == 0;
  const sLayout& layout = LAYOUTS[function];
  for (int i = 0; i < layout.mCount; ++i) {
    const sField& field = layout.mFields[i];
    // Numbers are compared at full record width, so two values that share a low byte and would
    // look alike on the wire can still differ here.
    const int width = field.mKind == NUMBER ? field.mRecordWidth : field.mWireWidth;
    if (field.mKind == FLAG || field.mKind == FLAGS) {
      for (int b = 0; b < width; ++b)
        if ((mRecord[field.mRecordOffset + b] != 0) != (other.mRecord[field.mRecordOffset + b] != 0)) return false;
      continue;
    }
    if (memcmp(mRecord + field.mRecordOffset, other.mRecord + field.mRecordOffset, size_t(width)) != 0) return false;
    // The length bytes were found equal just above, so one length serves both strings, and bytes
    // behind the end are left out.
    if (field.mKind == COUNTED &&
        memcmp(mRecord + field.mDataOffset, other.mRecord + field.mDataOffset, mRecord[field.mRecordOffset]) != 0)
      return false;
  }
  return true;
}

// Lists the codes that MatchesLED compares by content; the rest, level functions among them, are
// treated there as if no function were set.
bool cSoftControlSetting::ValidForLED() const {
  switch (GetFunction()) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 10:
    case 21: case 22: case 31: case 36: case 37: case 38: case 39:
      return true;
    default:
      return false;
  }
}

// Not symmetric: a level setting here matches an UNUSED other, but an UNUSED setting here does not
// match a level other. Two UNUSED settings match even if their texts differ, which is why that
// case is tested before operator==.
bool cSoftControlSetting::MatchesLED(const cSoftControlSetting& other) const {
  if (!ValidForLED()) return other.GetFunction() == UNUSED;
  if (GetFunction() == UNUSED && other.GetFunction() == UNUSED) return true;
  return *this == other;
}

void cSoftControlSetting::SetUnused(const char* text) {
  memset(mRecord, 0, sizeof(mRecord));
  PutLE(mRecord, 0, 4, UNUSED);
  // strncpy pads a short text with zeros and takes at most ten characters of a long one; the next
  // line ends the text at byte 14.
  if (text) strncpy(reinterpret_cast<char*>(mRecord + 4), text, UNUSED_TEXT_LENGTH);
  mRecord[UNUSED_TEXT_END] = 0;
}

// --- Typed getters

cSoftControlSetting::sUnusedData cSoftControlSetting::GetUnusedData() const {
  sUnusedData data{};
  if (GetFunction() != UNUSED) {
    ERR_TRACE("Invalid request for Unused Data in SoftControlSetting");
    return data;
  }
  memcpy(data.mDisplayText, mRecord + 4, sizeof(data.mDisplayText));
  data.mDisplayText[UNUSED_TEXT_LENGTH] = 0;
  return data;
}

cSoftControlSetting::sMuteData cSoftControlSetting::GetMuteData() const {
  sMuteData data{};
  if (!IsMuteFunction(GetFunction())) {
    ERR_TRACE("Invalid request for Mute Data in SoftControlSetting");
    return data;
  }
  data.mChannel = mRecord[4];
  data.mSecondChannel = mRecord[5];
  // Stored in four bytes but sent as one, so a type read from a message lies between 0 and 255.
  data.mMuteType = eMuteType(GetLE(mRecord, 8, 4));
  data.mInvertMute = mRecord[12] != 0;
  return data;
}

cSoftControlSetting::sSceneRecallData cSoftControlSetting::GetSceneRecallData() const {
  sSceneRecallData data{};
  if (GetFunction() != SCENE_RECALL) {
    ERR_TRACE("Invalid request for Scene Recall Data in SoftControlSetting");
    return data;
  }
  data.mScene = UWORD(GetLE(mRecord, 4, 2));
  return data;
}

cSoftControlSetting::sSoftSwitchMIDIStringData cSoftControlSetting::GetSoftSwitchMIDIStringData() const {
  sSoftSwitchMIDIStringData data{};
  if (GetFunction() != CUSTOM_MIDI_STRING) {
    ERR_TRACE("Invalid request for MIDI String Data in SoftControlSetting");
    return data;
  }
  data.mLength = mRecord[4];
  // Copies the full string space whatever the length; only the first mLength bytes belong to the
  // string.
  memcpy(data.mData, mRecord + 5, MAX_STRING_LENGTH);
  return data;
}

cSoftControlSetting::sLayerData cSoftControlSetting::GetLayerData() const {
  sLayerData data{};
  if (GetFunction() != LAYER) {
    ERR_TRACE("Invalid request for Layer Data in SoftControlSetting");
    return data;
  }
  data.mLayer = mRecord[4];
  return data;
}

cSoftControlSetting::sAudioPlaybackData cSoftControlSetting::GetAudioPlaybackData() const {
  sAudioPlaybackData data{};
  if (GetFunction() != AUDIO_PLAYBACK) {
    ERR_TRACE("Invalid request for Audio Playback Data in SoftControlSetting");
    // Zero would mean OldMonoLeft, a code FromMessage replaces, so a refused request names
    // MonoLeft instead.
    data.mChannel = cPlayback::MonoLeft;
    return data;
  }
  data.mTrack = UWORD(GetLE(mRecord, 4, 2));
  data.mChannel = cPlayback::eChannel(GetLE(mRecord, 8, 4));
  data.mControlType = cPlayback::eControlType(GetLE(mRecord, 12, 4));
  data.mTrackMode = cPlayback::ePlaybackTrackMode(GetLE(mRecord, 16, 4));
  return data;
}

cSoftControlSetting::sLevelSensingData cSoftControlSetting::GetLevelSensingData() const {
  sLevelSensingData data{};
  if (GetFunction() != LEVEL_SENSING) {
    ERR_TRACE("Invalid request for Level Sensing Data in SoftControlSetting");
    return data;
  }
  data.mMeterType = GetLE(mRecord, 4, 4);
  data.mChannel = mRecord[8];
  // The cast brings back the sign, since GetLE returns an unsigned value: 0xFFF6 becomes -10.
  data.mOnLevel = SWORD(GetLE(mRecord, 10, 2));
  data.mOffLevel = SWORD(GetLE(mRecord, 12, 2));
  data.mHoldTime = UWORD(GetLE(mRecord, 14, 2));
  return data;
}

cSoftControlSetting::sLevelData cSoftControlSetting::GetLevelData() const {
  sLevelData data{};
  if (!IsLevelFunction(GetFunction())) {
    ERR_TRACE("Invalid request for Level Data in SoftControlSetting");
    return data;
  }
  data.mChannel = mRecord[4];
  data.mSecondChannel = mRecord[5];
  // Maximum at 6 and minimum at 8 are record offsets; the message has these two in the opposite
  // order.
  data.mMaximum = UWORD(GetLE(mRecord, 6, 2));
  data.mMinimum = UWORD(GetLE(mRecord, 8, 2));
  data.mMinusInfAtMinimum = mRecord[10] != 0;
  return data;
}

cSoftControlSetting::sPagingData cSoftControlSetting::GetPagingData() const {
  sPagingData data{};
  if (GetFunction() != PAGING) {
    ERR_TRACE("Invalid request for Paging in SoftControlSetting");
    return data;
  }
  data.mInput = mRecord[4];
  // The count of 64 and the start at 5 repeat the flags entry of PAGING and must change with it.
  for (int z = 0; z < 64; ++z) data.mZones[z] = mRecord[5 + z] != 0;
  return data;
}

cSoftControlSetting::sStaticLEDData cSoftControlSetting::GetStaticLEDData() const {
  sStaticLEDData data{};
  if (GetFunction() != STATIC_LED) {
    ERR_TRACE("Invalid request for Static LED in SoftControlSetting");
    return data;
  }
  // The cast does no range check, so the result can be a number that has no name in
  // eRGBLEDColours.
  data.mColour = eRGBLEDColours(GetLE(mRecord, 4, 4));
  return data;
}

// Fills the data before looking at the function. For another function mLength is set to 0, so the
// other members mean nothing then and a caller must go by the length.
cSoftControlSetting::sCustomIPMessage cSoftControlSetting::GetCustomIPMessage() const {
  sCustomIPMessage data{};
  data.mSendType = GetLE(mRecord, 4, 4);
  memcpy(data.mIPAddress, mRecord + 8, sizeof(data.mIPAddress));
  data.mIPAddress[sizeof(data.mIPAddress) - 1] = 0;
  data.mPort = UWORD(GetLE(mRecord, 24, 2));
  data.mLength = mRecord[26];
  memcpy(data.mData, mRecord + 27, sizeof(data.mData));
  if (GetFunction() != CUSTOM_IP) {
    ERR_TRACE("Invalid request for Custom IP Message in SoftControlSetting");
    data.mLength = 0;
  }
  return data;
}

cSoftControlSetting::sZoneControlSourceData cSoftControlSetting::GetZoneControlSourceData() const {
  sZoneControlSourceData data{};
  const ULONG function = GetFunction();
  // Zone and room control sources share one layout and so one getter; GetFunction tells them
  // apart.
  if (function != ZONE_CONTROL_SOURCE && function != ROOM_CONTROL_SOURCE) {
    ERR_TRACE("Invalid request for ZONE_CONTROL_SOURCE in SoftControlSetting");
    return data;
  }
  data.mChannel = mRecord[4];
  data.mMaximum = UWORD(GetLE(mRecord, 6, 2));
  data.mMinimum = UWORD(GetLE(mRecord, 8, 2));
  data.mMinusInfAtMinimum = mRecord[10] != 0;
  return data;
}

cSoftControlSetting::sSceneSelectData cSoftControlSetting::GetSceneSelectData() const {
  sSceneSelectData data{};
  if (GetFunction() != SCENE_SELECT) {
    ERR_TRACE("Invalid request for SCENE_SELECT in SoftControlSetting");
    return data;
  }
  data.mFirstScene = UWORD(GetLE(mRecord, 4, 2));
  data.mLastScene = UWORD(GetLE(mRecord, 6, 2));
  return data;
}

cSoftControlSetting::sRoomDividerData cSoftControlSetting::GetRoomDividerData() const {
  sRoomDividerData data{};
  if (GetFunction() != ROOM_DIVIDER) {
    ERR_TRACE("Invalid request for ROOM_DIVIDER in SoftControlSetting");
    // Scene 0 would look like a real choice, so a refused request gives 0xFFFF for both scenes.
    data.mDividedScene = 0xFFFF;
    data.mCombinedScene = 0xFFFF;
    return data;
  }
  data.mRoom1 = mRecord[4];
  data.mRoom2 = mRecord[5];
  data.mLatching = mRecord[6] != 0;
  data.mDividedScene = UWORD(GetLE(mRecord, 8, 2));
  data.mCombinedScene = UWORD(GetLE(mRecord, 10, 2));
  data.mInvertDivider = mRecord[12] != 0;
  return data;
}

cSoftControlSetting::sZoneControlSourceSelectionData cSoftControlSetting::GetZoneControlSourceSelectionData() const {
  sZoneControlSourceSelectionData data{};
  const ULONG function = GetFunction();
  // Serves both selection functions, which use the same two bytes.
  if (function != ZONE_CONTROL_SOURCE_SELECTION && function != ROOM_CONTROL_SOURCE_SELECTION) {
    ERR_TRACE("Invalid request for ZONE_CONTROL_SOURCE_SELECTION in SoftControlSetting");
    return data;
  }
  data.mChannel = mRecord[4];
  data.mSource = mRecord[5];
  return data;
}

cSoftControlSetting::sDeviceControlBoolData cSoftControlSetting::GetDeviceControlBoolData() const {
  sDeviceControlBoolData data{};
  if (GetFunction() != DEVICE_CONTROL) {
    ERR_TRACE("Invalid request for DEVICE_CONTROL in SoftControlSetting");
    return data;
  }
  data.mDeviceId = UWORD(GetLE(mRecord, 4, 2));
  data.mVariableId = UWORD(GetLE(mRecord, 6, 2));
  // The mode and the three colours take four bytes each in the record but one each on the wire, so
  // the offsets here go up in fours.
  data.mMode = eDeviceControlMode(GetLE(mRecord, 8, 4));
  data.mOnColour = eRGBLEDColours(GetLE(mRecord, 12, 4));
  data.mOffColour = eRGBLEDColours(GetLE(mRecord, 16, 4));
  data.mNotHealthyColour = eRGBLEDColours(GetLE(mRecord, 20, 4));
  return data;
}

cSoftControlSetting::sResetFBAData cSoftControlSetting::GetResetFBAData() const {
  sResetFBAData data{};
  if (GetFunction() != RESET_FBA) {
    ERR_TRACE("Invalid request for RESET_FBA in SoftControlSetting");
    return data;
  }
  data.mFBAChannel = mRecord[4];
  return data;
}
