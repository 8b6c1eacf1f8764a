// FPGA audio processors: the writers, the input and monitor processor maps and start-up
// writes, and the analyser filters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>

#include "DSP/BiquadFunctions.h"
#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMonitorProc.h"
#include "DSPTestSupport.h"
#include "TraceCapture.h"

namespace {

// An audio processor with nothing of its own, to reach the base writers.
class cPlainProc : public cFPGAAudioProc {
public:
  using cFPGAAudioProc::cFPGAAudioProc;
  // Does nothing, so a test that needs flag words through this class has to write them whole with
  // WriteFlagMemory.
  void SetFlagMemory(UBYTE, UBYTE, bool) override {}
};

// The calls go out in the order of the expected list, so the comparison checks order as well as
// address and word.
TEST(FPGAAudioProcTest, WritersFormAddressesAndWords) {
  // The driver is declared before the processor that holds its raw pointer, so it is destroyed
  // after it.
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver());
  cPlainProc proc(dsp.get(), FDSP_MIX_PROCESSOR);
  // Coefficient writes clear the low four bits: 0x1234567F is stored as 0x12345670.
  proc.WriteCoefficientMemory(0x0123, 0x1234567F);
  // A biquad is one block of five words. Each word loses its low four bits, then bit 0 of the
  // first is set: 0x0000000F becomes 0x00000000 and then 0x00000001, while the last word,
  // 0x00000001, becomes 0 because the marker belongs to the first word alone.
  proc.WriteOneBiquad(0x0200, 0x0000000F, 0x10000008, 0xFFFFFFFF, 0x8000000C, 0x00000001);
  // Constants written as ULONG are not masked, so 0xCAFEBABF keeps its low nibble. The index is
  // added to 0xE000.
  proc.WriteConstantsMemoryAsULONG(5, 0xCAFEBABF);
  proc.WriteConstantsMemoryAsULONG(0x2005, 0x11);  // 16-bit wrap: 0xE000 + 0x2005 = 0x0005
  // Doubles are scaled by 2^28 into an unsigned word. The negative value gives 0 and 1.0 gives
  // 0x10000000. The third, about 2781689.55 after scaling, gives 0x002A71F9 (2781689): it is
  // truncated, not rounded, and keeps its low nibble.
  proc.WriteConstantsMemoryAsDouble(28, -0.5);
  proc.WriteConstantsMemoryAsDouble(29, 1.0);
  proc.WriteConstantsMemoryAsDouble(30, 0.01036260108500342);
  // Flag words start at 0xE080, so flag 3 lands on 0xE083. The word is stored unmasked, with bit 0
  // intact.
  proc.WriteFlagMemory(3, 0x80000001);

  const std::vector<sWrite> expected = {
      {0x0123, {0x12345670}},
      {0x0200, {0x00000001, 0x10000000, 0xFFFFFFF0, 0x80000000, 0x00000000}},
      {0xE005, {0xCAFEBABF}},
      {0x0005, {0x11}},
      {0xE01C, {0}},
      {0xE01D, {0x10000000}},
      {0xE01E, {0x002A71F9}},
      {0xE083, {0x80000001}},
  };
  EXPECT_EQ(expected, Writes(*dsp, FDSP_MIX_PROCESSOR));
  // Reading back gives the masked word, not the one passed in.
  EXPECT_EQ(0x12345670u, proc.ReadCoefficientMemory(0x0123));
}

// The constant word is unsigned with four integer bits, so 15.0 is in range and gives 0xF0000000,
// while 1e12 sticks at the all-ones word. Negative input and NaN give 0. 1.9 steps of 2^-28 give
// 1, which shows truncation.
TEST(FPGAAudioProcTest, DoubleConstantTruncatesAndSaturates) {
  EXPECT_EQ(0u, cFPGAAudioProc::DoubleToConstantWord(-0.5));
  EXPECT_EQ(0u, cFPGAAudioProc::DoubleToConstantWord(std::nan("")));
  EXPECT_EQ(0xFFFFFFFFu, cFPGAAudioProc::DoubleToConstantWord(1e12));
  EXPECT_EQ(0x00000001u, cFPGAAudioProc::DoubleToConstantWord(1.9 / 268435456.0));
  EXPECT_EQ(0xF0000000u, cFPGAAudioProc::DoubleToConstantWord(15.0));
}

