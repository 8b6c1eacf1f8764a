// "Multi Priority Ducker" with the real "Mixer" and "Mix Mixer": stored forms, status
// blocks and recall filters, hold and release counted in meter messages, priority-1 and
// priority-2 ducking in the mixers' totals, stereo pairs, meter links to the real
// "Metering Repeater", the defaults, and a scene recall of the ducker and a compensator
// through "Unit Scene Manager".
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Metering/UnitMeteringRepeater.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

using cDucker = cMultiPriorityDucker;

VX_NET_DATA_SCALE Xpoint(VX_NET_DATA_SCALE base, int input, int zone) {
  return base + VX_NET_DATA_SCALE(64 * input + zone);
}

class DuckerTest : public cMixersFixture {
protected:
  explicit DuckerTest(bool systemBuilder = false) : cMixersFixture(systemBuilder) {}
  void SetUp() override { SetUpMixers(64, 64, 64); }

  cDucker* Ducker() { return mDucker.get(); }
  void Priority(int zone, int input, bool second = false) {
    Send(Ducker(), (second ? cDucker::METHOD_PRIORITY_2 : cDucker::METHOD_PRIORITY_1) + zone, Byte(input));
  }
  void Meter(int input, GAIN level) { Send(Ducker(), cDucker::METHOD_METER + input, Word(UWORD(level))); }
  // Input i into zone z at 0 dB in "Mixer".
  void OpenCrosspoint(int i, int z) {
    Send(Mixer(), cMixer::INPUT_GAIN + i, Code(0));
    Send(Mixer(), Xpoint(cMixer::SEND_LEVEL, i, z), Code(0));
    Send(Mixer(), Xpoint(cMixer::SEND_ON, i, z), Byte(1));
  }
  void OpenZoneSend(int from, int to) {
    Send(MixMixer(), Xpoint(cMixMixer::SEND_LEVEL, from, to), Code(0));
    Send(MixMixer(), Xpoint(cMixMixer::SEND_ON, from, to), Byte(1));
  }
  GAIN Total(int i, int z) { return Mixer()->GetTotalSendGain(UBYTE(i), UBYTE(z)); }
  void StereoInputs(int pair, bool stereo) {
    mConfiguration->SetInputPairStereo(UBYTE(pair), stereo);
    mMixerDriver->InputStereoChanged(UBYTE(pair));
  }
  void StartRepeater() {
    mRepeater.reset(new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", *mStorage, 64, 64));
    RunBuilder();
  }
  bool Linked(int input) {
    return Informs("Metering Repeater", VX_NET_DATA_SCALE(4680 + input), cDucker::OBJECT_NAME,
                   cDucker::METHOD_METER + VX_NET_DATA_SCALE(input));
  }
  // Status version 2 of a unit with inputs and zones, settings and priorities given.
  static tBytes StatusOf(int inputs, int zones, cDucker::sInputSettings settings, int p1, int p2) {
    tBytes s = {2, UBYTE(inputs), UBYTE(zones)};
    for (int i = 0; i < inputs; ++i)
      for (SWORD v : {settings.mThreshold, settings.mDepth, settings.mStep}) {
        s.push_back(UBYTE(UWORD(v) >> 8));
        s.push_back(UBYTE(v));
      }
    for (int z = 0; z < zones; ++z) {
      s.push_back(UBYTE(p1));
      s.push_back(UBYTE(p2));
    }
    return s;
  }
  void TearDown() override {
    mRepeater.reset();
    cMixersFixture::TearDown();
  }

  tOwned<cUnitMeteringRepeater> mRepeater;
};

// With the system builder and the real "Metering Repeater": the meter links.
class DuckerLinkTest : public DuckerTest {
protected:
  DuckerLinkTest() : DuckerTest(true) {}
};

TEST_F(DuckerTest, ParametersAreStoredInTheirFormsAndSyncedBackAsWords) {
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    GAIN mGain;         // parameter sent
    int mStored;        // stored form
    GAIN mInformed;     // parameter informed / synced
  };
  const sCase cases[] = {
      {"threshold -30 dB", cDucker::METHOD_THRESHOLD + 3, -7680, -12288, -7680},
      {"threshold +10 dB", cDucker::METHOD_THRESHOLD + 3, 2560, 2560 - 4608, 2560},
      {"threshold below -110 dB is held at the bottom", cDucker::METHOD_THRESHOLD + 3, -30000, -32768, -28160},
      {"depth 30 dB", cDucker::METHOD_DEPTH + 3, 7680, -7680, 7680},
      {"release 50 dB/s", cDucker::METHOD_RELEASE + 3, 12800, 256, 12800},
      {"release rounds down", cDucker::METHOD_RELEASE + 3, 12849, 256, 12800},
      {"release below 50/256 dB/s gives a step of 1", cDucker::METHOD_RELEASE + 3, 49, 1, 50},
      {"a falling release gives a step of 1", cDucker::METHOD_RELEASE + 3, -5000, 1, 50},
  };
  Subscribe(Ducker(), cDucker::METHOD_THRESHOLD + 3, Other());
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Send(Ducker(), c.mMethod, Code(c.mGain));
    const cDucker::sInputSettings s = Ducker()->GetInputSettings(3);
    const int stored = c.mMethod == cDucker::METHOD_THRESHOLD + 3 ? s.mThreshold
                       : c.mMethod == cDucker::METHOD_DEPTH + 3   ? s.mDepth
                                                                  : s.mStep;
    EXPECT_EQ(stored, c.mStored);
    EXPECT_EQ(SyncValue(Ducker(), c.mMethod), Code(c.mInformed));
  }
  // The clamped threshold was told back to every subscriber.
  const auto informs = Other()->Received(cDucker::METHOD_THRESHOLD + 3);
  ASSERT_FALSE(informs.empty());
  EXPECT_EQ(informs.back().mPayload, Code(-28160));
}

