// The expander return mixer "Expander Return Mixer": sends, stereo zones, combining,
// status blocks, filtered and cross-faded recalls, links and storage.
#include <gtest/gtest.h>

#include <vector>

#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

// Parameters lie in rows of 64 zones per return, so return 4 into zone 3 is base + 259. The stride
// stays 64 on smaller units too.
VX_NET_DATA_SCALE Cell(VX_NET_DATA_SCALE base, int ret, int zone) {
  return base + VX_NET_DATA_SCALE(64 * ret + zone);
}

class ExpanderReturnMixerTest : public cMixersFixture {
protected:
  void SetUp() override {
    // Only 8 of the 64 mixes are zones in use, which leaves zone 20 outside them for the first
    // test.
    SetUpMixers(64, 64, 8);
  }
  // The level alone does not open a send: its on switch starts at 0, so both messages are needed.
  // Gains count 1/256 dB, and the default 0 is 0 dB.
  void OpenSend(int r, int z, GAIN gain = 0) {
    Send(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, r, z), Code(gain));
    Send(ERM(), Cell(cExpanderReturnMixer::SEND_ON, r, z), Byte(1));
  }
  // Pair p covers zones 2p and 2p + 1. The configuration must change first, because the driver is
  // told only which pair changed, not its new state.
  void StereoZones(int pair, bool stereo) {
    mConfiguration->SetZonePairStereo(UBYTE(pair), stereo);
    mERMDriver->ZoneStereoChanged(UBYTE(pair));
  }
  // The gain in effect at the crosspoint, after mute, on switch, stereo and combining; GetSendGain
  // gives the send's own setting instead.
  GAIN Gain(int r, int z) { return ERM()->GetXpointGain(UBYTE(r), UBYTE(z)); }
  // Reads back the word the simulated DSP holds. With 64 inputs and 64 mixes there are 11 groups,
  // so return 31 into zone 20 is at ((128 * 11 + 31 + 3 * 32) << 3) + 2 = 12282.
  ULONG DSPWord(int r, int z) { return MixerWord((sMixerMap{mInputs, mMixes}).Return(r, z)); }
};

TEST_F(ExpanderReturnMixerTest, SendsReachTheDSPWhetherTheZoneIsInUseOrNot) {
  OpenSend(31, 20, -512);  // zone 20 is not in use
  EXPECT_EQ(Gain(31, 20), -512);
  EXPECT_EQ(DSPWord(31, 20), XpointWord(-512, 0));
  // One step below -26603, the lowest gain that still gets a coefficient.
  OpenSend(0, 0, -26604);
  EXPECT_EQ(DSPWord(0, 0), 0u);
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_MUTE, 31, 20), Byte(1));
  EXPECT_EQ(Gain(31, 20), GAIN_OFF);
  EXPECT_EQ(DSPWord(31, 20), 0u);
}

TEST_F(ExpanderReturnMixerTest, StereoZonesAndCombining) {
  StereoZones(1, true);
  Subscribe(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, 4, 3), Other());
  // A write to the right zone leaves its level at GAIN_OFF, yet the subscriber still gets one
  // message.
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, 4, 3), Code(-10));  // right zone
  EXPECT_EQ(ERM()->GetSendGain(4, 3).mCurrentGain, GAIN_OFF);
  EXPECT_EQ(Other()->Received(Cell(cExpanderReturnMixer::SEND_LEVEL, 4, 3)).size(), 1u);
  OpenSend(4, 2, -10);
  EXPECT_EQ(Gain(4, 2), -10);
  EXPECT_EQ(Gain(4, 3), -10);

  // Combining the left zone of a pair turns off the returns into that zone only.
  mERMDriver->ZoneIsCombined(true, 2);
  EXPECT_EQ(Gain(4, 2), GAIN_OFF);
  EXPECT_EQ(Gain(4, 3), -10);
  mERMDriver->ZoneIsCombined(false, 2);
  EXPECT_EQ(Gain(4, 2), -10);
}