// --- Input processor

class InputProcTest : public ::testing::Test {
protected:
  // Building the processor already loads its code and writes its constants, so each test starts
  // with those writes in the log and the image. A test that counts its own writes must clear the
  // log first.
  void SetUp() override {
    mDSP.reset(NewImmediateDriver());
    mProc.reset(new cFPGAInputProc(mDSP.get()));
  }
  // Declared before mProc so that it outlives the processor, which keeps a raw pointer to it.
  std::unique_ptr<cSimulatedFDSPDriver> mDSP;
  std::unique_ptr<cFPGAInputProc> mProc;
};

// Undoes cBiquadFunctions::CoefficientToWord: takes off the offset of 8, reads the word as signed
// and divides by 2^28. 0x10000008 gives 1.0 and 0xF0000008 gives -1.0. The subtraction is done
// unsigned, so it wraps harmlessly before the cast.
double ConstantToCoefficient(ULONG word) { return double(SLONG(word - 8)) / 268435456.0; }

// Gain of a section (words in constant order b2, b1, b0, c4, c3) at frequency f.
double SectionGain(const std::vector<ULONG>& w, double f) {
  // Needs all five words; the indexes are not checked.
  const double b2 = ConstantToCoefficient(w[0]), b1 = ConstantToCoefficient(w[1]), b0 = ConstantToCoefficient(w[2]);
  const double c4 = ConstantToCoefficient(w[3]), c3 = ConstantToCoefficient(w[4]);
  // One sample of delay at 96 kHz is a turn of -2 pi f / 96000 on the unit circle; two delays are
  // its square.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / 96000.0);
  const std::complex<double> z2 = z1 * z1;
  // c3 and c4 are subtracted in the denominator, so they are the factors by which past outputs are
  // added back.
  return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 - c3 * z1 - c4 * z2));
}

