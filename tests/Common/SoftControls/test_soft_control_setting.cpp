// The soft-control setting record: blocks of every function read, packed and stored
// byte for byte, and the blocks it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "SoftControlSetting.h"
#include "Support/Bytes.h"
#include "TraceCapture.h"
#include "VIDurMessage.h"

namespace {

typedef cSoftControlSetting S;

cVIDurMessage Message(const tBytes& bytes) {
  cVIDurMessage m(VX_NET_DATA_SCALE(bytes.size()));
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) memcpy(m.GetDataBuffer(), bytes.data(), bytes.size());
  return m;
}

tBytes Payload(const cVIDurMessage& m) { return tBytes(m.GetDataBuffer(), m.GetDataBuffer() + m.GetLength()); }

tBytes Record(const S& s) {
  // Starts as zeros and has room for the full record, which ToRecord writes into.
  tBytes r(S::RECORD_SIZE);
  s.ToRecord(r.data());
  return r;
}

// An 80-byte record: zeros but the bytes given.
tBytes Stored(std::initializer_list<std::pair<const int, int>> bytes) {
  tBytes r(S::RECORD_SIZE, 0);
  // Each pair is an offset and a value. Offsets are not checked and must stay below the record
  // size.
  for (const auto& b : bytes) r[size_t(b.first)] = UBYTE(b.second);
  return r;
}

tBytes Field(const std::string& text, size_t width) {
  tBytes out(text.begin(), text.end());
  // Pads with zeros up to the width; a longer text is cut and then has no NUL.
  out.resize(width, 0);
  return out;
}

// Reads one block from the front of the wire bytes into a new setting. A refused block fails the
// test but still returns the setting, so the caller goes on. The flag sixtyFour matters for the
// older playback blocks.
S Read(const tBytes& wire, bool sixtyFour = false) {
  S s;
  cVIDurMessage m = Message(wire);
  int offset = 0;
  EXPECT_TRUE(s.FromMessage(m, offset, sixtyFour));
  return s;
}

// One function in its three forms. mMessageLength can exceed the size of mWire, because a message
// has a set length per function and is filled up with zeros.
struct sCase {
  int mCode;
  tBytes mWire;        // one block as a peer sends it
  int mMessageLength;  // the length table
  tBytes mRecord;      // the stored bytes it gives
};

// The two words are 0x1122 and 0x3344 on the wire, high byte first. LevelRecord holds them low
// byte first and in swapped order, so 0x3344 is at offset 6 and 0x1122 at offset 8.
tBytes Level(int code) { return Bytes({code, 1, 1, 2, 0x11, 0x22, 0x33, 0x44, 1}); }
tBytes LevelRecord(int code) {
  return Stored({{0, code}, {4, 1}, {5, 2}, {6, 0x44}, {7, 0x33}, {8, 0x22}, {9, 0x11}, {10, 1}});
}

