// The input-to-zone mixer "Mixer" on the simulated DSP: crosspoint rules, coefficients,
// stereo pairs, groups, balance, combining, status blocks, recalls with crossfades,
// storage, links and MIDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

// Input is the row and zone the column, with a fixed stride of 64: input 2 into zone 1 is base +
// 129. The status block is ordered the other way round, by zone first.
VX_NET_DATA_SCALE Xpoint(VX_NET_DATA_SCALE base, int input, int zone) {
  return base + VX_NET_DATA_SCALE(64 * input + zone);
}

class MixerTest : public cMixersFixture {
protected:
  void SetUp() override {
    // All 64 zones are in use, so no crosspoint is off merely because its zone is unused. Tests
    // that need fewer zones reduce the number themselves.
    SetUpMixers(64, 64, 64);
  }
  // These helpers send real messages, so length checks, informs and the rules for right members of
  // stereo pairs apply to them. Gains are in 1/256 dB, so -256 is -1 dB.
  void SendLevel(int i, int z, GAIN gain) { Send(Mixer(), Xpoint(cMixer::SEND_LEVEL, i, z), Code(gain)); }
  void SendOn(int i, int z, bool on = true) { Send(Mixer(), Xpoint(cMixer::SEND_ON, i, z), Byte(on)); }
  void InputGain(int i, GAIN gain) { Send(Mixer(), cMixer::INPUT_GAIN + i, Code(gain)); }
  void ZoneGain(int z, GAIN gain) { Send(Mixer(), cMixer::ZONE_GAIN + z, Code(gain)); }
  // Input i into zone z at 0 dB.
  void OpenCrosspoint(int i, int z) {
    // The crosspoint gain is the sum of the input's and the send's parts, and both start at off,
    // so leaving out any of the three messages keeps it silent. The zone gain is not part of it;
    // that goes into a separate output word.
    InputGain(i, 0);
    SendLevel(i, z, 0);
    SendOn(i, z);
  }
  // The driver gets just the pair number, so the new flag must be in the configuration before the
  // call. Pair p is inputs 2p and 2p + 1.
  void StereoInputs(int pair, bool stereo) {
    mConfiguration->SetInputPairStereo(UBYTE(pair), stereo);
    mMixerDriver->InputStereoChanged(UBYTE(pair));
  }
  // Works like StereoInputs(), for zones 2p and 2p + 1.
  void StereoZones(int pair, bool stereo) {
    mConfiguration->SetZonePairStereo(UBYTE(pair), stereo);
    mMixerDriver->ZoneStereoChanged(UBYTE(pair));
  }
  GAIN XpointGain(int i, int z) { return Mixer()->GetXpointGain(UBYTE(i), UBYTE(z)); }
  // Reads the coefficient back from the simulated DSP, which shows that a computed gain was also
  // written.
  ULONG XpointDSPWord(int i, int z) { return MixerWord((sMixerMap{mInputs, mMixes}).Input(i, z)); }
};

struct sStereoCase {
  const char* mName;
  bool mInputStereo;
  bool mZoneStereo;
  // A stereo input into a mono zone is summed, so each side drops by 1536/256 = 6 dB. Between two
  // stereo pairs the crossing paths are off and the straight ones stay at 0 dB.
  GAIN mExpected[2][2];  // [input][zone]
};

TEST_F(MixerTest, CrosspointGainFollowsTheStereoCombination) {
  const sStereoCase cases[] = {
      {"mono into mono", false, false, {{0, 0}, {0, 0}}},
      {"stereo input into mono zones", true, false, {{-1536, -1536}, {-1536, -1536}}},
      {"mono inputs into a stereo zone pair", false, true, {{0, 0}, {0, 0}}},
      {"stereo into stereo: left to left, right to right", true, true, {{0, GAIN_OFF}, {GAIN_OFF, 0}}},
  };
  // The crosspoints are opened while both pairs are mono, since messages to a right member would
  // be ignored. All four hold the same setting, so the cases differ by the flags alone.
  for (int i = 0; i < 2; ++i)
    for (int z = 0; z < 2; ++z) OpenCrosspoint(i, z);
  for (const sStereoCase& c : cases) {
    StereoInputs(0, c.mInputStereo);
    StereoZones(0, c.mZoneStereo);
    for (int i = 0; i < 2; ++i) {
      for (int z = 0; z < 2; ++z) {
        EXPECT_EQ(XpointGain(i, z), c.mExpected[i][z]) << c.mName << " " << i << "->" << z;
        // The gain and the DSP word are checked separately, because a right computation could
        // still fail to reach the DSP.
        EXPECT_EQ(XpointDSPWord(i, z), XpointWord(c.mExpected[i][z], 0)) << c.mName << " " << i << "->" << z;
      }
    }
  }
}

TEST_F(MixerTest, CoefficientsOfCrosspointsAndZoneOutputs) {
  OpenCrosspoint(4, 9);
  struct sCase {
    GAIN mGain;
    ULONG mWord;
  };
  // -26603, about -103.9 dB, is the last gain with a coefficient of its own; one step lower, at
  // -26604, the word must be exactly 0. The check after the loop makes sure that the word for
  // -26603 is not 0 as well.
  for (const sCase& c : {sCase{0, XpointWord(0, 0)}, sCase{-26603, XpointWord(-26603, 0)}, sCase{-26604, 0},
                         sCase{1536, XpointWord(1536, 0)}}) {
    SendLevel(4, 9, c.mGain);
    EXPECT_EQ(XpointDSPWord(4, 9), c.mWord) << c.mGain;
  }
  EXPECT_NE(XpointWord(-26603, 0), 0u);

  // The zone gain goes to the zone output and not into the crosspoints. Polarity changes the word
  // at the same gain, and mute makes it 0 whatever the polarity.
  ZoneGain(9, -1536);
  EXPECT_EQ(LastZoneOut(9), (long long)ZoneOutWord(-1536, false));
  Send(Mixer(), cMixer::ZONE_POLARITY + 9, Byte(1));
  EXPECT_EQ(LastZoneOut(9), (long long)ZoneOutWord(-1536, true));
  Send(Mixer(), cMixer::ZONE_MUTE + 9, Byte(1));
  EXPECT_EQ(LastZoneOut(9), 0);
}

