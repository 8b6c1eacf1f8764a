// Graphic EQ: the correction arithmetic and its tables, the DSP object and its driver
// (ticks, bypass, temporary mute, parametric mode with the real second parametric EQ,
// storage, status) and the intermediate on the real router, mono and pair.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

#include "Support/ChannelFixture.h"
#include "DSP/BiquadFunctions.h"
#include "ProcessingBlocks/GraphicEQ.h"
#include "ProcessingBlocks/GraphicEqIntermediate.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "TraceCapture.h"

using namespace nGraphicEQ;

namespace {

// Faders travel as offset binary in steps of 1/256 dB, so 0x8000 is 0 dB, larger words boost and
// smaller ones cut.
const UWORD FADER_0DB = 0x8000;
// Converts decibels to a fader word by adding the rounded gain in 1/256 dB to 0x8000: 12 dB gives
// 0x8000 + 3072 = 0x8C00 and -6 dB gives 0x7A00. There is no limit here, so a gain of 128 dB or
// more would wrap in the 16-bit result.
UWORD FaderWord(double dB) { return UWORD(0x8000 + int(std::lround(dB * 256.0))); }

tBytes Long(ULONG v) { return BigEndian(v, 4); }
void Append(tBytes& out, const tBytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Builds the record a band has in messages, settings and status: a two-byte fader, then five
// big-endian coefficient words, 22 bytes in all. The offsets of the form 22 * band further down
// depend on this size.
tBytes BandRecord(UWORD fader, const ULONG* words) {
  tBytes out = Word(fader);
  for (int k = 0; k < WORDS; ++k) Append(out, Long(words[k]));
  return out;
}
// Graph data names its band in a leading byte and carries no fader, so it is 21 bytes long, one
// less than a band record.
tBytes GraphData(UBYTE band, const ULONG* words) {
  tBytes out{band};
  for (int k = 0; k < WORDS; ++k) Append(out, Long(words[k]));
  return out;
}
// Copies a table row into a vector so that EXPECT_EQ compares the words themselves; two plain
// arrays would be compared by address.
std::vector<ULONG> Flat(int band) { return std::vector<ULONG>(DEFAULT_FLAT_GEQ_COEFS[band], DEFAULT_FLAT_GEQ_COEFS[band] + WORDS); }
// A pass-through biquad: the first word is unity (0x10000000) and the rest are zero. It differs
// from the default flat rows, which carry non-zero words in the other places too, so the tests can
// tell which of the two was written.
const ULONG FLAT_BELL[WORDS] = {0x10000000, 0, 0, 0, 0};

// --- Tables and arithmetic

TEST(GraphicEQTables, DefaultFlatCoefficientsArePrintedRowsAndRegenerate) {
  const std::vector<ULONG> band0 = {0x10000008, 0xE001F4E7, 0x0FFE0F8C, 0x1FFE0B29, 0xF001F084};
  const std::vector<ULONG> band27 = {0x10000008, 0xF36F8CB3, 0x0920E6B2, 0x0C90735D, 0xF6DF195E};
  EXPECT_EQ(Flat(0), band0);
  EXPECT_EQ(Flat(27), band27);
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    ULONG words[WORDS];
    BellWords(GEQ_BELL_CONSTANT_Q, b, 0.0, words);
    // The table holds 0x10000008 as the first word of its rows, so the computed first word is
    // replaced before the comparison, which therefore rests on the other four words.
    words[0] = 0x10000008;
    EXPECT_EQ(std::vector<ULONG>(words, words + WORDS), Flat(b)) << "band " << b;
  }
  // The capture has to exist before the call, because the message is traced while the constants
  // are being built.
  cTraceCapture traces;
  const sGraphicEQBiquadCalculationConsts other = BuildBiquadCalculationConsts(27);
  EXPECT_TRUE(traces.Contains("Unhandled number of bands (27)"));
  EXPECT_EQ(other.mK[5], g28BandGraphicEQBiquadCalculationConsts.mK[5]) << "the arrays are still built";
  EXPECT_EQ(gGraphicEQBandErrorApproximationConsts.mNonConstQ[0][0], 0.0f);
  // The first index is the band distance minus one, so [2] is distance 3. The sum is formed in
  // double and rounded to float once, as an exact comparison needs.
  EXPECT_EQ(gGraphicEQBandErrorApproximationConsts.mNonConstQ[2][8], float(0.273 + 0.02509 - 0.02381 + 0.003857 -
                                                                          2.596e-4 + 6.478e-6));
}

TEST(GraphicEQTables, ErrorEstimatesAndTheirFaults) {
  // The estimate is worked out on the magnitude and takes the sign of the gain: for -2 dB at
  // distance 1 it is -(0.354 + 0.1064) = -0.4604. A polynomial fed with the signed gain would get
  // the square term wrong.
  EXPECT_FLOAT_EQ(ConstQApproxBellError(1, -2.0f), -(0.177f * 2 + 0.0266f * 4));
  EXPECT_FLOAT_EQ(HybridApproxBellError(3, 4.0f), 0.126f * 4 - 0.00013f * 64);
  // A gain far outside the table must use the last entry instead of reading past the array, and
  // still keep its negative sign.
  EXPECT_EQ(NonConstQApproxBellError(2, -100.0f), -gGraphicEQBandErrorApproximationConsts.mNonConstQ[1][96])
      << "the table ends at entry 96";
  cTraceCapture traces;
  // Distance 4 has no estimate in this shape; the function traces it and returns 0, so a caller
  // adds no correction.
  EXPECT_EQ(ConstQApproxBellError(4, 3.0f), 0.0f);
  EXPECT_TRUE(traces.Contains("Unhandled OffsetDistance for ConstQApproxBellError"));
  UWORD faders[NUMBER_OF_BANDS];
  for (UWORD& f : faders) f = FADER_0DB;
  // One raised fader gives the neighbours non-zero corrections, so the comparison of the two types
  // below has something to compare.
  faders[3] = FaderWord(6);
  float a[NUMBER_OF_BANDS], b[NUMBER_OF_BANDS];
  UBYTE bells[NUMBER_OF_BANDS], sets[NUMBER_OF_BANDS];
  ModifyGainsForCombinationalGainReduction(7, faders, a, bells, sets);
  EXPECT_TRUE(traces.Contains("Unhandled GEQType(7)"));
  ModifyGainsForCombinationalGainReduction(0, faders, b, bells, sets);
  EXPECT_EQ(std::vector<float>(a, a + NUMBER_OF_BANDS), std::vector<float>(b, b + NUMBER_OF_BANDS))
      << "an unknown type is type 0";
}

// Golden corrected gains (1/256 dB) of one fader move, computed independently in double
// precision, and the moved band's words.
struct sGolden {
  // One case: with every other fader at 0 dB, band mBand is moved to mGain decibels under
  // correction type mType. mCorrected is in 1/256 dB, while mWords belongs to the moved band at
  // its corrected gain, not at the fader's gain.
  UBYTE mType;
  int mBand;
  double mGain;
  std::map<int, int> mCorrected;  // bands not listed: 0
  std::vector<ULONG> mWords;
};
// Type 0 leaves the moved band at its fader gain (12 dB is 3072) and lowers the neighbours, while
// type 1 also shifts the moved band, from 1536 to 1559. Type 3 appears with boost and cut because
// the two are not mirror images: 3083 against -3072. The last row moves the lowest band, which has
// neighbours on one side. The driver and pair tests below use GOLDEN[0] by its index, so the first
// row must stay first.
const sGolden GOLDEN[] = {
    {0, 10, 12.0, {{8, -7}, {9, -147}, {10, 3072}, {11, -147}, {12, -7}},
     {0x101d09e6, 0xe01537fa, 0x0fcf7ac8, 0x1feac816, 0xf0137b6a}},
    {1, 10, 6.0, {{6, 2}, {7, -7}, {8, -35}, {9, -144}, {10, 1559}, {11, -145}, {12, -30}, {13, -4}, {14, 4}},
     {0x100f7471, 0xe0202827, 0x0fd21f78, 0x1fdfd7e9, 0xf01e6c2f}},
    {3, 10, 12.0, {{8, -3}, {9, -236}, {10, 3083}, {11, -237}, {12, 7}},
     {0x101d1da9, 0xe0152456, 0x0fcf7aaa, 0x1feadbba, 0xf01367c5}},
    {3, 10, -12.0, {{8, 3}, {9, 235}, {10, -3072}, {11, 236}, {12, -7}},
     {0x0fe32a7e, 0xe04ebcd0, 0x0fcfd238, 0x1fb14340, 0xf04d0361}},
    {2, 0, -9.0, {{0, -2335}, {1, 595}, {2, 145}, {3, 32}, {4, -11}, {5, -1}},
     {0x0ffe3303, 0xe0058eb8, 0x0ffc42bf, 0x1ffa7158, 0xf0058a56}},
};

TEST(GraphicEQTables, GoldenCorrectionsOfOneFader) {
  for (const sGolden& g : GOLDEN) {
    UWORD faders[NUMBER_OF_BANDS];
    for (UWORD& f : faders) f = FADER_0DB;
    faders[g.mBand] = FaderWord(g.mGain);
    float corrected[NUMBER_OF_BANDS];
    UBYTE bells[NUMBER_OF_BANDS], sets[NUMBER_OF_BANDS];
    // Besides the gains this reports which bell shape each band is to use; the shape goes into
    // BellWords below, since the same gain gives different words with another shape.
    ModifyGainsForCombinationalGainReduction(g.mType, faders, corrected, bells, sets);
    for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
      const auto it = g.mCorrected.find(b);
      // Exact float equality works because corrected gains are whole multiples of 1/256 dB, which
      // a float holds without error. A correction left unrounded would fail here.
      EXPECT_EQ(corrected[b] * 256.0f, float(it == g.mCorrected.end() ? 0 : it->second))
          << "type " << int(g.mType) << " band " << b;
    }
    ULONG words[WORDS];
    BellWords(bells[g.mBand], g.mBand, corrected[g.mBand], words);
    EXPECT_EQ(std::vector<ULONG>(words, words + WORDS), g.mWords) << "type " << int(g.mType);
  }
}

