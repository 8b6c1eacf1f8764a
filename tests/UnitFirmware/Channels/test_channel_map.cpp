// Channel mapper: the router's sequence and port table of both families, source
// translation, fixed routing, monitor feeds, side chains, trims, the stored source
// tables and their defaults.
#include <gtest/gtest.h>

#include <QFile>

#include "Support/ChannelFixture.h"
#include "Support/ChannelMapperMessages.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "TraceCapture.h"

using RouterStructures::sChannelMap;

namespace {

// The test tables print this value as an int on failure: 0 is the 32-channel unit, 1 the
// 16-channel unit and 2 the 64-channel unit.
enum eUnit { UNIT_32, UNIT_16, UNIT_64 };

class ChannelMapTest : public cChannelFixture {
protected:
  void SetUp() override {
    cChannelFixture::SetUp();
    // The configuration is 64 by 64 for whichever unit a test builds. It must exist before
    // NewMapper, which hands the mapper a reference to it.
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    // Several tests lean on this count: sources naming zone 8 or higher come out silent, and a
    // side chain from zone 8 is refused.
    mConfiguration->SetZonesInUse(8);
  }
  // The mapper goes first because it was built on the configuration, the storage and the audio
  // core. The base fixture is torn down last, after everything that uses it.
  void TearDown() override {
    mMapper.reset();
    gSystemBuilder->AbortAllLinksAndExitbusy();
    mConfiguration.reset();
    cChannelFixture::TearDown();
  }
  // Replaces the current mapper with one for the given unit. The pointer returned stays owned by
  // mMapper, so it dangles after the next NewMapper or reset.
  cChannelMapper* NewMapper(eUnit unit, eExpansionModuleType module = EXPANSION_MODULE_NONE,
                            eAEC16Mode mode = AEC16_MODE_DEFAULT) {
    // The explicit reset matters: the argument of the reset below is evaluated first, so without
    // this line the new mapper would be constructed while the old one still held the same storage.
    mMapper.reset();
    const UBYTE channels = unit == UNIT_64 ? 64 : unit == UNIT_16 ? 16 : 32;
    // The channel count goes in twice, and the family is told by two flags: the 64-channel unit
    // sets the first, the 16-channel unit the second, the 32-channel unit neither.
    mMapper.reset(new cChannelMapper(*mStorage, *mConfiguration, &mAudioCore, channels, channels, unit == UNIT_64,
                                     module, unit == UNIT_16, mode));
    return mMapper.get();
  }
  // Gives the first position of a port in the sequence. For a port the unit lacks it gives the map
  // size, so adding an offset to it does not reach a real entry.
  UWORD P(cChannelMapper::eChannelMapperPorts port) const { return mMapper->GetChannelMapIndex(port); }
  sChannelMap At(UWORD position) const { return mMapper->GetChannelMapEntry(position); }
  // Port, element and whether silent of one map entry.
  void ExpectSource(UWORD position, int port, int element, const char* what = "") const {
    const sChannelMap e = At(position);
    EXPECT_FALSE(e.mSilent) << what << " at " << position;
    EXPECT_EQ(e.mPort, port) << what << " at " << position;
    EXPECT_EQ(e.mElement, element) << what << " at " << position;
  }

