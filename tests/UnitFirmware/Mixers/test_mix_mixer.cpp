// The zone-to-zone mixer "Mix Mixer": zone sends, crossover feeds, room combining,
// status blocks, filtered recalls, ramps, storage and MIDI stashes; and the mixers
// following a configuration change made through "Mixer Configuration".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JTBox.h"
#include "MixerConfiguration/MixerConfigurationNonVolatile.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

// Parameter numbers run with a fixed stride of 64 per row, whatever size the unit has. Row 2,
// column 3 is base + 131 in the 16-mix tests too, although the status block packs its rows at the
// unit's own width.
VX_NET_DATA_SCALE Cell(VX_NET_DATA_SCALE base, int row, int column) {
  return base + VX_NET_DATA_SCALE(64 * row + column);
}

class MixMixerTest : public cMixersFixture {
protected:
  void SetUp() override {
    // Eight zones are in use out of 64 mixes, so mixes 8 to 63 are free for crossover ways. The
    // first way handed out in the tests below therefore lands on mix 8.
    SetUpMixers(64, 64, 8);
  }
  // A send starts off, with its level at GAIN_OFF, so both messages are needed before anything
  // passes. They go through the normal message path, where the right member of a stereo pair is
  // ignored; open sends while the pairs are still mono.
  void OpenSend(int r, int c, GAIN gain = 0) {
    Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, r, c), Code(gain));
    Send(MixMixer(), Cell(cMixMixer::SEND_ON, r, c), Byte(1));
  }
  // The flag is written before the driver is told, because the call carries just the pair number
  // and the new state has to be found in the configuration. Pair p is zones 2p and 2p + 1.
  void StereoZones(int pair, bool stereo) {
    mConfiguration->SetZonePairStereo(UBYTE(pair), stereo);
    mMixMixerDriver->ZoneStereoChanged(UBYTE(pair));
  }
  // This is the computed crosspoint gain, after switches, stereo rules, ducking and combining. The
  // stored level is read with GetSendGain() and may differ from it.
  GAIN Gain(int r, int c) { return MixMixer()->GetXpointGain(UBYTE(r), UBYTE(c)); }
  ULONG DSPWord(int r, int c) { return MixerWord((sMixerMap{mInputs, mMixes}).Mix(r, c)); }
};

TEST_F(MixMixerTest, CrossoverWaysReceiveTheirZoneWhateverTheSends) {
  // Three ways for zone 2 take the first free mixes: 8, 9 and 10.
  mConfiguration->SetXOverWays(2, 3);
  mMixMixerDriver->MixerConfigurationChanged();
  EXPECT_EQ(MixMixer()->GetXOverBase(2), 8);
  for (int r = 0; r < 64; ++r) {
    for (int c = 8; c < 64; ++c) {
      // Zone 2 feeds its own ways at 0 dB although no send has been opened. The other 64 rows and
      // columns from 8 up must be off, which also catches a feed that lands one row or column
      // away.
      const GAIN expected = (r == 2 && c <= 10) ? 0 : GAIN_OFF;
      ASSERT_EQ(Gain(r, c), expected) << r << "->" << c;
    }
  }
  EXPECT_EQ(DSPWord(2, 9), XpointWord(0, 3));
  // Level and mute of a way's cell are still stored, as the -3000 below shows, but the feed stays
  // at 0 dB because it does not depend on the send.
  Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 2, 9), Code(-3000));
  Send(MixMixer(), Cell(cMixMixer::SEND_MUTE, 2, 9), Byte(1));
  EXPECT_EQ(MixMixer()->GetSendGain(2, 9).mCurrentGain, -3000);
  EXPECT_EQ(Gain(2, 9), 0);

  // Zone sends between zones in use follow the stored settings.
  OpenSend(1, 6, -700);
  EXPECT_EQ(Gain(1, 6), -700);
  EXPECT_EQ(DSPWord(1, 6), XpointWord(-700, 3));
}