TEST_F(MixerTest, MessagesToARightMemberAreIgnoredButInformed) {
  StereoInputs(0, true);
  StereoZones(2, true);
  Subscribe(Mixer(), Xpoint(cMixer::SEND_LEVEL, 1, 5), Other());
  // Input 1 and zone 5 are both right members, so the level is not stored. The subscriber still
  // gets one message.
  SendLevel(1, 5, -512);
  EXPECT_EQ(Mixer()->GetInput(1).mSendGain[5].mCurrentGain, GAIN_OFF);
  ASSERT_EQ(Other()->Received(Xpoint(cMixer::SEND_LEVEL, 1, 5)).size(), 1u);

  // A left member's send is copied to its whole block.
  SendLevel(0, 4, -512);
  for (int i = 0; i < 2; ++i)
    for (int z = 4; z < 6; ++z) EXPECT_EQ(Mixer()->GetInput(UBYTE(i)).mSendGain[z].mCurrentGain, -512) << i << z;

  // A right input's crossfade time is its own; a left one's is copied.
  Send(Mixer(), cMixer::INPUT_TIME + 1, Word(30));
  // Unlike the send level above, the time sent to a right input is stored there and leaves the
  // left one at 0. The later message to the left input overwrites the 30 with 12.
  EXPECT_EQ(Mixer()->GetInput(1).mInputGain.mCrossfadeTime, 30);
  EXPECT_EQ(Mixer()->GetInput(0).mInputGain.mCrossfadeTime, 0);
  Send(Mixer(), cMixer::INPUT_TIME + 0, Word(12));
  EXPECT_EQ(Mixer()->GetInput(1).mInputGain.mCrossfadeTime, 12);
}

TEST_F(MixerTest, CrosspointGroupsAreCopiedToTheBlockOfALeftMember) {
  StereoInputs(1, true);
  // The message carries one byte per group, 32 in all, and replaces the crosspoint's whole
  // assignment.
  std::vector<UBYTE> groups(32, 0);
  groups[3] = 1;
  groups[30] = 1;
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 2, 7), groups);
  EXPECT_TRUE(Mixer()->GetInput(2).mXpointGroups[7][3]);
  EXPECT_TRUE(Mixer()->GetInput(3).mXpointGroups[7][30]);
  // In this integer, group n is bit n, so groups 3 and 30 give 0x40000008. The index is 64 * 3 + 7
  // = 199, the copy at input 3.
  EXPECT_EQ(Mixer()->GetMatrixAssignBitwiseInt(UWORD(64 * 3 + 7)), (1u << 3) | (1u << 30));
  // Addressed to the right member: applied there, never ignored, not copied back.
  groups[3] = 0;
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 3, 7), groups);
  EXPECT_FALSE(Mixer()->GetInput(3).mXpointGroups[7][3]);
  EXPECT_TRUE(Mixer()->GetInput(2).mXpointGroups[7][3]);
}

TEST_F(MixerTest, AGroupChangeWritesOnlyTheCrosspointsItChanges) {
  // Two crosspoints lead into the same zone, but just 3 -> 7 joins group 5. The other one shows
  // whether a group change touches more than its members.
  OpenCrosspoint(3, 7);
  OpenCrosspoint(5, 7);
  std::vector<UBYTE> groups(32, 0);
  groups[5] = 1;
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 3, 7), groups);
  Subscribe(Mixer(), Xpoint(cMixer::TOTAL_SEND_GAIN, 3, 7));
  // Clearing the log here leaves just the writes caused by the group change, so the exact count
  // below is meaningful.
  mDSP->ClearLogAndCounters();
  Send(Mixer(), cMixer::GROUP_GAIN + 5, Code(-2560));
  auto writes = mDSP->GetLog(FDSP_MIXER, 0, 0xFFFFFFFF);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].mAddress, (sMixerMap{64, 64}).Input(3, 7));
  EXPECT_EQ(writes[0].mWords[0], XpointWord(-2560, 0));
  auto totals = Probe()->Received(Xpoint(cMixer::TOTAL_SEND_GAIN, 3, 7));
  ASSERT_EQ(totals.size(), 1u);
  // The total send gain includes the crosspoint's group: 0 - 2560 = -2560, or -10 dB.
  EXPECT_EQ(WordAt(totals[0].mPayload, 0), GainToUWORD(-2560));

  mDSP->ClearLogAndCounters();
  Send(Mixer(), cMixer::GROUP_MUTE + 5, Byte(1));
  writes = mDSP->GetLog(FDSP_MIXER, 0, 0xFFFFFFFF);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].mWords[0], 0u);
  // The crosspoint outside the group keeps its 0 dB through both the gain change and the mute.
  EXPECT_EQ(XpointGain(5, 7), 0);
}

TEST_F(MixerTest, MutedAndOffGroupsSilenceTheirMembers) {
  OpenCrosspoint(0, 0);
  ZoneGain(0, 0);
  // Membership parameters run with 32 groups per input or zone, so member * 32 + group picks the
  // bit. Input 0 and zone 0 join the same group 2, and one group change must act on both.
  Send(Mixer(), cMixer::INPUT_IN_GROUP + 0 * 32 + 2, Byte(1));
  Send(Mixer(), cMixer::ZONE_IN_GROUP + 0 * 32 + 2, Byte(1));
  EXPECT_EQ(Mixer()->GetTotalInputGain(0), 0);
  EXPECT_EQ(LastZoneOut(0), (long long)ZoneOutWord(0, false));

  Send(Mixer(), cMixer::GROUP_MUTE + 2, Byte(1));
  // The muted group turns the input's total off, and through it the crosspoint. Separately it
  // brings the zone output word to 0.
  EXPECT_EQ(Mixer()->GetTotalInputGain(0), GAIN_OFF);
  EXPECT_EQ(XpointGain(0, 0), GAIN_OFF);
  EXPECT_EQ(LastZoneOut(0), 0);

  Send(Mixer(), cMixer::GROUP_MUTE + 2, Byte(0));
  // This sends the raw code 0, which means off. Code(0), used elsewhere, is the encoding of 0 dB.
  Send(Mixer(), cMixer::GROUP_GAIN + 2, Word(0));  // gain code 0: off
  EXPECT_EQ(Mixer()->GetTotalInputGain(0), GAIN_OFF);
  EXPECT_EQ(Mixer()->GetTotalZoneGain(0), GAIN_OFF);
}

TEST_F(MixerTest, GainSumsStayWithinTheirLimits) {
  // +100 dB input gain and +100 dB group gain: the ceiling, not a wrap to a negative gain.
  OpenCrosspoint(2, 3);
  InputGain(2, 25600);
  Send(Mixer(), cMixer::INPUT_IN_GROUP + 2 * 32 + 0, Byte(1));
  Send(Mixer(), cMixer::GROUP_GAIN + 0, Code(25600));
  // 25600 + 25600 = 51200 does not fit in 16 bits and would wrap to -14336, so the total stops at
  // 32767.
  EXPECT_EQ(Mixer()->GetTotalInputGain(2), 32767);
  EXPECT_EQ(XpointGain(2, 3), 32767);

  // A stereo input into a mono zone: -6 dB taken from the 32-bit sum.
  StereoInputs(1, true);
  // The limit is applied to the input's total before the stereo reduction, so the result is 31231.
  // Reducing the full sum of 51200 first would have ended at the ceiling again.
  EXPECT_EQ(XpointGain(2, 3), 32767 - 1536);  // from the limited total
  InputGain(2, 0);
  Send(Mixer(), cMixer::GROUP_GAIN + 0, Code(0));
  EXPECT_EQ(XpointGain(2, 3), -1536);

  // Ducking far below the floor: off, not a wrap to full level.
  SendLevel(2, 3, -30000);
  // Input 0 is zone 3's priority-1 input and active.
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_DEPTH, Code(5000));
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_PRIORITY_1 + 3, Byte(0));
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_METER, Word(0));
  // -30000 - 5000 = -35000 lies below the range and would wrap to +30536, so it must become off in
  // the total, in the crosspoint and in the DSP word.
  EXPECT_EQ(Mixer()->GetTotalSendGain(2, 3), GAIN_OFF);
  EXPECT_EQ(XpointGain(2, 3), GAIN_OFF);
  EXPECT_EQ(XpointDSPWord(2, 3), 0u);
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_DEPTH, Code(1000));
  // The meter message is repeated after the new depth, before the level is set and the total is
  // read.
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_METER, Word(0));
  SendLevel(2, 3, 0);
  // With the level at 0 dB, the total shows the ducking alone: 0 - 1000.
  EXPECT_EQ(Mixer()->GetTotalSendGain(2, 3), -1000);
}