std::vector<sCase> Cases() {
  // Words go high byte first on the wire and low byte first into the record: code 3 sends 01 02
  // and stores 02 01. Fields also move to their alignment in the record; code 6 stores track,
  // channel, control and mode at 4, 8, 12 and 16. Code 4 has a message length of 2 + 1 + 50 = 53
  // although this block uses 6 bytes.
  std::vector<sCase> cases = {
      {1, Bytes({1, 1, 1, 5, 6, 1}), 6, Stored({{0, 1}, {4, 5}, {5, 6}, {8, 1}, {12, 1}})},
      {2, Bytes({2, 1, 2, 7, 0, 0}), 6, Stored({{0, 2}, {4, 7}, {8, 2}})},
      {3, Bytes({3, 1, 0x01, 0x02}), 4, Stored({{0, 3}, {4, 0x02}, {5, 0x01}})},
      {4, Bytes({4, 1, 3, 0x90, 0x40, 0x7F}), 53, Stored({{0, 4}, {4, 3}, {5, 0x90}, {6, 0x40}, {7, 0x7F}})},
      {5, Bytes({5, 1, 9}), 3, Stored({{0, 5}, {4, 9}})},
      {6, Bytes({6, 3, 0x00, 0x07, 3, 2, 3}), 7, Stored({{0, 6}, {4, 7}, {8, 3}, {12, 2}, {16, 3}})},
      {7, Bytes({7, 1, 0, 3, 0, 0}), 6, Stored({{0, 7}, {4, 3}})},
      {8, Bytes({8, 1, 2, 4, 0xF6, 0x00, 0xEC, 0x00, 0x01, 0xF4}), 10,
       Stored({{0, 8}, {4, 2}, {8, 4}, {11, 0xF6}, {13, 0xEC}, {14, 0xF4}, {15, 0x01}})},
      {9, Bytes({9, 1, 0, 2, 3, 0}), 6, Stored({{0, 9}, {4, 2}, {5, 3}})},
      {10, Bytes({10, 1, 1, 4, 5, 1}), 6, Stored({{0, 10}, {4, 4}, {5, 5}, {8, 1}, {12, 1}})},
      {22, Bytes({22, 1, 5}), 3, Stored({{0, 22}, {4, 5}})},
      {29, Bytes({29, 1, 3, 0x50, 0x00, 0x80, 0x00, 1}), 8,
       Stored({{0, 29}, {4, 3}, {7, 0x80}, {9, 0x50}, {10, 1}})},
      {30, Bytes({30, 1, 0x00, 0x02, 0x00, 0x09}), 6, Stored({{0, 30}, {4, 2}, {6, 9}})},
      {31, Bytes({31, 1, 1, 2, 1, 0x00, 0x05, 0x00, 0x06, 1}), 10,
       Stored({{0, 31}, {4, 1}, {5, 2}, {6, 1}, {8, 5}, {10, 6}, {12, 1}})},
      {32, Bytes({32, 1, 2, 0x44, 0x00, 0x8A, 0x00, 0}), 8, Stored({{0, 32}, {4, 2}, {7, 0x8A}, {9, 0x44}})},
      {36, Bytes({36, 1, 4, 7}), 4, Stored({{0, 36}, {4, 4}, {5, 7}})},
      {37, Bytes({37, 1, 1, 2}), 4, Stored({{0, 37}, {4, 1}, {5, 2}})},
      {38, Concat(Bytes({38, 1}), Field("Key", 10)), 13, Stored({{0, 38}, {4, 'K'}, {5, 'e'}, {6, 'y'}})},
      {39, Bytes({39, 1, 0x00, 0x03, 0x00, 0x0A, 1, 2, 1, 4}), 10,
       Stored({{0, 39}, {4, 3}, {6, 10}, {8, 1}, {12, 2}, {16, 1}, {20, 4}})},
      {40, Bytes({40, 1, 6}), 3, Stored({{0, 40}, {4, 6}})},
  };
  // These 18 codes share one layout. With the 20 rows above and the two longer blocks below they
  // make up codes 1 to 40.
  for (int code : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26, 27, 28, 33, 34, 35})
    cases.push_back({code, Level(code), 9, LevelRecord(code)});
  tBytes paging = Bytes({21, 1, 3});
  tBytes zones(64, 0);
  // First and last zone are marked to pin down both ends: the zones start at record offset 5, so
  // the last is at 5 + 63 = 68.
  zones[0] = zones[63] = 1;
  paging = Concat(paging, zones);
  cases.push_back({21, paging, 67, Stored({{0, 21}, {4, 3}, {5, 1}, {68, 1}})});
  // Code, version, one flag, 16 bytes of address, the port as a word, the message length and the
  // message. Port 0x1F90 is stored as 90 1F, and the address sits at record offset 8.
  const tBytes ip = Concat(Concat(Bytes({23, 1, 1}), Field("127.0.0.1", 16)), Bytes({0x1F, 0x90, 2, 0xAB, 0xCD}));
  tBytes ipRecord = Stored({{0, 23}, {4, 1}, {24, 0x90}, {25, 0x1F}, {26, 2}, {27, 0xAB}, {28, 0xCD}});
  memcpy(ipRecord.data() + 8, "127.0.0.1", 9);
  cases.push_back({23, ip, 72, ipRecord});
  return cases;
}

}  // namespace

TEST(SoftControlSetting, EveryFunctionReadsPacksAndStoresByteForByte) {
  const std::vector<sCase> cases = Cases();
  ASSERT_EQ(cases.size(), 40u);  // codes 1-40; code 0 below
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mCode);
    S s;
    cVIDurMessage in = Message(c.mWire);
    int offset = 0;
    ASSERT_TRUE(s.FromMessage(in, offset, false));
    // The offset moves by the block itself, not by the longer message length, so that a following
    // block can be read from there.
    EXPECT_EQ(offset, int(c.mWire.size()));
    EXPECT_EQ(s.GetFunction(), ULONG(c.mCode));
    EXPECT_EQ(Record(s), c.mRecord);
    EXPECT_EQ(int(s.GetMessageLength()), c.mMessageLength);
    // Among other blocks an UNUSED one takes what it packs.
    EXPECT_EQ(int(s.GetStatusLength()), c.mCode == 38 ? 12 : c.mMessageLength);

    cVIDurMessage out;
    s.SetLengthAndPackMessage(out);
    ASSERT_EQ(int(out.GetLength()), c.mMessageLength);
    tBytes packed = Payload(out);
    // Packing must give back the wire bytes unchanged at the front of the message.
    EXPECT_EQ(tBytes(packed.begin(), packed.begin() + long(c.mWire.size())), c.mWire);
    // What follows the block is zero.
    for (size_t i = c.mWire.size(); i < packed.size(); ++i) EXPECT_EQ(packed[i], 0) << i;

    // The stored record gives the same setting, and equality holds both ways.
    S stored;
    ASSERT_TRUE(stored.FromRecord(c.mRecord.data()));
    EXPECT_TRUE(stored == s);
    EXPECT_EQ(Record(stored), c.mRecord);
  }
}

