// Zone crossovers: the sections an edge puts into its way's parametric EQ bands, the edge
// walks that keep the edges consistent, the links to the ways' EQs (and the second zone's),
// and "XOver Levels %02d" with its storage, statuses, hooks and links to "Mixer".
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DSP/BiquadFunctions.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "Channels/ObjectMessages.h"
#include "ProcessingBlocks/ParametricEQ.h"
#include "ProcessingBlocks/XOverIntermediate.h"
#include "ProcessingBlocks/XOverLevelControl.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

namespace {

const double PI = 3.14159265358979323846;
const double FS = 96000.0;
const double T = 1.0 / FS;
// 2 to the power 28, the scale of the coefficient words: 1.0 becomes 268435456. MakeWayEQs passes
// the same number as 0x10000000.
const double M = 268435456.0;

// --- Sections written out from the textbook bilinear forms

typedef std::vector<double> tSection;  // b0, b1, b2, c3, c4
// Codes count 4608 steps to the octave from 4 Hz. For example 10699 / 4608 = 2.3218, and 4 *
// 2^2.3218 is 20 Hz.
double Hz(UWORD code) { return 4.0 * std::pow(2.0, code / 4608.0); }
// The tangent prewarps the analogue frequency so that the corner lands on f after the bilinear
// transform. Low and high pass share the denominator d and differ in the numerator and the sign of
// b1. The feedback terms c3 and c4 have their signs already turned, so they are added to the
// output sum, not subtracted.
tSection SecondOrder(bool lowPass, double q, double f) {
  const double K = 2.0 * FS, wa = K * std::tan(PI * f * T);
  const double d = K * K + wa * wa + wa * K / q;
  const double n = lowPass ? wa * wa : K * K;
  return {n / d, (lowPass ? 2.0 : -2.0) * n / d, n / d, 2.0 * (K * K - wa * wa) / d, -(K * K + wa * wa - wa * K / q) / d};
}
// Fills the same five places as a second-order section; b2 and c4 are zero because there is only
// one delay.
tSection FirstOrder(bool lowPass, double f) {
  const double K = 2.0 * FS, wa = K * std::tan(PI * f * T);
  const double n = lowPass ? wa : K;
  return {n / (wa + K), (lowPass ? 1.0 : -1.0) * n / (wa + K), 0.0, (K - wa) / (wa + K), 0.0};
}
// A 0 dB bell of the shared bell formula (its own bandwidth definition, tested with the
// biquad library): numerator and denominator are the same polynomial.
tSection Flat(double f, double q) {
  tSection c(5);
  cBiquadFunctions::Bell(0.0, f, q, 1.0, T, c[0], c[1], c[2], c[3], c[4]);
  // With the feedback sign turned, equal polynomials mean b1 is -c3. This checks that the
  // library's 0 dB bell really cancels before other tests use it as the flat reference.
  EXPECT_EQ(c[1], -c[3]);
  return c;
}
std::vector<SLONG> Words(const tSection& c) {
  std::vector<SLONG> out;
  // Truncation toward zero comes first, then 8 is added whatever the sign. A coefficient of 0
  // therefore reads 8, and 1.0 reads 268435464.
  for (double v : c) out.push_back(SLONG(std::trunc(v * M)) + 8);
  return out;
}
// Reads the unsigned words as signed, so that negative coefficients can be compared by distance.
std::vector<SLONG> EdgeWords(int band, UBYTE type, UWORD code, bool bypassed) {
  ULONG w[5];
  cXOverIntermediate::EdgeBandWords("XOver 01 - Intermediate", band, type, code, bypassed, w);
  return std::vector<SLONG>(w, w + 5);
}

const UWORD C_20 = 10699, C_800 = 35223, C_1K = 36707, C_2K5 = 42798, C_4K = 45922, C_5K = 47406,
            C_8K = 50530, C_20K = 56622;

// An all-bands message whose band 0 carries the low edge and band 6 the high edge.
tBytes AllBands(UWORD lowCode, UBYTE lowType, UWORD highCode, UBYTE highType, UBYTE bypass = 0) {
  // Eight bands of 28 bytes plus one bypass byte make 225. Within a band the five words take bytes
  // 0 to 19, the gain 20 and 21 (left at 0), the frequency code 22 and 23, the Q code 24 and 25,
  // the type 26 and the band bypass 27. Values have the high byte first.
  tBytes out(cXOverIntermediate::ALL_BANDS_LENGTH, 0);
  for (int b = 0; b < 8; ++b) {
    const size_t at = size_t(28 * b);
    for (int k = 0; k < 5; ++k) out[at + 4 * k + 3] = UBYTE(b + k);  // recognisable words
    // Bands 0 and 1 get the low edge and bands 6 and 7 the high edge; the four in between are
    // plain 1 kHz bands of type 0 that belong to no edge.
    const bool low = b < 2, high = b >= 6;
    const UWORD code = low ? lowCode : high ? highCode : C_1K;
    out[at + 22] = UBYTE(code >> 8);
    out[at + 23] = UBYTE(code);
    // Only the high byte is set: 0x0200 is 512, and 512 / 256 is 2.
    out[at + 24] = 2;  // Q 2
    out[at + 26] = low ? lowType : high ? highType : 0;
  }
  out.back() = bypass;
  return out;
}

// The words and settings of a band message.
struct sBandMessage {
  int mBand;
  std::vector<SLONG> mWords;
  UWORD mCode;
  UBYTE mType;
};
// A band message is the band number followed by one 28-byte band, so each offset is one higher
// than in AllBands: the code is at 23 and the type at 27. The at() calls throw on a short message
// instead of reading past it. Gain, Q and band bypass have the same values in all edge messages,
// so they are checked here once.
sBandMessage ReadBand(const tBytes& p) {
  sBandMessage out{p.at(0), {}, WordAt(p, 23), p.at(27)};
  // Each 32-bit word is joined from two 16-bit halves, the high half first.
  for (int k = 0; k < 5; ++k) out.mWords.push_back(SLONG(ULONG(WordAt(p, 1 + 4 * k)) << 16 | WordAt(p, 3 + 4 * k)));
  EXPECT_EQ(SWordAt(p, 21), 0) << "gain";
  EXPECT_EQ(WordAt(p, 25), 512) << "Q code";
  EXPECT_EQ(p.at(28), 0) << "band bypass";
  return out;
}

class XOverTest : public cChannelFixture {
protected:
  // The intermediate goes before the EQs and level controls it links to. The configuration goes
  // last because the level controls were constructed with a reference to it.
  void TearDown() override {
    mIntermediate.reset();
    mEQs.clear();
    mRecorders.clear();
    mLevels.clear();
    mConfiguration.reset();
  }

