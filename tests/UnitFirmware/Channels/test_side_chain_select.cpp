// Side-chain selects: the self-keyed test, patches through the real channel mapper and the
// fall-back when a source cannot be used, the flag-memory bits of the input processor,
// the subscribers of a refused source, statuses, stereo changes, restart, and the
// intermediate linked to one select or both of a pair.
#include <gtest/gtest.h>

#include "ChannelMapper/ChannelMap.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

// These match the bit numbers 2 and 3 that Add hands to each driver, so a flag word reads 4 for
// stereo, 8 for self-keyed and 12 for both.
const UWORD STEREO_BIT = 1u << 2;
const UWORD SELF_KEYED_BIT = 1u << 3;
const UBYTE ZONES_IN_USE = 8;

// The channel counts from 0 and the text from 1: Name(4) ends in "Input Channel 05". The
// intermediate is given the same texts to find its selects, so both uses must go through this
// function.
std::string Name(UWORD channel) {
  char text[64];
  std::snprintf(text, sizeof(text), "Compressor side chain, Input Channel %02d", channel + 1);
  return text;
}

class SideChainSelectTest : public cChannelFixture {
protected:
  void SetUp() override {
    mConfiguration.reset(new cMixerConfiguration(32, 32));
    mConfiguration->SetZonesInUse(ZONES_IN_USE);
    mConfiguration->SetInputPairStereo(2, true);  // inputs 4 and 5 (from 0)
    mMapper.reset(new cChannelMapper(*mMapperStorage, *mConfiguration, nullptr, 32, 32, false,
                                     EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
    Drain();
  }
  // Users go before what they use: the selects were given the mapper's pointer, and the mapper a
  // reference to the configuration.
  void TearDown() override {
    mIntermediate.reset();
    mSelects.clear();
    mMapper.reset();
    mConfiguration.reset();
  }
  // The compressor select of an input (stereo bit 2, self-keyed bit 3).
  cSideChainSelect* Add(UWORD channel, bool stereo = false, bool reset = false) {
    // The vector owns the driver, and the returned select is reached through it, so the pointer is
    // good until mSelects is cleared. Growing the vector moves only the unique_ptrs, so selects
    // returned earlier stay valid.
    mSelects.emplace_back(new cSideChainSelectDriver(Name(channel).c_str(), mMapper.get(), AUDIO_CHANNEL_INPUT, channel,
                                                     stereo, true, *mStorage, mInputProc.get(), 2, 3, reset));
    Drain();
    return mSelects.back()->GetSideChainSelect();
  }
  static UWORD FlagAddress(UWORD channel) { return UWORD(FDSP_FLAGS_BASE + channel); }
  ULONG Flags(UWORD channel) { return DSPWord(FDSP_INPUT_PROCESSOR, FlagAddress(channel)); }
  static tBytes Source(const cSideChainSelect* select) {
    return Bytes({int(select->GetSourceType()), select->GetSourceNumber()});
  }
  // The compressor key inputs of a channel in the router map: (port, element) twice.
  std::vector<int> KeyEntries(UWORD channel) {
    const UWORD input = mMapper->GetChannelMapIndex(cChannelMapper::PORT_INPUT_PROCESSOR);
    std::vector<int> out;
    // The two key entries of a channel lie 32 apart: channel 4 has input + 164 and input + 196. In
    // these tests input n shows as port 1, element n, and zone number n as port 7, element 320 +
    // n.
    for (UWORD offset : {160, 192}) {
      const RouterStructures::sChannelMap e = mMapper->GetChannelMapEntry(UWORD(input + offset + channel));
      out.push_back(e.mPort);
      out.push_back(e.mElement);
    }
    return out;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
  std::vector<std::unique_ptr<cSideChainSelectDriver>> mSelects;
  tOwned<cSideChainSelectIntermediate> mIntermediate;
};

TEST_F(SideChainSelectTest, SelfKeyedForTheOwnChannelAndThePairsFirst) {
  cSideChainSelect* four = Add(4, true);
  cSideChainSelect* five = Add(5, true);
  cSideChainSelect* seven = Add(7);
  EXPECT_EQ(Source(four), Bytes({0, 4}));
  EXPECT_EQ(Source(five), Bytes({0, 4})) << "a pair's defaults name its first channel";
  EXPECT_EQ(Source(seven), Bytes({0, 7}));
  struct sCase {
    cSideChainSelect* mSelect;
    UWORD mChannel;
    UBYTE mSource;
    // The two channels of a pair differ: input 4 keyed by 5 counts as a patch, while input 5 is
    // self-keyed by 4 as well as by 5.
    bool mSelfKeyed;
    std::vector<int> mEntries;  // when patched
  } cases[] = {
      {four, 4, 4, true, {}},
      {four, 4, 5, false, {1, 4, 1, 5}},  // a stereo source: the pair
      {five, 5, 4, true, {}},
      {five, 5, 5, true, {}},
      {seven, 7, 7, true, {}},
      {seven, 7, 6, false, {1, 6, 1, 6}},
      {seven, 7, 12, false, {1, 12, 1, 12}},
  };
  for (const sCase& c : cases) {
    const std::string label = std::to_string(c.mChannel) + " keyed by " + std::to_string(c.mSource);
    // Puts input 31 into the router behind the select's back. None of the cases uses it, so a
    // self-keyed case that patched anything would change the entries read next.
    mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_INPUT, UBYTE(c.mChannel), AUDIO_CHANNEL_INPUT, 31);
    const std::vector<int> untouched = KeyEntries(c.mChannel);
    const size_t log = LogSize(FDSP_INPUT_PROCESSOR);
    Send(c.mSelect, 4096, Bytes({0, c.mSource}));
    EXPECT_EQ(Source(c.mSelect), Bytes({0, c.mSource})) << label;
    const ULONG stereo = c.mSelect->IsStereo() ? STEREO_BIT : 0;
    EXPECT_EQ(Flags(c.mChannel), (c.mSelfKeyed ? SELF_KEYED_BIT : 0) | stereo) << label;
    // A source message writes the flag word twice, once per bit, even when the bits don't change,
    // as in the first case, where input 4 already runs on itself.
    EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, FlagAddress(c.mChannel), log).size(), 2u) << label;
    // A self-keyed source leaves the router as it was; otherwise both entries name the source.
    // Source 5 is half of a stereo pair, so the entries are 4 and 5, while mono source 6 fills
    // both.
    EXPECT_EQ(KeyEntries(c.mChannel), c.mSelfKeyed ? untouched : c.mEntries) << label;
  }
}

