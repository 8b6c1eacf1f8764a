// Inserts: the send, return and bypass words of every case, the muted four-tick
// transition, status blocks of both versions, reset, and the intermediate's links.
#include <gtest/gtest.h>

#include "Support/ChannelFixture.h"
#include "Inserts/Insert.h"
#include "TraceCapture.h"

namespace {

// Channels count from 0 here while object names count from 1, so 9 is "Input Channel 10". The
// three addresses below are where the expected words must land.
const UBYTE CHANNEL = 9;
const UWORD SEND = cFPGAInputProc::GetInsertSend1ParameterAddress(CHANNEL);
const UWORD RETURN = cFPGAInputProc::GetInsertReturn1ParameterAddress(CHANNEL);
const UWORD BYPASS = cFPGAInputProc::GetInsertBypass1ParameterAddress(CHANNEL);

class InsertTest : public cChannelFixture {
protected:
  // The intermediate goes before the two inserts it names, and both inserts go while the storage
  // and input processor they were given still exist.
  void TearDown() override {
    mIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
  }
  // The caller owns the returned driver. Its three addresses are derived from the channel, so a
  // second driver on CHANNEL + 1 writes to different words than the first.
  cInsertDriver* NewDriver(const char* name, UBYTE channel, bool defaults = false) {
    return new cInsertDriver(name, *mStorage, mInputProc.get(), cFPGAInputProc::GetInsertSend1ParameterAddress(channel),
                             cFPGAInputProc::GetInsertReturn1ParameterAddress(channel),
                             cFPGAInputProc::GetInsertBypass1ParameterAddress(channel), defaults);
  }
  // No tick runs here, so the start-up transition is still ahead when this returns. reset() builds
  // the new driver before deleting the old one, which is why the restart test empties mDriver
  // first.
  void Create(bool defaults = false) {
    mDriver.reset(NewDriver("Insert 1, Input Channel 10", CHANNEL, defaults));
    Drain();
  }
  // Runs the start-up transition to its end.
  void Settle() { Tick(4); }
  cInsertNetObject* Insert() const { return mDriver->GetInsert(); }
  // The insert's writes per tick, for count ticks.
  std::vector<std::vector<sWordWrite>> WritesPerTick(int count) {
    // One inner list per tick, empty when that tick wrote nothing, so a test can check the silent
    // ticks as well as the busy ones.
    std::vector<std::vector<sWordWrite>> out;
    for (int k = 0; k < count; ++k) {
      // The log position is taken again before each tick; otherwise a later entry would also hold
      // the writes of the earlier ticks.
      const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
      Tick();
      out.push_back(WritesFrom(FDSP_INPUT_PROCESSOR, before));
    }
    return out;
  }