TEST_F(DuckerTest, DefaultsReplyAsVersionTwoAndSurviveARestart) {
  const tBytes defaults = StatusOf(64, 64, cDucker::sInputSettings{}, 255, 255);
  EXPECT_EQ(Status(Ducker()), defaults);
  EXPECT_EQ(defaults.size(), 3u + 6 * 64 + 2 * 64);
  EXPECT_EQ(SyncValue(Ducker(), cDucker::METHOD_THRESHOLD), Code(-7680));
  EXPECT_EQ(SyncValue(Ducker(), cDucker::METHOD_DEPTH + 63), Code(7680));
  EXPECT_EQ(SyncValue(Ducker(), cDucker::METHOD_RELEASE), Code(12800));

  Send(Ducker(), cDucker::METHOD_DEPTH + 5, Code(2560));
  Priority(7, 5);
  Priority(7, 6, true);
  Restart();
  EXPECT_EQ(Ducker()->GetInputSettings(5).mDepth, -2560);
  EXPECT_EQ(Ducker()->GetPriority1(7), 5);
  EXPECT_EQ(Ducker()->GetPriority2(7), 6);
  EXPECT_TRUE(Ducker()->IsMetered(5));
  EXPECT_TRUE(Ducker()->IsMetered(6));
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), 6);
}

