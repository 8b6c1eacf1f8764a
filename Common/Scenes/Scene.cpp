/*
 * Holds a scene as a header of texts and flags plus a buffer of packed records, and converts both
 * to and from messages and files. The header has three layouts, a fixed message, a bulk sequence
 * and a file record, with different offsets, so a new field touches each of them. Data travels in
 * chunks, with the position kept by the caller. A scene file is version, header, recall filters
 * and data in that order, and the filter part is meant to come from a derived class.
 */
#include "Scene.h"

#include <QByteArray>
#include <QIODevice>
#include <cstring>

#include "Conversions.h"
#include "MessageReaderWriter.h"
#include "Trace.h"
#include "VIDurMessage.h"

namespace {

// Copies at most size - 1 characters of text and terminates.
void CopyText(char* to, size_t size, const char* text, size_t available) {
  // Stops at the NUL, at the end of the source field or one short of the target, whichever comes
  // first. With size 4, "abcdef" gives "abc" and a NUL.
  size_t n = 0;
  while (n + 1 < size && n < available && text[n] != '\0') ++n;
  std::memcpy(to, text, n);
  to[n] = '\0';
}

// For NUL-terminated text: the largest size_t takes the source limit out of play.
void CopyText(char* to, size_t size, const char* text) { CopyText(to, size, text, size_t(-1)); }

}  // namespace

// --- Header

void cSceneHeader::Reset() {
  std::memset(name, 0, sizeof(name));
  std::memset(description, 0, sizeof(description));
  locked = false;
  hasData = false;
  // Both filter flags start as true, and IsEmpty relies on that for hasAllFiltersSet.
  hasAnyFiltersSet = true;
  hasAllFiltersSet = true;
  hasEmbeddedRecall = false;
  hasTrackPlayback = false;
  hasExternalControl = false;
}

// True for a header fresh from Reset. hasAnyFiltersSet is not looked at, so it alone never makes a
// header count as used.
bool cSceneHeader::IsEmpty() const {
  return name[0] == '\0' && description[0] == '\0' && !locked && !hasData && hasAllFiltersSet && !hasEmbeddedRecall &&
         !hasTrackPlayback && !hasExternalControl;
}

void cSceneHeader::SetName(const char* text) { CopyText(name, sizeof(name), text); }

void cSceneHeader::SetDescription(const char* text) { CopyText(description, sizeof(description), text); }

bool cSceneHeader::operator==(const cSceneHeader& other) const {
  return std::strcmp(name, other.name) == 0 && std::strcmp(description, other.description) == 0 &&
         locked == other.locked && hasData == other.hasData && hasAnyFiltersSet == other.hasAnyFiltersSet &&
         hasAllFiltersSet == other.hasAllFiltersSet && hasEmbeddedRecall == other.hasEmbeddedRecall &&
         hasTrackPlayback == other.hasTrackPlayback && hasExternalControl == other.hasExternalControl;
}

void cSceneHeader::CreateVIDurMessage(cVIDurMessage& message) const {
  message.SetLength(MESSAGE_LENGTH);
  UBYTE* p = message.GetDataBuffer();
  // Clearing first also ends both texts, since the copies below leave out the NUL.
  std::memset(p, 0, MESSAGE_LENGTH);
  std::memcpy(p, name, std::strlen(name));
  std::memcpy(p + 21, description, std::strlen(description));
  const bool flags[7] = {locked,           hasData,           hasAnyFiltersSet,  hasAllFiltersSet,
                         hasEmbeddedRecall, hasTrackPlayback, hasExternalControl};
  // The name starts at 0, the description at 21 and the flags at 322 to 328. Unpack reads the same
  // offsets.
  for (int k = 0; k < 7; ++k) p[322 + k] = BoolToUBYTE(flags[k]);
}

// A short message is refused before any field changes; a longer one is accepted. With limited set
// only the first three flags are taken from the message and the other four become false.
bool cSceneHeader::Unpack(const cVIDurMessage& message, bool limited) {
  if (message.GetLength() < MESSAGE_LENGTH) {
    ERR_TRACE("Scene header message too short: %u bytes", unsigned(message.GetLength()));
    return false;
  }
  const UBYTE* p = message.GetDataBuffer();
  // The source limits keep each text inside its field even when the sender left out the NUL: 21
  // bytes, then 301 up to offset 322.
  CopyText(name, sizeof(name), reinterpret_cast<const char*>(p), 21);
  CopyText(description, sizeof(description), reinterpret_cast<const char*>(p + 21), 301);
  locked = UBYTEToBool(p[322]);
  hasData = UBYTEToBool(p[323]);
  hasAnyFiltersSet = UBYTEToBool(p[324]);
  if (limited) {
    hasAllFiltersSet = hasEmbeddedRecall = hasTrackPlayback = hasExternalControl = false;
    return true;
  }
  hasAllFiltersSet = UBYTEToBool(p[325]);
  hasEmbeddedRecall = UBYTEToBool(p[326]);
  hasTrackPlayback = UBYTEToBool(p[327]);
  hasExternalControl = UBYTEToBool(p[328]);
  return true;
}

