// Key sources and the compressor intermediate on a simulated 32-channel unit program, over
// VIDur TCP on 127.0.0.1: the selects' flag words of the input processor, a zone key and a
// refused key, stereo pairs made and unmade, and a pair's compressors edited through one
// intermediate (same words in both channels, side-chain reports passed to the second).
#include <gtest/gtest.h>

#include <vector>

#include "Conversions.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "ProcessingBlocks/Compressor.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;
typedef sCompressorParamAddressList A;

const UWORD RATIO_OFFSET = 83;  // from the channel base
const ULONG GATE_STEREO = 1u << 0, GATE_SELF_KEYED = 1u << 1;
const ULONG COMP_STEREO = 1u << 2, COMP_SELF_KEYED = 1u << 3;
const ULONG ALL_BITS = GATE_STEREO | GATE_SELF_KEYED | COMP_STEREO | COMP_SELF_KEYED;

class SideChainProgramTest : public cUnitProgramFixture {
protected:
  void TearDown() override {
    {
      cSyscallLocker lock;
      mOther.reset();
    }
    cUnitProgramFixture::TearDown();
  }
  // The select bits of an input (from 0).
  ULONG Flags(UWORD channel) { return ImageWord(FDSP_INPUT_PROCESSOR, UWORD(FDSP_FLAGS_BASE + channel)) & ALL_BITS; }
  std::vector<tBytes> Heard(const cClient& client, VX_NET_DATA_SCALE method) {
    std::vector<tBytes> out;
    for (const sReceived& r : client.mInforms)
      if (r.mMethod == method) out.push_back(r.mPayload);
    return out;
  }
  tBytes StatusOf(const std::string& name) { return Request(Find(name), M_ALL_GET_CURRENT_STORE).mPayload; }
  // Input pairs made stereo (one byte per pair): the unit rebuilds the channels while it
  // handles the message and asks for their links, made once this returns.
  void SetPairs(std::vector<int> stereo, const std::string& made) {
    tBytes pairs(16, 0);
    for (int p : stereo) pairs[size_t(p)] = 1;
    Send(Find("Mixer Configuration"), 4098, pairs);
    ASSERT_TRUE(LinksMade());
    ASSERT_NE(Find(made), INVALID_HANDLE);
  }
  void SubscribeOther(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    tBytes p;
    PutWord(p, 0);
    PutLong(p, mOther->GetHandle());
    PutLong(p, method);
    PutLong(p, method);
    p.push_back(0);
    p.push_back(0);
    Send(object, M_OBJECT_ADD_TO_INFORM_LIST, p);
  }
  // The latest value a sync of method brings.
  tBytes Synced(VX_NET_DATA_SCALE object, VX_NET_DATA_SCALE method) {
    const size_t before = Heard(*mClient, method).size();
    Subscribe(object, method, true);
    if (!Spin([&] { return Heard(*mClient, method).size() > before; })) return {};
    return Heard(*mClient, method).back();
  }

  tOwned<cClient> mOther;
};

TEST_F(SideChainProgramTest, SelectsKeyFromZonesAndFollowStereoPairs) {
  ASSERT_TRUE(NetworkIsConnectionVIDurV2(mConnection));
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  for (UWORD c = 0; c < 32; ++c) EXPECT_EQ(Flags(c), GATE_SELF_KEYED | COMP_SELF_KEYED) << "fresh unit, input " << c;

  // A zone key through the client object: the compressor's self-keyed bit goes.
  const VX_NET_DATA_SCALE intermediate = Find("SC Select Compressor, Input Channel 01 - Intermediate");
  const VX_NET_DATA_SCALE select = Find("Compressor side chain, Input Channel 01");
  ASSERT_NE(intermediate, INVALID_HANDLE);
  ASSERT_NE(select, INVALID_HANDLE);
  Send(intermediate, 4096, {1, 2});
  ASSERT_TRUE(Spin([&] { return Flags(0) == GATE_SELF_KEYED; }));
  EXPECT_EQ(StatusOf("Compressor side chain, Input Channel 01"), tBytes({1, 1, 2}));

  // Input 41 on a 32-channel unit: back to its own channel; a subscriber of the select
  // ends on it.
  Subscribe(select, 4096);
  Send(intermediate, 4096, {0, 40});
  ASSERT_TRUE(Spin([&] { return Flags(0) == (GATE_SELF_KEYED | COMP_SELF_KEYED); }));
  ASSERT_TRUE(Spin([&] { return !Heard(*mClient, 4096).empty() && Heard(*mClient, 4096).back() == tBytes({0, 0}); }));
  EXPECT_EQ(StatusOf("Compressor side chain, Input Channel 01"), tBytes({1, 0, 0}));

  // Inputs 5/6 stereo: both selects of both channels key from input 5 with both bits.
  SetPairs({2}, "Stereo Image Input Channel 05 - Intermediate");
  ASSERT_TRUE(Spin([&] { return Flags(4) == ALL_BITS && Flags(5) == ALL_BITS; }));
  EXPECT_EQ(StatusOf("Gate side chain, Input Channel 05"), tBytes({1, 0, 4}));
  EXPECT_EQ(StatusOf("Gate side chain, Input Channel 06"), tBytes({1, 0, 4}));
  EXPECT_EQ(StatusOf("Compressor side chain, Input Channel 06"), tBytes({1, 0, 4}));
  SetPairs({}, "SC Select Gate, Input Channel 06 - Intermediate");
  ASSERT_TRUE(Spin([&] { return Flags(4) == (GATE_SELF_KEYED | COMP_SELF_KEYED) && Flags(5) == Flags(4); }));
  EXPECT_EQ(StatusOf("Gate side chain, Input Channel 05"), tBytes({1, 0, 4}));
  EXPECT_EQ(StatusOf("Gate side chain, Input Channel 06"), tBytes({1, 0, 5}));
}