TEST_F(MixerTest, BalanceGainsFollowTheTable) {
  StereoZones(0, true);
  // At a zone gain of 0 dB, the two output words show the balance gains by themselves.
  ZoneGain(0, 0);
  struct sCase {
    int mPosition;
    GAIN mLeft;
    GAIN mRight;
  };
  // Positions run from 0, left alone, to 74, right alone, with the centre at 37. Near the centre
  // both sides stay at full level, as 35 and 39 show. Further out just the opposite side falls: 45
  // takes the left to -2 dB, 16 the right to -10 dB.
  const sCase cases[] = {{0, 0, GAIN_OFF}, {74, GAIN_OFF, 0}, {37, 0, 0}, {35, 0, 0},
                         {39, 0, 0},       {45, -512, 0},    {16, 0, -2560}};
  for (const sCase& c : cases) {
    Send(Mixer(), cMixer::ZONE_BALANCE + 0, Word(UWORD(c.mPosition)));
    EXPECT_EQ(Mixer()->GetZone(0).mBalance, c.mPosition);
    EXPECT_EQ(LastZoneOut(0), (long long)ZoneOutWord(c.mLeft, false)) << c.mPosition;
    EXPECT_EQ(LastZoneOut(1), (long long)ZoneOutWord(c.mRight, false)) << c.mPosition;
  }

  // Out of range: stored and informed, the gains stay, the lookup reports it.
  Subscribe(Mixer(), cMixer::ZONE_BALANCE + 0, Other());
  cTraceCapture traces;
  // Just the low byte counts: 0x0100 + 75 is reported and stored as 75, one past the last
  // position.
  Send(Mixer(), cMixer::ZONE_BALANCE + 0, Word(0x0100 + 75));
  EXPECT_EQ(traces.Count("Value Out of Range = 75"), 1);
  EXPECT_EQ(Mixer()->GetZone(0).mBalance, 75);
  EXPECT_EQ(Other()->Received(cMixer::ZONE_BALANCE + 0).size(), 1u);
  // The -2560 is left over from position 16, the last case of the table, which shows that the
  // rejected position did not disturb the gains.
  EXPECT_EQ(LastZoneOut(1), (long long)ZoneOutWord(-2560, false));

  // A mono zone keeps its position without applying it; the right zone of a pair ignores one.
  ZoneGain(4, 0);
  Send(Mixer(), cMixer::ZONE_BALANCE + 4, Word(74));
  // Position 74 would turn the left side off in a stereo pair. In a mono zone it is kept, while
  // the output stays at the plain zone gain.
  EXPECT_EQ(Mixer()->GetZone(4).mBalance, 74);
  EXPECT_EQ(LastZoneOut(4), (long long)ZoneOutWord(0, false));
  Send(Mixer(), cMixer::ZONE_BALANCE + 1, Word(0));
  EXPECT_EQ(Mixer()->GetZone(1).mBalance, cPanLookup::CENTRE);
}

TEST_F(MixerTest, PanLookupTables) {
  cPanLookup lookup;
  // The start value 1 is none of the expected gains, so an output that the lookup fails to write
  // is noticed.
  GAIN left = 1, right = 1;
  lookup.GetPanGains(left, right, 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, GAIN_OFF);
  lookup.GetPanGains(left, right, 37);
  // Unlike balance, which leaves both sides at 0 dB in the centre, panning takes each side down by
  // 1024/256 = 4 dB there.
  EXPECT_EQ(left, -1024);
  EXPECT_EQ(right, -1024);
  lookup.GetPanGains(left, right, 73);
  EXPECT_EQ(left, -8914);
  EXPECT_EQ(right, -5);
  lookup.GetBalanceGains(left, right, 56);
  EXPECT_EQ(left, -2240);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(cPanLookup::BalanceTable[73], -10080);
  EXPECT_EQ(cPanLookup::PanTable[60], -2147);
}

TEST_F(MixerTest, ReducingTheZonesInUseTurnsTheirCrosspointsOff) {
  OpenCrosspoint(0, 60);
  ZoneGain(60, -256);
  EXPECT_EQ(XpointGain(0, 60), 0);
  // With 52 zones in use the last one is 51, so zone 60 drops out. The driver is told afterwards
  // so that it recomputes from the new number.
  mConfiguration->SetZonesInUse(52);
  mMixerDriver->MixerConfigurationChanged();
  EXPECT_EQ(XpointGain(0, 60), GAIN_OFF);
  EXPECT_EQ(XpointDSPWord(0, 60), 0u);

  // The status reports the dropped zone as off; a recall leaves its values alone.
  std::vector<UBYTE> status = Status(Mixer());
  // A zone's record is 38 bytes of its own plus 10 for each of 64 inputs, 678 in all. Zone 60
  // starts at 3 + 60 * 678 = 40683.
  const size_t zone60 = 3 + 60 * (38 + 640);
  EXPECT_EQ(GainAt(status, zone60), GAIN_OFF);
  mFilters.Clear();
  SetFilters();
  status[zone60] = 0;
  status[zone60 + 1] = 0;
  status[zone60 + 38 + 1] = 0x80;  // crosspoint 0 -> 60: 0.5 dB
  Send(Mixer(), M_ALL_SET_CURRENT_STORE, status);
  // Zone 60 still holds its -256 although the status showed it as off. Even the unfiltered recall
  // must not overwrite the values of an unused zone, or they would be lost when the zone comes
  // back into use.
  EXPECT_EQ(Mixer()->GetZone(60).mZoneGain.mCurrentGain, -256);
  EXPECT_EQ(Mixer()->GetInput(0).mSendGain[60].mCurrentGain, 0);
}