TEST_F(DuckerTest, StatusVersionsAndTheirLengths) {
  cDucker::sInputSettings settings{-1000, -2000, 30};
  // Version 2 of a larger unit: the records beyond this unit's counts are skipped.
  Send(Ducker(), M_ALL_SET_CURRENT_STORE, StatusOf(64, 64, settings, 4, 200));
  EXPECT_EQ(Ducker()->GetInputSettings(63).mDepth, -2000);
  EXPECT_EQ(Ducker()->GetPriority1(63), 4);
  EXPECT_EQ(Ducker()->GetPriority2(63), 255);  // not an input of this unit

  // Version 1: 64 + 64 records right after the version byte, 513 bytes.
  tBytes v1 = StatusOf(64, 64, cDucker::sInputSettings{}, 9, 255);
  v1.erase(v1.begin() + 1, v1.begin() + 3);
  v1[0] = 1;
  ASSERT_EQ(v1.size(), 513u);
  Send(Ducker(), M_ALL_SET_CURRENT_STORE, v1);
  EXPECT_EQ(Ducker()->GetInputSettings(0).mDepth, cDucker::DEFAULT_DEPTH);
  EXPECT_EQ(Ducker()->GetPriority1(0), 9);

  // Short blocks, a count larger than the bytes and another version change nothing.
  const tBytes before = Status(Ducker());
  cTraceCapture traces;
  tBytes shortV1 = v1;
  shortV1.pop_back();
  tBytes claimsMore = StatusOf(2, 2, settings, 1, 1);
  claimsMore[1] = 3;
  tBytes v3 = StatusOf(64, 64, settings, 1, 1);
  v3[0] = 3;
  for (const tBytes& bad : {shortV1, claimsMore, v3, tBytes{2}, tBytes{}})
    Send(Ducker(), M_ALL_SET_CURRENT_STORE, bad);
  EXPECT_EQ(Status(Ducker()), before);
  EXPECT_EQ(traces.Count("Mismatched version numbers"), 1);
  EXPECT_GE(traces.Lines().size(), 5u);  // one line for each
}

TEST_F(DuckerTest, TheSixteenChannelUnitTakesNoPriorityTwoFromAStatus) {
  DestroyMixers();
  mUnitType = ZMX_16_QUENDLE;
  mInputs = mMixes = 16;
  CreateMixers();
  Send(Ducker(), M_ALL_SET_CURRENT_STORE, StatusOf(16, 16, cDucker::sInputSettings{}, 2, 3));
  EXPECT_EQ(Ducker()->GetPriority1(15), 2);
  EXPECT_EQ(Ducker()->GetPriority2(15), 255);
  Priority(15, 3, true);  // the parameter still sets one
  EXPECT_EQ(Ducker()->GetPriority2(15), 3);
  Send(Ducker(), M_ALL_SET_CURRENT_STORE, StatusOf(16, 16, cDucker::sInputSettings{}, 2, 3));
  EXPECT_EQ(Ducker()->GetPriority2(15), 255);
}