  std::unique_ptr<cMixerConfiguration> mConfiguration;
  // Declared after mConfiguration, so plain member destruction would also release the mapper
  // before the configuration it refers to.
  tOwned<cChannelMapper> mMapper;
};

// The positions follow from the block lengths in front of them. On the 32-channel unit the mixer
// starts at 272 and the IO module at 560, which leaves 288 mixer entries: 4 * 64 for inputs and
// zones, then 32 returns. The 64-channel unit has 4 * 128 + 32 = 544 there, from 1040 to 1584.
TEST_F(ChannelMapTest, SequenceAndPortTableOfBothFamilies) {
  struct sPortCase {
    eUnit mUnit;
    cChannelMapper::eChannelMapperPorts mPort;
    UWORD mPosition;
  } ports[] = {
      {UNIT_32, cChannelMapper::PORT_LOCAL_OUTPUTS, 0},     {UNIT_32, cChannelMapper::PORT_SERIAL_IO, 12},
      {UNIT_32, cChannelMapper::PORT_INPUT_PROCESSOR, 16},  {UNIT_32, cChannelMapper::PORT_MIXER, 272},
      {UNIT_32, cChannelMapper::PORT_IO_MODULE, 560},       {UNIT_32, cChannelMapper::PORT_MIX_PROCESSOR, 688},
      {UNIT_32, cChannelMapper::PORT_MIX_PROCESSOR_1, 816}, {UNIT_32, cChannelMapper::PORT_DELAY_UNIT, 944},
      {UNIT_32, cChannelMapper::PORT_MONITOR_PROCESSOR, 1008}, {UNIT_32, cChannelMapper::PORT_EXPANSION_MODULE, 1040},
      {UNIT_64, cChannelMapper::PORT_INPUT_PROCESSOR, 16},  {UNIT_64, cChannelMapper::PORT_MIXER, 1040},
      {UNIT_64, cChannelMapper::PORT_QW, 1584},             {UNIT_64, cChannelMapper::PORT_IO_MODULE, 1712},
      {UNIT_64, cChannelMapper::PORT_MIX_PROCESSOR, 1840},  {UNIT_64, cChannelMapper::PORT_DELAY_UNIT, 2224},
      {UNIT_64, cChannelMapper::PORT_MONITOR_PROCESSOR, 2480}, {UNIT_64, cChannelMapper::PORT_EXPANSION_MODULE, 2512},
  };
  for (const sPortCase& c : ports) {
    NewMapper(c.mUnit);
    EXPECT_EQ(P(c.mPort), c.mPosition) << int(c.mUnit) << " port " << int(c.mPort);
  }

  // Within a block the word grows with the entry: 0xE800 at 0 becomes 0xE80B at 11. The last 32
  // mixer entries step by four instead, so 528 holds 0x8100, 529 holds 0x8104 and 559, 31 entries
  // on, holds 0x8100 + 4 * 31 = 0x817C.
  struct sWordCase {
    eUnit mUnit;
    UWORD mPosition;
    UWORD mWord;
  } words[] = {
      {UNIT_32, 0, 0xE800},    {UNIT_32, 11, 0xE80B},   {UNIT_32, 12, 0xA000},   {UNIT_32, 271, 0x88FF},
      {UNIT_32, 528, 0x8100},  {UNIT_32, 529, 0x8104},  {UNIT_32, 559, 0x817C},  {UNIT_32, 816, 0xB800},
      {UNIT_32, 1295, 0xF0FF}, {UNIT_32, 1296, 0},      {UNIT_32, 2047, 0},      {UNIT_64, 1039, 0x8BFF},
      {UNIT_64, 1552, 0x8200}, {UNIT_64, 1553, 0x8204}, {UNIT_64, 1584, 0xC800}, {UNIT_64, 2767, 0xF0FF},
      {UNIT_64, 2768, 0},      {UNIT_64, 3729, 0},
  };
  for (const sWordCase& c : words) {
    NewMapper(c.mUnit);
    // The sequence can be read over the whole map, up to 2047 or 3729. Positions from the sequence
    // length onwards, such as 1296 on the 32-channel unit, read as zero.
    EXPECT_EQ(mMapper->GetSequence()[c.mPosition], c.mWord) << int(c.mUnit) << " at " << c.mPosition;
  }
  NewMapper(UNIT_32);
  EXPECT_EQ(mMapper->GetMapSize(), 2048);
  EXPECT_EQ(mMapper->GetSequenceLength(), 1296);
  NewMapper(UNIT_64);
  EXPECT_EQ(mMapper->GetMapSize(), 3730);
  EXPECT_EQ(mMapper->GetSequenceLength(), 2768);
}

// Looking up an absent port returns the map size, one past the last entry, and leaves a trace. The
// Orvix port has a message of its own; the others are named by their port number.
TEST_F(ChannelMapTest, PortsMissingFromTheSequence) {
  NewMapper(UNIT_32);
  {
    // Each lookup gets its own capture in its own scope, so a message from one cannot satisfy the
    // check of the other.
    cTraceCapture traces;
    EXPECT_EQ(P(cChannelMapper::PORT_QW), 2048);
    EXPECT_TRUE(traces.Contains("No built-in Orvix Port found, parts of your configuration may not be enabled"));
  }
  {
    cTraceCapture traces;
    EXPECT_EQ(P(cChannelMapper::PORT_UNIT_INPUTS), 2048);
    EXPECT_TRUE(traces.Contains("ChannelMapperPort 5, Not found!"));
  }
  NewMapper(UNIT_64);
  cTraceCapture traces;
  EXPECT_EQ(P(cChannelMapper::PORT_MIX_PROCESSOR_1), 3730);
  EXPECT_TRUE(traces.Contains("ChannelMapperPort 7, Not found!"));
}

// (unit, source type, number, invert) -> (port, element, coefficient index, silent).
TEST_F(ChannelMapTest, SourceTranslation) {
  // Gives zone 2 three crossover ways, numbered 0 to 2. A crossover source packs zone and way as
  // zone * 256 + way, so 2 * 256 + 1 is found while 2 * 256 + 3 is silent.
  mConfiguration->SetXOverWays(2, 3);
  struct sCase {
    eUnit mUnit;
    eAudioSourceType mType;
    UWORD mNumber;
    bool mInvert;
    int mPort;
    // Elements are not always the source number. Analogue inputs of the 32- and 64-channel units
    // sit six to a bank of eight, so input 6 is element 8 and input 11 is element 13; the
    // 16-channel unit has no such gap at input 6. Listen sources 4 and 5 are two sides of one
    // pair: 8 + 2 and 16 + 2.
    int mElement;
    // Twice the trim pair, plus one when inverted. Analogue input n uses pair n + 1, so input 3
    // inverted gives 2 * 4 + 1 = 9. Port B input n uses pair 141 + n, so input 127 inverted gives
    // 2 * 268 + 1 = 537, the last coefficient. Sources without a trim share pair 0, hence 0 or 1.
    int mCoefficient;
    bool mSilent;
  } cases[] = {
      {UNIT_32, AUDIO_SOURCE_UNIT_ANALOGUE, 0, false, 5, 0, 2, false},
      {UNIT_32, AUDIO_SOURCE_UNIT_ANALOGUE, 6, false, 5, 8, 14, false},  // second bank
      {UNIT_32, AUDIO_SOURCE_UNIT_ANALOGUE, 11, false, 5, 13, 24, false},
      {UNIT_32, AUDIO_SOURCE_UNIT_ANALOGUE, 3, true, 5, 3, 9, false},  // pair 4, negated
      {UNIT_16, AUDIO_SOURCE_UNIT_ANALOGUE, 6, false, 5, 6, 14, false},
      {UNIT_64, AUDIO_SOURCE_UNIT_ANALOGUE, 7, false, 5, 9, 16, false},
      {UNIT_32, AUDIO_SOURCE_NONE, 0, false, 16, 0, 0, true},
      {UNIT_32, AUDIO_SOURCE_MIXER_OUTPUT, 31, false, 0, 31, 0, false},
      {UNIT_64, AUDIO_SOURCE_MIXER_OUTPUT, 40, false, 0, 40, 0, false},
      {UNIT_32, AUDIO_SOURCE_DIRECT_OUTPUT, 2, false, 1, 258, 0, false},
      {UNIT_64, AUDIO_SOURCE_DIRECT_OUTPUT, 2, false, 1, 514, 0, false},
      {UNIT_32, AUDIO_SOURCE_SERIAL_IO, 3, false, 4, 3, 0, false},
      {UNIT_32, AUDIO_SOURCE_MONITOR_SIG_GEN, 5, false, 10, 5, 0, false},
      {UNIT_32, AUDIO_SOURCE_EXPANDER_AEC, 100, false, 14, 100, 0, false},
      {UNIT_32, AUDIO_SOURCE_EXPANDER_FBA, 255, false, 14, 255, 0, false},
      {UNIT_32, AUDIO_SOURCE_PORT_B, 5, false, 6, 5, 292, false},
      {UNIT_32, AUDIO_SOURCE_PORT_B, 127, true, 6, 127, 537, false},
      {UNIT_64, AUDIO_SOURCE_EXPANSION_PORT, 127, false, 9, 127, 280, false},
      {UNIT_32, AUDIO_SOURCE_ZONE_OUTPUT, 3, false, 7, 259, 0, false},
      {UNIT_64, AUDIO_SOURCE_ZONE_OUTPUT, 3, false, 2, 643, 0, false},
      {UNIT_32, AUDIO_SOURCE_ZONE_OUTPUT, 8, false, 16, 0, 0, true},  // beyond the 8 zones in use
      {UNIT_32, AUDIO_SOURCE_XOVER_WAY, 2 * 256 + 1, false, 7, 256 + 9, 0, false},
      {UNIT_32, AUDIO_SOURCE_XOVER_WAY, 2 * 256 + 3, false, 16, 0, 0, true},  // no fourth way
      {UNIT_32, AUDIO_SOURCE_XOVER_WAY, 9 * 256, false, 16, 0, 0, true},      // no zone 9
      {UNIT_32, AUDIO_SOURCE_LISTEN, 4, false, 10, 10, 0, false},
      {UNIT_32, AUDIO_SOURCE_LISTEN, 5, false, 10, 18, 0, false},
      {UNIT_32, AUDIO_SOURCE_INSERT_SEND_1, 4, false, 1, 132, 0, false},
      {UNIT_64, AUDIO_SOURCE_INSERT_SEND_2, 4, false, 1, 388, 0, false},
      {UNIT_32, AUDIO_SOURCE_ZONE_INSERT_SEND, 3, false, 2, 67, 0, false},
      {UNIT_32, AUDIO_SOURCE_FPGA_SIG_GEN, 0, false, 15, 0, 0, false},
      {UNIT_32, AUDIO_SOURCE_POST_PROCESSING, 7, false, 1, 7, 0, false},
      {UNIT_32, AUDIO_SOURCE_NOT_IMPLEMENTED, 0, false, 16, 0, 0, true},
      {UNIT_32, eAudioSourceType(25), 0, true, 16, 0, 1, true},
  };
  eUnit built = UNIT_64;
  NewMapper(built);
  for (const sCase& c : cases) {
    // The mapper is rebuilt when the unit changes between rows, and built must follow it.
    // Otherwise the same position is overwritten row after row, so a silent row also shows that
    // the previous source was replaced.
    if (c.mUnit != built) NewMapper(built = c.mUnit);
    const UWORD position = 2000;  // beyond the sequence of both families
    mMapper->ConfigurePatchBay(AudioSource(c.mType, c.mNumber), position, 0, c.mInvert);
    const sChannelMap e = At(position);
    EXPECT_EQ(e.mPort, c.mPort) << int(c.mUnit) << " type " << int(c.mType) << " n " << c.mNumber;
    EXPECT_EQ(e.mElement, c.mElement) << int(c.mUnit) << " type " << int(c.mType) << " n " << c.mNumber;
    EXPECT_EQ(e.mCoefficientIndex, c.mCoefficient) << int(c.mUnit) << " type " << int(c.mType) << " n " << c.mNumber;
    EXPECT_EQ(e.mSilent != 0, c.mSilent) << int(c.mUnit) << " type " << int(c.mType) << " n " << c.mNumber;
    EXPECT_EQ(e.mInvert != 0, c.mInvert);
  }
}

// Numbers past the end of a source type are refused with a trace and the entry keeps what it had.
// This differs from zone and crossover sources beyond the configuration, which are patched as
// silent.
TEST_F(ChannelMapTest, OutOfRangeSourcesLeaveTheEntry) {
  struct sCase {
    eUnit mUnit;
    eAudioSourceType mType;
    UWORD mNumber;
  } cases[] = {
      {UNIT_32, AUDIO_SOURCE_UNIT_ANALOGUE, 12},  // would index a third bank
      {UNIT_16, AUDIO_SOURCE_UNIT_ANALOGUE, 8},      {UNIT_32, AUDIO_SOURCE_SERIAL_IO, 4},
      {UNIT_32, AUDIO_SOURCE_MIXER_OUTPUT, 32},      {UNIT_32, AUDIO_SOURCE_PORT_B, 128},
      {UNIT_32, AUDIO_SOURCE_FPGA_SIG_GEN, 1},       {UNIT_32, AUDIO_SOURCE_LISTEN, 16},
  };
  for (const sCase& c : cases) {
    NewMapper(c.mUnit);
    // Puts a known source, port 4 element 1, into the entry first. Without it an unchanged entry
    // could not be told from a rewritten one.
    mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_SERIAL_IO, 1), 2000, 0, false);
    cTraceCapture traces;
    mMapper->ConfigurePatchBay(AudioSource(c.mType, c.mNumber), 2000, 0, false);
    EXPECT_TRUE(traces.Contains("Source number out of range")) << int(c.mType) << " " << c.mNumber;
    ExpectSource(2000, 4, 1, "unchanged");
  }
  NewMapper(UNIT_32);
  cTraceCapture traces;
  // A type that is not implemented is reported by its type value, 18, and not by the source number
  // 3.
  mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_NOT_IMPLEMENTED, 3), 2000, 0, false);
  EXPECT_TRUE(traces.Contains("Audio Source Type NYI - 18"));
}