TEST(SoftControlSetting, DefaultAndCodeZeroAreUnused) {
  S fresh;
  // A new setting is already function 38 with an empty text.
  EXPECT_EQ(Record(fresh), Stored({{0, 38}}));

  S s;
  s.SetUnused("Something");
  // Code 0 is a block of a single byte. The 0xEE behind it belongs to whatever follows and must
  // stay unread, hence the offset of 1. The earlier text has to be wiped as well.
  cVIDurMessage m = Message(Bytes({0, 0xEE}));
  int offset = 0;
  ASSERT_TRUE(s.FromMessage(m, offset, false));
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(Record(s), Stored({{0, 38}}));
  EXPECT_STREQ(s.GetUnusedData().mDisplayText, "");
}

TEST(SoftControlSetting, TenCharacterUnusedText) {
  const tBytes wire = Concat(Bytes({38, 1}), Bytes(std::string("ABCDEFGHIJ")));
  S s = Read(wire);
  EXPECT_STREQ(s.GetUnusedData().mDisplayText, "ABCDEFGHIJ");
  EXPECT_EQ(s.GetMessageLength(), 13);
  // The status length counts code, version and 10 characters; the message length adds one byte,
  // which is packed as zero.
  EXPECT_EQ(s.GetStatusLength(), 12);
  cVIDurMessage out;
  s.SetLengthAndPackMessage(out);
  EXPECT_EQ(Payload(out), Concat(wire, Bytes({0})));
  // A longer text on the wire keeps 10 characters and byte 14 NUL.
  cVIDurMessage longer = Message(Concat(Bytes({38, 1}), Bytes(std::string("ABCDEFGHIJKL"))));
  int offset = 0;
  ASSERT_TRUE(s.FromMessage(longer, offset, false));
  // Reading stops after 2 + 10 bytes and leaves the K and L unread.
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(Record(s)[14], 0);
}

TEST(SoftControlSetting, AudioPlaybackOlderVersions) {
  // Version 1 ends with the channel, version 2 adds the control and version 3 the track mode. In
  // version 1 the same channel byte 0 means left with mSixtyFour and stereo without it. In the
  // last row the unknown control 9 becomes 0.
  struct {
    tBytes mWire;
    bool mSixtyFour;
    int mChannel;
    int mControl;
    int mMode;
  } rows[] = {
      {Bytes({6, 1, 0, 1, 0}), true, cPlayback::MonoLeft, 0, 0},
      {Bytes({6, 1, 0, 1, 0}), false, cPlayback::Stereo, 0, 0},
      {Bytes({6, 1, 0, 1, 1}), false, cPlayback::MonoRight, 0, 0},
      {Bytes({6, 2, 0, 1, 4, 5}), false, cPlayback::Stereo, cPlayback::PlaybackControlCombo, 0},
      {Bytes({6, 2, 0, 1, 3, 2}), false, cPlayback::MonoRight, cPlayback::PlaybackControlStop, 0},
      {Bytes({6, 3, 0, 1, 2, 9, 2}), true, cPlayback::MonoLeft, 0, 2},
  };
  for (const auto& row : rows) {
    S s = Read(row.mWire, row.mSixtyFour);
    const S::sAudioPlaybackData data = s.GetAudioPlaybackData();
    EXPECT_EQ(data.mTrack, 1);
    EXPECT_EQ(int(data.mChannel), row.mChannel);
    EXPECT_EQ(int(data.mControlType), row.mControl);
    EXPECT_EQ(int(data.mTrackMode), row.mMode);
  }
}

TEST(SoftControlSetting, ControlSourceRangeIsClamped) {
  for (int code : {29, 32}) {
    // Both limits lie outside the allowed range and are pulled in to 0x4400 and 0x8A00 rather than
    // refused.
    S s = Read(Bytes({code, 1, 1, 0x00, 0x00, 0xFF, 0xFF, 0}));
    EXPECT_EQ(s.GetZoneControlSourceData().mMinimum, 0x4400);
    EXPECT_EQ(s.GetZoneControlSourceData().mMaximum, 0x8A00);
  }
}