  std::unique_ptr<cInsertDriver> mDriver;
  std::unique_ptr<cInsertDriver> mPartner;
  tOwned<cInsertIntermediate> mIntermediate;
};

// Calls SetBypassAndLevel directly, without ticks, so the words appear at once and no transition
// mute comes before them. The comparison covers order too. Unassigned or bypassed, the return is
// silenced before the bypass path opens; with the insert active, return and send are set before
// the bypass path closes.
TEST_F(InsertTest, CoefficientsInTheirOrder) {
  Create();
  // A true zero, unlike the -64 dB word that the transition writes on its first tick.
  const ULONG MUTED = 0;
  // Only assigned without bypass puts the insert in the path. The send word follows the mode in
  // both groups: mode 2 gives 0x107A2130 whether the insert is bypassed or active. A mode outside
  // 0 to 2 has no level words: mode 3 while muted leaves out the send, and mode 7 while active
  // leaves out both return and send, so only the bypass word remains.
  struct sCase {
    bool mAssigned;
    bool mBypass;
    ULONG mMode;
    std::vector<sWordWrite> mWrites;
  } cases[] = {
      {false, false, 0, {{RETURN, MUTED}, {BYPASS, 0x10000000}, {SEND, 0x40000000}}},
      {true, true, 1, {{RETURN, MUTED}, {BYPASS, 0x10000000}, {SEND, 0x40000000}}},
      {false, true, 2, {{RETURN, MUTED}, {BYPASS, 0x10000000}, {SEND, 0x107A2130}}},
      {false, false, 3, {{RETURN, MUTED}, {BYPASS, 0x10000000}}},
      {true, false, 0, {{RETURN, 0x04000000}, {SEND, 0x40000000}, {BYPASS, 0}}},
      {true, false, 1, {{RETURN, 0x02763B30}, {SEND, 0x40000000}, {BYPASS, 0}}},
      {true, false, 2, {{RETURN, 0x09D8ECD0}, {SEND, 0x107A2130}, {BYPASS, 0}}},
      {true, false, 7, {{BYPASS, 0}}},
  };
  for (const sCase& c : cases) {
    const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
    mDriver->SetBypassAndLevel(c.mAssigned, c.mBypass, eInsertLevelMode(c.mMode));
    EXPECT_EQ(WritesFrom(FDSP_INPUT_PROCESSOR, before), c.mWrites)
        << "assigned " << c.mAssigned << " bypass " << c.mBypass << " mode " << c.mMode;
  }
  // With a null input processor both calls must return without writing. The processor's count of
  // applied writes is compared, because the addresses 1, 2 and 3 belong to no insert of this test.
  cInsertDriver silent("Insert Without Processor", *mStorage, nullptr, 1, 2, 3, false);
  const size_t before = mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied;
  silent.SetBypassAndLevel(true, false, INSERT_LEVEL_DIGITAL);
  silent.MuteReturn(0);
  EXPECT_EQ(mDSP->GetCounters(FDSP_INPUT_PROCESSOR).mApplied, before);
}

TEST_F(InsertTest, StartUpMutesOnTheFirstTickAndAppliesTheStoredSettingOnTheFourth) {
  Create();
  // -64 dB in steps of 1/256 dB: -64 x 256 = -16384.
  const ULONG mute = S3d24(-16384);
  // A fifth tick is run to show that the transition ends after the fourth and does not write its
  // words again.
  auto ticks = WritesPerTick(5);
  EXPECT_EQ(ticks[0], std::vector<sWordWrite>({{RETURN, mute}, {BYPASS, mute}}));
  EXPECT_TRUE(ticks[1].empty());
  EXPECT_TRUE(ticks[2].empty());
  EXPECT_EQ(ticks[3], std::vector<sWordWrite>({{RETURN, 0}, {BYPASS, 0x10000000}, {SEND, 0x40000000}}))
      << "unassigned after a restart";
  EXPECT_TRUE(ticks[4].empty());
}

// The assignment is reported to subscribers before any tick, while the audio words follow the
// transition: mute on the first tick, final words on the fourth.
TEST_F(InsertTest, AssigningMutesThenAppliesThreeTicksLater) {
  Create();
  Settle();
  Subscribe(Insert(), 4096, Other());
  mDriver->AssignInsert(true, false);
  Drain();
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(Other()->Received(4096)[0].mPayload, Byte(1));
  auto ticks = WritesPerTick(4);
  EXPECT_EQ(ticks[0].size(), 2u) << "-64 dB on return and bypass";
  EXPECT_EQ(ticks[3], std::vector<sWordWrite>({{RETURN, 0x04000000}, {SEND, 0x40000000}, {BYPASS, 0}}));

  // Digital-forced uses the "Digital" level whatever the stored mode.
  Send(Insert(), 4098, Byte(2));
  Settle();
  EXPECT_EQ(InputWord(RETURN), 0x09D8ECD0u);
  // Only the second argument differs from the earlier call. That is enough to run a new
  // transition, but no message goes out on 4096, which reports the assignment alone.
  mDriver->AssignInsert(true, true);
  Drain();
  EXPECT_EQ(Other()->Received(4096).size(), 1u) << "the assignment did not change";
  Settle();
  EXPECT_EQ(InputWord(RETURN), 0x04000000u);
  EXPECT_EQ(InputWord(SEND), 0x40000000u);
}

// Each change must start the count again, so that a burst of changes gives one mute and one final
// setting.
TEST_F(InsertTest, AFurtherChangeRestartsTheTransition) {
  Create();
  Settle();
  mDriver->AssignInsert(true, false);
  Settle();
  Send(Insert(), 4097, Byte(1));
  // Two ticks of the first transition are used up, so without a restart its final words would come
  // on the second tick measured below. The expected silence on that tick proves that the count
  // began again.
  Tick(2);
  Send(Insert(), 4097, Byte(0));
  Send(Insert(), 4097, Byte(1));
  auto ticks = WritesPerTick(5);
  EXPECT_EQ(ticks[0].size(), 2u) << "muted again";
  EXPECT_TRUE(ticks[1].empty());
  EXPECT_TRUE(ticks[2].empty());
  EXPECT_EQ(ticks[3], std::vector<sWordWrite>({{RETURN, 0}, {BYPASS, 0x10000000}, {SEND, 0x40000000}}))
      << "only the final bypass, three ticks after the last change";
  EXPECT_TRUE(ticks[4].empty());
}

// A client cannot assign an insert by writing 4096: the message is refused with a trace, the state
// stays as it was and subscribers hear nothing.
TEST_F(InsertTest, AssignmentCannotBeSetByMessage) {
  Create();
  Subscribe(Insert(), 4096, Other());
  cTraceCapture traces;
  Send(Insert(), 4096, Byte(1));
  EXPECT_TRUE(traces.Contains("Insert needs to be assigned via the channel mapper"));
  EXPECT_FALSE(Insert()->IsAssigned());
  EXPECT_TRUE(Other()->Received(4096).empty());
}

// A status is read back as version 2: version, bypass, level mode. Version 1 carried a flag in
// place of the mode, so {1, 1, 0} is taken as bypass on with mode 2 and reads back as {2, 1, 2}.
TEST_F(InsertTest, StatusBlocksOfBothVersions) {
  Create();
  Settle();
  EXPECT_EQ(Status(Insert()), Bytes({2, 0, 0}));
  struct sCase {
    std::vector<UBYTE> mBlock;
    std::vector<UBYTE> mStatus;
  } cases[] = {
      {Bytes({2, 1, 1}), Bytes({2, 1, 1})},
      {Bytes({1, 0, 1}), Bytes({2, 0, 0})},  // version 1: true is "Digital"
      {Bytes({1, 1, 0}), Bytes({2, 1, 2})},  // false is "-10 dBV"
      {Bytes({2, 0, 5}), Bytes({2, 0, 5})},  // other modes are kept as sent
  };
  for (const sCase& c : cases) {
    Send(Insert(), M_ALL_SET_CURRENT_STORE, c.mBlock);
    EXPECT_EQ(Status(Insert()), c.mStatus);
  }
  // Subscribed only after the loop, so the accepted blocks above do not count and the refused ones
  // below must leave the list empty.
  Subscribe(Insert(), 4097, Other());
  Subscribe(Insert(), 4098, Other());
  cTraceCapture traces;
  Send(Insert(), M_ALL_SET_CURRENT_STORE, Bytes({3, 1, 1}));
  EXPECT_TRUE(traces.Contains("insert version mismatch 3"));
  Send(Insert(), M_ALL_SET_CURRENT_STORE, Bytes({2, 1}));
  EXPECT_TRUE(traces.Contains("status version 2 of 2 bytes refused"));
  // The filter holds back only the method that respects it: the status stays at {2, 0, 5} from the
  // last case. The plain set further down is applied although the filter is still on.
  Insert()->SetRecallFilter(true);
  Send(Insert(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({2, 1, 1}));
  EXPECT_EQ(Status(Insert()), Bytes({2, 0, 5}));
  EXPECT_TRUE(Other()->Received().empty());
  Send(Insert(), M_ALL_SET_CURRENT_STORE, Bytes({2, 1, 1}));
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(1));
  EXPECT_EQ(Other()->Received(4098).back().mPayload, Byte(1));
  // An accepted block goes through the same muted transition as a single change, and no tick has
  // been run since, so it is still at the muting step.
  EXPECT_EQ(Insert()->GetTransitionState(), ULONG(cInsertNetObject::TRANSITION_MUTING));
}

TEST_F(InsertTest, ResetAtDefaultsDoesNothing) {
  Create();
  Settle();
  Subscribe(Insert(), 4097, Other());
  Subscribe(Insert(), 4098, Other());
  // With tracking on, a reset that wrongly counted as a change would show up in the request below,
  // which is expected to fail because there is nothing to report.
  Send(Insert(), M_CURRENT_STORE_TRACKING_CHANGES, Byte(1));
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  mDriver->Reset();
  Tick(5);
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), before);
  EXPECT_TRUE(Other()->Received().empty());
  EXPECT_EQ(Request(Insert(), M_ALL_ABSOLUTE_UPDATE_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));

  Send(Insert(), 4097, Byte(1));
  Settle();
  mDriver->Reset();
  Drain();
  EXPECT_EQ(Other()->Received(4097).back().mPayload, Byte(0));
  // The mode was already 0, yet it is reported: once a reset has something to change, it informs
  // on both methods.
  EXPECT_EQ(Other()->Received(4098).back().mPayload, Byte(0));
  auto ticks = WritesPerTick(4);
  EXPECT_EQ(ticks[3].size(), 3u);
}

