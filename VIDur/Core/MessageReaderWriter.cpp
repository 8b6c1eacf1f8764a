/*
 * Turns typed values into a message payload and back. The writer appends each item as a tag
 * followed by its value, high byte first; the reader walks the same bytes with a cursor and has to
 * ask for the types in the order they were written. Both sides keep bool state between calls,
 * because consecutive bools share one group that any other item ends. A bad payload does not stop
 * the reader: it returns zero or empty values and sets flags that stay up until Reset, for the
 * caller to check.
 */
#include "MessageReaderWriter.h"

#include <QChar>
#include <atomic>
#include <cstring>

#include "RegistryRouter.h"
#include "Trace.h"

namespace {

// Indexed by type code, so the order must follow eMessageTypeCode. Codes 8 and 9 have no vector
// name and print as Unknown there.
const char* const SCALAR_TYPE_NAMES[] = {"UBYTE", "SBYTE",       "UWORD",   "SWORD",     "ULONG",
                                         "SLONG", "char string", "QString", "ULONGLONG", "float"};
const char* const VECTOR_TYPE_NAMES[] = {"UBYTE Vector", "SBYTE Vector", "UWORD Vector",       "SWORD Vector",
                                         "ULONG Vector", "SLONG Vector", "char string Vector", "QString Vector"};

const UBYTE BOOL_FIRST_VALUE = 0x80;

// Name of a local object for the type report; empty when there is none to ask for.
const char* RouterObjectName(VX_NET_DATA_SCALE handle) {
  if (gRegistryRouter == nullptr || handle == 0 || handle > MAX_HANDLE) return "";
  const char* name = gRegistryRouter->GetObjectName(handle);
  return name ? name : "";
}

// UTF-8 size of the character at text[i]; units is set to the UTF-16 units it takes.
// Unpaired surrogates become '?', as QString::toUtf8 does.
ULONG Utf8CharSize(const QChar* text, int length, int i, int& units, uint& codePoint) {
  const ushort unit = text[i].unicode();
  units = 1;
  if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
    codePoint = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    units = 2;
    return 4;
  }
  if (QChar::isSurrogate(unit)) {
    codePoint = '?';
    return 1;
  }
  codePoint = unit;
  return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// size must come from Utf8CharSize for the same codePoint, as it selects the lead byte. U+20AC
// with size 3 becomes E2 82 AC. Returns the position after the last byte written.
UBYTE* PutUtf8(UBYTE* out, uint codePoint, ULONG size) {
  switch (size) {
    case 1:
      *out++ = UBYTE(codePoint);
      break;
    case 2:
      *out++ = UBYTE(0xC0 | (codePoint >> 6));
      *out++ = UBYTE(0x80 | (codePoint & 0x3F));
      break;
    case 3:
      *out++ = UBYTE(0xE0 | (codePoint >> 12));
      *out++ = UBYTE(0x80 | ((codePoint >> 6) & 0x3F));
      *out++ = UBYTE(0x80 | (codePoint & 0x3F));
      break;
    default:
      *out++ = UBYTE(0xF0 | (codePoint >> 18));
      *out++ = UBYTE(0x80 | ((codePoint >> 12) & 0x3F));
      *out++ = UBYTE(0x80 | ((codePoint >> 6) & 0x3F));
      *out++ = UBYTE(0x80 | (codePoint & 0x3F));
      break;
  }
  return out;
}

}  // namespace

const char* NameForTypeByte(UBYTE code) {
  // Tested before the vector bit, because a bool tag whose first value is true has bit 7 set too
  // (0xC0).
  if (code & MESSAGE_TYPE_BOOL) return "bool";
  if (code & MESSAGE_TYPE_VECTOR) {
    const UBYTE element = code & MESSAGE_BOOL_COUNT_MASK;
    return element < sizeof(VECTOR_TYPE_NAMES) / sizeof(VECTOR_TYPE_NAMES[0]) ? VECTOR_TYPE_NAMES[element]
                                                                               : "Unknown";
  }
  return code < sizeof(SCALAR_TYPE_NAMES) / sizeof(SCALAR_TYPE_NAMES[0]) ? SCALAR_TYPE_NAMES[code] : "Unknown";
}

int EncodeVectorLength(ULONG count, UBYTE* out) {
  int size = 0;
  // Bit 7 says that another group follows: 300 becomes AC 02, and 0 still takes one byte.
  while (count >= 0x80) {
    out[size++] = UBYTE(0x80 | (count & 0x7F));
    count >>= 7;
  }
  out[size++] = UBYTE(count);
  return size;
}