TEST(SoftControlSetting, CustomIPBlockOfLengthZeroIsTwentyTwoBytes) {
  const tBytes wire = Concat(Concat(Bytes({23, 1, 0}), Field("127.0.0.1", 16)), Bytes({0, 80, 0}));
  // 2 + 1 + 16 + 2 + 1 bytes, with no message behind the length byte.
  EXPECT_EQ(wire.size(), 22u);
  S s = Read(wire);
  cVIDurMessage out;
  // PackMessage writes into a message that already has its length, here the full 72 for this
  // function. The offset then moves by the 22 bytes really packed.
  out.SetLength(72);
  int offset = 0;
  s.PackMessage(out, offset);
  EXPECT_EQ(offset, 22);
}

TEST(SoftControlSetting, EqualityLooksOnlyAtTheFunctionsFields) {
  // Bytes past mLength differ in the stored records.
  tBytes a = Stored({{0, 4}, {4, 2}, {5, 0x90}, {6, 0x40}, {7, 0x11}});
  tBytes b = Stored({{0, 4}, {4, 2}, {5, 0x90}, {6, 0x40}, {7, 0x22}, {40, 9}});
  S first, second;
  ASSERT_TRUE(first.FromRecord(a.data()));
  ASSERT_TRUE(second.FromRecord(b.data()));
  EXPECT_TRUE(first == second);
  // Offset 6 is the last byte that counts, so this difference must be seen.
  b[6] = 0x41;
  ASSERT_TRUE(second.FromRecord(b.data()));
  EXPECT_FALSE(first == second);
  // Padding and bytes of other functions do not count.
  S mute1 = Read(Bytes({1, 1, 0, 3, 0, 0}));
  tBytes padded = Record(mute1);
  padded[6] = 0x77;
  padded[30] = 0x55;
  S mute2;
  ASSERT_TRUE(mute2.FromRecord(padded.data()));
  EXPECT_TRUE(mute1 == mute2);
  // The foreign bytes are dropped on loading, so they do not come back when the record is written
  // again.
  EXPECT_EQ(Record(mute2), Record(mute1));
  // The same field values under another function are not equal.
  EXPECT_FALSE(mute1 == Read(Bytes({2, 1, 0, 3, 0, 0})));
}

TEST(SoftControlSetting, LedRules) {
  for (int code = 1; code <= 40; ++code) {
    tBytes wire;
    // Searches by code, since the list is not in code order: 21 and 23 come last.
    for (const sCase& c : Cases())
      if (c.mCode == code) wire = c.mWire;
    const S s = Read(wire);
    const bool valid = code <= 3 || (code >= 5 && code <= 10) || code == 21 || code == 22 || code == 31 ||
                       code == 36 || code == 37 || code == 38 || code == 39;
    EXPECT_EQ(s.ValidForLED(), valid) << code;
    S unused;
    // A setting that cannot drive an LED matches an unused one and not even itself. A valid one
    // matches itself, and it matches an unused one only if it is unused too, code 38.
    EXPECT_EQ(s.MatchesLED(unused), !valid || code == 38) << code;
    EXPECT_EQ(s.MatchesLED(s), valid) << code;
  }
}

TEST(SoftControlSetting, GettersOnTheWrongFunction) {
  cTraceCapture traces;
  const S mute = Read(Bytes({1, 1, 0, 3, 0, 0}));
  // A getter for another function does not fail: it traces the request and returns neutral values,
  // 0xFFFF for the scenes and 0 for the room.
  const S::sRoomDividerData divider = mute.GetRoomDividerData();
  EXPECT_EQ(divider.mDividedScene, 0xFFFF);
  EXPECT_EQ(divider.mCombinedScene, 0xFFFF);
  EXPECT_EQ(divider.mRoom1, 0);
  EXPECT_EQ(mute.GetAudioPlaybackData().mChannel, cPlayback::MonoLeft);
  EXPECT_EQ(mute.GetCustomIPMessage().mLength, 0);
  EXPECT_EQ(mute.GetLevelData().mMaximum, 0);
  EXPECT_EQ(mute.GetMuteData().mChannel, 3);
  const char* texts[] = {"Invalid request for ROOM_DIVIDER in SoftControlSetting",
                         "Invalid request for Audio Playback Data in SoftControlSetting",
                         "Invalid request for Custom IP Message in SoftControlSetting",
                         "Invalid request for Level Data in SoftControlSetting"};
  for (const char* text : texts) EXPECT_EQ(traces.Count(text), 1) << text;
  // Being function 38, this setting is wrong for each getter called on it. GetUnusedData is the
  // one it would answer, so that one is asked of the mute setting.
  const S unused;
  unused.GetZoneControlSourceData();
  unused.GetSceneSelectData();
  unused.GetZoneControlSourceSelectionData();
  unused.GetDeviceControlBoolData();
  unused.GetResetFBAData();
  unused.GetPagingData();
  unused.GetStaticLEDData();
  unused.GetSoftSwitchMIDIStringData();
  unused.GetLevelSensingData();
  unused.GetLayerData();
  unused.GetSceneRecallData();
  mute.GetUnusedData();
  for (const char* text : {"ZONE_CONTROL_SOURCE in", "SCENE_SELECT in", "ZONE_CONTROL_SOURCE_SELECTION in",
                           "DEVICE_CONTROL in", "RESET_FBA in", "Paging in", "Static LED in", "MIDI String Data in",
                           "Level Sensing Data in", "Layer Data in", "Scene Recall Data in", "Unused Data in"})
    EXPECT_TRUE(traces.Contains(std::string("Invalid request for ") + text)) << text;
}