TEST_F(ChannelMapTest, OnlyDifferingEntriesAreMarked) {
  NewMapper(UNIT_32);
  // Takes away the changes left by construction, so that what is read afterwards comes from the
  // calls under test.
  TakeMapperChanges(*mMapper);
  mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_PORT_B, 3), 2000, 0, false);
  auto changes = TakeMapperChanges(*mMapper).mMap;
  // Fatal on failure, because the next line indexes the first element.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, 2000);
  mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_PORT_B, 3), 2000, 0, false);
  EXPECT_TRUE(TakeMapperChanges(*mMapper).mMap.empty()) << "the same source twice";
  // Inversion changes the entry even though port and element stay the same: the invert flag is set
  // and the coefficient index moves to the odd half of the pair.
  mMapper->ConfigurePatchBay(AudioSource(AUDIO_SOURCE_PORT_B, 3), 2000, 0, true);
  EXPECT_EQ(TakeMapperChanges(*mMapper).mMap.size(), 1u) << "inverted is another entry";
  // 2048 is the map size of this unit and so the first invalid position. The write is dropped
  // without marking a change.
  mMapper->SetChannelMap(2048, sChannelMap{0, 0, 0, 1, 0, 5, 0, 0});
  EXPECT_TRUE(TakeMapperChanges(*mMapper).mMap.empty()) << "beyond the map";
  // An Orvix output on a unit without the port: its position is beyond the map.
  cTraceCapture traces;
  mMapper->NewOrvixPolarity(3);
  EXPECT_TRUE(TakeMapperChanges(*mMapper).mMap.empty());
  EXPECT_TRUE(traces.Contains("No built-in Orvix Port found"));
}

