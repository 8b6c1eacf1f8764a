#include "NameColourManager.h"

#include <cstdio>
#include <cstring>

#include "NonVolatileStorage.h"
#include "Syscall.h"
#include "Trace.h"

namespace {
// Length of text up to its NUL, at most limit (never reads past limit).
int BoundedLength(const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}
}  // namespace

cNameColourManager::cNameColourManager(const char* name, UBYTE count, UBYTE defaultColour, const char* namePrefix,
                                       cNonVolatileStorageManager& storage, UBYTE firstNumber)
    : cNetObject(name, VX_NET_DATA_SCALE(2 * count)),
      mCount(count),
      mFirstColourParameter(PARAMETER_BASE + count),
      mRecallFilter(new bool[count > 0 ? count : 1]()) {
  mStartSentinel = storage.AllocateBBSRAM(2);
  mNames = storage.AllocateBBSRAM(NAME_FIELD * count);
  mColours = storage.AllocateBBSRAM(count);
  mEndSentinel = storage.AllocateBBSRAM(2);
  const bool correct = cNonVolatileStorageManager::ReadSentinel(mStartSentinel) == START_SENTINEL &&
                       cNonVolatileStorageManager::ReadSentinel(mEndSentinel) == END_SENTINEL;
  if (!correct) {
    Reset(defaultColour, namePrefix, firstNumber);
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  } else {
    // Stored names always end within their field.
    for (UBYTE c = 0; c < mCount; ++c) NameAt(c)[NAME_LENGTH] = '\0';
  }
}

cNameColourManager::~cNameColourManager() { delete[] mRecallFilter; }

void cNameColourManager::Reset(UBYTE colour, const char* prefix, UBYTE firstNumber) {
  for (UBYTE c = 0; c < mCount; ++c) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s%d", prefix ? prefix : "", int(firstNumber) + c);
    CopyName(c, text, NAME_LENGTH);
    mColours[c] = colour;
  }
}

void cNameColourManager::CopyName(UBYTE channel, const char* text, int length) {
  char* name = NameAt(channel);
  const int n = BoundedLength(text, length);
  memset(name, 0, NAME_FIELD);
  memcpy(name, text, size_t(n));
}

bool cNameColourManager::NameDiffers(UBYTE channel, const char* text, int length) const {
  return strncmp(GetChannelName(channel), text, size_t(length)) != 0;
}

void cNameColourManager::SendName(UBYTE channel) {
  const VX_NET_DATA_SCALE parameter = PARAMETER_BASE + channel;
  if (!GetInformList(parameter - PARAMETER_BASE)) return;
  mSendMessage.SetLength(NAME_FIELD);
  memcpy(mSendMessage.GetDataBuffer(), GetChannelName(channel), NAME_FIELD);
  InformOwnValue(mSendMessage, parameter);
}

void cNameColourManager::SendColour(UBYTE channel) {
  const VX_NET_DATA_SCALE parameter = mFirstColourParameter + channel;
  if (!GetInformList(parameter - PARAMETER_BASE)) return;
  mSendMessage.SetLength(1);
  mSendMessage.SetDataBufferUBYTE(mColours[channel], 0);
  InformOwnValue(mSendMessage, parameter);
}

void cNameColourManager::SetChannelName(UBYTE channel, const char* name) {
  if (channel >= mCount || !name) return;
  if (!NameDiffers(channel, name, NAME_LENGTH)) return;
  CopyName(channel, name, NAME_LENGTH);
  SendName(channel);
}

void cNameColourManager::SetChannelColour(UBYTE channel, UBYTE colour) {
  if (channel >= mCount || mColours[channel] == colour) return;
  mColours[channel] = colour;
  SendColour(channel);
}

void cNameColourManager::StoreChannelName(UBYTE channel, const char* name) {
  if (channel < mCount && name) CopyName(channel, name, NAME_LENGTH);
}

void cNameColourManager::StoreChannelColour(UBYTE channel, UBYTE colour) {
  if (channel < mCount) mColours[channel] = colour;
}

void cNameColourManager::SetChannelRecallFilter(UBYTE channel, bool safe) {
  if (channel < mCount) mRecallFilter[channel] = safe;
}

