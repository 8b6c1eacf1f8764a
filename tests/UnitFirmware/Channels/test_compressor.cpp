// Compressor: word conversions, the DSP object and its driver on the simulated input and
// mix processors, its messages (pass-on and the held value after it), status, storage
// and the two selectable models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "DSP/BiquadFunctions.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/Compressor.h"
#include "Support/ChannelFixture.h"
#include "TraceCapture.h"

using namespace nCompressor;
// The tests key every expected word by this list's index and look up the DSP address only when
// they read memory, so the same expectations serve an input channel and a mix zone.
typedef sCompressorParamAddressList A;

namespace {

// The refusal of a wrong-length status is recognised by this name in the trace, so the text is
// part of an expectation as well as the driver's name.
const char* const NAME = "Compressor Input Channel 01";

// The conversions, written out here.
ULONG SignedWord(double v) {
  // NaN must be caught first: it fails both range comparisons below and would reach the integer
  // cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  // The clamps come before the cast because converting an out-of-range double to an integer is
  // undefined. Between them the fraction is dropped toward zero, so -1.9 becomes -1, which is the
  // word 0xFFFFFFFF.
  if (v >= 2147483647.0) return 0x7FFFFFFFu;
  if (v <= -2147483648.0) return 0x80000000u;
  return ULONG(SLONG(std::trunc(v)));
}
ULONG UnsignedWord(double v) {
  // Written as a negated comparison so that NaN takes this branch together with zero and negative
  // values.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return ULONG(std::trunc(v));
}
// A gain code counts 256 per dB, so 10^(g/5120) is the amplitude. For -1536 (-6 dB) the exponent
// is -9226/5120 = -1.80195, its natural logarithm form -4.14915, times 0.0625 gives -0.25932, and
// scaled by 2^28 about -69611192. The offset of 7690 means that 0 dB does not give a zero word.
ULONG Threshold(GAIN g) { return SignedWord(std::log(std::pow(10.0, (g - 7690) / 5120.0)) * 0.0625 * 268435456.0); }
// The word is the slope 1/R - 1 scaled by 2^28, so it is zero for 1 : 1 and negative above that.
// For R = 3 it is -0.66667 * 2^28, truncated to -178956970.
ULONG Ratio(double R) { return SignedWord((1.0 / R - 1.0) * 268435456.0); }
// Time codes are logarithmic over 11 decades starting at 1 microsecond for code 1; code 0 is a
// separate case meaning zero time. Code 21823 gives 10^3.6628 microseconds, about 4.6 ms, and code
// 31374 about 184 ms.
double Seconds(UWORD code) { return code == 0 ? 0.0 : std::pow(10.0, (code - 1) * 11.0 / 65536.0) * 1e-6; }
// The coefficient approaches 1.0, which is 0x10000000, as the time shrinks. Code 0 returns that
// limit directly because the formula would divide by zero. At the other end, code 65535 gives
// about 0.028 before truncation, so the expected word is 0.
ULONG OnePole(UWORD code) {
  if (code == 0) return 0x10000000u;
  return UnsignedWord((1.0 - std::exp(-1.0416666555101983e-05 / Seconds(code))) * 268435456.0);
}
// The step is inversely proportional to the time, so code 0 stands for an unlimited step and takes
// the largest word instead of a division by zero. Code 31374 gives roughly 4.06e-6 * 2^28, a word
// of about 1090.
ULONG LinearStep(UWORD code) {
  if (code == 0) return 0xFFFFFFFFu;
  return UnsignedWord(7.495394243051123e-07 / Seconds(code) * 268435456.0);
}

// Kept as literals so that a changed entry in the firmware's table fails instead of being copied
// into the expectation. The index is what messages and the status carry: 20 is 3.0 (the default),
// 30 is 5.5, 33 is 7.0 and 40 is 60.0, the entry labelled Infinity.
const double RATIO_VALUES[RATIO_COUNT] = {1.0,  1.025, 1.05, 1.075, 1.1,  1.15, 1.2,  1.25, 1.3,  1.35, 1.4,
                                          1.5,  1.6,   1.7,  1.8,   1.9,  2.0,  2.25, 2.5,  2.75, 3.0,  3.25,
                                          3.5,  3.75,  4.0,  4.25,  4.5,  4.75, 5.0,  5.25, 5.5,  5.75, 6.0,
                                          7.0,  8.0,   10.0, 12.0,  16.0, 20.0, 40.0, 60.0};

// The 17 words of a compressor as memory holds them, by address-list index.
typedef std::map<int, ULONG> tWords;
// The two models use different release words: RMS fills the exponential one and leaves the linear
// one at 0, peak does the opposite and also clears both detector words. The attack differs too,
// 21823 for RMS and 17471 for peak. Computed words pass through Masked because they are compared
// with what memory returns, not with what the driver calculated.
tWords DefaultWords(bool peak = false) {
  return {{A::HOLD, 0x900},
          {A::PEAK_HOLD_DECAY, 0x0FF779C0},
          {A::DETECTOR_MODE_A, peak ? 0u : 0x000A0000u},
          {A::DETECTOR_MODE_B, peak ? 0u : 0x00090000u},
          {A::THRESHOLD, Masked(Threshold(-1536))},
          {A::KNEE_1, 0x10000000},
          {A::KNEE_2, 0},
          {A::KNEE_3, 0},
          {A::RATIO, Masked(Ratio(3.0))},
          {A::GAIN_REDUCTION_LIMIT, 0xF5A36C00},
          {A::LINEAR_RELEASE_STEP, peak ? Masked(LinearStep(31374)) : 0u},
          {A::EXPONENTIAL_RELEASE, peak ? 0u : Masked(OnePole(31374))},
          {A::ATTACK, Masked(OnePole(peak ? 17471 : 21823))},
          {A::MAKEUP_GAIN, S3d24(0)},
          {A::DRY_GAIN, S3d24(0)},
          {A::WET_GAIN, 0},
          {A::INPUT_GAIN, S3d24(0)}};
}
// Takes the words by value, so the caller's defaults stay intact and a case names only what its
// message changes. An index outside the list would be inserted as an extra entry and make the
// comparison of the maps fail.
tWords With(tWords words, std::initializer_list<std::pair<const int, ULONG>> changes) {
  for (const auto& c : changes) words[c.first] = c.second;
  return words;
}

// The default status, byte for byte.
tBytes DefaultStatus(bool peak = false) {
  tBytes s = Concat({Bytes({1, peak ? 0 : 1, 0}), Word(0), Word(UWORD(GAIN_OFF)), Byte(0), Word(UWORD(-1536)),
                     Word(peak ? 17471 : 21823), Word(31374), Word(20), Word(0), Byte(0)});
  // Each model field takes one or two bytes according to its size in the table. Together they fill
  // offsets 19 to 53, which makes this part 54 bytes long.
  for (int f = 0; f < MODEL_FIELDS; ++f)
    s = Concat(s, MODEL_FIELD[f].mSize == 2 ? Word(MODEL_FIELD[f].mReset) : Byte(MODEL_FIELD[f].mReset));
  return s;
}

}  // namespace