TEST(GraphicEQTables, RandomFadersStayFiniteAndBeyondTwelveDecibelsAreLimited) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(1234);
  // 0x7400 to 0x8C00 is 0x8000 minus and plus 3072, which is exactly -12 to +12 dB; the second
  // range covers every possible fader word.
  std::uniform_int_distribution<int> inside(0x7400, 0x8C00), anywhere(0, 0xFFFF);
  for (int round = 0; round < 400; ++round) {
    // The rounds go through types 0 to 3, a hundred each. Type 4 is left out because it is the
    // parametric mode, in which no corrections are computed.
    const UBYTE type = UBYTE(round % 4);
    UWORD faders[NUMBER_OF_BANDS], beyond[NUMBER_OF_BANDS], limited[NUMBER_OF_BANDS];
    for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
      faders[b] = UWORD(inside(random));
      beyond[b] = UWORD(anywhere(random));
      const int gain = UWORDToGain(beyond[b]);
      // Limits the gain in 1/256 dB and turns it back into a fader word; a fader at +40 dB
      // (0xA800) becomes 0x8C00. Feeding both versions to the correction shows that it applies the
      // same limit itself.
      limited[b] = GainToUWORD(GAIN(gain < -3072 ? -3072 : gain > 3072 ? 3072 : gain));
    }
    float corrected[NUMBER_OF_BANDS], a[NUMBER_OF_BANDS], b[NUMBER_OF_BANDS];
    UBYTE bells[NUMBER_OF_BANDS], sets[NUMBER_OF_BANDS];
    ModifyGainsForCombinationalGainReduction(type, faders, corrected, bells, sets);
    for (float c : corrected) {
      ASSERT_FALSE(std::isnan(c));
      ASSERT_GT(c, CORRECTED_MIN_DB) << "inside +-12 dB the limits never act";
      ASSERT_LT(c, CORRECTED_MAX_DB);
    }
    ModifyGainsForCombinationalGainReduction(type, beyond, a, bells, sets);
    ModifyGainsForCombinationalGainReduction(type, limited, b, bells, sets);
    for (int k = 0; k < NUMBER_OF_BANDS; ++k) {
      ASSERT_EQ(a[k], b[k]) << "a fader beyond +-12 dB counts as +-12 dB";
      ASSERT_TRUE(std::isfinite(a[k]));
    }
  }
  // Whatever gain reaches a bell, its words are defined (saturated, never wrapped).
  for (double gain : {-128.0, 30.0, 300.0, -1000.0}) {
    for (UBYTE bell : {GEQ_BELL_CONSTANT_Q, GEQ_BELL_NON_CONSTANT_Q, GEQ_BELL_HYBRID_BOOST}) {
      ULONG words[WORDS];
      BellWords(bell, 14, gain, words);
      double c[WORDS];
      ComputedBellCoefficients(bell, 14, gain, c);
      for (int k = 0; k < WORDS; ++k) {
        // The formula can have no numeric result at such extreme gains, and a NaN has no sign to
        // compare.
        if (std::isnan(c[k])) continue;
        // Fails when a positive coefficient came out as a negative word, which is what wrapping in
        // 32 bits would produce where saturation keeps the sign.
        EXPECT_EQ(SLONG(words[k] - 8) < 0 && c[k] > 0, false) << gain << " word " << k << " keeps its sign";
      }
    }
  }
}

