/*
 * Keeps a name and a colour per channel in storage memory, between two sentinels that are checked
 * at start-up. SetChannelName and SetChannelColour store and announce real changes, while the
 * Store methods write silently. SetParameter leaves the announcing to its caller through its
 * result, and SetStatus applies a whole stored set, skipping filtered channels on request. Names
 * are copied in by CopyName, which keeps every field zero-filled behind its text; readers and
 * comparisons rely on that terminator.
 */
#include "NameColourManager.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "NameColourRows.h"
#include "NonVolatileStorage.h"
#include "StatusCodec.h"
#include "Syscall.h"

namespace {
enum eKind { KIND_NAME, KIND_COLOUR };

// Length of text up to its NUL, at most limit (never reads past limit).
int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}
}  // namespace

// A name is taken as far as its payload goes, up to 16 characters.
sNameColourRows::sNameColourRows(UBYTE count)
    : mRows{{nNameColourRows::NAME_BASE, count, KIND_NAME, 0, 0, 0, 0, PARAMETER_BYTES,
             PARAMETER_SETTABLE | PARAMETER_RECALLABLE},
            {nNameColourRows::ColourBase(count), count, KIND_COLOUR, 0, 0, 0, 1, PARAMETER_UBYTE,
             PARAMETER_SETTABLE | PARAMETER_RECALLABLE}} {}

// Names take the first count parameters and colours the next: with 32 channels, the colour of
// channel 0 is PARAMETER_BASE + 32. The rows base must be constructed before cParameterObject,
// whose table is made from mRows. The recall filter starts all false and has at least one element,
// even for a count of 0.
cNameColourManager::cNameColourManager(const char* name, UBYTE count, UBYTE defaultColour, const char* namePrefix,
                                       cNonVolatileStorageManager& storage, UBYTE firstNumber)
    : sNameColourRows(count),
      cParameterObject(name, VX_NET_DATA_SCALE(2 * count), cParameterTable(mRows, 2)),
      mCount(count),
      mFirstColourParameter(PARAMETER_BASE + count),
      mRecallFilter(new bool[count > 0 ? count : 1]()) {
  mStartSentinel = storage.AllocateBBSRAM(2);
  mNames = storage.AllocateBBSRAM(NAME_FIELD * count);
  mColours = storage.AllocateBBSRAM(count);
  mEndSentinel = storage.AllocateBBSRAM(2);
  // The lambda supplies the default contents, so it may run only after all four pointers are set.
  if (storage.LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, GetName(),
                                [&] { Reset(defaultColour, namePrefix, firstNumber); })) {
    // Stored names always end within their field.
    for (UBYTE c = 0; c < mCount; ++c) NameAt(c)[NAME_LENGTH] = '\0';
  }
}

cNameColourManager::~cNameColourManager() = default;

void cNameColourManager::Reset(UBYTE colour, const char* prefix, UBYTE firstNumber) {
  for (UBYTE c = 0; c < mCount; ++c) {
    char text[64];
    // Prefix "Ch " and first number 1 name channel 2 "Ch 3"; a null prefix leaves the number
    // alone. CopyName then cuts the text to NAME_LENGTH.
    std::snprintf(text, sizeof(text), "%s%d", prefix ? prefix : "", int(firstNumber) + c);
    CopyName(c, text, NAME_LENGTH);
    mColours[c] = colour;
  }
}

// Clearing the whole field first removes the tail of a longer old name and leaves the terminator
// in place. For that, length must stay below NAME_FIELD, and text must not point into the same
// field, as it would be erased before the copy.
void cNameColourManager::CopyName(UBYTE channel, const char* text, int length) {
  char* name = NameAt(channel);
  const int n = BoundedLength(text, length);
  memset(name, 0, NAME_FIELD);
  memcpy(name, text, size_t(n));
}

// Only the first length characters count, so text that differs beyond them is taken as equal.
bool cNameColourManager::NameDiffers(UBYTE channel, const char* text, int length) const {
  return strncmp(GetChannelName(channel), text, size_t(length)) != 0;
}

void cNameColourManager::SetChannelName(UBYTE channel, const char* name) {
  if (channel >= mCount || !name) return;
  if (!NameDiffers(channel, name, NAME_LENGTH)) return;
  CopyName(channel, name, NAME_LENGTH);
  InformParameter(PARAMETER_BASE + channel);
}

void cNameColourManager::SetChannelColour(UBYTE channel, UBYTE colour) {
  if (channel >= mCount || mColours[channel] == colour) return;
  mColours[channel] = colour;
  InformParameter(mFirstColourParameter + channel);
}

