#pragma once
// Common base of the FPGA audio processors: writes coefficient, biquad, constant and
// flag words of one processor through the DSP driver, one command each.
#include "FDSPDriver.h"
#include "VIDurTypes.h"

// Coefficient addresses of one channel's compressor, in the order the compressor
// driver reads them.
struct sCompressorParamAddressList {
  enum eIndex {
    HOLD = 0,
    PEAK_HOLD_DECAY,
    DETECTOR_MODE_A,
    DETECTOR_MODE_B,
    THRESHOLD,
    KNEE_1,
    KNEE_2,
    KNEE_3,
    RATIO,
    GAIN_REDUCTION_LIMIT,
    LINEAR_RELEASE_STEP,
    EXPONENTIAL_RELEASE,
    ATTACK,
    MAKEUP_GAIN,
    DRY_GAIN,
    WET_GAIN,
    INPUT_GAIN,
    COUNT
  };
  UWORD mAddress[COUNT];
};

class cFPGAAudioProc {
public:
  cFPGAAudioProc(cFDSPDriver* driver, eFPGAProcessors processor);
  virtual ~cFPGAAudioProc();

  // Sets or clears one bit of a flag word and writes the word.
  virtual void SetFlagMemory(UBYTE word, UBYTE bit, bool on) = 0;

  // v with its low 4 bits cleared.
  void WriteCoefficientMemory(UWORD address, ULONG v);
  // Five consecutive words, low 4 bits cleared, then bit 0 of the first set.
  void WriteOneBiquad(UWORD address, ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4);
  void WriteConstantsMemoryAsULONG(UWORD index, ULONG v);
  // x * 2^28 truncated to an unsigned word; negative gives 0.
  void WriteConstantsMemoryAsDouble(UWORD index, double x);
  void WriteFlagMemory(UBYTE index, ULONG v);
  ULONG ReadCoefficientMemory(UWORD address);

  cFDSPDriver* GetDSPDriver() const { return mDriver; }
  eFPGAProcessors GetProcessor() const { return mProcessor; }

  static ULONG DoubleToConstantWord(double x);
  // Word i of the logarithm table: ln(2^i) / 16 in 4.28, truncated, low 4 bits cleared.
  static ULONG LogarithmTableWord(int i);
  static const UWORD LOGARITHM_TABLE_BASE = 0x100;
  static const int LOGARITHM_TABLE_ENTRIES = 32;

protected:
  // Constants LOGARITHM_TABLE_BASE onward.
  void WriteLogarithmTable();

  cFDSPDriver* mDriver;
  eFPGAProcessors mProcessor;
};