TEST_F(InputProcTest, StartUpLoadsMicrocodeThenProgramThenWritesConstantsInOrder) {
  // Expects exactly two loads, since the checks below index both.
  const std::vector<sSimulatedDSPLoadEvent> loads = mDSP->GetLoadEvents();
  ASSERT_EQ(2u, loads.size());
  EXPECT_EQ(sSimulatedDSPLoadEvent::MICROCODE, loads[0].mKind);
  EXPECT_EQ(sSimulatedDSPLoadEvent::PROGRAM, loads[1].mKind);
  EXPECT_EQ(FDSP_INPUT_PROCESSOR, loads[1].mProcessor);
  const std::vector<sSimulatedDSPLogEntry> log = mDSP->GetLog(FDSP_INPUT_PROCESSOR, 0, 1000);
  ASSERT_FALSE(log.empty());
  // Load events and log entries share one sequence count, so comparing the numbers proves that the
  // program was in place before the first constant was written.
  EXPECT_LT(loads[1].mSequence, log.front().mSequence);
  EXPECT_EQ(std::vector<ULONGLONG>(cFPGAInputProc::INPUT_FDSP_CODE, cFPGAInputProc::INPUT_FDSP_CODE + 512),
            mDSP->GetProgram(FDSP_INPUT_PROCESSOR));

  // Index and value of every start-up constant with a given value, in writing order;
  // 0xFFFFFFFF marks the computed filter words (checked below).
  const ULONG FILTER = 0xFFFFFFFF;
  // The order is that of the writes, not of the indexes: constant 8 comes before 4, and 3 and 7
  // wait for the tail. A reordered start-up fails here even when the final image is the same.
  std::vector<std::pair<UWORD, ULONG>> expected = {
      {0, 0x10000000}, {1, 0xF0000000}, {2, 0},          {8, 16},           {4, 0x04000000},
      {5, 0x40000000}, {28, 0x002A71F9}, {29, 0x000049CC}, {39, 0x00011107}, {40, 0x00006D38},
      {41, 0x000443B2}, {42, 0x00006D38}, {43, 0x00B17217}};
  for (UWORD i = 10; i <= 14; ++i) expected.push_back({i, FILTER});
  for (UWORD i = 19; i <= 23; ++i) expected.push_back({i, FILTER});
  // The step is ln 2 / 16 in 4.28, 0x00B17217 as in constant 43. The nibble is cleared after
  // multiplying: entry 2 is 0x0162E42F cut to 0x0162E420, not twice 0x00B17210. Entries 4 to 30
  // are left to the loop at the end.
  const ULONG maths[32] = {0x00000000, 0x00B17210, 0x0162E420, 0x02145640};
  for (UWORD p = 0; p < 32; ++p) expected.push_back({UWORD(0x100 + p), p < 4 ? maths[p] : (p == 31 ? 0x157CD0E0 : FILTER)});
  const std::vector<std::pair<UWORD, ULONG>> tail = {
      {3, 0x08000000},  {6, 0x02000000},  {9, 2122},        {15, 0xFFE4BDA8}, {16, 0x0439AB40}, {17, 0xFD156540},
      {18, 0x00E0A540}, {24, 0x0FFFEF40}, {25, 0x0FFBB960}, {26, 0x07D3ED00}, {27, 0x02162860}, {7, 0x08802392}};
  expected.insert(expected.end(), tail.begin(), tail.end());

  // Must stop the test on a mismatch, because the loop indexes expected by the log's length. The
  // parts add up to 13 + 10 + 32 + 12 = 67.
  ASSERT_EQ(expected.size(), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0xE000 + expected[i].first, log[i].mAddress);
    // Each start-up constant goes out as a write of its own, never as part of a block.
    ASSERT_EQ(1, log[i].mCount);
    if (expected[i].second != FILTER) {
      EXPECT_EQ(expected[i].second, log[i].mWords[0]);
    }
  }
  // Maths table: ln(2^p)/16 in 4.28 with the low nibble clear, rising by ln 2 / 16 per step.
  for (UWORD p = 1; p < 32; ++p) {
    // The table sits at constant index 0x100, hence 0xE100. Entry 0 is zero and was checked above.
    const ULONG word = mDSP->GetWord(FDSP_INPUT_PROCESSOR, UWORD(0xE100 + p));
    EXPECT_EQ(0u, word & 0xF);
    // Clearing the nibble loses at most 15 / 2^28, about 5.6e-8, which fits in the tolerance.
    EXPECT_NEAR(p * std::log(2.0) / 16.0, word / 268435456.0, 1e-7);
  }
}

// The filters are judged by their response, worked out from the words in the image, so their exact
// bits need not be listed in the start-up test.
TEST_F(InputProcTest, FixedFiltersAreAButterworthHighPassAt150HzAndLowPassAt20kHz) {
  std::vector<ULONG> hpf, lpf;
  // Constants 10 to 14 hold the high pass and 19 to 23 the low pass, both in the b2, b1, b0, c4,
  // c3 order that SectionGain takes.
  for (UWORD i = 10; i <= 14; ++i) hpf.push_back(mDSP->GetWord(FDSP_INPUT_PROCESSOR, UWORD(0xE000 + i)));
  for (UWORD i = 19; i <= 23; ++i) lpf.push_back(mDSP->GetWord(FDSP_INPUT_PROCESSOR, UWORD(0xE000 + i)));
  // b2 = b0 and b1 = -2 b0 (high pass), b1 = 2 b0 (low pass).
  EXPECT_EQ(hpf[0], hpf[2]);
  // Exact, because equal coefficients convert to equal words.
  EXPECT_EQ(lpf[0], lpf[2]);
  // Doubling b0 also doubles its conversion error, so a few steps of 2^-28 (3.7e-9 each) are
  // allowed.
  EXPECT_NEAR(-2.0 * ConstantToCoefficient(hpf[2]), ConstantToCoefficient(hpf[1]), 1e-8);
  EXPECT_NEAR(2.0 * ConstantToCoefficient(lpf[2]), ConstantToCoefficient(lpf[1]), 1e-8);
  // -3 dB at the corners, flat in the pass bands.
  EXPECT_NEAR(M_SQRT1_2, SectionGain(hpf, 150.1), 0.003);
  EXPECT_NEAR(1.0, SectionGain(hpf, 5000.0), 0.002);
  // A second-order high pass falls by 40 dB per decade: 15 Hz is a decade below the corner, so the
  // gain is about 0.01.
  EXPECT_LT(SectionGain(hpf, 15.0), 0.011);
  EXPECT_NEAR(M_SQRT1_2, SectionGain(lpf, 20000.0), 0.003);
  EXPECT_NEAR(1.0, SectionGain(lpf, 1000.0), 0.002);
}

