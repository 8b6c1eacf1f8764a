/*
 * Loads microcode, programs and coefficients into the memory-mapped DSP memories and reads values
 * and meters back. The constructor maps up to four windows per processor from the address tables,
 * and the methods test the window they need for null, so a processor without memories, or one
 * whose mapping failed, is left alone. SetDSPCommand and ReadDSP pick coefficients or constants by
 * address, while the metering calls use constants only. Of these methods only SetDSPCommand takes
 * mDSPLock.
 */
#include "ZynqFDSPDriver.h"

#include <mutex>

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"

// Indexed by processor, as are the tables below. A 0 base marks a memory the processor does not
// have, and a 0 in this table makes the constructor skip all its windows.
const ULONG cZynqFDSPDriver::MICROCODE_BASES[NUMBER_OF_FPGA_PROCESSORS] = {0x801E0000, 0x80960000, 0x80660000, 0, 0, 0,
                                                                           0x803E0000, 0x80260000};
const ULONG cZynqFDSPDriver::PROGRAM_BASES[NUMBER_OF_FPGA_PROCESSORS] = {0x801C0000, 0x80940000, 0x80640000, 0, 0, 0,
                                                                         0x803C0000, 0x80240000};
const ULONG cZynqFDSPDriver::COEFF_BASES[NUMBER_OF_FPGA_PROCESSORS] = {0x80180000, 0x80900000, 0x80600000, 0, 0, 0,
                                                                       0x80380000, 0x80200000};
// The first processor has DSP memories but no constants, so SetDSPCommand reports its addresses
// from 0xE000 up, and its meters read 0.
const ULONG cZynqFDSPDriver::CONST_BASES[NUMBER_OF_FPGA_PROCESSORS] = {0, 0x80970000, 0x80670000, 0, 0, 0,
                                                                       0x803F0000, 0x80270000};
// Counts in 64-bit words, so 1024 means a window of 8192 bytes.
const UWORD cZynqFDSPDriver::SIZE_OF_PROGRAM_CODE[NUMBER_OF_FPGA_PROCESSORS] = {1024, 512, 512, 0, 0, 0, 512, 512};
const UWORD cZynqFDSPDriver::NUMBER_OF_COEFFS[NUMBER_OF_FPGA_PROCESSORS] = {8192, 4096, 8192, 0, 0, 0, 2048, 1024};

cZynqFDSPDriver::cZynqFDSPDriver(cLinuxMemoryMapper& mapper) : mMemoryMapper(&mapper) {
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    // Without this test the unused entries would ask for physical address 0.
    if (MICROCODE_BASES[p] == 0) continue;
    Map(mMicrocodeWindow[p], MICROCODE_BASES[p], MICROCODE_BYTES);
    Map(mProgramWindow[p], PROGRAM_BASES[p], ULONG(SIZE_OF_PROGRAM_CODE[p]) * 8);
    Map(mCoefficientWindow[p], COEFF_BASES[p], ULONG(NUMBER_OF_COEFFS[p]) * 8);
    if (CONST_BASES[p] != 0) Map(mConstantsWindow[p], CONST_BASES[p], CONSTANTS_BYTES);
  }
}

cZynqFDSPDriver::~cZynqFDSPDriver() {
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    UnMap(mMicrocodeWindow[p]);
    UnMap(mProgramWindow[p]);
    UnMap(mCoefficientWindow[p]);
    UnMap(mConstantsWindow[p]);
  }
}

void cZynqFDSPDriver::Map(sWindow& window, ULONG address, ULONG size) {
  // Every DSP memory starts on a page: the window is the memory.
  window.mWords = mMemoryMapper->MapMemory(address, size);
  // Kept because unmapping needs the same address and size to work out the length.
  window.mAddress = address;
  window.mSize = size;
}

void cZynqFDSPDriver::UnMap(sWindow& window) {
  if (!window.mWords) return;
  mMemoryMapper->UnMapMemory(window.mWords, window.mAddress, window.mSize);
  window.mWords = nullptr;
}

// index counts words: 3 goes to byte offset 24. Callers test the window for null first.
void cZynqFDSPDriver::StoreWord(const sWindow& window, ULONG index, ULONGLONG value) {
  HwWrite64(HwAt(window.mWords, 8 * size_t(index)), value);
}