TEST_F(MixMixerTest, MonoSubFeedsTheLeftLowestWayFromBothSides) {
  // Pair 1 is zones 2 and 3. With two ways each, zone 2 gets mixes 8 and 9 and zone 3 gets 10 and
  // 11, the lower mix of each being the lowest way.
  mConfiguration->SetZonePairStereo(1, true);
  mConfiguration->SetXOverWays(2, 2);
  mConfiguration->SetXOverWays(3, 2);
  mConfiguration->SetMonoSub(1, true);
  mMixMixerDriver->MixerConfigurationChanged();
  struct sCase {
    int mRow;
    int mColumn;
    GAIN mGain;
  };
  // With the mono sub on, mix 8 sums both sides, each lowered by 1536/256 = 6 dB. Mix 10, the
  // right side's lowest way, still gets zone 3 alone, also at -6 dB. The upper ways 9 and 11 keep
  // their own side at 0 dB.
  const sCase cases[] = {{2, 8, -1536}, {3, 8, -1536},    {2, 9, 0},        {3, 9, GAIN_OFF},
                         {3, 10, -1536}, {3, 11, 0},      {2, 10, GAIN_OFF}, {2, 11, GAIN_OFF},
                         {0, 8, GAIN_OFF}, {4, 12, GAIN_OFF}};
  for (const sCase& c : cases) EXPECT_EQ(Gain(c.mRow, c.mColumn), c.mGain) << c.mRow << "->" << c.mColumn;

  // Clearing the flag must undo both effects: the -6 dB on the lowest ways and the cross feed from
  // zone 3 into mix 8.
  mConfiguration->SetMonoSub(1, false);
  mMixMixerDriver->MixerConfigurationChanged();
  EXPECT_EQ(Gain(2, 8), 0);
  EXPECT_EQ(Gain(3, 8), GAIN_OFF);
  EXPECT_EQ(Gain(3, 10), 0);
}

struct sPairCase {
  const char* mName;
  bool mSourceStereo;
  bool mDestinationStereo;
  GAIN mExpected[2][2];  // [row 4, 5][column 6, 7]
};

TEST_F(MixMixerTest, StereoSourcesAndDestinations) {
  const sPairCase cases[] = {
      {"mono to mono", false, false, {{0, 0}, {0, 0}}},
      {"stereo source into mono zones", true, false, {{-1536, -1536}, {-1536, -1536}}},
      {"mono source into a stereo pair", false, true, {{0, 0}, {0, 0}}},
      {"stereo to stereo, same side only", true, true, {{0, GAIN_OFF}, {GAIN_OFF, 0}}},
  };
  // The four sends get the same 0 dB setting while both pairs are mono, so the differences between
  // the cases come from the stereo flags alone.
  for (int r = 4; r < 6; ++r)
    for (int c = 6; c < 8; ++c) OpenSend(r, c);
  for (const sPairCase& c : cases) {
    // Pair 2 is the source, zones 4 and 5; pair 3 is the destination, zones 6 and 7. Each case
    // sets both flags, so nothing depends on the case before it.
    StereoZones(2, c.mSourceStereo);
    StereoZones(3, c.mDestinationStereo);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(Gain(4 + r, 6 + k), c.mExpected[r][k]) << c.mName << r << k;
  }
}

