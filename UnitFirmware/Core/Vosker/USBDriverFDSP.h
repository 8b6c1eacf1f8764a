#pragma once
// DSP driver of the 64-channel unit: program loads, microcode, program read-back and the
// queued coefficient writes, all as write-only transactions on the mix FPGA's command
// port (chip select 10). The rings are drained on the tick, which holds the link lock.
#include "DSP/FDSPDriver.h"
#include "DSP/HardwareDriverBases.h"

class cUSBDriverFDSP : public cFDSPDriver {
public:
  static constexpr int PROGRAM_FRAME_WORDS = 84;
  static constexpr int READBACK_FRAME_WORDS = 56;
  static constexpr ULONG WRITE_FILL_LIMIT = 482;
  static constexpr UBYTE READBACK_COMMAND = 0x54;
  static constexpr UBYTE NO_COMMAND = 0;

  struct sProcessorMap {
    UBYTE mProgramCommand;
    UBYTE mMicrocodeCommand;
    UBYTE mWriteCommand;
    UWORD mProgramAddress;
    UWORD mProgramWords;
  };
  // Command bytes and program memory of a processor (all 0 for processor 7).
  static const sProcessorMap& ProcessorMap(eFPGAProcessors processor);

  explicit cUSBDriverFDSP(cSPIMasterBase* spi);
  ~cUSBDriverFDSP() override;

  void TickEvent() override;
  void LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) override;
  bool CheckDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) override;
  void WriteMixerMicroCode() override;
  void WriteAudioProcessorMicroCode(eFPGAProcessors processor) override;
  void ForceUpdate() override {}
  void SendAtomicTransaction(eFPGAProcessors processor) override;

private:
  void Send(UBYTE* data, ULONG length);

  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mConfig;
};
