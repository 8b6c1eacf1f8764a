// Digital attenuator: trim coefficients (near-off floor), mute, phase, compensation
// deltas, status blocks, change tracking and storage.
#include <gtest/gtest.h>

#include "Channels/DigitalAttenuator.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

const UBYTE CHANNEL = 6;
// The channel index counts from zero, so 6 belongs to the driver named Input Channel 07 below.
const UWORD ADDRESS = cFPGAInputProc::GetInputTrimCoefficientAddress(CHANNEL);

// Each test drives one attenuator through its messages and then checks three places: the
// coefficient word at ADDRESS in the simulated input processor, the object's own getters or status
// block, and what the probe or the Other() subscriber has received.
class DigitalAttenuatorTest : public cChannelFixture {
protected:
  void TearDown() override {
    mDriver.reset();
  }
  // reset() evaluates its argument first, so the new driver would be constructed while an old one
  // still exists. The restart tests therefore release mDriver themselves before calling this
  // again.
  void Create(bool defaults = false) {
    mDriver.reset(new cDigitalAttenuatorDriver("Digital Attenuator Input Channel 07", *mStorage, mInputProc.get(),
                                               ADDRESS, defaults));
    Drain();
  }
  cDigitalAttenuator* DA() const { return mDriver->GetDigitalAttenuator(); }
  ULONG Coefficient() { return InputWord(ADDRESS); }
  size_t Writes() { return WritesTo(FDSP_INPUT_PROCESSOR, ADDRESS).size(); }
  // A status block carries the attenuation as a plain two's complement word, high byte first, so
  // -1280 travels as 0xFB 0x00. Method 4096 takes the Code() form instead; the two must not be
  // mixed.
  void SetStatus(GAIN attenuation, int phase, int mute, VX_NET_DATA_SCALE method = M_ALL_SET_CURRENT_STORE) {
    const UWORD w = UWORD(attenuation);
    Send(DA(), method, Bytes({1, w >> 8, w & 0xFF, phase, mute, 0, 0}));
  }

  std::unique_ptr<cDigitalAttenuatorDriver> mDriver;
};

// The expected coefficient is looked up 3082 below the requested gain, so 52 uses S3d24(-3030).
// Gains of 51 and -51 expect the same magnitude as 0, because neighbouring gains share a table
// entry. Inversion complements the upper 28 bits and leaves the low four at zero: 0x0404DE60
// becomes 0xFBFB2190, where a two's complement negation would end in 21A0. GAIN_OFF stays 0 in
// either phase.
TEST_F(DigitalAttenuatorTest, CoefficientsOfTheTrimStage) {
  Create();
  struct sCase {
    GAIN mGain;
    bool mInvert;
    ULONG mExpected;
  } cases[] = {
      {0, false, 0x0404DE60},    {0, true, 0xFBFB2190},     {1536, false, 0x0804DCE0},
      {1536, true, 0xF7FB2310},  {51, false, 0x0404DE60},   {-51, true, 0xFBFB2190},
      {52, false, S3d24(52 - 3082)}, {-6144, false, S3d24(-6144 - 3082)}, {GAIN_OFF, false, 0},
      {GAIN_OFF, true, 0},
  };
  for (const sCase& c : cases) {
    Send(DA(), 4097, Byte(c.mInvert));
    Send(DA(), 4096, Code(c.mGain));
    EXPECT_EQ(Coefficient(), c.mExpected) << c.mGain << (c.mInvert ? " inverted" : "");
  }
}

// Trims from -32766 to -29687 are below the table once lowered by 12.04 dB; they must
// stay near silence instead of wrapping to the table's top (+18 dB).
TEST_F(DigitalAttenuatorTest, NearOffTrimsStayAtTheBottomOfTheTable) {
  Create();
  const ULONG bottom = S3d24(-32768);
  ASSERT_LT(bottom, 0x100u);
  // -29687 is the upper edge of the critical range: less 3082 it gives -32769, one below what 16
  // bits hold, and would wrap to +32767. -29686 would still fit, at exactly -32768.
  for (GAIN gain : {GAIN(-32766), GAIN(-31000), GAIN(-29687)}) {
    Send(DA(), 4096, Code(gain));
    EXPECT_EQ(Coefficient(), bottom) << gain;
    // Moves the coefficient away from the bottom first; otherwise the next check would pass on the
    // value left by method 4096, even if the status block wrote nothing.
    SetStatus(0, 0, 0);
    SetStatus(gain, 0, 0);
    EXPECT_EQ(Coefficient(), bottom) << gain << " from a status block";
  }
  // The raw words are the two ends of the range plus 32768: -32766 gives 0x0002 and -29687 gives
  // 0x0C09.
  Send(DA(), 4096, Word(0x0002));
  EXPECT_EQ(Coefficient(), bottom) << "code 0x0002";
  Send(DA(), 4096, Word(0x0C09));
  EXPECT_EQ(Coefficient(), bottom) << "code 0x0C09";
}

