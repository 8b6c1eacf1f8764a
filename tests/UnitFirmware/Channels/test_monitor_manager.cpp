// Monitor manager: listen units and points of every tap, the muted four-tick switch,
// monitor routing of the channel mapper, level and mute, sync and bad messages.
#include <gtest/gtest.h>

#include "Support/ChannelFixture.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "Monitor/MonitorManager.h"
#include "TraceCapture.h"

using namespace nMonitor;

namespace {

const UWORD LEVEL = cMonitorManagerDriver::LEVEL_COEFFICIENT;
// A function: the lookup is built during static initialisation of the core.
ULONG Unity() { return Masked(COEFF_LOOKUP.GetCoeffS1d23(0)); }
// Marks taps without a listen point. Zero can't serve for that, because 0 is a real point word for
// tap 11.
const ULONG NA = cMonitorManagerDriver::NOT_AVAILABLE;
// Turns an index among a processor's constants into the address that appears in the write log.
UWORD Constant(UWORD index) { return UWORD(FDSP_CONSTANTS_BASE + index); }

// Runs the monitor manager against a real channel mapper. Tests select a source, advance the
// ticks, and then look at three places: the level word of the monitor processor, the listen words
// of the source processor, and the monitor feed in the router map.
class MonitorTest : public cChannelFixture {
protected:
  explicit MonitorTest(bool twoMixProcessors = false) : cChannelFixture(twoMixProcessors) {}
  void SetUp() override {
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    // The mapper gets a store apart from the driver's, and it stays alive when the restart test
    // drops the driver and reopens the storage.
    mMapper.reset(new cChannelMapper(*mMapperStorage, *mConfiguration, &mAudioCore, 0, 32, false, EXPANSION_MODULE_NONE,
                                     false, AEC16_MODE_DEFAULT));
  }
  // The driver holds a pointer to the mapper, and the mapper was built on the configuration, so
  // they go in that order.
  void TearDown() override {
    mDriver.reset();
    mMapper.reset();
    mConfiguration.reset();
  }
  void Create() {
    mDriver.reset(new cMonitorManagerDriver(*mStorage, mInputProc.get(), mMixProcs.get(), nullptr, mMonitorProc.get(),
                                            mMapper.get()));
    Drain();
  }
  enum eRouting { ROUTING_SILENCE, ROUTING_INPUT_PROC, ROUTING_MIX_PROC_1, ROUTING_MIX_PROC_2, ROUTING_OTHER };
  UWORD MonitorFeed() const { return mMapper->GetChannelMapIndex(cChannelMapper::PORT_MONITOR_PROCESSOR); }
  // Marks the monitor feed with a source no routing uses, so that the next routing shows.
  void ClearRouting() {
    // Only the left entry is marked. Routings() looks there first, so port 15 still being present
    // means that no routing has been written since.
    mMapper->SetChannelMap(UWORD(MonitorFeed() + 16), RouterStructures::sChannelMap{0, 0, 0, 15, 0, 0, 0, 0});
  }
  // The monitor feed the router map holds (left at +16, right at +24); none after ClearRouting.
  std::vector<eRouting> Routings() const {
    // Reads the map back as one routing. The order of the checks matters: the marker comes first,
    // then silence, which needs both sides, and only then the ports. A real routing needs the same
    // port on both sides, element 32 on the left and 96 on the right; a half-written pair comes
    // out as ROUTING_OTHER.
    const RouterStructures::sChannelMap left = mMapper->GetChannelMapEntry(UWORD(MonitorFeed() + 16));
    const RouterStructures::sChannelMap right = mMapper->GetChannelMapEntry(UWORD(MonitorFeed() + 24));
    if (left.mPort == 15 && !left.mSilent) return {};
    if (left.mSilent && right.mSilent) return {ROUTING_SILENCE};
    if (left.mPort != right.mPort || left.mElement != 32 || right.mElement != 96) return {ROUTING_OTHER};
    switch (left.mPort) {
      case 1: return {ROUTING_INPUT_PROC};
      case 2: return {ROUTING_MIX_PROC_1};
      case 7: return {ROUTING_MIX_PROC_2};
    }
    return {ROUTING_OTHER};
  }
  cMonitorManager* Manager() const { return mDriver->GetMonitorManager(); }
  ULONG Level() { return mDSP->GetWord(FDSP_MONITOR_PROCESSOR, LEVEL); }
  size_t LevelWrites() { return WritesTo(FDSP_MONITOR_PROCESSOR, LEVEL).size(); }
  // The four bytes are tap, channel type (0 for inputs, 1 for zones), left unit and right unit.
  void Select(int tap, int type, int left, int right) { Send(Manager(), 4096, Bytes({tap, type, left, right})); }
  // Listen writes (unit 0, unit 1, point 0, point 1) of a processor, from log index first.
  std::vector<sWordWrite> ListenWrites(eFPGAProcessors processor, size_t first) {
    // Writes below the constants area are left out, so other traffic to the same processor doesn't
    // count as a listen write.
    std::vector<sWordWrite> out;
    for (const sWordWrite& w : WritesFrom(processor, first))
      if (w.mAddress >= FDSP_CONSTANTS_BASE) out.push_back(w);
    return out;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
  std::unique_ptr<cMonitorManagerDriver> mDriver;
};

TEST_F(MonitorTest, StartsFromSilenceAtTheStoredLevel) {
  Create();
  EXPECT_STREQ(Manager()->GetName(), "Monitor Manager");
  // The level is written twice during the start, both times at unity, and no zero appears in
  // between: starting does not go through the muted switch.
  EXPECT_EQ(WritesTo(FDSP_MONITOR_PROCESSOR, LEVEL), std::vector<ULONG>({Unity(), Unity()}));
  EXPECT_EQ(Routings(),
            std::vector<eRouting>({ROUTING_SILENCE}));
  EXPECT_EQ(Manager()->GetTap(), 0u);
  EXPECT_EQ(SyncValue(Manager(), 4096), Byte(0));
}

TEST_F(MonitorTest, InputTapsSwitchOnTheFourthTick) {
  Create();
  // Indexed by tap, with entry 0 unused because the loop starts at 1. Taps 10 and 14 have no
  // listen point on an input.
  const ULONG words[NUMBER_OF_SOURCE_POINTS] = {NA, 32, 96, 352, 240, 368, 912, 1376, 1056, 1392, NA, 0, 80, 80, NA};
  // Pins one encoded unit as a plain number, so the writes below don't rest entirely on the
  // function under test.
  EXPECT_EQ(EncodeListenChannel(9), 528u);
  for (int tap = 1; tap <= 14; ++tap) {
    ClearRouting();
    const size_t input = LogSize(FDSP_INPUT_PROCESSOR);
    const size_t levels = LevelWrites();
    cTraceCapture traces;
    // The right unit follows the tap while the left stays at 9, so swapped units would show in
    // nearly every round.
    Select(tap, 0, 9, tap);
    EXPECT_EQ(Level(), 0u) << "muted at once, tap " << tap;
    EXPECT_EQ(LevelWrites(), levels + 1);
    // Three ticks must leave the listen words alone and the level at zero; the fourth does the
    // switch and brings the level back. Changing the listen words earlier would let the switch be
    // heard.
    Tick(3);
    EXPECT_TRUE(ListenWrites(FDSP_INPUT_PROCESSOR, input).empty()) << tap;
    EXPECT_EQ(Level(), 0u);
    Tick();
    EXPECT_EQ(Level(), Unity()) << "restored with the new tap " << tap;
    // For inputs the feed is routed even when the tap turns out to have no listen point. Zone taps
    // behave differently.
    EXPECT_EQ(Routings(),
              std::vector<eRouting>({ROUTING_INPUT_PROC}));
    if (words[tap] == NA) {
      EXPECT_TRUE(traces.Contains("Invalid Monitor Select Type")) << tap;
      EXPECT_TRUE(ListenWrites(FDSP_INPUT_PROCESSOR, input).empty()) << tap;
    } else {
      // The whole list is compared, so the order counts as well: both units first, then both
      // points.
      EXPECT_EQ(ListenWrites(FDSP_INPUT_PROCESSOR, input),
                std::vector<sWordWrite>({{Constant(35), 528},
                                         {Constant(36), EncodeListenChannel(UBYTE(tap))},
                                         {Constant(31), words[tap]},
                                         {Constant(32), words[tap]}}))
          << "tap " << tap;
    }
  }
}

TEST_F(MonitorTest, ZoneTapsOnTheOneMixProcessor) {
  Create();
  // Zones have no listen point at taps 1 to 4, 9 and 12. The words hold for a single mix
  // processor; with two of them the same taps have other words.
  const ULONG words[NUMBER_OF_SOURCE_POINTS] = {NA, NA, NA, NA, NA, 64, 704, 2528, 2384, NA, 2224, 0, NA, 2560, 2624};
  for (int tap = 1; tap <= 14; ++tap) {
    ClearRouting();
    const size_t mix = LogSize(FDSP_MIX_PROCESSOR);
    cTraceCapture traces;
    Select(tap, 1, 2, 3);
    Tick(4);
    // Checked for valid and invalid taps alike: an error must not leave the monitor muted.
    EXPECT_EQ(Level(), Unity());
    if (words[tap] == NA) {
      EXPECT_TRUE(traces.Contains("Invalid Monitor Select Type")) << tap;
      EXPECT_TRUE(Routings().empty()) << "the error comes before the routing, tap " << tap;
      EXPECT_TRUE(ListenWrites(FDSP_MIX_PROCESSOR, mix).empty());
    } else {
      EXPECT_EQ(Routings(), std::vector<eRouting>(
                                                   {ROUTING_MIX_PROC_1}));
      // The constant indices are asked from the processor object, whereas the input test uses
      // fixed ones.
      const UWORD unit0 = Constant(MixProc1()->GetListenUnitPtr(0));
      const UWORD unit1 = Constant(MixProc1()->GetListenUnitPtr(1));
      const UWORD point0 = Constant(MixProc1()->GetListenPointPtr(0));
      const UWORD point1 = Constant(MixProc1()->GetListenPointPtr(1));
      EXPECT_EQ(ListenWrites(FDSP_MIX_PROCESSOR, mix),
                std::vector<sWordWrite>({{unit0, EncodeListenChannel(2)},
                                         {unit1, EncodeListenChannel(3)},
                                         {point0, words[tap]},
                                         {point1, words[tap]}}))
          << "tap " << tap;
    }
  }
}

class TwoProcessorMonitorTest : public MonitorTest {
protected:
  // Has the fixture set up both mix processors, which changes the processor and the word of a zone
  // tap.
  TwoProcessorMonitorTest() : MonitorTest(true) {}
};

TEST_F(TwoProcessorMonitorTest, ZoneTapsPickTheirMixProcessor) {
  Create();
  struct sCase {
    int mTap;
    bool mProcessor2;
    // Taps 5, 6 and 10 are taken from the first mix processor, the others from the second. The
    // taps missing here have no listen point for zones.
    ULONG mWord;
  } cases[] = {{5, false, 48},  {6, false, 688}, {7, true, 320},  {8, true, 176},
               {10, false, 2208}, {11, true, 0},   {13, true, 352}, {14, true, 416}};
  for (const sCase& c : cases) {
    ClearRouting();
    const eFPGAProcessors processor = c.mProcessor2 ? FDSP_MIX_2_PROCESSOR : FDSP_MIX_PROCESSOR;
    const eFPGAProcessors other = c.mProcessor2 ? FDSP_MIX_PROCESSOR : FDSP_MIX_2_PROCESSOR;
    const size_t first = LogSize(processor);
    const size_t untouched = LogSize(other);
    Select(c.mTap, 1, 0, 1);
    Tick(4);
    EXPECT_EQ(Routings(), std::vector<eRouting>(
                                                 {c.mProcessor2 ? ROUTING_MIX_PROC_2
                                                                : ROUTING_MIX_PROC_1}))
        << c.mTap;
    auto writes = ListenWrites(processor, first);
    // Stops the test before writes[2] and writes[3] are read from a list that is too short.
    ASSERT_EQ(writes.size(), 4u) << c.mTap;
    EXPECT_EQ(writes[2].mValue, c.mWord) << c.mTap;
    EXPECT_EQ(writes[3].mValue, c.mWord) << c.mTap;
    // The log of the other processor is compared from its own starting index, so a word sent to
    // both would fail.
    EXPECT_TRUE(ListenWrites(other, untouched).empty()) << c.mTap;
  }
}

TEST_F(MonitorTest, SameSourceAgainDoesNothing) {
  Create();
  Select(3, 0, 4, 5);
  Tick(4);
  const size_t levels = LevelWrites();
  const size_t input = LogSize(FDSP_INPUT_PROCESSOR);
  Subscribe(Manager(), 4096, Other());
  Select(3, 0, 4, 5);
  // One tick more than a switch needs, so a switch wrongly started would have finished and left
  // its writes.
  Tick(5);
  EXPECT_EQ(LevelWrites(), levels) << "no mute dip";
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), input);
  EXPECT_EQ(Other()->Received(4096).size(), 1u) << "the message is still forwarded";
}

