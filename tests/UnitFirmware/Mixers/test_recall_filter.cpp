// The scene safes and recall filters: byte layout of the groups the mixers read, and the
// reset and tests of the whole block.
#include <gtest/gtest.h>

#include <cstddef>

#include "UnitSceneSafesOrRecallFilter.h"

namespace {

// Gives a field's distance in bytes from the start of the block. The field must belong to the same
// block object, since subtracting pointers into different objects has no defined result.
size_t OffsetOf(const cUnitSceneSafesOrRecallFilter& block, const void* field) {
  return size_t(static_cast<const unsigned char*>(field) - reinterpret_cast<const unsigned char*>(&block));
}

// Pins the byte position of sampled flags, so that inserting, removing or reordering a field in
// the block fails here. Only addresses are compared; flag values play no part.
TEST(RecallFilterLayout, FlagsLieWhereTheBlockPutsThem) {
  cUnitSceneSafesOrRecallFilter f;
  struct sCase {
    const char* mName;
    const void* mField;
    size_t mOffset;
  };
  // Expected offsets are written as base + index * record size + position in the record, which
  // shows the strides: 204 bytes for an input, 302 for a zone, 3 for a group. Last elements check
  // that neighbours meet: input 63's send mute to zone 63 is at 63 * 204 + 140 + 63 = 13055, one
  // byte before zone 0 at 13056.
  const sCase cases[] = {
      {"input 0 gain", &f.mInputs[0].mGain, 6},
      {"input 0 mute", &f.mInputs[0].mMute, 7},
      {"input 0 name", &f.mInputs[0].mName, 8},
      {"input 0 groups", &f.mInputs[0].mGroups, 11},
      {"input 1 gain", &f.mInputs[1].mGain, 204 + 6},
      {"input 0 send level to zone 5", &f.mInputs[0].mSendLevel[5], 12 + 5},
      {"input 0 send on to zone 0", &f.mInputs[0].mSendOn[0], 76},
      {"input 63 send mute to zone 63", &f.mInputs[63].mSendMute[63], 63 * 204 + 140 + 63},
      {"zone 0", &f.mZones[0], 13056},
      {"zone 0 gain", &f.mZones[0].mGain, 13056 + 7},
      {"zone 0 mute", &f.mZones[0].mMute, 13056 + 8},
      {"zone 0 balance", &f.mZones[0].mBalance, 13056 + 9},
      {"zone 0 name", &f.mZones[0].mName, 13056 + 10},
      {"zone 0 source select", &f.mZones[0].mSourceSelect, 13056 + 11},
      {"zone 0 groups", &f.mZones[0].mGroups, 13056 + 12},
      {"zone 0 crossover", &f.mZones[0].mCrossover, 13056 + 13},
      {"zone 2 send level to zone 3", &f.mZones[2].mZoneSendLevel[3], 13056 + 2 * 302 + 14 + 3},
      {"zone 2 send on to zone 3", &f.mZones[2].mZoneSendOn[3], 13056 + 2 * 302 + 78 + 3},
      {"zone 2 send mute to zone 3", &f.mZones[2].mZoneSendMute[3], 13056 + 2 * 302 + 142 + 3},
      {"zone 1 return 0 level", &f.mZones[1].mExpanderReturnLevel[0], 13056 + 302 + 206},
      {"zone 1 return 31 on", &f.mZones[1].mExpanderReturnOn[31], 13056 + 302 + 238 + 31},
      {"zone 1 return 31 mute", &f.mZones[1].mExpanderReturnMute[31], 13056 + 302 + 270 + 31},
      {"group 0", &f.mGroups[0], 32384},
      {"group 1 mute", &f.mGroups[1].mMute, 32384 + 3 + 1},
      {"group 31 name", &f.mGroups[31].mName, 32384 + 93 + 2},
      {"unit mic pres", &f.mUnitMicPres[0], 32480},
      {"Orvix sockets", &f.mOrvixIO[0], 32492},
      {"port B sockets", &f.mPortBIO[0], 32620},
      {"IP controllers", &f.mIPControllers, 32748},
      {"KP4 manager 0", &f.mIPControllers.mKP4[0], 32748 + 96},
      {"GPIO controllers", &f.mGPIOControllers[0], 32908},
      {"channel mapper", &f.mChannelMapper, 33036},
      {"other: ducker", &f.mOther.mDucker, 33042 + 3},
      {"other: room dividers", &f.mOther.mRoomDividers, 33042 + 7},
      {"noise compensators", &f.mANC, 33080},
      {"echo cancelling", &f.mExpanderAEC, 33144},
      {"feedback suppression", &f.mExpanderFBA.mChannels[63], 33271},
  };
  for (const sCase& c : cases) EXPECT_EQ(OffsetOf(f, c.mField), c.mOffset) << c.mName;
  // The last flag sampled is at 33271, so this size leaves no room for padding after it.
  EXPECT_EQ(sizeof(f), 33272u);
}

TEST(RecallFilterLayout, ResetSetsAndClearClearsEveryFlag) {
  cUnitSceneSafesOrRecallFilter f;
  // A newly constructed block already has its flags set, without a call to Reset.
  EXPECT_TRUE(f.AreAllFiltersSet());
  EXPECT_TRUE(f.mZones[63].mExpanderReturnMute[31]);
  // One cleared flag makes the "all" test fail for its zone and for the whole block, while "any"
  // still holds for that zone and zone 4 is unaffected.
  f.mZones[3].mDelay = false;
  EXPECT_FALSE(f.AreAllFiltersSet());
  EXPECT_FALSE(f.mZones[3].AreAllFiltersSet());
  EXPECT_TRUE(f.mZones[3].AreAnyFiltersSet());
  EXPECT_TRUE(f.mZones[4].AreAllFiltersSet());
  f.Clear();
  EXPECT_FALSE(f.AreAnyFiltersSet());
  EXPECT_FALSE(f.mInputs[0].mSendLevel[0]);
  // From a cleared block, a single set flag is enough for the "any" test.
  f.mGroups[2].mMute = true;
  EXPECT_TRUE(f.AreAnyFiltersSet());
  f.mGroups[2].Reset();
  EXPECT_TRUE(f.mGroups[2].AreAllFiltersSet());
  // Starts from a mixed block, with group 2 set and the rest still clear.
  f.Reset();
  EXPECT_TRUE(f.AreAllFiltersSet());
}

}  // namespace