// Neither compares nor informs, unlike SetChannelName; a caller that wants others to know must
// tell them itself.
void cNameColourManager::StoreChannelName(UBYTE channel, const char* name) {
  if (channel < mCount && name) CopyName(channel, name, NAME_LENGTH);
}

void cNameColourManager::StoreChannelColour(UBYTE channel, UBYTE colour) {
  if (channel < mCount) mColours[channel] = colour;
}

// Takes effect only in a SetStatus call that respects the filter; direct changes to the channel
// still go through.
void cNameColourManager::SetChannelRecallFilter(UBYTE channel, bool safe) {
  if (channel < mCount) mRecallFilter[channel] = safe;
}

cParameterObject::eSetResult cNameColourManager::SetParameter(const sParameter& parameter,
                                                              const sParameterValue& value, cVIDurMessage&,
                                                              eParameterOrigin) {
  const UBYTE channel = UBYTE(parameter.mFirst);
  if (parameter.Kind() == KIND_NAME) {
    // The payload needs no NUL: three bytes "Kit" are copied as they are and the cleared field
    // ends them.
    const int available = int(value.Length());
    CopyName(channel, reinterpret_cast<const char*>(value.Bytes()),
             available < NAME_LENGTH ? available : NAME_LENGTH);
  } else {
    mColours[channel] = value.Byte();
  }
  // Returned even when the new value equals the old one.
  return PARAMETER_INFORM;
}

bool cNameColourManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  const UBYTE channel = UBYTE(parameter.mFirst);
  if (parameter.Kind() == KIND_NAME)
    nParameterValue::SetBytes(value, reinterpret_cast<const UBYTE*>(GetChannelName(channel)), NAME_FIELD);
  else
    nParameterValue::SetUBYTE(value, mColours[channel]);
  return true;
}

// Version 1 held names of 8 characters.
struct cNameColourManager::sStatus {
  explicit sStatus(UBYTE count) : mNames(count), mColours(count) {}
  UBYTE mVersion = STATUS_VERSION;
  std::vector<std::array<char, NAME_FIELD + 1>> mNames;
  std::vector<UBYTE> mColours;
};

void cNameColourManager::Layout(cStatusCodec& codec, sStatus& status) {
  // The version comes first because it decides the width of the name fields that follow: 9 bytes
  // each in version 1.
  codec.Version(status.mVersion, {1, STATUS_VERSION},
                "Bad version number in NameColourManager message, Version = %u");
  const int field = status.mVersion == 1 ? V1_NAME_LENGTH + 1 : NAME_FIELD;
  for (auto& name : status.mNames) codec.Name(name.data(), field);
  for (UBYTE& colour : status.mColours) codec.Byte(colour);
}

void cNameColourManager::SetStatus(const cVIDurMessage& message, bool respectFilter) {
  // Decoded into a local copy first, so a message that cannot be read changes no channel.
  sStatus status(mCount);
  if (!cStatusCodec::Read(message, GetName(), Layout, status)) return;
  const int length = status.mVersion == 1 ? V1_NAME_LENGTH : NAME_LENGTH;
  for (UBYTE c = 0; c < mCount; ++c) {
    if (respectFilter && mRecallFilter[c]) continue;
    const char* text = status.mNames[c].data();
    // For a version 1 message only 8 characters are compared: a stored "Microphone 1" matches an
    // incoming "Micropho" and keeps its full name.
    if (!NameDiffers(c, text, length)) continue;
    CopyName(c, text, length);
    InformParameter(PARAMETER_BASE + c);
  }
  // A second pass, so all name changes are announced before the first colour change.
  for (UBYTE c = 0; c < mCount; ++c) {
    if (respectFilter && mRecallFilter[c]) continue;
    if (status.mColours[c] == mColours[c]) continue;
    mColours[c] = status.mColours[c];
    InformParameter(mFirstColourParameter + c);
  }
}

void cNameColourManager::GetStoredStatus(const cVIDurMessage& request) {
  // mVersion keeps its default, so replies use the current format even if the names once came from
  // a version 1 message.
  sStatus status(mCount);
  for (UBYTE c = 0; c < mCount; ++c) {
    memcpy(status.mNames[c].data(), GetChannelName(c), NAME_FIELD);
    status.mColours[c] = mColours[c];
  }
  cStatusCodec::Reply(*this, request, Layout, status, GetStatusLength());
}
