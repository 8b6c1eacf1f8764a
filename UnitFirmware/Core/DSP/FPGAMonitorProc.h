#pragma once
// Address map of the monitor processor: eight blocks of 256 words, each with one signal
// generator and eight analyser band filters; and the loader of the analyser filters.
#include "FPGAAudioProc.h"

// Coefficient addresses of one signal generator, in the order its driver reads them.
struct sSigGenParameterList {
  UWORD mOscillatorCoefficient;  // base + 54
  UWORD mOscillatorStartTap;     // base + 55
  UWORD mOscillatorGain;         // base
  UWORD mFirstNoiseBiquad;       // base + 2
  UWORD mSecondNoiseBiquad;      // base + 7
  UWORD mNoiseGain;              // base + 1
};

class cFPGAMonitorProc : public cFPGAAudioProc {
public:
  static const int NUMBER_OF_BLOCKS = 8;
  static const int BLOCK_WORDS = 256;
  static const int NUMBER_OF_RTA_BANDS = 8;

  // Program of the monitor processor (placeholder data; the real program belongs to the FPGA design).
  static const ULONGLONG MONITOR_FDSP_CODE[FDSP_AUDIO_PROC_PROGRAM_WORDS];

  explicit cFPGAMonitorProc(cFDSPDriver* driver);
  ~cFPGAMonitorProc() override;

  // Nothing on this processor.
  void SetFlagMemory(UBYTE, UBYTE, bool) override {}
  virtual void WriteMathsLookupTable() {}

  static UWORD GetProcessorBaseAddress(UBYTE block) { return UWORD(block * BLOCK_WORDS); }
  static UWORD GetRTABandCoefBaseAddress(UBYTE block, UBYTE band) {
    return UWORD(block * BLOCK_WORDS + 14 + 5 * band);
  }
  // The list of generator b; null (traced) outside the eight.
  const sSigGenParameterList* GetSigGenParameterList(UBYTE generator) const;
  void SetMonitorPFLUtilityCoef(UBYTE block, UWORD offset, ULONG v);

private:
  sSigGenParameterList mSigGenLists[NUMBER_OF_BLOCKS];
};

// Loads the band-pass filters of the real-time analyser.
class cRTAControl {
public:
  static const int RTA_ROWS = 32;
  // k, a1, a2 of each third-octave band filter (row 31 repeats row 30).
  static const double RTA_COEF[RTA_ROWS][3];

  // Row i goes to band i mod 8 of block i / 8 and again of block i / 8 + 4.
  static void InitaliseRTA(cFPGAMonitorProc* monitor);
  // Signed truncation of v * 2^30, plus 127, saturated.
  static ULONG RTAWord(double v);
};
