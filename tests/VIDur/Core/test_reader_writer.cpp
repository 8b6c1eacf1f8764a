// Typed payloads: exact bytes of the writer, round trips through the reader, bool groups,
// vector prefixes, reads past the end, and the once-per-process type report (in a child).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MessageReaderWriter.h"
#include "NetObject.h"
#include "RegistryRouter.h"
#include "TraceCapture.h"

namespace {

// Pins the payload format of sMessageWriter and sMessageReader byte by byte. Small helpers turn
// messages into plain byte vectors and back, so a case can compare a writer's output with literal
// bytes or hand the reader a payload no writer would make. Writer cases look at raw bytes and
// lengths first, then at round trips; reader cases cover pending bools, wrong types and truncated
// payloads. The mismatch report appears once per process, so those cases start this same program
// again with a scenario name in the environment and search the child's standard output. The child
// test installs its own router in gRegistryRouter and clears the pointer before that router goes
// out of scope.
typedef std::vector<UBYTE> Bytes;

// Copies exactly GetLength() bytes, not the capacity, so spare room in the array does not affect
// comparisons and the result stays valid after the message is gone.
Bytes Payload(const cVIDurMessage& message) {
  const UBYTE* data = message.GetDataBuffer();
  return Bytes(data, data + message.GetLength());
}

// Builds a payload from raw bytes without the writer, which is how truncated or contradictory
// input gets in front of the reader.
cVIDurMessage MessageOf(const Bytes& bytes) {
  cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) memcpy(message.GetDataBuffer(), bytes.data(), bytes.size());
  return message;
}

// Runs the callback on a fresh message and takes the payload while the writer still exists. The
// writer therefore has to keep the payload complete after every call, open bool groups included,
// because no closing call is made here.
Bytes Written(const std::function<void(sMessageWriter&)>& write) {
  cVIDurMessage message;
  sMessageWriter writer(message, 0);
  write(writer);
  return Payload(message);
}