// The source stored for an output is kept when its zone goes out of use; just its translation
// turns silent. That is why raising the count again restores the route without setting the source
// anew.
TEST_F(ChannelMapTest, ZoneOutputsFollowTheZoneCount) {
  NewMapper(UNIT_32);
  // Local output i plays zone output i by default.
  ExpectSource(6, 7, 256 + 6);
  mConfiguration->SetZonesInUse(4);
  // The count is changed in the configuration first and the mapper told afterwards, since the call
  // translates the sources against the count it finds then.
  mMapper->NewMixerConfiguration();
  EXPECT_TRUE(At(6).mSilent) << "zone 7 is beyond the zone count";
  EXPECT_EQ(At(6).mPort, 16);
  ExpectSource(3, 7, 256 + 3);
  mConfiguration->SetZonesInUse(8);
  mMapper->NewMixerConfiguration();
  ExpectSource(6, 7, 256 + 6, "restored");
}

// The coefficient table is a row of pairs, the trim at the even index and its negative at the odd
// one. Pair 0 serves untrimmed sources, 1 to 12 the unit inputs, 13 to 140 the Orvix inputs and
// 141 to 268 port B: 269 pairs, or 538 entries.
TEST_F(ChannelMapTest, CoefficientsAndTrims) {
  NewMapper(UNIT_32);
  auto first = TakeMapperChanges(*mMapper).mCoefficients;
  ASSERT_EQ(first.size(), 538u) << "every entry is written once at start";
  for (const auto& c : first) EXPECT_EQ(c.second, (c.first & 1) ? -cChannelMapper::UNITY : cChannelMapper::UNITY);

  struct sCase {
    int mKind;  // 0 unit, 1 Orvix, 2 port B
    UBYTE mInput;
    // Inputs are counted from 0 within their kind, so unit input 11 is pair 12, Orvix input 127 is
    // pair 13 + 127 = 140 and port B input 0 is pair 141. The first input past the end is ignored
    // rather than running into the pairs of the next kind.
    int mPair;  // -1: ignored
  } cases[] = {{0, 0, 1},  {0, 11, 12}, {0, 12, -1},  {1, 0, 13},  {1, 127, 140},
               {1, 128, -1}, {2, 0, 141}, {2, 127, 268}, {2, 128, -1}};
  const GAIN gain = -1234;
  for (const sCase& c : cases) {
    if (c.mKind == 0) mMapper->SetUnitInputGain(c.mInput, gain);
    // Orvix trims are stored on this unit too, although its sequence has no Orvix port: the
    // coefficient layout does not depend on it.
    if (c.mKind == 1) mMapper->SetQWInputGain(c.mInput, gain);
    if (c.mKind == 2) mMapper->SetPortBTerrixInputGain(c.mInput, gain);
    auto changes = TakeMapperChanges(*mMapper).mCoefficients;
    if (c.mPair < 0) {
      EXPECT_TRUE(changes.empty()) << c.mKind << " input " << int(c.mInput);
      continue;
    }
    // Must hold before both halves are indexed. A trim rewrites the two together, so normal and
    // inverted routes from one input keep the same level.
    ASSERT_EQ(changes.size(), 2u) << c.mKind << " input " << int(c.mInput);
    EXPECT_EQ(changes[0], std::make_pair(UWORD(2 * c.mPair), TrimCoefficient(gain)));
    EXPECT_EQ(changes[1], std::make_pair(UWORD(2 * c.mPair + 1), -TrimCoefficient(gain)));
  }
  // Unit input 0 already has this gain from the first row of the table, so neither half of its
  // pair differs.
  mMapper->SetUnitInputGain(0, gain);
  EXPECT_TRUE(TakeMapperChanges(*mMapper).mCoefficients.empty()) << "the same trim again";
  mMapper->SetUnitInputGain(1, GAIN_OFF);
  // Unit input 1 is pair 2, so its normal coefficient is at index 4.
  EXPECT_EQ(mMapper->GetCoefficient(4), TrimCoefficient(GAIN_OFF));
}