TEST_F(SideChainSelectTest, SourcesItCannotUseFallBackToTheOwnChannel) {
  cSideChainSelect* select = Add(0);
  struct sCase {
    const char* mName;
    tBytes mSource;
    // False means the select must end on its own channel, type 0 number 0. The input numbers sit
    // on the edge: 31 is the last of 32 inputs, 32 the first beyond them.
    bool mKept;
    std::vector<int> mEntries;
  } cases[] = {
      {"zone 3", Bytes({1, 2}), true, {7, 322, 7, 322}},
      {"zone 9 of 8 in use: the mapper refuses", Bytes({1, ZONES_IN_USE}), false, {}},
      {"input 41 of 32", Bytes({0, 40}), false, {}},
      {"input 33 of 32", Bytes({0, 32}), false, {}},
      {"input 32", Bytes({0, 31}), true, {1, 31, 1, 31}},
      {"another type", Bytes({2, 1}), false, {}},
  };
  for (const sCase& c : cases) {
    Send(select, 4096, Bytes({0, 9}));  // patched, not self-keyed
    ASSERT_EQ(Flags(0), 0u) << c.mName;
    const size_t log = LogSize(FDSP_INPUT_PROCESSOR);
    Send(select, 4096, c.mSource);
    EXPECT_EQ(Source(select), c.mKept ? c.mSource : Bytes({0, 0})) << c.mName;
    EXPECT_EQ(Flags(0), c.mKept ? 0u : SELF_KEYED_BIT) << c.mName;
    if (c.mKept) {
      EXPECT_EQ(KeyEntries(0), c.mEntries) << c.mName;
    }
    // The self-keyed bit goes first, then the stereo bit.
    const std::vector<ULONG> writes = WritesTo(FDSP_INPUT_PROCESSOR, FlagAddress(0), log);
    // The count is left open here, because the fall-back may add writes of its own; what matters
    // is that the last write equals the word in memory.
    ASSERT_GE(writes.size(), 2u) << c.mName;
    EXPECT_EQ(writes.back(), Flags(0)) << c.mName;
  }
}