// --- DSP object and driver

class GraphicEQTest : public cChannelFixture {
protected:
  // The order matters. Intermediates go first, then each driver before the parametric EQ whose
  // pointer it was given, and the base fixture last because the drivers hold a reference to its
  // storage.
  void TearDown() override {
    mIntermediate.reset();
    mSecondIntermediate.reset();
    mPartner.reset();
    mDriver.reset();
    mPartnerPEQ.reset();
    mPEQ.reset();
    cChannelFixture::TearDown();
  }
  eFPGAProcessors Processor() { return MixProc1()->GetProcessor(); }
  UWORD Base(UBYTE mix = 0) { return MixProc1()->GetGEQCoeffBase(mix); }
  UWORD Dry(UBYTE mix = 0) { return MixProc1()->GetGEQDryBypassParamAddress(mix); }
  UWORD Path(UBYTE mix = 0) { return MixProc1()->GetGEQWetBypassParamAddress(mix); }
  ULONG MixWord(UWORD address) { return DSPWord(Processor(), address); }
  // Remembers the present end of the DSP command log. Passing it to BandsWritten or WritesTo
  // restricts a check to what was written afterwards.
  size_t Mark() { return LogSize(Processor()); }

  // The parametric EQ gets the same coefficient base as the graphic EQ of that mix, so its eight
  // bands lie over graphic bands 0 to 7. Whichever of the two writes last decides what the DSP
  // runs there.
  cParametricEQDriver* NewPEQ(const char* name, UBYTE mix) {
    return new cParametricEQDriver(name, 8, *mStorage, 1.0, 1.0 / 96000, 96000.0, 0x10000000, Base(mix), MixProc1(),
                                   false, false, false, 0, 0);
  }
  // With defaults false the driver takes up what the storage holds. The parametric EQ comes first
  // because the driver receives its pointer. Before a second call a test must reset mDriver and
  // then mPEQ; otherwise the old driver would outlive the parametric EQ it points to.
  void Create(bool defaults = false) {
    mPEQ.reset(NewPEQ("GEQ-PEQ, Zone 01", 0));
    mDriver.reset(new cGraphicEQDriver("GEQ, Zone 01", MixProc1(), Base(), Dry(), Path(), *mStorage,
                                       mPEQ->GetParametricEQ(), defaults));
    Drain();
  }
  // Adds a second unit on mix 1 and an intermediate over both. The intermediate is given the units
  // by name, so the strings must match the driver names exactly, and the builder runs once all of
  // them exist.
  void CreatePair() {
    Create(true);
    mPartnerPEQ.reset(NewPEQ("GEQ-PEQ, Zone 02", 1));
    mPartner.reset(new cGraphicEQDriver("GEQ, Zone 02", MixProc1(), Base(1), Dry(1), Path(1), *mStorage,
                                        mPartnerPEQ->GetParametricEQ(), true));
    mIntermediate.reset(new cGraphicEqIntermediate("GEQ, Zone Channel 01 - Intermediate", "GEQ, Zone 01",
                                                   "GEQ, Zone 02"));
    RunBuilder();
  }
  cGraphicEQUnit* EQ() const { return mDriver->GetGraphicEQ(); }
  // Bands written from log index first on, in order.
  std::vector<int> BandsWritten(size_t first, UBYTE mix = 0) {
    std::vector<int> out;
    for (const sBiquadCommand& c : BiquadCommandsFrom(Processor(), first)) {
      const int offset = int(c.mAddress) - int(Base(mix));
      if (offset >= 0 && offset < 5 * NUMBER_OF_BANDS) out.push_back(offset / 5);
    }
    return out;
  }
  std::vector<ULONG> BandMemory(int band, UBYTE mix = 0) { return MemoryWords(Processor(), UWORD(Base(mix) + 5 * band)); }
  // Bypass and type follow the version byte and the 28 records of 22 bytes, so they sit at 1 + 616
  // = 617 and at 618.
  tBytes StatusWith(UBYTE bypass, UBYTE type) {
    tBytes status = Status(EQ());
    status[617] = bypass;
    status[618] = type;
    return status;
  }

