#pragma once
// What the DSP processors of a simulated board received, whoever wrote it: the recording
// DSP driver, or a board model that saw the words on their way to the device. Per
// processor: a memory image with a written flag per word, a bounded log of the runs of
// words written, counters, and the last program and microcode; one action-tick number.
// "DSP Simulator" reads this record. Its own lock is taken after a driver's lock, never
// before it.
#include <functional>
#include <mutex>
#include <vector>

#include "DSP/FDSPDriver.h"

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
  ULONG mOutOfWindow;      // commands with a word outside the processor's windows
  ULONG mMeteringToggles;  // stores of 1 to constants word 0x300 seen by a board model
};

// A program or microcode load, with the sequence number it came at.
struct sSimulatedDSPLoadEvent {
  enum eKind { MICROCODE = 0, PROGRAM = 1 };
  eKind mKind;
  eFPGAProcessors mProcessor;
  ULONG mSequence;
};

class cSimulatedDSPRecord {
public:
  static const ULONG IMAGE_WORDS = 0x10000;
  // Delay lines of the delay unit (recorded as its processor).
  static const UWORD DELAY_LINES = 128;

  // The unit's input and mix counts size the mixer's coefficient window.
  cSimulatedDSPRecord(UBYTE inputs, UBYTE mixes, ULONG logCapacity);

  // The owner's part: draining what it still queues, its ring's lost count and clearing
  // that count. Called without the record's lock.
  void SetOwnerHooks(std::function<void()> drain, std::function<ULONG(eFPGAProcessors)> lost,
                     std::function<void()> clearLost);
  // A board model that holds a run until a store breaks it hands it over here.
  void SetPendingRunFlush(std::function<void()> flush);

  // Writing.
  void Tick();
  // A run of words written to consecutive addresses (at most FDSP_MAX_COMMAND_WORDS).
  void Apply(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count);
  void LoadProgram(eFPGAProcessors processor, const ULONGLONG* program, ULONG words);
  // Program and microcode words as a device sees them; word 0 counts a load. A program
  // is programWords long.
  void RecordProgramWord(eFPGAProcessors processor, ULONG index, ULONGLONG word, ULONG programWords);
  void RecordMicrocodeWord(eFPGAProcessors processor, ULONG index, ULONG word);
  void CountMicrocodeWrite(eFPGAProcessors processor);
  void CountMeteringToggle(eFPGAProcessors processor);

  // Reading, any thread.
  // Hands over what the owner and a board model still hold.
  void Drain();
  ULONG GetTickNumber();
  bool IsWritten(eFPGAProcessors processor, UWORD address);
  ULONG GetWord(eFPGAProcessors processor, UWORD address);
  sSimulatedDSPCounters GetCounters(eFPGAProcessors processor);
  // Up to maxEntries log entries of one processor with sequence >= fromSequence, oldest first.
  std::vector<sSimulatedDSPLogEntry> GetLog(eFPGAProcessors processor, ULONG fromSequence, ULONG maxEntries);
  std::vector<sSimulatedDSPLoadEvent> GetLoadEvents();
  std::vector<ULONGLONG> GetProgram(eFPGAProcessors processor);
  std::vector<ULONG> GetMicrocode(eFPGAProcessors processor);
  // True when the program equals the one last loaded.
  bool CheckProgram(eFPGAProcessors processor, const ULONGLONG* program);
  // Clears the logs, load events and counters; the image and programs stay.
  void ClearLogAndCounters();

  UWORD GetCoefficientWindow(eFPGAProcessors processor) const;
  void SetCoefficientWindow(eFPGAProcessors processor, UWORD words);

private:
  struct sProcessorState {
    std::vector<ULONG> mImage;
    std::vector<UBYTE> mWritten;
    std::vector<sSimulatedDSPLogEntry> mLog;  // ring once full
    ULONG mLogHead = 0;                       // oldest entry when full
    sSimulatedDSPCounters mCounters{};
    std::vector<ULONGLONG> mProgram;
    std::vector<ULONG> mMicrocode;
  };

  bool InWindow(eFPGAProcessors processor, UWORD address) const;
  void AddLoadEvent(sSimulatedDSPLoadEvent::eKind kind, eFPGAProcessors processor);

  mutable std::recursive_mutex mLock;
  const ULONG mLogCapacity;
  ULONG mTick = 0;
  ULONG mSequence = 0;
  UWORD mWindows[NUMBER_OF_FPGA_PROCESSORS] = {};
  sProcessorState mState[NUMBER_OF_FPGA_PROCESSORS];
  std::vector<sSimulatedDSPLoadEvent> mLoadEvents;
  std::function<void()> mDrain;
  std::function<ULONG(eFPGAProcessors)> mLost;
  std::function<void()> mClearLost;
  std::function<void()> mPendingRunFlush;
};