// Each channel owns a block of 128 coefficient words, and a parameter sits at channel * 128 +
// offset. The PEQ of channel 12, for example, starts at 12 * 128 + 24 = 1560.
TEST_F(InputProcTest, ChannelAddressMap) {
  struct sRow {
    const char* mName;
    // A plain function pointer works here because these getters are static.
    UWORD (*mGetter)(UBYTE);
    UWORD mOffset;
  };
  const sRow rows[] = {
      {"stereo image input", &cFPGAInputProc::GetStereoImageInputCoeffAddress, 0},
      {"stereo contribution", &cFPGAInputProc::GetStereoImageStereoContributionCoeffAddress, 1},
      {"trim", &cFPGAInputProc::GetInputTrimCoefficientAddress, 3},
      {"gate side chain", &cFPGAInputProc::GetGateSideChainPEQAddress, 4},
      {"insert return 1", &cFPGAInputProc::GetInsertReturn1ParameterAddress, 22},
      {"insert bypass 1", &cFPGAInputProc::GetInsertBypass1ParameterAddress, 23},
      {"PEQ", &cFPGAInputProc::GetPEQCoeffBase, 24},
      {"comp side chain", &cFPGAInputProc::GetCompSideChainPEQAddress, 64},
      {"insert return 2", &cFPGAInputProc::GetInsertReturn2ParameterAddress, 92},
      {"insert bypass 2", &cFPGAInputProc::GetInsertBypass2ParameterAddress, 93},
      {"insert send 1", &cFPGAInputProc::GetInsertSend1ParameterAddress, 94},
      {"insert send 2", &cFPGAInputProc::GetInsertSend2ParameterAddress, 95},
      {"direct out trim", &cFPGAInputProc::GetDirectOutTrimAddress, 96},
  };
  for (const sRow& row : rows) {
    SCOPED_TRACE(row.mName);
    // First, middle and last channel; an offset wrongly scaled by the channel shows up on the last
    // two.
    for (UBYTE c : {UBYTE(0), UBYTE(12), UBYTE(63)}) EXPECT_EQ(c * 128 + row.mOffset, row.mGetter(c));
  }
  // Offsets in list order, which is not ascending: the fourth entry is 77, the fifth 79 and the
  // eighth 80. Sorting this table would break the match.
  const UWORD compressor[17] = {74, 75, 76, 77, 79, 81, 82, 80, 83, 84, 87, 86, 85, 89, 90, 91, 88};
  for (UBYTE c : {UBYTE(0), UBYTE(37), UBYTE(63)}) {
    const sCompressorParamAddressList* list = mProc->GetCompParameterBase(c);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(c * 128 + compressor[i], list->mAddress[i]);
  }
  // Capturing starts just before the bad channel, so the single line expected belongs to that
  // call. Channel 64 is the first one out of range and gives a null list.
  cTraceCapture traces;
  EXPECT_EQ(nullptr, mProc->GetCompParameterBase(64));
  EXPECT_EQ(1u, traces.Lines().size());
  EXPECT_EQ(35, cFPGAInputProc::GetListenUnitPtr(0));
  EXPECT_EQ(36, cFPGAInputProc::GetListenUnitPtr(1));
  EXPECT_EQ(31, cFPGAInputProc::GetListenPointPtr(0));
  EXPECT_EQ(32, cFPGAInputProc::GetListenPointPtr(1));
}

