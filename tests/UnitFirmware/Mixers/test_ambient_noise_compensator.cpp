// "Ambient Noise Compensator %02d" with the real "Mixer" and "Metering Repeater": stored
// forms, status blocks, gap tracking counted in gap-meter messages, limits and steps, the
// links that exist exactly while enabled and not disabled, and the configuration checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Metering/UnitMeteringRepeater.h"
#include "ProcessingBlocks/AmbientNoiseCompensator.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

using cANC = cAmbientNoiseCompensator;

const tBytes DEFAULT_STATUS = {1, 1, 0, 0xE4, 0x00, 0xBC, 0x00, 0, 12, 0x58, 0, 0x85, 0, 0, 51, 0};

class CompensatorTest : public cMixersFixture {
protected:
  CompensatorTest() : cMixersFixture(true) {}
  void SetUp() override {
    SetUpMixers(64, 64, 8);
    mRepeater.reset(new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", *mStorage, 64, 64));
    Create();
  }
  void Create() {
    for (int z : {2, 3, 9}) {
      char name[40];
      std::snprintf(name, sizeof(name), "Ambient Noise Compensator %02d", z + 1);
      mANC[z].reset(new cANC(name, *mStorage, UBYTE(z), *mConfiguration));
    }
    RunBuilder();
  }
  void TearDown() override {
    for (auto& anc : mANC) anc.reset();
    mRepeater.reset();
    cMixersFixture::TearDown();
  }
  cANC* ANC(int zone) { return mANC[zone].get(); }
  void Enable(int zone, bool on = true) {
    Send(ANC(zone), cANC::METHOD_ENABLE, Byte(on));
    RunBuilder();
  }
  void Gap(int zone, GAIN level, int count = 1) {
    for (int k = 0; k < count; ++k) Send(ANC(zone), cANC::METHOD_GAP_METER, Word(UWORD(level)));
  }
  void Ambient(int zone, GAIN level) {
    Send(ANC(zone), cANC::METHOD_AMBIENT_METER, Concat(Word(UWORD(level)), Word(UWORD(level))));
  }
  // Which of the three links of a zone's compensator exist: ambient, gap, gain.
  std::vector<bool> Links(int zone, VX_NET_DATA_SCALE ambientParameter = 4104) {
    const std::string name = ANC(zone)->GetName();
    return {Informs("Metering Repeater", ambientParameter, name, cANC::METHOD_AMBIENT_METER),
            Informs("Metering Repeater", VX_NET_DATA_SCALE(5128 + zone), name, cANC::METHOD_GAP_METER),
            Informs(name, cANC::METHOD_GAIN, "Mixer", VX_NET_DATA_SCALE(cMixer::ZONE_GAIN + zone))};
  }
  GAIN MixerZoneGain(int zone) { return Mixer()->GetZone(UBYTE(zone)).mZoneGain.mTargetGain; }
  void Configure(int zones, int stereoPair = -1) {
    mConfiguration->SetZonesInUse(UBYTE(zones));
    for (int p = 0; p < 32; ++p) mConfiguration->SetZonePairStereo(UBYTE(p), p == stereoPair);
    for (auto& anc : mANC)
      if (anc) anc->ValidateSettings();
    RunBuilder();
  }

  tOwned<cUnitMeteringRepeater> mRepeater;
  tOwned<cANC> mANC[10];
};

TEST_F(CompensatorTest, DefaultsAndStoredFormsReadBackAsParameters) {
  EXPECT_EQ(Status(ANC(2)), DEFAULT_STATUS);
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mSent;
    tBytes mStatus;  // bytes 3-14 of the status after it
    tBytes mSynced;
  };
  // Status bytes: offset, threshold, gap time, minimum, maximum, step.
  const sCase cases[] = {
      {"differential +10 dB", cANC::METHOD_DIFFERENTIAL, Code(2560), {0xE4, 0x00}, Code(2560)},
      {"differential -6 dB", cANC::METHOD_DIFFERENTIAL, Code(-1536), {0xF4, 0x00}, Code(-1536)},
      {"differential above +110 dB is held at the top", cANC::METHOD_DIFFERENTIAL, Code(30000), {0x80, 0x00},
       Code(28160)},
      {"gap threshold -50 dB", cANC::METHOD_GAP_THRESHOLD, Code(-12800), {0xBC, 0x00}, Code(-12800)},
      {"gap threshold below -110 dB is held at the bottom", cANC::METHOD_GAP_THRESHOLD, Code(-30000), {0x80, 0x00},
       Code(-28160)},
      {"gap time", cANC::METHOD_GAP_TIME, Word(40), {0, 40}, Word(40)},
      {"gap time at most 255", cANC::METHOD_GAP_TIME, Word(1000), {0, 255}, Word(255)},
      {"rate 10 dB/s", cANC::METHOD_RATE, Code(2550), {0, 51}, Code(2550)},
      {"rate below 50/256 dB/s gives a step of 1", cANC::METHOD_RATE, Code(49), {0, 1}, Code(50)},
      {"a negative rate gives a step of 1", cANC::METHOD_RATE, Code(-2560), {0, 1}, Code(50)},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Send(ANC(2), c.mMethod, c.mSent);
    const tBytes status = Status(ANC(2));
    const size_t at = c.mMethod == cANC::METHOD_DIFFERENTIAL    ? 3
                      : c.mMethod == cANC::METHOD_GAP_THRESHOLD ? 5
                      : c.mMethod == cANC::METHOD_GAP_TIME      ? 7
                                                                : 13;
    EXPECT_EQ(tBytes(status.begin() + long(at), status.begin() + long(at + 2)), c.mStatus);
    EXPECT_EQ(SyncValue(ANC(2), c.mMethod), c.mSynced);
  }
  // 4105 is sent only while enabled; 4108 always.
  EXPECT_TRUE(SyncValue(ANC(2), cANC::METHOD_GAIN).empty());
  EXPECT_EQ(SyncValue(ANC(2), cANC::METHOD_SAMPLING), Byte(0));

