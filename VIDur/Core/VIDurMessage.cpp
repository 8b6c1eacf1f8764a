/*
 * Holds a message header and an owned byte buffer with separate length and capacity. Numbers are
 * stored high byte first. The typed setters and getters check offsets against capacity, not
 * length, and never change the length, so callers size the message first; bytes beyond the length
 * are not carried along by a copy or a reallocation.
 */
#include "VIDurMessage.h"

#include <cstring>

namespace {
// Indexed by method number, so the order must match the values of the M_ constants.
const char* const GENERIC_METHOD_NAMES[M_GENERIC_METHOD_COUNT] = {
    "M_INVALID_MESSAGE",
    "M_REG_TICK",
    "M_REPLY_OK",
    "M_REPLY_FAIL",
    "M_REG_FIND_OBJECT",
    "M_TEST_PRINT_REGISTRY",
    "M_OBJECT_ADD_TO_INFORM_LIST",
    "M_OBJECT_REMOVE_FROM_INFORM_LIST",
    "M_OBJECT_ADD_TO_DELETE_LIST",
    "M_OBJECT_DELETED",
    "M_ALL_SET_CURRENT_STORE",
    "M_ALL_GET_CURRENT_STORE",
    "M_ALL_COPY_DEFAULT_TO_CURRENT_STORE",
    "M_OBJECT_REMOVE_FROM_DELETE_LIST",
    "M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED",
    "M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE",
    "M_REG_TOCK",
    "M_TEST_PRINT_MESS_POOLS",
    "M_CURRENT_STORE_TRACKING_CHANGES",
    "M_ALL_RELATIVE_UPDATE_CURRENT_STORE",
    "M_ALL_SET_CURRENT_STORE_EXTRACT_FILTERS",
    "M_ALL_GET_CURRENT_STORE_WITH_FILTERS",
    "M_REG_DO_WORK",
};
}  // namespace

// Gives null for numbers outside the generic range, so callers must test the result before
// printing it.
const char* GenericMethodName(VX_NET_DATA_SCALE method) {
  return method < M_GENERIC_METHOD_COUNT ? GENERIC_METHOD_NAMES[method] : nullptr;
}

cVIDurMessage::cVIDurMessage()
    : mConnectionId(0xFFFF),
      mDestination(0xFFFFFFFF),
      mSource(0xFFFFFFFF),
      mMethod(M_INVALID_MESSAGE),
      mLength(0),
      mCapacity(0),
      mData(nullptr) {}

// The data bytes are left uninitialised.
cVIDurMessage::cVIDurMessage(VX_NET_DATA_SCALE length) : cVIDurMessage() {
  if (length > 0) {
    mData = new UBYTE[length];
    mLength = mCapacity = length;
  }
}

// Delegating first gives a null buffer and zero capacity, which the assignment needs because
// SetLength may delete mData.
cVIDurMessage::cVIDurMessage(const cVIDurMessage& other) : cVIDurMessage() { *this = other; }

// Reuses the present buffer when it is large enough; the other message's spare capacity is not
// copied.
cVIDurMessage& cVIDurMessage::operator=(const cVIDurMessage& other) {
  if (this == &other) return *this;
  CopyHeader(other);
  SetLength(other.mLength);
  if (other.mLength > 0) memcpy(mData, other.mData, other.mLength);
  return *this;
}

cVIDurMessage::~cVIDurMessage() { delete[] mData; }

void cVIDurMessage::CopyHeader(const cVIDurMessage& other) {
  mConnectionId = other.mConnectionId;
  mDestination = other.mDestination;
  mSource = other.mSource;
  mMethod = other.mMethod;
}

// Growing past the capacity discards the old contents; use ExtendLengthTo to keep them. Shrinking
// keeps the buffer.
void cVIDurMessage::SetLength(VX_NET_DATA_SCALE length) {
  if (length > mCapacity) {
    delete[] mData;
    mData = new UBYTE[length];
    mCapacity = length;
  }
  mLength = length;
}

void cVIDurMessage::SetMinCapacity(VX_NET_DATA_SCALE capacity) {
  if (mCapacity >= capacity) return;
  // Grows by 16 bytes while small, then by a quarter, to save reallocations when appending:
  // capacity 40 asked for 41 becomes 56, 100 asked for 101 becomes 125, but 100 asked for 300
  // becomes exactly 300.
  VX_NET_DATA_SCALE grown = mCapacity < 64 ? mCapacity + 16 : mCapacity + mCapacity / 4;
  VX_NET_DATA_SCALE newCapacity = capacity > grown ? capacity : grown;
  UBYTE* newData = new UBYTE[newCapacity];
  if (mLength > 0) memcpy(newData, mData, mLength);
  delete[] mData;
  mData = newData;
  mCapacity = newCapacity;
}