int DecodeVectorLength(ULONG& count, const UBYTE* in) {
  count = 0;
  for (int i = 0; i < MESSAGE_MAX_VECTOR_PREFIX; ++i) {
    const UBYTE byte = in[i];
    const int shift = 7 * i;
    // The sixth group would shift by 35, which is undefined for a 32-bit value, so its bits are
    // dropped while its byte still counts as consumed.
    if (shift < 32) count |= ULONG(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return i + 1;
  }
  return MESSAGE_MAX_VECTOR_PREFIX;
}

// ---------------------------------------------------------------------------------------
// sMessageWriter

sMessageWriter::sMessageWriter(cVIDurMessage& message, ULONG reserve)
    : mMessage(message), mBoolGroupPosition(0), mBitIndex(0), mBoolGroupOpen(false) {
  Reset(reserve);
}

// The bool state must go together with the old payload, or the next bool would update a header
// position that no longer exists.
void sMessageWriter::Reset(ULONG reserve) {
  mMessage.SetMinCapacity(reserve);
  mMessage.SetLength(0);
  ClearBitWrite();
}

void sMessageWriter::ClearBitWrite() {
  mBoolGroupOpen = false;
  mBitIndex = 0;
}

// The pointer is taken after the extension, since growth may move the buffer. For the same reason
// it should be used before the next Append.
UBYTE* sMessageWriter::Append(ULONG size) {
  const ULONG start = mMessage.GetLength();
  mMessage.ExtendLengthBy(size);
  return mMessage.GetDataBuffer() + start;
}

// Closes the bool group first, because a group's bit bytes must directly follow its header. The
// caller fills the bytes from value on: WriteULONG(0x12345678) gives AE 12 34 56 78.
void sMessageWriter::WriteTag(UBYTE code, ULONG valueSize, UBYTE*& value) {
  ClearBitWrite();
  UBYTE* item = Append(1 + valueSize);
  item[0] = code ^ MESSAGE_TYPE_XOR;
  value = item + 1;
}

void sMessageWriter::WriteUBYTE(UBYTE value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_UBYTE, 1, out);
  out[0] = value;
}

void sMessageWriter::WriteSBYTE(SBYTE value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_SBYTE, 1, out);
  out[0] = UBYTE(value);
}

void sMessageWriter::WriteUWORD(UWORD value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_UWORD, 2, out);
  out[0] = UBYTE(value >> 8);
  out[1] = UBYTE(value);
}

void sMessageWriter::WriteSWORD(SWORD value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_SWORD, 2, out);
  out[0] = UBYTE(UWORD(value) >> 8);
  out[1] = UBYTE(value);
}

namespace {
void PutULONG(UBYTE* out, ULONG value) {
  out[0] = UBYTE(value >> 24);
  out[1] = UBYTE(value >> 16);
  out[2] = UBYTE(value >> 8);
  out[3] = UBYTE(value);
}

ULONG GetULONG(const UBYTE* in) {
  return (ULONG(in[0]) << 24) | (ULONG(in[1]) << 16) | (ULONG(in[2]) << 8) | ULONG(in[3]);
}
}  // namespace

void sMessageWriter::WriteULONG(ULONG value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_ULONG, 4, out);
  PutULONG(out, value);
}

void sMessageWriter::WriteSLONG(SLONG value) {
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_SLONG, 4, out);
  PutULONG(out, ULONG(value));
}

void sMessageWriter::WriteFloat(float value) {
  static_assert(sizeof(float) == sizeof(ULONG), "float must be 32 bits");
  ULONG bits;
  // Copies the bit pattern instead of converting the number: 1.0f travels as 3F 80 00 00.
  memcpy(&bits, &value, sizeof(bits));
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_FLOAT, 4, out);
  PutULONG(out, bits);
}

void sMessageWriter::WriteString(const char* text) {
  if (text == nullptr) text = "";
  size_t size = strlen(text);
  if (size > MESSAGE_MAX_STRING_LENGTH) size = MESSAGE_MAX_STRING_LENGTH;
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_STRING, ULONG(size) + 1, out);
  memcpy(out, text, size);
  out[size] = 0;
}

