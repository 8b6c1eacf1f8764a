// The two mix-processor address maps of the 32/16-channel unit on the real DSP driver.
#include <gtest/gtest.h>

#include "BoardWindowsFixture.h"
#include "FPGAMixProcBrindel.h"
#include "LinuxMemoryMapper.h"
#include "ZynqFDSPDriver.h"

namespace {

// Builds both mix processors on one real DSP driver over the board model, then checks the
// addresses they give out and the words they write. Both are used through the same base interface,
// but each serves only part of it; a call for a parameter of the other is refused with a trace.
// Their constructors already load microcode, program and constants, so set-up itself makes the
// writes that the construction test examines. Tests of later writes clear the record or compare
// sizes. Tear-down releases the processors before the driver, and the driver before the mapper.
class MixProcBrindel : public BoardWindowsFixture {
protected:
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mMapper.reset(new cLinuxMemoryMapper);
    mDriver.reset(new cZynqFDSPDriver(*mMapper));
    mMix1.reset(new cFPGAMixProcBrindel1(mDriver.get()));
    mMix2.reset(new cFPGAMixProcBrindel2(mDriver.get()));
  }
  void TearDown() override {
    mMix2.reset();
    mMix1.reset();
    mDriver.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  std::vector<std::pair<UWORD, ULONG>> LogarithmTable() {
    std::vector<std::pair<UWORD, ULONG>> table;
    // The expected words come from the same function the processors' table is checked against; its
    // own values are tested separately below.
    for (int i = 0; i < 32; ++i) table.emplace_back(UWORD(0xE100 + i), cFPGAAudioProc::LogarithmTableWord(i));
    return table;
  }

  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqFDSPDriver> mDriver;
  std::unique_ptr<cFPGAMixProcBrindel1> mMix1;
  std::unique_ptr<cFPGAMixProcBrindel2> mMix2;
};

TEST(MixProcLogarithmTable, TruncatedLowNibbleCleared) {
  EXPECT_EQ(0u, cFPGAAudioProc::LogarithmTableWord(0));
  // ln 2 / 16 * 2^28 = 11629079.96...
  EXPECT_EQ(11629079u & 0xFFFFFFF0u, cFPGAAudioProc::LogarithmTableWord(1));
  // Entry i is i * ln 2 / 16 scaled by 2^28, cut to an integer and then cleared in its low four
  // bits. Entry 1 is 11629079 or 0xB17217, stored as 0xB17210.
  EXPECT_EQ(ULONG(SLONG(31 * 0.69314718055994530942 / 16 * 268435456.0)) & 0xFFFFFFF0u,
            cFPGAAudioProc::LogarithmTableWord(31));
}

TEST_F(MixProcBrindel, AddressesOfEachMap) {
  mTraces.Clear();
  // The getters are asked for zone 31. A zone spans 256 words on the first processor, so PEQ is 31
  // * 256 + 3 = 0x1F03. It spans 32 on the second, so the limiter bypass is 31 * 32 + 0x1F =
  // 0x3FF. A 0 marks the processor that lacks the parameter.
  const struct {
    const char* mName;
    UWORD mBrindel1;
    UWORD mBrindel2;
    UWORD (cFPGAMixProc::*mGetter)(UBYTE);
  } cases[] = {
      {"trim", 0x1F00, 0, &cFPGAMixProc::GetExternalInputTrimCoefficientAddress},
      {"insert return", 0x1F01, 0, &cFPGAMixProc::GetInsertReturnParameterAddress},
      {"insert bypass", 0x1F02, 0, &cFPGAMixProc::GetInsertBypassParameterAddress},
      {"PEQ", 0x1F03, 0, &cFPGAMixProc::GetPEQCoeffBase},
      {"allpass", 0x1F2B, 0, &cFPGAMixProc::GetAllpassFilterCoeffBase},
      {"polarity", 0x1F30, 0, &cFPGAMixProc::GetPolarityCoeffBase},
      {"GEQ", 0x1F31, 0, &cFPGAMixProc::GetGEQCoeffBase},
      {"GEQ dry", 0x1FBD, 0, &cFPGAMixProc::GetGEQDryBypassParamAddress},
      {"GEQ wet", 0x1FBE, 0, &cFPGAMixProc::GetGEQWetBypassParamAddress},
      {"insert send", 0x1FBF, 0, &cFPGAMixProc::GetInsertSendParameterAddress},
      {"side-chain PEQ", 0, 0x3E0, &cFPGAMixProc::GetCompSideChainPEQAddress},
      {"limiter threshold", 0, 0x3FC, &cFPGAMixProc::GetLimiterThresholdAddress},
      {"limiter attack", 0, 0x3FD, &cFPGAMixProc::GetLimiterKAttkAddress},
      {"limiter release", 0, 0x3FE, &cFPGAMixProc::GetLimiterKRelAddress},
      {"limiter bypass", 0, 0x3FF, &cFPGAMixProc::GetLimiterBypassCoefAddress},
  };
  int wrong = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.mBrindel1, (mMix1.get()->*c.mGetter)(31)) << c.mName;
    EXPECT_EQ(c.mBrindel2, (mMix2.get()->*c.mGetter)(31)) << c.mName;
    // In each row one of the two processors lacks the parameter, so each row adds one trace.
    ++wrong;
  }
  EXPECT_EQ(wrong, mTraces.Count("Wrong FPGA Mix Proc for this!"));
  // Zone bases are truncated to 16 bits.
  EXPECT_EQ(UWORD(255 * 256 + 3), mMix1->GetPEQCoeffBase(255));

  mTraces.Clear();
  // A refusal returns 0 or null, and 0 can also be a real answer, so the trace count is what
  // proves that the calls were refused.
  EXPECT_EQ(0u, mMix1->GetCompSCStereoFlag());
  EXPECT_EQ(0u, mMix1->GetCompSCSelfKeyedFlag());
  EXPECT_EQ(nullptr, mMix1->GetCompParameterBase(5));
  EXPECT_EQ(3, mTraces.Count("Wrong FPGA Mix Proc for this!"));
  EXPECT_EQ(0u, mMix2->GetCompSCStereoFlag());
  EXPECT_EQ(1u, mMix2->GetCompSCSelfKeyedFlag());

  // Columns are the point and unit of the first processor, then those of the second, which lie 16
  // higher. The second listen path adds 1 to each.
  const UWORD listen[][4] = {{6, 10, 22, 26}, {7, 11, 23, 27}};
  for (UBYTE n = 0; n < 2; ++n) {
    EXPECT_EQ(listen[n][0], mMix1->GetListenPointPtr(n));
    EXPECT_EQ(listen[n][1], mMix1->GetListenUnitPtr(n));
    EXPECT_EQ(listen[n][2], mMix2->GetListenPointPtr(n));
    EXPECT_EQ(listen[n][3], mMix2->GetListenUnitPtr(n));
  }
}