// These routes are set by construction, without any source being chosen. Sends and returns have to
// agree: zone 4 enters the delay unit at entry 32 + 4 and comes back to the second mix processor
// from delay element 36.
TEST_F(ChannelMapTest, FixedRoutingOfThe32ChannelUnit) {
  NewMapper(UNIT_32, EXPANSION_MODULE_AEC16, AEC16_MODE_ECHO_CANCELLING);
  const UWORD mixer = P(cChannelMapper::PORT_MIXER);
  // Each mixer source fills four consecutive entries, so input n starts at 4 * n and zone n at 4 *
  // (32 + n) from the mixer's start.
  for (int q = 0; q < 4; ++q) {
    ExpectSource(UWORD(mixer + q), 1, 0, "input 0 into the mixer");
    ExpectSource(UWORD(mixer + 4 * 31 + q), 1, 31, "input 31 into the mixer");
    ExpectSource(UWORD(mixer + 4 * 32 + q), 7, 320, "zone 0 into the mixer");
  }
  ExpectSource(UWORD(mixer + 4 * 64), 14, 1, "echo canceller return 0");
  // With the echo canceller the returns are spread four apart with an offset of one: return 31
  // reads element 4 * 31 + 1 = 125.
  ExpectSource(UWORD(mixer + 4 * 64 + 31), 14, 125, "echo canceller return 31");
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR) + 32 + 5), 0, 5, "mixer output into mix channel");
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR_1) + 32 + 5), 2, 5, "second mix processor");
  ExpectSource(UWORD(P(cChannelMapper::PORT_DELAY_UNIT) + 3), 1, 67, "input delay send");
  ExpectSource(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 3), 3, 3, "input delay return");
  ExpectSource(UWORD(P(cChannelMapper::PORT_DELAY_UNIT) + 32 + 4), 7, 4, "zone delay send");
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR_1) + 4), 3, 36, "zone delay return");

  // The mode stays at echo cancelling but there is no module, and return 31 reads element 31. The
  // mode has no effect on the returns without the module.
  NewMapper(UNIT_32, EXPANSION_MODULE_NONE, AEC16_MODE_ECHO_CANCELLING);
  ExpectSource(UWORD(mixer + 4 * 64 + 31), 14, 31, "plain expansion returns");
}