TEST_F(DigitalAttenuatorTest, MuteWritesSilenceAndHoldsLaterChanges) {
  Create();
  Send(DA(), 4098, Byte(1));
  EXPECT_EQ(Coefficient(), 0u);
  const size_t writes = Writes();
  Send(DA(), 4096, Code(1536));
  Send(DA(), 4097, Byte(1));
  // The gain and phase changes are kept in the object while muted, which is why the unmute below
  // yields the word for 1536 inverted.
  EXPECT_EQ(Writes(), writes) << "nothing written while muted";
  EXPECT_EQ(Coefficient(), 0u);
  Send(DA(), 4098, Byte(0));
  EXPECT_EQ(Coefficient(), 0xF7FB2310u) << "unmute writes the new setting";
}

TEST_F(DigitalAttenuatorTest, SettersForwardToTheOtherSubscribers) {
  Create();
  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) {
    Subscribe(DA(), m);
    Subscribe(DA(), m, Other());
  }
  Send(DA(), 4096, Code(-768));
  Send(DA(), 4097, Byte(1));
  Send(DA(), 4098, Byte(1));
  Send(DA(), 4099, Byte(1));
  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) {
    EXPECT_EQ(Other()->Received(m).size(), 1u) << m;
    EXPECT_TRUE(Received(m).empty()) << "no echo to the sender on " << m;
  }
  cTraceCapture traces;
  // One byte is too short for an attenuation, so the message is dropped and the earlier -768
  // stands.
  Send(DA(), 4096, Byte(1));
  EXPECT_TRUE(traces.Contains("dropped"));
  EXPECT_EQ(DA()->GetAttenuation(), -768);
}