TEST(CompressorWordsTest, ConversionsAndRatioTable) {
  // A literal word pins the result independently of the helper above; the case table below would
  // not notice an error that both formulas share.
  EXPECT_EQ(cCompressorDriver::ThresholdWord(-1536), ULONG(-69611192)) << "-6 dB";
  struct sCase {
    const char* mName;
    ULONG mWord;
    ULONG mExpected;
  };
  // These are the words as calculated, without Masked. The cases at the ends of the time and gain
  // ranges check saturation and the special code 0, where the formulas themselves would divide by
  // zero or leave the word's range.
  std::vector<sCase> cases = {
      {"threshold -6 dB", cCompressorDriver::ThresholdWord(-1536), Threshold(-1536)},
      {"threshold off", cCompressorDriver::ThresholdWord(GAIN_OFF), Threshold(GAIN_OFF)},
      {"threshold 0 dB", cCompressorDriver::ThresholdWord(0), Threshold(0)},
      {"threshold +24 dB", cCompressorDriver::ThresholdWord(6144), Threshold(6144)},
      {"attack 0", cCompressorDriver::OnePoleCoefficient(UWORDToTime(0), 1.0), 0x10000000},
      {"attack peak default", cCompressorDriver::OnePoleCoefficient(UWORDToTime(17471), 1.0), OnePole(17471)},
      {"attack RMS default", cCompressorDriver::OnePoleCoefficient(UWORDToTime(21823), 1.0), OnePole(21823)},
      {"attack longest", cCompressorDriver::OnePoleCoefficient(UWORDToTime(65535), 1.0), OnePole(65535)},
      {"exponential release 0", cCompressorDriver::OnePoleCoefficient(UWORDToTime(0), 1.0), 0x10000000},
      {"exponential release default", cCompressorDriver::OnePoleCoefficient(UWORDToTime(31374), 1.0),
       OnePole(31374)},
      {"linear release 0", cCompressorDriver::LinearReleaseStep(UWORDToTime(0)), 0xFFFFFFFF},
      {"linear release shortest", cCompressorDriver::LinearReleaseStep(UWORDToTime(1)), LinearStep(1)},
      {"linear release default", cCompressorDriver::LinearReleaseStep(UWORDToTime(31374)), LinearStep(31374)},
      // The one saturating converter: the top with an offset stays positive, negative to
      // unsigned is 0, +infinity the largest word.
      {"signed top with offset 8", cBiquadFunctions::ScaledToWord(100.0, 268435456.0, true, 8), 0x7FFFFFFF},
      {"signed bottom with offset 8", cBiquadFunctions::ScaledToWord(-100.0, 268435456.0, true, 8), 0x80000008},
      {"signed +infinity", cBiquadFunctions::ScaledToWord(HUGE_VAL, 1.0, true), 0x7FFFFFFF},
      {"signed truncates toward zero", cBiquadFunctions::ScaledToWord(-1.9, 1.0, true), ULONG(-1)},
      {"unsigned negative", cBiquadFunctions::ScaledToWord(-0.5, 268435456.0, false), 0},
      {"unsigned +infinity", cBiquadFunctions::ScaledToWord(HUGE_VAL, 1.0, false), 0xFFFFFFFF},
      {"unsigned NaN", cBiquadFunctions::ScaledToWord(std::nan(""), 1.0, false), 0},
      {"constant word is the unsigned form", cFPGAAudioProc::DoubleToConstantWord(15.0), 0xF0000000},
  };
  // Checks the value of each table entry against the literals, then queues its word under its own
  // label, so a mismatch in the final loop names the ratio concerned.
  for (int r = 0; r < RATIO_COUNT; ++r) {
    EXPECT_EQ(COMPRESSOR_STANDARD_RATIOS[r].mValue, RATIO_VALUES[r]) << r;
    cases.push_back({COMPRESSOR_STANDARD_RATIOS[r].mLabel,
                     cCompressorDriver::RatioWord(1.0 / COMPRESSOR_STANDARD_RATIOS[r].mValue - 1.0),
                     Ratio(RATIO_VALUES[r])});
  }
  for (const sCase& c : cases) EXPECT_EQ(c.mWord, c.mExpected) << c.mName;
  EXPECT_EQ(cCompressorDriver::RatioWord(0.0), 0u) << "1 : 1";
  // 1/60 - 1 is -0.98333; times 2^28 and truncated toward zero it is -263961531, which as an
  // unsigned word is 0xF0444445. Rounding down instead would end in 4.
  EXPECT_EQ(cCompressorDriver::RatioWord(1.0 / 60.0 - 1.0), 0xF0444445u) << "Infinity";
  // Labels are rounded for display while the word uses the exact value: entry 1 is 1.025 and reads
  // 1.03, entry 17 is 2.25 and reads 2.3. A value must therefore not be derived from its label.
  EXPECT_STREQ(COMPRESSOR_STANDARD_RATIOS[0].mLabel, "1  : 1");
  EXPECT_STREQ(COMPRESSOR_STANDARD_RATIOS[1].mLabel, "1.03 : 1");
  EXPECT_STREQ(COMPRESSOR_STANDARD_RATIOS[17].mLabel, "2.3 : 1");
  EXPECT_STREQ(COMPRESSOR_STANDARD_RATIOS[40].mLabel, "Infinity");
}