  Send(ANC(2), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Status(ANC(2)), DEFAULT_STATUS);
}

TEST_F(CompensatorTest, GapsDriveTheZoneGainTowardsTheAmbientLevelInSteps) {
  Subscribe(ANC(2), cANC::METHOD_SAMPLING, Other());
  Enable(2);
  EXPECT_EQ(MixerZoneGain(2), UWORDToGain(0x5800));  // the gain link's sync: the minimum
  Ambient(2, -10240);  // -40 dB: target -40 + 18 + 10 = -12 dB
  Gap(2, -20000, 12);  // the gap time runs out first
  EXPECT_FALSE(ANC(2)->IsSampling());
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x5800);
  Gap(2, -20000);
  EXPECT_TRUE(ANC(2)->IsSampling());
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x5800 + 51);
  EXPECT_EQ(MixerZoneGain(2), UWORDToGain(0x5800 + 51));
  // 7168 to go in steps of 51: the last one stops at the target.
  Gap(2, -20000, 139);
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x5800 + 140 * 51);
  Gap(2, -20000);
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x7400);
  Gap(2, -20000, 3);
  EXPECT_EQ(MixerZoneGain(2), -3072);

  // Programme returns: sampling stops at once and needs a whole gap time again.
  Ambient(2, -5120);
  Gap(2, -10000);
  EXPECT_FALSE(ANC(2)->IsSampling());
  Gap(2, -20000, 12);
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x7400);
  Gap(2, -20000);
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x7400 + 51);
  const auto sampling = Other()->Received(cANC::METHOD_SAMPLING);
  ASSERT_EQ(sampling.size(), 3u);
  EXPECT_EQ(sampling[0].mPayload, Byte(1));
  EXPECT_EQ(sampling[1].mPayload, Byte(0));
  EXPECT_EQ(sampling[2].mPayload, Byte(1));
}