TEST_F(MixerTest, ACombinedZoneIsSilentUntilReleased) {
  OpenCrosspoint(0, 6);
  OpenCrosspoint(1, 6);
  // Combining silences the zone's crosspoints from the inputs without touching the stored levels
  // and switches.
  mMixerDriver->ZoneIsCombined(true, 6);
  EXPECT_EQ(XpointGain(0, 6), GAIN_OFF);
  EXPECT_EQ(XpointGain(1, 6), GAIN_OFF);
  SendLevel(0, 6, -256);  // stored, still off
  EXPECT_EQ(XpointGain(0, 6), GAIN_OFF);
  mMixerDriver->ZoneIsCombined(false, 6);
  // Release recomputes from the stored settings, so the level that arrived while the zone was
  // silent now takes effect.
  EXPECT_EQ(XpointGain(0, 6), -256);
  EXPECT_EQ(XpointGain(1, 6), 0);
  mMixerDriver->ZoneIsCombined(true, 200);  // out of range: ignored
}

TEST_F(MixerTest, ADirectCrosspointGainStaysUntilTheNextCalculation) {
  OpenCrosspoint(8, 8);
  Subscribe(Mixer(), Xpoint(cMixer::XPOINT_GAIN, 8, 8), Other());
  // The direct gain is written to the DSP and informed, but it does not change the stored send. It
  // therefore lasts until something makes the mixer compute this crosspoint again.
  Send(Mixer(), Xpoint(cMixer::XPOINT_GAIN, 8, 8), Code(-6000));
  EXPECT_EQ(XpointDSPWord(8, 8), XpointWord(-6000, 0));
  EXPECT_EQ(Other()->Received(Xpoint(cMixer::XPOINT_GAIN, 8, 8)).size(), 1u);
  ZoneGain(8, 0);  // no crosspoint calculation
  EXPECT_EQ(XpointDSPWord(8, 8), XpointWord(-6000, 0));
  // The level is the same 0 dB as before, yet sending it recomputes the crosspoint and replaces
  // the direct gain.
  SendLevel(8, 8, 0);
  EXPECT_EQ(XpointDSPWord(8, 8), XpointWord(0, 0));
}

TEST_F(MixerTest, StereoChangesCopyTheLeftMember) {
  InputGain(6, -300);
  SendLevel(6, 10, -400);
  SendOn(6, 10);
  Send(Mixer(), cMixer::INPUT_IN_GROUP + 6 * 32 + 4, Byte(1));
  // Pair 3 is inputs 6 and 7. Input 7 takes over gain, sends, switches and groups from input 6,
  // because from now on messages to the left member set both.
  StereoInputs(3, true);
  EXPECT_EQ(Mixer()->GetInput(7).mInputGain.mCurrentGain, -300);
  EXPECT_EQ(Mixer()->GetInput(7).mSendGain[10].mCurrentGain, -400);
  EXPECT_TRUE(Mixer()->GetInput(7).mSendOn[10]);
  EXPECT_TRUE(Mixer()->GetInput(7).mInputGroups[4]);
  // The sum is -300 - 400 - 1536 = -2236, the last part being the stereo input into a zone that is
  // still mono.
  EXPECT_EQ(XpointGain(7, 10), -300 - 400 - 1536);

  ZoneGain(10, -100);
  Send(Mixer(), cMixer::ZONE_POLARITY + 10, Byte(1));
  StereoZones(5, true);
  EXPECT_EQ(Mixer()->GetZone(11).mZoneGain.mCurrentGain, -100);
  // Polarity is the exception: it stays with each zone and is not copied from the left.
  EXPECT_FALSE(Mixer()->GetZone(11).mPolarity);
  EXPECT_EQ(Mixer()->GetInput(6).mSendGain[11].mCurrentGain, -400);
  EXPECT_EQ(XpointGain(6, 11), GAIN_OFF);  // left input to the right zone
  // Once the zones are a stereo pair too, right goes to right without the 6 dB reduction, leaving
  // -700.
  EXPECT_EQ(XpointGain(7, 11), -300 - 400);
  EXPECT_EQ(LastZoneOut(11), (long long)ZoneOutWord(-100, false));
}

TEST_F(MixerTest, BadMessagesAreDroppedWithATrace) {
  cTraceCapture traces;
  Subscribe(Mixer(), cMixer::INPUT_GAIN + 0, Other());
  // Each of the two messages is one length short of valid: one byte for a 16-bit gain, and 31
  // bytes where one per group is needed.
  Send(Mixer(), cMixer::INPUT_GAIN + 0, Byte(1));
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 0, 0), std::vector<UBYTE>(31, 1));
  EXPECT_EQ(traces.Count("Mixer: message 0x7000 dropped, 1 bytes where 2 are needed"), 1);
  EXPECT_EQ(traces.Count("Mixer: message 0x82E0 dropped, 31 bytes where 32 are needed"), 1);
  // A dropped message must not be passed to subscribers either, or they would show a value the
  // mixer never took.
  EXPECT_TRUE(Other()->Received(cMixer::INPUT_GAIN + 0).empty());

  // Read-only parameters and the generic methods without a mixer meaning go to the base.
  Send(Mixer(), cMixer::TOTAL_INPUT_GAIN + 0, Code(0));
  Send(Mixer(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  Send(Mixer(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  EXPECT_EQ(traces.Count("Unknown Method: 0x70C0"), 1);
  // The space after the number keeps this from also counting longer method numbers that begin with
  // 0xC.
  EXPECT_EQ(traces.Count("Unknown Method: 0xC "), 1);
  EXPECT_EQ(traces.Count("Unknown Method: 0x12 "), 1);
  Send(Mixer(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE);
  // This method is answered instead of traced: the sender gets one failure reply with an empty
  // payload.
  auto replies = Probe()->Received(M_REPLY_FAIL);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].mPayload.empty());
}

TEST_F(MixerTest, LinksWithSyncReceiveTheCurrentValues) {
  OpenCrosspoint(1, 2);
  SendLevel(1, 2, -700);
  Send(Mixer(), cMixer::ZONE_BALANCE + 2, Word(50));
  std::vector<UBYTE> groups(32, 0);
  groups[9] = 1;
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 1, 2), groups);
  struct sCase {
    VX_NET_DATA_SCALE mMethod;
    std::vector<UBYTE> mPayload;
  };
  // The input gain is 0 dB and there is no group gain or ducking, so level, crosspoint gain and
  // total send gain are all -700. Group 31 was never set and reports its default of 0 dB.
  const sCase cases[] = {
      {Xpoint(cMixer::SEND_LEVEL, 1, 2), Code(-700)},
      {Xpoint(cMixer::XPOINT_GAIN, 1, 2), Code(-700)},
      {Xpoint(cMixer::TOTAL_SEND_GAIN, 1, 2), Code(-700)},
      {Xpoint(cMixer::SEND_ON, 1, 2), Byte(1)},
      {cMixer::INPUT_GAIN + 1, Code(0)},
      {cMixer::ZONE_BALANCE + 2, Word(50)},
      {cMixer::GROUP_GAIN + 31, Code(0)},
      {Xpoint(cMixer::XPOINT_GROUPS, 1, 2), groups},
  };
  for (const sCase& c : cases) {
    // The last argument asks for the current value at once, so exactly one message must arrive
    // without any change being made.
    Subscribe(Mixer(), c.mMethod, Other(), true);
    auto got = Other()->Received(c.mMethod);
    ASSERT_EQ(got.size(), 1u) << std::hex << c.mMethod;
    EXPECT_EQ(got[0].mPayload, c.mPayload) << std::hex << c.mMethod;
  }
  // The end marker is not a parameter, so subscribing to it with sync must deliver nothing.
  const size_t before = Other()->ReceivedCount();
  Subscribe(Mixer(), cMixer::LAST_PARAMETER, Other(), true);
  EXPECT_EQ(Other()->ReceivedCount(), before);
}