TEST_F(InsertTest, StoredBypassAndModeSurviveARestartUnlessDefaultsAreAsked) {
  Create();
  Send(Insert(), 4097, Byte(1));
  Send(Insert(), 4098, Byte(2));
  // The driver must go before the storage it refers to is reopened.
  mDriver.reset();
  ReopenStorage();
  Create();
  EXPECT_TRUE(Insert()->GetBypass());
  EXPECT_EQ(Insert()->GetLevelMode(), INSERT_LEVEL_MINUS_10_DBV);
  EXPECT_FALSE(Insert()->IsAssigned());
  Settle();
  // The mode shows in the send word even though the stored bypass keeps the insert out of the
  // path.
  EXPECT_EQ(InputWord(SEND), 0x107A2130u);
  mDriver.reset();
  ReopenStorage();
  // The storage still holds bypass on and mode 2; the defaults flag must win over both.
  Create(true);
  EXPECT_FALSE(Insert()->GetBypass());
  EXPECT_EQ(Insert()->GetLevelMode(), INSERT_LEVEL_DIGITAL);
}

// Bypass and mode travel from the intermediate down to both channels of the pair. The assignment
// only travels up, and only from the first channel named.
TEST_F(InsertTest, StereoIntermediateReachesBothChannelsButAssignsOnlyItsOwn) {
  Create();
  mPartner.reset(NewDriver("Insert 1, Input Channel 11", CHANNEL + 1));
  Drain();
  // The partner is assigned before the intermediate exists, so an intermediate that took its start
  // value from the wrong channel would report true below.
  mPartner->AssignInsert(true, false);
  mIntermediate.reset(new cInsertIntermediate("Insert 1, Input Channel 10 - Intermediate",
                                              "Insert 1, Input Channel 10", "Insert 1, Input Channel 11"));
  Drain();
  EXPECT_FALSE(mIntermediate->IsAssigned()) << "synced from its own channel";
  Subscribe(mIntermediate.get(), 4096, Other());
  Subscribe(mIntermediate.get(), 4097, Other());
  Send(mIntermediate.get(), 4097, Byte(1));
  Send(mIntermediate.get(), 4098, Byte(1));
  EXPECT_TRUE(Insert()->GetBypass());
  EXPECT_TRUE(mPartner->GetInsert()->GetBypass());
  EXPECT_EQ(Insert()->GetLevelMode(), INSERT_LEVEL_ANALOGUE);
  EXPECT_EQ(mPartner->GetInsert()->GetLevelMode(), INSERT_LEVEL_ANALOGUE);
  // Two inserts took the change, but the subscriber must hear it once, not once more for each
  // channel's own report.
  EXPECT_EQ(Other()->Received(4097).size(), 1u);

  mDriver->AssignInsert(true, false);
  Drain();
  EXPECT_TRUE(mIntermediate->IsAssigned()) << "the assignment comes up from the DSP object";
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(1));
  mDriver->AssignInsert(false, false);
  Drain();
  EXPECT_FALSE(mIntermediate->IsAssigned());
  EXPECT_TRUE(mPartner->GetInsert()->IsAssigned()) << "the partner keeps its own assignment";

  // A change on the DSP object (a recall) reaches the intermediate.
  Send(Insert(), M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 0}));
  EXPECT_FALSE(mIntermediate->GetBypass());
  EXPECT_EQ(mIntermediate->GetLevelMode(), 0u);
}

}  // namespace