TEST_F(DigitalAttenuatorTest, CompensationDeltasClampFromTheUnclampedSum) {
  Create();
  Subscribe(DA(), 4096, Other());
  // Method 256 carries a signed 16-bit change; the casts keep the bit pattern, so -2048 is sent as
  // 0xF800.
  const auto delta = [&](int d) { Send(DA(), 256, Word(UWORD(SWORD(d)))); };
  delta(768);
  EXPECT_EQ(DA()->GetAttenuation(), 0) << "ignored while compensation is off";
  EXPECT_TRUE(Other()->Received(4096).empty());

  Send(DA(), 4099, Byte(1));
  // Tracking starts after the compensation switch was sent, so that message cannot count as the
  // change looked for at the end.
  Send(DA(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  struct sStep {
    int mDelta;
    GAIN mAttenuation;
  } steps[] = {{4096, 4096}, {4096, 6144}, {-2048, 6144}, {-4096, 2048}, {-16384, -6144}, {4096, -6144}};
  for (const sStep& s : steps) {
    delta(s.mDelta);
    EXPECT_EQ(DA()->GetAttenuation(), s.mAttenuation) << "after " << s.mDelta;
    // Subscribers hear the resulting clamped attenuation on 4096, not the delta.
    EXPECT_EQ(WordAt(Other()->Received(4096).back().mPayload, 0), GainToUWORD(s.mAttenuation));
    EXPECT_EQ(Coefficient(), S3d24(GAIN(s.mAttenuation - 3082)));
  }
  EXPECT_EQ(DA()->GetBaseAttenuation(), -10240);
  EXPECT_EQ(Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL))
      << "deltas leave the changed flag";
  // Without a new base the next delta would give -10240 + 256 = -9984, clamped to -6144.
  Send(DA(), 4096, Code(0));
  delta(256);
  EXPECT_EQ(DA()->GetAttenuation(), 256) << "a set attenuation is the new base";
}

TEST_F(DigitalAttenuatorTest, StatusBlocks) {
  Create();
  Send(DA(), 4096, Code(-1280));
  Send(DA(), 4097, Byte(1));
  EXPECT_EQ(Status(DA()), Bytes({1, 0xFB, 0x00, 1, 0, 0, 0}));

  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) Subscribe(DA(), m, Other());
  Send(DA(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  SetStatus(-1280, 1, 0);
  EXPECT_TRUE(Other()->Received().empty()) << "an identical status informs nobody";
  // The reply method tells whether anything was set since tracking began, even if the values came
  // out equal.
  EXPECT_EQ(Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK))
      << "but marks the object changed";

  SetStatus(512, 0, 1);
  EXPECT_EQ(Coefficient(), 0u);
  // All four methods are informed once, although compensation did not change.
  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) EXPECT_EQ(Other()->Received(m).size(), 1u) << m;
  EXPECT_EQ(Status(DA()), Bytes({1, 0x02, 0x00, 0, 1, 0, 0}));

  cTraceCapture traces;
  Send(DA(), M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(traces.Contains("Mismatched version numbers"));
  Send(DA(), M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 0, 0}));
  EXPECT_TRUE(traces.Contains("status version 1 of 4 bytes refused"));
  DA()->SetRecallFilter(true);
  SetStatus(0, 0, 0, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED);
  EXPECT_EQ(Status(DA()), Bytes({1, 0x02, 0x00, 0, 1, 0, 0})) << "nothing from bad, short or filtered blocks";
  // The recall filter is still set here; it holds back the IF_NOT_SAFED method but not the plain
  // one.
  SetStatus(0, 0, 0);
  EXPECT_EQ(Status(DA()), Bytes({1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DigitalAttenuatorTest, ChangeTrackingAnswersFailUntilSomethingChanges) {
  Create();
  Send(DA(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  EXPECT_EQ(Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  Send(DA(), 4098, Byte(1));
  sRecordedMessage reply = Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE);
  EXPECT_EQ(reply.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(reply.mPayload, Bytes({1, 0, 0, 0, 1, 0, 0}));
  // Sending 1 again clears the changed flag and starts a new tracking period.
  Send(DA(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  EXPECT_EQ(Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  // With tracking off the request is answered OK with no change needed.
  Send(DA(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(0));
  EXPECT_EQ(Request(DA(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
}

TEST_F(DigitalAttenuatorTest, DefaultsResetAndMIDITrim) {
  Create();
  Send(DA(), 4096, Code(1536));
  Send(DA(), 4097, Byte(1));
  Send(DA(), 4099, Byte(1));
  Send(DA(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(DA()->GetAttenuation(), 0);
  EXPECT_FALSE(DA()->GetPhase());
  EXPECT_TRUE(DA()->GetCompensationEnabled()) << "defaults keep the compensation switch";
  EXPECT_EQ(Coefficient(), 0x0404DE60u);
  mDriver->Reset();
  EXPECT_FALSE(DA()->GetCompensationEnabled());

  Subscribe(DA(), 4096, Other());
  // MIDITrim takes the coded word, not the signed gain, and informs subscribers of 4096 as a
  // message would.
  mDriver->MIDITrim(GainToUWORD(-2560));
  Drain();
  EXPECT_EQ(DA()->GetAttenuation(), -2560);
  EXPECT_EQ(mDriver->GetTrim(), GainToUWORD(-2560));
  EXPECT_EQ(Coefficient(), S3d24(-2560 - 3082));
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(WordAt(Other()->Received(4096)[0].mPayload, 0), GainToUWORD(-2560));
}

TEST_F(DigitalAttenuatorTest, StoredSettingIsWrittenAtStartAndTheBaseRebuilt) {
  Create();
  Send(DA(), 4096, Code(3072));
  Send(DA(), 4097, Byte(1));
  Send(DA(), 4099, Byte(1));
  mDriver.reset();
  ReopenStorage();
  // Marks the log position so that writes made before the restart are not counted; the start
  // itself must cause exactly one write, already with the stored gain and phase.
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Create();
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, ADDRESS, before), std::vector<ULONG>({S3d24(3072 - 3082, true)}));
  EXPECT_EQ(DA()->GetBaseAttenuation(), 3072);
  // Deltas are ignored while compensation is off, so reaching 3072 - 1024 = 2048 also shows that
  // the switch was restored from storage.
  Send(DA(), 256, Word(UWORD(SWORD(-1024))));
  EXPECT_EQ(DA()->GetAttenuation(), 2048);

  // Sync of a new subscriber.
  for (VX_NET_DATA_SCALE m : {4096u, 4097u, 4098u, 4099u}) Subscribe(DA(), m, Other(), true);
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Code(2048));
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(1));
  EXPECT_EQ(Other()->Received(4098).back().mPayload, Byte(0));
  EXPECT_EQ(Other()->Received(4099).back().mPayload, Byte(1));

  mDriver.reset();
  ReopenStorage();
  Create(true);
  EXPECT_EQ(DA()->GetAttenuation(), 0) << "the defaults flag ignores the stored setting";
  EXPECT_FALSE(DA()->GetCompensationEnabled());
  EXPECT_EQ(Coefficient(), 0x0404DE60u);
}

}  // namespace