TEST_F(MixerTest, MIDIHearsOfChangesAndSetsThroughTheLeftMember) {
  StereoInputs(0, true);
  // Eight zones in use decide which later zone changes are passed on. The first synchronisation
  // still covers the full 64 x 64 matrix.
  mConfiguration->SetZonesInUse(8);
  cRecordingUnitMIDIManager midi;
  Mixer()->SetUnitMIDIManager(&midi);
  EXPECT_EQ(midi.Named("SyncInputSendGain").size(), 64u * 64u);
  EXPECT_EQ(midi.Named("SyncZoneMainGain").size(), 64u);
  EXPECT_EQ(midi.Named("SyncGroupGain").size(), 32u);
  midi.mCalls.clear();

  // The two right-member cases differ: an input gain is ignored but still reported to MIDI, while
  // the send level further down is neither applied nor reported.
  InputGain(1, -256);  // right input: ignored, still passed on
  EXPECT_EQ(Mixer()->GetInput(1).mInputGain.mCurrentGain, GAIN_OFF);
  EXPECT_EQ(midi.Last("SendInputMainGain", 1), GainToUWORD(-256));
  ZoneGain(9, 0);  // not a zone in use
  ZoneGain(3, 0);
  // Zone 9 is outside the eight in use and is not reported, so the one call belongs to zone 3.
  EXPECT_EQ(midi.Named("SendZoneMainGain").size(), 1u);
  SendLevel(1, 3, 0);  // right input: ignored and not passed
  EXPECT_TRUE(midi.Named("SendInputSendGain").empty());

  // A MIDI change moves to the left member, applies and informs without calling back.
  Subscribe(Mixer(), Xpoint(cMixer::SEND_LEVEL, 0, 3), Other());
  midi.mCalls.clear();
  // The change is addressed to the right input 1, but it is moved to input 0 and copied back to 1
  // with the block. Subscribers therefore hear of it under input 0.
  Mixer()->MIDISetInputSendGain(1, 3, GainToUWORD(-1000));
  Drain();
  EXPECT_EQ(Mixer()->GetInput(0).mSendGain[3].mCurrentGain, -1000);
  EXPECT_EQ(Mixer()->GetInput(1).mSendGain[3].mCurrentGain, -1000);
  ASSERT_EQ(Other()->Received(Xpoint(cMixer::SEND_LEVEL, 0, 3)).size(), 1u);
  // Reporting a MIDI change back to its source would create an echo.
  EXPECT_TRUE(midi.mCalls.empty());
  Mixer()->MIDIGetInputSendGain(0, 3);
  EXPECT_EQ(midi.Last("SendInputSendGain", 0, 3), GainToUWORD(-1000));
  // The manager is a local object that the mixer outlives, so it must be detached here.
  Mixer()->SetUnitMIDIManager(nullptr);
}

// ---------------------------------------------------------------- status blocks

class MixerSizesTest : public cMixersFixture, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    SetUpMixers(UBYTE(GetParam()), UBYTE(GetParam()), UBYTE(GetParam()));
  }
};

TEST_P(MixerSizesTest, StatusBlockLayout) {
  const int n = GetParam(), m = GetParam();
  // The length is 3 + m * (38 + 10 * n) + 37 * n + 160. For 64 x 64 that is 3 + 43392 + 2368 + 160
  // = 45923.
  const size_t expectedLength = n == 64 ? 45923 : n == 32 ? 12803 : 3923;
  Send(Mixer(), cMixer::ZONE_GAIN + 1, Code(-768));
  Send(Mixer(), cMixer::ZONE_TIME + 1, Word(40));
  Send(Mixer(), cMixer::ZONE_MUTE + 1, Byte(1));
  Send(Mixer(), cMixer::ZONE_BALANCE + 1, Word(30));
  Send(Mixer(), cMixer::ZONE_IN_GROUP + 32 * 1 + 9, Byte(1));
  Send(Mixer(), Xpoint(cMixer::SEND_LEVEL, 2, 1), Code(-1024));
  Send(Mixer(), Xpoint(cMixer::SEND_TIME, 2, 1), Word(7));
  Send(Mixer(), Xpoint(cMixer::SEND_MUTE, 2, 1), Byte(1));
  Send(Mixer(), Xpoint(cMixer::SEND_ON, 2, 1), Byte(1));
  std::vector<UBYTE> groups(32, 0);
  // Groups at both ends and at a byte border show the packing: group 0 is the top bit of the first
  // byte and group 31 the lowest bit of the fourth, giving 80 80 00 01.
  groups[0] = groups[8] = groups[31] = 1;
  Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 2, 1), groups);
  Send(Mixer(), cMixer::INPUT_GAIN + 2, Code(512));
  Send(Mixer(), cMixer::INPUT_TIME + 2, Word(9));
  Send(Mixer(), cMixer::INPUT_MUTE + 2, Byte(1));
  Send(Mixer(), cMixer::INPUT_IN_GROUP + 32 * 2 + 17, Byte(1));
  Send(Mixer(), cMixer::GROUP_GAIN + 4, Code(-2));
  Send(Mixer(), cMixer::GROUP_TIME + 4, Word(3));
  Send(Mixer(), cMixer::GROUP_MUTE + 4, Byte(1));

  const std::vector<UBYTE> s = Status(Mixer());
  ASSERT_EQ(s.size(), expectedLength);
  EXPECT_EQ(Mixer()->GetStatusLength(), expectedLength);
  // A zone's 38 bytes are gain (2), time (2), mute, balance and 32 group bytes. Ten bytes per
  // input follow: gain (2), time (2), mute, on and four bytes of packed groups.
  const size_t zoneBlock = size_t(38 + 10 * n);
  const size_t zone1 = 3 + zoneBlock;
  const size_t xpoint = zone1 + 38 + 10 * 2;
  // Inputs come after all zone records, with 37 bytes each: gain (2), time (2), mute and 32 group
  // bytes. The 32 groups end the block with 5 bytes each.
  const size_t input2 = 3 + m * zoneBlock + 37 * 2;
  const size_t group4 = 3 + m * zoneBlock + 37 * n + 5 * 4;
  struct sField {
    const char* mName;
    size_t mOffset;
    std::vector<UBYTE> mBytes;
  };
  const sField fields[] = {
      {"version and counts", 0, {2, UBYTE(n), UBYTE(m)}},
      {"zone 0 gain (off)", 3, {0x80, 0x01}},
      {"zone 1 gain, time, mute, balance", zone1, {0xFD, 0x00, 0x00, 40, 1, 30}},
      {"zone 1 group 9", zone1 + 6 + 9, {1}},
      {"crosspoint 2 -> 1", xpoint, {0xFC, 0x00, 0x00, 7, 1, 1, 0x80, 0x80, 0x00, 0x01}},
      {"input 2", input2, {0x02, 0x00, 0x00, 9, 1}},
      {"input 2 group 17", input2 + 5 + 17, {1}},
      {"group 4", group4, {0xFF, 0xFE, 0x00, 3, 1}},
      {"group 31", 3 + m * zoneBlock + 37 * n + 5 * 31, {0, 0, 0, 0, 0}},
  };
  for (const sField& f : fields) {
    // The range is checked first, because the iterators in the next statement would run past a
    // block that is too short.
    ASSERT_LE(f.mOffset + f.mBytes.size(), s.size()) << f.mName;
    EXPECT_EQ(std::vector<UBYTE>(s.begin() + long(f.mOffset), s.begin() + long(f.mOffset + f.mBytes.size())),
              f.mBytes)
        << f.mName;
  }

  // A status recalled at once into a fresh mixer reproduces it.
  QFile::remove(StoragePath());
  // With the storage file removed, the restart begins from defaults, so the equality below can
  // come from the recalled block alone.
  Restart();
  mFilters.Reset();
  SetFilters();
  Send(Mixer(), M_ALL_SET_CURRENT_STORE, s);
  EXPECT_EQ(Status(Mixer()), s);
}