TEST_F(InputProcTest, DirectOutputSourceRegister) {
  // The register is constant 30. Point 1 is absent from the table and is tried below as an unknown
  // one.
  const std::pair<ULONG, ULONG> table[] = {{0, 96},    {2, 352},   {3, 368}, {4, 912},
                                           {5, 1376},  {6, 1392},  {7, 0}};
  for (const auto& row : table) {
    mProc->SetDirectOutSourcePoint(eInputChannelSourcePoint(row.first));
    EXPECT_EQ(row.second, mDSP->GetWord(FDSP_INPUT_PROCESSOR, 0xE000 + 30)) << "point " << row.first;
  }
  // One value in the gap, one just past the end and the largest. Each must write 0, which is also
  // the word of the valid point 7, so the trace line is checked as well.
  for (ULONG bad : {1u, 8u, 0xFFFFFFFFu}) {
    mProc->SetDirectOutSourcePoint(INPUT_POINT_POST_TRIM);  // a non-zero value first
    cTraceCapture traces;
    mProc->SetDirectOutSourcePoint(eInputChannelSourcePoint(bad));
    EXPECT_EQ(1, traces.Count("Unknown Direct Output Source")) << bad;
    EXPECT_EQ(0u, mDSP->GetWord(FDSP_INPUT_PROCESSOR, 0xE000 + 30)) << bad;
  }
}

TEST_F(InputProcTest, FlagMemoryKeepsShadowWords) {
  // Drops the start-up writes, so that the list below holds the flag writes alone.
  mDSP->ClearLogAndCounters();
  // A flag word is always written whole. The processor therefore keeps a copy per channel and
  // changes one bit in it: after bits 3 and 31 are set the word is 0x80000008, and clearing bit 3
  // leaves 0x80000000. Without the copy each write would wipe the other flags.
  mProc->SetFlagMemory(5, 3, true);
  mProc->SetFlagMemory(5, 31, true);
  mProc->SetFlagMemory(5, 40, true);  // no such bit: the word is rewritten unchanged
  mProc->SetFlagMemory(5, 3, false);
  mProc->SetFlagMemory(63, 0, true);
  const std::vector<sWrite> expected = {{0xE085, {0x00000008}},
                                        {0xE085, {0x80000008}},
                                        {0xE085, {0x80000008}},
                                        {0xE085, {0x80000000}},
                                        {0xE0BF, {0x00000001}}};
  EXPECT_EQ(expected, Writes(*mDSP, FDSP_INPUT_PROCESSOR));

  cTraceCapture traces;
  // Channel 64 has no word: the call leaves one trace line and writes nothing, so the number of
  // writes stays as it was.
  mProc->SetFlagMemory(64, 0, true);
  EXPECT_EQ(1u, traces.Lines().size());
  EXPECT_EQ(expected.size(), Writes(*mDSP, FDSP_INPUT_PROCESSOR).size());
}

// --- Monitor processor and analyser

TEST(MonitorProcTest, StartUpMapAndSignalGenerators) {
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver());
  // The constructor does all the loading and writing checked below.
  cFPGAMonitorProc monitor(dsp.get());
  const std::vector<sSimulatedDSPLoadEvent> loads = dsp->GetLoadEvents();
  ASSERT_EQ(2u, loads.size());
  EXPECT_EQ(sSimulatedDSPLoadEvent::MICROCODE, loads[0].mKind);
  EXPECT_EQ(FDSP_MONITOR_PROCESSOR, loads[0].mProcessor);
  EXPECT_EQ(sSimulatedDSPLoadEvent::PROGRAM, loads[1].mKind);

  // Listed in writing order, which again differs from address order.
  const std::vector<sWrite> expected = {{0xE000, {0x40000000}}, {0xE003, {0x20000000}}, {0xE004, {0x08000000}},
                                        {0xE001, {0xC0000000}}, {0xE002, {0}},          {0xE006, {0x10000000}},
                                        {0xE005, {0x00100000}}, {0xE008, {256}},        {0xE007, {512}}};
  EXPECT_EQ(expected, Writes(*dsp, FDSP_MONITOR_PROCESSOR));

  // The monitor processor is laid out in eight blocks of 256 words, with one signal generator in
  // each. The oscillator gain is the first word of the block.
  for (UBYTE b = 0; b < 8; ++b) {
    const sSigGenParameterList* list = monitor.GetSigGenParameterList(b);
    ASSERT_NE(nullptr, list);
    const UWORD base = UWORD(b * 256);
    EXPECT_EQ(base, cFPGAMonitorProc::GetProcessorBaseAddress(b));
    const UWORD got[6] = {list->mOscillatorCoefficient, list->mOscillatorStartTap, list->mOscillatorGain,
                          list->mFirstNoiseBiquad,      list->mSecondNoiseBiquad,  list->mNoiseGain};
    const UWORD want[6] = {UWORD(base + 54), UWORD(base + 55), base, UWORD(base + 2), UWORD(base + 7),
                           UWORD(base + 1)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], got[i]) << "generator " << int(b) << " entry " << i;
  }
  cTraceCapture traces;
  // Block 8 is past the end: null and one trace line.
  EXPECT_EQ(nullptr, monitor.GetSigGenParameterList(8));
  EXPECT_EQ(1u, traces.Lines().size());
  EXPECT_EQ(3 * 256 + 14 + 5 * 7, cFPGAMonitorProc::GetRTABandCoefBaseAddress(3, 7));

  dsp->ClearLogAndCounters();
  // Stored at 2 * 256 + 12 = 524 with the low nibble cleared. The two calls after it add nothing
  // to the log, so on this processor the flag and maths table calls must stay without a write.
  monitor.SetMonitorPFLUtilityCoef(2, 12, 0x4000000F);
  monitor.SetFlagMemory(1, 1, true);
  monitor.WriteMathsLookupTable();
  EXPECT_EQ((std::vector<sWrite>{{2 * 256 + 12, {0x40000000}}}), Writes(*dsp, FDSP_MONITOR_PROCESSOR));
}

