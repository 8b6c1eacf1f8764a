#pragma once
// One VIDur message: a fixed header and a growable big-endian payload.
#include <QString>

#include "VIDurTypes.h"

class cVIDurMessage {
public:
  cVIDurMessage();
  explicit cVIDurMessage(VX_NET_DATA_SCALE length);
  cVIDurMessage(const cVIDurMessage& other);
  cVIDurMessage& operator=(const cVIDurMessage& other);
  ~cVIDurMessage();

  // Payload size management.
  VX_NET_DATA_SCALE GetLength() const { return mLength; }
  VX_NET_DATA_SCALE GetCapacity() const { return mCapacity; }
  void SetLength(VX_NET_DATA_SCALE length);  // reallocates (contents lost) when beyond capacity
  void SetMinCapacity(VX_NET_DATA_SCALE capacity);
  void ExtendLengthTo(VX_NET_DATA_SCALE length);
  void ExtendLengthBy(VX_NET_DATA_SCALE extra);
  bool SetMinAppendCapacity(VX_NET_DATA_SCALE extra);
  VX_NET_DATA_SCALE GetAppendCapacity() const { return mCapacity - mLength; }
  void OverrideDataBuffer(UBYTE* buffer, VX_NET_DATA_SCALE size, bool freeOld);

  UBYTE* GetDataBuffer() { return mData; }
  const UBYTE* GetDataBuffer() const { return mData; }

  // Raw big-endian accessors. An offset past the allocated array reads 0 and writes nothing;
  // callers check the message length before reading fixed offsets.
  void SetDataBufferUBYTE(UBYTE value, VX_NET_DATA_SCALE offset);
  void SetDataBufferSBYTE(SBYTE value, VX_NET_DATA_SCALE offset) { SetDataBufferUBYTE(UBYTE(value), offset); }
  void SetDataBufferUWORD(UWORD value, VX_NET_DATA_SCALE offset);
  void SetDataBufferSWORD(SWORD value, VX_NET_DATA_SCALE offset) { SetDataBufferUWORD(UWORD(value), offset); }
  void SetDataBufferULONG(ULONG value, VX_NET_DATA_SCALE offset);
  void SetDataBufferSLONG(SLONG value, VX_NET_DATA_SCALE offset) { SetDataBufferULONG(ULONG(value), offset); }
  UBYTE GetDataBufferUBYTE(VX_NET_DATA_SCALE offset) const;
  SBYTE GetDataBufferSBYTE(VX_NET_DATA_SCALE offset) const { return SBYTE(GetDataBufferUBYTE(offset)); }
  UWORD GetDataBufferUWORD(VX_NET_DATA_SCALE offset) const;
  SWORD GetDataBufferSWORD(VX_NET_DATA_SCALE offset) const { return SWORD(GetDataBufferUWORD(offset)); }
  ULONG GetDataBufferULONG(VX_NET_DATA_SCALE offset) const;
  SLONG GetDataBufferSLONG(VX_NET_DATA_SCALE offset) const { return SLONG(GetDataBufferULONG(offset)); }

  // Text plus NUL; the caller sized the payload.
  void SetDataBufferString(const char* text, VX_NET_DATA_SCALE offset);
  // Pointer into the payload; an empty text when offset is outside it.
  const char* GetDataBufferString(VX_NET_DATA_SCALE offset) const;
  void SetDataBufferQString(const QString& text, VX_NET_DATA_SCALE offset);
  static VX_NET_DATA_SCALE GetQStringLength(const QString& text);

  // True when the payload holds a NUL at or after offset (a complete text).
  bool HasTerminatedString(VX_NET_DATA_SCALE offset) const;

  UWORD mConnectionId;
  VX_NET_DATA_SCALE mDestination;
  VX_NET_DATA_SCALE mSource;
  VX_NET_DATA_SCALE mMethod;

private:
  void CopyHeader(const cVIDurMessage& other);

  VX_NET_DATA_SCALE mLength;
  VX_NET_DATA_SCALE mCapacity;
  UBYTE* mData;
};
