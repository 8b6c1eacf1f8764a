// "Output Socket Polarity": parameters, status, reset, the safe flag, storage, and the
// re-patch of the output in the channel map.
#include <gtest/gtest.h>

#include "ChannelMapper/OutputPolarity.h"
#include "Support/ChannelFixture.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "TraceCapture.h"


namespace {

class OutputPolarityTest : public cChannelFixture {
protected:
  // The configuration must exist before Create(), because the mapper is built on it. The number of
  // zones in use is set first for the same reason.
  void SetUp() override {
    cChannelFixture::SetUp();
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(16);
    Create(false);
  }
  // The mapper goes first, then links still waiting in the system builder are aborted, and only
  // then do the configuration and the fixture's own objects go.
  void TearDown() override {
    mMapper.reset();
    gSystemBuilder->AbortAllLinksAndExitbusy();
    mConfiguration.reset();
    cChannelFixture::TearDown();
  }
  // Unlike a plain reset with a new object, this deletes the old mapper before building the next,
  // so two mappers never share the storage or the object names. The flag picks 64 channels instead
  // of 32.
  void Create(bool vosker) {
    mMapper.reset();
    const UBYTE channels = vosker ? 64 : 32;
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, &mAudioCore, channels, channels, vosker,
                                     EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
    Drain();
  }
  cOutputPolarity* Polarity() const { return mMapper->GetOutputPolarity(); }
  UWORD P(cChannelMapper::eChannelMapperPorts port) const { return mMapper->GetChannelMapIndex(port); }
  RouterStructures::sChannelMap At(UWORD position) const { return mMapper->GetChannelMapEntry(position); }
  // A status block: version, then the 268 flags with those listed set.
  static std::vector<UBYTE> StatusWith(std::initializer_list<int> set, UBYTE version = 1) {
    // Flag n belongs to method 4096 + n: 0 to 11 are the local outputs, 12 to 139 the QW port and
    // 140 to 267 the IO module. With the version byte in front that makes 269 bytes.
    std::vector<UBYTE> status(269, 0);
    status[0] = version;
    for (int flag : set) status[1 + flag] = 1;
    return status;
  }
  // Parameter informs the probe received, as (method, value).
  std::vector<std::pair<int, int>> Informs(cRecordingObject* probe, size_t from = 0) {
    std::vector<std::pair<int, int>> out;
    const auto received = probe->Received();
    for (size_t k = from; k < received.size(); ++k) {
      const sRecordedMessage& m = received[k];
      // 4096 to 4363 are the 268 flags. Empty payloads are skipped because the first byte is read
      // as the value.
      if (m.mMethod >= 4096 && m.mMethod < 4364 && !m.mPayload.empty()) out.emplace_back(m.mMethod, m.mPayload[0]);
    }
    return out;
  }
  void SubscribeAll(cRecordingObject* probe) {
    // The first and last method of each of the three groups, plus 4237, so a range that is off by
    // one would show.
    for (int method : {4096, 4107, 4108, 4235, 4236, 4237, 4363}) Subscribe(Polarity(), VX_NET_DATA_SCALE(method), probe);
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
};

TEST_F(OutputPolarityTest, FirstStartIsNormalPolarityAndTheSafeFlagIsSet) {
  EXPECT_STREQ(Polarity()->GetName(), "Output Socket Polarity");
  EXPECT_EQ(Handle("Output Socket Polarity"), Polarity()->GetHandle());
  EXPECT_EQ(Handle("Channel Mapper"), mMapper->GetHandle());
  EXPECT_EQ(Status(Polarity()), StatusWith({}));
  EXPECT_TRUE(Polarity()->GetRecallFilter());
  EXPECT_EQ(SyncValue(Polarity(), 4363), Byte(0));
}

// (method) -> map position whose invert flag it sets.
TEST_F(OutputPolarityTest, ParameterSetsReinvertTheirOutput) {
  struct sCase {
    bool mVosker;
    int mMethod;
    cChannelMapper::eChannelMapperPorts mPort;
    int mOutput;
  } cases[] = {
      {false, 4096, cChannelMapper::PORT_LOCAL_OUTPUTS, 0},
      {false, 4107, cChannelMapper::PORT_LOCAL_OUTPUTS, 11},
      {false, 4236, cChannelMapper::PORT_IO_MODULE, 0},
      {true, 4108 + 127, cChannelMapper::PORT_QW, 127},
      {true, 4236 + 127, cChannelMapper::PORT_IO_MODULE, 127},
  };
  for (const sCase& c : cases) {
    Create(c.mVosker);
    // Subscribed again in every round, because Create() has replaced the object that held the
    // earlier links.
    SubscribeAll(Other());
    const size_t probeMark = Probe()->ReceivedCount();
    const size_t otherMark = Other()->ReceivedCount();
    const UWORD position = UWORD(P(c.mPort) + c.mOutput);
    // Read before the message, since the expected index is relative: the negated entry directly
    // follows the normal one.
    const UWORD coefficient = At(position).mCoefficientIndex;
    Send(Polarity(), VX_NET_DATA_SCALE(c.mMethod), Byte(1));
    EXPECT_EQ(At(position).mInvert, 1) << c.mMethod;
    EXPECT_EQ(At(position).mCoefficientIndex, coefficient + 1) << "the negated entry, " << c.mMethod;
    EXPECT_EQ(Informs(Other(), otherMark), (std::vector<std::pair<int, int>>{{c.mMethod, 1}})) << "passed on";
    EXPECT_TRUE(Informs(Probe(), probeMark).empty()) << "no echo to the sender";
    EXPECT_EQ(SyncValue(Polarity(), VX_NET_DATA_SCALE(c.mMethod)), Byte(1));
    // Besides testing the way back, this clears the flag in storage, which the mapper of the next
    // round reads again.
    Send(Polarity(), VX_NET_DATA_SCALE(c.mMethod), Byte(0));
    EXPECT_EQ(At(position).mInvert, 0) << c.mMethod;
  }
}

// The negated entry of an input's pair starts at -1.0, so inverting an output fed from
// an input at 0 dB takes effect.
TEST_F(OutputPolarityTest, InvertingAnOutputFedFromAnInputUsesTheNegatedTrim) {
  // The last argument asks for inversion. Entries 8 and 9 are the pair of this input, +1.0 and
  // -1.0, and the output must point at the second.
  mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 3), 0, 0, true);
  EXPECT_EQ(At(0).mCoefficientIndex, 9);
  EXPECT_EQ(mMapper->GetCoefficient(9), -cChannelMapper::UNITY);
  EXPECT_EQ(mMapper->GetCoefficient(8), cChannelMapper::UNITY);
}

