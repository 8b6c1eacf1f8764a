/*
 * Turns coefficient, biquad, constant and flag writes into driver commands for the one processor
 * given at construction. Each kind has its own address base or bit masking, and the driver call is
 * the common end of the path. Without a driver the writes are dropped and reads give 0.
 */
#include "FPGAAudioProc.h"

#include <cmath>

#include "DSP/BiquadFunctions.h"

namespace {
const ULONG LOW_NIBBLE_CLEAR = 0xFFFFFFF0u;
}

cFPGAAudioProc::cFPGAAudioProc(cFDSPDriver* driver, eFPGAProcessors processor)
    : mDriver(driver), mProcessor(processor) {}

cFPGAAudioProc::~cFPGAAudioProc() {}

void cFPGAAudioProc::WriteCoefficientMemory(UWORD address, ULONG v) {
  if (!mDriver) return;
  ULONG word = v & LOW_NIBBLE_CLEAR;
  mDriver->SetDSPCommand(mProcessor, address, &word, 1);
}

void cFPGAAudioProc::WriteOneBiquad(UWORD address, ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4) {
  if (!mDriver) return;
  // A first word of 0x10000008 goes out as 0x10000001: the low 4 bits are cleared before bit 0 is
  // set.
  ULONG words[5] = {(w0 & LOW_NIBBLE_CLEAR) | 1u, w1 & LOW_NIBBLE_CLEAR, w2 & LOW_NIBBLE_CLEAR,
                    w3 & LOW_NIBBLE_CLEAR, w4 & LOW_NIBBLE_CLEAR};
  // One command carries the five words, so a full ring refuses the whole section and not a part of
  // it.
  mDriver->SetDSPCommand(mProcessor, address, words, 5);
}

void cFPGAAudioProc::WriteConstantsMemoryAsULONG(UWORD index, ULONG v) {
  if (!mDriver) return;
  mDriver->SetDSPCommand(mProcessor, UWORD(FDSP_CONSTANTS_BASE + index), &v, 1);
}

ULONG cFPGAAudioProc::DoubleToConstantWord(double x) {
  return cBiquadFunctions::ScaledToWord(x, 268435456.0, false);  // 2^28
}

void cFPGAAudioProc::WriteConstantsMemoryAsDouble(UWORD index, double x) {
  WriteConstantsMemoryAsULONG(index, DoubleToConstantWord(x));
}

ULONG cFPGAAudioProc::LogarithmTableWord(int i) {
  // Entry 0 is 0. For entry 1, ln 2 / 16 * 2^28 truncates to 0xB17217 and is stored as 0xB17210.
  const double value = std::log(std::pow(2.0, double(i))) * 0.0625 * 268435456.0;
  return ULONG(SLONG(value)) & 0xFFFFFFF0u;
}

void cFPGAAudioProc::WriteLogarithmTable() {
  for (int i = 0; i < LOGARITHM_TABLE_ENTRIES; ++i)
    WriteConstantsMemoryAsULONG(UWORD(LOGARITHM_TABLE_BASE + i), LogarithmTableWord(i));
}

void cFPGAAudioProc::WriteFlagMemory(UBYTE index, ULONG v) {
  if (!mDriver) return;
  // The flags lie inside the constants range: flag word 0 at 0xE080 is the same address as
  // constant 128.
  mDriver->SetDSPCommand(mProcessor, UWORD(FDSP_FLAGS_BASE + index), &v, 1);
}

ULONG cFPGAAudioProc::ReadCoefficientMemory(UWORD address) {
  return mDriver ? mDriver->ReadDSP(mProcessor, address) : 0;
}