// A tag byte is the type code XORed with 0xAA: UWORD has code 2 and gives 0xA8, and a UBYTE vector
// has code 0x80 and gives 0x2A. Values follow with the high byte first, floats as their IEEE 754
// bits, so 1.0f is 3F 80 00 00. Texts end in a NUL, while vectors carry a length prefix instead.
TEST(MessageWriter, TagsAndValueBytes) {
  struct Case {
    const char* name;
    std::function<void(sMessageWriter&)> write;
    Bytes expected;
  };
  const Case cases[] = {
      {"UBYTE", [](sMessageWriter& w) { w.WriteUBYTE(0x12); }, {0xAA, 0x12}},
      {"SBYTE", [](sMessageWriter& w) { w.WriteSBYTE(-1); }, {0xAB, 0xFF}},
      {"UWORD", [](sMessageWriter& w) { w.WriteUWORD(0x1234); }, {0xA8, 0x12, 0x34}},
      {"SWORD", [](sMessageWriter& w) { w.WriteSWORD(-2); }, {0xA9, 0xFF, 0xFE}},
      {"ULONG", [](sMessageWriter& w) { w.WriteULONG(0x01020304); }, {0xAE, 0x01, 0x02, 0x03, 0x04}},
      {"SLONG", [](sMessageWriter& w) { w.WriteSLONG(-1); }, {0xAF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float 1", [](sMessageWriter& w) { w.WriteFloat(1.0f); }, {0xA3, 0x3F, 0x80, 0x00, 0x00}},
      {"float -2.5", [](sMessageWriter& w) { w.WriteFloat(-2.5f); }, {0xA3, 0xC0, 0x20, 0x00, 0x00}},
      {"string", [](sMessageWriter& w) { w.WriteString("hi"); }, {0xAC, 'h', 'i', 0x00}},
      {"empty string", [](sMessageWriter& w) { w.WriteString(""); }, {0xAC, 0x00}},
      {"QString", [](sMessageWriter& w) { w.WriteQString(QString::fromUtf8("\xC3\xBC" "a")); },
       {0xAD, 0xC3, 0xBC, 'a', 0x00}},
      {"UBYTE vector", [](sMessageWriter& w) { w.WriteUBYTEQByteArray(QByteArray("\x01\x02", 2)); },
       {0x2A, 0x02, 0x01, 0x02}},
      {"UBYTE list", [](sMessageWriter& w) { w.WriteUBYTEQList(QList<UBYTE>{9, 8, 7}); },
       {0x2A, 0x03, 9, 8, 7}},
      {"UWORD list", [](sMessageWriter& w) { w.WriteUWORDQList(QList<UWORD>{0x0102, 0xFFFE}); },
       {0x28, 0x02, 0x01, 0x02, 0xFF, 0xFE}},
      {"empty vector", [](sMessageWriter& w) { w.WriteUBYTEQByteArray(QByteArray()); }, {0x2A, 0x00}},
      {"empty UWORD vector", [](sMessageWriter& w) { w.WriteUWORDQList(QList<UWORD>()); }, {0x28, 0x00}},
      {"bool true", [](sMessageWriter& w) { w.WriteBool(true); }, {0x6A}},
      {"bool false", [](sMessageWriter& w) { w.WriteBool(false); }, {0xEA}},
      {"true false true",
       [](sMessageWriter& w) {
         // The three bools share one header: 0x80 for the first value, 0x40 for the bool type and
         // 2 for the bools after the first give 0xC2, which becomes 0x68 after the XOR. The second
         // and third values go to bits 0 and 1 of the next byte, so false, true gives 0x02.
         w.WriteBool(true);
         w.WriteBool(false);
         w.WriteBool(true);
       },
       {0x68, 0x02}},
      {"bool then UBYTE",
       [](sMessageWriter& w) {
         // Writing another type closes the bool group. The single true is 0xC0 ^ 0xAA = 0x6A and
         // needs no bit byte, because the header itself holds the first value.
         w.WriteBool(true);
         w.WriteUBYTE(5);
       },
       {0x6A, 0xAA, 0x05}},
      {"bools split by ClearBitWrite",
       [](sMessageWriter& w) {
         // Without ClearBitWrite the second bool would join the first group and give 0xEB, 0x01.
         // With it, each bool gets a header of its own.
         w.WriteBool(false);
         w.ClearBitWrite();
         w.WriteBool(true);
       },
       {0xEA, 0x6A}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

// Lengths are stored seven bits at a time, lowest group first, with bit 7 set while more bytes
// follow. For 300 = 2 * 128 + 44 the first byte is 44 | 0x80 = 0xAC and the second is 0x02. The
// cases sit on both sides of the steps from one to two and from two to three bytes.
TEST(MessageWriter, VectorLengthPrefixes) {
  struct Case {
    ULONG count;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    // Eight bytes are ample, since the largest 32-bit count takes five.
    UBYTE out[8];
    const int size = EncodeVectorLength(c.count, out);
    EXPECT_EQ(Bytes(out, out + size), c.prefix) << c.count;

    // Starts from a nonzero value to show that the decoder replaces the old content instead of
    // adding to it.
    ULONG decoded = 12345;
    EXPECT_EQ(DecodeVectorLength(decoded, c.prefix.data()), int(c.prefix.size())) << c.count;
    EXPECT_EQ(decoded, c.count);
  }
}

TEST(MessageWriter, VectorLengthDecoderLimits) {
  // At most six bytes are read, even when the sixth still has bit 7 set.
  const UBYTE endless[] = {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  // The first byte, 0x81, contributes 1 and the following 0x80 bytes contribute zero bits, so the
  // count is 1 however many of them are read. The return value is the number of bytes consumed,
  // and it shows where the decoder stops.
  ULONG count = 0;
  EXPECT_EQ(DecodeVectorLength(count, endless), 6);
  EXPECT_EQ(count, 1u);

  // Groups beyond bit 31 contribute nothing.
  const UBYTE wide[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // Five groups of seven bits already make 35 bits. The upper three of the fifth group and the
  // whole sixth group fall outside a ULONG, yet all six bytes still count as consumed.
  EXPECT_EQ(DecodeVectorLength(count, wide), 6);
  EXPECT_EQ(count, 0xFFFFFFFFu);
}

TEST(MessageWriter, LargeVectorsRoundTrip) {
  // These counts lie on both sides of the points where the length prefix grows by a byte, at 128
  // and at 16384.
  for (int count : {127, 128, 16383, 16384}) {
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i) bytes[i] = char(i * 7);
    QList<UWORD> words;
    for (int i = 0; i < count; ++i) words.append(UWORD(i * 3 + 1));

    cVIDurMessage message;
    sMessageWriter writer(message, 0);
    writer.WriteUBYTEQByteArray(bytes);
    writer.WriteUWORDQList(words);
    const int prefix = count < 128 ? 1 : count < 16384 ? 2 : 3;
    // Each vector has a tag and a prefix, then count bytes for the UBYTE items and 2 * count for
    // the UWORD items. For 128 that is 2 * (1 + 2) + 3 * 128 = 390.
    ASSERT_EQ(message.GetLength(), ULONG(2 * (1 + prefix) + 3 * count)) << count;

    sMessageReader reader(message);
    // Begins with content so that a read which appends, or leaves the output alone, fails the
    // comparison.
    QByteArray readBytes("stale");
    reader.ReadUBYTEQByteArray(readBytes);
    EXPECT_EQ(readBytes, bytes) << count;
    EXPECT_EQ(reader.ReadUWORDQList(), words) << count;
    EXPECT_FALSE(reader.MoreToRead());
  }
}

TEST(MessageWriter, BoolGroupsHoldSixtyFour) {
  // Header count and bit bytes for runs of 1, 2, 9, 10, 64 and 65 bools.
  struct Case {
    int bools;
    Bytes headers;  // expected group headers (decoded), in order
    ULONG length;
  };
  const Case cases[] = {
      {1, {0x40}, 1},
      {2, {0x41}, 2},
      {9, {0x48}, 2},                 // bools 2..9 fill one bit byte
      {10, {0x49}, 3},                // the 10th starts a second bit byte
      {64, {0x7F}, 1 + 8},            // one full group
      {65, {0x7F, 0x40}, 1 + 8 + 1},  // the 65th opens a new group
      {130, {0x7F, 0x7F, 0x41}, 9 + 9 + 2},
  };
  for (const Case& c : cases) {
    cVIDurMessage message;
    sMessageWriter writer(message, 0);
    // With false values only, the first-value bit in each header stays clear, so the decoded
    // header is just 0x40 plus the number of bools after the first.
    for (int i = 0; i < c.bools; ++i) writer.WriteBool(false);
    ASSERT_EQ(message.GetLength(), c.length) << c.bools;
    ULONG position = 0;
    for (UBYTE header : c.headers) {
      EXPECT_EQ(UBYTE(message.GetDataBuffer()[position] ^ 0xAA), header) << c.bools;
      // Steps to the next group: one header byte plus the bit bytes for the remaining bools,
      // rounded up. Header 0x49 stands for 9 further bools, and (9 + 7) / 8 = 2 bit bytes, so the
      // group takes 3 bytes. Ending exactly at the payload length shows that no stray bytes lie
      // between groups.
      position += 1 + ((header & 0x3F) + 7) / 8;
    }
    EXPECT_EQ(position, c.length);
  }
}

TEST(MessageWriter, BoolPatternsRoundTrip) {
  // Patterns that exercise every bit position and the group boundary.
  for (int count : {1, 3, 8, 9, 17, 63, 64, 65, 129, 200}) {
    std::vector<bool> values;
    // Gives true, false, false, true, false, repeating every 5 bools. As 5 and 8 share no factor,
    // the pattern shifts against the bit bytes and a swapped or reused byte shows up.
    for (int i = 0; i < count; ++i) values.push_back(((i * 37) % 5) < 2);
    cVIDurMessage message;
    sMessageWriter writer(message, 0);
    for (bool v : values) writer.WriteBool(v);
    // A plain item behind the bools shows that the reader ends the group at the right byte; a
    // miscounted bit byte would make this read start in the wrong place.
    writer.WriteUBYTE(0x5A);

    sMessageReader reader(message);
    for (int i = 0; i < count; ++i) EXPECT_EQ(reader.ReadBool(), values[i]) << count << " bool " << i;
    EXPECT_EQ(reader.ReadUBYTE(), 0x5A) << count;
    EXPECT_FALSE(reader.MoreToRead());
  }
}

TEST(MessageWriter, ResetKeepsArrayAndReplacesPayload) {
  cVIDurMessage message(50);
  const UBYTE* array = message.GetDataBuffer();
  sMessageWriter writer(message, 20);  // capacity suffices: same array, empty payload
  EXPECT_EQ(message.GetLength(), 0u);
  EXPECT_EQ(message.GetDataBuffer(), array);
  writer.WriteULONG(1);
  writer.WriteULONG(2);
  // Asking for less than the message already holds empties the payload but keeps the capacity of
  // 50. A reset neither shrinks the array nor retains old items.
  writer.Reset(10);
  EXPECT_EQ(message.GetLength(), 0u);
  EXPECT_EQ(message.GetCapacity(), 50u);

  // A reserve hint builds the whole payload in one array.
  cVIDurMessage hinted;
  sMessageWriter hintedWriter(hinted, 200);
  const UBYTE* hintedArray = hinted.GetDataBuffer();
  // Each ULONG takes a tag and four value bytes, so 40 of them fill the 200 reserved bytes
  // exactly. An unchanged array address means no write had to move the payload.
  for (int i = 0; i < 40; ++i) hintedWriter.WriteULONG(ULONG(i));
  EXPECT_EQ(hinted.GetDataBuffer(), hintedArray);
  EXPECT_EQ(hinted.GetLength(), 200u);
}

TEST(MessageWriter, LongTextsAreCut) {
  // A text keeps at most 65533 bytes, to which the tag and the closing NUL are added, so one item
  // takes at most 65535 bytes. The limit counts UTF-8 bytes, not characters.
  const std::string longText(70000, 'x');
  cVIDurMessage message;
  sMessageWriter writer(message, 0);
  writer.WriteString(longText.c_str());
  EXPECT_EQ(message.GetLength(), 1u + 65533u + 1u);
  writer.WriteQString(QString(70000, QLatin1Char('y')));
  EXPECT_EQ(message.GetLength(), 2u * (1u + 65533u + 1u));
  // Two-byte characters: cut at a character boundary (65532 bytes).
  writer.WriteQString(QString(40000, QChar(0xFC)));
  // A text that just fits is kept whole.
  writer.WriteString(std::string(65533, 'z').c_str());

  sMessageReader reader(message);
  EXPECT_EQ(strlen(reader.ReadString()), 65533u);
  EXPECT_EQ(reader.ReadQString(), QString(65533, QLatin1Char('y')));
  // Each character takes two bytes and 65533 is odd, so 32766 characters, or 65532 bytes, are the
  // most that fit without splitting one.
  EXPECT_EQ(reader.ReadQString(), QString(32766, QChar(0xFC)));
  EXPECT_EQ(strlen(reader.ReadString()), 65533u);
  EXPECT_FALSE(reader.MoreToRead());
}

// The expected bytes come from Qt's own toUtf8(), so the writer has to agree with it for one- to
// four-byte characters and also for unpaired surrogates. A null QString still produces an item,
// with just the tag and the NUL.
TEST(MessageWriter, QStringBytesMatchQtUtf8) {
  const QString texts[] = {
      QString(),
      QStringLiteral("plain"),
      QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E"),
      QString(QChar(0x7FF)) + QChar(0x800) + QChar(0xFFFF),
      QString(QChar(0xD800)) + QLatin1String("a"),  // unpaired high surrogate
      QLatin1String("a") + QChar(0xDC00),           // unpaired low surrogate
  };
  for (const QString& text : texts) {
    cVIDurMessage message;
    sMessageWriter writer(message, 0);
    writer.WriteQString(text);
    Bytes expected{0xAD};
    const QByteArray utf8 = text.toUtf8();
    expected.insert(expected.end(), utf8.begin(), utf8.end());
    expected.push_back(0);
    EXPECT_EQ(Payload(message), expected) << text.size();
  }
}

// Mixes types so that bool groups open and close between other items. The reader has to ask for
// the types in the order they were written, as the payload carries no other structure.
TEST(MessageReader, RoundTripOfEveryType) {
  cVIDurMessage message;
  sMessageWriter writer(message, 64);
  writer.WriteUBYTE(200);
  writer.WriteSBYTE(-100);
  writer.WriteBool(true);
  writer.WriteBool(false);
  writer.WriteUWORD(65000);
  writer.WriteSWORD(-30000);
  writer.WriteULONG(4000000000u);
  writer.WriteSLONG(-2000000000);
  writer.WriteFloat(-0.15625f);
  writer.WriteString("name");
  writer.WriteQString(QString::fromUtf8("\xE2\x82\xAC" "x"));
  writer.WriteUBYTEQList(QList<UBYTE>{1, 2, 3});
  writer.WriteBool(true);

  sMessageReader reader(message);
  EXPECT_EQ(reader.ReadUBYTE(), 200);
  EXPECT_EQ(reader.ReadSBYTE(), -100);
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_FALSE(reader.ReadBool());
  EXPECT_EQ(reader.ReadUWORD(), 65000);
  EXPECT_EQ(reader.ReadSWORD(), -30000);
  EXPECT_EQ(reader.ReadULONG(), 4000000000u);
  EXPECT_EQ(reader.ReadSLONG(), -2000000000);
  // -0.15625 is -5/32 and exact in binary, so plain equality is right here.
  EXPECT_EQ(reader.ReadFloat(), -0.15625f);
  // The returned pointer refers to the message's own bytes, not to a copy. It must not be used
  // after the message is gone or its payload replaced.
  const char* name = reader.ReadString();
  EXPECT_STREQ(name, "name");
  EXPECT_GE(name, reinterpret_cast<const char*>(message.GetDataBuffer()));  // points into the payload
  EXPECT_LT(name, reinterpret_cast<const char*>(message.GetDataBuffer() + message.GetLength()));
  EXPECT_EQ(reader.ReadQString(), QString::fromUtf8("\xE2\x82\xAC" "x"));
  EXPECT_EQ(reader.ReadUBYTEQList(), (QList<UBYTE>{1, 2, 3}));
  EXPECT_TRUE(reader.MoreToRead());
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_FALSE(reader.MoreToRead());
  EXPECT_EQ(reader.Cursor(), message.GetLength());

  // Reset and SetCursor re-read.
  reader.Reset();
  EXPECT_EQ(reader.ReadUBYTE(), 200);
  reader.SetCursor(0);
  EXPECT_EQ(reader.ReadUBYTE(), 200);
}

TEST(MessageReader, PendingBoolsCountAsMoreToRead) {
  cVIDurMessage message;
  sMessageWriter writer(message, 0);
  // Nine bools take a header and one full bit byte. Only the last is true, so it sits in the top
  // bit of that byte and is the last one handed out.
  for (int i = 0; i < 9; ++i) writer.WriteBool(i == 8);
  sMessageReader reader(message);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(reader.ReadBool());
  // Cursor is at the end of the payload, but the last bool is still in the bit byte read.
  EXPECT_EQ(reader.Cursor(), message.GetLength());
  EXPECT_TRUE(reader.MoreToRead());
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_FALSE(reader.MoreToRead());
}

TEST(MessageReader, MismatchReadsRequestedTypeAnyway) {
  // A UWORD read of a ULONG item yields its first two value bytes; the cursor moves by 3.
  cVIDurMessage message;
  sMessageWriter writer(message, 0);
  writer.WriteULONG(0x11223344);
  sMessageReader reader(message);
  // The tag does not match, but the reader still takes a tag and two bytes as a UWORD. The cursor
  // then stands inside the ULONG's value, so later reads go on from there unless the caller moves
  // it.
  EXPECT_EQ(reader.ReadUWORD(), 0x1122);
  EXPECT_EQ(reader.Cursor(), 3u);

  // Another type requested inside a bool group: the rest of the group is left behind.
  cVIDurMessage bools;
  sMessageWriter boolWriter(bools, 0);
  for (int i = 0; i < 12; ++i) boolWriter.WriteBool(true);
  boolWriter.WriteUBYTE(0x77);
  // Twelve bools occupy a header and two bit bytes. After 1 bool both bit bytes are still unused,
  // after 2, 5 or 9 the second one is, and after 11 only a single bit is left. In each case the
  // reader has to land on the UBYTE tag at offset 3.
  for (int taken : {1, 2, 5, 9, 11}) {
    sMessageReader boolReader(bools);
    for (int i = 0; i < taken; ++i) boolReader.ReadBool();
    EXPECT_EQ(boolReader.ReadUBYTE(), 0x77) << taken;
    EXPECT_FALSE(boolReader.MoreToRead()) << taken;
  }
}

TEST(MessageReader, ReadsPastTheEndStayInside) {
  // Every read on a payload cut short gives 0 or empty and leaves the cursor at the end.
  struct Case {
    const char* name;
    Bytes payload;
    // Performs the reads of a case and returns true if the truncated item came back as zero, false
    // or empty.
    std::function<bool(sMessageReader&)> readIsEmpty;
  };
  const Case cases[] = {
      {"UBYTE no tag", {}, [](sMessageReader& r) { return r.ReadUBYTE() == 0; }},
      {"UBYTE no value", {0xAA}, [](sMessageReader& r) { return r.ReadUBYTE() == 0; }},
      {"UWORD half", {0xA8, 0x12}, [](sMessageReader& r) { return r.ReadUWORD() == 0; }},
      {"ULONG 3 of 4", {0xAE, 1, 2, 3}, [](sMessageReader& r) { return r.ReadULONG() == 0; }},
      {"SLONG none", {0xAF}, [](sMessageReader& r) { return r.ReadSLONG() == 0; }},
      {"float short", {0xA3, 0x3F}, [](sMessageReader& r) { return r.ReadFloat() == 0.0f; }},
      {"string no NUL", {0xAC, 'a', 'b'}, [](sMessageReader& r) { return std::string(r.ReadString()).empty(); }},
      {"QString no NUL", {0xAD, 'a'}, [](sMessageReader& r) { return r.ReadQString().isEmpty(); }},
      {"vector short", {0x2A, 0x05, 1, 2},
       [](sMessageReader& r) {
         // The output starts non-empty, so a failed read has to clear it and not merely leave it
         // alone.
         QByteArray out("x");
         r.ReadUBYTEQByteArray(out);
         return out.isEmpty();
       }},
      {"vector huge count", {0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1},
       [](sMessageReader& r) { return r.ReadUBYTEQList().isEmpty(); }},
      {"vector prefix cut", {0x28, 0x80, 0x80}, [](sMessageReader& r) { return r.ReadUWORDQList().isEmpty(); }},
      {"UWORD vector odd", {0x28, 0x01, 0x00}, [](sMessageReader& r) { return r.ReadUWORDQList().isEmpty(); }},
      {"bool no header", {}, [](sMessageReader& r) { return !r.ReadBool(); }},
      {"bool bit byte missing", {0x68},
       [](sMessageReader& r) {
         // 0x68 announces three bools. The first is stored in the header and is still readable;
         // the second needs the missing bit byte, so it reads false and the rest of the group is
         // dropped.
         const bool first = r.ReadBool();
         return first && !r.ReadBool() && !r.MoreToRead();
       }},
      {"group skip past end", {0x68, 0xAA},  // bools pending, then a UBYTE requested
       [](sMessageReader& r) {
         // The header promises a bit byte, so the 0xAA after it belongs to the group even though
         // it looks like a UBYTE tag. Skipping the group uses up the payload and leaves nothing
         // for the UBYTE.
         r.ReadBool();
         return r.ReadUBYTE() == 0;
       }},
  };
  for (const Case& c : cases) {
    cVIDurMessage message = MessageOf(c.payload);
    sMessageReader reader(message);
    EXPECT_TRUE(c.readIsEmpty(reader)) << c.name;
    EXPECT_EQ(reader.Cursor(), message.GetLength()) << c.name;
    EXPECT_FALSE(reader.MoreToRead()) << c.name;
  }

  // A cursor set past the end is brought back.
  cVIDurMessage message = MessageOf({0xAA, 1});
  sMessageReader reader(message);
  reader.SetCursor(50);
  EXPECT_EQ(reader.ReadUBYTE(), 0);
  EXPECT_EQ(reader.Cursor(), 2u);
}

// Takes type codes as they are after the XOR with 0xAA. Bit 6 decides first: any code with it set
// is a bool, whatever the count and first-value bits say. Otherwise bit 7 marks a vector of the
// type in the low bits. Vector names stop at 0x87, so 0x88 is unknown although 8 alone has a name.
TEST(MessageReader, NameForTypeByte) {
  struct Case {
    UBYTE code;
    const char* name;
  };
  const Case cases[] = {
      {0, "UBYTE"},
      {1, "SBYTE"},
      {2, "UWORD"},
      {3, "SWORD"},
      {4, "ULONG"},
      {5, "SLONG"},
      {6, "char string"},
      {7, "QString"},
      {8, "ULONGLONG"},
      {9, "float"},
      {10, "Unknown"},
      {0x3F, "Unknown"},
      {0x40, "bool"},
      {0x7F, "bool"},
      {0xC0, "bool"},
      {0xFF, "bool"},
      {0x80, "UBYTE Vector"},
      {0x81, "SBYTE Vector"},
      {0x82, "UWORD Vector"},
      {0x83, "SWORD Vector"},
      {0x84, "ULONG Vector"},
      {0x85, "SLONG Vector"},
      {0x86, "char string Vector"},
      {0x87, "QString Vector"},
      {0x88, "Unknown"},
      {0xBF, "Unknown"},
  };
  // UBYTE would print as a character in the failure message, hence the cast to int.
  for (const Case& c : cases) EXPECT_STREQ(NameForTypeByte(c.code), c.name) << int(c.code);
}

// --- Type reports: only the first mismatch of a process is reported. Each scenario runs in a
// child process (this program, filtered to TypeReportChild) so the parent's flag is untouched.

const char* const CHILD_SCENARIO_VARIABLE = "ZMX_TYPE_REPORT_SCENARIO";

// Correct reads first (they must not report), then two mismatches.
void RunTypeReportScenario(const std::string& scenario, VX_NET_DATA_SCALE source, VX_NET_DATA_SCALE destination) {
  const bool named = scenario == "named" || scenario == "remote";
  cVIDurMessage message;
  // A nonzero connection id makes the source count as remote, so its name is reported as NOT LOCAL
  // even though the handle belongs to an object here.
  message.mConnectionId = scenario == "remote" ? 7 : 0;
  message.mSource = named ? source : 16001;  // 16001 and 0: not handles the router is asked about
  message.mDestination = named ? destination : 0;
  message.mMethod = 300;
  sMessageWriter writer(message, 0);
  writer.WriteBool(true);
  writer.WriteUBYTE(5);
  writer.WriteBool(false);
  writer.WriteBool(true);
  writer.WriteBool(true);
  writer.WriteULONG(0x11223344);  // tag at offset 5
  writer.WriteUBYTE(9);           // tag at offset 10; 12 bytes in all

  sMessageReader reader(message);
  EXPECT_TRUE(reader.ReadBool());
  EXPECT_EQ(reader.ReadUBYTE(), 5);
  if (scenario == "pending") {
    // Takes one bool of the group that starts at offset 3. The cursor then stands at 4, before the
    // unread bit byte, and that is the position the report has to give.
    EXPECT_FALSE(reader.ReadBool());
    EXPECT_EQ(reader.ReadULONG(), 0x11223344u);  // bools still pending: first mismatch
    EXPECT_FALSE(reader.ReadBool());             // UBYTE tag where a bool is expected
  } else if (scenario == "bool") {
    EXPECT_FALSE(reader.ReadBool());
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_TRUE(reader.ReadBool());
    reader.ReadBool();  // ULONG tag where a bool is expected
    // Goes back to the UBYTE at offset 1 and asks for an SBYTE, a mismatch of its own that must
    // stay silent because the first one has already been reported.
    reader.Reset();
    reader.SetCursor(1);
    EXPECT_EQ(reader.ReadSBYTE(), 5);  // second mismatch
  } else {
    EXPECT_FALSE(reader.ReadBool());
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(reader.ReadUWORD(), 0x1122);  // ULONG where a UWORD is expected
    // The mismatched UWORD read left the cursor at 8, inside the ULONG's value. Moving to the tag
    // at offset 10 makes the next error a clear UBYTE/SBYTE mismatch.
    reader.SetCursor(10);
    EXPECT_EQ(reader.ReadSBYTE(), 9);  // second mismatch
  }
}

TEST(TypeReportChild, Run) {
  const char* scenario = getenv(CHILD_SCENARIO_VARIABLE);
  // In a normal run of the whole program the variable is not set and this test is skipped, so it
  // cannot use up the parent's one report.
  if (scenario == nullptr) GTEST_SKIP() << "runs only as a child of TypeReport";
  // A router with two named objects answers the report's name look-ups.
  cRegistryRouter router;
  // Set before the two objects are created and cleared only after their scope has ended, so the
  // pointer is valid for their whole lifetime and for the look-ups made by the report.
  gRegistryRouter = &router;
  {
    cNetObject source("Type Source", 0);
    cNetObject destination("Type Destination", 0);
    RunTypeReportScenario(scenario, source.GetHandle(), destination.GetHandle());
    source.Unregister();
    destination.Unregister();
  }
  gRegistryRouter = nullptr;
}

// The exit code stays -1 if the child does not start, runs out of time or crashes, so a check for
// 0 catches these as well as failed expectations inside the child.
struct sChildResult {
  int exitCode = -1;
  std::vector<std::string> lines;
};

// Runs this executable again with a filter that selects just the child test, and waits for it to
// end. The scenario is added to a copy of the current environment, so the child keeps settings
// such as library paths. Needs a QCoreApplication, since the path of the program comes from it.
sChildResult RunChild(const std::string& scenario) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(CHILD_SCENARIO_VARIABLE, QString::fromStdString(scenario));
  child.setProcessEnvironment(environment);
  // Keeps standard error out of the collected lines; the report has to arrive on standard output
  // to be found.
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(), QStringList{"--gtest_filter=TypeReportChild.Run"});
  sChildResult result;
  if (!child.waitForStarted(60000) || !child.waitForFinished(300000)) return result;
  result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) result.lines.push_back(line.toStdString());
  return result;
}

// Counts lines, not occurrences: a line that holds the text twice counts once.
int CountContaining(const std::vector<std::string>& lines, const std::string& needle) {
  int count = 0;
  for (const std::string& line : lines)
    if (line.find(needle) != std::string::npos) ++count;
  return count;
}

// Every scenario makes two mismatches, yet each of the three report lines may appear just once and
// has to describe the first. The position is the reader's cursor when the mismatch is found, 5 for
// the ULONG tag and 4 in the pending case.
TEST(MessageReader, OnlyTheFirstTypeErrorOfAProcessIsReported) {
  struct Case {
    std::string scenario;
    std::string report;
    std::string source;
    std::string position;
  };
  const Case cases[] = {
      {"tag",
       "ERROR: sMessageReader error reading type from message, expected type UWORD (2), found type ULONG (4)\t",
       "ERROR:         Message Source: ConnId 0, Handle 16001 (); Destination Handle 0 (); Method 300\t",
       "ERROR:         Error position was 5, message length 12\t"},
      {"named",
       "ERROR: sMessageReader error reading type from message, expected type UWORD (2), found type ULONG (4)\t",
       " (Type Source); Destination Handle ",
       "ERROR:         Error position was 5, message length 12\t"},
      {"remote",
       "ERROR: sMessageReader error reading type from message, expected type UWORD (2), found type ULONG (4)\t",
       " (NOT LOCAL); Destination Handle ",
       "ERROR:         Error position was 5, message length 12\t"},
      {"pending",
       "ERROR: sMessageReader error reading type from message, expected type ULONG (4), found type bool (64)\t",
       "ERROR:         Message Source: ConnId 0, Handle 16001 (); Destination Handle 0 (); Method 300\t",
       "ERROR:         Error position was 4, message length 12\t"},
      {"bool",
       "ERROR: sMessageReader error reading type from message, expected type bool, found type ULONG (4)\t",
       "ERROR:         Message Source: ConnId 0, Handle 16001 (); Destination Handle 0 (); Method 300\t",
       "ERROR:         Error position was 5, message length 12\t"},
  };
  for (const Case& c : cases) {
    const sChildResult child = RunChild(c.scenario);
    // A clean exit also means that the reads checked inside the child returned the expected
    // values. A skipped child would exit with 0 too, which the line counts below rule out.
    EXPECT_EQ(child.exitCode, 0) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, "sMessageReader error reading type"), 1) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, c.report), 1) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, "Message Source:"), 1) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, c.source), 1) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, "Error position was"), 1) << c.scenario;
    EXPECT_EQ(CountContaining(child.lines, c.position), 1) << c.scenario;
    // Looking up names for the report must not cause a complaint about handles, not even for 16001
    // and 0, which belong to no object.
    EXPECT_EQ(CountContaining(child.lines, "Invalid Handle"), 0) << c.scenario;
    // Real handle numbers are assigned in the child and unknown here, so the text before and after
    // each number is checked separately.
    if (c.scenario == "named" || c.scenario == "remote") {
      EXPECT_EQ(CountContaining(child.lines, c.scenario == "named" ? "ERROR:         Message Source: ConnId 0, Handle "
                                                                   : "ERROR:         Message Source: ConnId 7, Handle "),
                1);
      EXPECT_EQ(CountContaining(child.lines, " (Type Destination); Method 300\t"), 1) << c.scenario;
    }
    // The three lines come together, in order.
    for (size_t i = 0; i < child.lines.size(); ++i) {
      // Finds the line that starts with the report; the next two lines then have to be the source
      // and the position, with nothing in between.
      if (child.lines[i].find(c.report) != 0) continue;
      // Guards the two look-ahead accesses below; as an ASSERT it ends the test before an index
      // can run past the vector.
      ASSERT_LT(i + 2, child.lines.size());
      EXPECT_EQ(child.lines[i + 1].find("ERROR:         Message Source: "), 0u) << c.scenario;
      EXPECT_NE(child.lines[i + 1].find(c.source), std::string::npos) << c.scenario;
      EXPECT_EQ(child.lines[i + 2].find(c.position), 0u) << c.scenario;
    }
  }
}

}  // namespace
