// Statuses made of setting blocks and continuous-controller settings, as owners of soft
// keys store and replay them.
#include <gtest/gtest.h>

#include <cstring>

#include "IPCtlrContinuousControllerSetting.h"
#include "SoftControlStatusFields.h"
#include "Support/Bytes.h"
#include "TraceCapture.h"
#include "VIDurMessage.h"

namespace {

// Builds owner statuses from raw setting bytes, packs them, compares the payload and reads them
// back. Layout names the fields once for both directions: a writer codec runs it and is then
// closed with Finish, while Read is given its address and runs it over a received message. Some
// tests damage one byte or shorten the message to see that reading refuses it. The last two tests
// pack and read a continuous-controller setting directly, without the codec.
typedef cSoftControlSetting S;
typedef cIPCtlrContinuousControllerSetting CC;

cVIDurMessage Message(const tBytes& bytes) {
  cVIDurMessage m(VX_NET_DATA_SCALE(bytes.size()));
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!bytes.empty()) memcpy(m.GetDataBuffer(), bytes.data(), bytes.size());
  return m;
}
tBytes Payload(const cVIDurMessage& m) { return tBytes(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength()); }

S Setting(const tBytes& wire) {
  S s;
  cVIDurMessage m = Message(wire);
  int offset = 0;
  // ASSERT_TRUE needs a function returning void, so a block that fails to parse marks the test
  // failed and s is still returned.
  EXPECT_TRUE(s.FromMessage(m, offset, false));
  return s;
}

// An owner's status: version, three settings, one continuous-controller setting.
struct sStatus {
  UBYTE mVersion = 1;
  S mKeys[3];
  CC mRotary;
};

// The order of these calls is the wire order, so moving one changes what is written and what is
// read alike.
void Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {1});
  SoftControlSettingRun(codec, status.mKeys, 3, false);
  ContinuousControllerSettingField(codec, status.mRotary, 0);
}

}  // namespace

TEST(SoftControlStatus, RunIsSizedByItsBlocksWithATenCharacterUnused) {
  S settings[2] = {Setting(Bytes({1, 1, 0, 3, 0, 0})), S()};
  settings[1].SetUnused("ABCDEFGHIJ");
  cVIDurMessage m;
  // Old heap bytes in the buffer must not reach the wire.
  m.SetLength(64);
  memset(m.GetDataBuffer(), 0xEE, 64);
  m.SetLength(0);
  const int end = PackSoftControlSettings(m, 2, settings, 2);
  // Packing starts at offset 2. The first block takes its 6 wire bytes, the unused one 2 bytes
  // plus ten characters, so the end is 20.
  EXPECT_EQ(end, 2 + 6 + 12);
  ASSERT_EQ(m.GetLength(), VX_NET_DATA_SCALE(end));
  // The two leading zeros are the bytes skipped before offset 2; they would be 0xEE had the packer
  // left the gap untouched.
  const tBytes expected = Concat(Bytes({0, 0, 1, 1, 0, 3, 0, 0, 38, 1}), Bytes(std::string("ABCDEFGHIJ")));
  EXPECT_EQ(Payload(m), expected);
}

TEST(SoftControlStatus, StatusWritesAndReadsBack) {
  sStatus status;
  status.mKeys[0] = Setting(Bytes({3, 1, 0, 9}));
  // Five characters still fill the ten-character text, so this block takes 12 bytes just as a full
  // one does.
  status.mKeys[1].SetUnused("Lobby");
  status.mKeys[2] = Setting(Bytes({5, 1, 2}));
  status.mRotary = CC(3, 1, 2, 0x1000, 0x2000, true, 4, true, false, true, "Vol");
  cVIDurMessage m;
  cStatusCodec writer = cStatusCodec::Writer(m);
  Layout(writer, status);
  writer.Finish();
  // 1 + (4 + 12 + 3) + 23, the continuous-controller setting advancing 22.
  EXPECT_EQ(m.GetLength(), VX_NET_DATA_SCALE(1 + 19 + 23));
  const tBytes payload = Payload(m);
  ASSERT_FALSE(payload.empty());
  // The last byte is the 23rd of the continuous-controller setting, which lies beyond the 22 that
  // reading advances and must still be written as zero.
  EXPECT_EQ(payload.back(), 0);

  sStatus read;
  ASSERT_TRUE(cStatusCodec::Read(m, "Owner", &Layout, read));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(read.mKeys[i] == status.mKeys[i]) << i;
  EXPECT_TRUE(read.mRotary == status.mRotary);
}