TEST_F(CompensatorTest, LimitsHoldTheGainAndTheStepNeverPassesTheTarget) {
  Enable(2);
  Send(ANC(2), cANC::METHOD_GAP_TIME, Word(0));
  Subscribe(ANC(2), cANC::METHOD_GAIN, Other());
  // A target beyond the maximum stops at the maximum.
  Send(ANC(2), cANC::METHOD_RATE, Code(32767));  // a step of 655
  Ambient(2, 0);
  Gap(2, -20000, 40);
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x8500);
  // Lowering the maximum below the gain moves it at once; raising the minimum too.
  Send(ANC(2), cANC::METHOD_MAXIMUM, Word(0x8000));
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x8000);
  EXPECT_EQ(Other()->Received(cANC::METHOD_GAIN).back().mPayload, Word(0x8000));
  EXPECT_EQ(MixerZoneGain(2), 0);
  Send(ANC(2), cANC::METHOD_MAXIMUM, Word(0x9000));
  Send(ANC(2), cANC::METHOD_MINIMUM, Word(0x8100));
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x8100);

  struct sCase {
    const char* mName;
    GAIN mAmbient;
    int mDifferential;
    UWORD mMinimum;
    UWORD mMaximum;
    UWORD mTarget;
  };
  const sCase cases[] = {
      {"the last step stops at the target", -2000, 0, 0x0001, 0xFFFF, 0x8A30},
      {"the top of the range", 32767, 28160, 0x0001, 0xFFFF, 0xFFFF},
      {"the bottom of the range", -32767, -28160, 0x0001, 0xFFFF, 0x0001},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Send(ANC(2), cANC::METHOD_MINIMUM, Word(c.mMinimum));
    Send(ANC(2), cANC::METHOD_MAXIMUM, Word(c.mMaximum));
    Send(ANC(2), cANC::METHOD_DIFFERENTIAL, Code(GAIN(c.mDifferential)));
    Ambient(2, c.mAmbient);
    Gap(2, -32000, 120);
    EXPECT_EQ(ANC(2)->GetControlledGain(), c.mTarget);
  }
}

TEST_F(CompensatorTest, LinksExistExactlyWhileEnabledAndNotDisabled) {
  const std::vector<bool> none = {false, false, false}, all = {true, true, true};
  EXPECT_EQ(Links(2), none);
  Enable(2);
  EXPECT_EQ(Links(2), all);
  Enable(2, false);
  EXPECT_EQ(Links(2), none);
  // Beyond the zones in use: disabled, no links even when enabled.
  Enable(9);
  EXPECT_TRUE(ANC(9)->IsDisabled());
  EXPECT_EQ(Links(9), none);
  Configure(10);
  EXPECT_EQ(Links(9), all);

  // The second zone of a stereo pair loses its links, and gets them back.
  Enable(2);
  Enable(3);
  EXPECT_EQ(Links(3), all);
  Configure(10, 1);
  EXPECT_EQ(Links(2), all);
  EXPECT_EQ(Links(3), none);
  Configure(10);
  EXPECT_EQ(Links(3), all);

  // The ambient point moves with its links.
  Send(ANC(2), cANC::METHOD_POINT_TYPE, Byte(11));
  Send(ANC(2), cANC::METHOD_POINT_CHANNEL, Byte(5));
  RunBuilder();
  EXPECT_EQ(Links(2, 5000 + 5), all);
  EXPECT_EQ(Links(2)[0], false);

}