TEST_F(MixMixerTest, CombinedZonesTakeTheirPartnerAtUnity) {
  // The link is made before the zones are combined, so the change itself has to send the message.
  Subscribe(MixMixer(), cMixMixer::COMBINING + 5, Other());
  // Zone 5 takes zone 4 as its partner. The destination comes first in the call, while Gain()
  // takes the source first.
  mMixMixerDriver->ZoneIsCombined(true, 5, 4);
  Drain();
  EXPECT_EQ(Gain(4, 5), 0);  // the send is off and not on
  auto informs = Other()->Received(cMixMixer::COMBINING + 5);
  ASSERT_EQ(informs.size(), 1u);
  // The payload is the combined flag followed by the partner's zone number.
  EXPECT_EQ(informs[0].mPayload, (std::vector<UBYTE>{1, 4}));
  // A mute on the send must not silence a combined zone, because the partner's feed bypasses the
  // send settings.
  Send(MixMixer(), Cell(cMixMixer::SEND_MUTE, 4, 5), Byte(1));
  EXPECT_EQ(Gain(4, 5), 0);
  // Release hands the crosspoint back to the stored send, which was never switched on, so it goes
  // off.
  mMixMixerDriver->ZoneIsCombined(false, 5, 4);
  EXPECT_EQ(Gain(4, 5), GAIN_OFF);

  // A stereo source pair combined into a mono zone arrives at -6 dB per side.
  StereoZones(1, true);
  // Naming the left zone 2 as partner brings in zone 3 as well, since the pair is stereo. Both
  // arrive at -1536.
  mMixMixerDriver->ZoneIsCombined(true, 6, 2);
  EXPECT_EQ(Gain(2, 6), -1536);
  EXPECT_EQ(Gain(3, 6), -1536);
  // Subscribing with the last argument true delivers the current state at once, here combined with
  // partner 2.
  Subscribe(MixMixer(), cMixMixer::COMBINING + 6, Other(), true);
  EXPECT_EQ(Other()->Received(cMixMixer::COMBINING + 6).back().mPayload, (std::vector<UBYTE>{1, 2}));
}

TEST_F(MixMixerTest, WholeZoneDuckingIsAddedToEverySendIntoTheZone) {
  // With 1200 of ducking, -100 becomes -1300, and -32000 would become -33200. That does not fit in
  // 16 bits and would wrap to +32336, so the sum has to be limited to off.
  OpenSend(0, 3, -100);
  OpenSend(1, 3, -32000);
  // Zone 3 ducked by 1200/256 dB through its priority-1 input.
  ASSERT_TRUE(mDucker->SetParameterUWORD(cMultiPriorityDucker::METHOD_DEPTH, GainToUWORD(1200)));
  ASSERT_TRUE(mDucker->SetParameterUBYTE(cMultiPriorityDucker::METHOD_PRIORITY_1 + 3, 0));
  // The meter message comes last, after the depth and the priority input have been set, and the
  // gains are read after it.
  Send(mDucker.get(), cMultiPriorityDucker::METHOD_METER, Word(0));
  EXPECT_EQ(Gain(0, 3), -1300);
  EXPECT_EQ(Gain(1, 3), GAIN_OFF);  // below the floor: off
  EXPECT_EQ(DSPWord(1, 3), XpointWord(GAIN_OFF, 3));
}

TEST_F(MixMixerTest, RightMembersAreIgnoredAndLeftMembersCoverTheirBlock) {
  StereoZones(2, true);
  // Row 5 is the right member of pair 2. Its message changes nothing, yet the subscriber still
  // gets one message.
  Subscribe(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 5, 1), Other());
  Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 5, 1), Code(-10));
  EXPECT_EQ(MixMixer()->GetSendGain(5, 1).mCurrentGain, GAIN_OFF);
  EXPECT_EQ(Other()->Received(Cell(cMixMixer::SEND_LEVEL, 5, 1)).size(), 1u);
  // With pair 0 stereo as well, cell 4, 0 is left in both directions, so one message must reach
  // the 2 x 2 block of rows 4 and 5, columns 0 and 1.
  StereoZones(0, true);
  Send(MixMixer(), Cell(cMixMixer::SEND_ON, 4, 0), Byte(1));
  for (int r = 4; r < 6; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_TRUE(MixMixer()->GetSendOn(UBYTE(r), UBYTE(c))) << r << c;

  cTraceCapture traces;
  // A level needs two bytes. The short message is dropped with a trace that gives the method
  // number and both lengths.
  Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 0, 0), Byte(1));
  EXPECT_EQ(traces.Count("Mix Mixer: message 0x2000 dropped, 1 bytes where 2 are needed"), 1);
  Send(MixMixer(), Cell(cMixMixer::XPOINT_GAIN, 0, 0), Code(0));  // read only
  EXPECT_EQ(traces.Count("Unknown Method: 0x1000"), 1);
}

