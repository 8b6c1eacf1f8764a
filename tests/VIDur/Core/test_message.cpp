// cVIDurMessage: header defaults, payload sizing, big-endian accessors, texts, copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VIDurMessage.h"

namespace {

// Checks the message class on its own, with no router or network involved. One helper writes a
// rising byte pattern across a payload and the other copies exactly the current length into a
// vector, so a single comparison covers both size and content. Length and capacity are checked
// separately, because a message may shrink while its array stays as large as before. Where reuse
// or separate ownership of the array matters, the tests compare buffer addresses as well as bytes.
std::vector<UBYTE> Bytes(const cVIDurMessage& message) {
  const UBYTE* data = message.GetDataBuffer();
  return std::vector<UBYTE>(data, data + message.GetLength());
}

// Gives each byte a value that depends on its position, so a lost or shifted byte shows up after a
// resize or copy. It covers the current length, not the capacity.
void Fill(cVIDurMessage& message, UBYTE first) {
  for (VX_NET_DATA_SCALE i = 0; i < message.GetLength(); ++i) message.GetDataBuffer()[i] = UBYTE(first + i);
}

TEST(VIDurMessage, DefaultAndSizedConstruction) {
  cVIDurMessage empty;
  EXPECT_EQ(empty.mConnectionId, 0xFFFF);
  EXPECT_EQ(empty.mDestination, 0xFFFFFFFFu);
  EXPECT_EQ(empty.mSource, 0xFFFFFFFFu);
  EXPECT_EQ(empty.mMethod, VX_NET_DATA_SCALE(M_INVALID_MESSAGE));
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_EQ(empty.GetCapacity(), 0u);
  EXPECT_EQ(empty.GetDataBuffer(), nullptr);

  cVIDurMessage sized(7);
  EXPECT_EQ(sized.GetLength(), 7u);
  EXPECT_EQ(sized.GetCapacity(), 7u);
  EXPECT_NE(sized.GetDataBuffer(), nullptr);
  EXPECT_EQ(sized.mConnectionId, 0xFFFF);
  EXPECT_EQ(sized.mDestination, 0xFFFFFFFFu);
}

TEST(VIDurMessage, SetLengthKeepsArrayWhenItFitsAndReallocatesExactlyWhenNot) {
  cVIDurMessage message(8);
  Fill(message, 1);
  // The address is kept because equal bytes alone could not tell a reused array from a reallocated
  // one.
  const UBYTE* array = message.GetDataBuffer();

  message.SetLength(3);
  EXPECT_EQ(message.GetDataBuffer(), array);
  EXPECT_EQ(message.GetCapacity(), 8u);
  EXPECT_EQ(Bytes(message), (std::vector<UBYTE>{1, 2, 3}));

  message.SetLength(8);  // fits: the old bytes are still there
  EXPECT_EQ(Bytes(message), (std::vector<UBYTE>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Beyond the capacity: a fresh array of exactly that size, no growth rule.
  message.SetLength(100);
  // Growing through SetLength is checked for sizes alone. Callers that need the old bytes kept use
  // ExtendLengthBy or ExtendLengthTo, which the next test covers.
  EXPECT_EQ(message.GetCapacity(), 100u);
  EXPECT_EQ(message.GetLength(), 100u);
}

TEST(VIDurMessage, ExtendKeepsContents) {
  cVIDurMessage message(5);
  Fill(message, 10);
  // This takes an increment, 5 + 300 = 305, while ExtendLengthTo further down takes the new total.
  message.ExtendLengthBy(300);
  ASSERT_EQ(message.GetLength(), 305u);
  EXPECT_GE(message.GetCapacity(), 305u);
  EXPECT_EQ(std::vector<UBYTE>(message.GetDataBuffer(), message.GetDataBuffer() + 5),
            (std::vector<UBYTE>{10, 11, 12, 13, 14}));

  // Shrinking first leaves 10 and 11 as the whole content, so these two bytes are what the next
  // extension must carry over.
  message.SetLength(2);
  message.ExtendLengthTo(2000);
  EXPECT_EQ(message.GetLength(), 2000u);
  EXPECT_EQ(message.GetDataBuffer()[0], 10);
  EXPECT_EQ(message.GetDataBuffer()[1], 11);
}

TEST(VIDurMessage, CapacityGrowthRule) {
  struct Case {
    VX_NET_DATA_SCALE start;
    VX_NET_DATA_SCALE request;
    VX_NET_DATA_SCALE expected;
  };
  // The result is the larger of the request and the grown capacity. From 63 the step is 16, giving
  // 79; from 100 it is 100 / 4 = 25, giving 125. At 64 both steps equal 16, so the two rules meet
  // without a jump.
  const Case cases[] = {
      {0, 1, 16},      // +16 below 64
      {10, 11, 26},    {63, 64, 79},
      {64, 65, 80},    // +capacity/4 from 64
      {100, 101, 125}, {1000, 1001, 1250},
      {10, 100, 100},  // the request wins when larger
      {100, 100, 100}, // already enough: unchanged
  };
  for (const Case& c : cases) {
    cVIDurMessage message(c.start);
    message.SetMinCapacity(c.request);
    EXPECT_EQ(message.GetCapacity(), c.expected) << "start " << c.start << " request " << c.request;
    // Reserving room must leave the length alone, or unwritten bytes would count as payload.
    EXPECT_EQ(message.GetLength(), c.start);
  }

  cVIDurMessage message(10);
  // Asks for room for one byte beyond the length, a total of 11. The growth rule turns that into
  // 10 + 16 = 26, which leaves 26 - 10 = 16 bytes to append.
  EXPECT_TRUE(message.SetMinAppendCapacity(1));
  EXPECT_EQ(message.GetCapacity(), 26u);
  EXPECT_EQ(message.GetAppendCapacity(), 16u);
}

TEST(VIDurMessage, BigEndianAccessors) {
  cVIDurMessage message(12);
  // Bytes 10 and 11 are not written by the setters below, so they need a known value before the
  // whole payload is compared.
  memset(message.GetDataBuffer(), 0, 12);
  message.SetDataBufferUBYTE(0xAB, 0);
  // The wider fields start at odd offsets 1, 3 and 7, so the accessors must work without
  // alignment.
  message.SetDataBufferUWORD(0x1234, 1);
  message.SetDataBufferULONG(0x89ABCDEF, 3);
  // As 16-bit two's complement, -2 is 0xFFFE, stored as FF and then FE.
  message.SetDataBufferSWORD(-2, 7);
  message.SetDataBufferSBYTE(-1, 9);
  EXPECT_EQ(Bytes(message),
            (std::vector<UBYTE>{0xAB, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}));

  EXPECT_EQ(message.GetDataBufferUBYTE(0), 0xAB);
  EXPECT_EQ(message.GetDataBufferUWORD(1), 0x1234);
  EXPECT_EQ(message.GetDataBufferULONG(3), 0x89ABCDEFu);
  EXPECT_EQ(message.GetDataBufferSWORD(7), -2);
  EXPECT_EQ(message.GetDataBufferSBYTE(9), -1);
  EXPECT_EQ(message.GetDataBufferSLONG(3), SLONG(0x89ABCDEF));

  // Takes the last four bytes, 8 to 11, and overwrites the earlier values there. The result is FF
  // FF FF FE, so the first byte reads 0xFF and the last 0xFE.
  message.SetDataBufferSLONG(-2, 8);
  EXPECT_EQ(message.GetDataBufferSLONG(8), -2);
  EXPECT_EQ(message.GetDataBufferUBYTE(8), 0xFF);
  EXPECT_EQ(message.GetDataBufferUBYTE(11), 0xFE);
}

TEST(VIDurMessage, Texts) {
  cVIDurMessage message(10);
  // With no zero in the buffer beforehand, the terminator found later must come from
  // SetDataBufferString.
  memset(message.GetDataBuffer(), 'x', 10);
  message.SetDataBufferString("abc", 2);
  EXPECT_EQ(Bytes(message), (std::vector<UBYTE>{'x', 'x', 'a', 'b', 'c', 0, 'x', 'x', 'x', 'x'}));
  const char* text = message.GetDataBufferString(2);
  EXPECT_EQ(text, reinterpret_cast<const char*>(message.GetDataBuffer() + 2));  // no copy
  EXPECT_STREQ(text, "abc");
  EXPECT_TRUE(message.HasTerminatedString(2));
  // From offset 2 the search meets the zero at index 5. From offset 6 there is nothing but 'x' up
  // to the end of the payload, so the text counts as unterminated.
  EXPECT_FALSE(message.HasTerminatedString(6));
}

TEST(VIDurMessage, QStringUtf8) {
  struct Case {
    QString text;
    std::vector<UBYTE> utf8;
  };
  const Case cases[] = {
      {QString(), {}},
      {QStringLiteral("A"), {'A'}},
      {QString::fromUtf8("\xC3\xBC"), {0xC3, 0xBC}},                       // u umlaut
      {QString::fromUtf8("\xE2\x82\xAC"), {0xE2, 0x82, 0xAC}},             // euro sign
      {QString::fromUtf8("\xF0\x9D\x84\x9E"), {0xF0, 0x9D, 0x84, 0x9E}},   // outside the BMP
      {QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e"), {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e'}},
  };
  for (const Case& c : cases) {
    const VX_NET_DATA_SCALE size = cVIDurMessage::GetQStringLength(c.text);
    // The size counts UTF-8 bytes plus the terminating zero, not characters: the euro sign needs 3
    // + 1 = 4, and a null QString still needs 1.
    EXPECT_EQ(size, c.utf8.size() + 1) << c.text.toStdString();
    cVIDurMessage message(size + 1);
    // The extra byte in front keeps 0x55 if the text is written at offset 1 as asked, and the same
    // filler elsewhere exposes a missing terminator.
    memset(message.GetDataBuffer(), 0x55, size + 1);
    message.SetDataBufferQString(c.text, 1);
    std::vector<UBYTE> expected{0x55};
    expected.reserve(c.utf8.size() + 2);
    expected.insert(expected.end(), c.utf8.begin(), c.utf8.end());
    expected.push_back(0);
    EXPECT_EQ(Bytes(message), expected) << c.text.toStdString();
  }
}

TEST(VIDurMessage, CopiesAreIndependent) {
  cVIDurMessage original(6);
  Fill(original, 1);
  original.mConnectionId = 3;
  original.mDestination = 40;
  original.mSource = 50;
  original.mMethod = 4100;

  cVIDurMessage copy(original);
  EXPECT_EQ(copy.mConnectionId, 3);
  EXPECT_EQ(copy.mDestination, 40u);
  EXPECT_EQ(copy.mSource, 50u);
  EXPECT_EQ(copy.mMethod, 4100u);
  EXPECT_EQ(Bytes(copy), Bytes(original));
  EXPECT_NE(copy.GetDataBuffer(), original.GetDataBuffer());
  copy.GetDataBuffer()[0] = 99;
  EXPECT_EQ(original.GetDataBuffer()[0], 1);

  // Assignment into a larger message keeps its array and takes the new length.
  cVIDurMessage target(64);
  const UBYTE* targetArray = target.GetDataBuffer();
  target = original;
  EXPECT_EQ(target.GetDataBuffer(), targetArray);
  EXPECT_EQ(target.GetCapacity(), 64u);
  EXPECT_EQ(Bytes(target), Bytes(original));
  EXPECT_EQ(target.mMethod, 4100u);

  // Assignment of an empty message.
  cVIDurMessage blank;
  target = blank;
  // The old capacity of 64 must not show through as length, and the header fields return to the
  // blank message's defaults.
  EXPECT_EQ(target.GetLength(), 0u);
  EXPECT_EQ(target.mConnectionId, 0xFFFF);
}

TEST(VIDurMessage, OverrideDataBufferAdoptsArray) {
  cVIDurMessage message(4);
  // The test never frees this array, because the message takes it over. Capacity drops from 4 to
  // 3, which shows that the old array is replaced and not filled with a copy.
  UBYTE* adopted = new UBYTE[3]{7, 8, 9};
  message.OverrideDataBuffer(adopted, 3, true);
  EXPECT_EQ(message.GetDataBuffer(), adopted);
  EXPECT_EQ(message.GetLength(), 3u);
  EXPECT_EQ(message.GetCapacity(), 3u);
  EXPECT_EQ(Bytes(message), (std::vector<UBYTE>{7, 8, 9}));
}

TEST(VIDurMessage, GenericMethodNames) {
  EXPECT_STREQ(GenericMethodName(M_REG_TICK), "M_REG_TICK");
  EXPECT_STREQ(GenericMethodName(M_REG_DO_WORK), "M_REG_DO_WORK");
  // The count itself has no name, so a caller has to test for null before printing the result.
  EXPECT_EQ(GenericMethodName(M_GENERIC_METHOD_COUNT), nullptr);
}

}  // namespace