TEST_F(MixProcBrindel, CompressorListsOfSixtyFourZones) {
  // Offsets within a zone in the order of the list, which is not address order: entry 5 is 0x10
  // and entry 7 is 0x0F. Together they cover 0x0A to 0x1A without a gap.
  const UWORD offsets[17] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10, 0x11, 0x0F, 0x12,
                             0x13, 0x16, 0x15, 0x14, 0x18, 0x19, 0x1A, 0x17};
  // The first zone, one in between and the last.
  for (UBYTE zone : {UBYTE(0), UBYTE(5), UBYTE(63)}) {
    const sCompressorParamAddressList* list = mMix2->GetCompParameterBase(zone);
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(UWORD(zone * 32 + offsets[i]), list->mAddress[i]) << int(zone) << " " << i;
  }
  // Zone 5 begins at 5 * 32 = 0xA0, so its first entry is 0xA0 + 0x0A and its last 0xA0 + 0x17.
  // Fixed numbers back up the formula used in the loop.
  EXPECT_EQ(0xAAu, mMix2->GetCompParameterBase(5)->mAddress[0]);
  EXPECT_EQ(0xB7u, mMix2->GetCompParameterBase(5)->mAddress[16]);
  mTraces.Clear();
  // 64 is one past the last zone and gives null, so callers have to check the pointer before using
  // the list.
  EXPECT_EQ(nullptr, mMix2->GetCompParameterBase(64));
  EXPECT_EQ(1, mTraces.Count("No compressor list for zone 64"));
}