void cNameColourManager::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  if (method >= PARAMETER_BASE && method < mFirstColourParameter) {
    const UBYTE channel = UBYTE(method - PARAMETER_BASE);
    const int available = int(message.GetLength());
    CopyName(channel, reinterpret_cast<const char*>(message.GetDataBuffer()),
             available < NAME_LENGTH ? available : NAME_LENGTH);
    InformOtherObjects(message);
    return;
  }
  if (method >= mFirstColourParameter && method < mFirstColourParameter + mCount) {
    if (message.GetLength() < 1) {
      ERR_TRACE("%s: colour message %u dropped, no payload", GetName(), unsigned(method));
      return;
    }
    mColours[method - mFirstColourParameter] = message.GetDataBufferUBYTE(0);
    InformOtherObjects(message);
    return;
  }
  switch (method) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message, false);
      return;
    case M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED:
      SetStatus(message, true);
      return;
    case M_ALL_GET_CURRENT_STORE:
      GetStatus(message);
      return;
    default:
      cNetObject::EntrypointMessage(message);
      return;
  }
}

void cNameColourManager::SetStatus(const cVIDurMessage& message, bool respectFilter) {
  if (message.GetLength() < 1) {
    ERR_TRACE("%s: status message dropped, no payload", GetName());
    return;
  }
  const UBYTE version = message.GetDataBufferUBYTE(0);
  if (version != 1 && version != 2) {
    ERR_TRACE("Bad version number in NameColourManager message, Version = %d", int(version));
    return;
  }
  const int field = version == 2 ? NAME_FIELD : V1_NAME_LENGTH + 1;
  const int length = field - 1;
  const VX_NET_DATA_SCALE needed = VX_NET_DATA_SCALE(1 + (field + 1) * mCount);
  if (message.GetLength() < needed) {
    ERR_TRACE("%s: status message dropped, %u bytes where %u are needed", GetName(), unsigned(message.GetLength()),
              unsigned(needed));
    return;
  }
  const char* names = reinterpret_cast<const char*>(message.GetDataBuffer() + 1);
  for (UBYTE c = 0; c < mCount; ++c) {
    if (respectFilter && mRecallFilter[c]) continue;
    const char* text = names + field * c;
    if (!NameDiffers(c, text, length)) continue;
    CopyName(c, text, length);
    SendName(c);
  }
  const VX_NET_DATA_SCALE colours = VX_NET_DATA_SCALE(1 + field * mCount);
  for (UBYTE c = 0; c < mCount; ++c) {
    if (respectFilter && mRecallFilter[c]) continue;
    const UBYTE colour = message.GetDataBufferUBYTE(colours + c);
    if (colour == mColours[c]) continue;
    mColours[c] = colour;
    SendColour(c);
  }
}

void cNameColourManager::GetStatus(const cVIDurMessage& message) {
  cVIDurMessage reply(GetStatusLength());
  reply.mConnectionId = message.mConnectionId;
  reply.mDestination = message.mSource;
  reply.mSource = mHandle;
  reply.mMethod = M_REPLY_OK;
  UBYTE* out = reply.GetDataBuffer();
  out[0] = STATUS_VERSION;
  memcpy(out + 1, mNames, size_t(NAME_FIELD * mCount));
  memcpy(out + 1 + NAME_FIELD * mCount, mColours, mCount);
  SyscallSendMessage(reply);
}

void cNameColourManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                         VX_NET_DATA_SCALE sourceMethod) {
  cVIDurMessage reply;
  if (sourceMethod >= PARAMETER_BASE && sourceMethod < mFirstColourParameter) {
    reply.SetLength(NAME_FIELD);
    memcpy(reply.GetDataBuffer(), GetChannelName(UBYTE(sourceMethod - PARAMETER_BASE)), NAME_FIELD);
  } else if (sourceMethod >= mFirstColourParameter && sourceMethod < mFirstColourParameter + mCount) {
    reply.SetLength(1);
    reply.SetDataBufferUBYTE(mColours[sourceMethod - mFirstColourParameter], 0);
  } else {
    cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
    return;
  }
  reply.mConnectionId = connectionId;
  reply.mDestination = handle;
  reply.mSource = mHandle;
  reply.mMethod = method;
  SyscallSendMessage(reply);
}