// Blocks refused whole: the record and the offset stay as they were.
TEST(SoftControlSetting, RefusedBlocksChangeNothing) {
  cTraceCapture traces;
  const S before = Read(Bytes({3, 1, 0, 7}));
  const tBytes beforeRecord = Record(before);
  // The rows with length 51 really carry 51 bytes, so they are refused for passing the limit of 50
  // and not for being cut short. A null mTrace means that no particular trace is expected, as for
  // the empty message.
  struct {
    tBytes mWire;
    const char* mTrace;
  } rows[] = {
      {Concat(Bytes({4, 1, 51}), tBytes(51, 0x90)), "Length 51 greater max allowed string length"},
      {Concat(Concat(Concat(Bytes({23, 1, 0}), Field("127.0.0.1", 16)), Bytes({0, 80, 51})), tBytes(51, 1)),
       "Length 51 greater max allowed string length"},
      {Bytes({1, 2, 0, 3, 0, 0}), "Version Mismatch"},
      {Bytes({6, 4, 0, 1, 2, 0, 0}), "Version Mismatch"},
      {Concat(Bytes({38, 2}), Field("X", 10)), "Version mismatch"},
      {Bytes({41, 1, 0}), "Unknown soft control number"},
      {Bytes({200}), "Unknown soft control number"},
      {Bytes({}), nullptr},
  };
  for (const auto& row : rows) {
    // Cleared for each row, so a trace left by an earlier row cannot satisfy this one.
    traces.Clear();
    S s = before;
    cVIDurMessage m = Message(row.mWire);
    int offset = 0;
    EXPECT_FALSE(s.FromMessage(m, offset, false));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Record(s), beforeRecord);
    if (row.mTrace) {
      EXPECT_TRUE(traces.Contains(row.mTrace)) << row.mTrace;
    }
  }
  // Every block cut one byte short.
  for (const sCase& c : Cases()) {
    S s = before;
    // Every function has to notice the one missing byte before it changes the setting or the
    // offset.
    cVIDurMessage m = Message(tBytes(c.mWire.begin(), c.mWire.end() - 1));
    int offset = 0;
    EXPECT_FALSE(s.FromMessage(m, offset, false)) << c.mCode;
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(Record(s), beforeRecord) << c.mCode;
  }
  // A stored record of an unknown function.
  S s = before;
  // 41 is the first code past the known ones; loading a record must refuse it just as reading a
  // message does.
  const tBytes unknown = Stored({{0, 41}});
  EXPECT_FALSE(s.FromRecord(unknown.data()));
  EXPECT_EQ(Record(s), beforeRecord);
}

TEST(SoftControlSetting, CustomIPAddressAlwaysEndsInNul) {
  // The address fills all 16 bytes without a NUL. Its field covers record offsets 8 to 23, so the
  // last character gives way to the NUL and 15 remain.
  const tBytes wire =
      Concat(Concat(Bytes({23, 1, 1}), Bytes(std::string("1234567890123456"))), Bytes({0, 80, 1, 0x41}));
  S s = Read(wire);
  EXPECT_EQ(Record(s)[23], 0);
  EXPECT_STREQ(s.GetCustomIPMessage().mIPAddress, "123456789012345");
  tBytes stored = Record(s);
  // Overwrites the NUL in the stored form, to show that loading a record restores it as well.
  stored[23] = '6';
  ASSERT_TRUE(s.FromRecord(stored.data()));
  EXPECT_EQ(Record(s)[23], 0);
}
