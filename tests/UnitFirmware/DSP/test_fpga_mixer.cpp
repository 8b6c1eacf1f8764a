// FPGA mixer: microcode, coefficient clear, program and send coefficients per unit size.
#include <gtest/gtest.h>

#include <memory>

#include "DSP/FPGAMixer.h"
#include "DSPTestSupport.h"

namespace {

// Compares the writes and the program of cFPGAMixer with a layout worked out for three unit sizes.
// Mixes are handled in groups of six; a group has one row for each input, mix and expander return,
// and a row spans eight addresses of which six are used. Construction loads the microcode, clears
// these rows and loads a program that refers to them by number. The coefficient setters later
// write single words into the same rows, so the clear, program and address tests all depend on one
// layout. The simulated driver has to exist first, because the mixer already writes to it while
// being constructed.
struct sUnitSize {
  UBYTE mInputs;
  UBYTE mMixes;
  UBYTE mGroups;
  size_t mClearCommands;
  int mProgramWords;
};

// For 64 x 64, 64 / 6 rounds up to 11 groups. That gives (64 + 64 + 32) * 11 = 1760 rows to clear
// and 11 * 5 + 64 = 119 program words, five per group for the sources and one per mix. For 16 x 16
// it is 3 groups, 64 * 3 = 192 rows and 3 * 5 + 16 = 31 words.
const sUnitSize SIZES[] = {{64, 64, 11, 1760, 119}, {32, 32, 6, 576, 62}, {16, 16, 3, 192, 31}};

TEST(FPGAMixerTest, ConstructionClearsRowsAndLoadsTheProgramAfterTheMicrocode) {
  for (const sUnitSize& size : SIZES) {
    SCOPED_TRACE(int(size.mInputs));
    std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver(size.mInputs, size.mMixes));
    cFPGAMixer mixer(dsp.get(), size.mInputs, size.mMixes);
    EXPECT_EQ(size.mGroups, mixer.GetNumberOfGroups());

    const std::vector<sWrite> writes = Writes(*dsp, FDSP_MIXER);
    ASSERT_EQ(size.mClearCommands, writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
      ASSERT_EQ(UWORD(i * 8), writes[i].mAddress) << i;
      ASSERT_EQ(std::vector<ULONG>(6, 0), writes[i].mWords) << i;
    }
    // Slots 6 and 7 of the rows stay unwritten; the last row ends inside the mixer window.
    EXPECT_FALSE(dsp->IsWritten(FDSP_MIXER, 6));
    EXPECT_FALSE(dsp->IsWritten(FDSP_MIXER, 7));
    EXPECT_EQ(0u, dsp->GetCounters(FDSP_MIXER).mOutOfWindow);

    const std::vector<sSimulatedDSPLoadEvent> loads = dsp->GetLoadEvents();
    ASSERT_EQ(2u, loads.size());
    EXPECT_EQ(sSimulatedDSPLoadEvent::MICROCODE, loads[0].mKind);
    EXPECT_EQ(FDSP_MIXER, loads[0].mProcessor);
    EXPECT_EQ(sSimulatedDSPLoadEvent::PROGRAM, loads[1].mKind);
    // Load events and writes share one sequence, which shows that the microcode is in place before
    // the first clearing write.
    EXPECT_LT(loads[0].mSequence, dsp->GetLog(FDSP_MIXER, 0, 1).front().mSequence);

    const std::vector<ULONGLONG> program = dsp->GetProgram(FDSP_MIXER);
    ASSERT_EQ(1024u, program.size());
    int nonZero = 0;
    for (ULONGLONG w : program) nonZero += w != 0;
    // Together with the zero tail checked next, this count shows that the program has no gap: the
    // non-zero words must fill the start completely.
    EXPECT_EQ(size.mProgramWords, nonZero);
    for (int i = size.mProgramWords; i < 1024; ++i) ASSERT_EQ(0u, program[i]) << i;
  }
}