TEST_F(ExpanderReturnMixerTest, AFilteredRecallKeepsTheProtectedMute) {
  OpenSend(7, 3, -100);
  std::vector<UBYTE> s = Status(ERM());
  // Two header bytes, then six per cell in rows of 64 zones: 2 + 6 * 451 = 2708. Within a cell the
  // level comes first, mute is at 4 and the on switch at 5.
  const size_t cell = 2 + 6 * (64 * 7 + 3);
  s[cell] = 0xFE;  // -2 dB
  s[cell + 1] = 0x00;
  s[cell + 4] = 1;  // mute
  s[cell + 5] = 0;  // off
  mFilters.Clear();
  // Protects the mute alone, so the level and on switch of the same cell are still recalled.
  mFilters.mZones[3].mExpanderReturnMute[7] = true;
  SetFilters();
  Send(ERM(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  EXPECT_FALSE(ERM()->GetSendMute(7, 3));
  EXPECT_EQ(ERM()->GetSendGain(7, 3).mCurrentGain, -512);
  EXPECT_FALSE(ERM()->GetSendOn(7, 3));
  EXPECT_EQ(Gain(7, 3), GAIN_OFF);

  // -32768 counts as off.
  s[cell] = 0x80;
  s[cell + 1] = 0x00;
  s[cell + 5] = 1;
  Send(ERM(), M_ALL_SET_CURRENT_STORE, s);
  EXPECT_TRUE(ERM()->GetSendOn(7, 3));
  EXPECT_EQ(Gain(7, 3), GAIN_OFF);
}

TEST_F(ExpanderReturnMixerTest, ACrossfadedRecallStepsAndInforms) {
  OpenSend(0, 1, 0);
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_TIME, 0, 1), Word(20));
  StereoZones(0, true);  // zone 1 now copies zone 0 (no send): the recall's right zone follows the left
  OpenSend(0, 0, 0);
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_TIME, 0, 0), Word(20));
  Subscribe(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, 0, 0), Other());
  Subscribe(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, 0, 1), Other());
  std::vector<UBYTE> s = Status(ERM());
  // 0xF800 is -2048, or -8 dB.
  s[2] = 0xF8;  // return 0 into zone 0: -8 dB
  s[3] = 0x00;
  s[2 + 6] = 0x10;  // zone 1 in the message: skipped, the left one is taken
  mFilters.Clear();
  SetFilters();
  Send(ERM(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  // The recall has only started the ramp here; the crosspoint still has its old gain.
  EXPECT_EQ(Gain(0, 0), 0);
  EXPECT_TRUE(ERM()->IsRamping());
  Tick(4);
  EXPECT_EQ(Other()->Received(Cell(cExpanderReturnMixer::SEND_LEVEL, 0, 0)).size(), 1u);
  EXPECT_EQ(Other()->Received(Cell(cExpanderReturnMixer::SEND_LEVEL, 0, 1)).size(), 1u);
  // Gives up after 400 ticks, so a ramp that never ends fails the checks below instead of hanging
  // the test.
  int guard = 0;
  while (ERM()->IsRamping() && guard++ < 400) Tick(1);
  EXPECT_EQ(Gain(0, 0), -2048);
  EXPECT_EQ(Gain(0, 1), -2048);
  EXPECT_EQ(ERM()->GetSendGain(0, 1).mTargetGain, -2048);
}

TEST_F(ExpanderReturnMixerTest, LinksSendsAndRestarts) {
  OpenSend(9, 5, -900);
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_TIME, 9, 5), Word(77));
  // With sync requested, the current value arrives without any further change.
  Subscribe(ERM(), Cell(cExpanderReturnMixer::SEND_TIME, 9, 5), Other(), true);
  Subscribe(ERM(), Cell(cExpanderReturnMixer::XPOINT_GAIN, 9, 5), Other(), true);
  EXPECT_EQ(Other()->Received(Cell(cExpanderReturnMixer::SEND_TIME, 9, 5)).back().mPayload, Word(77));
  EXPECT_EQ(Other()->Received(Cell(cExpanderReturnMixer::XPOINT_GAIN, 9, 5)).back().mPayload,
            Code(-900));
  cTraceCapture traces;
  const size_t before = Other()->ReceivedCount();
  {
    cSyscallLocker lock;  // outside the table: nothing, not even a report
    ERM()->UpdateNewObject(LOCAL_CONNECTION_ID, Other()->GetHandle(), 300, 300);
  }
  // Delivers anything still queued, so that an unwanted reply would show in the count.
  Drain();
  EXPECT_EQ(Other()->ReceivedCount(), before);
  EXPECT_TRUE(traces.Lines().empty());

  // Level, time and on switch must all come back from storage, or the crosspoint would not return
  // to -900.
  Restart();
  EXPECT_EQ(ERM()->GetSendGain(9, 5).mCurrentGain, -900);
  EXPECT_EQ(ERM()->GetSendGain(9, 5).mCrossfadeTime, 77);
  EXPECT_EQ(Gain(9, 5), -900);
}

class ExpanderReturnMixerSizesTest : public cMixersFixture, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    SetUpMixers(UBYTE(GetParam()), UBYTE(GetParam()), UBYTE(GetParam()));
  }
};

TEST_P(ExpanderReturnMixerSizesTest, StatusBlockLayout) {
  const int m = GetParam();
  // Two header bytes plus 32 returns * m zones * 6 bytes: for 16 zones, 2 + 3072 = 3074.
  const size_t expected = m == 64 ? 12290 : m == 32 ? 6146 : 3074;
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_LEVEL, 31, m - 1), Code(0x0123));
  Send(ERM(), Cell(cExpanderReturnMixer::SEND_MUTE, 31, m - 1), Byte(1));
  const std::vector<UBYTE> s = Status(ERM());
  ASSERT_EQ(s.size(), expected);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], m);
  // The block packs m zones per return, so return 31 into the last zone fills the final six bytes:
  // level 0x0123, mute 1, and on still 0.
  EXPECT_EQ(std::vector<UBYTE>(s.end() - 6, s.end()), (std::vector<UBYTE>{0x01, 0x23, 0, 0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(UnitSizes, ExpanderReturnMixerSizesTest, ::testing::Values(64, 32, 16));

}  // namespace