TEST_F(MixMixerTest, FilteredRecallKeepsAProtectedLevelButTakesItsCrossfadeTime) {
  OpenSend(4, 7, -100);
  std::vector<UBYTE> s = Status(MixMixer());
  // The block is two header bytes, then six bytes per cell: gain (2), crossfade time (2), mute,
  // on. Cell 4, 7 is number 263, so it starts at 2 + 6 * 263 = 1580.
  const size_t cell = 2 + 6 * (64 * 4 + 7);
  s[cell] = 0xF0;  // -16 dB
  s[cell + 1] = 0x00;
  s[cell + 3] = 9;
  s[cell + 4] = 1;
  mFilters.Clear();
  // This protects the level of the send from zone 4 to zone 7 and nothing else, so the time and
  // the mute from the status are still taken.
  mFilters.mZones[4].mZoneSendLevel[7] = true;
  SetFilters();
  Send(MixMixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  EXPECT_EQ(MixMixer()->GetSendGain(4, 7).mCurrentGain, -100);
  EXPECT_EQ(MixMixer()->GetSendGain(4, 7).mCrossfadeTime, 9);
  EXPECT_TRUE(MixMixer()->GetSendMute(4, 7));

  // Without the filter the level cross-fades: nothing at once, steps informed every fourth tick.
  mFilters.Clear();
  // There is no second SetFilters() call: the mixer must see the cleared mFilters through the one
  // made earlier.
  Subscribe(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 4, 7), Other());
  s[cell + 4] = 0;
  Send(MixMixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  // The level has -3996 to travel, from -100 to -4096, using the crossfade time 9 that the first
  // recall left behind.
  EXPECT_EQ(MixMixer()->GetSendGain(4, 7).mCurrentGain, -100);
  EXPECT_TRUE(MixMixer()->IsRamping());
  Tick(3);
  EXPECT_TRUE(Other()->Received(Cell(cMixMixer::SEND_LEVEL, 4, 7)).empty());
  // The guard bounds the loop, so a ramp that never ends fails the checks below instead of hanging
  // the test.
  int guard = 0;
  while (MixMixer()->IsRamping() && guard++ < 400) Tick(1);
  // The two status bytes are a signed 16-bit gain: 0xF000 - 0x10000 = -4096, or -16 dB.
  EXPECT_EQ(MixMixer()->GetSendGain(4, 7).mCurrentGain, GAIN(0xF000 - 0x10000));
  EXPECT_EQ(Gain(4, 7), GAIN(0xF000 - 0x10000));
  EXPECT_GT(Other()->Received(Cell(cMixMixer::SEND_LEVEL, 4, 7)).size(), 1u);
}

TEST_F(MixMixerTest, MIDIStashesHoldTheComputedGains) {
  OpenSend(1, 2, -256);
  Send(MixMixer(), Cell(cMixMixer::SEND_MUTE, 1, 2), Byte(1));
  cRecordingUnitMIDIManager midi;
  MixMixer()->SetUnitMIDIManager(&midi);
  // Attaching the manager synchronises the whole 64 x 64 matrix, not just the eight zones in use.
  EXPECT_EQ(midi.Named("SyncMixSendGain").size(), 64u * 64u);
  EXPECT_EQ(midi.Last("SyncMixSendGain", 1, 2), 0);  // muted: off, though the level is -1 dB
  midi.mCalls.clear();
  Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 1, 2), Code(-512));
  // The send is still muted here, but a level change passes on the level itself, unlike the
  // synchronised value above.
  EXPECT_EQ(midi.Last("SendMixSendGain", 1, 2), GainToUWORD(-512));
  MixMixer()->MIDIGetZoneSendGain(1, 2);
  EXPECT_EQ(midi.Named("SendMixSendGain").size(), 2u);
  // The manager is local to the test and the mixer outlives it, so it must be detached before it
  // goes out of scope.
  MixMixer()->SetUnitMIDIManager(nullptr);
}