// The makeup range is defined even for types that cannot be selected. Type 5 has the empty range 0
// to 0, so a makeup gain is forced to 0 there, and the unknown type 12 falls back to 0 to 4608
// (+18 dB).
TEST(CompressorWordsTest, TypesAndMakeupRanges) {
  struct sCase {
    ULONG mType;
    bool mEnabled;
    GAIN mMin, mMax;
  } cases[] = {{0, true, 0, 4608},      {1, true, 0, 4608},      {2, false, -4608, 4608}, {3, false, -4608, 4608},
               {4, false, -4608, 4608}, {5, false, 0, 0},        {6, false, 0, 4608},     {7, false, -4608, 4608},
               {8, false, -4608, 4608}, {9, false, -1280, 3840}, {12, false, 0, 4608}};
  for (const sCase& c : cases) {
    cTraceCapture traces;
    EXPECT_EQ(IsCompressorTypeEnabled(c.mType), c.mEnabled) << c.mType;
    // Checked before the range functions are called, so the trace can only come from the enable
    // query. The equality also demands that the known types, even the disabled ones, do not
    // produce it.
    EXPECT_EQ(traces.Contains("Unhandled Comp Type! 12"), c.mType == 12);
    EXPECT_EQ(GetMinMakeupGain(c.mType), c.mMin) << c.mType;
    EXPECT_EQ(GetMaxMakeupGain(c.mType), c.mMax) << c.mType;
    EXPECT_EQ(BoundsCheckMakeupGain(-32767, c.mType), c.mMin);
    EXPECT_EQ(BoundsCheckMakeupGain(32767, c.mType), c.mMax);
  }
  EXPECT_EQ(BoundsCheckMakeupGain(1000, 1), 1000);
}