void cZynqFDSPDriver::SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  if (!IsValidProcessor(processor) || !words) return;
  // Held for the whole run of words so that two commands do not interleave.
  std::lock_guard<QRecursiveMutex> lock(mDSPLock);
  const sWindow& coefficients = mCoefficientWindow[processor];
  const sWindow& constants = mConstantsWindow[processor];
  if (!coefficients.mWords || count == 0) return;
  // With 4096 coefficients, address 4095 and count 2 store the first word and report 4096; the
  // loop carries on after a bad word.
  for (ULONG i = 0; i < count; ++i) {
    // Each word by its own address; none wraps past 0xFFFF.
    const ULONG a = ULONG(address) + i;
    if (a < NUMBER_OF_COEFFS[processor]) {
      StoreWord(coefficients, a, words[i]);
    } else if (a >= FDSP_CONSTANTS_BASE && a <= FDSP_CONSTANTS_LAST && constants.mWords) {
      StoreWord(constants, a - FDSP_CONSTANTS_BASE, words[i]);
    } else {
      ERR_TRACE("Address = 0x%X, Data = 0x%X, FPGAProcessor = %d", unsigned(a), unsigned(words[i]), int(processor));
    }
  }
  HwStoreBarrier();
}

ULONG cZynqFDSPDriver::ReadDSP(eFPGAProcessors processor, UWORD address) {
  if (!IsValidProcessor(processor) || !mCoefficientWindow[processor].mWords) return 0;
  if (address < NUMBER_OF_COEFFS[processor]) return ULONG(HwRead64(HwAt(mCoefficientWindow[processor].mWords, 8 * size_t(address))));
  if (address >= FDSP_CONSTANTS_BASE && address <= FDSP_CONSTANTS_LAST && mConstantsWindow[processor].mWords)
    return ULONG(HwRead64(HwAt(mConstantsWindow[processor].mWords, 8 * size_t(address - FDSP_CONSTANTS_BASE))));
  ERR_TRACE("Not a valid address");
  return 0;
}

void cZynqFDSPDriver::LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!program) {
    ERR_TRACE("Pointer to the program code for the mixer must be passed into LoadDSPProgramCode");
    return;
  }
  if (!IsValidProcessor(processor)) return;
  const sWindow& window = mProgramWindow[processor];
  if (!window.mWords || SIZE_OF_PROGRAM_CODE[processor] == 0) return;
  // program must hold SIZE_OF_PROGRAM_CODE words for this processor, 1024 for the first; no length
  // is passed to check it.
  for (ULONG i = 0; i < SIZE_OF_PROGRAM_CODE[processor]; ++i) StoreWord(window, i, program[i]);
}

void cZynqFDSPDriver::WriteAudioProcessorMicroCode(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor) || !mMicrocodeWindow[processor].mWords) return;
  for (ULONG i = 0; i < sizeof(FDSP_AUDIO_PROC_MICROCODE) / sizeof(FDSP_AUDIO_PROC_MICROCODE[0]); ++i)
    StoreWord(mMicrocodeWindow[processor], i, FDSP_AUDIO_PROC_MICROCODE[i]);
}

void cZynqFDSPDriver::WriteMixerMicroCode() {
  if (!mMicrocodeWindow[FDSP_MIXER].mWords) return;
  // sizeof counts bytes, so the loop length holds only while the table has one-byte entries.
  for (ULONG i = 0; i < sizeof(FDSP_MIXER_MICROCODE); ++i)
    StoreWord(mMicrocodeWindow[FDSP_MIXER], i, FDSP_MIXER_MICROCODE[i]);
}

// Stores a constant 1 rather than inverting a bit; the word is the one SetDSPCommand reaches at
// address 0xE300.
void cZynqFDSPDriver::MeteringToggle(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor) || !mConstantsWindow[processor].mWords) return;
  StoreWord(mConstantsWindow[processor], METERING_TOGGLE_WORD, 1);
}

// An address outside the constants gives 0 without a trace, unlike in ReadDSP.
ULONG cZynqFDSPDriver::GetMeterValue(eFPGAProcessors processor, UWORD address) {
  if (!IsValidProcessor(processor) || !mConstantsWindow[processor].mWords) return 0;
  if (address < FDSP_CONSTANTS_BASE || address > FDSP_CONSTANTS_LAST) return 0;
  return ULONG(HwRead64(HwAt(mConstantsWindow[processor].mWords, 8 * size_t(address - FDSP_CONSTANTS_BASE))));
}
