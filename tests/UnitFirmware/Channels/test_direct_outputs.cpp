// Direct outputs: silence until ready, trim precedence and sums, the global object's
// links and status, and the links from "Mixer" (with the stereo relink).
#include <gtest/gtest.h>

#include <cstdio>

#include "Support/ChannelFixture.h"
#include "DSP/FPGAMixer.h"
#include "DirectOutputs/DirectOutput.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Mixers/Mixer.h"
#include "TraceCapture.h"

namespace {

// Address of the register that receives the source point of the direct outputs. It is one address
// for all channels, so a test counts its writes in the log rather than reading one word per
// channel.
const UWORD SOURCE_REGISTER = UWORD(FDSP_CONSTANTS_BASE + cFPGAInputProc::DIRECT_OUT_SOURCE_CONSTANT);

class DirectOutputTest : public cChannelFixture {
protected:
  void TearDown() override {
    // Objects go in the reverse order of their dependence: the mixer driver was given the FPGA
    // mixer's pointer and a reference to the configuration, so it has to be gone before either of
    // them.
    mGlobal.reset();
    mOutputs.clear();
    mMixer.reset();
    mFPGAMixer.reset();
    mConfiguration.reset();
  }
  // Builds a real mixer of 64 by 64. A test that follows the mixer calls this before AddOutput, so
  // the mixer exists when the outputs are linked.
  void CreateMixer() {
    mMixerStandIn.reset();
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(64);
    mFPGAMixer.reset(new cFPGAMixer(mDSP.get(), 64, 64));
    mMixer.reset(new cMixerDriver(*mStorage, mFPGAMixer.get(), mMixProcs->GetFPGAMixProc2(), *mConfiguration, 64, 64,
                                  nullptr));
    Drain();
  }
  // Channels count from zero but names count from one with two digits: channel 4 becomes "Direct
  // Output, Input Channel 05". The driver stays owned by mOutputs, and the returned pointer
  // remains valid when the vector grows, because only the unique_ptrs move.
  cDirectOutputDriver* AddOutput(UBYTE channel, bool stereo = false) {
    char name[64];
    std::snprintf(name, sizeof(name), "Direct Output, Input Channel %02d", channel + 1);
    mOutputs.emplace_back(new cDirectOutputDriver(name, channel, stereo, *mStorage, mInputProc.get(),
                                                  cFPGAInputProc::GetDirectOutTrimAddress(channel)));
    Drain();
    return mOutputs.back().get();
  }
  static cDirectOutput* Output(cDirectOutputDriver* driver) { return driver->GetDirectOutput(); }
  ULONG TrimWord(UBYTE channel) { return InputWord(cFPGAInputProc::GetDirectOutTrimAddress(channel)); }
  cMixer* Mixer() const { return mMixer->GetMixer(); }

  // Declaration order matters as well: members are destroyed from last to first, which gives the
  // same order as TearDown.
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cFPGAMixer> mFPGAMixer;
  std::unique_ptr<cMixerDriver> mMixer;
  std::vector<std::unique_ptr<cDirectOutputDriver>> mOutputs;
  tOwned<cDirectOutputGlobal> mGlobal;
};

TEST_F(DirectOutputTest, SilentUntilTheFirstFollowMuteValue) {
  cDirectOutputDriver* driver = AddOutput(4);
  const UWORD address = cFPGAInputProc::GetDirectOutTrimAddress(4);
  // Creating the driver already writes one zero, so the channel starts silent and the log holds
  // exactly one entry.
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, address), std::vector<ULONG>({0}));
  // Trim (4097), follow fader (4098) and follow total (4100) are taken in but do not make the
  // output ready; that takes a follow mute value (4099).
  Send(Output(driver), 4097, Code(-1536));
  Send(Output(driver), 4098, Byte(0));
  Send(Output(driver), 4100, Byte(0));
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, address).size(), 1u) << "not ready: nothing written";
  EXPECT_FALSE(Output(driver)->IsReady());
  // The value is 0, so it is the arrival of the message that counts, not switching the option on.
  // The trim sent earlier was kept and now reaches the register.
  Send(Output(driver), 4099, Byte(0));
  EXPECT_TRUE(Output(driver)->IsReady());
  EXPECT_EQ(TrimWord(4), S3d24(-1536));
}