TEST_F(SideChainProgramTest, PairOfCompressorsThroughOneIntermediate) {
  ASSERT_NE(Simulator(), INVALID_HANDLE);
  {
    cSyscallLocker lock;
    mOther.reset(new cClient("Other Client"));
  }
  SetPairs({0}, "Stereo Image Input Channel 01 - Intermediate");
  const VX_NET_DATA_SCALE intermediate = Find("Compressor Input Channel 01 - Intermediate");
  ASSERT_NE(intermediate, INVALID_HANDLE);
  // The first compressor's ratio and key-filter settings reached the copy with its link.
  EXPECT_EQ(Synced(intermediate, 4098), tBytes({0, nCompressor::DEFAULT_RATIO}));
  EXPECT_EQ(Synced(intermediate, 4131), tBytes({1}));

  const UWORD first = UWORD(cFPGAInputProc::GetChannelBaseAddress(0) + RATIO_OFFSET);
  const UWORD second = UWORD(cFPGAInputProc::GetChannelBaseAddress(1) + RATIO_OFFSET);
  const ULONG ratio = cCompressorDriver::RatioWord(1.0 / nCompressor::COMPRESSOR_STANDARD_RATIOS[30].mValue - 1.0) & ~0xFu;
  Send(intermediate, 4098, {0, 30});
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_INPUT_PROCESSOR, first) == ratio; }));
  ASSERT_TRUE(Spin([&] { return ImageWord(FDSP_INPUT_PROCESSOR, second) == ratio; }));

  // The key filter on, then a band gain: the first compressor computes, the second one
  // writes the same words; the second one hears each report once and no single field.
  const UWORD keyFirst = cFPGAInputProc::GetCompSideChainPEQAddress(0);
  const UWORD keySecond = cFPGAInputProc::GetCompSideChainPEQAddress(1);
  const VX_NET_DATA_SCALE secondCompressor = Find("Compressor Input Channel 02");
  Subscribe(intermediate, 4134);
  SubscribeOther(intermediate, 4139);
  SubscribeOther(secondCompressor, 4134);
  SubscribeOther(secondCompressor, 4135);
  Settle();
  const std::vector<ULONG> flat = Image(FDSP_INPUT_PROCESSOR, keyFirst, 10);
  Send(intermediate, 4131, {0});
  Send(intermediate, 4137, {UBYTE(GainToUWORD(-1536) >> 8), UBYTE(GainToUWORD(-1536))});
  // The second compressor writes the words while it takes the first one's report, and
  // tells its subscribers then: all of it has come once the words are there.
  ASSERT_TRUE(Spin([&] {
    const std::vector<ULONG> words = Image(FDSP_INPUT_PROCESSOR, keyFirst, 10);
    return words != flat && Image(FDSP_INPUT_PROCESSOR, keySecond, 10) == words;
  }));
  Settle();
  EXPECT_EQ(Heard(*mClient, 4134).size(), 1u) << "one settings message for the filter switched on";
  EXPECT_TRUE(Heard(*mOther, 4139).empty()) << "no frequency changed";
  EXPECT_EQ(Heard(*mOther, 4134).size(), 1u);
  EXPECT_EQ(Heard(*mOther, 4135).size(), 1u);
  EXPECT_EQ(Image(FDSP_INPUT_PROCESSOR, keySecond, 10), Image(FDSP_INPUT_PROCESSOR, keyFirst, 10));
}

}  // namespace
