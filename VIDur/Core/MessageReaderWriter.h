#pragma once
// Typed payloads: every value is preceded by a tag byte (type code XOR 0xAA), runs of
// bools are packed into bit groups and vectors carry a 7-bit-group length prefix.
#include <QByteArray>
#include <QList>
#include <QString>

#include "VIDurMessage.h"
#include "VIDurTypes.h"

// Type codes (stored XOR MESSAGE_TYPE_XOR).
enum eMessageTypeCode : UBYTE {
  MESSAGE_TYPE_UBYTE = 0,
  MESSAGE_TYPE_SBYTE = 1,
  MESSAGE_TYPE_UWORD = 2,
  MESSAGE_TYPE_SWORD = 3,
  MESSAGE_TYPE_ULONG = 4,
  MESSAGE_TYPE_SLONG = 5,
  MESSAGE_TYPE_STRING = 6,
  MESSAGE_TYPE_QSTRING = 7,
  MESSAGE_TYPE_ULONGLONG = 8,
  MESSAGE_TYPE_FLOAT = 9,
  MESSAGE_TYPE_BOOL = 0x40,    // bool group marker; bit 7 and bits 0..5 carry data
  MESSAGE_TYPE_VECTOR = 0x80,  // added to the element code
};

static const UBYTE MESSAGE_TYPE_XOR = 0xAA;
static const UBYTE MESSAGE_BOOL_COUNT_MASK = 0x3F;
// Longest text WriteString / WriteQString put into one item (tag + text + NUL fit 16 bits).
static const ULONG MESSAGE_MAX_STRING_LENGTH = 65533;
// Longest vector length prefix the decoder reads.
static const int MESSAGE_MAX_VECTOR_PREFIX = 6;

// Printable name of a decoded type code.
const char* NameForTypeByte(UBYTE code);

// Writes count as 7-bit groups, least significant first; returns the bytes written (1..5).
int EncodeVectorLength(ULONG count, UBYTE* out);
// Reads a length prefix (at most 6 bytes); returns the bytes consumed.
int DecodeVectorLength(ULONG& count, const UBYTE* in);

struct sMessageWriter {
  // Replaces the payload of message; reserve is a size hint for the whole payload.
  sMessageWriter(cVIDurMessage& message, ULONG reserve = 0);
  void Reset(ULONG reserve = 0);
  void ClearBitWrite();

  void WriteUBYTE(UBYTE value);
  void WriteSBYTE(SBYTE value);
  void WriteUWORD(UWORD value);
  void WriteSWORD(SWORD value);
  void WriteULONG(ULONG value);
  void WriteSLONG(SLONG value);
  void WriteFloat(float value);
  // Texts longer than MESSAGE_MAX_STRING_LENGTH bytes are cut (a QString at a character boundary).
  void WriteString(const char* text);
  void WriteQString(const QString& text);
  void WriteUBYTEQByteArray(const QByteArray& bytes);
  void WriteUBYTEQList(const QList<UBYTE>& list);
  void WriteUWORDQList(const QList<UWORD>& list);
  void WriteBool(bool value);

  cVIDurMessage& Message() { return mMessage; }

private:
  // Grows the payload by size bytes and returns the first new byte.
  UBYTE* Append(ULONG size);
  void WriteTag(UBYTE code, ULONG valueSize, UBYTE*& value);
  void WriteVectorHeader(UBYTE elementCode, ULONG count, ULONG elementSize, UBYTE*& elements);

  cVIDurMessage& mMessage;
  ULONG mBoolGroupPosition;
  UBYTE mBitIndex;
  bool mBoolGroupOpen;
};

// Reads a typed payload in the order it was written. A read that would pass the end of
// the payload yields 0 (or an empty value) and leaves the cursor at the end.
struct sMessageReader {
  explicit sMessageReader(const cVIDurMessage& message);
  void Reset();

  ULONG Cursor() const { return mCursor; }
  void SetCursor(ULONG cursor) { mCursor = cursor; }
  bool MoreToRead() const;
  // A read has passed the end of the payload since the last Reset.
  bool Overran() const { return mOverran; }
  // A value of another type than the one read has been met since the last Reset.
  bool Mismatched() const { return mMismatched; }

  UBYTE ReadUBYTE();
  SBYTE ReadSBYTE();
  UWORD ReadUWORD();
  SWORD ReadSWORD();
  ULONG ReadULONG();
  SLONG ReadSLONG();
  float ReadFloat();
  // Pointer into the payload, valid while the message is.
  const char* ReadString();
  QString ReadQString();
  void ReadUBYTEQByteArray(QByteArray& bytes);
  void ReadUBYTEQList(QList<UBYTE>& list);
  QList<UBYTE> ReadUBYTEQList();
  void ReadUWORDQList(QList<UWORD>& list);
  QList<UWORD> ReadUWORDQList();
  bool ReadBool();

  // Reports the first type mismatch of the process; the read goes on either way.
  void CheckTypeByte(UBYTE found, UBYTE expected);

private:
  // Leaves a pending bool group, reads the tag and checks it; false when no tag is left.
  bool BeginItem(UBYTE expected);
  // Pointer to the next size bytes and advances; nullptr (cursor at the end) when short.
  const UBYTE* Take(ULONG size);
  bool ReadVectorCount(ULONG& count, ULONG elementSize);
  void SkipPendingBools();
  void ReportOverrun(ULONG position, ULONG size);

  const cVIDurMessage& mMessage;
  ULONG mCursor;
  ULONG mItemPosition;
  UBYTE mBoolsPendingCount;
  UBYTE mBitIndex;
  UBYTE mBitByte;
  bool mBoolsPending;
  bool mOverran;
  bool mMismatched;
};
