// Input and mix channels: the blocks they create (names, order, addresses, processors,
// defaults), the recall-filter routing, reset, stereo and inserts; the channel mapper
// stand-in and the gain-compensation path from a socket to its channel's trim.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "Support/ChannelFixture.h"
#include "Channels/DigitalAttenuator.h"
#include "Channels/InputChannel.h"
#include "Channels/MixChannel.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "DirectOutputs/DirectOutput.h"
#include "InputStages/AnalogueInput.h"
#include "InputStages/UnitMicPreInputDriver.h"
#include "Inserts/Insert.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlocks/Compressor.h"
#include "ProcessingBlocks/AllpassEQ.h"
#include "ProcessingBlocks/Delay.h"
#include "ProcessingBlocks/Gate.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/Limiter.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/SideChainPEQ.h"
#include "ProcessingBlocks/SideChainSelect.h"
#include "ProcessingBlocks/StereoImage.h"
#include "Simulation/SimulatedBoardDrivers.h"

namespace {

// Builds real input and mix channels on simulated processors and checks them from outside: objects
// are found by name, settings go in as messages, and results are read from the drivers, the
// simulated processors and the recorded audio core calls. The two name tables give the order in
// which a channel creates its blocks, and the tests compare network handles against that order.
// The fixture owns the mapper and the channels; a mapper has to be created before any channel,
// because a channel is handed its pointer. Later tests follow one setting through several objects,
// such as a socket gain that ends up as a channel trim.
const char* const INPUT_BLOCKS[cInputChannel::NUMBER_OF_BLOCKS] = {
    "Digital Attenuator Input Channel %02d",
    "Stereo Image Input Channel %02d",
    "SCF Gate, Input Channel %02d",
    "Gate Input Channel %02d",
    "Insert 1, Input Channel %02d",
    "Parametric EQ, Input Channel %02d",
    "Compressor Input Channel %02d",
    "Direct Output, Input Channel %02d",
    "Insert 2, Input Channel %02d",
    "Gate side chain, Input Channel %02d",
    "Compressor side chain, Input Channel %02d",
    "Delay, Input Channel %02d",
};
// The full mix name replaces %s, so zones, crossover ways and unused mixes share one table. The
// array length comes from the class: too many names would not compile, and too few would leave
// null pointers at the end for the loops to trip over.
const char* const MIX_BLOCKS[cMixChannel::NUMBER_OF_BLOCKS] = {
    "Insert, %s",  "Parametric EQ, %s",         "GEQ-PEQ, %s",       "GEQ, %s",     "Allpass EQ, %s",
    "Compressor, %s", "Compressor side chain, %s", "Mix Delay, %s", "Limiter, %s",
};

// Holds the channels in vectors of owning pointers, so a raw pointer returned by AddInput or
// AddMix stays valid while more channels are added and dies when the vector is cleared.
class ChannelTest : public cChannelFixture {
protected:
  // The flag is passed on to the base fixture and selects one mix processor or two; by default
  // both roles are played by the same one.
  explicit ChannelTest(bool twoMixProcessors = false) : cChannelFixture(twoMixProcessors) {}
  // No mapper is made here, since its size differs from test to test. Each test calls CreateMapper
  // or builds its own.
  void SetUp() override {
    mConfiguration.reset(new cMixerConfiguration(64, 64));
  }
  void TearDown() override {
    // Channels go first because they were given pointers to the mapper. The microphone preamp
    // driver was given one too, so it is released before the mapper, and the configuration behind
    // the mapper comes last.
    mMixChannels.clear();
    mInputChannels.clear();
    mMicPre.reset();
    mMapper.reset();
    mConfiguration.reset();
  }
  // Call it before adding channels: a second call would destroy the mapper that existing channels
  // point to. Zero inputs is accepted and gives a router with 32 zones, enough for tests that do
  // not look at routing.
  void CreateMapper(UBYTE inputs) {
    // 64 inputs: the 64-channel router; otherwise the 32/16 one with as many zones.
    const bool vosker = inputs == 64;
    mMapper.reset(new cChannelMapper(*mMapperStorage, *mConfiguration, &mAudioCore, inputs, vosker ? 64 : 32, vosker,
                                     EXPANSION_MODULE_NONE, false, AEC16_MODE_DEFAULT));
  }
  // The index counts from 0 while the object names count from 1. With drain set to false several
  // channels can be constructed before pending work runs; the caller then has to drain once
  // itself.
  cInputChannel* AddInput(UBYTE index, bool stereo = false, bool drain = true) {
    mInputChannels.emplace_back(new cInputChannel(&mAudioCore, index, *mStorage, stereo, mInputProc.get(),
                                                  &mDelayUnit, mMapper.get()));
    if (drain) Drain();
    return mInputChannels.back().get();
  }
  // Name and mix number are independent arguments, so the caller has to keep them matching: "Zone
  // 06" goes with mix 5. The defaults flag makes the blocks start from defaults instead of their
  // stored values.
  cMixChannel* AddMix(const char* name, UBYTE mix, bool defaults = false, bool crossover = false, UBYTE ways = 0,
                      UBYTE way = 0) {
    mMixChannels.emplace_back(new cMixChannel(name, mix, *mStorage, false, mMixProcs.get(), &mDelayUnit,
                                              mMapper.get(), defaults, crossover, ways, way));
    Drain();
    return mMixChannels.back().get();
  }
  // Scene-safe flags of an input channel's blocks, in creation order.
  static std::vector<bool> SafeFlags(const cInputChannel& c) {
    // The position in this list is the meaning of a flag in the expected lists of the recall test,
    // so the order here and there must change together.
    return {c.GetDigitalAttenuatorDriver()->GetDigitalAttenuator()->GetRecallFilter(),
            c.GetStereoImageDriver()->GetRecallFilter(),
            c.GetGateSideChainFilterDriver()->GetRecallFilter(),
            c.GetGateDriver()->GetRecallFilter(),
            c.GetInsert1Driver()->GetInsert()->GetRecallFilter(),
            c.GetParametricEQDriver()->GetRecallFilter(),
            c.GetCompressorDriver()->GetRecallFilter(),
            c.GetDirectOutputDriver()->GetDirectOutput()->GetRecallFilter(),
            c.GetInsert2Driver()->GetInsert()->GetRecallFilter(),
            c.GetGateSideChainSelectDriver()->GetRecallFilter(),
            c.GetCompressorSideChainSelectDriver()->GetRecallFilter(),
            c.GetDelayDriver()->GetRecallFilter()};
  }
  // Nine flags in the order insert, parametric EQ, second parametric EQ, graphic EQ, allpass,
  // compressor, side-chain select, delay, limiter. The expected lists rely on this order.
  static std::vector<bool> SafeFlags(const cMixChannel& m) {
    return {m.GetInsertDriver()->GetInsert()->GetRecallFilter(),  m.GetParametricEQDriver()->GetRecallFilter(),
            m.GetSecondParametricEQDriver()->GetRecallFilter(),   m.GetGraphicEQDriver()->GetRecallFilter(),
            m.GetAllpassEQDriver()->GetRecallFilter(),            m.GetCompressorDriver()->GetRecallFilter(),
            m.GetSideChainSelectDriver()->GetRecallFilter(),      m.GetDelayDriver()->GetRecallFilter(),
            m.GetLimiterDriver()->GetRecallFilter()};
  }
  // Addresses the simulated mix processor handed out for one mix, by operation.
  std::vector<cSimulatedFPGAMixProc::eOperation> OperationsFor(cSimulatedFPGAMixProc* processor, UBYTE mix) {
    std::vector<cSimulatedFPGAMixProc::eOperation> out;
    // Forced updates are left out because they do not ask for an address. Repeated requests stay
    // in the list, so its size counts requests and not distinct operations.
    for (const auto& call : processor->GetCalls())
      if (call.mMix == mix && call.mOperation != cSimulatedFPGAMixProc::OP_FORCE_UPDATE) out.push_back(call.mOperation);
    return out;
  }
  // Returns the value of the first matching request. A test that wants the addresses of a freshly
  // built channel must see to it that no earlier request for the same mix is still recorded.
  ULONG AddressOf(cSimulatedFPGAMixProc* processor, cSimulatedFPGAMixProc::eOperation operation, UBYTE mix) {
    for (const auto& call : processor->GetCalls())
      if (call.mOperation == operation && call.mMix == mix) return call.mValue;
    // Marks the test as failed but lets it go on; the returned value only fills the place of the
    // missing address.
    ADD_FAILURE() << "operation " << operation << " not asked for mix " << int(mix);
    return 0xFFFFFFFF;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  tOwned<cChannelMapper> mMapper;
  // A plain member declared before the channel vectors, so it is still alive when the channels
  // that hold its address are destroyed.
  cSimulatedFPGADelayUnit mDelayUnit;
  std::unique_ptr<cUnitMicPreInputDriver> mMicPre;
  std::vector<std::unique_ptr<cInputChannel>> mInputChannels;
  std::vector<std::unique_ptr<cMixChannel>> mMixChannels;
};

TEST_F(ChannelTest, InputChannelCreatesItsTwelveBlocksInOrder) {
  CreateMapper(0);
  // The two ends of the range: index 0 gives names ending in 01 and index 63 names ending in 64.
  for (UBYTE index : {UBYTE(0), UBYTE(63)}) {
    AddInput(index);
    VX_NET_DATA_SCALE previous = 0;
    for (const char* block : INPUT_BLOCKS) {
      const std::string name = Format(block, index + 1);
      const VX_NET_DATA_SCALE handle = Handle(name);
      ASSERT_NE(handle, INVALID_HANDLE) << name;
      // Handles grow as objects are created, so a strictly rising sequence proves the order of the
      // blocks. Clients address objects by handle, which makes this order part of what the unit
      // shows to the outside.
      EXPECT_GT(handle, previous) << name << " is created after the block before it";
      previous = handle;
    }
  }
  // Spelled out literally, so that a mistake in the name table or in the formatting cannot cancel
  // itself out.
  EXPECT_NE(Handle("Digital Attenuator Input Channel 64"), INVALID_HANDLE);
  EXPECT_NE(Handle("Delay, Input Channel 01"), INVALID_HANDLE);
}

// Runs the three unit sizes one after another in the same test, which also shows that a destroyed
// channel's names can be registered again.
TEST_F(ChannelTest, EveryUnitSizeGetsTwelveObjectsPerInputAndLosesThemAgain) {
  CreateMapper(0);
  for (int inputs : {64, 32, 16}) {
    for (int i = 0; i < inputs; ++i) AddInput(UBYTE(i));
    int found = 0;
    // Looks for all 64 possible names whatever the size, so surplus objects would be counted as
    // well. The totals are 768, 384 and 192.
    for (int i = 1; i <= 64; ++i)
      for (const char* block : INPUT_BLOCKS) found += Handle(Format(block, i)) != INVALID_HANDLE ? 1 : 0;
    EXPECT_EQ(found, 12 * inputs) << inputs << " inputs";
    mInputChannels.clear();
    EXPECT_EQ(Handle("Compressor Input Channel 01"), INVALID_HANDLE) << "destroyed with the channel";
  }
}

// Uses channel 5 rather than 0, because an index that got lost on the way would still give the
// right addresses for channel 0.
TEST_F(ChannelTest, InputChannelHandsTheProcessorAddressesToItsBlocks) {
  CreateMapper(0);
  const UBYTE c = 5;
  const cInputChannel& ch = *AddInput(c, true);
  EXPECT_EQ(ch.GetDigitalAttenuatorDriver()->GetCoefficientAddress(), cFPGAInputProc::GetInputTrimCoefficientAddress(c));
  // Channel 5 is the second of the pair 4 and 5, so it is the right side.
  EXPECT_FALSE(ch.GetStereoImageDriver()->IsLeft());
  EXPECT_TRUE(ch.GetStereoImageDriver()->GetStereoImage()->IsStereo());
  EXPECT_EQ(ch.GetStereoImageDriver()->GetAddresses(),
            std::vector<ULONG>({cFPGAInputProc::GetStereoImageInputCoeffAddress(c),
                                cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress(c)}));
  EXPECT_EQ(ch.GetGateSideChainFilterDriver()->GetCoefficientBase(), cFPGAInputProc::GetGateSideChainPEQAddress(c));
  EXPECT_EQ(ch.GetGateSideChainFilterDriver()->GetProcessor(), mInputProc.get());
  EXPECT_EQ(ch.GetGateDriver()->GetBaseAddress(), cFPGAInputProc::GetChannelBaseAddress(c));
  EXPECT_EQ(ch.GetGateDriver()->GetProcessor(), mInputProc.get());
  EXPECT_EQ(ch.GetParametricEQDriver()->GetCoefficientBase(), cFPGAInputProc::GetPEQCoeffBase(c));
  EXPECT_FALSE(ch.GetParametricEQDriver()->GetParametricEQ()->IsCrossover());
  EXPECT_TRUE(ch.GetParametricEQDriver()->GetParametricEQ()->IsEnabled());
  EXPECT_EQ(ch.GetCompressorDriver()->GetParameterAddresses(), mInputProc->GetCompParameterBase(c));
  EXPECT_EQ(ch.GetCompressorDriver()->GetSideChainBase(), cFPGAInputProc::GetCompSideChainPEQAddress(c));
  EXPECT_EQ(ch.GetCompressorDriver()->GetProcessor(), mInputProc.get());
  EXPECT_EQ(ch.GetDirectOutputDriver()->GetTrimAddress(), cFPGAInputProc::GetDirectOutTrimAddress(c));
  EXPECT_EQ(ch.GetInsert1Driver()->GetSendAddress(), cFPGAInputProc::GetInsertSend1ParameterAddress(c));
  EXPECT_EQ(ch.GetInsert1Driver()->GetReturnAddress(), cFPGAInputProc::GetInsertReturn1ParameterAddress(c));
  EXPECT_EQ(ch.GetInsert1Driver()->GetBypassAddress(), cFPGAInputProc::GetInsertBypass1ParameterAddress(c));
  EXPECT_EQ(ch.GetInsert2Driver()->GetSendAddress(), cFPGAInputProc::GetInsertSend2ParameterAddress(c));
  EXPECT_EQ(ch.GetInsert2Driver()->GetReturnAddress(), cFPGAInputProc::GetInsertReturn2ParameterAddress(c));
  EXPECT_EQ(ch.GetInsert2Driver()->GetBypassAddress(), cFPGAInputProc::GetInsertBypass2ParameterAddress(c));
  const cSideChainSelectDriver* gateSelect = ch.GetGateSideChainSelectDriver();
  const cSideChainSelectDriver* compressorSelect = ch.GetCompressorSideChainSelectDriver();
  // Flags 0 and 1 belong to the gate, 2 and 3 to the compressor. They have to stay distinct, or
  // one side chain's stereo or self-keyed setting would overwrite the other's. Comparing them as a
  // list shows both values in one failure.
  EXPECT_EQ(std::vector<UWORD>({gateSelect->GetStereoFlag(), gateSelect->GetSelfKeyedFlag()}), std::vector<UWORD>({0, 1}));
  EXPECT_FALSE(gateSelect->GetSideChainSelect()->IsCompressor());
  EXPECT_EQ(std::vector<UWORD>({compressorSelect->GetStereoFlag(), compressorSelect->GetSelfKeyedFlag()}),
            std::vector<UWORD>({2, 3}));
  EXPECT_TRUE(compressorSelect->GetSideChainSelect()->IsCompressor());
  EXPECT_EQ(compressorSelect->GetSideChainSelect()->GetOwnType(), AUDIO_CHANNEL_INPUT);
  EXPECT_EQ(compressorSelect->GetChannel(), c);
  EXPECT_EQ(compressorSelect->GetProcessor(), mInputProc.get());
  EXPECT_EQ(ch.GetDelayDriver()->GetChannel(), c);
  EXPECT_EQ(ch.GetDelayDriver()->GetDelayUnit(), &mDelayUnit);
  EXPECT_EQ(ch.GetParametricEQDriver()->GetProcessor(), mInputProc.get());
}

TEST_F(ChannelTest, InputRecallFilterBytesReachTheirBlocks) {
  CreateMapper(0);
  const cInputChannel& ch = *AddInput(3);
  using F = sInputSceneSafeRecallFilter;
  // Each row sets one flag and gives the complete expected state. The gate flag also covers its
  // side-chain filter and side-chain select, the compressor flag its side-chain select, and the
  // insert flag both inserts. Input gain reaches none of these twelve blocks.
  struct sCase {
    const char* mName;
    bool F::*mFlag;
    std::vector<bool> mSafe;  // DA, SI, SCF, gate, ins1, PEQ, comp, DO, ins2, gate SC, comp SC, delay
  } cases[] = {
      {"attenuator", &F::mDigitalAttenuator, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"stereo image", &F::mStereoImage, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"gate", &F::mGate, {0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"parametric EQ", &F::mParametricEQ, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"compressor", &F::mCompressor, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"delay", &F::mDelay, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"inserts", &F::mInserts, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"direct output", &F::mDirectOutput, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"input gain", &F::mGain, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const sCase& c : cases) {
    F filter;
    // Clearing the filter first leaves the row's flag as the single cause. As the same channel is
    // used throughout, a row also shows that the flags of the row before were taken back.
    filter.SetAll(false);
    filter.*(c.mFlag) = true;
    mInputChannels.back()->RecallFilterChanged(filter);
    EXPECT_EQ(SafeFlags(ch), c.mSafe) << c.mName;
  }
}

TEST_F(ChannelTest, InputChannelResetStereoInsertsAndTrim) {
  CreateMapper(0);
  cInputChannel& ch = *AddInput(8);
  cDigitalAttenuator* da = ch.GetDigitalAttenuatorDriver()->GetDigitalAttenuator();
  // Levels count 256 per dB, so this is -8 dB. A trim set by a network message must be passed on
  // to MIDI, with the channel index.
  Send(da, 4096, Code(-2048));
  ASSERT_EQ(mAudioCore.Named("MIDISendInputTrim").size(), 1u);
  EXPECT_EQ(mAudioCore.Named("MIDISendInputTrim")[0].mIndex, 8) << "a trim change goes to MIDI";
  // A trim that came from MIDI is stored, here as -4 dB, but not sent back; otherwise a controller
  // would receive its own change again.
  ch.MIDITrim(GainToUWORD(-1024));
  EXPECT_EQ(mAudioCore.Named("MIDISendInputTrim").size(), 1u) << "a MIDI trim does not";
  EXPECT_EQ(ch.GetTrim(), GainToUWORD(-1024));

  // Moves several blocks away from their defaults, so that the reset below has something to undo.
  // The side-chain select is changed as well because it is the one expected to keep its value.
  Send(ch.GetInsert2Driver()->GetInsert(), 4097, Byte(1));
  Send(ch.GetDirectOutputDriver()->GetDirectOutput(), 4097, Code(-512));
  Send(ch.GetParametricEQDriver()->GetParametricEQ(), 4098, Byte(1));
  Send(ch.GetGateSideChainSelectDriver()->GetSideChainSelect(), 4096, Bytes({0, 3}));
  ch.Reset();
  EXPECT_EQ(da->GetAttenuation(), 0);
  EXPECT_FALSE(ch.GetInsert2Driver()->GetInsert()->GetBypass());
  EXPECT_EQ(ch.GetDirectOutputDriver()->GetDirectOutput()->GetTrim(), 0);
  EXPECT_EQ(ch.GetParametricEQDriver()->GetParametricEQ()->GetBypass(), 0);
  EXPECT_EQ(ch.GetGateSideChainSelectDriver()->GetSideChainSelect()->GetSourceNumber(), 3)
      << "the side-chain selects are not reset";

  // One call has to reach four blocks: stereo image, direct output and both side-chain selects.
  // Missing one would leave a pair linked in some blocks and not in others.
  ch.SetStereo(true);
  EXPECT_TRUE(ch.GetStereoImageDriver()->GetStereoImage()->IsStereo());
  EXPECT_TRUE(ch.GetDirectOutputDriver()->GetDirectOutput()->IsStereo());
  EXPECT_TRUE(ch.GetGateSideChainSelectDriver()->GetSideChainSelect()->IsStereo());
  EXPECT_TRUE(ch.GetCompressorSideChainSelectDriver()->GetSideChainSelect()->IsStereo());
  // Nothing is checked after this call; it shows that refreshing works with a mapper that has no
  // inputs.
  ch.RefreshSideChainSources();

  // The inserts are switched in alternation, so a call that acted on the wrong insert, or on both,
  // would be caught.
  ch.AssignInsert1(true);
  EXPECT_TRUE(ch.GetInsert1Driver()->GetInsert()->IsAssigned());
  EXPECT_FALSE(ch.GetInsert2Driver()->GetInsert()->IsAssigned());
  ch.AssignInsert2(true);
  ch.AssignInsert1(false);
  EXPECT_FALSE(ch.GetInsert1Driver()->GetInsert()->IsAssigned());
  EXPECT_TRUE(ch.GetInsert2Driver()->GetInsert()->IsAssigned());
}

// Defaults of a first start: input channel i is fed from unit socket i mod 12 (mod 8 on
// the 16-channel unit), and the mapper links the unit's sockets to the attenuators.
TEST_F(ChannelTest, ChannelMapperDefaultSourcesBySocketCount) {
  struct sCase {
    UBYTE mInputs;
    bool mSixteen;
    UBYTE mSockets;
  } cases[] = {{32, false, 12}, {16, true, 8}};
  for (const sCase& c : cases) {
    // A local mapper with the size of the row, replaced at the end of each round. The fixture's
    // own mapper is not needed, as no channels are built.
    tOwned<cChannelMapper> mapper(new cChannelMapper(*mMapperStorage, *mConfiguration, &mAudioCore, c.mInputs, c.mInputs,
                                                     false, EXPANSION_MODULE_NONE, c.mSixteen, AEC16_MODE_DEFAULT));
    for (UBYTE i = 0; i < c.mInputs; ++i) {
      const sAudioSource source = mapper->GetInputChannelSource(i);
      EXPECT_EQ(source.mSourceType, AUDIO_SOURCE_UNIT_ANALOGUE) << int(i);
      // On the unit with 12 sockets input 12 starts again at socket 0 and input 31 takes 31 mod 12
      // = 7. On the 16-channel unit input 8 is the first to wrap.
      EXPECT_EQ(source.mSourceNumber, i % c.mSockets) << int(i);
    }
    // An index equal to the input count is one past the end and must give the empty source instead
    // of a read beyond the table.
    EXPECT_EQ(mapper->GetInputChannelSource(c.mInputs).mSourceType, AUDIO_SOURCE_NONE);
    // The links to the attenuators cannot complete here because no input channel exists. They are
    // aborted before the mapper goes out of scope.
    gSystemBuilder->AbortAllLinksAndExitbusy();
  }
}

// A mic-pre gain change moves the trim of the input channel fed by that socket.
TEST_F(ChannelTest, GainCompensationFromSocketToTrim) {
  cSimulatedSPIMaster spi;
  cSimulatedGPIODriver gpio;
  // The mapper comes first, as both the preamp driver and the channels are handed its pointer.
  CreateMapper(64);
  mMicPre.reset(new cUnitMicPreInputDriver(&spi, &gpio, ZMX_64_VOSKER));
  mMicPre->CreateNetObjects(*mStorage, &mAudioCore, mMapper.get());
  // Built in one go, as the audio core does before messages flow.
  for (UBYTE i = 0; i < 13; ++i) AddInput(i, false, false);
  // Thirteen channels go one past the 12 sockets, so channel 12 shares socket 0 with channel 0.
  // The links are made once everything exists, and the builder must have finished before a gain
  // change can travel through them.
  Drain();
  EXPECT_FALSE(gSystemBuilder->IsBusy());
  cDigitalAttenuator* da = mInputChannels[1]->GetDigitalAttenuatorDriver()->GetDigitalAttenuator();
  cAnalogueInput* socket = mMicPre->GetAnalogueInput(1);
  Send(da, 4099, Byte(1));
  // 6912 is 27 dB and 768 is 3 dB, so the gain goes to 7680, which is 30 dB. The trim moves by the
  // same amount in the opposite direction, leaving the level in the channel as it was.
  Send(socket, 4097, Code(6912 + 768));
  EXPECT_EQ(da->GetAttenuation(), -768) << "3 dB more gain, 3 dB less trim";
  // The compensation has to reach the processor and not just the attenuator object. The
  // coefficient includes a fixed -3082 beside the trim: -768 - 3082 = -3850.
  EXPECT_EQ(InputWord(cFPGAInputProc::GetInputTrimCoefficientAddress(1)), S3d24(-768 - 3082));
  // The router has a trim of its own for the socket. Its value comes from the upper 16 bits of the
  // lookup entry, read as a signed gain.
  EXPECT_EQ(mMapper->GetCoefficient(2 * 2), TrimCoefficient(GAIN(SWORD(UWORD(MIC_PRE_LOOKUP[30] >> 16)))))
      << "the router trim of socket 1";
  EXPECT_EQ(mInputChannels[0]->GetDigitalAttenuatorDriver()->GetDigitalAttenuator()->GetAttenuation(), 0)
      << "other channels keep their trim";
  // The trim changed just as it would after a user's message, yet MIDI must not hear of it.
  EXPECT_EQ(mAudioCore.Named("MIDISendInputTrim").size(), 0u) << "compensation is not a user trim change";
}

TEST_F(ChannelTest, MixChannelNamesForEveryKindOfMix) {
  CreateMapper(0);
  // A plain zone, the second of three crossover ways, and an unused mix. Ways count from 0, so
  // "Way 02" is way 1.
  struct sCase {
    const char* mName;
    UBYTE mMix;
    bool mCrossover;
    UBYTE mWays;
    UBYTE mWay;
  } cases[] = {{"Zone 03", 2, false, 0, 0},
               {"XOver Zone 01 Way 02 - 03", 20, true, 3, 1},
               {"Unused Mix 64", 63, false, 0, 0}};
  for (const sCase& c : cases) {
    cMixChannel* mix = AddMix(c.mName, c.mMix, false, c.mCrossover, c.mWays, c.mWay);
    VX_NET_DATA_SCALE previous = 0;
    for (const char* block : MIX_BLOCKS) {
      const std::string name = Format(block, c.mName);
      const VX_NET_DATA_SCALE handle = Handle(name);
      ASSERT_NE(handle, INVALID_HANDLE) << name;
      EXPECT_GT(handle, previous) << name;
      previous = handle;
    }
    const cParametricEQ* eq = mix->GetParametricEQDriver()->GetParametricEQ();
    // The crossover settings go to the first parametric EQ alone. The second one is checked
    // separately below, since it serves the graphic EQ and must stay an ordinary, disabled
    // equaliser at the start.
    EXPECT_EQ(eq->IsCrossover(), c.mCrossover);
    EXPECT_EQ(eq->GetWays(), c.mWays);
    EXPECT_EQ(eq->GetWay(), c.mWay);
    EXPECT_TRUE(eq->IsEnabled());
    EXPECT_FALSE(mix->GetSecondParametricEQDriver()->GetParametricEQ()->IsCrossover());
    EXPECT_FALSE(mix->GetSecondParametricEQDriver()->GetParametricEQ()->IsEnabled()) << "the graphic EQ enables it";
  }
}

TEST_F(ChannelTest, MixChannelTakesItsAddressesForItsOwnMix) {
  CreateMapper(0);
  // Clears what was recorded before, so that the requests examined below come from building this
  // mix.
  MixProc1()->ClearCalls();
  cMixChannel* mix = AddMix("Zone 06", 5);
  using P = cSimulatedFPGAMixProc;
  EXPECT_EQ(mix->GetInsertDriver()->GetSendAddress(), AddressOf(MixProc1(), P::OP_INSERT_SEND, 5));
  EXPECT_EQ(mix->GetInsertDriver()->GetReturnAddress(), AddressOf(MixProc1(), P::OP_INSERT_RETURN, 5));
  EXPECT_EQ(mix->GetInsertDriver()->GetBypassAddress(), AddressOf(MixProc1(), P::OP_INSERT_BYPASS, 5));
  EXPECT_EQ(mix->GetParametricEQDriver()->GetCoefficientBase(), AddressOf(MixProc1(), P::OP_PEQ_COEFF_BASE, 5));
  // The second parametric EQ and the graphic EQ use the same coefficient memory, so they share one
  // base address and must not both be active on it.
  const ULONG geq = AddressOf(MixProc1(), P::OP_GEQ_COEFF_BASE, 5);
  EXPECT_EQ(mix->GetSecondParametricEQDriver()->GetCoefficientBase(), geq);
  const cGraphicEQDriver* graphic = mix->GetGraphicEQDriver();
  EXPECT_EQ(std::vector<ULONG>({graphic->GetCoefficientBase(), graphic->GetDryBypassAddress(),
                                graphic->GetEQPathAddress()}),
            std::vector<ULONG>({geq, AddressOf(MixProc1(), P::OP_GEQ_DRY_BYPASS, 5),
                                AddressOf(MixProc1(), P::OP_GEQ_WET_BYPASS, 5)}));
  // The same object, not an equal one: the graphic EQ driver needs it to enable or disable the
  // parametric EQ that occupies its memory.
  EXPECT_EQ(mix->GetGraphicEQDriver()->GetParametricEQ(), mix->GetSecondParametricEQDriver()->GetParametricEQ());
  EXPECT_EQ(std::vector<ULONG>(
                {mix->GetAllpassEQDriver()->GetBiquadAddress(), mix->GetAllpassEQDriver()->GetPolarityAddress()}),
            std::vector<ULONG>({AddressOf(MixProc1(), P::OP_ALLPASS_COEFF_BASE, 5),
                                AddressOf(MixProc1(), P::OP_POLARITY_COEFF_BASE, 5)}));
  // Dynamics are asked of the second mix processor. In this fixture it is the same object as the
  // first, so these lines hold for both arrangements.
  EXPECT_EQ(mix->GetCompressorDriver()->GetSideChainBase(), AddressOf(MixProc2(), P::OP_COMP_SIDE_CHAIN_PEQ, 5));
  EXPECT_EQ(mix->GetCompressorDriver()->GetParameterAddresses(), MixProc2()->GetCompParameterBase(5));
  const cLimiterDriver* limiter = mix->GetLimiterDriver();
  EXPECT_EQ(std::vector<ULONG>({limiter->GetThresholdAddress(), limiter->GetBypassAddress(),
                                limiter->GetAttackAddress(), limiter->GetReleaseAddress()}),
            std::vector<ULONG>({AddressOf(MixProc2(), P::OP_LIMITER_THRESHOLD, 5),
                                AddressOf(MixProc2(), P::OP_LIMITER_BYPASS, 5),
                                AddressOf(MixProc2(), P::OP_LIMITER_K_ATTACK, 5),
                                AddressOf(MixProc2(), P::OP_LIMITER_K_RELEASE, 5)}));
  EXPECT_EQ(mix->GetSideChainSelectDriver()->GetSideChainSelect()->GetOwnType(), AUDIO_CHANNEL_MIX);
  EXPECT_EQ(mix->GetDelayDriver()->GetChannel(), 5);
  // Guards against a block being built with another mix's number. Four operations are exempt from
  // the comparison: forced updates, the two side-chain flags and the compressor parameter base.
  for (const auto& call : MixProc1()->GetCalls()) {
    if (call.mOperation != P::OP_FORCE_UPDATE && call.mOperation != P::OP_COMP_SC_STEREO_FLAG &&
        call.mOperation != P::OP_COMP_SC_SELF_KEYED_FLAG && call.mOperation != P::OP_COMP_PARAMETER_BASE) {
      EXPECT_EQ(call.mMix, 5) << "operation " << call.mOperation;
    }
  }
  int forced = 0;
  // Building a mix forces an update on each of the two processor roles. With one processor filling
  // both, it is asked twice.
  for (const auto& call : MixProc1()->GetCalls()) forced += call.mOperation == P::OP_FORCE_UPDATE ? 1 : 0;
  EXPECT_EQ(forced, 2) << "mix processor 1, then 2: one processor here";
  EXPECT_EQ(mix->GetLimiterDriver()->GetProcessor(), mix->GetParametricEQDriver()->GetProcessor())
      << "one processor for every block";
}

// Creates the same mix three times: to change its settings, to see them kept from storage, and to
// see them replaced by defaults. The last mix is then used for the recall filters.
TEST_F(ChannelTest, MixChannelDefaultsFlagAndRecallFilters) {
  CreateMapper(0);
  cMixChannel* mix = AddMix("Zone 01", 0);
  Send(mix->GetInsertDriver()->GetInsert(), 4097, Byte(1));
  Send(mix->GetParametricEQDriver()->GetParametricEQ(), 4098, Byte(1));
  Send(mix->GetSecondParametricEQDriver()->GetParametricEQ(), 4098, Byte(1));
  Send(mix->GetGraphicEQDriver()->GetGraphicEQ(), 4098, Byte(1));
  Send(mix->GetCompressorDriver()->GetCompressor(), 4103, Byte(1));
  // Captures mix by reference, so after mix is reassigned the same lambda reads the compressor of
  // the new channel and not that of the destroyed one.
  auto compressorEnabled = [&] {
    nCompressor::sStatus status;
    mix->GetCompressorDriver()->GetCompressor()->GetStatus(status);
    return status.mEnable;
  };
  Send(mix->GetLimiterDriver()->GetLimiter(), 4096, Code(-1000));
  Send(mix->GetDelayDriver()->GetDelay(), 4096, Word(480));
  // The allpass EQ is bypassed by default, so it is the one block whose changed value is 0.
  // Sending 1 would not tell a kept setting from a default.
  Send(mix->GetAllpassEQDriver()->GetAllpassEQ(), 4096, Byte(0));
  Send(mix->GetSideChainSelectDriver()->GetSideChainSelect(), 4096, Bytes({0, 7}));
  // The channels are destroyed before the storage is reopened, since their blocks were built on
  // it. The new channel then has nothing but the stored data to start from.
  mMixChannels.clear();
  ReopenStorage();
  mix = AddMix("Zone 01", 0);
  EXPECT_TRUE(mix->GetInsertDriver()->GetInsert()->GetBypass()) << "kept without the defaults flag";
  EXPECT_EQ(mix->GetParametricEQDriver()->GetParametricEQ()->GetBypass(), 1);
  EXPECT_EQ(mix->GetSecondParametricEQDriver()->GetParametricEQ()->GetBypass(), 1);
  EXPECT_EQ(mix->GetGraphicEQDriver()->GetGraphicEQ()->GetType(), 1);
  EXPECT_TRUE(compressorEnabled());
  EXPECT_EQ(mix->GetLimiterDriver()->GetLimiter()->GetState().mThreshold, -1000);
  EXPECT_EQ(mix->GetDelayDriver()->GetDelay()->GetAmount(), 480);
  EXPECT_EQ(mix->GetAllpassEQDriver()->GetAllpassEQ()->GetState().mBypass, 0);
  EXPECT_EQ(mix->GetSideChainSelectDriver()->GetSideChainSelect()->GetSourceNumber(), 7);
  mMixChannels.clear();
  ReopenStorage();
  // Same name and mix, now with the defaults flag. Each value checked above returns to its
  // default, although storage still holds the changed ones.
  mix = AddMix("Zone 01", 0, true);
  EXPECT_FALSE(mix->GetInsertDriver()->GetInsert()->GetBypass()) << "the defaults flag starts from defaults";
  EXPECT_EQ(mix->GetParametricEQDriver()->GetParametricEQ()->GetBypass(), 0);
  EXPECT_EQ(mix->GetSecondParametricEQDriver()->GetParametricEQ()->GetBypass(), 0);
  EXPECT_EQ(mix->GetGraphicEQDriver()->GetGraphicEQ()->GetType(), 0);
  EXPECT_FALSE(compressorEnabled());
  EXPECT_EQ(mix->GetLimiterDriver()->GetLimiter()->GetState().mThreshold, 0);
  EXPECT_EQ(mix->GetDelayDriver()->GetDelay()->GetAmount(), 0);
  EXPECT_EQ(mix->GetAllpassEQDriver()->GetAllpassEQ()->GetState().mBypass, 1);
  EXPECT_EQ(mix->GetSideChainSelectDriver()->GetSideChainSelect()->GetSourceNumber(), 0);

  using F = sMixSceneSafeRecallFilter;
  // One flag can cover two blocks: the parametric EQ flag includes the allpass EQ, the second
  // parametric EQ flag the graphic EQ, and the compressor flag its side-chain select. The ducker
  // flag reaches none of the nine.
  struct sCase {
    const char* mName;
    bool F::*mFlag;
    std::vector<bool> mSafe;  // insert, PEQ, GEQ-PEQ, GEQ, allpass, comp, SC select, delay, limiter
  } cases[] = {
      {"insert", &F::mInsert, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"parametric EQ", &F::mParametricEQ, {0, 1, 0, 0, 1, 0, 0, 0, 0}},
      {"second parametric EQ", &F::mSecondParametricEQ, {0, 0, 1, 1, 0, 0, 0, 0, 0}},
      {"compressor", &F::mCompressor, {0, 0, 0, 0, 0, 1, 1, 0, 0}},
      {"delay", &F::mDelay, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"limiter", &F::mLimiter, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"ducker", &F::mDucker, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const sCase& c : cases) {
    F filter;
    filter.SetAll(false);
    filter.*(c.mFlag) = true;
    mix->RecallFilterChanged(filter);
    EXPECT_EQ(SafeFlags(*mix), c.mSafe) << c.mName;
  }
  // The last row left all nine flags false, so the insert's 0 here means that the call did not
  // touch it while it set the other eight.
  mix->XOverRecallFilterChanged(true);
  EXPECT_EQ(SafeFlags(*mix), std::vector<bool>({0, 1, 1, 1, 1, 1, 1, 1, 1})) << "a crossover way leaves the insert";

  mix->AssignInsert(true);
  EXPECT_TRUE(mix->GetInsertDriver()->GetInsert()->IsAssigned());
  mix->SetStereo(true);
  EXPECT_TRUE(mix->GetSideChainSelectDriver()->GetSideChainSelect()->IsStereo());
  mix->RefreshSideChainSources();
  // Moves the insert level mode away from digital, so that the check after the reset shows a real
  // change back.
  Send(mix->GetInsertDriver()->GetInsert(), 4098, Byte(1));
  mix->Reset();
  EXPECT_EQ(mix->GetInsertDriver()->GetInsert()->GetLevelMode(), INSERT_LEVEL_DIGITAL);
}

// Repeats the fixture with two separate mix processors, which makes it visible which of them a
// block was given. With a single one a mix-up would go unnoticed.
class TwoProcessorChannelTest : public ChannelTest {
protected:
  TwoProcessorChannelTest() : ChannelTest(true) {}
};

// Insert, equalisers and allpass must sit on the first processor, and compressor, side-chain
// select and limiter on the second. A block with the wrong pointer would write valid-looking
// addresses into the other processor's memory.
TEST_F(TwoProcessorChannelTest, DynamicsRunOnTheSecondMixProcessor) {
  CreateMapper(0);
  // Without two distinct processors the comparisons below would hold for any assignment, so the
  // test stops here if they are the same.
  ASSERT_NE(MixProc1(), MixProc2());
  cMixChannel* mix = AddMix("Zone 02", 1);
  EXPECT_EQ(mix->GetInsertDriver()->GetReturnAddress(), AddressOf(MixProc1(), cSimulatedFPGAMixProc::OP_INSERT_RETURN, 1));
  EXPECT_EQ(mix->GetGraphicEQDriver()->GetProcessor(), MixProc1());
  EXPECT_EQ(mix->GetAllpassEQDriver()->GetProcessor(), MixProc1());
  EXPECT_EQ(mix->GetParametricEQDriver()->GetProcessor(), MixProc1());
  EXPECT_EQ(mix->GetSecondParametricEQDriver()->GetProcessor(), MixProc1());
  EXPECT_EQ(mix->GetCompressorDriver()->GetProcessor(), MixProc2());
  EXPECT_EQ(mix->GetSideChainSelectDriver()->GetProcessor(), MixProc2());
  EXPECT_EQ(mix->GetLimiterDriver()->GetProcessor(), MixProc2());
  EXPECT_EQ(mix->GetLimiterDriver()->GetThresholdAddress(),
            AddressOf(MixProc2(), cSimulatedFPGAMixProc::OP_LIMITER_THRESHOLD, 1));
  // A lower bound, so further requests to the second processor do not break the test. It shows
  // that the dynamics asked there for mix 1.
  EXPECT_TRUE(OperationsFor(MixProc2(), 1).size() >= 6u);
}

}  // namespace