TEST_F(MonitorTest, AFurtherChangeRestartsTheWait) {
  Create();
  Select(2, 0, 0, 1);
  // Stops halfway through the first wait. After the second selection three more ticks make five in
  // all, enough for the first switch had its count kept running, yet nothing may be written until
  // the fourth tick after the second selection.
  Tick(2);
  const size_t input = LogSize(FDSP_INPUT_PROCESSOR);
  Select(6, 0, 0, 1);
  Tick(3);
  EXPECT_TRUE(ListenWrites(FDSP_INPUT_PROCESSOR, input).empty());
  Tick();
  auto writes = ListenWrites(FDSP_INPUT_PROCESSOR, input);
  ASSERT_EQ(writes.size(), 4u);
  // 912 is the input word of tap 6. The words of tap 2 never reach the processor.
  EXPECT_EQ(writes[2].mValue, 912u) << "only the last tap";
}

TEST_F(MonitorTest, OffAndInvalidSources) {
  Create();
  // A real source comes first, so that switching off has something to change.
  Select(6, 0, 1, 2);
  Tick(4);
  ClearRouting();
  Subscribe(Manager(), 4096, Other());
  // Off is sent as a single byte, without type or units. It waits four ticks like any other
  // change, so the marker must survive the first three.
  Send(Manager(), 4096, Byte(0));
  Tick(3);
  EXPECT_TRUE(Routings().empty());
  Tick();
  EXPECT_EQ(Routings(),
            std::vector<eRouting>({ROUTING_SILENCE}));
  EXPECT_EQ(Manager()->GetChannelType(), ULONG(MONITOR_CHANNEL_NONE));
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(0));
  EXPECT_EQ(SyncValue(Manager(), 4096), Byte(0));

  cTraceCapture traces;
  // Tap 20 lies outside the table. It is accepted as a message and fails only when the switch is
  // carried out, hence the ticks before the trace is checked.
  Send(Manager(), 4096, Byte(20));
  Tick(4);
  EXPECT_TRUE(traces.Contains("Unknown Channel Type"));
  EXPECT_EQ(SyncValue(Manager(), 4096), Byte(0)) << "an invalid tap reports as off";
  // The next case expects the same text, so the earlier trace must not satisfy it.
  traces.Clear();
  Select(3, 5, 0, 0);
  Tick(4);
  EXPECT_TRUE(traces.Contains("Unknown Channel Type"));
  EXPECT_EQ(Level(), Unity()) << "the level comes back anyway";
  // A valid tap with an unknown type is reported back just as it was sent, unlike the invalid tap
  // above.
  EXPECT_EQ(SyncValue(Manager(), 4096), Bytes({3, 5, 0, 0}));

  traces.Clear();
  const size_t before = LevelWrites();
  // Three malformed messages: a source of three bytes, which is neither the short form nor the
  // full four, a level of one byte and an empty mute. Each must leave one trace, no level write
  // and the tap at 3.
  Send(Manager(), 4096, Bytes({3, 0, 1}));
  Send(Manager(), 4097, Byte(1));
  Send(Manager(), 4098, {});
  EXPECT_EQ(traces.Count("dropped"), 3);
  EXPECT_EQ(LevelWrites(), before);
  EXPECT_EQ(Manager()->GetTap(), 3u);

  Manager()->ClearAllMonitorSource();
  Drain();
  EXPECT_EQ(Manager()->GetTap(), 0u);
  // Clearing leaves the channel type at input, whereas an off message sets it to none. Both inform
  // a single zero byte.
  EXPECT_EQ(Manager()->GetChannelType(), ULONG(MONITOR_CHANNEL_INPUT));
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(0));
}

