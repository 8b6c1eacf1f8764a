// The programs and delay sequences of the processor classes: each fills its processor's
// program memory, uses bits 47-0 with the unused tail 0, and has the CRC-32 the build's
// generator gave it, so a table cut short, shifted or left empty shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "DSP/FPGAInputProc.h"
#include "DSP/FPGAMonitorProc.h"
#include "FPGAMixProcBrindel.h"
#include "FPGAMixProcVosker.h"
#include "PlaceholderData.h"
#include "Simulation/SimulatedFPGAMixProc.h"
#include "VoskerBoardDrivers.h"

namespace {

// Checks eight word tables against the size, checksum and used length expected of each. Every
// table becomes one row of a list; a first loop tests each row by itself, and a second compares
// the checksums of every two different rows. CRC32 takes the words apart by shifting, lowest byte
// first, so the result does not depend on the byte order of the machine that runs the test.
uint32_t CRC32(const ULONGLONG* words, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t w = 0; w < count; ++w)
    for (int b = 0; b < 8; ++b) {
      crc ^= uint32_t(words[w] >> (8 * b)) & 0xFF;
      // Unsigned 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the
      // polynomial is applied without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
  return ~crc;
}

}  // namespace

TEST(PlaceholderPrograms, EveryProcessorClassLoadsAProgramOfItsSizeAndChecksum) {
  const struct {
    const char* mClass;
    const ULONGLONG* mWords;
    size_t mCount;
    size_t mMemoryWords;  // the processor's program memory
    uint32_t mGeneratedWords;
    uint32_t mCRC;
    // Words from the start that must be non-zero: 279 for Brindel mix 1 means 0 to 278 are filled
    // and 279 to 511 are 0.
    size_t mUsed;
  } cases[] = {
      {"input", cFPGAInputProc::INPUT_FDSP_CODE, 512, 512, PLACEHOLDER_INPUT_PROGRAM_WORDS,
       PLACEHOLDER_INPUT_PROGRAM_CRC32, 512},
      {"monitor", cFPGAMonitorProc::MONITOR_FDSP_CODE, 512, 512, PLACEHOLDER_MONITOR_PROGRAM_WORDS,
       PLACEHOLDER_MONITOR_PROGRAM_CRC32, 512},
      {"Brindel mix 1", cFPGAMixProcBrindel1::MIX_FDSP_CODE.data(), cFPGAMixProcBrindel1::MIX_FDSP_CODE.size(), 512,
       PLACEHOLDER_BRINDEL_MIX1_PROGRAM_WORDS, PLACEHOLDER_BRINDEL_MIX1_PROGRAM_CRC32, 279},
      {"Brindel mix 2", cFPGAMixProcBrindel2::MIX_FDSP_CODE.data(), cFPGAMixProcBrindel2::MIX_FDSP_CODE.size(), 512,
       PLACEHOLDER_BRINDEL_MIX2_PROGRAM_WORDS, PLACEHOLDER_BRINDEL_MIX2_PROGRAM_CRC32, 172},
      {"Vosker mix", cFPGAMixProcVosker::MIX_FDSP_CODE.data(), cFPGAMixProcVosker::MIX_FDSP_CODE.size(), 512,
       PLACEHOLDER_VOSKER_MIX_PROGRAM_WORDS, PLACEHOLDER_VOSKER_MIX_PROGRAM_CRC32, 404},
      {"simulated mix", cSimulatedFPGAMixProc::MIX_FDSP_CODE, 512, 512, PLACEHOLDER_SIMULATED_MIX_PROGRAM_WORDS,
       PLACEHOLDER_SIMULATED_MIX_PROGRAM_CRC32, 512},
      {"delay unit", cFPGADelayUnit::DELAY_UNIT_SEQUENCE.data(), cFPGADelayUnit::DELAY_UNIT_SEQUENCE.size(), 1472,
       PLACEHOLDER_DELAY_UNIT_SEQUENCE_WORDS, PLACEHOLDER_DELAY_UNIT_SEQUENCE_CRC32, 1472},
      {"delay unit start", cFPGADelayUnit::DELAY_UNIT_INIT_SEQUENCE.data(),
       cFPGADelayUnit::DELAY_UNIT_INIT_SEQUENCE.size(), 64, PLACEHOLDER_DELAY_UNIT_INIT_SEQUENCE_WORDS,
       PLACEHOLDER_DELAY_UNIT_INIT_SEQUENCE_CRC32, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mClass);
    EXPECT_EQ(c.mCount, c.mMemoryWords);
    EXPECT_EQ(size_t(c.mGeneratedWords), c.mCount);
    EXPECT_EQ(CRC32(c.mWords, c.mCount), c.mCRC);
    for (size_t i = 0; i < c.mCount; ++i) {
      EXPECT_EQ(c.mWords[i] >> 48, 0u) << i;
      // Works in both directions: a zero inside the used part fails just as a stray word in the
      // tail does.
      EXPECT_EQ(c.mWords[i] != 0, i < c.mUsed) << i;
    }
  }
  // No two classes share a program.
  for (const auto& a : cases)
    for (const auto& b : cases) {
      // Rows are told apart by address, so a row is not compared with itself.
      if (&a != &b) {
        EXPECT_NE(a.mCRC, b.mCRC) << a.mClass << " " << b.mClass;
      }
    }
}