void sMessageWriter::WriteQString(const QString& text) {
  // Encoded straight into the payload, cut before a character that would not fit.
  const QChar* chars = text.constData();
  const int length = int(text.size());
  ULONG size = 0;
  int end = 0;
  // The first pass only measures, so that the item is appended once at its exact size. size counts
  // UTF-8 bytes and end counts UTF-16 units; both advance by whole characters.
  while (end < length) {
    // The wire form ends at the first NUL: the text is cut there.
    if (chars[end].unicode() == 0) break;
    int units;
    uint codePoint;
    const ULONG charSize = Utf8CharSize(chars, length, end, units, codePoint);
    if (size + charSize > MESSAGE_MAX_STRING_LENGTH) break;
    size += charSize;
    end += units;
  }
  UBYTE* out;
  WriteTag(MESSAGE_TYPE_QSTRING, size + 1, out);
  // The second pass hands Utf8CharSize the same length as the first, so each character gets the
  // size measured before and the writes fill exactly size bytes.
  for (int i = 0; i < end;) {
    int units;
    uint codePoint;
    const ULONG charSize = Utf8CharSize(chars, length, i, units, codePoint);
    out = PutUtf8(out, codePoint, charSize);
    i += units;
  }
  *out = 0;
}

// Makes room for tag, length prefix and elements in a single append. Three UWORDs take 1 + 1 + 6 =
// 8 bytes, starting with 28 03; the caller fills in the elements.
void sMessageWriter::WriteVectorHeader(UBYTE elementCode, ULONG count, ULONG elementSize, UBYTE*& elements) {
  ClearBitWrite();
  UBYTE prefix[MESSAGE_MAX_VECTOR_PREFIX];
  const int prefixSize = EncodeVectorLength(count, prefix);
  UBYTE* item = Append(1 + prefixSize + count * elementSize);
  item[0] = UBYTE(MESSAGE_TYPE_VECTOR | elementCode) ^ MESSAGE_TYPE_XOR;
  memcpy(item + 1, prefix, prefixSize);
  elements = item + 1 + prefixSize;
}

void sMessageWriter::WriteUBYTEQByteArray(const QByteArray& bytes) {
  UBYTE* out;
  const ULONG count = ULONG(bytes.size());
  WriteVectorHeader(MESSAGE_TYPE_UBYTE, count, 1, out);
  if (count > 0) memcpy(out, bytes.constData(), count);
}

void sMessageWriter::WriteUBYTEQList(const QList<UBYTE>& list) {
  UBYTE* out;
  WriteVectorHeader(MESSAGE_TYPE_UBYTE, ULONG(list.size()), 1, out);
  for (UBYTE value : list) *out++ = value;
}

void sMessageWriter::WriteUWORDQList(const QList<UWORD>& list) {
  UBYTE* out;
  WriteVectorHeader(MESSAGE_TYPE_UWORD, ULONG(list.size()), 2, out);
  for (UWORD value : list) {
    *out++ = UBYTE(value >> 8);
    *out++ = UBYTE(value);
  }
}

// The first bool of a run opens a header with count 0 and sits in its bit 7; each later one adds a
// bit, lowest first, and raises the count. True, false, true gives 68 02: the header is C2 before
// the XOR (first value, bool marker, count 2), and the next byte has bit 1 set.
void sMessageWriter::WriteBool(bool value) {
  if (!mBoolGroupOpen) {
    mBoolGroupPosition = mMessage.GetLength();
    UBYTE* header = Append(1);
    *header = UBYTE(MESSAGE_TYPE_BOOL | (value ? BOOL_FIRST_VALUE : 0)) ^ MESSAGE_TYPE_XOR;
    mBitIndex = 0;
    mBoolGroupOpen = true;
    return;
  }
  // Index 0 means that no bit byte has room. The new one is appended before data is fetched, as
  // growth may move the buffer, and zeroed because only true values set a bit.
  if (mBitIndex == 0) *Append(1) = 0;
  UBYTE* data = mMessage.GetDataBuffer();
  if (value) data[mMessage.GetLength() - 1] |= UBYTE(1u << mBitIndex);
  mBitIndex = (mBitIndex + 1) & 7;

  UBYTE header = data[mBoolGroupPosition] ^ MESSAGE_TYPE_XOR;
  const UBYTE count = UBYTE((header & MESSAGE_BOOL_COUNT_MASK) + 1);
  header = UBYTE((header & ~MESSAGE_BOOL_COUNT_MASK) | count);
  data[mBoolGroupPosition] = header ^ MESSAGE_TYPE_XOR;
  // The count field is full at 63, so a group holds at most 64 bools in 1 + 8 bytes, and the next
  // bool opens a new one.
  if (count == MESSAGE_BOOL_COUNT_MASK) ClearBitWrite();
}