// With 64 inputs the zones start at mixer entry 4 * 64. There is a single mix processor, so zone
// signals come from port 2 here and not from port 7 as on the 32-channel unit.
TEST_F(ChannelMapTest, FixedRoutingOfThe64ChannelUnit) {
  NewMapper(UNIT_64);
  const UWORD mixer = P(cChannelMapper::PORT_MIXER);
  ExpectSource(UWORD(mixer + 4 * 63 + 3), 1, 63, "input 63 into the mixer");
  ExpectSource(UWORD(mixer + 4 * 64), 2, 768, "zone 0 into the mixer");
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR) + 128 + 63), 0, 63, "mixer output 63");
  // The delay unit takes channels in halves of 32 that lie 64 entries apart. Entry 64 + 5 is fed
  // from element 165 = 128 + 37, which is input 37, and input 40 returns from element 64 + 8 = 72.
  // Zones do the same from entry 128 on, so zone 40 returns from 192 + 8 = 200.
  const UWORD delays = P(cChannelMapper::PORT_DELAY_UNIT);
  ExpectSource(UWORD(delays + 5), 1, 133);
  ExpectSource(UWORD(delays + 64 + 5), 1, 165);
  ExpectSource(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 5), 3, 5);
  ExpectSource(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 40), 3, 72, "second half 32 up");
  ExpectSource(UWORD(delays + 128 + 5), 2, 5);
  ExpectSource(UWORD(delays + 192 + 5), 2, 37);
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR) + 5), 3, 133);
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR) + 40), 3, 200);
}

// The monitor processor has six listen entries: 16, 0 and 1 carry left, 24, 2 and 3 carry right.
// Each call below replaces the feed chosen by the one before, and silence has to reach all six.
TEST_F(ChannelMapTest, MonitorFeedsOfThe64ChannelUnit) {
  NewMapper(UNIT_64);
  const UWORD monitor = P(cChannelMapper::PORT_MONITOR_PROCESSOR);
  mMapper->MonitorInputsFromMixProcListens(true);  // no second processor here
  for (UWORD k : {16, 0, 1}) ExpectSource(UWORD(monitor + k), 2, 64, "left");
  for (UWORD k : {24, 2, 3}) ExpectSource(UWORD(monitor + k), 2, 192, "right");
  mMapper->MonitorInputsFromInputProcListens();
  ExpectSource(UWORD(monitor + 1), 1, 96);
  ExpectSource(UWORD(monitor + 24), 1, 224);
  mMapper->MonitorInputsFromSilence();
  for (UWORD k : {0, 1, 2, 3, 16, 24}) EXPECT_TRUE(At(UWORD(monitor + k)).mSilent) << k;
}

TEST_F(ChannelMapTest, SideChainSelect) {
  // Pairs are counted from 0, so input pair 2 is channels 4 and 5, and zone pair 1 is zones 2 and
  // 3.
  mConfiguration->SetInputPairStereo(2, true);
  mConfiguration->SetZonePairStereo(1, true);
  NewMapper(UNIT_32);
  const UWORD input = P(cChannelMapper::PORT_INPUT_PROCESSOR);
  // A side chain has two entries per destination channel, 32 apart: 160 and 192 for an input
  // compressor. Source channel 5 belongs to a stereo pair, so the entries take channels 4 and 5 in
  // that order, whichever of the two was asked for.
  EXPECT_TRUE(mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_INPUT, 0, AUDIO_CHANNEL_INPUT, 5));
  ExpectSource(UWORD(input + 160), 1, 4, "stereo: the pair's even channel first");
  ExpectSource(UWORD(input + 192), 1, 5);
  // The false argument picks the gate, whose entries start at 64 and 96. Channel 7 is in a pair
  // that is not stereo, so it feeds both.
  EXPECT_TRUE(mMapper->SetSideChainSelect(false, AUDIO_CHANNEL_INPUT, 1, AUDIO_CHANNEL_INPUT, 7));
  ExpectSource(UWORD(input + 64 + 1), 1, 7, "mono: both from the source");
  ExpectSource(UWORD(input + 96 + 1), 1, 7);
  // Zone sources are read from element 320 on. Zone 3 is in a stereo pair, so the entries get 320
  // + 2 and 320 + 3.
  EXPECT_TRUE(mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_MIX, 3, AUDIO_CHANNEL_MIX, 3));
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR_1) + 64 + 3), 7, 322);
  ExpectSource(UWORD(P(cChannelMapper::PORT_MIX_PROCESSOR_1) + 96 + 3), 7, 323);

  EXPECT_FALSE(mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_INPUT, 0, AUDIO_CHANNEL_MIX, 8)) << "no zone 9";
  // Combinations with no side chain to patch: mix channels have no gate, and channel types other
  // than input and mix are refused as destination and as source. Each returns false with a trace
  // of its own.
  struct sRefused {
    bool mCompressor;
    eAudioChannelType mDestination;
    eAudioChannelType mSource;
    const char* mText;
  } refused[] = {
      {false, AUDIO_CHANNEL_MIX, AUDIO_CHANNEL_INPUT, "Attempting to set gate sidechain in Mix Channel. Compressor: 0"},
      {true, eAudioChannelType(2), AUDIO_CHANNEL_INPUT, "eAudioChannelType of 2, which has no sidechain-related"},
      {true, AUDIO_CHANNEL_INPUT, eAudioChannelType(3), "source eAudioChannelType of 3, which is unsupported"},
  };
  for (const sRefused& r : refused) {
    cTraceCapture traces;
    EXPECT_FALSE(mMapper->SetSideChainSelect(r.mCompressor, r.mDestination, 0, r.mSource, 0));
    EXPECT_TRUE(traces.Contains(r.mText)) << r.mText;
  }
  cTraceCapture traces;
  EXPECT_FALSE(mMapper->SetSideChainSelect(true, AUDIO_CHANNEL_INPUT, 0, AUDIO_CHANNEL_INPUT, 64));
  EXPECT_TRUE(traces.Contains("SourceChannelNumber = 64"));
}