class CompressorTest : public cChannelFixture {
protected:
  // The driver is built on the fixture's storage and processor, so it has to go before the base
  // class takes them down. Left to the member's destructor, it would be destroyed only after
  // TearDown.
  void TearDown() override {
    mDriver.reset();
    cChannelFixture::TearDown();
  }
  // A null processor normally means the simulated input processor; noProcessor is needed to pass a
  // real null to the driver. The parameter and key-filter addresses are those of input channel 0
  // in either case.
  void Create(bool reset = false, cFPGAAudioProc* processor = nullptr, bool noProcessor = false) {
    if (!processor && !noProcessor) processor = mInputProc.get();
    // The old driver is destroyed in a step of its own, because reset(new ...) would construct the
    // second one while the first still existed under the same name.
    mDriver.reset();
    mDriver.reset(new cCompressorDriver(NAME, *mStorage, processor, mInputProc->GetCompParameterBase(0),
                                        cFPGAInputProc::GetCompSideChainPEQAddress(0), 0, reset));
    Drain();
  }
  cCompressor* C() const { return mDriver->GetCompressor(); }
  const sCompressorParamAddressList& List() const { return *mInputProc->GetCompParameterBase(0); }
  // Reads every index through the channel's address list. The result has the same keys as
  // DefaultWords, so one comparison also proves that the words a message should leave alone are
  // unchanged.
  tWords Words() {
    tWords out;
    for (int k = 0; k < A::COUNT; ++k) out[k] = InputWord(List().mAddress[k]);
    return out;
  }
  // Every parameter 4096-4134 heard by probe.
  void SubscribeAll(cRecordingObject* probe) {
    // The band messages from 4135 upward are outside this range, so a test using it sees
    // key-filter changes only as the whole-settings message 4134.
    for (VX_NET_DATA_SCALE m = METHOD_THRESHOLD; m <= METHOD_SC_SETTINGS; ++m) Subscribe(C(), m, probe);
  }
  static std::vector<VX_NET_DATA_SCALE> Methods(const std::vector<sRecordedMessage>& messages) {
    std::vector<VX_NET_DATA_SCALE> out;
    for (const sRecordedMessage& m : messages) out.push_back(m.mMethod);
    return out;
  }

  std::unique_ptr<cCompressorDriver> mDriver;
};

TEST_F(CompressorTest, DefaultsWriteEveryWordAtItsAddressAndAnswerTheStatus) {
  // Taken before construction, so that the order check below sees the writes of this driver alone.
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  Create(true);
  EXPECT_EQ(C()->GetNumberOfParameters(), 53u);
  EXPECT_FALSE(mDriver->GetRecallFilter());
  EXPECT_EQ(Words(), DefaultWords());
  // Knee words 7, 5, 6; release 11 then 10; the key filter's two biquads at base 64.
  std::vector<UWORD> order;
  for (const sWordWrite& w : WritesFrom(FDSP_INPUT_PROCESSOR, before)) order.push_back(w.mAddress);
  auto at = [&](int index) { return UWORD(List().mAddress[index]); };
  const UWORD base = cFPGAInputProc::GetCompSideChainPEQAddress(0);
  EXPECT_EQ(base, cFPGAInputProc::GetChannelBaseAddress(0) + 64);
  // The first two entries are the key filter's biquads, five addresses apart; the other 17 are the
  // compressor words in the order the driver must send them, which is not the order of their
  // indices.
  const std::vector<UWORD> expected = {base,          UWORD(base + 5), at(A::DRY_GAIN),
                                       at(A::WET_GAIN), at(A::DETECTOR_MODE_A), at(A::DETECTOR_MODE_B),
                                       at(A::PEAK_HOLD_DECAY), at(A::HOLD), at(A::ATTACK),
                                       at(A::EXPONENTIAL_RELEASE), at(A::LINEAR_RELEASE_STEP), at(A::THRESHOLD),
                                       at(A::RATIO), at(A::GAIN_REDUCTION_LIMIT), at(A::MAKEUP_GAIN),
                                       at(A::INPUT_GAIN), at(A::KNEE_3), at(A::KNEE_1), at(A::KNEE_2)};
  // The key filter's defaults are written by its construction and again by the defaults.
  ASSERT_GE(order.size(), expected.size());
  // Only the two ends of the log are compared. The repeated key-filter writes lie between them and
  // are not fixed in number here.
  EXPECT_EQ(std::vector<UWORD>(order.end() - 17, order.end()),
            std::vector<UWORD>(expected.begin() + 2, expected.end()));
  EXPECT_EQ(std::vector<UWORD>(order.begin(), order.begin() + 2), std::vector<UWORD>(expected.begin(), expected.begin() + 2));

  const tBytes status = Status(C());
  // 54 bytes of compressor fields, two key-filter bands of 29 bytes each, then bypass, band pass
  // and a two-byte frequency: 54 + 58 + 4 = 116. Later reads use fixed offsets, so a wrong length
  // ends the test.
  ASSERT_EQ(status.size(), 116u);
  EXPECT_EQ(tBytes(status.begin(), status.begin() + 54), DefaultStatus());
  nSideChainPEQ::sSettings sc(2);
  C()->GetSideChain().GetSettings(sc);
  EXPECT_EQ(BigEndian(sc.mBand[0].mWords[0], 4), tBytes(status.begin() + 54, status.begin() + 58))
      << "band 0: words first, then the gain";
  // Five words of four bytes put band 0's gain at 54 + 20 = 74, and the second band starts at 54 +
  // 29 = 83. In the band message the order is reversed, with the gain first and the words from
  // offset 9.
  EXPECT_EQ(SWordAt(status, 74), sc.mBand[0].mGain);
  EXPECT_EQ(BigEndian(sc.mBand[1].mWords[0], 4), tBytes(status.begin() + 83, status.begin() + 87));
  EXPECT_EQ(status[112], 1) << "key filter bypassed by default";
  EXPECT_EQ(WordAt(status, 114), 26007);

  // Syncs: gains as gain words, 4101 the range, 4134 the settings, the single key-filter
  // fields not at all.
  EXPECT_EQ(SyncValue(C(), 4096), Code(-1536));
  EXPECT_EQ(SyncValue(C(), 4101), Concat({Code(0), Code(4608), Byte(0)}));
  EXPECT_EQ(SyncValue(C(), 4129), Code(GAIN_OFF));
  EXPECT_EQ(SyncValue(C(), 4109), Code(0)) << "depth is a gain";
  EXPECT_EQ(SyncValue(C(), 4123), Word(0)) << "a raw word";
  EXPECT_EQ(SyncValue(C(), 4134).size(), 62u);
  cTraceCapture traces;
  EXPECT_TRUE(SyncValue(C(), 4137).empty());
}