// The output gain is the trim, plus the total gain if total is followed, otherwise plus the fader
// gain if the fader is followed. The mute counts when mute or total is followed. For example,
// -1536 and -2560 give -4096 with the fader, while -1536 and -768 give -2304 with the total, even
// if the fader is followed too.
TEST_F(DirectOutputTest, TrimPrecedenceAndSums) {
  cDirectOutputDriver* driver = AddOutput(0);
  cDirectOutput* out = Output(driver);
  struct sCase {
    const char* mName;
    // In order: follow fader, follow mute, follow total, and the mute state of the channel itself.
    bool mFader, mMute, mTotal, mMuted;
    GAIN mTrim, mFaderGain, mTotalGain;
    // Sums are limited to the gain range: 25600 + 10240 = 35840 becomes 32767, and -20000 - 20000
    // = -40000 becomes GAIN_OFF. An off trim or an off fader makes the whole sum off.
    GAIN mExpected;
  } cases[] = {
      {"trim alone ignores the mute", false, false, false, true, -1536, -2560, -768, -1536},
      {"follow fader ignores the mute", true, false, false, true, -1536, -2560, -768, -4096},
      {"follow mute honours it", false, true, false, true, -1536, -2560, -768, GAIN_OFF},
      {"follow mute, not muted", false, true, false, false, -1536, -2560, -768, -1536},
      {"follow total honours the mute", false, false, true, true, -1536, -2560, -768, GAIN_OFF},
      {"total over fader", true, false, true, false, -1536, -2560, -768, -2304},
      {"fader off", true, false, false, false, -1536, GAIN_OFF, -768, GAIN_OFF},
      {"trim off", true, false, false, false, GAIN_OFF, 0, 0, GAIN_OFF},
      {"sum below the range is off", true, false, false, false, -20000, -20000, 0, GAIN_OFF},
      {"sum above the range stays at the top", true, false, false, false, 25600, 10240, 0, 32767},
      {"total sum above the range", false, false, true, false, 32000, 32000, 32000, 32767},
  };
  // One output serves all cases, so each case sends all seven inputs and nothing is left over from
  // the case before. In the first case the register stays silent until 4099 arrives at the end.
  for (const sCase& c : cases) {
    Send(out, 4098, Byte(c.mFader));
    Send(out, 4100, Byte(c.mTotal));
    Send(out, 257, Byte(c.mMuted));
    Send(out, 256, Code(c.mFaderGain));
    Send(out, 4101, Code(c.mTotalGain));
    Send(out, 4097, Code(c.mTrim));
    Send(out, 4099, Byte(c.mMute));
    EXPECT_EQ(out->GetOutputGain(), c.mExpected) << c.mName;
    // The low four bits are cleared before comparing, because the register word does not carry
    // them.
    EXPECT_EQ(TrimWord(0), cDirectOutputDriver::TrimCoefficient(c.mExpected) & ~0xFu) << c.mName;
  }
  EXPECT_EQ(cDirectOutputDriver::TrimCoefficient(32767), COEFF_LOOKUP.GetCoeffS3d24(32767, false));
  // The top of the range must be a real boost above the 0 dB coefficient, not a value cut off at
  // unity.
  EXPECT_GT(cDirectOutputDriver::TrimCoefficient(32767), cDirectOutputDriver::TrimCoefficient(0));
}

// Gains have 256 steps per dB, so 51 steps are 0.199 dB and still give exact unity, while 52 steps
// are 0.203 dB and give a coefficient of their own.
TEST_F(DirectOutputTest, TrimsWithinTwoTenthsOfADecibelAreUnity) {
  cDirectOutputDriver* driver = AddOutput(1);
  // Makes the output ready; otherwise the trims below would not reach the register.
  Send(Output(driver), 4099, Byte(0));
  for (GAIN trim : {GAIN(-51), GAIN(0), GAIN(51)}) {
    Send(Output(driver), 4097, Code(trim));
    EXPECT_EQ(TrimWord(1), 0x10000000u) << trim;
  }
  Send(Output(driver), 4097, Code(52));
  EXPECT_NE(TrimWord(1), 0x10000000u);
}