bool cSceneHeader::UnpackVIDurMessage(const cVIDurMessage& message) { return Unpack(message, false); }

bool cSceneHeader::UnpackVIDurMessageLimited(const cVIDurMessage& message) { return Unpack(message, true); }

// No offsets here, so the order of the writes is the format. UnpackBulkVIDurMessage has to read in
// the same order.
bool cSceneHeader::AppendBulkVIDurMessage(sMessageWriter& writer) const {
  writer.WriteString(name);
  writer.WriteString(description);
  const bool flags[7] = {locked,           hasData,           hasAnyFiltersSet,  hasAllFiltersSet,
                         hasEmbeddedRecall, hasTrackPlayback, hasExternalControl};
  for (bool flag : flags) writer.WriteUBYTE(BoolToUBYTE(flag));
  return true;
}

bool cSceneHeader::UnpackBulkVIDurMessage(sMessageReader& reader) {
  if (!reader.MoreToRead()) return false;
  SetName(reader.ReadString());
  SetDescription(reader.ReadString());
  // Same order as the array in AppendBulkVIDurMessage; swapping two entries would swap their
  // meaning.
  bool* flags[7] = {&locked,           &hasData,           &hasAnyFiltersSet,  &hasAllFiltersSet,
                    &hasEmbeddedRecall, &hasTrackPlayback, &hasExternalControl};
  for (bool* flag : flags) *flag = UBYTEToBool(reader.ReadUBYTE());
  return true;
}

QIODevice& operator<<(QIODevice& device, const cSceneHeader& header) {
  // In the file the name has 20 bytes from offset 1 and the description 300 from 21, then come
  // seven flags from 321 and the terminator at 328. A name that fills its field has no NUL, so the
  // reader limits the copy by length.
  QByteArray record(1 + cSceneHeader::V2_RECORD_LENGTH, '\0');
  record[0] = char(cSceneHeader::FILE_VERSION);
  std::memcpy(record.data() + 1, header.name, std::strlen(header.name));
  std::memcpy(record.data() + 21, header.description, std::strlen(header.description));
  const bool flags[7] = {header.locked,           header.hasData,          header.hasAnyFiltersSet,
                         header.hasAllFiltersSet,  header.hasEmbeddedRecall, header.hasTrackPlayback,
                         header.hasExternalControl};
  for (int k = 0; k < 7; ++k) record[321 + k] = char(BoolToUBYTE(flags[k]));
  record[328] = cSceneHeader::TERMINATOR;
  device.write(record);
  return device;
}

// An unknown version or a short record leaves the header as it was.
QIODevice& operator>>(QIODevice& device, cSceneHeader& header) {
  char version = 0;
  device.read(&version, 1);
  int length = 0;
  if (version == 1) {
    length = cSceneHeader::V1_RECORD_LENGTH;
  } else if (version == 2) {
    length = cSceneHeader::V2_RECORD_LENGTH;
  } else {
    ERR_TRACE("Invalid Scene Header Version: %d", int(UBYTE(version)));
    return device;
  }
  const QByteArray record = device.read(length);
  if (record.size() < length) {
    ERR_TRACE("Truncated SceneHeader (Expected %d, got %d)", length, int(record.size()));
    return device;
  }
  // The version byte is already consumed, so offsets are one lower than in the writer: the flags
  // are at 320 instead of 321.
  const char* p = record.constData();
  CopyText(header.name, sizeof(header.name), p, cSceneHeader::NAME_LENGTH);
  CopyText(header.description, sizeof(header.description), p + 20, cSceneHeader::DESCRIPTION_LENGTH);
  const UBYTE* flags = reinterpret_cast<const UBYTE*>(p + 320);
  header.locked = UBYTEToBool(flags[0]);
  header.hasData = UBYTEToBool(flags[1]);
  header.hasAnyFiltersSet = UBYTEToBool(flags[2]);
  // A version 1 record has embedded recall as its fourth flag. The all-filters, track playback and
  // external control flags are not taken from it and keep the values the header had before.
  if (version == 1) {
    header.hasEmbeddedRecall = UBYTEToBool(flags[3]);
  } else {
    header.hasAllFiltersSet = UBYTEToBool(flags[3]);
    header.hasEmbeddedRecall = UBYTEToBool(flags[4]);
    header.hasTrackPlayback = UBYTEToBool(flags[5]);
    header.hasExternalControl = UBYTEToBool(flags[6]);
  }
  const char terminator = p[length - 1];
  // A wrong terminator is only logged; the fields read above stay in place.
  if (terminator != cSceneHeader::TERMINATOR)
    ERR_TRACE("Unexpected SceneHeader Data sentinel: %d", int(UBYTE(terminator)));
  return device;
}

