#pragma once
// DSP driver of the simulated board. It records every word that reaches a processor:
// a memory image (last word per address), a bounded command log stamped with the
// action-tick number, and counters. "Queued" mode drains the base rings on the tick as
// the 64-channel family does; "immediate" mode writes at once as the 32/16-channel
// family does. All state is guarded by the DSP driver lock.
#include <functional>
#include <vector>

#include "DSP/FDSPDriver.h"
#include "UnitType.h"

enum eSimulatedDSPMode { SIMULATED_DSP_IMMEDIATE = 0, SIMULATED_DSP_QUEUED = 1 };

struct sSimulatedDSPLogEntry {
  ULONG mSequence;  // shared by all processors: order of application
  ULONG mTick;      // action-tick number when applied
  UWORD mAddress;
  UBYTE mProcessor;
  UBYTE mCount;
  ULONG mWords[FDSP_MAX_COMMAND_WORDS];
};

struct sSimulatedDSPCounters {
  ULONG mApplied;
  ULONG mLost;  // refused by a full ring
  ULONG mProgramLoads;
  ULONG mMicrocodeWrites;
  ULONG mOutOfWindow;  // commands with a word outside the processor's windows
  ULONG mMeteringToggles;  // stores of 1 to constants word 0x300 by a board model
};

// A program or microcode load, with the sequence number it came at.
struct sSimulatedDSPLoadEvent {
  enum eKind { MICROCODE = 0, PROGRAM = 1 };
  eKind mKind;
  eFPGAProcessors mProcessor;
  ULONG mSequence;
};

class cSimulatedFDSPDriver : public cFDSPDriver {
public:
  static const ULONG DEFAULT_LOG_CAPACITY = 1000000;  // entries per processor
  // Commands applied per SendAtomicTransaction (one transfer).
  static const int COMMANDS_PER_TRANSACTION = 64;
  static const ULONG IMAGE_WORDS = 0x10000;

  // 64-channel: queued; 32/16-channel: immediate; the unit's input and mix counts.
  explicit cSimulatedFDSPDriver(eZMXUnitType unitType, ULONG logCapacity = DEFAULT_LOG_CAPACITY);
  cSimulatedFDSPDriver(eSimulatedDSPMode mode, UBYTE inputs, UBYTE mixes, ULONG logCapacity = DEFAULT_LOG_CAPACITY);
  ~cSimulatedFDSPDriver() override;

  // Counts the action tick; in queued mode drains every ring.
  void TickEvent() override;
  void LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) override;
  // True when the program equals the one last loaded.
  bool CheckDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) override;
  void WriteMixerMicroCode() override;
  void WriteAudioProcessorMicroCode(eFPGAProcessors processor) override;
  void SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) override;
  // From the image (0 where nothing was written).
  ULONG ReadDSP(eFPGAProcessors processor, UWORD address) override;
  void SendAtomicTransaction(eFPGAProcessors processor) override;

  // Inspection, any thread.
  eSimulatedDSPMode GetMode() const { return mMode; }
  // Applies everything still queued (stamped with the current tick).
  void DrainQueues();
  ULONG GetTickNumber();
  bool IsWritten(eFPGAProcessors processor, UWORD address);
  ULONG GetWord(eFPGAProcessors processor, UWORD address);
  sSimulatedDSPCounters GetCounters(eFPGAProcessors processor);
  ULONG GetQueuedCount(eFPGAProcessors processor);
  // Up to maxEntries log entries of one processor with sequence >= fromSequence, oldest first.
  std::vector<sSimulatedDSPLogEntry> GetLog(eFPGAProcessors processor, ULONG fromSequence, ULONG maxEntries);
  std::vector<sSimulatedDSPLoadEvent> GetLoadEvents();
  // Words of the last program loaded into a processor (empty when none).
  std::vector<ULONGLONG> GetProgram(eFPGAProcessors processor);
  // Clears the logs, load events and counters; the image and programs stay.
  void ClearLogAndCounters();
  // Coefficient window of a processor: addresses below it are known memory.
  UWORD GetCoefficientWindow(eFPGAProcessors processor) const { return mWindows[processor]; }
  void SetCoefficientWindow(eFPGAProcessors processor, UWORD words);
  // Records one word at once, whatever the mode (a device written outside the rings).
  void RecordWord(eFPGAProcessors processor, UWORD address, ULONG word);
  // A run of words a board model saw one operation write to consecutive addresses.
  void RecordRun(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count);
  // Program and microcode words a board model saw written; word 0 counts a load. A
  // program is programWords long (0: the mixer's or an audio processor's length).
  void RecordProgramWord(eFPGAProcessors processor, ULONG index, ULONGLONG word, ULONG programWords = 0);
  void RecordMicrocodeWord(eFPGAProcessors processor, ULONG index, ULONG word);
  std::vector<ULONG> GetMicrocode(eFPGAProcessors processor);
  void CountMeteringToggle(eFPGAProcessors processor);
  // Called (outside the driver lock) before queued words are read, so a board model can
  // hand over the run it still holds.
  void SetPendingRunFlush(std::function<void()> flush);
  // Delay lines of the delay unit (recorded as its processor).
  static const UWORD DELAY_LINES = 128;

private:
  struct sProcessorState {
    std::vector<ULONG> mImage;
    std::vector<UBYTE> mWritten;
    std::vector<sSimulatedDSPLogEntry> mLog;  // ring once full
    ULONG mLogHead;                           // oldest entry when full
    sSimulatedDSPCounters mCounters;
    std::vector<ULONGLONG> mProgram;
    std::vector<ULONG> mMicrocode;
  };

  void Initialise(UBYTE inputs, UBYTE mixes);
  void Apply(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count);
  bool InWindow(eFPGAProcessors processor, UWORD address) const;
  void AddLoadEvent(sSimulatedDSPLoadEvent::eKind kind, eFPGAProcessors processor);

  eSimulatedDSPMode mMode;
  ULONG mLogCapacity;
  ULONG mTick;
  ULONG mSequence;
  UWORD mWindows[NUMBER_OF_FPGA_PROCESSORS];
  sProcessorState mState[NUMBER_OF_FPGA_PROCESSORS];
  std::vector<sSimulatedDSPLoadEvent> mLoadEvents;
  std::function<void()> mPendingRunFlush;
};