TEST_F(DirectOutputTest, StatusBlocks) {
  cDirectOutputDriver* driver = AddOutput(2);
  cDirectOutput* out = Output(driver);
  // The block is a version byte followed by the trim as two bytes, high byte first, in two's
  // complement: 0xFA00 is 64000, and 64000 - 65536 = -1536.
  EXPECT_EQ(Status(out), Bytes({1, 0, 0}));
  Subscribe(out, 4097, Other());
  Send(out, M_ALL_SET_CURRENT_STORE, Bytes({1, 0xFA, 0x00}));
  EXPECT_EQ(out->GetTrim(), -1536);
  ASSERT_EQ(Other()->Received(4097).size(), 1u);
  EXPECT_EQ(Other()->Received(4097)[0].mPayload, Code(-1536));
  Send(out, M_ALL_SET_CURRENT_STORE, Bytes({1, 0xFA, 0x00}));
  EXPECT_EQ(Other()->Received(4097).size(), 1u) << "the same trim informs nobody";
  cTraceCapture traces;
  Send(out, M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 0}));
  EXPECT_TRUE(traces.Contains("Direct output version mismatch"));
  // A block of the right version that is one byte short is refused too. The status read further
  // down still shows -1536, so neither refused block touched the trim.
  Send(out, M_ALL_SET_CURRENT_STORE, Bytes({1, 0}));
  EXPECT_TRUE(traces.Contains("status version 1 of 2 bytes refused"));
  // With the filter on, the "if not safed" message leaves the trim alone. Reset below is not held
  // back by the filter and does return it to 0.
  driver->SetRecallFilter(true);
  Send(out, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 0, 0}));
  EXPECT_EQ(Status(out), Bytes({1, 0xFA, 0x00}));
  // Until here the output has received trims but no follow mute value, so it is made ready before
  // the register is checked.
  Send(out, 4099, Byte(0));
  driver->Reset();
  Drain();
  EXPECT_EQ(out->GetTrim(), 0);
  EXPECT_EQ(TrimWord(2), 0x10000000u) << "defaults reach the hardware once ready";
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Code(0));
}

TEST_F(DirectOutputTest, GlobalSettingsReachEveryChannel) {
  for (UBYTE c = 0; c < 4; ++c) AddOutput(c);
  // Marks the end of the log, so that the writes counted below are those that follow the creation
  // of the global object.
  size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  mGlobal.reset(new cDirectOutputGlobal(*mStorage, 4));
  Drain();
  EXPECT_STREQ(mGlobal->GetName(), "Global Direct Outputs");
  // Version 1, source point 2, then the options, all off.
  EXPECT_EQ(Status(mGlobal.get()), Bytes({1, 2, 0, 0, 0, 0}));
  for (auto& driver : mOutputs) {
    // No test message was sent to these outputs. The values passed on by the global object include
    // the follow mute value that makes them ready.
    EXPECT_TRUE(Output(driver.get())->IsReady());
    EXPECT_EQ(Output(driver.get())->GetSourcePoint(), 2u);
    EXPECT_EQ(TrimWord(driver->GetDirectOutput()->GetMixerChannel()), 0x10000000u);
  }
  // Each of the four channels writes the same shared register, hence four equal entries.
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, SOURCE_REGISTER, before), std::vector<ULONG>(4, 352));

  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(mGlobal.get(), 4096, Byte(5));
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, SOURCE_REGISTER, before).size(), 4u) << "one write per channel";
  before = LogSize(FDSP_INPUT_PROCESSOR);
  Send(mGlobal.get(), 4096, Byte(5));
  EXPECT_TRUE(WritesTo(FDSP_INPUT_PROCESSOR, SOURCE_REGISTER, before).empty()) << "only changes are forwarded";

  // Follow mute through the global object: the muted channels fall silent.
  Send(Output(mOutputs[0].get()), 257, Byte(0));
  // No real mixer exists in this test, so the mute state is sent straight to the outputs.
  Send(Output(mOutputs[1].get()), 257, Byte(1));
  EXPECT_EQ(TrimWord(1), 0x10000000u) << "the mute is ignored until followed";
  // Follow mute is 4098 on the global object but 4099 on an output; the numbers of the two classes
  // must not be mixed up.
  Send(mGlobal.get(), 4098, Byte(1));
  EXPECT_EQ(TrimWord(1), 0u);
  EXPECT_EQ(TrimWord(0), 0x10000000u) << "channel 1 is not muted";

  cTraceCapture traces;
  Send(mGlobal.get(), M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(traces.Contains("Version number mismatch"));
  // This block turns follow mute off and follow total on. Channel 2 is still muted from above and
  // must stay silent under the new option.
  Send(mGlobal.get(), M_ALL_SET_CURRENT_STORE, Bytes({1, 7, 1, 0, 1, 0}));
  EXPECT_EQ(Status(mGlobal.get()), Bytes({1, 7, 1, 0, 1, 0}));
  for (auto& driver : mOutputs) EXPECT_EQ(Output(driver.get())->GetSourcePoint(), 7u);
  EXPECT_EQ(Output(mOutputs[1].get())->GetOutputGain(), GAIN_OFF) << "follow total honours the mute";
  EXPECT_EQ(TrimWord(1), 0u);
}