// Analyser words saturate with their offset: the top value stays the largest positive word.
TEST(MonitorProcTest, AnalyserWordsSaturateWithTheirOffset) {
  struct sCase {
    double mValue;
    ULONG mWord;
  };
  // The value is scaled by 2^30 and 127 is added: 0.5 gives 0x20000000 + 0x7F. 2.0 would need 2^31
  // and is held at the top, -2.0 still fits exactly, -3.0 is held at the same word, and NaN counts
  // as 0.
  const sCase cases[] = {{0.0, 127},         {0.5, 0x2000007F},  {-0.5, 0xE000007F},
                         {2.0, 0x7FFFFFFF},  {-2.0, 0x8000007F}, {-3.0, 0x8000007F},
                         {std::numeric_limits<double>::quiet_NaN(), 127}};
  for (const sCase& c : cases) EXPECT_EQ(c.mWord, cRTAControl::RTAWord(c.mValue)) << c.mValue;
}

TEST(MonitorProcTest, AnalyserLoadsSixtyFourBiquadsIntoBothChannels) {
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver());
  cFPGAMonitorProc monitor(dsp.get());
  // Leaves only the analyser's own writes in the log.
  dsp->ClearLogAndCounters();
  cRTAControl::InitaliseRTA(&monitor);

  const std::vector<sWrite> writes = Writes(*dsp, FDSP_MONITOR_PROCESSOR);
  // 32 bands, each written once per channel.
  ASSERT_EQ(64u, writes.size());
  // The second word belongs to a coefficient of 0: it is the offset 127 after the writer clears
  // the low nibble, 112 or 0x70.
  const std::vector<ULONG> row0 = {0xFFFC4E11, 0x00000070, 0x0003B2E0, 0xC0076540, 0x7FF89480};
  EXPECT_EQ((sWrite{14, row0}), writes[0]);
  EXPECT_EQ((sWrite{1038, row0}), writes[1]);
  for (int i = 0; i < 32; ++i) {
    SCOPED_TRACE(i);
    // Eight bands per 256-word block, five words each, starting at word 14. Band 10 goes to 256 +
    // 14 + 5 * 2 = 280, and its copy for the other channel 1024 words higher.
    const UWORD address = UWORD((i / 8) * 256 + 14 + 5 * (i % 8));
    EXPECT_EQ(address, writes[2 * i].mAddress);
    EXPECT_EQ(address + 1024, writes[2 * i + 1].mAddress);
    EXPECT_EQ(writes[2 * i].mWords, writes[2 * i + 1].mWords);
    // (-k, 0, k, a2, a1) at 2^30, low nibble clear, bit 0 of the first word set.
    const std::vector<ULONG>& w = writes[2 * i].mWords;
    EXPECT_EQ(1u, w[0] & 0xF);
    // The offset that survives the masking is 112 / 2^30, about 1.04e-7, so the tolerance has to
    // be larger than that.
    EXPECT_NEAR(-cRTAControl::RTA_COEF[i][0], double(SLONG(w[0])) / 1073741824.0, 2e-7);
    EXPECT_NEAR(cRTAControl::RTA_COEF[i][0], double(SLONG(w[2])) / 1073741824.0, 2e-7);
    // Columns 1 and 2 of the table swap places in the words.
    EXPECT_NEAR(cRTAControl::RTA_COEF[i][2], double(SLONG(w[3])) / 1073741824.0, 2e-7);
    EXPECT_NEAR(cRTAControl::RTA_COEF[i][1], double(SLONG(w[4])) / 1073741824.0, 2e-7);
  }
  EXPECT_EQ(writes[60].mWords, writes[62].mWords);  // row 31 repeats row 30
}