  // An intermediate alone; its queued links are never made.
  cXOverIntermediate* Make(UBYTE ways, bool stereo = false) {
    // The old object must be gone before the next one is constructed. With the second reset alone,
    // new would run first and two objects of the same name would exist for a moment.
    mIntermediate.reset();
    mIntermediate.reset(new cXOverIntermediate("XOver 01 - Intermediate", 0, ways, stereo));
    Drain();
    return mIntermediate.get();
  }
  // Way edges as the ways' EQs hand them over: {low, high} codes, every type given.
  void SetEdges(const std::vector<std::pair<UWORD, UWORD>>& ways, UBYTE lowType = 14, UBYTE highType = 8) {
    // Method 4103 + w carries all bands of way w. Such a message sets the way's edges as they are,
    // without the walk that a single edge change starts, so tests can set up edges that don't
    // agree.
    for (size_t w = 0; w < ways.size(); ++w)
      Send(mIntermediate.get(), VX_NET_DATA_SCALE(4103 + w), AllBands(ways[w].first, lowType, ways[w].second, highType));
  }
  // The probe hears the edge codes and band messages from here on.
  void Listen() {
    // New probes drop what the setup caused, so counts start at zero. Methods 4103 to 4106, the
    // all-bands messages, are left out.
    RenewProbes();
    for (VX_NET_DATA_SCALE m = 4098; m <= 4126; ++m)
      if (m < 4103 || m > 4106) Subscribe(mIntermediate.get(), m);
  }
  // Edge e has code method 4115 + e, where e is 2 * way for the low edge and 2 * way + 1 for the
  // high edge: 4116 is way 0's high edge and 4117 way 1's low edge. The arrival order is kept
  // because it shows the path of the walk.
  std::vector<VX_NET_DATA_SCALE> CodeInforms() {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : Probe()->Received())
      if (m.mMethod >= 4115 && m.mMethod <= 4122) out.push_back(m.mMethod);
    return out;
  }
  // Eight codes in edge order whatever the number of ways, so edges beyond the last way are
  // compared too.
  std::vector<UWORD> Codes() {
    std::vector<UWORD> out;
    for (int e = 0; e < 8; ++e) out.push_back(mIntermediate->GetCode(e));
    return out;
  }
  // Adds up the band messages of all four ways; each recomputed edge contributes four.
  size_t BandMessages() {
    size_t n = 0;
    for (VX_NET_DATA_SCALE m = 4099; m <= 4102; ++m) n += Received(m).size();
    return n;
  }

  // Real way EQs (as the crossover ways' mix channels make them) of zone `zone`.
  void MakeWayEQs(int zone, UBYTE ways) {
    // EQs are appended way by way, so after a call for zone 0 and one for zone 1, way w of the
    // second zone is at index ways + w.
    for (UBYTE w = 0; w < ways; ++w)
      mEQs.emplace_back(new cParametricEQDriver(cXOverIntermediate::WayEQName(zone, w, ways).c_str(), 8, *mStorage,
                                                1.0, T, FS, 0x10000000, 0, nullptr, true, true, true, ways, w));
    Drain();
  }
  cParametricEQ* EQ(size_t k) { return mEQs.at(k)->GetParametricEQ(); }
  cXOverLevelControl* MakeLevels(UBYTE zone) {
    // Configure must have run before, since the configuration is dereferenced here. The zone is
    // zero-based and the name counts from one.
    mLevels.emplace_back(new cXOverLevelControl(Format("XOver Levels %02d", zone + 1).c_str(), *mStorage,
                                                *mConfiguration, zone));
    Drain();
    return mLevels.back().get();
  }
  // Replaces the configuration object, so level controls made with the former one have to be
  // cleared before this is called again.
  void Configure(UBYTE zones, std::initializer_list<std::pair<int, int>> ways, bool pair0 = false) {
    mConfiguration.reset(new cMixerConfiguration(64, 64));
    mConfiguration->SetZonesInUse(zones);
    for (auto w : ways) mConfiguration->SetXOverWays(UBYTE(w.first), UBYTE(w.second));
    mConfiguration->SetZonePairStereo(0, pair0);
  }

  tOwned<cXOverIntermediate> mIntermediate;
  std::vector<tOwned<cParametricEQDriver>> mEQs;
  std::vector<std::unique_ptr<cRecordingObject>> mRecorders;
  std::vector<tOwned<cXOverLevelControl>> mLevels;
  std::unique_ptr<cMixerConfiguration> mConfiguration;
};

// --- Sections