// --- Data

cSceneData::cSceneData() : len(0), mBuffer(new UBYTE[BUFFER_SIZE]) {}

cSceneData::cSceneData(const cSceneData& other) : len(0), mBuffer(new UBYTE[BUFFER_SIZE]) { Copy(other); }

cSceneData& cSceneData::operator=(const cSceneData& other) {
  if (this != &other) Copy(other);
  return *this;
}

cSceneData::~cSceneData() = default;

// Each object has its own buffer of BUFFER_SIZE bytes, so nothing is reallocated. Bytes behind len
// keep their old content and have no meaning.
void cSceneData::Copy(const cSceneData& other) {
  len = other.len;
  if (len > 0) std::memcpy(mBuffer.get(), other.mBuffer.get(), len);
}

// Call repeatedly with the same position variable. With 2500 bytes and a chunk length of 1000,
// say, the chunks are 1000, 1000 and 500, and a further call gives an empty one.
void cSceneData::CreateVIDurMessage(cVIDurMessage& message, ULONG& position) const {
  const ULONG left = position < len ? len - position : 0;
  const ULONG chunk = left < CHUNK_LENGTH ? left : CHUNK_LENGTH;
  message.SetLength(VX_NET_DATA_SCALE(chunk));
  if (chunk > 0) std::memcpy(message.GetDataBuffer(), mBuffer.get() + position, chunk);
  position += chunk;
}

bool cSceneData::UnpackVIDurMessage(const cVIDurMessage& message, ULONG& position, ULONG limit) {
  const ULONG length = message.GetLength();
  const ULONG end = limit < BUFFER_SIZE ? limit : BUFFER_SIZE;
  // Testing position first keeps the subtraction from wrapping. With an end of 100 and a position
  // of 90, a chunk of 20 is refused because only 10 bytes are left, and position stays unchanged.
  // len is not set here.
  if (position > end || length > end - position) {
    ERR_TRACE("Scene data chunk of %u bytes at %u passes the announced length %u", unsigned(length),
              unsigned(position), unsigned(limit));
    return false;
  }
  if (length > 0) std::memcpy(mBuffer.get() + position, message.GetDataBuffer(), length);
  position += length;
  return true;
}

// A record is a two-byte body length, high byte first, then the name with its NUL, then the status
// bytes. Name "ab" with 3 status bytes has body 6 and recordLength 8. The returned pointers point
// into the buffer, so use them before the records change.
bool cSceneData::RecordAt(ULONG offset, ULONG& recordLength, const char*& name, const UBYTE*& status,
                          ULONG& statusLength) const {
  if (offset > len || len - offset < 2) return false;
  const UBYTE* p = mBuffer.get() + offset;
  const ULONG body = (ULONG(p[0]) << 8) | p[1];
  // The subtraction cannot wrap, since the check above made sure of two bytes.
  if (body > len - offset - 2) return false;
  const void* nul = std::memchr(p + 2, 0, body);
  // A body of 0 ends here too. An accepted record is thus at least 3 bytes long, and the walk in
  // FindObjectInScene always moves forward.
  if (nul == nullptr) return false;
  name = reinterpret_cast<const char*>(p + 2);
  const ULONG nameSize = ULONG(static_cast<const UBYTE*>(nul) - (p + 2)) + 1;
  status = p + 2 + nameSize;
  statusLength = body - nameSize;
  recordLength = body + 2;
  return true;
}

bool cSceneData::FindObjectInScene(const char* name, ULONG& offset) const {
  offset = 0;
  while (offset < len) {
    ULONG recordLength, statusLength;
    const char* recordName;
    const UBYTE* status;
    if (!RecordAt(offset, recordLength, recordName, status, statusLength)) {
      ERR_TRACE("Malformed scene record at %u of %u", unsigned(offset), unsigned(len));
      // Without a valid length the start of the next record is unknown, so the search ends here.
      // As with a name not found, offset becomes len.
      offset = len;
      return false;
    }
    if (std::strcmp(recordName, name) == 0) return true;
    offset += recordLength;
  }
  offset = len;
  return false;
}

// Returns false with the data unchanged when the name is too long or the record does not fit. It
// does not look for an existing record of that name, and FindObjectInScene finds the first one.
bool cSceneData::AppendRecord(const char* name, const UBYTE* status, ULONG statusLength) {
  const size_t nameLength = std::strlen(name);
  if (nameLength >= size_t(NAME_SIZE)) return false;
  const ULONG body = ULONG(nameLength) + 1 + statusLength;
  // The length field has 16 bits. Comparing with the space left avoids adding to len, and relies
  // on len not being above MAXIMUM_LENGTH.
  if (body > 0xFFFF || body + 2 > MAXIMUM_LENGTH - len) return false;
  UBYTE* p = mBuffer.get() + len;
  p[0] = UBYTE(body >> 8);
  p[1] = UBYTE(body);
  std::memcpy(p + 2, name, nameLength + 1);
  if (statusLength > 0) std::memcpy(p + 3 + nameLength, status, statusLength);
  len += body + 2;
  return true;
}