// Uses zone index 5 for the parameter list, the key-filter address and the driver alike, so a
// driver that assumed input addresses or the first zone would leave these words unwritten.
TEST_F(CompressorTest, MixListAndNullProcessor) {
  // A mix compressor writes every index at its own address of the mix processor's list.
  cSimulatedFPGAMixProc* mix = MixProc2();
  const eFPGAProcessors processor = mix->GetProcessor();
  const size_t before = LogSize(processor);
  sCompressorParamAddressList* list = mix->GetCompParameterBase(5);
  std::unique_ptr<cCompressorDriver> driver(new cCompressorDriver(
      "Compressor, Zone 06", *mStorage, mix, list, mix->GetCompSideChainPEQAddress(5), 5, true));
  const tWords expected = DefaultWords();
  for (int k = 0; k < A::COUNT; ++k) EXPECT_EQ(DSPWord(processor, list->mAddress[k]), expected.at(k)) << k;
  std::vector<sBiquadCommand> biquads = BiquadCommandsFrom(processor, before);
  // Guards the two indexed reads below; the filter may be written more than once during
  // construction, and the first pair is the one checked.
  ASSERT_GE(biquads.size(), 2u);
  EXPECT_EQ(biquads[0].mAddress, mix->GetCompSideChainPEQAddress(5));
  EXPECT_EQ(biquads[1].mAddress, mix->GetCompSideChainPEQAddress(5) + 5);
  driver.reset();

  // No processor: stored and informed, nothing written.
  const size_t inputBefore = LogSize(FDSP_INPUT_PROCESSOR);
  Create(true, nullptr, true);
  Subscribe(C(), 4102, Other());
  // The subscriber hears 4102 twice, first 5120 as sent and then the clamped 4608, which shows
  // that limiting and informing do not depend on a processor being present.
  Send(C(), 4102, Code(5120));
  Send(C(), 4103, Byte(1));
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), inputBefore);
  EXPECT_EQ(Other()->Received(4102).size(), 2u);
  EXPECT_EQ(WordAt(Status(C()), 16), 4608);
  EXPECT_EQ(Status(C())[2], 1);
}