// ---------------------------------------------------------------------------------------
// sMessageReader

sMessageReader::sMessageReader(const cVIDurMessage& message) : mMessage(message) { Reset(); }

void sMessageReader::Reset() {
  mCursor = 0;
  mItemPosition = 0;
  mBoolsPendingCount = 0;
  mBitIndex = 0;
  mBitByte = 0;
  mBoolsPending = false;
  mOverran = false;
  mMismatched = false;
}

// Pending bools count as data: their bit byte may be the last of the payload and already taken
// while values in it are unread.
bool sMessageReader::MoreToRead() const { return mCursor < mMessage.GetLength() || mBoolsPending; }

void sMessageReader::CheckTypeByte(UBYTE found, UBYTE expected) {
  static std::atomic<bool> ShowError{true};
  // A bool tag also carries a value and a count, so only its marker bit is compared; other codes
  // must match exactly.
  const bool mismatch = expected == MESSAGE_TYPE_BOOL ? (found & MESSAGE_TYPE_BOOL) == 0 : found != expected;
  if (mismatch) mMismatched = true;
  // The flag above is set on each mismatch, but the trace appears once. The plain load spares
  // later calls a write to the shared flag, and exchange lets just one thread report.
  if (!mismatch || !ShowError.load(std::memory_order_relaxed) || !ShowError.exchange(false)) return;

  if (expected == MESSAGE_TYPE_BOOL) {
    ERR_TRACE("sMessageReader error reading type from message, expected type bool, found type %s (%d)",
              NameForTypeByte(found), found);
  } else {
    ERR_TRACE("sMessageReader error reading type from message, expected type %s (%d), found type %s (%d)",
              NameForTypeByte(expected), expected, NameForTypeByte(found), found);
  }
  const bool local = mMessage.mConnectionId == LOCAL_CONNECTION_ID;
  ERR_TRACE("        Message Source: ConnId %d, Handle %d (%s); Destination Handle %d (%s); Method %d",
            mMessage.mConnectionId, int(mMessage.mSource), local ? RouterObjectName(mMessage.mSource) : "NOT LOCAL",
            int(mMessage.mDestination), RouterObjectName(mMessage.mDestination), int(mMessage.mMethod));
  ERR_TRACE("        Error position was %d, message length %d", int(mItemPosition), int(mMessage.GetLength()));
}

void sMessageReader::ReportOverrun(ULONG position, ULONG size) {
  mOverran = true;
  static std::atomic<bool> ShowOverrun{true};
  if (!ShowOverrun.load(std::memory_order_relaxed) || !ShowOverrun.exchange(false)) return;
  ERR_TRACE("sMessageReader read past the end of the message: %u bytes at %u, message length %u; "
            "ConnId %d, Source %d, Destination %d, Method %d",
            unsigned(size), unsigned(position), unsigned(mMessage.GetLength()), mMessage.mConnectionId,
            int(mMessage.mSource), int(mMessage.mDestination), int(mMessage.mMethod));
}

const UBYTE* sMessageReader::Take(ULONG size) {
  const ULONG length = mMessage.GetLength();
  // Compared with what is left rather than as mCursor + size, which could wrap. The first test
  // protects the subtraction, as SetCursor accepts positions past the end.
  if (mCursor > length || size > length - mCursor) {
    ReportOverrun(mCursor, size);
    mCursor = length;
    return nullptr;
  }
  const UBYTE* bytes = mMessage.GetDataBuffer() + mCursor;
  mCursor += size;
  return bytes;
}

// Moves past the bit bytes not yet taken. Bits left in the current byte need no move, since the
// cursor is already behind it: with 17 pending at bit index 3, 5 are in hand, 12 remain, and (12 +
// 7) / 8 = 2 bytes are skipped.
void sMessageReader::SkipPendingBools() {
  ULONG rest = mBoolsPendingCount;
  if (mBitIndex != 0) {
    const ULONG inCurrentByte = 8u - mBitIndex;
    rest = rest > inCurrentByte ? rest - inCurrentByte : 0;
  }
  const ULONG bytes = (rest + 7) / 8;
  const ULONG length = mMessage.GetLength();
  mCursor = (mCursor > length || bytes > length - mCursor) ? length : mCursor + bytes;
  mBoolsPending = false;
  mBoolsPendingCount = 0;
  mBitIndex = 0;
}