TEST(XOverSectionTest, EdgeBandWordsByTypeAndBandParity) {
  using namespace nPEQ;
  const UWORD code = C_1K;
  const double f = Hz(code);
  // The flat section is fixed at 1000 Hz whatever the edge's code, while the bell follows the
  // code.
  const tSection flat = Flat(1000.0, 2.41), bell = Flat(f, 2.41);
  const tSection lp12 = SecondOrder(true, BUTTERWORTH_12_Q, f), lp18 = SecondOrder(true, BUTTERWORTH_18_Q, f),
                 lpA = SecondOrder(true, BUTTERWORTH_24_Q_A, f), lpB = SecondOrder(true, BUTTERWORTH_24_Q_B, f),
                 lprc = FirstOrder(true, f);
  const tSection hp12 = SecondOrder(false, BUTTERWORTH_12_Q, f), hp18 = SecondOrder(false, BUTTERWORTH_18_Q, f),
                 hpA = SecondOrder(false, BUTTERWORTH_24_Q_A, f), hpB = SecondOrder(false, BUTTERWORTH_24_Q_B, f),
                 hprc = FirstOrder(false, f);
  // An edge owns the four bands on its side, and the slope is built by cascading them: 18 dB is a
  // second-order and a first-order section, Linkwitz-Riley 24 dB two equal Butterworth 12 dB
  // sections, and a single section leaves its partner flat. Only the 48 dB types also use the
  // inner bands, repeating the same even and odd pair.
  struct sCase {
    UBYTE mType;
    tSection mEven;  // bands 0 and 6 (and 2, 4 for four sections)
    tSection mOdd;   // bands 1 and 7
    bool mFourSections;
  } cases[] = {
      {PEQ_BELL, bell, bell, false},          {PEQ_LPASS_BUTT_12, lp12, flat, false},
      {PEQ_LPASS_BUTT_18, lp18, lprc, false}, {PEQ_LPASS_BUTT_24, lpA, lpB, false},
      {PEQ_LPASS_LWR_12, lprc, lprc, false},  {PEQ_LPASS_LWR_24, lp12, lp12, false},
      {PEQ_LPASS_1ST_ORDER, lprc, flat, false}, {PEQ_HPASS_BUTT_12, hp12, flat, false},
      {PEQ_HPASS_BUTT_18, hp18, hprc, false}, {PEQ_HPASS_BUTT_24, hpA, hpB, false},
      {PEQ_HPASS_LWR_12, hprc, hprc, false},  {PEQ_HPASS_LWR_24, hp12, hp12, false},
      {PEQ_HPASS_1ST_ORDER, hprc, flat, false}, {PEQ_LPASS_BUTT_48, lpA, lpB, true},
      {PEQ_HPASS_BUTT_48, hpA, hpB, true},
  };
  // The sections above are computed separately from the library, so rounding before the truncation
  // may shift a word; two units of 2^-28 are allowed.
  auto near = [](const std::vector<SLONG>& got, const std::vector<SLONG>& want) {
    for (size_t k = 0; k < 5; ++k)
      if (std::abs(double(got[k]) - double(want[k])) > 2.0) return false;
    return true;
  };
  for (const sCase& c : cases) {
    for (int band = 0; band < 8; ++band) {
      const bool inner = band >= 2 && band <= 5;
      // Without four sections bands 2 to 5 have to be flat; otherwise the parity of the band picks
      // the section.
      const tSection& want = inner && !c.mFourSections ? flat : band % 2 == 0 ? c.mEven : c.mOdd;
      EXPECT_TRUE(near(EdgeWords(band, c.mType, code, false), Words(want))) << int(c.mType) << " band " << band;
      EXPECT_EQ(EdgeWords(band, c.mType, code, true), Words(flat)) << "bypassed, type " << int(c.mType);
    }
  }
  // Exact words shared with the parametric band formulas at 1 kHz.
  EXPECT_EQ(EdgeWords(0, PEQ_HPASS_BUTT_18, code, false),
            (std::vector<SLONG>{259656028, -519312032, 259656028, 518755397, -251433227}));
  // The offset of 8 shows here: b0 and b1 are opposite coefficients of 259925522, read as
  // 259925530 and -259925514, and the unused b2 and c4 read 8.
  EXPECT_EQ(EdgeWords(1, PEQ_HPASS_BUTT_18, code, false),
            (std::vector<SLONG>{259925530, -259925514, 8, 251415596, 8}));
  // Its feedback word is the same 251415596 as in the first-order high pass above, since both have
  // the same denominator.
  EXPECT_EQ(EdgeWords(6, PEQ_LPASS_1ST_ORDER, code, false), (std::vector<SLONG>{8509941, 8509941, 8, 251415596, 8}));
  EXPECT_EQ(EdgeWords(0, PEQ_BELL, code, true)[0], 268435464) << "a flat section passes everything";

  // A type of no crossover filter is a flat section, never silence.
  cTraceCapture traces;
  EXPECT_EQ(EdgeWords(6, PEQ_NOTCH, code, false), Words(flat));
  EXPECT_EQ(EdgeWords(7, 99, code, false), Words(flat));
  EXPECT_TRUE(traces.Contains("XOver 01 - Intermediate - Invalid filter type!! BandNumber = 7, SelectSwitch = 99"));
  // Of the 32 numbers 15 are accepted, as many as the table above has rows.
  for (UBYTE type = 0; type < 32; ++type)
    EXPECT_EQ(cXOverIntermediate::IsValidEdgeType(type),
              type == 0 || (type >= 4 && type <= 15) || type == 19 || type == 20)
        << int(type);
}

// --- Edge walks