// Each case follows one rule: a message is passed on to the other subscribers exactly as received,
// and only if the compressor then holds something else is the held value sent to everyone, the
// sender included. An empty sender list therefore means that the value was taken unchanged.
TEST_F(CompressorTest, ParametersArePassedOnThenTheHeldValueFollows) {
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    tWords mWords;                  // what memory then holds
    std::vector<tBytes> mOther;     // what another subscriber receives
    std::vector<tBytes> mSender;    // what the sender receives
    const char* mTrace;
  };
  const tWords d = DefaultWords();
  const tBytes range = Concat({Code(0), Code(4608), Byte(0)});
  // The table mixes accepted, corrected and refused values. Ratio index 41 is one past the end and
  // becomes the default 20, makeup 5120 becomes 4608, and -768 becomes 0 because type 1 has no
  // negative makeup. Selecting type 0 changes the detector and release words but keeps the attack
  // already set, hence the RMS attack in its expected words. A payload that is too short is not
  // even passed on.
  const sCase cases[] = {
      {"threshold", 4096, Code(-3072), With(d, {{A::THRESHOLD, Masked(Threshold(-3072))}}), {Code(-3072)}, {},
       nullptr},
      {"soft knee", 4097, Byte(1),
       With(d, {{A::KNEE_1, 0x0942CAE0}, {A::KNEE_2, 0x086C8200}, {A::KNEE_3, 0x00D783A0}}), {Byte(1)}, {}, nullptr},
      {"knee byte 2 is held as 1", 4097, Byte(2),
       With(d, {{A::KNEE_1, 0x0942CAE0}, {A::KNEE_2, 0x086C8200}, {A::KNEE_3, 0x00D783A0}}), {Byte(2), Byte(1)},
       {Byte(1)}, "Bad conversion to boolean"},
      {"ratio Infinity", 4098, Word(40), With(d, {{A::RATIO, Masked(Ratio(60.0))}}), {Word(40)}, {}, nullptr},
      {"ratio 41 is held as 20", 4098, Word(41), d, {Word(41), Word(20)}, {Word(20)}, nullptr},
      {"attack 0", 4099, Word(0), With(d, {{A::ATTACK, 0x10000000}}), {Word(0)}, {}, nullptr},
      {"release 0, exponential", 4100, Word(0), With(d, {{A::EXPONENTIAL_RELEASE, 0x10000000}}), {Word(0)}, {},
       nullptr},
      {"makeup +20 dB is clamped", 4102, Code(5120), With(d, {{A::MAKEUP_GAIN, S3d24(4608)}}),
       {Code(5120), Code(4608)}, {Code(4608)}, nullptr},
      {"makeup -3 dB is clamped", 4102, Code(-768), d, {Code(-768), Code(0)}, {Code(0)}, nullptr},
      {"write to the range", 4101, Code(0), d, {Code(0), range}, {range}, nullptr},
      {"type 3 is refused", 4104, Byte(3), d, {Byte(3), Byte(1)}, {Byte(1)}, "Cant SetCompressType: 3"},
      {"type 12 is refused", 4104, Byte(12), d, {Byte(12), Byte(1)}, {Byte(1)}, "Unhandled Comp Type! 12"},
      {"model parameter under type 1", 4110, Word(100), d, {Word(100), Word(31374)}, {Word(31374)}, nullptr},
      {"model parameter at its reset value", 4112, Word(47661), d, {Word(47661)}, {}, nullptr},
      {"enable", 4103, Byte(1), With(d, {{A::DRY_GAIN, 0}, {A::WET_GAIN, S3d24(0)}}), {Byte(1)}, {}, nullptr},
      {"type 0 (peak)", 4104, Byte(0), With(DefaultWords(true), {{A::ATTACK, d.at(A::ATTACK)}}),
       {Byte(0)}, {}, nullptr},
      {"short threshold", 4096, Byte(1), d, {}, {}, "dropped"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Storage is reopened for each case so that a value stored by one message cannot become the
    // starting point of the next.
    ReopenStorage();
    Create(true);
    RenewProbes();
    Subscribe(C(), c.mMethod, Probe());
    Subscribe(C(), c.mMethod, Other());
    // Created just before the message, so traces from building the driver or subscribing cannot
    // satisfy the check.
    cTraceCapture traces;
    Send(C(), c.mMethod, c.mPayload);
    EXPECT_EQ(Words(), c.mWords);
    std::vector<tBytes> other, sender;
    for (const sRecordedMessage& m : Other()->Received(c.mMethod)) other.push_back(m.mPayload);
    for (const sRecordedMessage& m : Probe()->Received(c.mMethod)) sender.push_back(m.mPayload);
    EXPECT_EQ(other, c.mOther);
    EXPECT_EQ(sender, c.mSender);
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace));
    }
  }
  // Later syncs of the makeup and its range agree with the clamp.
  ReopenStorage();
  Create(true);
  // Subscribing afterwards must show the clamped 4608, not the 5120 that was passed on; otherwise
  // old and new subscribers would disagree about the gain.
  Send(C(), 4102, Code(5120));
  EXPECT_EQ(SyncValue(C(), 4102), Code(4608));
  EXPECT_EQ(SyncValue(C(), 4101), range);
}

// The steps build on each other. Disabled, the dry path is at unity whatever dry gain is stored;
// enabled, it is silent unless parallel is on. The last step switches off with parallel and a dry
// gain of -1536 still set, and the dry word must return to unity all the same.
TEST_F(CompressorTest, WetDryFollowEnableAndParallel) {
  Create(true);
  struct sStep {
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    ULONG mDry, mWet;
  } steps[] = {
      {4129, Code(-1536), S3d24(0), 0},        // disabled: dry at unity, compressed path off
      {4103, Byte(1), 0, S3d24(0)},            // enabled: compressed path only
      {4130, Byte(1), S3d24(-1536), S3d24(0)}, // parallel: dry gain, wet gain
      {4128, Code(-768), S3d24(-1536), S3d24(-768)},
      {4103, Byte(0), S3d24(0), 0},
  };
  for (const sStep& s : steps) {
    Send(C(), s.mMethod, s.mPayload);
    EXPECT_EQ(InputWord(List().mAddress[A::DRY_GAIN]), s.mDry) << s.mMethod;
    EXPECT_EQ(InputWord(List().mAddress[A::WET_GAIN]), s.mWet) << s.mMethod;
  }
}