TEST_F(MixProcBrindel, DirectOutOnlyOnTheSecondProcessor) {
  mMix2->SetMixDirectOutCoefficient(31, 0x12345678);
  // Word 31 * 32 + 0x1B = 0x3FB lies just below the limiter threshold of the same zone. Each word
  // takes 8 bytes, and the low four bits of the coefficient are dropped.
  EXPECT_EQ(0x12345670ull, Peek64(0x80200000 + 8 * (31 * 32 + 0x1B)));
  mTraces.Clear();
  // Construction has already written to this processor, so the refusal is shown by an unchanged
  // count, not by an empty record.
  const auto before = RecordedWrites(FDSP_MIX_PROCESSOR).size();
  mMix1->SetMixDirectOutCoefficient(31, 0x12345678);
  EXPECT_EQ(1, mTraces.Count("Wrong FPGA Mix Proc for this!"));
  EXPECT_EQ(before, RecordedWrites(FDSP_MIX_PROCESSOR).size());
}

TEST_F(MixProcBrindel, FlagWordsAreWrittenWhole) {
  // Removes the writes made by construction, so that the lists below hold only flag words.
  ClearRecord();
  // The bits of a word are remembered between calls: bit 3 gives 8, adding bit 0 gives 9, and
  // clearing them in turn gives 8 and 0. Writing just the new bit would lose the others.
  mMix1->SetFlagMemory(2, 3, true);
  mMix1->SetFlagMemory(2, 0, true);
  mMix1->SetFlagMemory(2, 0, false);
  mMix1->SetFlagMemory(2, 3, false);
  mMix1->SetFlagMemory(2, 40, true);  // no such bit: the word again, unchanged
  mTraces.Clear();
  mMix1->SetFlagMemory(64, 0, true);  // no such word
  // The last flag of the last word: address 0xE080 + 63 = 0xE0BF, value 1 << 31.
  mMix2->SetFlagMemory(63, 31, true);
  const std::vector<std::pair<UWORD, ULONG>> expected1 = {
      {0xE082, 8}, {0xE082, 9}, {0xE082, 8}, {0xE082, 0}, {0xE082, 0}};
  // Five writes for the five calls on word 2, even where the value did not change; the call on
  // word 64 writes nothing.
  EXPECT_EQ(expected1, RecordedWrites(FDSP_MIX_PROCESSOR));
  const std::vector<std::pair<UWORD, ULONG>> expected2 = {{0xE0BF, 0x80000000u}};
  EXPECT_EQ(expected2, RecordedWrites(FDSP_MIX_2_PROCESSOR));
  EXPECT_EQ(1, mTraces.Count("flag word 64 out of range"));
}