TEST_F(MixMixerTest, MIDIIsShownWhereACrossfadingSendIsHeading) {
  OpenSend(4, 7, -100);
  // The time is set before the status is read, so the recalled block carries the same 40 and the
  // level ramps.
  Send(MixMixer(), Cell(cMixMixer::SEND_TIME, 4, 7), Word(40));
  std::vector<UBYTE> s = Status(MixMixer());
  const size_t cell = 2 + 6 * (64 * 4 + 7);
  s[cell] = 0xF0;  // -16 dB
  s[cell + 1] = 0x00;
  mFilters.Clear();
  SetFilters();
  Send(MixMixer(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, s);
  Tick(4);
  // After four ticks the ramp must still be under way; otherwise the target and the current level
  // would be equal and the next check would prove nothing.
  ASSERT_TRUE(MixMixer()->IsRamping());
  cRecordingUnitMIDIManager midi;
  MixMixer()->SetUnitMIDIManager(&midi);
  MixMixer()->MIDIGetZoneSendGain(4, 7);
  EXPECT_EQ(midi.Last("SendMixSendGain", 4, 7), GainToUWORD(-4096));
  MixMixer()->SetUnitMIDIManager(nullptr);
}

TEST_F(MixMixerTest, SendsSurviveARestart) {
  OpenSend(3, 1, -333);
  Send(MixMixer(), Cell(cMixMixer::SEND_TIME, 3, 1), Word(17));
  Restart();
  EXPECT_EQ(MixMixer()->GetSendGain(3, 1).mCurrentGain, -333);
  EXPECT_EQ(MixMixer()->GetSendGain(3, 1).mCrossfadeTime, 17);
  EXPECT_TRUE(MixMixer()->GetSendOn(3, 1));
  EXPECT_EQ(Gain(3, 1), -333);
}

class MixMixerSizesTest : public cMixersFixture, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    SetUpMixers(UBYTE(GetParam()), UBYTE(GetParam()), UBYTE(GetParam()));
  }
};

TEST_P(MixMixerSizesTest, StatusBlockLayoutAndVersionOne) {
  const int m = GetParam();
  // The length is 2 + 6 * m * m: 24578 for 64 mixes, 6146 for 32 and 1538 for 16.
  const size_t expected = m == 64 ? 24578 : m == 32 ? 6146 : 1538;
  Send(MixMixer(), Cell(cMixMixer::SEND_LEVEL, 2, 3), Code(-1024));
  // Two different bytes make a swapped byte order visible in the comparison below.
  Send(MixMixer(), Cell(cMixMixer::SEND_TIME, 2, 3), Word(0x0102));
  Send(MixMixer(), Cell(cMixMixer::SEND_ON, 2, 3), Byte(1));
  const std::vector<UBYTE> s = Status(MixMixer());
  ASSERT_EQ(s.size(), expected);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], m);
  // Here the row stride is m, not 64. For 16 mixes, cell 2, 3 is number 35 and starts at byte 212.
  const size_t cell = size_t(2 + 6 * (2 * m + 3));
  EXPECT_EQ(std::vector<UBYTE>(s.begin() + long(cell), s.begin() + long(cell) + 6),
            (std::vector<UBYTE>{0xFC, 0x00, 0x01, 0x02, 0x00, 0x01}));
  EXPECT_EQ(GainAt(s, 2), GAIN_OFF);

  // Version 1 is 64 x 64 from offset 1; a smaller unit reads its own corner.
  mFilters.Clear();
  SetFilters();
  std::vector<UBYTE> v1(1 + 6 * 64 * 64, 0);
  v1[0] = 1;
  // Off has to be written explicitly as 0x8001, because a zero gain field means 0 dB.
  for (size_t k = 1; k < v1.size(); k += 6) {
    v1[k] = 0x80;
    v1[k + 1] = 0x01;
  }
  // The offset keeps the 64-wide rows of version 1 on every unit size: 1 + 6 * 326 = 1957. Reading
  // it with the unit's own width would put the marked cell elsewhere.
  const size_t v1cell = size_t(1 + 6 * (64 * 5 + 6));
  v1[v1cell] = 0xFF;
  v1[v1cell + 1] = 0x00;
  v1[v1cell + 5] = 1;
  Send(MixMixer(), M_ALL_SET_CURRENT_STORE, v1);
  EXPECT_EQ(MixMixer()->GetSendGain(5, 6).mCurrentGain, -256);
  EXPECT_TRUE(MixMixer()->GetSendOn(5, 6));
  // The level -1024 set at the start must be replaced by the off value of the recalled block.
  EXPECT_EQ(MixMixer()->GetSendGain(2, 3).mCurrentGain, GAIN_OFF);
}