TEST_F(CompressorTest, StatusChangeSetsAndRefusals) {
  // Patches a copy of the status with a big-endian word, so every case starts from the complete
  // current status and differs only where it says so.
  auto withWord = [](tBytes s, size_t offset, UWORD value) {
    s[offset] = UBYTE(value >> 8);
    s[offset + 1] = UBYTE(value);
    return s;
  };
  struct sCase {
    const char* mName;
    std::function<tBytes(tBytes)> mChange;
    std::vector<VX_NET_DATA_SCALE> mInformed;
    const char* mTrace;
  };
  // The informed lists are in order of arrival. Any wet, dry, parallel or enable change is
  // reported as one group of four, and every accepted status reports the makeup range 4101, even
  // when only model bytes were altered. The range comes ahead of the makeup gain 4102, so a
  // listener has the new limits first.
  const sCase cases[] = {
      {"only dry", [&](tBytes s) { return withWord(s, 5, UWORD(-1536)); }, {4103, 4128, 4129, 4130, 4101}, nullptr},
      {"only release", [&](tBytes s) { return withWord(s, 12, 20000); }, {4100, 4101}, nullptr},
      {"model fields are replaced by the reset values",
       [&](tBytes s) {
         s[19] = 7;
         return withWord(s, 24, 5);
       },
       {4101},
       nullptr},
      {"everything",
       [&](tBytes s) {
         s[1] = 0;
         s[2] = 1;
         s = withWord(s, 3, UWORD(-256));
         s = withWord(s, 5, UWORD(-512));
         s[7] = 1;
         s = withWord(s, 8, UWORD(-2560));
         s = withWord(s, 10, 1000);
         s = withWord(s, 12, 2000);
         // Because index 99 falls back to 20, which is already held, 4098 is absent from the
         // informed list of this case.
         s = withWord(s, 14, 99);  // held as 20: unchanged
         s = withWord(s, 16, 5000);
         s[18] = 1;
         // Fills both bands' 58 bytes with distinct values, so a byte stored at the wrong offset
         // would show when the words are read back.
         for (size_t k = 54; k < 112; ++k) s[k] = UBYTE(k);
         s[112] = 0;
         return s;
       },
       {4103, 4128, 4129, 4130, 4104, 4099, 4100, 4101, 4102, 4096, 4097, 4134},
       nullptr},
      {"version 2", [](tBytes s) { s[0] = 2; return s; }, {}, "Mismatched version numbers: 2"},
      {"type 5", [](tBytes s) { s[1] = 5; s[2] = 1; return s; }, {}, "Cant change to CompressType: 5"},
      {"type 12", [](tBytes s) { s[1] = 12; return s; }, {}, "Cant change to CompressType: 12"},
      {"100 bytes", [](tBytes s) { s.resize(100); s[2] = 1; return s; }, {}, NAME},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    ReopenStorage();
    Create(true);
    RenewProbes();
    SubscribeAll(Other());
    const tBytes before = Status(C());
    const tWords words = Words();
    cTraceCapture traces;
    Send(C(), M_ALL_SET_CURRENT_STORE, c.mChange(before));
    EXPECT_EQ(Methods(Other()->Received()), c.mInformed);
    // The cases with a trace are the refusals, and a refusal has to be complete: some of them also
    // set the enable byte, so a status applied partly before the check would show up here in the
    // status or the words.
    if (c.mTrace) {
      EXPECT_TRUE(traces.Contains(c.mTrace));
      EXPECT_EQ(Status(C()), before);
      EXPECT_EQ(Words(), words);
    }
  }
  // Everything: the status reads back with the clamp, 20 for the ratio and the key filter's
  // words as sent.
  ReopenStorage();
  Create(true);
  // Picks the case called everything by its position, so inserting a case before it would need
  // this index changed. The makeup of 5000 sent there is read back as 4608, the upper limit for
  // type 0.
  tBytes all = cases[3].mChange(Status(C()));
  Send(C(), M_ALL_SET_CURRENT_STORE, all);
  const tBytes now = Status(C());
  EXPECT_EQ(WordAt(now, 14), 20);
  EXPECT_EQ(WordAt(now, 16), 4608);
  EXPECT_EQ(tBytes(now.begin() + 54, now.begin() + 74), tBytes(all.begin() + 54, all.begin() + 74));
  EXPECT_EQ(InputWord(List().mAddress[A::DETECTOR_MODE_A]), 0u) << "peak";
  EXPECT_EQ(InputWord(List().mAddress[A::LINEAR_RELEASE_STEP]), Masked(LinearStep(2000)));
  EXPECT_EQ(InputWord(List().mAddress[A::DRY_GAIN]), S3d24(-512));
}