TEST_F(CompensatorTest, PointsThatDoNotFitTheConfigurationAreResetOrLeftUnlinked) {
  Enable(2);
  Subscribe(ANC(2), cANC::METHOD_ENABLE, Other());
  // Set while linked, a channel beyond the inputs is kept but not linked: type 1 with
  // channel 200 would be 4304, another meter.
  Send(ANC(2), cANC::METHOD_POINT_CHANNEL, Byte(200));
  RunBuilder();
  EXPECT_EQ(Links(2, 4104 + 200), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(ANC(2)->GetState().mChannel, 200);

  // The configuration check resets it and switches the object off.
  Configure(8);
  EXPECT_EQ(ANC(2)->GetState().mType, 1);
  EXPECT_EQ(ANC(2)->GetState().mChannel, 0);
  EXPECT_FALSE(ANC(2)->GetState().mEnable);
  EXPECT_EQ(Other()->Received(cANC::METHOD_ENABLE).back().mPayload, Byte(0));
  EXPECT_EQ(Links(2), (std::vector<bool>{false, false, false}));

  // A zone point beyond a smaller configuration: reset; a type above 25: kept, no link.
  Send(ANC(2), cANC::METHOD_POINT_TYPE, Byte(18));
  Send(ANC(2), cANC::METHOD_POINT_CHANNEL, Byte(7));
  Enable(2);
  EXPECT_EQ(Links(2, 5128 + 7), (std::vector<bool>{true, true, true}));
  Configure(6);
  EXPECT_EQ(ANC(2)->GetState().mType, 1);
  EXPECT_FALSE(ANC(2)->IsLinked());
  Send(ANC(2), cANC::METHOD_POINT_TYPE, Byte(30));
  Enable(2);
  Configure(6);
  EXPECT_EQ(ANC(2)->GetState().mType, 30);
  EXPECT_TRUE(ANC(2)->GetState().mEnable);
  EXPECT_EQ(Links(2)[0], false);
  EXPECT_EQ(Links(2)[2], true);
}

TEST_F(CompensatorTest, StatusesAndMeterMessages) {
  cTraceCapture traces;
  tBytes status = DEFAULT_STATUS;
  status[15] = 1;
  status[9] = 0x60;  // minimum -32 dB
  Send(ANC(2), M_ALL_SET_CURRENT_STORE, status);
  RunBuilder();
  EXPECT_EQ(Status(ANC(2)), status);
  EXPECT_TRUE(ANC(2)->IsLinked());
  EXPECT_EQ(ANC(2)->GetControlledGain(), 0x6000);

  tBytes wrong = DEFAULT_STATUS;
  wrong[0] = 2;
  tBytes shortStatus(DEFAULT_STATUS.begin(), DEFAULT_STATUS.end() - 1);
  for (const tBytes& bad : {wrong, shortStatus, tBytes{}}) Send(ANC(2), M_ALL_SET_CURRENT_STORE, bad);
  RunBuilder();
  EXPECT_EQ(Status(ANC(2)), status);
  EXPECT_TRUE(ANC(2)->IsLinked());
  EXPECT_EQ(traces.Count("Mismatched version numbers"), 1);

  // 14 is kept away by the recall-filter flag.
  ANC(2)->SetRecallFilter(true);
  Send(ANC(2), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, DEFAULT_STATUS);
  EXPECT_EQ(Status(ANC(2)), status);
  ANC(2)->SetRecallFilter(false);
  Send(ANC(2), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, DEFAULT_STATUS);
  RunBuilder();
  EXPECT_EQ(Status(ANC(2)), DEFAULT_STATUS);
  EXPECT_FALSE(ANC(2)->IsLinked());

  // Not enabled, an ambient message is passed on as silence; short meters are dropped.
  Subscribe(ANC(2), cANC::METHOD_AMBIENT_METER, Other());
  Ambient(2, -100);
  EXPECT_EQ(Other()->Received(cANC::METHOD_AMBIENT_METER).back().mPayload,
            Concat(Word(UWORD(-32767)), Word(UWORD(-32767))));
  Send(ANC(2), cANC::METHOD_AMBIENT_METER, Word(0));
  Send(ANC(2), cANC::METHOD_GAP_METER, Byte(0));
  EXPECT_EQ(traces.Count("0x100B dropped"), 1);
  EXPECT_EQ(traces.Count("0x100A dropped"), 1);
}

TEST_F(CompensatorTest, SettingsSurviveARestart) {
  Send(ANC(3), cANC::METHOD_DIFFERENTIAL, Code(-1536));
  Enable(3);
  Send(Mixer(), cMixer::ZONE_GAIN + 3, Code(0));
  const tBytes before = Status(ANC(3));
  for (auto& anc : mANC) anc.reset();
  mRepeater.reset();
  DestroyMixers();
  ReopenStorage();
  CreateMixers();
  mRepeater.reset(new cUnitMeteringRepeater(cUnitMeteringRepeater::OBJECT_NAME, "", *mStorage, 64, 64));
  Create();
  EXPECT_EQ(Status(ANC(3)), before);
  EXPECT_TRUE(ANC(3)->IsLinked());
  // The gain link's sync: the minimum until the first gap is measured.
  EXPECT_EQ(MixerZoneGain(3), UWORDToGain(0x5800));
}

}  // namespace