INSTANTIATE_TEST_SUITE_P(UnitSizes, MixMixerSizesTest, ::testing::Values(64, 32, 16));

// ---------------------------------------------------------------- with "Mixer Configuration"

// Unit object that, as the audio core will, hands configuration changes to the mixers.
class cMixersUnit : public cJTBox {
public:
  cMixersUnit() : cJTBox(false) {}
  void MixerConfigAboutToChange() override {
    ++mAboutToChange;
    // Holding this call back leaves a requested change pending, so a test can look at the mixers
    // before the adoption and then trigger it with CurrentSettingsStored().
    if (mPassThrough) cJTBox::MixerConfigAboutToChange();
  }
  void MixerConfigChanged(bool notKept) override {
    // The mixers recompute before the base class is told. The null checks are needed because the
    // configuration is built with this unit before the mixers exist.
    if (mERM) mERM->MixerConfigurationChanged();
    if (mMixMixer) mMixMixer->MixerConfigurationChanged();
    if (mMixer) mMixer->MixerConfigurationChanged();
    cJTBox::MixerConfigChanged(notKept);
  }
  void ZoneStereoChanged(UBYTE pair) override {
    if (mMixer) mMixer->ZoneStereoChanged(pair);
    if (mMixMixer) mMixMixer->ZoneStereoChanged(pair);
    if (mERM) mERM->ZoneStereoChanged(pair);
  }
  void InputStereoChanged(UBYTE pair) override {
    if (mMixer) mMixer->InputStereoChanged(pair);
  }
  // These pointers are not owned. The fixture sets them once the mixers are built and destroys the
  // mixers itself.
  cMixerDriver* mMixer = nullptr;
  cMixMixerDriver* mMixMixer = nullptr;
  cExpanderReturnMixerDriver* mERM = nullptr;
  bool mPassThrough = true;
  int mAboutToChange = 0;
};

class MixersWithConfigurationTest : public cMixerFixtureBase {
protected:
  void SetUp() override {
    SetUpUnit(64, 64);
    mUnit.reset(new cMixersUnit());
    mStorage.reset(NewStorage());
    // Construction follows the dependencies: storage and unit, then the configuration, then the
    // ducker that reads it, then the mixers, which use all of these. TearDown() releases them in
    // reverse.
    mConfiguration.reset(new cMixerConfigurationNonVolatile(*mStorage, mUnit.get(), 64, 64, 8));
    mUnit->SetMixerConfiguration(mConfiguration.get());
    mDucker.reset(new cMultiPriorityDucker(cMultiPriorityDucker::OBJECT_NAME, *mStorage, *mConfiguration,
                                           ZMX_64_VOSKER, 64, 64));
    mMixer.reset(new cMixerDriver(*mStorage, mFPGAMixer.get(), mMixProcs->GetFPGAMixProc2(), *mConfiguration, 64,
                                  64, mDucker.get()));
    mMixMixer.reset(new cMixMixerDriver(*mStorage, mFPGAMixer.get(), *mConfiguration, 64, mDucker.get()));
    mERM.reset(new cExpanderReturnMixerDriver(*mStorage, mFPGAMixer.get(), *mConfiguration, 64));
    mUnit->mMixer = mMixer.get();
    mUnit->mMixMixer = mMixMixer.get();
    mUnit->mERM = mERM.get();
  }
  void TearDown() override {
    mERM.reset();
    mMixMixer.reset();
    mMixer.reset();
    mDucker.reset();
    mConfiguration.reset();
    mUnit.reset();
    mStorage.reset();
    cMixerFixtureBase::TearDown();
  }
  void Request(std::vector<UBYTE> record) {
    Send(mConfiguration.get(), cMixerConfigurationNonVolatile::M_ZONE_CONFIG, record);
  }
  static std::vector<UBYTE> Record(int zones) {
    // Byte 0 is the number of zones. The tests then use 64 bytes of crossover ways per zone from
    // 1, 32 stereo flags per pair from 65, and 32 mono-sub flags per pair from 97. What is not set
    // stays 0.
    std::vector<UBYTE> r(130, 0);
    r[0] = UBYTE(zones);
    return r;
  }