  std::unique_ptr<cParametricEQDriver> mPEQ;
  std::unique_ptr<cParametricEQDriver> mPartnerPEQ;
  std::unique_ptr<cGraphicEQDriver> mDriver;
  std::unique_ptr<cGraphicEQDriver> mPartner;
  tOwned<cGraphicEqIntermediate> mIntermediate;
  tOwned<cGraphicEqIntermediate> mSecondIntermediate;
};

TEST_F(GraphicEQTest, DefaultsStatusAndMemory) {
  Create(true);
  const tBytes status = Status(EQ());
  ASSERT_EQ(status.size(), 619u);
  // The status starts with its version number 1 and ends with bypass and type, both 0 by default:
  // 1 + 28 * 22 + 2 = 619 bytes.
  tBytes expected{1};
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) Append(expected, BandRecord(FADER_0DB, DEFAULT_FLAT_GEQ_COEFS[b]));
  Append(expected, Bytes({0, 0}));
  EXPECT_EQ(status, expected);
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) EXPECT_EQ(BandMemory(b), BiquadInMemory(DEFAULT_FLAT_GEQ_COEFS[b])) << b;
  EXPECT_EQ(MixWord(Dry()), 0u);
  EXPECT_EQ(MixWord(Path()), 0u) << "the defaults' type starts the temporary mute";
  Tick(10);
  EXPECT_EQ(MixWord(Path()), 0x10000000u);
  // The settings of method 4097 hold the same bands without a version byte and with bypass and
  // type in front, 618 bytes in all. Band b therefore starts at 2 + 22 * b here, but at 1 + 22 * b
  // in the status.
  tBytes settings{0, 0};
  settings.insert(settings.end(), status.begin() + 1, status.begin() + 617);
  EXPECT_EQ(SyncValue(EQ(), 4097), settings);
  EXPECT_TRUE(SyncValue(EQ(), 4096).empty()) << "only the settings are synced";
  EXPECT_FALSE(mPEQ->GetParametricEQ()->IsEnabled());
}

// In the unit 4128 + b takes a fader and 4100 + b a whole band record, while 4099 carries graph
// data. A fader message just stores the value and marks the band; the next tick computes the
// correction over all bands once and writes the result.
TEST_F(GraphicEQTest, FaderMovesAreComputedOnTheNextTickAndOnlyChangedBandsWritten) {
  Create(true);
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    Subscribe(EQ(), VX_NET_DATA_SCALE(4100 + b));
    Subscribe(EQ(), VX_NET_DATA_SCALE(4128 + b));
  }
  Subscribe(EQ(), 4099);
  const sGolden& g = GOLDEN[0];
  size_t before = Mark();
  // Several moves of the same and another fader before a tick: one computation.
  Send(EQ(), 4128 + 10, Word(FaderWord(3)));
  Send(EQ(), 4128 + 20, Word(FaderWord(-4)));
  Send(EQ(), 4128 + 20, Word(FADER_0DB));
  Send(EQ(), 4128 + 10, Word(FaderWord(12)));
  EXPECT_TRUE(BandsWritten(before).empty()) << "nothing before the tick";
  EXPECT_TRUE(Received(4128 + 10).empty()) << "a fader is not passed on";
  Tick();
  // Band 20 was marked by its moves and is rewritten flat; the others are the corrected ones.
  EXPECT_EQ(BandsWritten(before), std::vector<int>({8, 9, 10, 11, 12, 20}));
  for (int b : {8, 9, 10, 11, 12}) EXPECT_EQ(EQ()->GetCorrectedGain(UBYTE(b)) * 256, float(g.mCorrected.at(b))) << b;
  EXPECT_EQ(BandMemory(10), BiquadInMemory(g.mWords.data()));
  EXPECT_EQ(EQ()->GetBand(10).mFader, FaderWord(12));
  const auto graph = Received(4099);
  ASSERT_EQ(graph.size(), 6u);
  // The bands are informed in the order 8, 9, 10, 11, 12, 20, so the third message is that of band
  // 10.
  EXPECT_EQ(graph[2].mPayload, GraphData(10, g.mWords.data()));
  ASSERT_EQ(Received(4100 + 10).size(), 1u);
  EXPECT_EQ(Received(4100 + 10)[0].mPayload, BandRecord(FaderWord(12), g.mWords.data()));
  EXPECT_TRUE(Received(4100 + 7).empty());
  // Informs in band order, each band's 4100 + b before its 4099.
  std::vector<VX_NET_DATA_SCALE> order;
  for (const auto& m : Probe()->Received())
    if (m.mMethod >= 4099 && m.mMethod < 4128) order.push_back(m.mMethod);
  EXPECT_EQ(order, std::vector<VX_NET_DATA_SCALE>({4108, 4099, 4109, 4099, 4110, 4099, 4111, 4099, 4112, 4099,
                                                   4120, 4099}));
  before = Mark();
  Tick(3);
  EXPECT_TRUE(BandsWritten(before).empty()) << "nothing more to compute";

  // Beyond +12 dB: the words of +12 dB, the stored fader as sent.
  Send(EQ(), 4128 + 10, Word(FaderWord(40)));
  Tick();
  EXPECT_EQ(BandMemory(10), BiquadInMemory(g.mWords.data()));
  EXPECT_EQ(EQ()->GetBand(10).mFader, FaderWord(40));
  const tBytes status = Status(EQ());
  EXPECT_EQ(tBytes(status.begin() + 1 + 22 * 10, status.begin() + 3 + 22 * 10), Word(FaderWord(40)));
}