TEST_F(MixProcBrindel, ConstructionLoadsMicrocodeProgramThenConstantsInOrder) {
  std::vector<std::pair<UWORD, ULONG>> expected1 = {
      {0xE000, 0x10000000}, {0xE001, 0xF0000000}, {0xE002, 0}, {0xE004, 0x04000000}, {0xE005, 0x40000000}};
  for (const auto& w : LogarithmTable()) expected1.push_back(w);
  // This address comes after the logarithm table, not beside its neighbours. The vectors are
  // compared in order, so moving a write fails the test even if the final memory is the same.
  expected1.emplace_back(0xE003, 0x08000000);
  EXPECT_EQ(expected1, RecordedWrites(FDSP_MIX_PROCESSOR));

  // The second processor has a list of its own: 0xE007 comes before 0xE004, and 0x40000000 goes to
  // 0xE010 instead of 0xE005.
  std::vector<std::pair<UWORD, ULONG>> expected2 = {{0xE000, 0x10000000}, {0xE001, 0xF0000000}, {0xE002, 0},
                                                    {0xE007, 0x10},       {0xE004, 0x04000000}, {0xE010, 0x40000000}};
  for (const auto& w : LogarithmTable()) expected2.push_back(w);
  const std::vector<std::pair<UWORD, ULONG>> tail = {
      {0xE011, 0x00100000}, {0xE012, 0x100},        {0xE003, 0x08000000}, {0xE005, 0x02000000},
      {0xE006, 0x84A},      {0xE008, 0xFFE4BDA8},   {0xE009, 0x0439AB40}, {0xE00A, 0xFD156540},
      {0xE00B, 0x00E0A540}, {0xE00C, 0x0FFFEF40},   {0xE00D, 0x0FFBB960}, {0xE00E, 0x07D3ED00},
      {0xE00F, 0x02162860}, {0xE01D, 0x03AB169F},   {0xE01E, 0x0000DA6E}};
  expected2.insert(expected2.end(), tail.begin(), tail.end());
  EXPECT_EQ(expected2, RecordedWrites(FDSP_MIX_2_PROCESSOR));

  // Microcode, then program, before the constants; program words as the tables hold them.
  const struct {
    eFPGAProcessors mProcessor;
    const std::array<ULONGLONG, 512>* mProgram;
    // Count of leading program words that are not zero; the rest of the 512 must be zero in the
    // table and in DSP memory.
    ULONG mUsed;
  } processors[] = {{FDSP_MIX_PROCESSOR, &cFPGAMixProcBrindel1::MIX_FDSP_CODE, 279},
                    {FDSP_MIX_2_PROCESSOR, &cFPGAMixProcBrindel2::MIX_FDSP_CODE, 172}};
  for (const auto& p : processors) {
    for (ULONG i = 0; i < 26; ++i)
      EXPECT_EQ(ULONGLONG(cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE[i]),
                Peek64(cZynqFDSPDriver::MICROCODE_BASES[p.mProcessor] + 8 * i));
    for (ULONG i = 0; i < 512; ++i) {
      const ULONGLONG word = (*p.mProgram)[i];
      // Works both ways: a zero word inside the used part fails, and so does a non-zero word after
      // it.
      EXPECT_EQ(i < p.mUsed, word != 0) << i;
      // A program word has at most 48 bits.
      EXPECT_EQ(0u, word >> 48) << i;
      EXPECT_EQ(word, Peek64(cZynqFDSPDriver::PROGRAM_BASES[p.mProcessor] + 8 * i)) << i;
    }
    // The record holds the events of both processors, so they are filtered before their order is
    // judged.
    std::vector<sSimulatedDSPLoadEvent::eKind> kinds;
    for (const sSimulatedDSPLoadEvent& e : mRecord.GetLoadEvents())
      if (e.mProcessor == p.mProcessor) kinds.push_back(e.mKind);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(sSimulatedDSPLoadEvent::MICROCODE, kinds.front());
    EXPECT_EQ(sSimulatedDSPLoadEvent::PROGRAM, kinds.back());
  }
}

TEST_F(MixProcBrindel, CreatorMakesBrindel1ThenBrindel2) {
  // The creator is static and outlives this test, so it is set before the manager is built and
  // taken back at the end.
  cFPGAMixProcManager::SetMixProcCreator(&CreateBrindelMixProc, true);
  {
    cFPGAMixProcManager manager(mDriver.get());
    // The manager returns base pointers; the cast gives null unless the object really is of the
    // expected class.
    EXPECT_NE(nullptr, dynamic_cast<cFPGAMixProcBrindel1*>(manager.GetFPGAMixProc1()));
    EXPECT_NE(nullptr, dynamic_cast<cFPGAMixProcBrindel2*>(manager.GetFPGAMixProc2()));
    // The position alone does not show which DSP the object writes to, so its processor is checked
    // as well.
    EXPECT_EQ(FDSP_MIX_2_PROCESSOR, manager.GetFPGAMixProc2()->GetProcessor());
  }
  // Without this, managers built by later tests in the same process would still get the Brindel
  // processors.
  cFPGAMixProcManager::SetMixProcCreator(nullptr, false);
}

}  // namespace