// The recall flag blocks only the conditional status message; the unconditional one goes through
// with the flag set. The second half cuts valid key-filter messages by one byte each and expects a
// trace but no write and no message to subscribers.
TEST_F(CompressorTest, RecallFilterAndShortSideChainMessages) {
  Create(true);
  tBytes status = Status(C());
  status[2] = 1;
  mDriver->SetRecallFilter(true);
  Send(C(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Status(C())[2], 0) << "14 ignored while the flag is set";
  Send(C(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(Status(C())[2], 1) << "10 always applies";
  mDriver->Reset();
  EXPECT_TRUE(mDriver->GetRecallFilter()) << "Reset leaves the flag";
  mDriver->SetRecallFilter(false);
  Send(C(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(Status(C())[2], 1);

  Subscribe(C(), 4134, Other());
  Subscribe(C(), 4135, Other());
  Subscribe(C(), 4136, Other());
  const tBytes settings = SyncValue(C(), 4134);
  // The settings begin with two flags and a frequency, four bytes in all, so band 0 occupies bytes
  // 4 to 32.
  const tBytes band(settings.begin() + 4, settings.begin() + 33);
  const size_t log = LogSize(FDSP_INPUT_PROCESSOR);
  for (auto c : {std::make_pair(4134, tBytes(settings.begin(), settings.end() - 1)),
                 std::make_pair(4135, tBytes(band.begin(), band.end() - 1))}) {
    cTraceCapture traces;
    Send(C(), VX_NET_DATA_SCALE(c.first), c.second);
    EXPECT_FALSE(traces.Lines().empty()) << c.first;
  }
  EXPECT_EQ(LogSize(FDSP_INPUT_PROCESSOR), log);
  EXPECT_TRUE(Other()->Received().empty());

  // A band field change writes one biquad and informs the band message under 4135 + band.
  Send(C(), 4131, Byte(0));
  EXPECT_EQ(Other()->Received(4134).size(), 1u);
  Send(C(), 4138, Code(-768));
  ASSERT_EQ(Other()->Received(4136).size(), 1u);
  const tBytes message = Other()->Received(4136)[0].mPayload;
  EXPECT_EQ(message.size(), 29u);
  EXPECT_EQ(WordAt(message, 0), GainToUWORD(-768));
  const nSideChainPEQ::sBand now = C()->GetSideChain().GetBand(1);
  EXPECT_EQ(tBytes(message.begin() + 9, message.begin() + 13), BigEndian(now.mWords[0], 4));
}

// Works on a storage file of its own and reads the raw bytes, since the layout must stay readable
// across restarts. The block is 90 bytes of key filter, a start sentinel at 90, the enable flag at
// 92, the type as four bytes at 104 and an end sentinel at 148.
TEST_F(CompressorTest, StoredLayoutRestartAndRepairs) {
  std::unique_ptr<cNonVolatileStorageManager> storage(
      new cNonVolatileStorageManager(Path("comp.bin"), 0x1000, false, false));
  const sCompressorParamAddressList* list = &List();
  // Captures the storage pointer by reference, so after the manager has been replaced the next
  // driver is built on the new one.
  auto open = [&](bool reset) {
    mDriver.reset();
    mDriver.reset(new cCompressorDriver(NAME, *storage, mInputProc.get(), mInputProc->GetCompParameterBase(0),
                                        cFPGAInputProc::GetCompSideChainPEQAddress(0), 0, reset));
    Drain();
  };
  // A request for zero bytes reserves nothing and yields the current position, which is where the
  // driver's block will begin. The same call after construction gives the distance used.
  UBYTE* start = storage->AllocateBBSRAM(0);
  open(false);
  EXPECT_EQ(storage->AllocateBBSRAM(0) - start, 150) << "90 bytes of key filter, then 60";
  UWORD value;
  // Copied with memcpy because the fields lie at raw byte offsets and need not be aligned for
  // their type.
  std::memcpy(&value, start + 90, 2);
  EXPECT_EQ(value, 0x2338);
  std::memcpy(&value, start + 148, 2);
  EXPECT_EQ(value, 0x3486);
  ULONG type;
  std::memcpy(&type, start + 104, 4);
  EXPECT_EQ(type, 1u);
  Send(C(), 4103, Byte(1));
  Send(C(), 4104, Byte(0));
  Send(C(), 4098, Word(33));
  Send(C(), 4138, Code(-768));
  EXPECT_EQ(start[92], 1) << "enable";
  const tBytes status = Status(C());

  // A restart writes the stored state, words and both key-filter biquads.
  const tWords words = Words();
  // The driver goes before its storage manager, and the new manager then opens the same file, as
  // after a power cycle.
  mDriver.reset();
  storage.reset(new cNonVolatileStorageManager(Path("comp.bin"), 0x1000, false, false));
  start = storage->AllocateBBSRAM(0);
  const size_t before = LogSize(FDSP_INPUT_PROCESSOR);
  open(false);
  EXPECT_EQ(Status(C()), status);
  EXPECT_EQ(Words(), words);
  const std::vector<sBiquadCommand> biquads = BiquadCommandsFrom(FDSP_INPUT_PROCESSOR, before);
  EXPECT_EQ(biquads.size(), 2u);
  // 19 writes in total, with two biquads and at least one write to each of the 17 addresses, mean
  // that nothing is written twice on a restart. Starting with defaults repeats the key filter's
  // writes.
  EXPECT_EQ(WritesFrom(FDSP_INPUT_PROCESSOR, before).size(), 2u + 17u);
  for (int k = 0; k < A::COUNT; ++k) EXPECT_FALSE(WritesTo(FDSP_INPUT_PROCESSOR, list->mAddress[k], before).empty());

  // A stored type 5 brings the defaults back.
  auto reopen = [&] {
    mDriver.reset();
    storage.reset(new cNonVolatileStorageManager(Path("comp.bin"), 0x1000, false, false));
    start = storage->AllocateBBSRAM(0);
  };
  reopen();
  const ULONG five = 5;
  std::memcpy(start + 104, &five, 4);
  open(false);
  tBytes now = Status(C());
  EXPECT_EQ(tBytes(now.begin(), now.begin() + 54), DefaultStatus());
  // So does a broken end sentinel.
  Send(C(), 4103, Byte(1));
  reopen();
  cNonVolatileStorageManager::WriteSentinel(start + 148, 0x1234);
  open(false);
  now = Status(C());
  EXPECT_EQ(tBytes(now.begin(), now.begin() + 54), DefaultStatus());
}