TEST_F(XOverTest, SanitiseSetupKeepsEdgesConsistent) {
  typedef std::vector<std::pair<UWORD, UWORD>> tWays;
  // Neighbouring ways meet here: each high edge equals the next way's low edge.
  const tWays FOUR = {{C_20, C_1K}, {C_1K, C_4K}, {C_4K, C_8K}, {C_8K, C_20K}};
  // mLinks[k] ties way k's high edge to way k + 1's low edge. mInforms lists the edges moved by
  // the walk, in order, without the changed edge itself, and mBandMessages is four for each edge
  // recomputed. In the first row 4116 goes to 5 kHz, the link takes 4117 along, way 1's high edge
  // of 4 kHz would now lie below its low edge and moves as 4118, and the next link moves 4119. Way
  // 2's high edge at 8 kHz is high enough, so the walk ends: 4 edges, 16 messages.
  struct sCase {
    const char* mName;
    tWays mWays;
    std::vector<bool> mLinks;
    VX_NET_DATA_SCALE mMethod;  // the change
    UWORD mValue;
    std::vector<UWORD> mCodes;  // edges afterwards
    std::vector<VX_NET_DATA_SCALE> mInforms;
    size_t mBandMessages;
  } cases[] = {
      {"a linked high edge raised past the next way's low and high edges", FOUR, {true, true, true}, 4116, C_5K,
       {C_20, C_5K, C_5K, C_5K, C_5K, C_8K, C_8K, C_20K}, {4117, 4118, 4119}, 16},
      {"a high edge lowered below its low edge", FOUR, {false, false, false}, 4118, C_800,
       {C_20, C_1K, C_800, C_800, C_4K, C_8K, C_8K, C_20K}, {4117}, 8},
      {"a linked high edge lowered pulls both neighbours", FOUR, {true, true, true}, 4118, C_800,
       {C_20, C_800, C_800, C_800, C_800, C_8K, C_8K, C_20K}, {4117, 4116, 4119}, 16},
      {"a link turned on aligns the next way's low edge", {{C_20, C_1K}, {C_1K, C_4K}, {C_2K5, C_8K}, {C_8K, C_20K}},
       {true, false, true}, 4125, 1, {C_20, C_1K, C_1K, C_4K, C_4K, C_8K, C_8K, C_20K}, {4119}, 4},
      {"with its flag off the next way is left alone", FOUR, {false, true, true}, 4116, C_2K5,
       {C_20, C_2K5, C_1K, C_4K, C_4K, C_8K, C_8K, C_20K}, {}, 4},
  };
  // Edges are set before the links, and the probe listens only after both, so just the change
  // under test is counted.
  for (const sCase& c : cases) {
    Make(4);
    SetEdges(c.mWays);
    for (int k = 0; k < 3; ++k) Send(mIntermediate.get(), VX_NET_DATA_SCALE(4124 + k), Byte(c.mLinks[size_t(k)] ? 1 : 0));
    Listen();
    // Link flags are one byte, edge codes two.
    Send(mIntermediate.get(), c.mMethod, c.mMethod >= 4124 ? Byte(c.mValue) : Word(c.mValue), Other());
    EXPECT_EQ(Codes(), c.mCodes) << c.mName;
    std::vector<VX_NET_DATA_SCALE> informs = CodeInforms();
    // The message that started the walk is passed on after the walk's own informs, so it is taken
    // off the end. A link change is no code message and needs no such step.
    if (c.mMethod < 4124 && !informs.empty() && informs.back() == c.mMethod) informs.pop_back();  // passed on last
    EXPECT_EQ(informs, c.mInforms) << c.mName;
    EXPECT_EQ(BandMessages(), c.mBandMessages) << c.mName;
  }
}

TEST_F(XOverTest, EdgesAndFlagsOfWaysThatDoNotExistChangeNothingElse) {
  Make(2);
  SetEdges({{C_20, C_1K}, {C_1K, C_20K}});
  Listen();
  const std::vector<UWORD> before = Codes();
  // Way 2's edges: stored and passed on only.
  Send(mIntermediate.get(), 4120, Word(C_20), Other());
  // The codes are crossed on purpose: way 3 gets a low edge of 20 kHz and a high edge of 20 Hz,
  // which would start a walk in an existing way. Switching the flag between way 1 and way 2 off
  // and on again must not align anything either.
  Send(mIntermediate.get(), 4121, Word(C_20K), Other());
  Send(mIntermediate.get(), 4122, Word(C_20), Other());
  Send(mIntermediate.get(), 4112, Byte(12), Other());
  Send(mIntermediate.get(), 4125, Byte(0), Other());
  Send(mIntermediate.get(), 4125, Byte(1), Other());
  EXPECT_EQ(mIntermediate->GetCode(6), C_20K);
  EXPECT_EQ(mIntermediate->GetType(5), 12);
  std::vector<UWORD> expected = before;
  expected[5] = C_20;
  expected[6] = C_20K;
  expected[7] = C_20;
  EXPECT_EQ(Codes(), expected) << "the real ways' edges keep their codes";
  EXPECT_EQ(CodeInforms(), (std::vector<VX_NET_DATA_SCALE>{4120, 4121, 4122})) << "only the messages passed on";
  EXPECT_EQ(BandMessages(), 0u);

  // The last way's high edge leads nowhere past it.
  Send(mIntermediate.get(), 4118, Word(C_8K), Other());
  // The flag behind way 1 is on again at this point, so it is the way count, not the flag, that
  // stops the walk.
  EXPECT_EQ(mIntermediate->GetCode(4), cXOverIntermediate::DEFAULT_CODE);
  EXPECT_TRUE(Received(4119).empty());
  EXPECT_EQ(Received(4100).size(), 4u) << "way 1's high edge: four bands";
}

// --- Messages