bool sMessageReader::BeginItem(UBYTE expected) {
  mItemPosition = mCursor;
  if (mBoolsPending) {
    // Asking for another type while bools are pending counts as a mismatch, but reading resumes at
    // the next tag. The position is then set again so that a second report points at that tag.
    CheckTypeByte(MESSAGE_TYPE_BOOL, expected);
    SkipPendingBools();
    mItemPosition = mCursor;
  }
  const UBYTE* tag = Take(1);
  if (tag == nullptr) return false;
  // A wrong tag does not make this return false: the caller goes on to read the size of the type
  // it expects, and only Mismatched() tells.
  CheckTypeByte(*tag ^ MESSAGE_TYPE_XOR, expected);
  return true;
}

UBYTE sMessageReader::ReadUBYTE() {
  if (!BeginItem(MESSAGE_TYPE_UBYTE)) return 0;
  const UBYTE* value = Take(1);
  return value ? value[0] : 0;
}

SBYTE sMessageReader::ReadSBYTE() {
  if (!BeginItem(MESSAGE_TYPE_SBYTE)) return 0;
  const UBYTE* value = Take(1);
  return value ? SBYTE(value[0]) : 0;
}

UWORD sMessageReader::ReadUWORD() {
  if (!BeginItem(MESSAGE_TYPE_UWORD)) return 0;
  const UBYTE* value = Take(2);
  return value ? UWORD((value[0] << 8) | value[1]) : 0;
}

SWORD sMessageReader::ReadSWORD() {
  if (!BeginItem(MESSAGE_TYPE_SWORD)) return 0;
  const UBYTE* value = Take(2);
  return value ? SWORD(UWORD((value[0] << 8) | value[1])) : 0;
}

ULONG sMessageReader::ReadULONG() {
  if (!BeginItem(MESSAGE_TYPE_ULONG)) return 0;
  const UBYTE* value = Take(4);
  return value ? GetULONG(value) : 0;
}

SLONG sMessageReader::ReadSLONG() {
  if (!BeginItem(MESSAGE_TYPE_SLONG)) return 0;
  const UBYTE* value = Take(4);
  return value ? SLONG(GetULONG(value)) : 0;
}

float sMessageReader::ReadFloat() {
  if (!BeginItem(MESSAGE_TYPE_FLOAT)) return 0.0f;
  const UBYTE* value = Take(4);
  if (value == nullptr) return 0.0f;
  const ULONG bits = GetULONG(value);
  float result;
  memcpy(&result, &bits, sizeof(result));
  return result;
}

const char* sMessageReader::ReadString() {
  if (!BeginItem(MESSAGE_TYPE_STRING)) return "";
  const ULONG length = mMessage.GetLength();
  const UBYTE* start = mMessage.GetDataBuffer() + mCursor;
  // The search is bounded by the payload, so a text without a NUL is reported instead of being
  // read on into other memory.
  const void* nul = mCursor < length ? memchr(start, 0, length - mCursor) : nullptr;
  if (nul == nullptr) {
    ReportOverrun(mCursor, length - mCursor + 1);
    mCursor = length;
    return "";
  }
  mCursor += ULONG(static_cast<const UBYTE*>(nul) - start) + 1;
  return reinterpret_cast<const char*>(start);
}

QString sMessageReader::ReadQString() {
  if (!BeginItem(MESSAGE_TYPE_QSTRING)) return QString();
  const ULONG length = mMessage.GetLength();
  const UBYTE* start = mMessage.GetDataBuffer() + mCursor;
  const void* nul = mCursor < length ? memchr(start, 0, length - mCursor) : nullptr;
  if (nul == nullptr) {
    ReportOverrun(mCursor, length - mCursor + 1);
    mCursor = length;
    return QString();
  }
  const ULONG size = ULONG(static_cast<const UBYTE*>(nul) - start);
  mCursor += size + 1;
  return QString::fromUtf8(reinterpret_cast<const char*>(start), int(size));
}

