// Scenes: the header and data messages, the record walk and the scene file byte for byte,
// with the readers of older versions and of damaged files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <cstring>
#include <memory>
#include <string>

#include "MessageReaderWriter.h"
#include "Support/Bytes.h"
#include "TraceCapture.h"
#include "UnitScene.h"
#include "VIDurMessage.h"

namespace {

typedef std::unique_ptr<cUnitScene> tScene;

QByteArray FileBytes(const cScene& scene) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  buffer << scene;
  return buffer.data();
}

// Takes the bytes by value because QBuffer needs an array it may modify.
void ReadFile(QByteArray bytes, cScene& scene) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  buffer >> scene;
}

// Does no bounds check: offset + size must lie within the bytes.
tBytes Slice(const QByteArray& bytes, int offset, int size) {
  return tBytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

// "Lobby", "Morning", locked, one record and one recall filter cleared.
tScene Lobby() {
  tScene scene(new cUnitScene());
  scene->mHeader.SetName("Lobby");
  scene->mHeader.SetDescription("Morning");
  scene->mHeader.locked = true;
  scene->mHeader.hasData = true;
  // Clearing a filter does not touch the summary flags in the header; those change when Rescan is
  // called, which is not done here.
  scene->mRecallFilter.mZones[3].mDelay = false;
  const UBYTE status[] = {1, 2, 3};
  EXPECT_TRUE(scene->mData.AppendRecord("Mix Delay, Zone 01", status, 3));
  return scene;
}

TEST(SceneFile, LayoutByteForByte) {
  tScene scene = Lobby();
  const QByteArray bytes = FileBytes(*scene);
  // The single record: a length word of 2 bytes, 18 characters of name with their NUL, and 3
  // status bytes, 24 in all.
  const int n = 2 + 19 + 3;
  // The 33610 bytes around the records are 2 version bytes, 328 of header, 33274 of filter block,
  // 1 data version, 4 of data length and the closing sentinel.
  ASSERT_EQ(bytes.size(), 33610 + n);
  struct sCase {
    int mOffset;
    tBytes mBytes;
  };
  // The record's own length word holds 22, because it leaves out its own 2 bytes, while the data
  // length at 33605 counts all 24. The name takes 20 bytes from offset 2 and the description 300
  // from offset 22, followed by seven flags and the sentinel.
  const sCase cases[] = {
      {0, Bytes({1, 2})},
      {2, Concat(Bytes(std::string("Lobby")), tBytes(15, 0))},
      {22, Concat(Bytes(std::string("Morning")), Byte(0))},
      {321, Byte(0)},
      {322, Bytes({1, 1, 1, 1, 0, 0, 0})},
      {329, Byte(';')},
      {330, Byte(8)},
      {331 + 13056 + 3 * 302 + 5, Byte(0)},
      {33603, Byte(0xBA)},
      {33604, Byte(1)},
      {33605, BigEndian(n, 4)},
      {33609, Concat(Word(22), Concat(Terminated("Mix Delay, Zone 01"), Bytes({1, 2, 3})))},
      {33609 + n, Byte('I')},
  };
  for (const sCase& c : cases) EXPECT_EQ(Slice(bytes, c.mOffset, int(c.mBytes.size())), c.mBytes) << c.mOffset;

  tScene back(new cUnitScene());
  ReadFile(bytes, *back);
  EXPECT_EQ(back->mHeader, scene->mHeader);
  // Writing the scene again compares filters and records as well, which the header comparison does
  // not cover.
  EXPECT_EQ(FileBytes(*back), bytes);
}

TEST(SceneFile, NamesFillTheirField) {
  tScene scene(new cUnitScene());
  scene->mHeader.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // cut to 20
  EXPECT_STREQ(scene->mHeader.name, "ABCDEFGHIJKLMNOPQRST");
  QByteArray bytes = FileBytes(*scene);
  // A name of 20 characters fills its field and has no NUL of its own in the file. The zero behind
  // it is the first byte of the empty description, so the reader has to end the name itself.
  EXPECT_EQ(Slice(bytes, 2, 21), Concat(Bytes(std::string("ABCDEFGHIJKLMNOPQRST")), Byte(0)));
  tScene back(new cUnitScene());
  ReadFile(bytes, *back);
  EXPECT_STREQ(back->mHeader.name, "ABCDEFGHIJKLMNOPQRST");

  scene->mHeader.SetName("ABCDEFGHIJKLMNOPQRS");
  bytes = FileBytes(*scene);
  // With 19 characters the last byte of the name field, offset 2 + 19 = 21, is left as zero.
  EXPECT_EQ(bytes.at(21), 0);
}

// Scene version 1, header version 1 (325 bytes), a version 1 filter block, data.
TEST(SceneFile, ReadsVersionOneHeaderAndFilters) {
  QByteArray bytes;
  bytes.append(char(1)).append(char(1));
  // 20 bytes of name, 300 of description, 4 flags and the sentinel; the current header has 7 flags
  // and so 328 bytes.
  QByteArray header(325, '\0');
  header.replace(0, 3, "Old");
  header[320] = 0;  // locked
  header[321] = 1;  // hasData
  header[322] = 0;  // hasAnyFiltersSet
  header[323] = 1;  // hasEmbeddedRecall
  header[324] = ';';
  bytes.append(header);
  QByteArray filters(26916, '\0');
  filters[0] = 1;
  filters[26915] = char(0xBA);
  bytes.append(filters);
  // Data version, a length of zero and the sentinel: a valid data part without records.
  bytes.append(char(1)).append(QByteArray(4, '\0')).append('I');

  tScene scene(new cUnitScene());
  // Values given before reading show what the older header leaves alone: track playback and
  // external control are not in it and must stay true. The filters are cleared so that the
  // feedback flag found set below must have been set by the reader.
  scene->mHeader.hasAllFiltersSet = false;
  scene->mHeader.hasTrackPlayback = true;
  scene->mHeader.hasExternalControl = true;
  scene->mRecallFilter.Clear();
  cTraceCapture traces;
  ReadFile(bytes, *scene);
  EXPECT_TRUE(traces.Lines().empty());
  EXPECT_STREQ(scene->mHeader.name, "Old");
  EXPECT_TRUE(scene->mHeader.hasData && scene->mHeader.hasEmbeddedRecall);
  EXPECT_FALSE(scene->mHeader.hasAnyFiltersSet || scene->mHeader.hasAllFiltersSet);
  EXPECT_TRUE(scene->mHeader.hasTrackPlayback && scene->mHeader.hasExternalControl);
  EXPECT_TRUE(scene->mRecallFilter.mExpanderFBA.mChannels[0]);
  EXPECT_FALSE(scene->mRecallFilter.mInputs[0].mGain);
  EXPECT_TRUE(scene->mData.IsEmpty());
}

TEST(SceneFile, DamagedFilesAreTraced) {
  const QByteArray good = FileBytes(*Lobby());
  // Offset of the data version byte, 2 + 328 + 33274. As a constant it can be used in the lambdas
  // below without capture, and they must stay without captures to convert to the plain function
  // pointer mDamage.
  const int data = 33604;
  struct sCase {
    const char* mName;
    void (*mDamage)(QByteArray&);
    const char* mTrace;
    bool mHeaderRead;
    ULONG mLen;  // what the data holds afterwards; 99 = left as it was
  };
  // A wrong version or a short header ends the reading before anything is applied, whereas a wrong
  // header sentinel is traced and reading goes on to all 24 data bytes. Cutting 5 bytes removes
  // the sentinel and 4 data bytes, which leaves 24 - 4 = 20. The bytes 00 09 27 C0 spell 600000.
  const sCase cases[] = {
      {"scene version", [](QByteArray& b) { b[0] = 2; }, "Invalid Scene Version: 2", false, 99},
      {"header version", [](QByteArray& b) { b[1] = 3; }, "Invalid Scene Header Version: 3", false, 99},
      {"header sentinel", [](QByteArray& b) { b[329] = 'x'; }, "Unexpected SceneHeader Data sentinel: 120", true, 24},
      {"data version", [](QByteArray& b) { b[data] = 2; }, "Invalid Scene Data Version: 2", true, 99},
      {"data sentinel", [](QByteArray& b) { b[b.size() - 1] = 'J'; }, "Invalid Scene SentinelData: 74, Bytes: 24",
       true, 0},
      {"truncated data", [](QByteArray& b) { b.chop(5); }, "Truncated Scene Required 24 Actual 20", true, 0},
      {"length past the buffer", [](QByteArray& b) { b.replace(data + 1, 4, QByteArray("\x00\x09\x27\xC0", 4)); },
       "Scene data length 600000 refused", true, 0},
      {"short header", [](QByteArray& b) { b.truncate(100); }, "Truncated SceneHeader (Expected 328, got 98)", false,
       99},
  };
  for (const sCase& c : cases) {
    QByteArray bytes = good;
    c.mDamage(bytes);
    tScene scene(new cUnitScene());
    const UBYTE status[] = {9};
    // Earlier data in the scene makes the outcomes distinguishable: kept, it is 2 + 9 + 1 = 12
    // bytes long; emptied, it is 0; replaced, it is 24.
    scene->mData.AppendRecord("Previous", status, 1);
    cTraceCapture traces;
    ReadFile(bytes, *scene);
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mName;
    EXPECT_EQ(std::string(scene->mHeader.name), c.mHeaderRead ? "Lobby" : "") << c.mName;
    EXPECT_EQ(scene->mData.len, c.mLen == 99 ? ULONG(2 + 9 + 1) : c.mLen) << c.mName;
  }
}

TEST(SceneData, ChunksRecordsAndBounds) {
  cSceneData data;
  // One byte more than two full chunks, so the last message carries a single byte.
  data.len = 70001;
  std::memset(data.Buffer(), 7, data.len);
  cVIDurMessage message;
  ULONG position = 0;
  std::vector<ULONG> chunks;
  cSceneData copy;
  ULONG received = 0;
  while (position < data.len) {
    // The call moves position on by the bytes it packed, which is what ends the loop.
    // UnpackVIDurMessage moves received in the same way on the other side.
    data.CreateVIDurMessage(message, position);
    chunks.push_back(message.GetLength());
    EXPECT_TRUE(copy.UnpackVIDurMessage(message, received, data.len));
  }
  EXPECT_EQ(chunks, (std::vector<ULONG>{35000, 35000, 1}));
  EXPECT_EQ(received, 70001u);
  // A chunk past the announced length is refused and changes nothing.
  cTraceCapture traces;
  // The message still holds the last chunk of one byte, and 70000 + 1 exceeds the announced 70000.
  ULONG at = 70000;
  EXPECT_FALSE(copy.UnpackVIDurMessage(message, at, 70000));
  EXPECT_EQ(at, 70000u);

  cSceneData records;
  // A starting value other than zero shows that the search writes its result here even when it
  // finds nothing. A failed search leaves the data length, which is 0 for empty data.
  ULONG offset = 5;
  EXPECT_FALSE(records.FindObjectInScene("A", offset));
  EXPECT_EQ(offset, 0u);
  const UBYTE status[] = {1, 2};
  ASSERT_TRUE(records.AppendRecord("A", status, 2));
  ASSERT_TRUE(records.AppendRecord("Bb", status, 1));
  EXPECT_TRUE(records.FindObjectInScene("Bb", offset));
  // Record "A" takes 2 + 2 + 2 = 6 bytes: length word, name with NUL, two status bytes.
  EXPECT_EQ(offset, 6u);
  // Names match as a whole, so "b" does not find "Bb".
  EXPECT_FALSE(records.FindObjectInScene("b", offset));
  EXPECT_EQ(offset, records.len);
  // Removes the record at offset 0 and closes the gap, so "Bb" moves from 6 to 0.
  records.RemoveRecord(0);
  EXPECT_TRUE(records.FindObjectInScene("Bb", offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(records.AppendRecord(std::string(64, 'n').c_str(), status, 1));
  // A record whose length runs past the data ends the walk.
  records.Buffer()[1] = 200;
  EXPECT_FALSE(records.FindObjectInScene("Bb", offset));
  EXPECT_EQ(offset, records.len);
}

TEST(SceneHeader, MessagesAndEmptiness) {
  tScene scene = Lobby();
  cVIDurMessage message;
  scene->mHeader.CreateVIDurMessage(message);
  ASSERT_EQ(message.GetLength(), 329u);
  EXPECT_EQ(message.GetDataBuffer()[5], 0);
  // In the message the name takes 21 bytes, room for 20 characters and a NUL, so the description
  // starts at 21 rather than directly after 20 bytes as in the file.
  EXPECT_EQ(message.GetDataBuffer()[21], 'M');
  EXPECT_EQ(Slice(QByteArray(reinterpret_cast<const char*>(message.GetDataBuffer()), 329), 322, 7),
            Bytes({1, 1, 1, 1, 0, 0, 0}));
  cSceneHeader back;
  EXPECT_TRUE(back.UnpackVIDurMessage(message));
  EXPECT_EQ(back, scene->mHeader);
  cSceneHeader limited;
  EXPECT_TRUE(limited.UnpackVIDurMessageLimited(message));
  EXPECT_FALSE(limited.hasAllFiltersSet);
  // Unterminated texts are cut to their fields; a short message is refused.
  std::memset(message.GetDataBuffer(), 'x', 322);
  EXPECT_TRUE(back.UnpackVIDurMessage(message));
  EXPECT_EQ(std::string(back.name), std::string(20, 'x'));
  EXPECT_EQ(std::string(back.description), std::string(300, 'x'));
  cTraceCapture traces;
  // One byte less than the 329 of a full header message.
  message.SetLength(328);
  EXPECT_FALSE(back.UnpackVIDurMessage(message));

  // Bulk entries follow each other; the end of the message ends the reading.
  cVIDurMessage bulk;
  {
    sMessageWriter writer(bulk);
    scene->mHeader.AppendBulkVIDurMessage(writer);
    cSceneHeader().AppendBulkVIDurMessage(writer);
  }
  sMessageReader reader(bulk);
  cSceneHeader first, second, third;
  EXPECT_TRUE(first.UnpackBulkVIDurMessage(reader));
  EXPECT_TRUE(second.UnpackBulkVIDurMessage(reader));
  EXPECT_FALSE(third.UnpackBulkVIDurMessage(reader));
  EXPECT_EQ(first, scene->mHeader);
  EXPECT_EQ(second, cSceneHeader());

  cSceneHeader header;
  // The header on its own counts as empty once this flag is off, whereas an untouched cUnitScene
  // is empty as it stands.
  header.hasAnyFiltersSet = false;
  EXPECT_TRUE(header.IsEmpty());
  EXPECT_TRUE(cUnitScene().IsEmpty());
  tScene filtered(new cUnitScene());
  // A single cleared filter is enough to make a scene without name or records count as not empty.
  filtered->mRecallFilter.mOther.mUnused = false;
  EXPECT_FALSE(filtered->IsEmpty());
}

TEST(UnitScene, RescanDerivesTheSummaryFlags) {
  tScene scene(new cUnitScene());
  const UBYTE status[] = {0};
  scene->mData.AppendRecord("Scene Custom MIDI", status, 1);
  // Both flags are put in wrongly on purpose: no record backs them, so Rescan has to take them
  // back. The one record present is what turns on hasData and hasExternalControl.
  scene->mHeader.hasTrackPlayback = true;
  scene->mHeader.hasEmbeddedRecall = true;
  sRecallFilterScope scope{};
  scope.mZones = 2;
  EXPECT_TRUE(scene->Rescan(scope));
  EXPECT_TRUE(scene->mHeader.hasData && scene->mHeader.hasExternalControl);
  EXPECT_FALSE(scene->mHeader.hasTrackPlayback || scene->mHeader.hasEmbeddedRecall);
  EXPECT_TRUE(scene->mHeader.hasAnyFiltersSet && scene->mHeader.hasAllFiltersSet);
  // Rescan returns whether it changed a flag, so a second call with nothing altered gives false.
  EXPECT_FALSE(scene->Rescan(scope));
  // A cleared filter of a zone not in use leaves them all set.
  scene->mRecallFilter.mZones[5].mGain = false;
  EXPECT_FALSE(scene->Rescan(scope));
}

}  // namespace
