#pragma once
// The DSP command layer: one driver object carries every write into the FPGA processors.
// Commands are queued per processor in fixed rings; a hardware family either drains them
// on its tick (SendAtomicTransaction) or overrides SetDSPCommand to write at once.
#include <memory>
#include <QRecursiveMutex>
#include <cstdint>

#include "VIDurTypes.h"

typedef uint64_t ULONGLONG;

enum eFPGAProcessors : int {
  FDSP_MIXER = 0,
  FDSP_INPUT_PROCESSOR = 1,
  FDSP_MIX_PROCESSOR = 2,
  FDSP_DYNAMICS_PROCESSOR = 3,
  FDSP_DELAY_UNIT = 4,
  FDSP_DELAY_UNIT_INIT_SEQUENCE = 5,
  FDSP_MONITOR_PROCESSOR = 6,
  FDSP_MIX_2_PROCESSOR = 7,
};

static const int NUMBER_OF_FPGA_PROCESSORS = 8;
static const UBYTE FDSP_MAX_COMMAND_WORDS = 6;
static const UWORD FDSP_CONSTANTS_BASE = 0xE000;
static const UWORD FDSP_CONSTANTS_LAST = 0xE3FF;
static const UWORD FDSP_FLAGS_BASE = 0xE080;
// Program lengths in 64-bit words.
static const int FDSP_AUDIO_PROC_PROGRAM_WORDS = 512;
static const int FDSP_MIXER_PROGRAM_WORDS = 1024;

extern const UWORD FDSP_COMMAND_BUFFER_LENGTHS[NUMBER_OF_FPGA_PROCESSORS];

// One queued write: count words to consecutive addresses from mAddress.
struct sFDSPCommand {
  UWORD mAddress;
  ULONG mData[FDSP_MAX_COMMAND_WORDS];
  UBYTE mCount;
};

class cFDSPDriver {
public:
  // Ring of commands for one processor, allocated once. Holds at most length - 1 commands.
  class cFDSPCommandBuffer {
  public:
    cFDSPCommandBuffer(eFPGAProcessors processor, UWORD length);
    ~cFDSPCommandBuffer();
    cFDSPCommandBuffer(const cFDSPCommandBuffer&) = delete;
    cFDSPCommandBuffer& operator=(const cFDSPCommandBuffer&) = delete;

    // Queues one command; a full ring refuses it (traced, counted as lost) and returns false.
    bool SetFDSPCommand(UWORD address, const ULONG* words, UBYTE count);
    bool BufferNotEmpty() const { return mWriteIndex != mReadIndex; }
    const sFDSPCommand& GetOutFDSPCommand() const { return mCommands[mReadIndex]; }
    void OutFDSPCommandSent();

    UWORD GetLength() const { return mLength; }
    ULONG GetQueuedCount() const;
    ULONG GetLostCount() const { return mLostCount; }
    void ResetLostCount() { mLostCount = 0; }
    eFPGAProcessors GetProcessor() const { return mProcessor; }

  private:
    eFPGAProcessors mProcessor;
    UWORD mLength;
    std::unique_ptr<sFDSPCommand[]> mCommands;
    UWORD mWriteIndex;
    UWORD mReadIndex;
    ULONG mLostCount;
    bool mOverflowReported;
  };

  cFDSPDriver();
  virtual ~cFDSPDriver();
  cFDSPDriver(const cFDSPDriver&) = delete;
  cFDSPDriver& operator=(const cFDSPDriver&) = delete;

  virtual void TickEvent() {}
  virtual void LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) = 0;
  virtual bool CheckDSPProgramCode(eFPGAProcessors, const ULONGLONG*) { return false; }
  virtual void WriteMixerMicroCode() = 0;
  virtual void WriteAudioProcessorMicroCode(eFPGAProcessors processor) = 0;
  virtual void ForceUpdate() {}
  // Queues one command under the DSP lock. A processor outside the eight or more than
  // six words is refused with a trace.
  virtual void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count);
  virtual ULONG ReadDSP(eFPGAProcessors, UWORD) { return 0; }
  virtual void SendAtomicTransaction(eFPGAProcessors) {}

  // Under the lock, SendAtomicTransaction for every processor with queued commands, in
  // processor order; true when any had some.
  bool CheckDSPCommandBuffers();

  static const char* FPGAProcessorToString(eFPGAProcessors processor);
  static bool IsValidProcessor(int processor) { return processor >= 0 && processor < NUMBER_OF_FPGA_PROCESSORS; }

  // Microcode the families load into the mixer and into each audio processor.
  static const UBYTE FDSP_MIXER_MICROCODE[5];
  static const UWORD FDSP_AUDIO_PROC_MICROCODE[26];

  QRecursiveMutex& GetDSPLock() { return mDSPLock; }
  // The ring of one processor (valid processors only).
  cFDSPCommandBuffer* GetCommandBuffer(eFPGAProcessors processor) { return mBuffers[processor].get(); }

protected:
  // Traces and returns false for a processor outside the eight, more than six words, or
  // missing words.
  static bool CheckDSPCommandArguments(eFPGAProcessors processor, const ULONG* words, UBYTE count);

  QRecursiveMutex mDSPLock;
  std::unique_ptr<cFDSPCommandBuffer> mBuffers[NUMBER_OF_FPGA_PROCESSORS];
};