TEST_F(ChannelMapTest, SourceTablesSurviveARestartAndABrokenSentinelBringsDefaults) {
  // Where the mapper's start sentinel goes (reservations start on 8-byte boundaries).
  const qint64 offset = (mStorage->GetNextFreeAddress() - mStorage->GetStartAddress() + 7) & ~qint64(7);
  // The offset above has to be worked out before this line, because constructing the mapper
  // reserves storage and moves the next free address. It rounds up to a multiple of 8: a distance
  // of 13 becomes 16, and 16 stays 16.
  NewMapper(UNIT_32);
  EXPECT_EQ(mMapper->GetLocalOutputSource(11), AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 11));
  EXPECT_EQ(mMapper->GetPortBOutputSource(0), AudioSource(AUDIO_SOURCE_NONE, 0));
  EXPECT_EQ(mMapper->GetInsertReturn1Source(0), AudioSource(AUDIO_SOURCE_NONE, 0));
  // Default input sources wrap round the 12 analogue inputs of this unit, so channel 13 gets input
  // 13 - 12 = 1.
  EXPECT_EQ(mMapper->GetInputChannelSource(13), AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 1));
  // Sets the source by a message, as a client would. The entry is patched and the table stored in
  // the same step, which the reopened storage shows below.
  nChannelMapperWire::SetEntry(*mMapper, cChannelMapper::METHOD_INPUT_SOURCES, 3, AudioSource(AUDIO_SOURCE_PORT_B, 5));
  ExpectSource(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 3), 6, 5, "patched at once");

  // The mapper refers to the storage, so it has to go before the storage is reopened.
  mMapper.reset();
  ReopenStorage();
  NewMapper(UNIT_32);
  EXPECT_EQ(mMapper->GetInputChannelSource(3), AudioSource(AUDIO_SOURCE_PORT_B, 5));
  ExpectSource(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 3), 6, 5, "patched from storage");
  // The trim pair is worked out again from the stored source: port B input 5 is pair 141 + 5 =
  // 146.
  EXPECT_EQ(At(UWORD(P(cChannelMapper::PORT_INPUT_PROCESSOR) + 32 + 3)).mCoefficientIndex, 2 * 146);

  mMapper.reset();
  // The storage is closed before the file is changed behind its back, and opened afresh afterwards
  // so that the new bytes are the ones read.
  mStorage.reset();
  {
    QFile file(StoragePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(offset);
    // Overwriting two bytes of the start sentinel is enough to have the stored tables given up.
    // Input 3 then falls back from port B input 5 to its default, analogue input 3.
    file.write("\xFF\xFF", 2);
  }
  mStorage.reset(NewStorage());
  NewMapper(UNIT_32);
  EXPECT_EQ(mMapper->GetInputChannelSource(3), AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 3));
}