TEST(SoftControlStatus, RefusedThirdBlockAppliesNothing) {
  cTraceCapture traces;
  sStatus status;
  status.mKeys[0] = Setting(Bytes({3, 1, 0, 9}));
  status.mKeys[2] = Setting(Bytes({5, 1, 2}));
  cVIDurMessage m;
  cStatusCodec writer = cStatusCodec::Writer(m);
  Layout(writer, status);
  writer.Finish();
  // The third block (LAYER, after 1 + 4 + 12 bytes) of an unknown version.
  m.GetDataBuffer()[1 + 4 + 12 + 1] = 7;

  sStatus target;
  target.mKeys[0] = Setting(Bytes({40, 1, 1}));
  sStatus read = target;
  EXPECT_FALSE(cStatusCodec::Read(m, "Owner", &Layout, read));
  int refusals = 0;
  for (const std::string& line : traces.Lines())
    if (line.find("Owner: status refused") != std::string::npos) {
      ++refusals;
      // Blocks are counted from 0 in the trace, so the third one is block 2.
      EXPECT_NE(line.find("block 2"), std::string::npos) << line;
    }
  EXPECT_EQ(refusals, 1);
  EXPECT_TRUE(traces.Contains("Version Mismatch"));
  // The caller applies nothing: what it holds is its own copy.
  EXPECT_TRUE(target.mKeys[0] == Setting(Bytes({40, 1, 1})));

  // Cut short inside the continuous-controller setting.
  const tBytes whole = Payload(m);
  cVIDurMessage shortStatus = Message(tBytes(whole.begin(), whole.begin() + 1 + 4 + 12 + 3 + 10));
  // The copied payload still carries version 7 in byte 18. Putting 1 back leaves the length as the
  // reason for refusal: 30 bytes hold only 10 of the last setting.
  shortStatus.GetDataBuffer()[1 + 4 + 12 + 1] = 1;
  EXPECT_FALSE(cStatusCodec::Read(shortStatus, "Owner", &Layout, read));
}

TEST(ContinuousControllerSetting, PacksVersionTwoAndReadsOlderOnes) {
  const CC setting(3, 1, 2, 0x1234, 0xABCD, true, 4, true, false, true, "Volume");
  cVIDurMessage m;
  setting.SetLengthAndPackMessage(m);
  EXPECT_EQ(CC::GetSizeofData(), 23);
  // Version first, then words high byte first. The text starts at byte 13 and takes 9 bytes, and
  // one more zero makes 23.
  const tBytes expected = Concat(Bytes({2, 3, 1, 2, 0x12, 0x34, 0xAB, 0xCD, 1, 4, 1, 0, 1}),
                                 Concat(Bytes(std::string("Volume")), tBytes(4, 0)));
  EXPECT_EQ(Payload(m), expected);
  UBYTE record[CC::RECORD_SIZE];
  setting.ToRecord(record);
  // The stored record has no version byte, a zero before the words to align them, and words low
  // byte first: 13 + 9 = 22 bytes.
  const tBytes stored = Concat(Bytes({3, 1, 2, 0, 0x34, 0x12, 0xCD, 0xAB, 1, 4, 1, 0, 1}),
                               Concat(Bytes(std::string("Volume")), tBytes(3, 0)));
  EXPECT_EQ(tBytes(record, record + CC::RECORD_SIZE), stored);

  for (int version : {0, 1}) {
    cVIDurMessage old = Message(Bytes({version, 3, 1, 2, 0x12, 0x34, 0xAB, 0xCD, 1, 4, 1, 1, 0xEE}));
    // Starts with a true flag and a text, so the older layouts, which carry neither mShiftToMute
    // nor a text, must clear them and not leave old values behind.
    CC read(9, 9, 9, 9, 9, false, 9, false, false, true, "Old");
    int offset = 0;
    ASSERT_TRUE(read.FromMessage(old, offset));
    // Byte 12, the 0xEE, lies past the older layout and must not be taken for a flag.
    EXPECT_EQ(offset, 12);
    EXPECT_FALSE(read.mShiftToMute);
    EXPECT_STREQ(read.mDisplayText, "");
    EXPECT_EQ(read.mMaximum, 0xABCD);
    EXPECT_TRUE(read.mShowValueOnDisplay);
  }
}

TEST(ContinuousControllerSetting, ResetTextLimitAndRefusals) {
  CC reset;
  EXPECT_EQ(reset.mMaximum, 0xFFFF);
  EXPECT_EQ(reset.mMinimum, 0);
  const CC longText(0, 0, 0, 0, 0, false, 0, false, false, false, "ABCDEFGHIJKL");
  EXPECT_STREQ(longText.mDisplayText, "ABCDEFGH");
  const CC nullText(0, 0, 0, 0, 0, false, 0, false, false, false, nullptr);
  EXPECT_STREQ(nullText.mDisplayText, "");

  cTraceCapture traces;
  const CC before(1, 2, 3, 4, 5, true, 6, true, true, true, "Keep");
  cVIDurMessage m;
  before.SetLengthAndPackMessage(m);
  m.GetDataBuffer()[0] = 3;
  CC read = before;
  int offset = 0;
  EXPECT_FALSE(read.FromMessage(m, offset));
  EXPECT_TRUE(traces.Contains("Unrecognised IP Ctlr CC Setting Version: 3"));
  m.GetDataBuffer()[0] = 2;
  // One byte short of the 22 that reading needs. The refusal must leave both the offset and the
  // setting untouched.
  m.SetLength(21);
  EXPECT_FALSE(read.FromMessage(m, offset));
  EXPECT_EQ(offset, 0);
  EXPECT_TRUE(read == before);
  // A 9-byte text field without NUL keeps 8 characters.
  m.SetLength(23);
  memcpy(m.GetDataBuffer() + 13, "ABCDEFGHI", 9);
  ASSERT_TRUE(read.FromMessage(m, offset));
  EXPECT_EQ(offset, 22);
  EXPECT_STREQ(read.mDisplayText, "ABCDEFGH");
}