INSTANTIATE_TEST_SUITE_P(UnitSizes, MixerSizesTest, ::testing::Values(64, 32, 16));

// ---------------------------------------------------------------- recalls

TEST_F(MixerTest, StatusRecallsAreRefusedWithoutFiltersOrWithAWrongShape) {
  cTraceCapture traces;
  std::vector<std::pair<cNetObject*, std::vector<UBYTE>>> statuses = {
      {Mixer(), Status(Mixer())}, {MixMixer(), Status(MixMixer())}, {ERM(), Status(ERM())}};
  for (auto& entry : statuses) {
    std::vector<UBYTE> changed = entry.second;
    // One changed bit makes an accepted recall visible when the statuses are compared later.
    changed[10] ^= 0x01;
    Send(entry.first, M_ALL_SET_CURRENT_STORE, changed);
    Send(entry.first, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, changed);
  }
  // Three mixers with two recall methods each make six refusals. The unfiltered method needs the
  // filters to be set too.
  EXPECT_EQ(traces.Count("No filters set!"), 6);
  SetFilters();
  for (auto& entry : statuses) {
    std::vector<UBYTE> wrongVersion = entry.second;
    wrongVersion[0] = 3;
    Send(entry.first, M_ALL_SET_CURRENT_STORE, wrongVersion);
    std::vector<UBYTE> shortStatus = entry.second;
    shortStatus.pop_back();
    // The short block also carries a changed bit, so a recall applied in part before the length
    // check would show up.
    shortStatus[10] ^= 0x01;
    Send(entry.first, M_ALL_SET_CURRENT_STORE, shortStatus);
    // An empty block has no version byte. It is treated as version 0 and refused for lacking the
    // one byte needed.
    Send(entry.first, M_ALL_SET_CURRENT_STORE, {});
    // After three refused recalls the mixer must still report exactly what it held at the start.
    EXPECT_EQ(Status(entry.first), entry.second) << entry.first->GetName();
  }
  EXPECT_EQ(traces.Count("Mismatch version numbers"), 3);
  EXPECT_EQ(traces.Count("Mixer: status version 2 of 45922 bytes refused, its layout needs 45923"), 1);
  EXPECT_EQ(traces.Count("Mix Mixer: status version 2 of 24577 bytes refused, its layout needs 24578"), 1);
  EXPECT_EQ(traces.Count("Expander Return Mixer: status version 2 of 12289 bytes refused, its layout needs 12290"), 1);
  EXPECT_EQ(traces.Count(": status version 0 of 0 bytes refused, its layout needs 1"), 3);
}