TEST_F(DirectOutputTest, GlobalSettingsSurviveARestart) {
  // Zero channels are enough here, since the test looks at the object's own stored values.
  mGlobal.reset(new cDirectOutputGlobal(*mStorage, 0));
  Send(mGlobal.get(), 4096, Byte(6));
  Send(mGlobal.get(), 4097, Byte(1));
  // The object is released before its storage is reopened, because it was built on that storage.
  mGlobal.reset();
  ReopenStorage();
  mGlobal.reset(new cDirectOutputGlobal(*mStorage, 0));
  EXPECT_EQ(Status(mGlobal.get()), Bytes({1, 6, 1, 0, 0, 0}));
  // The final true asks for the current value at once, which is why the lines below find values
  // although nothing was changed after the restart.
  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) Subscribe(mGlobal.get(), m, Other(), true);
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(6));
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(1));
  EXPECT_EQ(Other()->Received(4098).back().mPayload, Byte(0));
}

TEST_F(DirectOutputTest, FollowsTheMixerAndRelinksWhenStereo) {
  CreateMixer();
  cDirectOutputDriver* left = AddOutput(2);
  cDirectOutputDriver* right = AddOutput(3);
  // Both outputs follow fader and mute, and the follow mute value also makes them ready. The trim
  // stays at 0, so the output gain equals the fader gain.
  for (cDirectOutputDriver* d : {left, right}) {
    Send(Output(d), 4098, Byte(1));
    Send(Output(d), 4099, Byte(1));
  }
  // The mixer's methods are numbered per channel from zero, so + 2 and + 3 are the inputs of the
  // left and the right output.
  Send(Mixer(), cMixer::INPUT_GAIN + 2, Code(-3072));
  Send(Mixer(), cMixer::INPUT_GAIN + 3, Code(-768));
  EXPECT_EQ(Output(left)->GetOutputGain(), -3072);
  EXPECT_EQ(Output(right)->GetOutputGain(), -768);
  EXPECT_EQ(TrimWord(3), S3d24(-768));
  Send(Mixer(), cMixer::INPUT_MUTE + 3, Byte(1));
  EXPECT_EQ(TrimWord(3), 0u) << "follow mute";
  Send(Mixer(), cMixer::INPUT_MUTE + 3, Byte(0));

  // As the right half of a stereo pair, the output gives up channel 3 and follows channel 2. It
  // must take over that fader's present value at once, without waiting for the next fader move.
  right->SetStereo(true);
  Drain();
  EXPECT_EQ(Output(right)->GetMixerChannel(), 2);
  EXPECT_EQ(Output(right)->GetOutputGain(), -3072) << "synced from the left channel's fader";
  Send(Mixer(), cMixer::INPUT_GAIN + 3, Code(0));
  EXPECT_EQ(Output(right)->GetOutputGain(), -3072) << "no longer linked to its own fader";
  Send(Mixer(), cMixer::INPUT_GAIN + 2, Code(-1536));
  EXPECT_EQ(Output(right)->GetOutputGain(), -1536);
  Send(Mixer(), cMixer::INPUT_MUTE + 2, Byte(1));
  EXPECT_EQ(Output(right)->GetOutputGain(), GAIN_OFF);

  // Follow total: the mixer's total input gain of the followed channel.
  Send(Mixer(), cMixer::INPUT_MUTE + 2, Byte(0));
  // The mute was lifted first, because follow total honours it and the gain would otherwise stay
  // at GAIN_OFF. With a trim of 0, the output gain is the mixer's total gain unchanged.
  Send(Output(right), 4100, Byte(1));
  EXPECT_EQ(Output(right)->GetOutputGain(), Mixer()->GetTotalInputGain(2));
}

}  // namespace