TEST_F(GraphicEQTest, TypeChangeMutesTheEQPathUntilTheTenthTickUnlessBypassed) {
  Create(true);
  // Creating with defaults has started a temporary mute of its own; twelve ticks let it run out,
  // so that the mute counted below starts with the type change.
  Tick(12);
  size_t before = Mark();
  Send(EQ(), 4098, Byte(1));
  EXPECT_EQ(BandsWritten(before).size(), 28u) << "all bands written";
  EXPECT_EQ(MixWord(Path()), 0u);
  EXPECT_TRUE(EQ()->IsTempMuted());
  Tick(9);
  EXPECT_EQ(MixWord(Path()), 0u) << "still muted after nine ticks";
  Tick();
  EXPECT_EQ(MixWord(Path()), 0x10000000u) << "the tenth tick ends it";
  EXPECT_FALSE(EQ()->IsTempMuted());

  // Bypassed: no mute, the EQ path stays silent and the dry path at unity.
  Send(EQ(), 4096, Byte(1));
  EXPECT_EQ(MixWord(Dry()), 0x10000000u);
  EXPECT_EQ(MixWord(Path()), 0u);
  before = Mark();
  // While bypassed the EQ path is already silent. A mute started here would end by setting that
  // path to unity and make it audible beside the dry path.
  Send(EQ(), 4098, Byte(2));
  EXPECT_FALSE(EQ()->IsTempMuted());
  Tick(12);
  EXPECT_EQ(WritesTo(Processor(), Path(), before), std::vector<ULONG>({0u})) << "the bypass resent, no unmute";
  EXPECT_EQ(MixWord(Dry()), 0x10000000u);
  Send(EQ(), 4096, Byte(0));
  EXPECT_EQ(MixWord(Dry()), 0u);
  EXPECT_EQ(MixWord(Path()), 0x10000000u);
}