void cSceneData::RemoveRecord(ULONG offset) {
  ULONG recordLength, statusLength;
  const char* name;
  const UBYTE* status;
  if (!RecordAt(offset, recordLength, name, status, statusLength)) return;
  // Closes the gap; source and target can overlap, hence memmove. With records at 0, 8 and 20 and
  // len 30, removing the one at 8 moves 10 bytes down and leaves len 18. Offsets behind the
  // removed record are no longer valid.
  std::memmove(mBuffer.get() + offset, mBuffer.get() + offset + recordLength, len - offset - recordLength);
  len -= recordLength;
}

QIODevice& operator<<(QIODevice& device, const cSceneData& data) {
  // The length goes out high byte first: 300 is written as 0, 0, 1, 44.
  UBYTE head[5] = {cSceneData::FILE_VERSION, UBYTE(data.len >> 24), UBYTE(data.len >> 16), UBYTE(data.len >> 8),
                   UBYTE(data.len)};
  device.write(reinterpret_cast<const char*>(head), 5);
  if (data.len > 0) device.write(reinterpret_cast<const char*>(data.Buffer()), data.len);
  device.putChar(cSceneData::TERMINATOR);
  return device;
}

// A wrong version leaves data as it was; later failures leave it empty.
QIODevice& operator>>(QIODevice& device, cSceneData& data) {
  char version = 0;
  device.read(&version, 1);
  if (version != char(cSceneData::FILE_VERSION)) {
    ERR_TRACE("Invalid Scene Data Version: %d", int(UBYTE(version)));
    return device;
  }
  const QByteArray lengthBytes = device.read(4);
  ULONG length = 0;
  for (int k = 0; k < lengthBytes.size(); ++k) length = (length << 8) | UBYTE(lengthBytes[k]);
  // Checked before reading, so a damaged length cannot lead to a read larger than the data may be.
  if (lengthBytes.size() < 4 || length > cSceneData::MAXIMUM_LENGTH) {
    ERR_TRACE("Scene data length %u refused (at most %u)", unsigned(length), unsigned(cSceneData::MAXIMUM_LENGTH));
    data.len = 0;
    return device;
  }
  data.len = length;
  const QByteArray bytes = device.read(qint64(length));
  if (ULONG(bytes.size()) < length) ERR_TRACE("Truncated Scene Required %d Actual %d", int(length), int(bytes.size()));
  char terminator = 0;
  device.getChar(&terminator);
  // The buffer is written only once the byte count and the terminator are right; otherwise len
  // goes back to 0.
  if (terminator == cSceneData::TERMINATOR && ULONG(bytes.size()) == length) {
    if (length > 0) std::memcpy(data.Buffer(), bytes.constData(), length);
  } else {
    ERR_TRACE("Invalid Scene SentinelData: %d, Bytes: %d", int(UBYTE(terminator)), int(length));
    data.len = 0;
  }
  return device;
}

// --- Scene

cScene::~cScene() = default;

void cScene::Reset() {
  mHeader.Reset();
  mData.Reset();
}

// The base versions only log and transfer nothing; a derived class has to supply both directions.
void cScene::StoreRecallFilters(QIODevice&) const { ERR_TRACE("Base class should never be called"); }

void cScene::RestoreRecallFilters(QIODevice&) { ERR_TRACE("Base class should never be called"); }

bool cScene::RecallFiltersAreDefault() const {
  ERR_TRACE("Base class should never be called");
  // With this answer, emptiness depends on header and data alone.
  return true;
}

bool cScene::IsEmpty() const { return mData.IsEmpty() && mHeader.IsEmpty() && RecallFiltersAreDefault(); }

QIODevice& operator<<(QIODevice& device, const cScene& scene) {
  device.putChar(char(cScene::FILE_VERSION));
  device << scene.mHeader;
  // No length is stored for this part. RestoreRecallFilters must read exactly the bytes written
  // here, or the data behind it is read from the wrong place.
  scene.StoreRecallFilters(device);
  device << scene.mData;
  return device;
}

QIODevice& operator>>(QIODevice& device, cScene& scene) {
  char version = 0;
  device.read(&version, 1);
  if (version != char(cScene::FILE_VERSION)) {
    ERR_TRACE("Invalid Scene Version: %d", int(UBYTE(version)));
    return device;
  }
  device >> scene.mHeader;
  scene.RestoreRecallFilters(device);
  device >> scene.mData;
  return device;
}