TEST(FPGAMixerTest, ProgramWordsOfTheSixtyFourChannelUnit) {
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver());
  cFPGAMixer mixer(dsp.get(), 64, 64);
  const ULONGLONG* p = mixer.GetProgram();
  // Word 1 holds op 1, run field 62, source 1 and row 1. The field is the run length less one, so
  // it covers inputs 1 to 63 after op 2 took input 0. Word 2 starts the mixes at row 64 * 11 =
  // 704, word 3 the expander returns at 128 * 11 = 1408.
  const ULONGLONG first[] = {0x2, 0x4005F1, 0xB00101F9, 0x1600200F9, 0x3, 0x4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], p[i]) << i;
  // Op 4 words of group 0: b = mix, e = slot.
  for (int s = 0; s < 6; ++s) EXPECT_EQ(cFPGAMixer::BuildProgramWord(0, UWORD(s), 0, 0, UBYTE(s), BRASK_OP_WRITE_MIX), p[5 + s]);
  // Group 1 starts with its first input at row n.
  EXPECT_EQ(cFPGAMixer::BuildProgramWord(0, 0, 0, 64, 0, BRASK_OP_FIRST_SOURCE), p[11]);
  // The last group holds mixes 60..63 only.
  EXPECT_EQ(cFPGAMixer::BuildProgramWord(0, 63, 0, 0, 3, BRASK_OP_WRITE_MIX), p[118]);
  // Ten full groups of 5 + 6 words end at 110, five source words follow, and mixes 60 to 63 take
  // 115 to 118, so this is the first unused word.
  EXPECT_EQ(0u, p[119]);
}

TEST(FPGAMixerTest, SmallMixCountsUseSingleZoneWordsAndAShortLastGroup) {
  std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver(16, 16));
  cFPGAMixer sixteen(dsp.get(), 16, 16);
  const ULONGLONG* p = sixteen.GetProgram();
  // Group 2 (words 22..): op2, op1, zone run, expander run, op3, then four op 4 words.
  EXPECT_EQ(cFPGAMixer::BuildProgramWord(0, 0, 0, 32, 0, BRASK_OP_FIRST_SOURCE), p[22]);
  // The mix rows start after 16 * 3 = 48 input rows, and two earlier groups take 2 * 16 = 32 of
  // them, which gives row 80. The 15 stands for a run of 16.
  EXPECT_EQ(cFPGAMixer::BuildProgramWord(15, 16, 0, 16 * 3 + 32, 0, BRASK_OP_SOURCE_RUN), p[24]);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(cFPGAMixer::BuildProgramWord(0, UWORD(12 + s), 0, 0, UBYTE(s), BRASK_OP_WRITE_MIX), p[27 + s]);
  EXPECT_EQ(0u, p[31]);

  // With three mixes, the mix sources 8, 9 and 10 get one word each instead of a shared run, so
  // the only group has 7 + 3 = 10 words.
  cFPGAMixer three(dsp.get(), 8, 3);
  const ULONGLONG* q = three.GetProgram();
  const ULONGLONG expected[] = {
      cFPGAMixer::BuildProgramWord(0, 0, 0, 0, 0, BRASK_OP_FIRST_SOURCE),
      cFPGAMixer::BuildProgramWord(6, 1, 0, 1, 0, BRASK_OP_SOURCE_RUN),
      cFPGAMixer::BuildProgramWord(0, 8, 0, 8, 0, BRASK_OP_SOURCE_RUN),
      cFPGAMixer::BuildProgramWord(0, 9, 0, 9, 0, BRASK_OP_SOURCE_RUN),
      cFPGAMixer::BuildProgramWord(0, 10, 0, 10, 0, BRASK_OP_SOURCE_RUN),
      cFPGAMixer::BuildProgramWord(31, 11, 0, 11, 0, BRASK_OP_SOURCE_RUN),
      cFPGAMixer::BuildProgramWord(0, 0, 0, 0, 0, BRASK_OP_END_OF_SOURCES),
      cFPGAMixer::BuildProgramWord(0, 0, 0, 0, 0, BRASK_OP_WRITE_MIX),
      cFPGAMixer::BuildProgramWord(0, 1, 0, 0, 1, BRASK_OP_WRITE_MIX),
      cFPGAMixer::BuildProgramWord(0, 2, 0, 0, 2, BRASK_OP_WRITE_MIX),
      0};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(expected[i], q[i]) << i;
}