// Keeps existing bytes and leaves added ones unset; a smaller value shortens the message.
void cVIDurMessage::ExtendLengthTo(VX_NET_DATA_SCALE length) {
  SetMinCapacity(length);
  mLength = length;
}

void cVIDurMessage::ExtendLengthBy(VX_NET_DATA_SCALE extra) {
  SetMinCapacity(mLength + extra);
  mLength += extra;
}

bool cVIDurMessage::SetMinAppendCapacity(VX_NET_DATA_SCALE extra) {
  SetMinCapacity(mLength + extra);
  return true;
}

// Takes ownership: the destructor calls delete[] on the buffer, so it must come from new[]. With
// freeOld false, the previous buffer is left for the caller to release.
void cVIDurMessage::OverrideDataBuffer(UBYTE* buffer, VX_NET_DATA_SCALE size, bool freeOld) {
  if (freeOld) delete[] mData;
  mData = buffer;
  mLength = mCapacity = size;
}

void cVIDurMessage::SetDataBufferUBYTE(UBYTE value, VX_NET_DATA_SCALE offset) {
  if (offset < mCapacity) mData[offset] = value;
}

void cVIDurMessage::SetDataBufferUWORD(UWORD value, VX_NET_DATA_SCALE offset) {
  // Subtracting from the capacity avoids overflow in offset + 2, and the first test keeps that
  // subtraction from going below zero. A write that does not fit is dropped silently.
  if (mCapacity < 2 || offset > mCapacity - 2) return;
  mData[offset] = UBYTE(value >> 8);
  mData[offset + 1] = UBYTE(value);
}

void cVIDurMessage::SetDataBufferULONG(ULONG value, VX_NET_DATA_SCALE offset) {
  if (mCapacity < 4 || offset > mCapacity - 4) return;
  mData[offset] = UBYTE(value >> 24);
  mData[offset + 1] = UBYTE(value >> 16);
  mData[offset + 2] = UBYTE(value >> 8);
  mData[offset + 3] = UBYTE(value);
}

UBYTE cVIDurMessage::GetDataBufferUBYTE(VX_NET_DATA_SCALE offset) const {
  return offset < mCapacity ? mData[offset] : 0;
}

// Out of range reads give 0, which looks the same as a stored zero.
UWORD cVIDurMessage::GetDataBufferUWORD(VX_NET_DATA_SCALE offset) const {
  if (mCapacity < 2 || offset > mCapacity - 2) return 0;
  return UWORD((mData[offset] << 8) | mData[offset + 1]);
}

ULONG cVIDurMessage::GetDataBufferULONG(VX_NET_DATA_SCALE offset) const {
  if (mCapacity < 4 || offset > mCapacity - 4) return 0;
  // Each byte is widened before shifting, since a plain UBYTE promotes to int and a shift by 24
  // could reach the sign bit.
  return (ULONG(mData[offset]) << 24) | (ULONG(mData[offset + 1]) << 16) | (ULONG(mData[offset + 2]) << 8) |
         ULONG(mData[offset + 3]);
}

// Null is stored as an empty string. Text that does not fit with its NUL is not written at all,
// rather than cut.
void cVIDurMessage::SetDataBufferString(const char* text, VX_NET_DATA_SCALE offset) {
  if (text == nullptr) text = "";
  size_t size = strlen(text) + 1;
  if (offset > mCapacity || size > mCapacity - offset) return;
  memcpy(mData + offset, text, size);
}

// The pointer leads into the buffer and is valid only until that is replaced. Check
// HasTerminatedString first when the contents are not known to end in a NUL.
const char* cVIDurMessage::GetDataBufferString(VX_NET_DATA_SCALE offset) const {
  if (offset >= mCapacity) return "";
  return reinterpret_cast<const char*>(mData + offset);
}

// Searches only up to the length, so a stray zero in the spare capacity does not count.
bool cVIDurMessage::HasTerminatedString(VX_NET_DATA_SCALE offset) const {
  if (offset >= mLength) return false;
  return memchr(mData + offset, 0, mLength - offset) != nullptr;
}

void cVIDurMessage::SetDataBufferQString(const QString& text, VX_NET_DATA_SCALE offset) {
  const QByteArray utf8 = text.toUtf8();
  VX_NET_DATA_SCALE size = VX_NET_DATA_SCALE(utf8.size()) + 1;
  if (offset > mCapacity || size > mCapacity - offset) return;
  memcpy(mData + offset, utf8.constData(), size);  // includes the NUL QByteArray keeps
}

// Counts UTF-8 bytes plus the NUL, matching what SetDataBufferQString writes: a single "é" needs
// 3.
VX_NET_DATA_SCALE cVIDurMessage::GetQStringLength(const QString& text) {
  return VX_NET_DATA_SCALE(text.toUtf8().size()) + 1;
}