TEST_F(DuckerTest, RecallFiltersGuardZonesAndInputSettings) {
  cDucker::sInputSettings settings{-1000, -2000, 30};
  const tBytes status = StatusOf(64, 64, settings, 4, 5);
  // Before any filters: every zone guarded, and the input flag starts set.
  Send(Ducker(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Ducker()->GetPriority1(0), 255);
  EXPECT_EQ(Ducker()->GetInputSettings(0).mDepth, cDucker::DEFAULT_DEPTH);

  mFilters.Reset();
  for (auto& zone : mFilters.mZones) zone.mDucker = false;
  mFilters.mZones[1].mDucker = true;
  mFilters.mOther.mDucker = false;
  SetFilters();
  Subscribe(Ducker(), cDucker::METHOD_PRIORITY_1 + 0, Other());
  Subscribe(Ducker(), cDucker::METHOD_PRIORITY_1 + 1, Other());
  Send(Ducker(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Ducker()->GetPriority1(0), 4);
  EXPECT_EQ(Ducker()->GetPriority1(1), 255);  // guarded
  EXPECT_EQ(Ducker()->GetInputSettings(0).mDepth, -2000);
  EXPECT_EQ(Other()->Received(cDucker::METHOD_PRIORITY_1 + 0).size(), 1u);
  EXPECT_TRUE(Other()->Received(cDucker::METHOD_PRIORITY_1 + 1).empty());

  mFilters.mOther.mDucker = true;
  SetFilters();
  Send(Ducker(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusOf(64, 64, cDucker::sInputSettings{}, 4, 5));
  EXPECT_EQ(Ducker()->GetInputSettings(0).mDepth, -2000);  // input settings guarded
  Send(Ducker(), M_ALL_SET_CURRENT_STORE, status);         // 10 applies everything
  EXPECT_EQ(Ducker()->GetPriority1(1), 4);
}

TEST_F(DuckerTest, ReductionHoldsForSixteenMessagesThenReleasesAtTheRate) {
  Priority(2, 0);
  OpenCrosspoint(1, 2);
  OpenCrosspoint(0, 2);
  Subscribe(Ducker(), cDucker::METHOD_APPLIED_1 + 2, Other());
  Meter(0, -10240);  // -40 dB over a threshold of -48 dB
  EXPECT_EQ(Ducker()->GetApplied1(2), -7680);
  EXPECT_EQ(Total(1, 2), -7680);
  EXPECT_EQ(Total(0, 2), 0);  // the priority input itself
  EXPECT_EQ(Other()->Received(cDucker::METHOD_APPLIED_1 + 2).back().mPayload, Word(UWORD(-7680)));

  for (int k = 0; k < 16; ++k) Meter(0, -20000);
  EXPECT_EQ(Total(1, 2), -7680);  // held
  std::vector<GAIN> release;
  for (int k = 0; k < 31; ++k) {
    Meter(0, -20000);
    release.push_back(Total(1, 2));
  }
  EXPECT_EQ(release.front(), -7680 + 256);
  EXPECT_EQ(release[28], -256);
  EXPECT_EQ(release[29], 0);
  EXPECT_EQ(release[30], 0);
  EXPECT_EQ(Other()->Received(cDucker::METHOD_APPLIED_1 + 2).size(), 31u);

  // A new activity during the hold starts the hold again.
  Meter(0, -10240);
  for (int k = 0; k < 10; ++k) Meter(0, -20000);
  Meter(0, -10240);
  for (int k = 0; k < 16; ++k) Meter(0, -20000);
  EXPECT_EQ(Total(1, 2), -7680);
}

TEST_F(DuckerTest, PriorityOneAndTwoDuckAsTheirRanksSay) {
  Priority(4, 0);
  Priority(4, 1, true);
  Send(Ducker(), cDucker::METHOD_DEPTH + 1, Code(2560));
  for (int i = 0; i < 3; ++i) OpenCrosspoint(i, 4);
  OpenZoneSend(9, 4);

  // Priority 2 alone ducks the others but not priority 1; zone 4 has a priority-1 input,
  // so its zone-to-zone sends take the deeper reduction too.
  Meter(0, -20000);
  Meter(1, 0);
  EXPECT_EQ(Total(0, 4), 0);
  EXPECT_EQ(Total(1, 4), 0);
  EXPECT_EQ(Total(2, 4), -2560);
  EXPECT_EQ(MixMixer()->GetXpointGain(9, 4), -2560);

  // Priority 1 active: priority 2 ducked by its depth, the others by the deeper one.
  Meter(0, 0);
  Meter(1, 0);
  EXPECT_EQ(Total(0, 4), 0);
  EXPECT_EQ(Total(1, 4), -7680);
  EXPECT_EQ(Total(2, 4), -7680);
  EXPECT_EQ(MixMixer()->GetXpointGain(9, 4), -7680);

  // Without a priority-1 input the zone-to-zone sends are left alone.
  Priority(4, 255);
  Meter(1, 0);
  EXPECT_EQ(Total(2, 4), -2560);
  EXPECT_EQ(Total(0, 4), -2560);
  EXPECT_EQ(MixMixer()->GetXpointGain(9, 4), 0);
}

TEST_F(DuckerTest, StereoPairsMeterAsTheirLouderInputOnePairAtATime) {
  StereoInputs(0, true);
  StereoInputs(1, true);
  Priority(0, 0);
  Priority(1, 2);
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), 3);
  // Interleaved: the left of pair 1 arrives between the two inputs of pair 0, and each
  // pair compares with its own left level.
  Meter(0, -20000);
  Meter(2, 0);
  Meter(1, -20000);
  Meter(3, -20000);
  EXPECT_EQ(Ducker()->GetReduction(0), 0);
  EXPECT_EQ(Ducker()->GetReduction(2), -7680);  // louder left of pair 1
  Meter(0, -10000);
  Meter(2, -20000);
  Meter(1, -20000);
  Meter(3, -20000);
  EXPECT_EQ(Ducker()->GetReduction(0), -7680);  // louder left of pair 0
  EXPECT_EQ(Ducker()->GetApplied1(0), -7680);
  EXPECT_EQ(Ducker()->GetApplied1(1), -7680);   // holding
  // Both inputs of the priority pair pass undiminished, the other pair is ducked.
  EXPECT_EQ(Ducker()->GetDuckerDepth(1, 0), 0);
  EXPECT_EQ(Ducker()->GetDuckerDepth(3, 0), -7680);
}

TEST_F(DuckerTest, DuckerDepthTable) {
  StereoInputs(2, true);  // inputs 4, 5
  mConfiguration->SetZonePairStereo(3, true);  // zones 6, 7
  Priority(6, 4);
  Priority(6, 8, true);
  Priority(7, 9);  // the second zone of a pair: the first's settings apply
  Priority(10, 8, true);  // priority 2 only
  Send(Ducker(), cDucker::METHOD_DEPTH + 8, Code(2560));
  Meter(4, 0);
  Meter(5, 0);
  Meter(8, 0);
  Meter(9, -32000);
  ASSERT_EQ(Ducker()->GetApplied1(6), -7680);
  ASSERT_EQ(Ducker()->GetApplied2(6), -2560);
  struct sCase {
    int mInput;
    int mZone;
    GAIN mDepth;
  };
  const sCase cases[] = {
      {4, 6, 0},         {5, 6, 0},         {4, 7, 0},          {8, 6, -7680},  {8, 7, -7680},
      {0, 6, -7680},     {9, 7, -7680},     {255, 6, -7680},    {255, 7, -7680}, {0, 10, -2560},
      {8, 10, -0},       {255, 10, 0},      {0, 11, 0},         {64, 6, 0},     {0, 64, 0},
  };
  for (const sCase& c : cases)
    EXPECT_EQ(Ducker()->GetDuckerDepth(UBYTE(c.mInput), UBYTE(c.mZone)), c.mDepth) << c.mInput << "->" << c.mZone;
}

TEST_F(DuckerLinkTest, MeterLinksFollowThePriorities) {
  StartRepeater();
  Priority(0, 5);
  Priority(1, 5, true);
  RunBuilder();
  EXPECT_TRUE(Linked(5));
  Priority(0, 6);
  RunBuilder();
  EXPECT_TRUE(Linked(5));  // still zone 1's priority 2
  EXPECT_TRUE(Linked(6));
  Priority(1, 255, true);
  RunBuilder();
  EXPECT_FALSE(Linked(5));
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), 6);
  Priority(0, 5);  // back to the first input: metered again
  RunBuilder();
  EXPECT_TRUE(Linked(5));
  EXPECT_FALSE(Linked(6));
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), 5);

  // A stereo pair brings its second input along, and takes it away again.
  StereoInputs(2, true);
  RunBuilder();
  EXPECT_TRUE(Linked(4));
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), 5);
  StereoInputs(2, false);
  RunBuilder();
  EXPECT_FALSE(Linked(4));

  // A priority that is no input of this unit is refused with the value held.
  Subscribe(Ducker(), cDucker::METHOD_PRIORITY_1 + 0, Other());
  cTraceCapture traces;
  Priority(0, 64);
  RunBuilder();
  EXPECT_EQ(Ducker()->GetPriority1(0), 5);
  EXPECT_EQ(Other()->Received(cDucker::METHOD_PRIORITY_1 + 0).back().mPayload, Byte(5));
  EXPECT_TRUE(traces.Contains("refused"));
  EXPECT_FALSE(Informs("Metering Repeater", 4680 + 64, cDucker::OBJECT_NAME, cDucker::METHOD_METER + 64));

  // Short meter messages are dropped.
  Send(Ducker(), cDucker::METHOD_METER + 5, Byte(1));
  EXPECT_EQ(Ducker()->GetReduction(5), 0);
}