// Everything a unit's map takes from its family's layout, folded into one number per unit
// and module: sizes, sequence, the default image, monitor feeds, side chains, port
// positions and which sources may be stored. The numbers are those of the 32-, 16- and
// 64-channel maps as the units build them; a change of any one shows here.
TEST_F(ChannelMapTest, EachUnitKeepsItsWholeMap) {
  // An order-dependent hash: each byte is xored in, then the value is multiplied, wrapping at 64
  // bits. The start value and multiplier are part of the expected numbers, so changing either
  // invalidates all of them.
  struct sHash {
    uint64_t mValue = 1469598103934665603ull;
    // Every value is folded as eight bytes, lowest first, whatever its type, so the result does
    // not depend on field width or byte order. 0x201 goes in as 0x01, 0x02 and six zeros, and the
    // zeros still alter the hash through the multiplication.
    void Add(uint64_t v) {
      for (int b = 0; b < 8; ++b) {
        mValue ^= (v >> (8 * b)) & 0xFF;
        mValue *= 1099511628211ull;
      }
    }
    // Covers the full map, including entries past the sequence. A change in a field of the entry
    // other than these five does not show in the hash.
    void AddMap(const cChannelMapper& mapper) {
      for (UWORD p = 0; p < mapper.GetMapSize(); ++p) {
        const sChannelMap e = mapper.GetChannelMapEntry(p);
        Add(e.mPort);
        Add(e.mElement);
        Add(e.mSilent);
        Add(e.mInvert);
        Add(e.mCoefficientIndex);
      }
    }
  };
  struct sCase {
    eUnit mUnit;
    eExpansionModuleType mModule;
    eAEC16Mode mMode;
    uint64_t mExpected;
  } cases[] = {
      {UNIT_32, EXPANSION_MODULE_NONE, AEC16_MODE_DEFAULT, 15765973359471178560ull},
      {UNIT_32, EXPANSION_MODULE_AEC16, AEC16_MODE_ECHO_CANCELLING, 17244211370006480704ull},
      {UNIT_16, EXPANSION_MODULE_NONE, AEC16_MODE_DEFAULT, 5749165672259471175ull},
      {UNIT_16, EXPANSION_MODULE_AEC16, AEC16_MODE_FEEDBACK_SUPPRESSION, 10230952002872887111ull},
      {UNIT_64, EXPANSION_MODULE_NONE, AEC16_MODE_DEFAULT, 4873389808625303207ull},
      {UNIT_64, EXPANSION_MODULE_AEC16, AEC16_MODE_ECHO_CANCELLING, 14239627042506655399ull},
  };
  cTraceCapture traces;  // out-of-range reports are part of what is folded, not of the output
  for (const sCase& c : cases) {
    cChannelMapper& mapper = *NewMapper(c.mUnit, c.mModule, c.mMode);
    sHash h;
    h.Add(mapper.GetMapSize());
    h.Add(mapper.GetSequenceLength());
    h.Add(mapper.GetUnitChannelCount());
    h.Add(mapper.GetStatusLength());
    for (UWORD p = 0; p < mapper.GetMapSize(); ++p) h.Add(mapper.GetSequence()[p]);
    // Absent ports are asked for as well; they fold in the map size they return.
    for (int port = 0; port <= cChannelMapper::PORT_NO_SOURCE; ++port)
      h.Add(mapper.GetChannelMapIndex(cChannelMapper::eChannelMapperPorts(port)));
    h.AddMap(mapper);
    // The steps from here on modify one and the same map, and each fold sees what the earlier
    // steps left behind. Reordering them changes the expected numbers.
    mapper.MonitorInputsFromInputProcListens();
    h.AddMap(mapper);
    for (bool second : {false, true}) {
      mapper.MonitorInputsFromMixProcListens(second);
      h.AddMap(mapper);
    }
    // Refused calls count too: the result of every combination is folded, among them the gate of a
    // mix channel and source channel 64.
    for (bool compressor : {false, true})
      for (eAudioChannelType destination : {AUDIO_CHANNEL_INPUT, AUDIO_CHANNEL_MIX})
        for (eAudioChannelType source : {AUDIO_CHANNEL_INPUT, AUDIO_CHANNEL_MIX})
          for (UBYTE channel : {0, 5, 7, 63, 64}) h.Add(mapper.SetSideChainSelect(compressor, destination, 3, source, channel));
    h.AddMap(mapper);
    // Mostly values on either side of a limit, such as 7 and 8, 11 and 12, or 127 and 128. 0x201
    // reads as zone 2, way 1 when taken as a crossover source.
    const UWORD numbers[] = {0, 5, 6, 7, 8, 11, 12, 15, 16, 31, 32, 63, 64, 127, 128, 255, 256, 0x201};
    UWORD position = 0;
    for (ULONG type = AUDIO_SOURCE_UNIT_ANALOGUE; type <= AUDIO_SOURCE_NOT_IMPLEMENTED; ++type)
      for (UWORD n : numbers) {
        const sAudioSource source = AudioSource(eAudioSourceType(type), n);
        h.Add(mapper.IsNewSourceValid(source));
        // The position advances for refused sources as well. Their entry keeps its earlier
        // contents, which then go into the hash, so a source wrongly accepted or refused shows up.
        // Odd numbers are patched inverted to cover both halves of the trim pairs.
        mapper.ConfigurePatchBay(source, position++, 0, (n & 1) != 0);
      }
    h.AddMap(mapper);
    // A mismatch tells which unit and module changed but not where. The tests above check single
    // positions and help to find the cause.
    EXPECT_EQ(h.mValue, c.mExpected) << int(c.mUnit) << " module " << int(c.mModule);
  }
}

}  // namespace
