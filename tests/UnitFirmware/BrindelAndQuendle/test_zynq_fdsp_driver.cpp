// The 32/16-channel DSP driver writing into the board model's DSP memories.
#include <gtest/gtest.h>

#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "ZynqFDSPDriver.h"

namespace {

class ZynqFDSPDriver : public BoardWindowsFixture {
protected:
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mMapper.reset(new cLinuxMemoryMapper);
    mDriver.reset(new cZynqFDSPDriver(*mMapper));
    // Building the mapper and driver may leave traces, so they are dropped here and each test
    // counts only its own.
    mTraces.Clear();
  }
  void TearDown() override {
    // The driver was given the mapper by reference, so it goes first.
    mDriver.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  // Words are eight bytes apart. All 64 bits are returned, so a check also covers the high half.
  uint64_t Coefficient(eFPGAProcessors p, ULONG word) { return Peek64(cZynqFDSPDriver::COEFF_BASES[p] + 8ull * word); }

  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqFDSPDriver> mDriver;
};

TEST_F(ZynqFDSPDriver, CoefficientIsOne64BitStoreWithZeroHighHalf) {
  const eFPGAProcessors present[] = {FDSP_MIXER, FDSP_INPUT_PROCESSOR, FDSP_MIX_PROCESSOR, FDSP_MONITOR_PROCESSOR,
                                     FDSP_MIX_2_PROCESSOR};
  for (eFPGAProcessors p : present) {
    const UWORD last = UWORD(cZynqFDSPDriver::NUMBER_OF_COEFFS[p] - 1);
    // Filling the last word with ones makes a 32-bit store visible: it would leave
    // 0xFFFFFFFF00000007 instead of 7.
    Poke64(cZynqFDSPDriver::COEFF_BASES[p] + 8ull * last, 0xFFFFFFFFFFFFFFFFull);
    const ULONG words[2] = {0xDEADBEEF, 7};
    // Starts one word before the end, so the two words fill the memory exactly up to its last
    // word.
    mDriver->SetDSPCommand(p, UWORD(last - 1), words, 2);
    EXPECT_EQ(0xDEADBEEFull, Coefficient(p, last - 1u)) << p;
    EXPECT_EQ(7ull, Coefficient(p, last)) << p;
    EXPECT_EQ(7u, mDriver->ReadDSP(p, last));
    EXPECT_EQ(7u, Recorded(p, last));
  }
  EXPECT_EQ(0, mTraces.Count("Address ="));
}

TEST_F(ZynqFDSPDriver, EveryWordIsClassifiedByItsOwnAddress) {
  const ULONG words[4] = {0x11, 0x22, 0x33, 0x44};
  // Coefficients start at 0 and constants cover 0xE000 to 0xE3FF, and a block may cross a limit.
  // Four words from 4094 write 4094 and 4095 and report 0x1000 and 0x1001. The third word from
  // 0xFFFE is reported as 0x10000, so the address is counted beyond 16 bits.
  const struct {
    eFPGAProcessors mProcessor;
    UWORD mAddress;
    UBYTE mCount;
    std::vector<std::string> mReported;  // words skipped
  } cases[] = {
      {FDSP_INPUT_PROCESSOR, 4096, 1, {"Address = 0x1000, Data = 0x11, FPGAProcessor = 1"}},
      {FDSP_INPUT_PROCESSOR, 4094, 4,
       {"Address = 0x1000, Data = 0x33, FPGAProcessor = 1", "Address = 0x1001, Data = 0x44, FPGAProcessor = 1"}},
      {FDSP_MIX_PROCESSOR, 0xE000, 3, {}},
      {FDSP_MIX_PROCESSOR, 0xE3FE, 3, {"Address = 0xE400, Data = 0x33, FPGAProcessor = 2"}},
      {FDSP_MIX_2_PROCESSOR, 0xFFFE, 3,
       {"Address = 0xFFFE, Data = 0x11, FPGAProcessor = 7", "Address = 0xFFFF, Data = 0x22, FPGAProcessor = 7",
        "Address = 0x10000, Data = 0x33, FPGAProcessor = 7"}},
      {FDSP_MIXER, 0xE000, 1, {"Address = 0xE000, Data = 0x11, FPGAProcessor = 0"}},
      {FDSP_MONITOR_PROCESSOR, 0x2000, 1, {"Address = 0x2000, Data = 0x11, FPGAProcessor = 6"}},
  };
  for (const auto& c : cases) {
    mTraces.Clear();
    mDriver->SetDSPCommand(c.mProcessor, c.mAddress, words, c.mCount);
    // The count together with the texts shows that exactly the expected words were skipped, and no
    // others.
    EXPECT_EQ(int(c.mReported.size()), mTraces.Count("Address = 0x")) << c.mProcessor << " " << c.mAddress;
    for (const std::string& text : c.mReported) EXPECT_TRUE(mTraces.Contains(text)) << text;
  }
  // Words below the limit were written; constants went to words 0-2 and 0x3FE-0x3FF.
  EXPECT_EQ(0x11u, Coefficient(FDSP_INPUT_PROCESSOR, 4094));
  EXPECT_EQ(0x22u, Coefficient(FDSP_INPUT_PROCESSOR, 4095));
  for (UWORD i = 0; i < 3; ++i) EXPECT_EQ(words[i], Recorded(FDSP_MIX_PROCESSOR, UWORD(0xE000 + i)));
  EXPECT_EQ(0x11u, Recorded(FDSP_MIX_PROCESSOR, 0xE3FE));
  EXPECT_EQ(0x22u, Recorded(FDSP_MIX_PROCESSOR, 0xE3FF));
  // Nothing wrapped to word 0, and the mixer's constants command wrote nothing.
  EXPECT_EQ(0u, Coefficient(FDSP_MIX_2_PROCESSOR, 0));
  // With a 16-bit address the third word from 0xFFFE would have landed here.
  EXPECT_FALSE(RecordedWritten(FDSP_MIX_2_PROCESSOR, 0));
  EXPECT_FALSE(RecordedWritten(FDSP_MIXER, 0xE000));
}

TEST_F(ZynqFDSPDriver, ReadsCoefficientsAndConstantsAndRefusesTheRest) {
  // Word 1023 is the last constant, at 0xE000 + 1023 = 0xE3FF. The 0xAB lies in the high half,
  // which ReadDSP drops.
  Poke64(cZynqFDSPDriver::CONST_BASES[FDSP_INPUT_PROCESSOR] + 8 * 1023, 0xAB00000055ull);
  Poke64(cZynqFDSPDriver::COEFF_BASES[FDSP_INPUT_PROCESSOR] + 8 * 4095, 0x9);
  EXPECT_EQ(0x55u, mDriver->ReadDSP(FDSP_INPUT_PROCESSOR, 0xE3FF));
  EXPECT_EQ(0x9u, mDriver->ReadDSP(FDSP_INPUT_PROCESSOR, 4095));
  EXPECT_EQ(0, mTraces.Count("Not a valid address"));
  // These are the first addresses past the constants and the coefficients; the mixer has no
  // constants memory at all. A refused read returns 0 just like an empty word, so only the trace
  // count tells them apart.
  EXPECT_EQ(0u, mDriver->ReadDSP(FDSP_INPUT_PROCESSOR, 0xE400));
  EXPECT_EQ(0u, mDriver->ReadDSP(FDSP_INPUT_PROCESSOR, 4096));
  EXPECT_EQ(0u, mDriver->ReadDSP(FDSP_MIXER, 0xE000));
  EXPECT_EQ(3, mTraces.Count("Not a valid address"));
}

TEST_F(ZynqFDSPDriver, ProcessorsWithoutMemoriesIgnoreEverything) {
  const ULONG word = 5;
  for (eFPGAProcessors p : {FDSP_DYNAMICS_PROCESSOR, FDSP_DELAY_UNIT, FDSP_DELAY_UNIT_INIT_SEQUENCE}) {
    mDriver->SetDSPCommand(p, 0, &word, 1);
    EXPECT_EQ(0u, mDriver->ReadDSP(p, 0));
    mDriver->WriteAudioProcessorMicroCode(p);
    // The program has a single word, so the load has to be dropped before a full program is copied
    // from it.
    const ULONGLONG program[1] = {1};
    mDriver->LoadDSPProgramCode(p, program);
    mDriver->MeteringToggle(p);
    EXPECT_EQ(0u, mDriver->GetMeterValue(p, 0xE000));
  }
  // A processor without memories is passed over silently, unlike a bad address on a present one,
  // which is traced.
  EXPECT_TRUE(mTraces.Lines().empty());
}

TEST_F(ZynqFDSPDriver, ProgramsAndMicrocodeAreFullWords) {
  std::vector<ULONGLONG> program(1024);
  // The top byte shows that all 64 bits arrive, and the index shows that each word is in its
  // place: word 511 is 0xA5000000000001FF. The mixer check reaches word 1023, hence 1024 entries.
  for (size_t i = 0; i < program.size(); ++i) program[i] = 0xA500000000000000ull | i;
  mDriver->LoadDSPProgramCode(FDSP_MIX_PROCESSOR, program.data());
  EXPECT_EQ(program[0], Peek64(0x80640000));
  EXPECT_EQ(program[511], Peek64(0x80640000 + 8 * 511));
  mDriver->LoadDSPProgramCode(FDSP_MIXER, program.data());
  EXPECT_EQ(program[1023], Peek64(0x801C0000 + 8 * 1023));

  mDriver->WriteAudioProcessorMicroCode(FDSP_MONITOR_PROCESSOR);
  for (ULONG i = 0; i < 26; ++i)
    EXPECT_EQ(ULONGLONG(cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE[i]), Peek64(0x803E0000 + 8 * i)) << i;
  mDriver->WriteMixerMicroCode();
  const ULONGLONG mixer[5] = {3, 8, 9, 18, 7};
  for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(mixer[i], Peek64(0x801E0000 + 8 * i));

  // A null program is refused with this one trace, also when the input processor is asked for.
  mDriver->LoadDSPProgramCode(FDSP_INPUT_PROCESSOR, nullptr);
  EXPECT_EQ(1, mTraces.Count("Pointer to the program code for the mixer must be passed into LoadDSPProgramCode"));
}

TEST_F(ZynqFDSPDriver, MeteringReadsTheMeterSideOfTheConstants) {
  // The second value has its top bit set, so a signed or shortened read would change it.
  const ULONG values[2] = {0x1234, 0x80000001};
  ASSERT_TRUE(mModel->SetMeters(FDSP_MIX_PROCESSOR, 0xE010, {values[0], values[1]}));
  EXPECT_EQ(values[0], mDriver->GetMeterValue(FDSP_MIX_PROCESSOR, 0xE010));
  EXPECT_EQ(values[1], mDriver->GetMeterValue(FDSP_MIX_PROCESSOR, 0xE011));
  EXPECT_EQ(0u, mDriver->GetMeterValue(FDSP_MIXER, 0xE010));
  // Outside the constants memory nothing is read.
  EXPECT_EQ(0u, mDriver->GetMeterValue(FDSP_MIX_PROCESSOR, 0xE400));
  // The counter may already have moved, so the toggle is checked as a difference.
  const ULONG before = mRecord.GetCounters(FDSP_MIX_PROCESSOR).mMeteringToggles;
  mDriver->MeteringToggle(FDSP_MIX_PROCESSOR);
  EXPECT_EQ(before + 1, mRecord.GetCounters(FDSP_MIX_PROCESSOR).mMeteringToggles);
}

TEST_F(ZynqFDSPDriver, WithoutDeviceEveryOperationIsInert) {
  // Driver and mapper go before the model is stopped, so neither outlives the windows it was built
  // on.
  mDriver.reset();
  mMapper.reset();
  Stop();
  Start(WithoutMemoryDevice());
  // The failures are traced while the driver is being built, so the traces must be cleared before
  // that and not after.
  mTraces.Clear();
  mMapper.reset(new cLinuxMemoryMapper);
  mDriver.reset(new cZynqFDSPDriver(*mMapper));
  // 5 microcode, 5 program, 5 coefficient and 4 constants windows.
  EXPECT_EQ(19, mTraces.Count("Failed to map memory"));
  const ULONG word = 1;
  mDriver->SetDSPCommand(FDSP_MIX_PROCESSOR, 0, &word, 1);
  mDriver->WriteMixerMicroCode();
  mDriver->MeteringToggle(FDSP_MIX_PROCESSOR);
  EXPECT_EQ(0u, mDriver->ReadDSP(FDSP_MIX_PROCESSOR, 0));
  EXPECT_EQ(0u, Coefficient(FDSP_MIX_PROCESSOR, 0));
}

}  // namespace