TEST_F(OutputPolarityTest, StatusInformsOnlyTheFlagsThatChanged) {
  SubscribeAll(Other());
  // Flags 0, 139 and 140 touch all three groups and both sides of the border between the last two.
  // They correspond to methods 4096, 4235 and 4236.
  Send(Polarity(), M_ALL_SET_CURRENT_STORE, StatusWith({0, 12 + 127, 140}));
  EXPECT_EQ(Informs(Other()), (std::vector<std::pair<int, int>>{{4096, 1}, {4235, 1}, {4236, 1}}));
  EXPECT_EQ(Status(Polarity()), StatusWith({0, 12 + 127, 140}));
  EXPECT_EQ(At(0).mInvert, 1);
  EXPECT_EQ(At(P(cChannelMapper::PORT_IO_MODULE)).mInvert, 1);

  const size_t mark = Other()->ReceivedCount();
  // Taking the changes also empties the list, so the check after the second status sees only what
  // that status caused.
  const auto changes = TakeMapperChanges(*mMapper).mMap.size();
  EXPECT_GT(changes, 0u);
  Send(Polarity(), M_ALL_SET_CURRENT_STORE, StatusWith({0, 12 + 127, 140}));
  EXPECT_TRUE(Informs(Other(), mark).empty()) << "equal status";
  EXPECT_TRUE(TakeMapperChanges(*mMapper).mMap.empty()) << "nothing re-patched";

  // One byte short, with flag 1 set. Had any part been applied, flag 1 would show up in the status
  // below.
  std::vector<UBYTE> shortStatus = StatusWith({1});
  shortStatus.pop_back();
  struct sBad {
    std::vector<UBYTE> mStatus;
    const char* mText;
  } bad[] = {
      {StatusWith({1}, 2), "Version number mismatch"},
      {shortStatus, "Output Socket Polarity"},
      {{}, "Output Socket Polarity"},
  };
  for (const sBad& b : bad) {
    cTraceCapture traces;
    Send(Polarity(), M_ALL_SET_CURRENT_STORE, b.mStatus);
    EXPECT_TRUE(traces.Contains(b.mText)) << b.mStatus.size();
    EXPECT_EQ(Status(Polarity()), StatusWith({0, 12 + 127, 140})) << "refused whole";
  }
}