TEST_F(XOverTest, BandsBypassAndEdgeMessages) {
  Make(2);
  SetEdges({{C_20, C_4K}, {C_4K, C_20K}}, nPEQ::PEQ_HPASS_LWR_24, nPEQ::PEQ_LPASS_LWR_24);
  Listen();

  // An edge type: the four bands of its side, by type.
  Send(mIntermediate.get(), 4108, Byte(nPEQ::PEQ_LPASS_BUTT_48), Other());
  // Method 4108 is the type of edge 1, way 0's high edge, so the messages come out on way 0's
  // method 4099 with bands 4 to 7.
  auto bands = Received(4099);
  ASSERT_EQ(bands.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    const sBandMessage b = ReadBand(bands[size_t(k)].mPayload);
    EXPECT_EQ(b.mBand, 4 + k);
    EXPECT_EQ(b.mCode, C_4K);
    EXPECT_EQ(b.mType, nPEQ::PEQ_LPASS_BUTT_48);
    EXPECT_EQ(b.mWords, EdgeWords(4 + k, nPEQ::PEQ_LPASS_BUTT_48, C_4K, false));
  }
  Send(mIntermediate.get(), 4108, Byte(nPEQ::PEQ_LPASS_BUTT_48), Other());
  EXPECT_EQ(Received(4099).size(), 4u) << "the same type recomputes nothing";

  // A type of no crossover filter is refused, passed on, then the held type informed.
  cTraceCapture traces;
  Send(mIntermediate.get(), 4108, Byte(2), Other());
  EXPECT_EQ(mIntermediate->GetType(1), nPEQ::PEQ_LPASS_BUTT_48);
  const auto types = Received(4108);
  // Two accepted sends passed on, the refused 2, then the correction. A repeated type is still
  // passed on although it recomputes nothing.
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[2].mPayload, Byte(2));
  EXPECT_EQ(types[3].mPayload, Byte(nPEQ::PEQ_LPASS_BUTT_48));
  EXPECT_EQ(Received(4099).size(), 4u);
  EXPECT_EQ(traces.Count("Invalid filter type"), 1);

  // Band messages sent to the intermediate: traced and passed on.
  Send(mIntermediate.get(), 4100, tBytes(29, 0), Other());
  EXPECT_TRUE(traces.Contains("NYI!"));
  EXPECT_EQ(Received(4100).size(), 1u);

  // Way 0's EQ bypass shows as the crossover bypass; nothing is recomputed.
  Send(mIntermediate.get(), 4098, Byte(5), Other());
  // A byte other than 0 counts as on: the 5 sent here comes out as 1 on 4123.
  EXPECT_TRUE(mIntermediate->GetBypass());
  ASSERT_EQ(Received(4123).size(), 1u);
  EXPECT_EQ(Received(4123)[0].mPayload, Byte(1));
  EXPECT_EQ(Received(4099).size(), 4u);

  // The crossover bypass: way 0's EQ bypass informed, flat sections in every band of every way.
  RenewProbes();
  Listen();
  // Turns off the bypass left on by the check before, then turns it on with a 2. Each message
  // sends all eight bands to each way, hence 16 messages for way 1, and only the last eight are
  // bypassed.
  Send(mIntermediate.get(), 4123, Byte(0), Other());
  Send(mIntermediate.get(), 4123, Byte(2), Other());
  ASSERT_EQ(Received(4098).size(), 2u);
  EXPECT_EQ(Received(4098)[1].mPayload, Byte(1));
  const auto way1 = Received(4100);
  ASSERT_EQ(way1.size(), 16u);
  for (size_t k = 8; k < 16; ++k) {
    EXPECT_EQ(ReadBand(way1[k].mPayload).mBand, int(k - 8));
    // Bypassed words don't depend on band, type or code, so one reference serves all eight.
    EXPECT_EQ(ReadBand(way1[k].mPayload).mWords, EdgeWords(0, 0, C_1K, true));
  }
  EXPECT_EQ(Received(4101).size(), 0u) << "no way 2";

  // Short payloads are dropped before they are read.
  RenewProbes();
  Listen();
  // 224 bytes is one short of a full message, and the next line sends one byte for a two-byte
  // code. The probe doesn't subscribe to 4103, but an accepted message would show in the type,
  // link and code informs.
  Send(mIntermediate.get(), 4103, tBytes(224, 0), Other());
  Send(mIntermediate.get(), 4116, Byte(1), Other());
  EXPECT_EQ(Probe()->Received().size(), 0u);
}

TEST_F(XOverTest, AllBandsMessageSetsTheWayEdgesAndInformsTheFrontEnd) {
  Make(2);
  Listen();
  Send(mIntermediate.get(), 4104, AllBands(C_1K, nPEQ::PEQ_HPASS_BUTT_24, C_20K, 77), Other());
  EXPECT_EQ(mIntermediate->GetCode(2), C_1K);
  EXPECT_EQ(mIntermediate->GetType(2), nPEQ::PEQ_HPASS_BUTT_24);
  // Unlike a type sent on its own method, which is refused, one that arrives with the way's bands
  // is taken over; the sections deal with it when they are computed.
  EXPECT_EQ(mIntermediate->GetType(3), 77) << "kept as received";
  std::vector<VX_NET_DATA_SCALE> order;
  for (const sRecordedMessage& m : Probe()->Received()) order.push_back(m.mMethod);
  // Types first, then the link flags, then the codes, for all four ways even though only two
  // exist: 8 + 3 + 8.
  std::vector<VX_NET_DATA_SCALE> expected;
  for (VX_NET_DATA_SCALE m = 4107; m <= 4114; ++m) expected.push_back(m);
  for (VX_NET_DATA_SCALE m = 4124; m <= 4126; ++m) expected.push_back(m);
  for (VX_NET_DATA_SCALE m = 4115; m <= 4122; ++m) expected.push_back(m);
  EXPECT_EQ(order, expected) << "19 informs, no band recomputed";

  // An invalid type taken from the way's bands gives flat sections when its edge is used.
  cTraceCapture traces;
  // The bypass message has all bands computed again, even when it leaves the bypass off. Bands are
  // sent in ascending order, so the last one is band 7, which belongs to the high edge with type
  // 77.
  Send(mIntermediate.get(), 4123, Byte(0), Other());
  const auto way1 = Received(4100);
  ASSERT_GE(way1.size(), 4u);
  EXPECT_EQ(ReadBand(way1.back().mPayload).mWords, EdgeWords(0, 0, C_1K, true));
  EXPECT_TRUE(traces.Contains("Invalid filter type!! BandNumber = 7, SelectSwitch = 77"));
}

// A sync of the bands or the EQ bypass is served only once the real value has arrived.
TEST_F(XOverTest, SyncsWaitForTheWaysValues) {
  Make(2);
  cTraceCapture traces;
  // An empty result means that the sync got no value. The crossover's own bypass, codes, types and
  // link flags are answered with their defaults from the start, because they don't wait for an EQ.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4103), tBytes());
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4098), tBytes());
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4099), tBytes()) << "band messages are sent only";
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4123), Byte(0));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4115), Word(cXOverIntermediate::DEFAULT_CODE));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4107), Byte(cXOverIntermediate::DEFAULT_TYPE));
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4126), Byte(1));
  EXPECT_FALSE(traces.Contains("needs overloading"));
  const tBytes bands = AllBands(C_20, 14, C_4K, 8, 1);
  Send(mIntermediate.get(), 4103, bands, Other());
  Send(mIntermediate.get(), 4098, Byte(1), Other());
  // The message comes back byte for byte as the way sent it, including the words and the bypass
  // byte.
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4103), bands);
  EXPECT_EQ(SyncValue(mIntermediate.get(), 4098), Byte(1));
}

// --- Link plan