// Type 4 gives the shared biquads to the second parametric EQ. It can be reached by the type
// message, by the settings or by a whole status, and each way must give the same writes in the
// same order.
TEST_F(GraphicEQTest, ParametricModeHandsTheBiquadsToTheSecondEQ) {
  enum ePath { TYPE_MESSAGE, SETTINGS, STATUS };
  for (ePath path : {TYPE_MESSAGE, SETTINGS, STATUS}) {
    SCOPED_TRACE(int(path));
    Create(true);
    cParametricEQ* peq = mPEQ->GetParametricEQ();
    // A moved band leaves stored words that differ from flat, and the bypass leaves the dry path
    // open, so both the kept words and the released bypass show in the checks below.
    Send(EQ(), 4128 + 12, Word(FaderWord(6)));
    Tick();
    Send(EQ(), 4096, Byte(1));
    const size_t before = Mark();
    if (path == TYPE_MESSAGE) {
      Send(EQ(), 4098, Byte(4));
    } else if (path == SETTINGS) {
      tBytes settings = SyncValue(EQ(), 4097);
      // Byte 1 of the settings is the type. Byte 0 still says bypassed, which shows that the
      // parametric mode overrides the bypass and does not just follow it.
      settings[1] = 4;
      Send(EQ(), 4097, settings);
    } else {
      // A changed band too: still no graphic EQ band over the second EQ's.
      tBytes status = StatusWith(1, 4);
      const ULONG raw[WORDS] = {0x01000008, 0x02000008, 0x03000008, 0x04000008, 0x05000008};
      const tBytes band3 = BandRecord(FADER_0DB, raw);
      std::copy(band3.begin(), band3.end(), status.begin() + 1 + 22 * 3);
      Send(EQ(), M_ALL_SET_CURRENT_STORE, status);
      EXPECT_EQ(EQ()->GetBand(3).mWords[1], 0x02000008u);
    }
    EXPECT_EQ(EQ()->GetType(), 4);
    EXPECT_TRUE(peq->IsEnabled());
    EXPECT_EQ(MixWord(Dry()), 0u) << "bypass released";
    EXPECT_EQ(MixWord(Path()), 0x10000000u);
    // Flat bands everywhere, then the second EQ's eight bands on top.
    std::vector<int> expected;
    for (int b = 0; b < NUMBER_OF_BANDS; ++b) expected.push_back(b);
    for (int b = 0; b < 8; ++b) expected.push_back(b);
    EXPECT_EQ(BandsWritten(before), expected);
    for (int b = 0; b < 8; ++b) {
      const nParametricEQ::sBand band = peq->GetBand(UBYTE(b));
      EXPECT_EQ(BandMemory(b), BiquadInMemory(band.mWords)) << "second EQ's band " << b << " intact";
    }
    for (int b = 8; b < NUMBER_OF_BANDS; ++b) EXPECT_EQ(BandMemory(b), BiquadInMemory(FLAT_BELL)) << b;
    EXPECT_NE(EQ()->GetBand(12).mWords[0], 0x10000000u) << "stored words kept";

    // Faders are stored but nothing is computed or written.
    size_t mark = Mark();
    Send(EQ(), 4128 + 20, Word(FaderWord(-6)));
    Send(EQ(), 4096, Byte(0));
    Tick(12);
    EXPECT_TRUE(BandsWritten(mark).empty());
    EXPECT_TRUE(WritesTo(Processor(), Path(), mark).empty());
    EXPECT_EQ(EQ()->GetBand(20).mFader, FaderWord(-6));

    // Leaving: every stored band rewritten, the second EQ off, the EQ path muted ten ticks.
    mark = Mark();
    // The stored words are still those of the last correction, so returning to type 0 can restore
    // the bands at once, without waiting for a tick.
    Send(EQ(), 4098, Byte(0));
    EXPECT_FALSE(peq->IsEnabled());
    expected.clear();
    for (int b = 0; b < NUMBER_OF_BANDS; ++b) expected.push_back(b);
    EXPECT_EQ(BandsWritten(mark), expected);
    EXPECT_EQ(BandMemory(12), BiquadInMemory(EQ()->GetBand(12).mWords));
    EXPECT_EQ(MixWord(Path()), 0u);
    mark = Mark();
    Tick();
    // A cut of 6 dB under type 0 reaches one band to either side of band 20. Band 12 was computed
    // before the parametric mode began, so its correction has not changed and it is not written
    // again.
    EXPECT_EQ(BandsWritten(mark), std::vector<int>({19, 20, 21})) << "the waiting fader move is computed now";
    Tick(9);
    EXPECT_EQ(MixWord(Path()), 0x10000000u);
    // The driver goes before the parametric EQ it points to, and both go before the next round
    // creates new ones.
    mDriver.reset();
    mPEQ.reset();
  }
}