TEST_F(OutputPolarityTest, SafeFlagGuardsMethod14Only) {
  // The filter is set from the first start, so this status has no effect until the filter is
  // cleared.
  Send(Polarity(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusWith({3}));
  EXPECT_EQ(Status(Polarity()), StatusWith({})) << "safe from the start";
  mMapper->SetOutputPolarityRecallFilter(false);
  Send(Polarity(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusWith({3}));
  EXPECT_EQ(Status(Polarity()), StatusWith({3}));
  mMapper->SetOutputPolarityRecallFilter(true);
  // An all-clear status would erase flag 3 if it got through, so the unchanged flag proves the
  // filter is back.
  Send(Polarity(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusWith({}));
  EXPECT_EQ(Status(Polarity()), StatusWith({3}));
  Send(Polarity(), M_ALL_SET_CURRENT_STORE, StatusWith({}));
  EXPECT_EQ(Status(Polarity()), StatusWith({})) << "method 10 always applies";
}

TEST_F(OutputPolarityTest, ResetInformsSetFlagsAndEveryPortBOutput) {
  // Sets one flag in each of the first two groups and none in the IO module.
  Send(Polarity(), 4096 + 2, Byte(1));
  Send(Polarity(), 4108 + 5, Byte(1));
  for (int k = 0; k < 128; ++k) Subscribe(Polarity(), VX_NET_DATA_SCALE(4236 + k), Other());
  // 4096 and 4108 are subscribed although their flags are clear. They must stay silent, because in
  // these two groups a reset informs only flags that were set.
  for (int method : {4096, 4098, 4108, 4113}) Subscribe(Polarity(), VX_NET_DATA_SCALE(method), Other());
  const size_t mark = Other()->ReceivedCount();
  Send(Polarity(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  const auto informs = Informs(Other(), mark);
  // 2 flags that were set plus all 128 of the IO module, which are informed whether set or not.
  // The assertion also guards the fixed indices up to 129 below.
  ASSERT_EQ(informs.size(), 130u);
  EXPECT_EQ(informs[0], std::make_pair(4098, 0));
  EXPECT_EQ(informs[1], std::make_pair(4113, 0));
  EXPECT_EQ(informs[2], std::make_pair(4236, 0));
  EXPECT_EQ(informs[129], std::make_pair(4363, 0));
  EXPECT_EQ(Status(Polarity()), StatusWith({}));
}

TEST_F(OutputPolarityTest, BadParameterMessagesAreDropped) {
  cTraceCapture traces;
  Send(Polarity(), 4100, {});
  EXPECT_EQ(Status(Polarity()), StatusWith({}));
  EXPECT_FALSE(traces.Lines().empty());
  Send(Polarity(), 4100, Byte(7));  // any non-zero byte inverts
  // Method 4100 is flag 4, and the 7 is reported as 1: the status carries a plain flag, not the
  // byte received.
  EXPECT_EQ(Status(Polarity()), StatusWith({4}));
}

TEST_F(OutputPolarityTest, FlagsSurviveARestartAndPatchTheMap) {
  Send(Polarity(), 4096 + 5, Byte(1));
  // The mapper was built on the storage that is reopened next, so it has to be gone by then.
  mMapper.reset();
  ReopenStorage();
  Create(false);
  EXPECT_EQ(Status(Polarity()), StatusWith({5}));
  EXPECT_EQ(At(5).mInvert, 1) << "patched with the stored flag";
  // A neighbouring output stays normal, so the stored flag was applied to its own position only.
  EXPECT_EQ(At(4).mInvert, 0);
}

}  // namespace
