#pragma once
// DSP driver of the 32/16-channel unit: every write goes at once, on the caller's thread,
// into the memory-mapped DSP memories (arrays of 64-bit words, data in the low half).
// Addresses of one processor: 0 to NUMBER_OF_COEFFS - 1 are coefficient words, 0xE000 to
// 0xE3FF constants words; anything else is reported and skipped.
#include "DSP/FDSPDriver.h"

class cLinuxMemoryMapper;

class cZynqFDSPDriver : public cFDSPDriver {
public:
  static const ULONG MICROCODE_BASES[NUMBER_OF_FPGA_PROCESSORS];
  static const ULONG PROGRAM_BASES[NUMBER_OF_FPGA_PROCESSORS];
  static const ULONG COEFF_BASES[NUMBER_OF_FPGA_PROCESSORS];
  static const ULONG CONST_BASES[NUMBER_OF_FPGA_PROCESSORS];
  static const UWORD SIZE_OF_PROGRAM_CODE[NUMBER_OF_FPGA_PROCESSORS];
  static const UWORD NUMBER_OF_COEFFS[NUMBER_OF_FPGA_PROCESSORS];
  static const ULONG MICROCODE_BYTES = 416;
  static const ULONG CONSTANTS_BYTES = 8192;
  static const UWORD CONSTANTS_WORDS = 1024;
  static const UWORD METERING_TOGGLE_WORD = 0x300;

  explicit cZynqFDSPDriver(cLinuxMemoryMapper& mapper);
  ~cZynqFDSPDriver() override;

  void LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) override;
  void WriteMixerMicroCode() override;
  void WriteAudioProcessorMicroCode(eFPGAProcessors processor) override;
  void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) override;
  ULONG ReadDSP(eFPGAProcessors processor, UWORD address) override;

  // Metering access of the tick thread.
  void MeteringToggle(eFPGAProcessors processor);
  ULONG GetMeterValue(eFPGAProcessors processor, UWORD address);

private:
  struct sWindow {
    volatile void* mWords = nullptr;
    ULONG mAddress = 0;
    ULONG mSize = 0;
  };
  void Map(sWindow& window, ULONG address, ULONG size);
  void UnMap(sWindow& window);
  static void StoreWord(const sWindow& window, ULONG index, ULONGLONG value);

  cLinuxMemoryMapper* mMemoryMapper;
  sWindow mMicrocodeWindow[NUMBER_OF_FPGA_PROCESSORS];
  sWindow mProgramWindow[NUMBER_OF_FPGA_PROCESSORS];
  sWindow mCoefficientWindow[NUMBER_OF_FPGA_PROCESSORS];
  sWindow mConstantsWindow[NUMBER_OF_FPGA_PROCESSORS];
};