TEST_F(XOverTest, LinkPlanWithRealWayEQsForOneToFourWays) {
  // Eight rounds: one to four ways, each with the zone alone and paired with a second zone of the
  // same way count.
  for (int stereo = 0; stereo < 2; ++stereo) {
    for (UBYTE ways = 1; ways <= 4; ++ways) {
      const std::string label = std::to_string(ways) + (stereo ? " ways, stereo" : " ways");
      Configure(4, {{0, ways}, {1, stereo ? ways : 0}}, stereo != 0);
      MakeWayEQs(0, ways);
      if (stereo) MakeWayEQs(1, ways);
      MakeLevels(0);
      MakeLevels(1);
      mIntermediate.reset(new cXOverIntermediate("XOver 01 - Intermediate", 0, ways, stereo != 0));
      // Links are only queued by the constructors; the builder connects them now that both ends
      // exist, and the Drain delivers the first syncs.
      RunBuilder();
      Drain();
      const std::string self = "XOver 01 - Intermediate";
      for (UBYTE w = 0; w < ways; ++w) {
        const std::string eq = cXOverIntermediate::WayEQName(0, w, ways), eq2 = cXOverIntermediate::WayEQName(1, w, ways);
        const VX_NET_DATA_SCALE W = w;
        EXPECT_TRUE(Informs(eq, 4096, self, 4099 + W)) << label << w;
        EXPECT_TRUE(Informs(self, 4099 + W, eq, 4096)) << label << w;
        EXPECT_TRUE(Informs(eq, 4097, self, 4103 + W)) << label << w;
        EXPECT_TRUE(Informs(self, 4103 + W, eq, 4097)) << label << w;
        // One bypass serves the whole crossover, so only way 0's EQ is linked for it.
        EXPECT_EQ(Informs(eq, 4098, self, 4098), w == 0) << label << w;
        // Four ways have three crossings between them, so there is no fourth flag to link.
        EXPECT_EQ(Informs("XOver Levels 01", 4104 + W, self, 4124 + W), w < 3) << label << w;
        EXPECT_EQ(Informs(self, 4099 + W, eq2, 4096), stereo == 1) << label << w;
        EXPECT_EQ(Informs(self, 4103 + W, eq2, 4097), stereo == 1) << label << w;
        EXPECT_EQ(Informs(self, 4098, eq2, 4098), stereo == 1 && w == 0) << label;
        EXPECT_EQ(Informs(self, 4124 + W, "XOver Levels 02", 4104 + W), stereo == 1 && w < 3) << label << w;
        // The second zone only listens. A link back would let its EQ overwrite what the first
        // zone's ways have set.
        EXPECT_FALSE(Informs(eq2, 4097, self, 4103 + W)) << label << w;
        // The way's own settings reached the intermediate.
        EXPECT_EQ(mIntermediate->GetStoredMessage(w).size(), 225u) << label << w;
      }
      if (ways == 2) {
        // The ways' crossover defaults: 4 kHz between way 0 and way 1.
        EXPECT_EQ(mIntermediate->GetCode(1), C_4K) << label;
        EXPECT_EQ(mIntermediate->GetCode(2), C_4K) << label;
        // An edge change reaches way 1's EQ (and the second zone's) as band words.
        Send(mIntermediate.get(), 4117, Word(C_5K));
        for (size_t k = 0; k < (stereo ? 2u : 1u); ++k) {
          // Way 1 of each zone: index 1, and with a pair also 1 * 2 + 1 = 3. Band 0 carries the
          // low edge that was just changed.
          const nParametricEQ::sBand band = EQ(k * ways + 1)->GetBand(0);
          EXPECT_EQ(band.mFrequency, C_5K) << label;
          EXPECT_EQ(std::vector<SLONG>(band.mWords, band.mWords + 5),
                    EdgeWords(0, mIntermediate->GetType(2), C_5K, false))
              << label;
        }
        EXPECT_EQ(mIntermediate->GetCode(1), C_5K) << "linked: way 0's high edge follows";
      }
      // The next round uses the same object names and a new configuration, so this round's objects
      // have to be gone first, the intermediate before its partners.
      mIntermediate.reset();
      mLevels.clear();
      mEQs.clear();
      Drain();
    }
  }
}

// The second zone's EQ never gets an empty all-bands message or the construction bypass,
// even when way 0's EQ answers its sync late.
TEST_F(XOverTest, SecondZoneWaitsForTheFirstEQ) {
  Configure(4, {{0, 1}, {1, 1}}, true);
  const std::string eq = cXOverIntermediate::WayEQName(0, 0, 1), eq2 = cXOverIntermediate::WayEQName(1, 0, 1);
  // A slow first EQ: it does not answer syncs.
  mRecorders.emplace_back(new cRecordingObject(eq.c_str(), 3));
  mRecorders.emplace_back(new cRecordingObject(eq2.c_str(), 3));
  // Plain recorders under the EQs' names take their place in the links and show exactly what
  // arrives.
  cRecordingObject* first = mRecorders[0].get();
  cRecordingObject* second = mRecorders[1].get();
  MakeLevels(0);
  MakeLevels(1);
  mIntermediate.reset(new cXOverIntermediate("XOver 01 - Intermediate", 0, 1, true));
  RunBuilder();
  Drain();
  // The link to the second EQ already exists here, so the empty lists below show that the
  // intermediate holds the values back, not that a connection is absent.
  ASSERT_TRUE(Informs(mIntermediate.get(), 4103, second, 4097));
  EXPECT_TRUE(second->Received(4097).empty());
  EXPECT_TRUE(second->Received(4098).empty());

  const tBytes bands = AllBands(C_20, 14, C_20K, 8, 1);
  // Posted with the first EQ's handle as the sender, so it looks like that EQ's late answer. The
  // intermediate then serves the second EQ once and leaves out the sender.
  Post(MakeMessage(LOCAL_CONNECTION_ID, mIntermediate->GetHandle(), first->GetHandle(), 4103, bands));
  Post(MakeMessage(LOCAL_CONNECTION_ID, mIntermediate->GetHandle(), first->GetHandle(), 4098, Byte(1)));
  Drain();
  ASSERT_EQ(second->Received(4097).size(), 1u);
  EXPECT_EQ(second->Received(4097)[0].mPayload, bands);
  ASSERT_EQ(second->Received(4098).size(), 1u);
  EXPECT_EQ(second->Received(4098)[0].mPayload, Byte(1));
  EXPECT_TRUE(first->Received(4097).empty()) << "nothing goes back to its sender";
}