TEST_F(GraphicEQTest, StorageRestartDefaultsAndRecallFilter) {
  Create(true);
  const ULONG raw[WORDS] = {0x01234568, 0x02345678, 0x03456788, 0x04567898, 0x056789A8};
  Subscribe(EQ(), 4128 + 3);
  Subscribe(EQ(), 4099);
  // The fader and the words do not belong together, which shows that a band record is taken as it
  // stands: the words reach the DSP unchanged and are not recomputed from the fader.
  Send(EQ(), 4100 + 3, BandRecord(0x8123, raw));
  EXPECT_EQ(BandMemory(3), BiquadInMemory(raw)) << "applied as received";
  ASSERT_EQ(Received(4128 + 3).size(), 1u);
  EXPECT_EQ(Received(4128 + 3)[0].mPayload, Word(0x8123));
  EXPECT_EQ(Received(4099).back().mPayload, GraphData(3, raw));
  Send(EQ(), 4096, Byte(1));
  Send(EQ(), 4098, Byte(2));
  mDriver.reset();
  mPEQ.reset();
  // The objects are destroyed before the storage is reopened, so the new driver can get its state
  // from nothing but what was stored.
  ReopenStorage();
  const size_t before = Mark();
  Create();
  EXPECT_EQ(BandsWritten(before).size(), 28u);
  EXPECT_EQ(BandMemory(3), BiquadInMemory(raw));
  EXPECT_EQ(EQ()->GetType(), 2);
  EXPECT_EQ(MixWord(Dry()), 0x10000000u);
  EXPECT_EQ(MixWord(Path()), 0u);
  EXPECT_TRUE(EQ()->GetRecallFilter()) << "set at construction";

  // Method 14 waits for the flag; 10 applies; a foreign version is refused whole.
  tBytes status = StatusWith(0, 2);
  const tBytes flat3 = BandRecord(FADER_0DB, DEFAULT_FLAT_GEQ_COEFS[3]);
  std::copy(flat3.begin(), flat3.end(), status.begin() + 1 + 22 * 3);
  Send(EQ(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(EQ()->GetBypass(), 1);
  cTraceCapture traces;
  tBytes foreign = status;
  foreign[0] = 2;
  Send(EQ(), M_ALL_SET_CURRENT_STORE, foreign);
  EXPECT_TRUE(traces.Contains("Version number mismatch"));
  EXPECT_EQ(EQ()->GetBypass(), 1);
  // One byte less than the 619 of a full status; it must be dropped before any part of it is
  // applied.
  tBytes shortStatus(status.begin(), status.end() - 1);
  Send(EQ(), M_ALL_SET_CURRENT_STORE, shortStatus);
  EXPECT_EQ(EQ()->GetBypass(), 1);
  mDriver->SetRecallFilter(false);
  Subscribe(EQ(), 4097);
  size_t mark = Mark();
  Send(EQ(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(EQ()->GetBypass(), 0);
  EXPECT_EQ(BandsWritten(mark), std::vector<int>({3})) << "only the changed band";
  EXPECT_EQ(Received(4097).size(), 1u);
  mark = Mark();
  Send(EQ(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_TRUE(BandsWritten(mark).empty());
  EXPECT_EQ(Received(4097).size(), 1u) << "nothing changed, nothing informed";

  // 12 keeps the type, 256 and Reset return it to 0; the flag stays as it is.
  Send(EQ(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(EQ()->GetType(), 2);
  EXPECT_EQ(Received(4097).size(), 2u);
  Send(EQ(), 256);
  EXPECT_EQ(EQ()->GetType(), 0);
  Send(EQ(), 4098, Byte(3));
  mDriver->SetRecallFilter(true);
  mDriver->Reset();
  EXPECT_EQ(EQ()->GetType(), 0);
  EXPECT_TRUE(EQ()->GetRecallFilter());

  // Defaults after corrected moves: the same move computes again.
  Send(EQ(), 4128 + 10, Word(FaderWord(12)));
  Tick();
  // The defaults must also clear the remembered corrected gains. If these stayed, the repeated
  // move would look unchanged for bands 8, 9, 11 and 12, and they would keep their flat words.
  Send(EQ(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  mark = Mark();
  Send(EQ(), 4128 + 10, Word(FaderWord(12)));
  Tick();
  EXPECT_EQ(BandsWritten(mark), std::vector<int>({8, 9, 10, 11, 12}));

  // Short band and fader messages are dropped.
  mark = Mark();
  // A band record needs 22 bytes and a fader two; each of these messages is one byte short.
  Send(EQ(), 4100 + 5, tBytes(21, 0));
  Send(EQ(), 4128 + 5, Byte(1));
  Tick();
  EXPECT_TRUE(BandsWritten(mark).empty());
}

// --- Intermediate

TEST_F(GraphicEQTest, IntermediateLinksMonoAndPair) {
  Create(true);
  mIntermediate.reset(new cGraphicEqIntermediate("GEQ, XOver 01 Way 01 - Intermediate", "GEQ, Zone 01", nullptr));
  RunBuilder();
  const std::string unit = "GEQ, Zone 01", mono = "GEQ, XOver 01 Way 01 - Intermediate";
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    EXPECT_TRUE(Informs(unit, 4128 + b, mono, 4129 + b)) << b;
    EXPECT_TRUE(Informs(mono, 4129 + b, unit, 4128 + b)) << b;
    // A single unit has no partner to copy words to, so the band records are not linked; faders,
    // graph data and settings still are.
    EXPECT_FALSE(Informs(unit, 4100 + b, mono, 4101 + b)) << b;
  }
  for (VX_NET_DATA_SCALE m : {4096, 4098}) {
    EXPECT_TRUE(Informs(unit, m, mono, m));
    EXPECT_TRUE(Informs(mono, m, unit, m));
  }
  EXPECT_TRUE(Informs(unit, 4099, mono, 4099));
  // Graph data is a result computed by the unit and goes one way, from the unit to the
  // intermediate.
  EXPECT_FALSE(Informs(mono, 4099, unit, 4099));
  EXPECT_TRUE(Informs(unit, 4097, mono, 4097));
  EXPECT_FALSE(Informs(mono, 4097, unit, 4097));
  mIntermediate.reset();
  mDriver.reset();
  mPEQ.reset();

  CreatePair();
  const std::string first = "GEQ, Zone 01", second = "GEQ, Zone 02", pair = "GEQ, Zone Channel 01 - Intermediate";
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    // In a pair the band records run from the first unit through the intermediate to the second.
    // The second unit thus takes finished words and needs no correction of its own, and nothing it
    // holds flows back to disturb the first.
    EXPECT_TRUE(Informs(first, 4100 + b, pair, 4101 + b)) << b;
    EXPECT_TRUE(Informs(pair, 4101 + b, second, 4100 + b)) << b;
    EXPECT_FALSE(Informs(second, 4100 + b, pair, 4101 + b)) << b;
  }
  for (VX_NET_DATA_SCALE m : {4096, 4097, 4098}) EXPECT_TRUE(Informs(pair, m, second, m)) << m;
  EXPECT_FALSE(Informs(second, 4096, pair, 4096));

  // A client's fader: the first unit computes, the second copies its words.
  Subscribe(mIntermediate.get(), 4099);
  Subscribe(mIntermediate.get(), 4100);
  Send(mIntermediate.get(), 4129 + 10, Word(FaderWord(12)));
  // The intermediate keeps the fader as soon as the message is delivered; the words follow with
  // the unit's tick.
  EXPECT_EQ(mIntermediate->GetBand(10).mFader, FaderWord(12));
  Tick();
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    EXPECT_EQ(BandMemory(b, 1), BandMemory(b, 0)) << b;
    EXPECT_EQ(mPartner->GetGraphicEQ()->GetBand(UBYTE(b)).mFader, EQ()->GetBand(UBYTE(b)).mFader);
  }
  EXPECT_EQ(BandMemory(10, 1), BiquadInMemory(GOLDEN[0].mWords.data()));
  // One graph data per written band, each followed by the invalidate.
  std::vector<VX_NET_DATA_SCALE> order;
  for (const auto& m : Probe()->Received())
    if (m.mMethod == 4099 || m.mMethod == 4100) order.push_back(m.mMethod);
  // The move changes bands 8 to 12, and each of the five gives one graph data and one invalidate.
  ASSERT_EQ(order.size(), 10u);
  for (size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k % 2 ? 4100u : 4099u);
  EXPECT_EQ(Received(4100)[0].mPayload, Byte(0));
  EXPECT_EQ(mIntermediate->GetBand(10).mWords[0], GOLDEN[0].mWords[0]);

  // Bypass and type go to both units.
  Send(mIntermediate.get(), 4096, Byte(1));
  EXPECT_EQ(EQ()->GetBypass(), 1);
  EXPECT_EQ(mPartner->GetGraphicEQ()->GetBypass(), 1);
  Send(mIntermediate.get(), 4098, Byte(3));
  EXPECT_EQ(EQ()->GetType(), 3);
  EXPECT_EQ(mPartner->GetGraphicEQ()->GetType(), 3);
}

TEST_F(GraphicEQTest, IntermediateGraphicSetGraphDataAndFlush) {
  Create(true);
  mIntermediate.reset(new cGraphicEqIntermediate("GEQ, Zone Channel 01 - Intermediate", "GEQ, Zone 01", nullptr));
  RunBuilder();
  cGraphicEqIntermediate* in = mIntermediate.get();
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) Subscribe(in, VX_NET_DATA_SCALE(4129 + b));
  for (VX_NET_DATA_SCALE m : {4096, 4097, 4098, 4099, 4100}) Subscribe(in, m);

  // Settings: only what changed is informed, then the invalidate, then the settings.
  tBytes settings = SyncValue(EQ(), 4097);
  ASSERT_EQ(settings.size(), 618u);
  const ULONG raw[WORDS] = {0x10, 0x20, 0x30, 0x40, 0x50};
  const tBytes band5 = BandRecord(0x8100, raw);
  std::copy(band5.begin(), band5.end(), settings.begin() + 2 + 22 * 5);
  // This overwrites just the two fader bytes of band 7 and leaves its words alone, so its fader is
  // informed but no graph data follows. Band 5 changes in both and gives both messages.
  const tBytes fader7 = Word(0x7F00);
  std::copy(fader7.begin(), fader7.end(), settings.begin() + 2 + 22 * 7);
  settings[1] = 2;
  const size_t before = Probe()->ReceivedCount();
  // The settings come from the second probe object, so what the first probe records is what the
  // intermediate passes on to others.
  Send(in, 4097, settings, Other());
  std::vector<std::pair<VX_NET_DATA_SCALE, tBytes>> heard;
  for (const auto& m : Probe()->ReceivedSince(before)) heard.push_back({m.mMethod, m.mPayload});
  const std::vector<std::pair<VX_NET_DATA_SCALE, tBytes>> expected = {{4129 + 5, Word(0x8100)},
                                                                      {4099, GraphData(5, raw)},
                                                                      {4129 + 7, Word(0x7F00)},
                                                                      {4098, Byte(2)},
                                                                      {4100, Byte(0)},
                                                                      {4097, settings}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(in->GetType(), 2);

  // Graph data: a change is stored, passed on and invalidated; the same words are not.
  const ULONG other[WORDS] = {0x11, 0x22, 0x33, 0x44, 0x55};
  size_t mark = Probe()->ReceivedCount();
  Send(in, 4099, GraphData(9, other), Other());
  EXPECT_EQ(Probe()->ReceivedSince(mark).size(), 2u);
  EXPECT_EQ(in->GetBand(9).mWords[4], 0x55u);
  mark = Probe()->ReceivedCount();
  Send(in, 4099, GraphData(9, other), Other());
  EXPECT_EQ(Probe()->ReceivedCount(), mark);
  cTraceCapture traces;
  // 28 is the first band number outside the range and 255 the largest the byte can hold; both must
  // be refused before they index the band array.
  Send(in, 4099, GraphData(28, raw), Other());
  Send(in, 4099, GraphData(255, raw), Other());
  EXPECT_TRUE(traces.Contains("graph data of band 28 refused"));
  // Graph data is 21 bytes, so 20 is one too few.
  Send(in, 4099, tBytes(20, 0), Other());
  EXPECT_EQ(Probe()->ReceivedCount(), mark) << "out of range and short: dropped";

  // A new subscriber of 4099 gets every band; nobody else does.
  cRecordingObject requester("Graph Requester");
  mark = Probe()->ReceivedCount();
  // A separate object subscribes here, so that the flush can be told from ordinary informs: the
  // probe, subscribed earlier, must hear nothing.
  Subscribe(in, 4099, &requester, true);
  const auto flush = requester.Received(4099);
  ASSERT_EQ(flush.size(), 28u);
  for (int b = 0; b < NUMBER_OF_BANDS; ++b) {
    ASSERT_EQ(flush[b].mPayload.size(), 21u);
    EXPECT_EQ(flush[b].mPayload[0], b);
  }
  EXPECT_EQ(flush[9].mPayload, GraphData(9, other));
  EXPECT_EQ(Probe()->ReceivedCount(), mark);
  EXPECT_EQ(SyncValue(in, 4100), Byte(0));
  EXPECT_EQ(SyncValue(in, 4129 + 5), Word(0x8100));
  EXPECT_EQ(SyncValue(in, 4098), Byte(2));
}

}  // namespace