TEST_F(SideChainSelectTest, SubscribersEndOnTheSourceInUse) {
  cSideChainSelect* select = Add(3);
  Subscribe(select, 4096);
  Subscribe(select, 4096, Other());
  Send(select, 4096, Bytes({0, 40}), Other());
  std::vector<tBytes> heard;
  for (const sRecordedMessage& m : Received(4096)) heard.push_back(m.mPayload);
  // Subscribing sends nothing by itself, so all three come from the refused message: the fall-back
  // informs both clients, the message is passed on, and a last inform corrects it. Without that
  // one the probe would be left showing input 41 while the select runs on input 4.
  EXPECT_EQ(heard, (std::vector<tBytes>{Bytes({0, 3}), Bytes({0, 40}), Bytes({0, 3})}))
      << "the defaults, the message passed on, the source in use";
  std::vector<tBytes> sender;
  for (const sRecordedMessage& m : Other()->Received(4096)) sender.push_back(m.mPayload);
  EXPECT_EQ(sender, (std::vector<tBytes>{Bytes({0, 3}), Bytes({0, 3})})) << "no echo of its own message";

  // A usable source: passed on only.
  Send(select, 4096, Bytes({1, 1}), Other());
  // Three messages from before plus this one: an accepted source brings no informs of its own.
  EXPECT_EQ(Received(4096).size(), 4u);
  EXPECT_EQ(Received(4096).back().mPayload, Bytes({1, 1}));
  EXPECT_EQ(SyncValue(select, 4096), Bytes({1, 1}));
}

TEST_F(SideChainSelectTest, StatusMessagesAndTheRecallFilter) {
  cSideChainSelect* select = Add(2);
  Subscribe(select, 4096);
  // A status is the version 1, then the type and the number, so the default of input number 2
  // reads 1, 0, 2.
  EXPECT_EQ(Status(select), Bytes({1, 0, 2}));
  Send(select, M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 2}));
  EXPECT_TRUE(Received(4096).empty()) << "the current source: nothing";
  Send(select, M_ALL_SET_CURRENT_STORE, Bytes({1, 1, 4}));
  EXPECT_EQ(Status(select), Bytes({1, 1, 4}));
  ASSERT_EQ(Received(4096).size(), 1u);
  EXPECT_EQ(Received(4096)[0].mPayload, Bytes({1, 4}));
  EXPECT_EQ(Flags(2), 0u);

  {
    cTraceCapture traces;
    // Each message breaks one rule: a wrong version, a status of two bytes instead of three, a
    // source of one byte instead of two. The status checked afterwards shows that none was applied
    // in part.
    Send(select, M_ALL_SET_CURRENT_STORE, Bytes({2, 0, 2}));
    EXPECT_TRUE(traces.Contains("Side chain select version mismatch: 2"));
    Send(select, M_ALL_SET_CURRENT_STORE, Bytes({1, 0}));
    EXPECT_TRUE(traces.Contains("of 2 bytes refused"));
    Send(select, 4096, Byte(0));
    EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
  }
  EXPECT_EQ(Status(select), Bytes({1, 1, 4}));
  EXPECT_EQ(Received(4096).size(), 1u) << "nothing passed on";

  // 14 while the recall filter is set: ignored; Reset leaves the flag; 10 always applies.
  mSelects.back()->SetRecallFilter(true);
  mSelects.back()->Reset();
  Drain();
  EXPECT_TRUE(mSelects.back()->GetRecallFilter());
  EXPECT_EQ(Status(select), Bytes({1, 0, 2}));
  Send(select, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 1, 5}));
  EXPECT_EQ(Status(select), Bytes({1, 0, 2}));
  mSelects.back()->SetRecallFilter(false);
  Send(select, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 1, 5}));
  EXPECT_EQ(Status(select), Bytes({1, 1, 5}));
  Send(select, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(Status(select), Bytes({1, 0, 2}));
  EXPECT_EQ(Flags(2), SELF_KEYED_BIT);
  EXPECT_EQ(Received(4096).back().mPayload, Bytes({0, 2}));
}