// --- Biquad words

TEST(BiquadFunctionsTest, CoefficientWordsAndPassProperties) {
  // The scale is 2^28 with 8 added. As the writers clear the low four bits, the 8 turns that cut
  // into rounding to the nearest multiple of 16.
  EXPECT_EQ(0x10000008u, cBiquadFunctions::CoefficientToWord(1.0));
  EXPECT_EQ(ULONG(-0x10000000 + 8), cBiquadFunctions::CoefficientToWord(-1.0));
  EXPECT_EQ(8u, cBiquadFunctions::CoefficientToWord(0.0));
  // Saturating: out of range keeps its sign, NaN is 0.
  EXPECT_EQ(0x7FFFFFFFu, cBiquadFunctions::CoefficientToWord(100.0));
  EXPECT_EQ(0x80000008u, cBiquadFunctions::CoefficientToWord(-100.0));
  EXPECT_EQ(8u, cBiquadFunctions::CoefficientToWord(std::nan("")));
  EXPECT_EQ(0x7FFFFFFFu, cBiquadFunctions::CoefficientToWord(HUGE_VAL));

  // The writer then gives 2^28 (2^28 + 1 as the first word of a block).
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver());
  cPlainProc proc(dsp.get(), FDSP_INPUT_PROCESSOR);
  const ULONG one = cBiquadFunctions::CoefficientToWord(1.0), minusOne = cBiquadFunctions::CoefficientToWord(-1.0);
  // Every word loses its offset of 8 on the way out, and the first gains the block marker in bit
  // 0.
  proc.WriteOneBiquad(0x40, one, one, minusOne, one, one);
  EXPECT_EQ((std::vector<sWrite>{{0x40, {0x10000001, 0x10000000, 0xF0000000, 0x10000000, 0x10000000}}}),
            Writes(*dsp, FDSP_INPUT_PROCESSOR));

  for (double f : {40.0, 1000.0, 15000.0}) {
    // The filter functions return the coefficients through these references, in this order.
    double b0, b1, b2, c3, c4;
    cBiquadFunctions::LPF(0.707106781187, f, 1.0, 1.0 / 96000.0, 96000.0, b0, b1, b2, c3, c4);
    // At DC every delay term is 1, so the gain is the sum of the b terms over 1 - c3 - c4. At
    // Nyquist the single delay is -1, which flips the signs of b1 and c3 in the checks below.
    EXPECT_NEAR(1.0, (b0 + b1 + b2) / (1.0 - c3 - c4), 1e-9) << f;  // unity at DC
    cBiquadFunctions::HPF(0.707106781187, f, 1.0, 1.0 / 96000.0, 96000.0, b0, b1, b2, c3, c4);
    EXPECT_NEAR(0.0, b0 + b1 + b2, 1e-12) << f;                                   // zero at DC
    EXPECT_NEAR(1.0, (b0 - b1 + b2) / (1.0 + c3 - c4), 1e-9) << f;               // unity at Nyquist
    double s0, s1, s2, s3, s4;
    // Same filter with the third argument, the scale, at 2.0.
    cBiquadFunctions::HPF(0.707106781187, f, 2.0, 1.0 / 96000.0, 96000.0, s0, s1, s2, s3, s4);
    EXPECT_NEAR(b0 / 2.0, s0, 1e-15);  // the scale divides every output
    EXPECT_NEAR(c4 / 2.0, s4, 1e-15);
  }
}

}  // namespace