// Accepts a count only when all its elements are present, before a caller reserves memory for
// them. On success the cursor stands on the first element and the caller's Take of the elements
// cannot come up short; on failure count is 0.
bool sMessageReader::ReadVectorCount(ULONG& count, ULONG elementSize) {
  count = 0;
  const ULONG length = mMessage.GetLength();
  const ULONG remaining = mCursor < length ? length - mCursor : 0;
  // A prefix cut short by the end of the payload meets the zero padding and overruns.
  UBYTE prefix[MESSAGE_MAX_VECTOR_PREFIX] = {0};
  const ULONG available = remaining < ULONG(MESSAGE_MAX_VECTOR_PREFIX) ? remaining : MESSAGE_MAX_VECTOR_PREFIX;
  if (available > 0) memcpy(prefix, mMessage.GetDataBuffer() + mCursor, available);
  ULONG decoded;
  const ULONG prefixSize = ULONG(DecodeVectorLength(decoded, prefix));
  // The product is formed in 64 bits, as a large count times 2 could wrap in 32 and look small
  // enough. The prefix test comes first so that the subtraction cannot wrap.
  if (prefixSize > remaining || uint64_t(decoded) * elementSize > uint64_t(remaining - prefixSize)) {
    ReportOverrun(mCursor, prefixSize + ULONG(uint64_t(decoded) * elementSize));
    mCursor = length;
    return false;
  }
  mCursor += prefixSize;
  count = decoded;
  return true;
}

void sMessageReader::ReadUBYTEQByteArray(QByteArray& bytes) {
  bytes.clear();
  ULONG count;
  // The order matters: the prefix follows the tag, and count has no value until ReadVectorCount
  // runs. A failed read and an empty vector both leave bytes empty; Overran() tells them apart.
  if (!BeginItem(MESSAGE_TYPE_VECTOR | MESSAGE_TYPE_UBYTE) || !ReadVectorCount(count, 1) || count == 0) return;
  const UBYTE* elements = Take(count);
  bytes.reserve(int(count));
  bytes.append(reinterpret_cast<const char*>(elements), int(count));
}

void sMessageReader::ReadUBYTEQList(QList<UBYTE>& list) {
  list.clear();
  ULONG count;
  if (!BeginItem(MESSAGE_TYPE_VECTOR | MESSAGE_TYPE_UBYTE) || !ReadVectorCount(count, 1) || count == 0) return;
  const UBYTE* elements = Take(count);
  list.reserve(int(count));
  for (ULONG i = 0; i < count; ++i) list.append(elements[i]);
}

QList<UBYTE> sMessageReader::ReadUBYTEQList() {
  QList<UBYTE> list;
  ReadUBYTEQList(list);
  return list;
}

void sMessageReader::ReadUWORDQList(QList<UWORD>& list) {
  list.clear();
  ULONG count;
  if (!BeginItem(MESSAGE_TYPE_VECTOR | MESSAGE_TYPE_UWORD) || !ReadVectorCount(count, 2) || count == 0) return;
  const UBYTE* elements = Take(count * 2);
  list.reserve(int(count));
  for (ULONG i = 0; i < count; ++i) list.append(UWORD((elements[2 * i] << 8) | elements[2 * i + 1]));
}

QList<UWORD> sMessageReader::ReadUWORDQList() {
  QList<UWORD> list;
  ReadUWORDQList(list);
  return list;
}

// Mirrors WriteBool. For 68 02 the tag decodes to C2, which returns true and leaves 2 pending; the
// second call takes the byte 02 and returns its bit 0, false, and the third returns bit 1, true.
bool sMessageReader::ReadBool() {
  if (!mBoolsPending) {
    mItemPosition = mCursor;
    const UBYTE* tag = Take(1);
    if (tag == nullptr) return false;
    const UBYTE found = *tag ^ MESSAGE_TYPE_XOR;
    CheckTypeByte(found, MESSAGE_TYPE_BOOL);
    mBoolsPendingCount = found & MESSAGE_BOOL_COUNT_MASK;
    mBitIndex = 0;
    mBoolsPending = mBoolsPendingCount > 0;
    return (found & BOOL_FIRST_VALUE) != 0;
  }
  if (mBitIndex == 0) {
    const UBYTE* bits = Take(1);
    // Drops the rest of the group, so that MoreToRead() turns false and a loop on it ends.
    if (bits == nullptr) {
      mBoolsPending = false;
      mBoolsPendingCount = 0;
      return false;
    }
    mBitByte = *bits;
  }
  const bool value = ((mBitByte >> mBitIndex) & 1) != 0;
  mBitIndex = (mBitIndex + 1) & 7;
  if (--mBoolsPendingCount == 0) mBoolsPending = false;
  return value;
}