TEST_F(MonitorTest, LevelAndMute) {
  Create();
  Subscribe(Manager(), 4097, Other());
  struct sCase {
    GAIN mLevel;
    int mMute;
    ULONG mExpected;
  } cases[] = {{-1536, 0, Masked(COEFF_LOOKUP.GetCoeffS1d23(-1536))},
               {GAIN_OFF, 0, 0},
               {0, 1, 0},
               {1280, 0, Masked(COEFF_LOOKUP.GetCoeffS1d23(1280))}};
  for (const sCase& c : cases) {
    Send(Manager(), 4098, Byte(c.mMute));
    Send(Manager(), 4097, Code(c.mLevel));
    EXPECT_EQ(Level(), c.mExpected) << c.mLevel << " mute " << c.mMute;
  }
  EXPECT_TRUE(Other()->Received(4097).empty()) << "level changes are not forwarded";
  Select(4, 0, 0, 0);
  EXPECT_EQ(Level(), 0u);
  // Sent while the selection above still holds the level at zero. A level message doesn't wait for
  // the switch, so -3 dB appears at once.
  Send(Manager(), 4097, Code(-768));
  EXPECT_EQ(Level(), Masked(COEFF_LOOKUP.GetCoeffS1d23(-768))) << "written at once, even during the wait";

  // The driver goes before its storage is reopened. The mapper stays, and its feed is marked again
  // for the new driver.
  mDriver.reset();
  ReopenStorage();
  ClearRouting();
  Create();
  EXPECT_EQ(Level(), Masked(COEFF_LOOKUP.GetCoeffS1d23(-768))) << "the level survives a restart";
  EXPECT_EQ(Manager()->GetTap(), 0u) << "the source does not";
  EXPECT_EQ(SyncValue(Manager(), 4097), Code(-768));
  EXPECT_EQ(SyncValue(Manager(), 4098), Byte(0));
}

}  // namespace