// --- Level control

TEST_F(XOverTest, LevelControlStorageDefaultsAndRestart) {
  Configure(4, {{0, 2}});
  UBYTE* start = mStorage->GetNextFreeAddress();
  cXOverLevelControl* levels = MakeLevels(0);
  // Items of 2, 8, 4, 4 and 2 bytes, each on the storage's 8-byte alignment.
  const UBYTE* end = mStorage->GetNextFreeAddress();
  // Five slots 8 bytes apart with a 2-byte item last put the end 34 bytes after the first: opening
  // sentinel at end - 34, levels at end - 26, polarities at end - 18, link flags at end - 10,
  // closing sentinel at end - 2.
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end - 34), 0x132C);
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(end - 2), 0xC210);
  EXPECT_EQ(end[-10], 1) << "linked flag 0";
  EXPECT_EQ(nChannelObjects::ReadStored<UWORD>(end - 26), 0x8000) << "level of way 0";
  EXPECT_TRUE(levels->GetRecallFilter()) << "safe from construction";
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(levels->GetWay(w).mLevel, 0x8000);
    EXPECT_FALSE(levels->GetWay(w).mPolarity);
    EXPECT_TRUE(levels->GetWay(w).mLinked);
  }
  // Way w has its level at 4096 + w, its polarity at 4100 + w and its link flag at 4104 + w, so
  // these three all change way 1.
  Send(levels, 4097, Word(0x7000));
  Send(levels, 4101, Byte(1));
  Send(levels, 4105, Byte(0));
  // Version 3 is 17 bytes: the version, then level, polarity and link flag for each of the four
  // ways, whatever the configured count.
  EXPECT_EQ(Status(levels), Concat({Byte(3), Word(0x8000), Bytes({0, 1}), Word(0x7000), Bytes({1, 0}),
                                    Word(0x8000), Bytes({0, 1}), Word(0x8000), Bytes({0, 1})}));
  mLevels.clear();
  Drain();
  // The same storage address has to be set again before the control is rebuilt, or it would not
  // find the values it kept.
  mStorage->SetNextFreeAddress(start);
  levels = MakeLevels(0);
  EXPECT_EQ(levels->GetWay(1).mLevel, 0x7000) << "kept over a restart";
  EXPECT_TRUE(levels->GetWay(1).mPolarity);
  EXPECT_FALSE(levels->GetWay(1).mLinked);
  EXPECT_EQ(SyncValue(levels, 4097), Word(0x7000));
  EXPECT_EQ(SyncValue(levels, 4101), Byte(1));

  // The defaults are loaded although the recall filter is set from construction.
  Send(levels, M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_EQ(levels->GetWay(1).mLevel, 0x8000);
  EXPECT_TRUE(levels->GetWay(1).mLinked);
}

TEST_F(XOverTest, LevelControlStatusVersions) {
  Configure(4, {{0, 2}});
  cXOverLevelControl* levels = MakeLevels(0);
  for (VX_NET_DATA_SCALE m = 4096; m < 4108; ++m) Subscribe(levels, m);
  // The rows build on each other. Version 2 has no link flags and version 1 no polarities either,
  // and what a version lacks is set to its default, not kept. The refused rows therefore expect
  // version 1's result. Version 4 is sent with the full 17 bytes, so its number alone refuses it;
  // the short rows are each one byte below their version's length.
  struct sCase {
    const char* mName;
    tBytes mStatus;
    std::vector<cXOverLevelControl::sWay> mAfter;
  } cases[] = {
      {"version 3",
       Concat({Byte(3), Word(0x7000), Bytes({1, 0}), Word(0x7100), Bytes({1, 1}), Word(0x7200), Bytes({0, 0}),
               Word(0x7300), Bytes({1, 1})}),
       {{0x7000, true, false}, {0x7100, true, true}, {0x7200, false, false}, {0x7300, true, true}}},
      {"version 2 sets the links", Concat({Byte(2), Word(0x6000), Byte(0), Word(0x6100), Byte(1), Word(0x6200),
                                           Byte(0), Word(0x6300), Byte(1)}),
       {{0x6000, false, true}, {0x6100, true, true}, {0x6200, false, true}, {0x6300, true, true}}},
      {"version 1 clears the polarities", Concat({Byte(1), Word(0x5000), Word(0x5100), Word(0x5200), Word(0x5300)}),
       {{0x5000, false, true}, {0x5100, false, true}, {0x5200, false, true}, {0x5300, false, true}}},
      {"version 4 refused", Concat({Byte(4), tBytes(16, 0)}),
       {{0x5000, false, true}, {0x5100, false, true}, {0x5200, false, true}, {0x5300, false, true}}},
      {"short version 3 refused", Concat({Byte(3), tBytes(15, 0)}),
       {{0x5000, false, true}, {0x5100, false, true}, {0x5200, false, true}, {0x5300, false, true}}},
      {"short version 1 refused", Concat({Byte(1), tBytes(7, 0)}),
       {{0x5000, false, true}, {0x5100, false, true}, {0x5200, false, true}, {0x5300, false, true}}},
  };
  cTraceCapture traces;
  for (const sCase& c : cases) {
    Send(levels, M_ALL_SET_CURRENT_STORE, c.mStatus);
    for (int w = 0; w < 4; ++w) {
      EXPECT_EQ(levels->GetWay(w).mLevel, c.mAfter[size_t(w)].mLevel) << c.mName << w;
      EXPECT_EQ(levels->GetWay(w).mPolarity, c.mAfter[size_t(w)].mPolarity) << c.mName << w;
      EXPECT_EQ(levels->GetWay(w).mLinked, c.mAfter[size_t(w)].mLinked) << c.mName << w;
    }
  }
  // Only the unknown version leaves this trace; the two short statuses don't.
  EXPECT_EQ(traces.Count("Mismatched version numbers"), 1);
  // Each change informed once: 4 + 4 + 3 in version 3 (way 2 polarity unchanged), and so on.
  EXPECT_EQ(Received(4101).size(), 2u) << "way 1's polarity set by version 3, cleared by version 1";
  // Way 3's level goes 0x7300, 0x6300, 0x5300, one inform for each of the three accepted statuses.
  EXPECT_EQ(Received(4099).size(), 3u) << "way 3's level per applied status";

  // 14 is ignored while safe, 10 always applies.
  const tBytes v1 = Concat({Byte(1), Word(0x4000), Word(0x4000), Word(0x4000), Word(0x4000)});
  Send(levels, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, v1);
  EXPECT_EQ(levels->GetWay(0).mLevel, 0x5000);
  levels->SetRecallFilter(false);
  Send(levels, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, v1);
  EXPECT_EQ(levels->GetWay(0).mLevel, 0x4000);
}