// Each call fills one field and leaves the others zero, so a wrong shift changes the result. A
// field starts where the one before ends: 127 needs 7 bits from bit 3, so the next begins at bit
// 10.
TEST(FPGAMixerTest, ProgramWordFieldsDoNotOverlap) {
  EXPECT_EQ(7ull, cFPGAMixer::BuildProgramWord(0, 0, 0, 0, 0, eBraskWordOpCode(7)));
  EXPECT_EQ(127ull << 3, cFPGAMixer::BuildProgramWord(127, 0, 0, 0, 0, eBraskWordOpCode(0)));
  EXPECT_EQ(255ull << 10, cFPGAMixer::BuildProgramWord(0, 255, 0, 0, 0, eBraskWordOpCode(0)));
  EXPECT_EQ(15ull << 18, cFPGAMixer::BuildProgramWord(0, 0, 15, 0, 0, eBraskWordOpCode(0)));
  EXPECT_EQ(4095ull << 22, cFPGAMixer::BuildProgramWord(0, 0, 0, 4095, 0, eBraskWordOpCode(0)));
  EXPECT_EQ(5ull << 34, cFPGAMixer::BuildProgramWord(0, 0, 0, 0, 5, eBraskWordOpCode(0)));
}

TEST(FPGAMixerTest, SendCoefficientAddressesAndWords) {
  for (const sUnitSize& size : SIZES) {
    SCOPED_TRACE(int(size.mInputs));
    const int n = size.mInputs, m = size.mMixes, g = size.mGroups;
    std::unique_ptr<cSimulatedFDSPDriver> dsp(NewImmediateDriver(size.mInputs, size.mMixes));
    cFPGAMixer mixer(dsp.get(), size.mInputs, size.mMixes);
    // Drops the clearing writes of the constructor, so the log compared below holds only the
    // sends.
    dsp->ClearLogAndCounters();

    const UBYTE lastMix = UBYTE(m - 1);
    mixer.SetInputMixCoefficient(5, 13, 0x0123456, eInputMixSendSourceIndex(0));
    // The coefficient moves up four bits and the source index takes the low ones: 0x0FFFFFFF with
    // index 3 becomes 0xFFFFFFF3.
    mixer.SetInputMixCoefficient(UBYTE(n - 1), lastMix, 0x0FFFFFFF, eInputMixSendSourceIndex(3));
    mixer.SetMixMixCoefficient(2, 7, 0x0800000, eMixMixSendSourceIndex(3));
    mixer.SetExpanderReturnMixCoefficient(31, lastMix, 0x0000100);
    // Mix numbers past the unit's are ignored silently.
    mixer.SetInputMixCoefficient(0, UBYTE(m), 1, eInputMixSendSourceIndex(0));
    mixer.SetMixMixCoefficient(UBYTE(m), 0, 1, eMixMixSendSourceIndex(0));
    mixer.SetMixMixCoefficient(0, UBYTE(m), 1, eMixMixSendSourceIndex(0));
    mixer.SetExpanderReturnMixCoefficient(0, 255, 1);

    const std::vector<sWrite> expected = {
        {UWORD((5 + (13 / 6) * n) * 8 + 13 % 6), {0x01234560}},
        {UWORD((n - 1 + (lastMix / 6) * n) * 8 + lastMix % 6), {0xFFFFFFF3}},
        {UWORD((n * g + 2 + (7 / 6) * m) * 8 + 7 % 6), {0x08000003}},
        {UWORD(((n + m) * g + 31 + (lastMix / 6) * 32) * 8 + lastMix % 6), {0x00001000}},
    };
    // For input 5 to mix 13 on the 64-channel unit, 13 / 6 is group 2 and the remainder is slot 1,
    // so the row is 5 + 2 * 64 = 133 and the address 133 * 8 + 1 = 1065. Expander return 31 to mix
    // 63 uses row 1408 + 31 + 10 * 32 = 1759, the last of the 1760 cleared. Comparing the whole
    // list also shows that the four calls with mix numbers out of range wrote nothing.
    EXPECT_EQ(expected, Writes(*dsp, FDSP_MIXER));
    EXPECT_EQ(0u, dsp->GetCounters(FDSP_MIXER).mOutOfWindow);
    EXPECT_EQ(0u, mixer.GetInputDelayCompensation());
    EXPECT_EQ(0u, mixer.GetMixDelayCompensation());
  }
}

}  // namespace