TEST_F(MixerTest, FilteredRecallLeavesProtectedValuesAndKeepsCrossfadeTimes) {
  OpenCrosspoint(0, 0);
  ZoneGain(0, 0);
  std::vector<UBYTE> s = Status(Mixer());
  const size_t zone0 = 3;
  const size_t xpoint00 = zone0 + 38;
  // Input records start after the header and the 64 zone records: 3 + 64 * 678 = 43395.
  const size_t input0 = 3 + 64 * (38 + 640);
  // New values: zone gain -1 dB, zone mute; send -2 dB with time 5, send mute; input gain -3 dB.
  s[zone0] = 0xFF;
  s[zone0 + 1] = 0x00;
  s[zone0 + 4] = 1;
  s[xpoint00] = 0xFE;
  s[xpoint00 + 3] = 5;
  s[xpoint00 + 4] = 1;
  s[input0] = 0xFD;
  mFilters.Clear();
  // The three filters cover the zone gain, the level of send 0 -> 0 and the input gain. Mutes and
  // crossfade times are not covered by them.
  mFilters.mZones[0].mGain = true;
  mFilters.mInputs[0].mSendLevel[0] = true;
  mFilters.mInputs[0].mGain = true;
  SetFilters();
  Send(Mixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  EXPECT_EQ(Mixer()->GetZone(0).mZoneGain.mCurrentGain, 0);
  // The zone mute comes from the status while the gain next to it stays protected, so the filter
  // works per value and not per zone.
  EXPECT_TRUE(Mixer()->GetZone(0).mZoneMute);
  EXPECT_EQ(Mixer()->GetInput(0).mSendGain[0].mCurrentGain, 0);
  EXPECT_EQ(Mixer()->GetInput(0).mSendGain[0].mCrossfadeTime, 5);
  EXPECT_TRUE(Mixer()->GetInput(0).mSendMute[0]);
  EXPECT_EQ(Mixer()->GetInput(0).mInputGain.mCurrentGain, 0);

  // Method 10 applies everything, whatever the filters say.
  Send(Mixer(), M_ALL_SET_CURRENT_STORE, s);
  EXPECT_EQ(Mixer()->GetZone(0).mZoneGain.mCurrentGain, -256);
  EXPECT_EQ(Mixer()->GetInput(0).mSendGain[0].mCurrentGain, -512);
  EXPECT_EQ(Mixer()->GetInput(0).mInputGain.mCurrentGain, -768);
}

TEST_F(MixerTest, CrosspointGroupBitsAreProtectedByEitherFilter) {
  std::vector<UBYTE> s = Status(Mixer());
  // Four group bytes close a crosspoint record, at offset 6. For input 4 in zone 5 that is 3 +
  // 3390 + 38 + 40 + 6 = 3477, and 0x40 there is the second bit from the top, group 1.
  const size_t bits = 3 + 5 * (38 + 640) + 38 + 10 * 4 + 6;  // crosspoint 4 -> 5
  s[bits] = 0x40;  // group 1
  // Pass 0 protects nothing, pass 1 uses the input's group filter and pass 2 the zone's. The bit
  // may arrive in pass 0 alone.
  for (int protect = 0; protect < 3; ++protect) {
    mFilters.Clear();
    if (protect == 1) mFilters.mInputs[4].mGroups = true;
    if (protect == 2) mFilters.mZones[5].mGroups = true;
    SetFilters();
    Send(Mixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
    EXPECT_EQ(Mixer()->GetInput(4).mXpointGroups[5][1], protect == 0) << protect;
    std::vector<UBYTE> none(32, 0);
    // The assignment is cleared between passes; otherwise the bit set in pass 0 would still be
    // there in the protected ones.
    Send(Mixer(), Xpoint(cMixer::XPOINT_GROUPS, 4, 5), none);
  }
}

TEST_F(MixerTest, ACrossfadedRecallStepsEveryFourthTick) {
  OpenCrosspoint(2, 2);
  // The time must be set before the status is read, so that the recalled block carries it. Without
  // a time there would be no ramp to observe.
  Send(Mixer(), cMixer::INPUT_TIME + 2, Word(40));
  Subscribe(Mixer(), cMixer::INPUT_GAIN + 2, Other());
  std::vector<UBYTE> s = Status(Mixer());
  const size_t input2 = 3 + 64 * (38 + 640) + 37 * 2;
  s[input2] = 0xF6;  // -10 dB
  s[input2 + 1] = 0x00;
  mFilters.Clear();
  SetFilters();
  Send(Mixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  EXPECT_EQ(Mixer()->GetInput(2).mInputGain.mCurrentGain, 0);  // nothing at once
  EXPECT_TRUE(Mixer()->IsRamping());
  EXPECT_TRUE(Other()->Received(cMixer::INPUT_GAIN + 2).empty());
  // The log is cleared after the recall, so it holds just the writes made by the ramp.
  mDSP->ClearLogAndCounters();

  Tick(3);
  EXPECT_TRUE(Other()->Received(cMixer::INPUT_GAIN + 2).empty());
  Tick(1);
  auto steps = Other()->Received(cMixer::INPUT_GAIN + 2);
  ASSERT_EQ(steps.size(), 1u);
  // The way from 0 to -2560 takes 40 ticks, so 64 per tick and 256 per pass of four ticks. That
  // makes ten passes to the target.
  EXPECT_EQ(WordAt(steps[0].mPayload, 0), GainToUWORD(-256));  // 4 x (-2560 / 40) per pass

  int guard = 0;
  while (Mixer()->IsRamping() && guard++ < 400) Tick(1);
  EXPECT_FALSE(Mixer()->IsRamping());
  EXPECT_EQ(Mixer()->GetInput(2).mInputGain.mCurrentGain, -2560);
  EXPECT_EQ(XpointGain(2, 2), -2560);
  steps = Other()->Received(cMixer::INPUT_GAIN + 2);
  EXPECT_GT(steps.size(), 2u);
  // The last step has to land exactly on the target.
  EXPECT_EQ(WordAt(steps.back().mPayload, 0), GainToUWORD(-2560));

  // The crosspoint words reached the DSP once per pass, four ticks apart.
  std::vector<ULONG> ticks;
  for (const auto& e : mDSP->GetLog(FDSP_MIXER, 0, 0xFFFFFFFF))
    if (e.mAddress == (sMixerMap{64, 64}).Input(2, 2)) ticks.push_back(e.mTick);
  // One write of the crosspoint word per informed step: the listeners and the DSP move together,
  // and no pass writes twice.
  ASSERT_EQ(ticks.size(), steps.size());
  for (size_t k = 1; k < ticks.size(); ++k) EXPECT_EQ(ticks[k] - ticks[k - 1], 4u);
}

TEST_F(MixerTest, DuringACrossfadeMIDIIsShownTheTargetAndALinkTheCurrentStep) {
  OpenCrosspoint(1, 3);
  ZoneGain(3, 0);
  Send(Mixer(), cMixer::ZONE_TIME + 3, Word(40));
  Send(Mixer(), Xpoint(cMixer::SEND_TIME, 1, 3), Word(40));
  std::vector<UBYTE> status = Status(Mixer());
  const size_t zone3 = 3 + 3 * (38 + 640);
  // Changing the high byte is enough, because both gains are at 0 dB and their low bytes are
  // already 0. 0xF600 is -2560.
  status[zone3] = 0xF6;  // zone gain and send level to -10 dB
  status[zone3 + 38 + 10 * 1] = 0xF6;
  mFilters.Clear();
  SetFilters();
  Send(Mixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  Tick(4);  // one step of each
  cRecordingUnitMIDIManager midi;
  Mixer()->SetUnitMIDIManager(&midi);
  Mixer()->MIDIGetOutputGain(3);
  Mixer()->MIDIGetInputSendGain(1, 3);
  // A MIDI controller is shown -2560, where the gain is heading, although just one step has been
  // made.
  EXPECT_EQ(midi.Last("SendZoneMainGain", 3), GainToUWORD(-2560));
  EXPECT_EQ(midi.Last("SendInputSendGain", 1, 3), GainToUWORD(-2560));
  Subscribe(Mixer(), Xpoint(cMixer::SEND_LEVEL, 1, 3), Other(), true);
  auto synced = Other()->Received(Xpoint(cMixer::SEND_LEVEL, 1, 3));
  ASSERT_EQ(synced.size(), 1u);
  // A network link gets the value of the moment instead: one pass of 4 * 2560 / 40 = 256 below the
  // start.
  EXPECT_EQ(WordAt(synced[0].mPayload, 0), GainToUWORD(-256));
  Mixer()->SetUnitMIDIManager(nullptr);
}

TEST_F(MixerTest, StatusRecordsBeyondTheMixersSizeAreSkipped) {
  // Statuses one input, zone or mix wider than the unit, with markers in the extra records:
  // the extra records are skipped and every record after them still lands.
  OpenCrosspoint(63, 63);
  ZoneGain(63, -100);
  // These settings sit at the far end of each section, input 63, zone 63 and group 31, so a reader
  // that miscounts the skipped records loses them.
  Send(Mixer(), cMixer::INPUT_IN_GROUP + 32 * 63 + 31, Byte(1));
  Send(Mixer(), cMixer::GROUP_GAIN + 31, Code(-300));
  Send(MixMixer(), Xpoint(cMixMixer::SEND_LEVEL, 63, 63), Code(-400));
  Send(ERM(), Xpoint(cExpanderReturnMixer::SEND_LEVEL, 31, 63), Code(-500));
  const std::vector<UBYTE> mixer = Status(Mixer()), mixMixer = Status(MixMixer()), erm = Status(ERM());
  auto append = [](std::vector<UBYTE>& to, const std::vector<UBYTE>& from, size_t at, size_t length) {
    to.insert(to.end(), from.begin() + long(at), from.begin() + long(at + length));
  };
  // 0xEE is a marker: if an extra record were stored instead of skipped, it would appear in the
  // final comparison.
  auto mark = [](std::vector<UBYTE>& to, size_t length) { to.insert(to.end(), length, 0xEE); };

  const size_t zoneBlock = 38 + 640;
  // The header announces version 2 with 65 inputs and 65 zones, and the body must have exactly
  // that size or it would be refused.
  std::vector<UBYTE> wideMixer = {2, 65, 65};
  for (int z = 0; z < 64; ++z) {
    append(wideMixer, mixer, 3 + z * zoneBlock, zoneBlock);
    // Every zone now holds 65 crosspoints, so 10 marker bytes follow the 64 real ones. The 65th
    // zone is all marker, 678 + 10 = 688 bytes.
    mark(wideMixer, 10);
  }
  mark(wideMixer, zoneBlock + 10);
  append(wideMixer, mixer, 3 + 64 * zoneBlock, 37 * 64);
  mark(wideMixer, 37);
  // The 32 group records, 5 bytes each, are the last 160 bytes and come after the extra input.
  // They land correctly only if everything before them was skipped by the right length.
  append(wideMixer, mixer, mixer.size() - 160, 160);

  std::vector<UBYTE> wideMixMixer = {2, 65}, wideERM = {2, 65};
  for (int r = 0; r < 65; ++r) {
    if (r < 64) append(wideMixMixer, mixMixer, 2 + 6 * 64 * r, 6 * 64);
    // The 65 x 65 matrix gets one extra cell per row, and its last row is marker throughout. The
    // expander return block keeps its 32 rows and is widened by one column only.
    mark(wideMixMixer, r < 64 ? 6 : 6 * 65);
    if (r >= 32) continue;
    append(wideERM, erm, 2 + 6 * 64 * r, 6 * 64);
    mark(wideERM, 6);
  }

  QFile::remove(StoragePath());
  Restart();
  SetFilters();
  cTraceCapture traces;
  Send(Mixer(), M_ALL_SET_CURRENT_STORE, wideMixer);
  Send(MixMixer(), M_ALL_SET_CURRENT_STORE, wideMixMixer);
  Send(ERM(), M_ALL_SET_CURRENT_STORE, wideERM);
  // No trace at all means that the three wide blocks were accepted as valid.
  EXPECT_TRUE(traces.Lines().empty());
  EXPECT_EQ(Status(Mixer()), mixer);
  EXPECT_EQ(Status(MixMixer()), mixMixer);
  EXPECT_EQ(Status(ERM()), erm);
}

class Mixer32Test : public cMixersFixture {
protected:
  void SetUp() override {
    SetUpMixers(32, 32, 32);
  }
};

TEST_F(Mixer32Test, AVersionOneStatusIsReadAs64By64) {
  // A 32-input, 32-zone unit takes a version 1 block and skips the rest.
  SetFilters();

  // Version 1 has no counts, just the version byte, and then the full 64 x 64 layout: 1 + 43392 +
  // 2368 + 160 = 45921 bytes.
  std::vector<UBYTE> v1(size_t(1 + 64 * (38 + 640) + 37 * 64 + 160), 0);
  v1[0] = 1;
  auto zoneAt = [](int z) { return size_t(1 + z * (38 + 640)); };
  auto xpointAt = [&](int z, int i) { return zoneAt(z) + 38 + size_t(10 * i); };
  const size_t inputs = 1 + 64 * (38 + 640);
  // Zone gains and send levels are set to off, 0x8001, because the zero fill would mean 0 dB.
  for (int z = 0; z < 64; ++z) {
    v1[zoneAt(z)] = 0x80;
    v1[zoneAt(z) + 1] = 0x01;
    for (int i = 0; i < 64; ++i) {
      v1[xpointAt(z, i)] = 0x80;
      v1[xpointAt(z, i) + 1] = 0x01;
    }
  }
  // With the 64-wide layout this cell is at 1 + 3 * 678 + 38 + 50 = 2123. Using the unit's own 32
  // inputs as the record width would miss it.
  v1[xpointAt(3, 5)] = 0xFF;  // input 5 into zone 3: -1 dB
  v1[xpointAt(3, 5) + 1] = 0x00;
  v1[xpointAt(3, 5) + 5] = 1;
  v1[inputs + 37 * 5] = 0;  // input 5 at 0 dB
  v1[inputs + 37 * 5 + 1] = 0;
  // The groups follow the records of all 64 inputs, although the unit has 32. High byte 0x01 is
  // 256, or +1 dB.
  v1[inputs + 64 * 37 + 5 * 7] = 0x01;  // group 7: +1 dB
  Send(Mixer(), M_ALL_SET_CURRENT_STORE, v1);
  EXPECT_EQ(Mixer()->GetInput(5).mSendGain[3].mCurrentGain, -256);
  EXPECT_EQ(Mixer()->GetInput(5).mInputGain.mCurrentGain, 0);
  EXPECT_EQ(Mixer()->GetGroupGain(7).mCurrentGain, 256);
  // Input gain 0 plus send level -256. Group 7 has +1 dB but no members here, so it does not
  // count.
  EXPECT_EQ(Mixer()->GetXpointGain(5, 3), -256);
}

TEST_F(MixerTest, SettingsSurviveARestartAndReachTheDSP) {
  OpenCrosspoint(10, 20);
  SendLevel(10, 20, -900);
  ZoneGain(20, -100);
  Send(Mixer(), cMixer::GROUP_GAIN + 3, Code(-50));
  Send(Mixer(), cMixer::ZONE_BALANCE + 20, Word(60));
  // The log and the recorded calls are emptied before the restart, so what is checked below was
  // written while starting up from the storage.
  mDSP->ClearLogAndCounters();
  MixProc()->ClearCalls();
  Restart();
  EXPECT_EQ(Mixer()->GetInput(10).mSendGain[20].mCurrentGain, -900);
  EXPECT_EQ(Mixer()->GetZone(20).mZoneGain.mCurrentGain, -100);
  EXPECT_EQ(Mixer()->GetGroupGain(3).mCurrentGain, -50);
  EXPECT_EQ(Mixer()->GetZone(20).mBalance, 60);
  // The crosspoint is computed again from the restored settings: input 0 dB plus send -900, with
  // no groups involved.
  EXPECT_EQ(XpointGain(10, 20), -900);
  bool written = false;
  for (const auto& e : mDSP->GetLog(FDSP_MIXER, 0, 0xFFFFFFFF))
    if (e.mAddress == (sMixerMap{64, 64}).Input(10, 20) && e.mWords[0] == XpointWord(-900, 0)) written = true;
  EXPECT_TRUE(written);
  // Zone 20 is mono, so the restored balance position 60 leaves its output at the plain zone gain
  // of -100.
  EXPECT_EQ(LastZoneOut(20), (long long)ZoneOutWord(-100, false));
  // Every zone output is written at start, crosspoints only where not off.
  EXPECT_EQ(MixerCommandCount(), 1u);
}

}  // namespace
