// Status codec: one layout read and written, exact bytes, refusal of short and foreign
// statuses as a whole.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StatusCodec.h"
#include "TraceCapture.h"

namespace {

// Runs one Layout function through cStatusCodec in both directions and compares the result with
// exact bytes. A writer turns an sStatus into message data and a reader fills an sStatus from such
// data, so the order of calls in Layout is the byte format. Layout ignores the outcome of its
// field calls; Finish tells afterwards whether the status as a whole was accepted. SAMPLE_BYTES is
// the written form of Sample(), and the refusal tests cut it short or change its version.
struct sStatus {
  UBYTE mVersion = 2;
  SWORD mGain = 0;
  UWORD mTime = 0;
  ULONG mWord = 0;
  bool mMute = false;
  bool mGroups[10] = {};
  char mName[5] = {};
  UBYTE mCount = 0;
  SBYTE mTrim = 0;
  UBYTE mTail[2] = {};
};

// The status is taken by non-const reference because a reader writes into it and a writer reads
// from it. The fixed part takes 19 bytes and each record 2 more, so the sample with two records
// has 23.
void Layout(cStatusCodec& codec, sStatus& s) {
  codec.Version(s.mVersion, {1, 2});
  codec.SWord(s.mGain);
  codec.Word(s.mTime);
  codec.Long(s.mWord);
  codec.Flag(s.mMute);
  // Ten flags take two bytes, the first flag in the highest bit: flags 0 and 7 give 0x81, flag 9
  // gives 0x40 in the second byte.
  codec.Bits(s.mGroups, 10);
  // Four bytes in the message, five in the struct: the last one holds the terminator when the name
  // fills its field.
  codec.Name(s.mName, 4);
  codec.Pad(1);
  // Has to come before the loop, since a reader learns the number of records here.
  codec.Byte(s.mCount);
  codec.SignedByte(s.mTrim);
  // Variable part: count records of two bytes (only the first two kept here).
  for (int i = 0; i < s.mCount; ++i) {
    // Records past the second go through a local zero, so they still use their two bytes but never
    // index beyond mTail. When reading, Byte replaces b, which is then copied back.
    UBYTE b = i < 2 ? s.mTail[i] : 0;
    codec.Byte(b);
    codec.Pad(1);
    if (i < 2) s.mTail[i] = b;
  }
}

sStatus Sample() {
  sStatus s;
  s.mGain = -2;
  s.mTime = 0x1234;
  s.mWord = 0xA1B2C3D4;
  s.mMute = true;
  s.mGroups[0] = s.mGroups[7] = s.mGroups[9] = true;
  std::strcpy(s.mName, "Mic");
  s.mCount = 2;
  s.mTrim = -5;
  s.mTail[0] = 0x55;
  s.mTail[1] = 0x66;
  return s;
}

// Field by field: version 2, gain -2 as FF FE, time, the long word, mute, two flag bytes, the name
// with its zero, one pad byte, count 2, trim -5 as FB, then two records of a value and a pad byte.
const std::vector<UBYTE> SAMPLE_BYTES = {2,    0xFF, 0xFE, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 1,    0x81,
                                         0x40, 'M',  'i',  'c',  0,    0,    2,    0xFB, 0x55, 0,    0x66, 0};

std::vector<UBYTE> Bytes(const cVIDurMessage& m) {
  return std::vector<UBYTE>(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength());
}

cVIDurMessage FromBytes(const std::vector<UBYTE>& bytes) {
  cVIDurMessage m(VX_NET_DATA_SCALE(bytes.size()));
  // An empty vector may return a null data pointer, which must not be passed to memcpy even for
  // zero bytes.
  if (!bytes.empty()) std::memcpy(m.GetDataBuffer(), bytes.data(), bytes.size());
  return m;
}

TEST(StatusCodec, WritesTheLayoutBigEndianAndReadsItBackTheSame) {
  sStatus s = Sample();
  cVIDurMessage out;
  cStatusCodec writer = cStatusCodec::Writer(out);
  Layout(writer, s);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(Bytes(out), SAMPLE_BYTES);

  sStatus back;
  // The name given to the reader opens its refusal traces, as in "Block: status refused".
  cStatusCodec reader = cStatusCodec::Reader(out, "Block");
  Layout(reader, back);
  ASSERT_TRUE(reader.Finish());
  EXPECT_EQ(back.mGain, -2);
  EXPECT_EQ(back.mTime, 0x1234);
  EXPECT_EQ(back.mWord, 0xA1B2C3D4u);
  EXPECT_TRUE(back.mMute);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back.mGroups[i], i == 0 || i == 7 || i == 9) << i;
  EXPECT_STREQ(back.mName, "Mic");
  EXPECT_EQ(back.mTrim, -5);
  EXPECT_EQ(back.mTail[0], 0x55);
  EXPECT_EQ(back.mTail[1], 0x66);
  // The layout has used up all 23 bytes, pad bytes included.
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(StatusCodec, EveryTruncationIsRefusedWholeWithOneTrace) {
  // Starts at 1 so that the version byte is present and the trace can name version 2. It ends at
  // 22, one byte short of the whole.
  for (size_t length = 1; length < SAMPLE_BYTES.size(); ++length) {
    SCOPED_TRACE(length);
    const cVIDurMessage m = FromBytes(std::vector<UBYTE>(SAMPLE_BYTES.begin(), SAMPLE_BYTES.begin() + length));
    sStatus s;
    cTraceCapture trace;
    cStatusCodec reader = cStatusCodec::Reader(m, "Block");
    Layout(reader, s);
    EXPECT_FALSE(reader.Finish());
    // The expected text stops before the needed size, so that number is left open here.
    EXPECT_EQ(trace.Count("Block: status version 2 of " + std::to_string(length) + " bytes refused, its layout needs"),
              1);
    EXPECT_EQ(trace.Lines().size(), 1u);
  }
}

TEST(StatusCodec, ForeignVersionsAndObjectReasonsAreRefused) {
  std::vector<UBYTE> bytes = SAMPLE_BYTES;
  bytes[0] = 3;
  {
    cTraceCapture trace;
    sStatus s;
    const cVIDurMessage m = FromBytes(bytes);
    cStatusCodec reader = cStatusCodec::Reader(m, "Block");
    Layout(reader, s);
    EXPECT_FALSE(reader.Finish());
    EXPECT_EQ(trace.Count("Block: status version 3 refused"), 1);
    // The layout carries on after the refused version, yet no further trace may follow the first.
    EXPECT_EQ(trace.Lines().size(), 1u);
  }
  {
    cTraceCapture trace;
    UBYTE version = 0;
    const cVIDurMessage m = FromBytes(bytes);
    cStatusCodec reader = cStatusCodec::Reader(m, "Block");
    // A caller may pass its own trace text, and this call accepts version 1 alone.
    EXPECT_FALSE(reader.Version(version, {1}, "Mismatched version numbers"));
    EXPECT_TRUE(trace.Contains("Mismatched version numbers"));
  }
  {
    cTraceCapture trace;
    UBYTE version = 0;
    const cVIDurMessage m = FromBytes(bytes);
    cStatusCodec reader = cStatusCodec::Reader(m, "Block");
    // The %u in the caller's text is filled with the version that was read, 3.
    EXPECT_FALSE(reader.Version(version, {1, 2}, "Version mismatch, Version = %u"));
    EXPECT_EQ(trace.Count("Version mismatch, Version = 3"), 1);
  }
  {
    cTraceCapture trace;
    sStatus s;
    const cVIDurMessage m = FromBytes(SAMPLE_BYTES);
    cStatusCodec reader = cStatusCodec::Reader(m, "Block");
    Layout(reader, s);
    // All 23 bytes were read without trouble, so it is Refuse alone that makes Finish fail.
    reader.Refuse("12 zones where 8 fit");
    EXPECT_FALSE(reader.Finish());
    EXPECT_TRUE(trace.Contains("Block: status refused, 12 zones where 8 fit"));
  }
  {
    cTraceCapture trace;
    sStatus s;
    const cVIDurMessage empty;
    cStatusCodec reader = cStatusCodec::Reader(empty, "Block");
    Layout(reader, s);
    EXPECT_FALSE(reader.Finish());
  }
}

TEST(StatusCodec, ReadRunsTheLayoutAndFinishes) {
  sStatus s;
  const cVIDurMessage whole = FromBytes(SAMPLE_BYTES);
  ASSERT_TRUE(cStatusCodec::Read(whole, "Block", Layout, s));
  EXPECT_EQ(s.mWord, 0xA1B2C3D4u);
  cTraceCapture trace;
  // The missing byte is only the pad of the last record, but pad bytes count towards the needed
  // size like any other.
  const cVIDurMessage cut = FromBytes(std::vector<UBYTE>(SAMPLE_BYTES.begin(), SAMPLE_BYTES.end() - 1));
  EXPECT_FALSE(cStatusCodec::Read(cut, "Block", Layout, s));
  EXPECT_EQ(trace.Count("Block: status version 2 of 22 bytes refused"), 1);
}

TEST(StatusCodec, NamesArePaddedCutAndAlwaysTerminated) {
  cVIDurMessage out;
  cStatusCodec writer = cStatusCodec::Writer(out, 64);
  char text[7];
  // Seven letters fill the array without a terminator, so Name has to stop after four by itself. A
  // search for the end would run past the array.
  std::memcpy(text, "Lectern", 7);  // longer than the field, no end
  writer.Name(text, 4);
  char shortName[5] = "ab";
  writer.Name(shortName, 4);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(Bytes(out), (std::vector<UBYTE>{'L', 'e', 'c', 't', 'a', 'b', 0, 0}));

  // Left unset on purpose: "Lect" fills its whole field in the message, so the terminator checked
  // below has to come from the reader.
  char first[5], second[5];
  cStatusCodec reader = cStatusCodec::Reader(out, "Names");
  reader.Name(first, 4);
  reader.Name(second, 4);
  ASSERT_TRUE(reader.Finish());
  EXPECT_STREQ(first, "Lect");
  EXPECT_STREQ(second, "ab");
}

TEST(StatusCodec, ATailNameMayBeCutShortButNotMissing) {
  // The name needs at least one byte after the version. Up to four are used, a zero ends it early,
  // and bytes beyond the field are ignored without a trace.
  struct sCase {
    const char* mWhat;
    std::vector<UBYTE> mBytes;
    bool mAccepted;
    const char* mText;
  } cases[] = {
      {"whole field", {1, 'a', 'b', 'c', 'd'}, true, "abcd"},
      {"cut short", {1, 'E', 'u'}, true, "Eu"},
      {"beyond the field", {1, 'a', 'b', 'c', 'd', 'e', 'f'}, true, "abcd"},
      {"ends early", {1, 'a', 0, 'z'}, true, "a"},
      {"one byte", {1, 0}, true, ""},
      {"missing", {1}, false, ""},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    cTraceCapture trace;
    const cVIDurMessage m = FromBytes(c.mBytes);
    cStatusCodec reader = cStatusCodec::Reader(m, "Tail");
    UBYTE version = 0;
    reader.Version(version, {1});
    char text[5];
    // With the buffer full of x, the empty text expected for the missing case shows that even a
    // refused read leaves a terminated name.
    std::memset(text, 'x', sizeof(text));
    reader.TailName(text, 4);
    EXPECT_EQ(reader.Finish(), c.mAccepted);
    EXPECT_STREQ(text, c.mText);
    EXPECT_EQ(trace.Lines().size(), c.mAccepted ? 0u : 1u);
  }
  // Written as a whole field.
  cVIDurMessage out;
  cStatusCodec writer = cStatusCodec::Writer(out);
  char name[5] = "ab";
  writer.TailName(name, 4);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(Bytes(out), (std::vector<UBYTE>{'a', 'b', 0, 0}));
}

TEST(StatusCodec, TextsEndAtTheirNulAndAStatusWithoutOneIsRefused) {
  // Two texts, then a byte; no version, so a refusal names the lengths alone.
  struct sCase {
    const char* mWhat;
    std::vector<UBYTE> mBytes;
    bool mAccepted;
    const char* mFirst;
    const char* mSecond;
    // The size needed depends on where reading stopped. For 'a', 0, 'c', 'd' the second text still
    // lacks its zero and the last byte, which makes 6; an empty message needs two zeros and a
    // byte, 3.
    const char* mTrace;
  } cases[] = {
      {"both", {'a', 'b', 0, 'c', 0, 7}, true, "ab", "c", nullptr},
      {"both empty", {0, 0, 7}, true, "", "", nullptr},
      {"more after", {'a', 0, 0, 7, 9, 9}, true, "a", "", nullptr},
      {"second without its end", {'a', 0, 'c', 'd'}, false, "a", "", "Texts: status refused, 4 bytes where 6 are needed"},
      {"byte missing", {'a', 0, 'c', 0}, false, "a", "c", "Texts: status refused, 4 bytes where 5 are needed"},
      {"empty", {}, false, "", "", "Texts: status refused, 0 bytes where 3 are needed"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mWhat);
    cTraceCapture trace;
    const cVIDurMessage m = FromBytes(c.mBytes);
    cStatusCodec reader = cStatusCodec::Reader(m, "Texts");
    // Starting from "x" shows that Text clears its target, both for an empty text and for one
    // without an end.
    std::string first = "x", second = "x";
    UBYTE after = 0;
    reader.Text(first);
    reader.Text(second);
    reader.Byte(after);
    EXPECT_EQ(reader.Finish(), c.mAccepted);
    EXPECT_EQ(first, c.mFirst);
    EXPECT_EQ(second, c.mSecond);
    if (c.mTrace) {
      EXPECT_EQ(trace.Count(c.mTrace), 1);
    }
    EXPECT_EQ(trace.Lines().size(), c.mAccepted ? 0u : 1u);
  }
  cVIDurMessage out;
  cStatusCodec writer = cStatusCodec::Writer(out);
  std::string first = "ab", second;
  UBYTE after = 7;
  writer.Text(first);
  writer.Text(second);
  writer.Byte(after);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(Bytes(out), (std::vector<UBYTE>{'a', 'b', 0, 0, 7}));
}

}  // namespace