TEST_F(DuckerLinkTest, DefaultsClearTheDuckingAndTheLinks) {
  StartRepeater();
  Priority(3, 0);
  Send(Ducker(), cDucker::METHOD_DEPTH + 2, Code(100));
  OpenCrosspoint(1, 3);
  RunBuilder();
  Meter(0, 0);
  ASSERT_EQ(Total(1, 3), -7680);
  Subscribe(Ducker(), cDucker::METHOD_APPLIED_1 + 3, Other());
  Subscribe(Ducker(), cDucker::METHOD_PRIORITY_1 + 3, Other());
  Subscribe(Ducker(), cDucker::METHOD_DEPTH + 2, Other());
  Send(Ducker(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  RunBuilder();
  EXPECT_EQ(Total(1, 3), 0);
  EXPECT_EQ(Ducker()->GetDuckerDepth(1, 3), 0);
  EXPECT_FALSE(Linked(0));
  EXPECT_EQ(Ducker()->GetHighestMeteredInput(), -1);
  EXPECT_EQ(Other()->Received(cDucker::METHOD_APPLIED_1 + 3).back().mPayload, Word(0));
  EXPECT_EQ(Other()->Received(cDucker::METHOD_PRIORITY_1 + 3).back().mPayload, Byte(255));
  EXPECT_EQ(Other()->Received(cDucker::METHOD_DEPTH + 2).back().mPayload, Code(7680));
  EXPECT_EQ(Status(Ducker()), StatusOf(64, 64, cDucker::sInputSettings{}, 255, 255));
}

TEST_F(DuckerLinkTest, SceneRecallFollowsTheRecallFilters) {
  StartRepeater();
  cUnitSceneStorageManager scenes;
  tOwned<cUnitSceneManager> manager(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, &scenes,
                                                          *mStorage, *mConfiguration, 0, 0, ZMX_64_VOSKER, 1, false));
  tOwned<cAmbientNoiseCompensator> anc(
      new cAmbientNoiseCompensator("Ambient Noise Compensator 01", *mStorage, 0, *mConfiguration));
  for (auto& zone : mFilters.mZones) zone.mDucker = false;
  mFilters.mOther.mDucker = false;
  SetFilters();
  Drain();

  Priority(2, 7);
  Send(Ducker(), cDucker::METHOD_DEPTH + 3, Code(2560));
  Send(anc.get(), cAmbientNoiseCompensator::METHOD_DIFFERENTIAL, Code(-1536));
  Send(manager.get(), cSceneManager::M_CAPTURE, Word(4));
  const tBytes ducker = Status(Ducker());
  const tBytes compensator = Status(anc.get());

  Priority(2, 9);
  Priority(5, 1);
  Send(Ducker(), cDucker::METHOD_DEPTH + 3, Code(1000));
  Send(anc.get(), cAmbientNoiseCompensator::METHOD_DIFFERENTIAL, Code(0));
  Send(manager.get(), cSceneManager::RECALL, Word(4));
  EXPECT_EQ(Status(Ducker()), ducker);
  EXPECT_EQ(Status(anc.get()), compensator);

  // Zone 2 guarded, the input settings and the compensator too.
  mFilters.mZones[2].mDucker = true;
  mFilters.mOther.mDucker = true;
  SetFilters();
  anc->SetRecallFilter(true);
  Priority(2, 9);
  Priority(5, 1);
  Send(Ducker(), cDucker::METHOD_DEPTH + 3, Code(1000));
  Send(anc.get(), cAmbientNoiseCompensator::METHOD_DIFFERENTIAL, Code(0));
  Send(manager.get(), cSceneManager::RECALL, Word(4));
  EXPECT_EQ(Ducker()->GetPriority1(2), 9);
  EXPECT_EQ(Ducker()->GetPriority1(5), 255);
  EXPECT_EQ(Ducker()->GetInputSettings(3).mDepth, -1000);
  EXPECT_EQ(anc->GetState().mOffset, -4608);
}

}  // namespace