  std::unique_ptr<cMixersUnit> mUnit;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<cMixerConfigurationNonVolatile> mConfiguration;
  tOwned<cMultiPriorityDucker> mDucker;
  std::unique_ptr<cMixerDriver> mMixer;
  std::unique_ptr<cMixMixerDriver> mMixMixer;
  std::unique_ptr<cExpanderReturnMixerDriver> mERM;
};

TEST_F(MixersWithConfigurationTest, AChangeWithoutKeptSettingsRecomputesTheInputMixerToo) {
  cMixer* mixer = mMixer->GetMixer();
  // Input gain, send level and send switch are all needed before input 0 reaches zone 6 at 0 dB.
  Send(mixer, cMixer::INPUT_GAIN + 0, Code(0));
  Send(mixer, cMixer::SEND_LEVEL + 6, Code(0));
  Send(mixer, cMixer::SEND_ON + 6, Byte(1));
  EXPECT_EQ(mixer->GetXpointGain(0, 6), 0);

  // Zone 6 drops out and its mix becomes a crossover way of zone 0.
  std::vector<UBYTE> record = Record(4);
  record[1] = 3;
  // With four zones in use, the three ways of zone 0 take mixes 4, 5 and 6. Mix 6 changes its
  // role, so the input mixer must let go of it while the mix mixer starts feeding it.
  Request(record);
  EXPECT_EQ(mConfiguration->GetZonesInUse(), 4);
  EXPECT_EQ(mixer->GetXpointGain(0, 6), GAIN_OFF);
  EXPECT_EQ(MixerWord((sMixerMap{64, 64}).Input(0, 6)), 0u);
  EXPECT_EQ(mMixMixer->GetMixMixer()->GetXpointGain(0, 6), 0);  // the way's feed
}

TEST_F(MixersWithConfigurationTest, AMonoSubRequestWaitsForTheAdoption) {
  std::vector<UBYTE> record = Record(8);
  record[1 + 2] = 2;
  record[1 + 3] = 2;
  record[1 + 64 + 1] = 1;
  Request(record);  // zones 2-3 stereo with two ways each
  cMixMixer* mixMixer = mMixMixer->GetMixMixer();
  // Zone 2 feeds its lowest way, mix 8, at 0 dB while there is no mono sub.
  EXPECT_EQ(mixMixer->GetXpointGain(2, 8), 0);

  mUnit->mPassThrough = false;
  record[1 + 64 + 32 + 1] = 1;
  Request(record);  // the mono-sub flag of pair 1, pending
  // The count includes the first request, which was passed through and adopted.
  EXPECT_EQ(mUnit->mAboutToChange, 2);
  EXPECT_TRUE(mConfiguration->IsChangePending());
  // The configuration already reports the requested flag while the change is pending. The mixer
  // must not act on it yet, or an unrelated recomputation would apply half a change.
  EXPECT_TRUE(mConfiguration->IsMonoSub(1));
  mixMixer->CalculateZoneXpointGains(8);  // any recomputation before the adoption
  EXPECT_EQ(mixMixer->GetXpointGain(2, 8), 0);
  EXPECT_EQ(mixMixer->GetXpointGain(3, 8), GAIN_OFF);

  // This call completes the held change. The mono sub then takes effect, with both sides in mix 8
  // at -6 dB.
  mConfiguration->CurrentSettingsStored(true);
  EXPECT_EQ(mixMixer->GetXpointGain(2, 8), -1536);
  EXPECT_EQ(mixMixer->GetXpointGain(3, 8), -1536);
  EXPECT_FALSE(mConfiguration->IsChangePending());
}

}  // namespace