TEST_F(XOverTest, LevelControlMixerLinksAndHooks) {
  // Zones are zero-based here, while the variables below count from one: zone3 is the control of
  // zone 2, with three ways.
  Configure(4, {{0, 2}, {1, 2}, {2, 3}});
  cXOverLevelControl* zone1 = MakeLevels(0);
  cXOverLevelControl* zone3 = MakeLevels(2);
  cXOverLevelControl* zone4 = MakeLevels(3);
  RunBuilder();
  Drain();
  // Mixes: zones 0..3, then zone 1's ways 4, 5, zone 2's 6, 7, zone 3's 8, 9, 10.
  for (UBYTE w = 0; w < 2; ++w) {
    // The mixer's level method is 0x7100 plus the mix and its polarity method 0x7140 plus the mix,
    // so way 0 of the first zone, mix 4, uses 0x7104 and 0x7144.
    EXPECT_TRUE(Informs(zone1, 4096 + w, mMixerStandIn.get(), 0x7104 + w));
    EXPECT_TRUE(Informs(zone1, 4100 + w, mMixerStandIn.get(), 0x7144 + w));
  }
  for (UBYTE w = 0; w < 3; ++w) EXPECT_TRUE(Informs(zone3, 4096 + w, mMixerStandIn.get(), 0x7108 + w));
  // The control always has four ways, but only those the zone uses are linked; 0x710B would be mix
  // 11.
  EXPECT_FALSE(Informs(zone3, 4099, mMixerStandIn.get(), 0x710B));
  EXPECT_FALSE(zone4->HasMixerLinks()) << "no ways";
  EXPECT_EQ(mMixerStandIn->Received(0x7104), std::vector<tBytes>{Word(0x8000)}) << "the sync delivers the level";
  EXPECT_EQ(mMixerStandIn->Received(0x7145), std::vector<tBytes>{Byte(0)});

  // Pair zones 1 and 2: both zones' ways hear the first control; the second has no links.
  cMixerConfiguration paired(64, 64);
  // A copy, so that mConfiguration keeps the unpaired state and can be handed in later to split
  // the pair.
  paired = *mConfiguration;
  paired.SetZonePairStereo(0, true);
  cXOverLevelControl* zone2 = MakeLevels(1);
  RunBuilder();
  // Both controls have to be told, since each changes only its own links: the first takes on the
  // second zone's ways and the second gives them up. The builder must run before the effect can be
  // seen.
  zone1->ZoneStereoChanged(paired);
  zone2->ZoneStereoChanged(paired);
  RunBuilder();
  Drain();
  Send(zone1, 4101, Byte(1));
  EXPECT_EQ(mMixerStandIn->Received(0x7145).back(), Byte(1));
  EXPECT_EQ(mMixerStandIn->Received(0x7147).back(), Byte(1)) << "the second zone's way 1 (mix 5 + 2)";
  EXPECT_FALSE(zone2->HasMixerLinks());
  EXPECT_FALSE(Informs(zone2, 4096, mMixerStandIn.get(), 0x7106));

  // Splitting the pair clears the polarities, and informs them.
  Subscribe(zone1, 4101);
  zone1->ZoneStereoChanged(*mConfiguration);
  zone2->ZoneStereoChanged(*mConfiguration);
  RunBuilder();
  Drain();
  EXPECT_FALSE(zone1->GetWay(1).mPolarity);
  EXPECT_EQ(Received(4101).back().mPayload, Byte(0));
  // Mix 6, the second zone's way 0, goes back from the first control to the second.
  EXPECT_FALSE(Informs(zone1, 4096, mMixerStandIn.get(), 0x7106));
  EXPECT_TRUE(Informs(zone2, 4096, mMixerStandIn.get(), 0x7106));

  // A change of the way count: defaults only once the settings are restored.
  Send(zone3, 4096, Word(0x7000));
  // Takes the mixer links away before the way count changes, so that no level reaches a mix under
  // the old numbering in the meantime.
  zone3->ZoneConfigAboutToChange();
  RunBuilder();
  EXPECT_FALSE(Informs(zone3, 4096, mMixerStandIn.get(), 0x7108));
  cMixerConfiguration fewer(64, 64);
  fewer = *mConfiguration;
  fewer.SetXOverWays(2, 2);
  zone3->ZoneConfigChanged(fewer);
  RunBuilder();
  Drain();
  // The links already follow the new count of two, but the level of 0x7000 stays until the
  // restored settings are in. Loading the defaults earlier would let the restore overwrite them.
  EXPECT_TRUE(zone3->IsDefaultsPending());
  EXPECT_EQ(zone3->GetWay(0).mLevel, 0x7000);
  EXPECT_TRUE(Informs(zone3, 4097, mMixerStandIn.get(), 0x7109));
  EXPECT_FALSE(Informs(zone3, 4098, mMixerStandIn.get(), 0x710A));
  zone3->CurrentSettingsRestoredAfterZoneConfigChanged();
  EXPECT_EQ(zone3->GetWay(0).mLevel, 0x8000);
  EXPECT_FALSE(zone3->IsDefaultsPending());
  zone1->ZoneConfigAboutToChange();
  // The first zone still has two ways, so its links are made again and no defaults become pending.
  zone1->ZoneConfigChanged(*mConfiguration);
  EXPECT_FALSE(zone1->IsDefaultsPending()) << "same way count";
}

}  // namespace
