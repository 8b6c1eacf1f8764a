#pragma once
// A scene: a header (name, description, lock and summary flags), the status records of
// the captured objects and, for a unit scene, its recall filters. Carried in header and
// data-chunk messages and stored one scene per file (big-endian, raw bytes):
//
//   scene version 1, header version 2, name 20, description 300, 7 flags, ';',
//   recall-filter block, data version 1, ULONG length N, N bytes of records, 'I'
//
// A record is UWORD L, the object's name with its NUL, the status bytes; L counts the
// bytes after the length field.
#include <memory>

#include "VIDurTypes.h"

class QIODevice;
class cVIDurMessage;
struct sMessageReader;
struct sMessageWriter;

static const UWORD NUMBER_OF_SCENES = 500;
static const UWORD LOOPBACK_TEST_SCENE_NUMBER = 501;
static const UWORD UPDATE_SCENE_NUMBER = 0xFFFB;
static const UWORD COPY_SCENE_NUMBER = 0xFFFC;
static const UWORD UNDO_SCENE_NUMBER = 0xFFFD;
static const UWORD CURRENT_SETTINGS_SCENE_NUMBER = 0xFFFE;
static const UWORD NO_SCENE = 0xFFFF;

class cSceneHeader {
public:
  static constexpr int NAME_LENGTH = 20;
  static constexpr int DESCRIPTION_LENGTH = 300;
  static constexpr VX_NET_DATA_SCALE MESSAGE_LENGTH = 329;
  static constexpr UBYTE FILE_VERSION = 2;
  static constexpr int V1_RECORD_LENGTH = 325;
  static constexpr int V2_RECORD_LENGTH = 328;
  static constexpr char TERMINATOR = ';';

  cSceneHeader() { Reset(); }
  void Reset();
  bool IsEmpty() const;

  // Texts are cut to their field lengths.
  void SetName(const char* text);
  void SetDescription(const char* text);

  void CreateVIDurMessage(cVIDurMessage& message) const;
  // False, with the header unchanged, for a payload shorter than 329 bytes.
  bool UnpackVIDurMessage(const cVIDurMessage& message);
  bool UnpackVIDurMessageLimited(const cVIDurMessage& message);
  bool AppendBulkVIDurMessage(sMessageWriter& writer) const;
  // False, changing nothing, when the reader is at the end of the message.
  bool UnpackBulkVIDurMessage(sMessageReader& reader);

  bool operator==(const cSceneHeader& other) const;
  bool operator!=(const cSceneHeader& other) const { return !(*this == other); }

  char name[NAME_LENGTH + 1];
  char description[DESCRIPTION_LENGTH + 1];
  bool locked;
  bool hasData;
  bool hasAnyFiltersSet;
  bool hasAllFiltersSet;
  bool hasEmbeddedRecall;
  bool hasTrackPlayback;
  bool hasExternalControl;

private:
  bool Unpack(const cVIDurMessage& message, bool limited);
};

class cSceneData {
public:
  static constexpr ULONG BUFFER_SIZE = 600000;
  static constexpr ULONG MAXIMUM_LENGTH = BUFFER_SIZE - 1;
  static constexpr ULONG CHUNK_LENGTH = 35000;
  static constexpr UBYTE FILE_VERSION = 1;
  static constexpr char TERMINATOR = 'I';
  // Longest object name a record holds, its NUL included.
  static constexpr int NAME_SIZE = 64;

  cSceneData();
  cSceneData(const cSceneData& other);
  cSceneData& operator=(const cSceneData& other);
  virtual ~cSceneData();

  void Copy(const cSceneData& other);
  void Reset() { len = 0; }
  bool IsEmpty() const { return len == 0; }

  // The next chunk from position (at most 35000 bytes) as the whole payload.
  void CreateVIDurMessage(cVIDurMessage& message, ULONG& position) const;
  // Appends a chunk's payload at position. False, changing nothing, when it would pass
  // limit (the announced length) or the buffer.
  bool UnpackVIDurMessage(const cVIDurMessage& message, ULONG& position, ULONG limit = BUFFER_SIZE);
  // Offset of the first record named name (exact), else false with offset at the end.
  bool FindObjectInScene(const char* name, ULONG& offset) const;

  // The record at offset: its whole length (length field included), name and status.
  // False for a record that runs past len or has no NUL in its name.
  bool RecordAt(ULONG offset, ULONG& recordLength, const char*& name, const UBYTE*& status,
                ULONG& statusLength) const;
  // Appends a record; false when it would take len past MAXIMUM_LENGTH or the name is
  // 64 bytes or more.
  bool AppendRecord(const char* name, const UBYTE* status, ULONG statusLength);
  // Removes the record at offset.
  void RemoveRecord(ULONG offset);

  UBYTE* Buffer() { return mBuffer.get(); }
  const UBYTE* Buffer() const { return mBuffer.get(); }

  ULONG len;

private:
  std::unique_ptr<UBYTE[]> mBuffer;
};

class cScene {
public:
  static constexpr UBYTE FILE_VERSION = 1;

  cScene() = default;
  cScene(const cScene&) = default;
  cScene& operator=(const cScene&) = default;
  virtual ~cScene();
  virtual void Reset();
  virtual void StoreRecallFilters(QIODevice& device) const;
  virtual void RestoreRecallFilters(QIODevice& device);
  virtual bool RecallFiltersAreDefault() const;

  bool IsEmpty() const;
  bool FindObjectInScene(const char* name, ULONG& offset) const { return mData.FindObjectInScene(name, offset); }

  cSceneHeader mHeader;
  cSceneData mData;
};

QIODevice& operator<<(QIODevice& device, const cSceneHeader& header);
QIODevice& operator>>(QIODevice& device, cSceneHeader& header);
QIODevice& operator<<(QIODevice& device, const cSceneData& data);
QIODevice& operator>>(QIODevice& device, cSceneData& data);
QIODevice& operator<<(QIODevice& device, const cScene& scene);
QIODevice& operator>>(QIODevice& device, cScene& scene);