TEST_F(SideChainSelectTest, StereoChangesResetToThePairsFirstChannel) {
  cSideChainSelect* select = Add(7);
  Subscribe(select, 4096);
  Send(select, 4096, Bytes({1, 3}));
  // The select is mono already, so the call must not discard the zone source; only a real change
  // brings the defaults.
  mSelects.back()->SetStereo(false);
  Drain();
  EXPECT_EQ(Source(select), Bytes({1, 3})) << "unchanged: nothing";
  const size_t log = LogSize(FDSP_INPUT_PROCESSOR);
  mSelects.back()->SetStereo(true);
  Drain();
  // Input 7 belongs to the pair 6 and 7, so the stereo default is 6 and not its own number.
  EXPECT_EQ(Source(select), Bytes({0, 6}));
  EXPECT_EQ(Received(4096).back().mPayload, Bytes({0, 6}));
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, FlagAddress(7), log),
            (std::vector<ULONG>{SELF_KEYED_BIT, SELF_KEYED_BIT | STEREO_BIT}))
      << "self-keyed bit, then stereo bit";
  mSelects.back()->SetStereo(false);
  Drain();
  EXPECT_EQ(Source(select), Bytes({0, 7}));
  EXPECT_EQ(Flags(7), SELF_KEYED_BIT);
}

TEST_F(SideChainSelectTest, RestartReappliesTheStoredSource) {
  Send(Add(1), 4096, Bytes({1, 5}));
  mSelects.clear();
  // The mapper lives through this restart with the old patch in it, so it is overwritten with
  // input 20. Otherwise the entries checked below could be left over from the first select.
  mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_INPUT, 1, AUDIO_CHANNEL_INPUT, 20);
  const size_t log = LogSize(FDSP_INPUT_PROCESSOR);
  ReopenStorage();
  cSideChainSelect* select = Add(1);
  EXPECT_EQ(Source(select), Bytes({1, 5}));
  EXPECT_EQ(KeyEntries(1), (std::vector<int>{7, 325, 7, 325})) << "patched again";
  EXPECT_EQ(WritesTo(FDSP_INPUT_PROCESSOR, FlagAddress(1), log), (std::vector<ULONG>{0, 0}));

  // The reset flag brings the defaults whatever is stored.
  mSelects.clear();
  ReopenStorage();
  EXPECT_EQ(Source(Add(1, false, true)), Bytes({0, 1}));
  EXPECT_EQ(Flags(1), SELF_KEYED_BIT);
}

TEST_F(SideChainSelectTest, IntermediateOfAPairFeedsBothSelects) {
  cSideChainSelect* four = Add(4, true);
  cSideChainSelect* five = Add(5, true);
  // Only the first select is moved, so the two differ (zone 3 against input 5) and the copy
  // checked below shows which one the intermediate took its value from.
  Send(four, 4096, Bytes({1, 2}));
  mIntermediate.reset(new cSideChainSelectIntermediate("SC Select Compressor, Input Channel 05 - Intermediate",
                                                       Name(4).c_str(), Name(5).c_str()));
  RunBuilder();
  Drain();
  EXPECT_TRUE(Informs(four, 4096, mIntermediate.get(), 4096));
  EXPECT_TRUE(Informs(mIntermediate.get(), 4096, four, 4096));
  EXPECT_TRUE(Informs(mIntermediate.get(), 4096, five, 4096));
  // Changes go down to both selects but come back from the first one alone.
  EXPECT_FALSE(Informs(five, 4096, mIntermediate.get(), 4096));
  EXPECT_EQ(tBytes(mIntermediate->GetCopy(), mIntermediate->GetCopy() + 2), Bytes({1, 2})) << "synced";

  Subscribe(mIntermediate.get(), 4096);
  Send(mIntermediate.get(), 4096, Bytes({1, 3}), Other());
  EXPECT_EQ(Source(four), Bytes({1, 3}));
  EXPECT_EQ(Source(five), Bytes({1, 3}));
  EXPECT_EQ(Flags(4), STEREO_BIT);
  EXPECT_EQ(Flags(5), STEREO_BIT);
  // A source the first select refuses comes back to the clients.
  Send(mIntermediate.get(), 4096, Bytes({0, 40}), Other());
  // The first select returns to its own channel and reports it over the one link back, which
  // corrects the copy, the client and any later sync.
  EXPECT_EQ(Source(four), Bytes({0, 4}));
  EXPECT_EQ(tBytes(mIntermediate->GetCopy(), mIntermediate->GetCopy() + 2), Bytes({0, 4}));
  EXPECT_EQ(Received(4096).back().mPayload, Bytes({0, 4}));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4096), Bytes({0, 4}));
  EXPECT_EQ(Flags(4), STEREO_BIT | SELF_KEYED_BIT);
}

}  // namespace
