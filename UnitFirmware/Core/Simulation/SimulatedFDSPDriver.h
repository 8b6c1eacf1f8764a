#pragma once
// DSP driver of the simulated board. Every word that reaches a processor goes into the
// board's DSP record (SimulatedDSPRecord.h), stamped with the action-tick number.
// "Queued" mode drains the base rings on the tick as the 64-channel family does;
// "immediate" mode writes at once as the 32/16-channel family does. The rings are
// guarded by the DSP driver lock, the record by its own.
#include <vector>

#include "DSP/FDSPDriver.h"
#include "SimulatedDSPRecord.h"
#include "UnitType.h"

enum eSimulatedDSPMode { SIMULATED_DSP_IMMEDIATE = 0, SIMULATED_DSP_QUEUED = 1 };

class cSimulatedFDSPDriver : public cFDSPDriver {
public:
  static const ULONG DEFAULT_LOG_CAPACITY = 1000000;  // entries per processor
  // Commands applied per SendAtomicTransaction (one transfer).
  static const int COMMANDS_PER_TRANSACTION = 64;
  static const ULONG IMAGE_WORDS = cSimulatedDSPRecord::IMAGE_WORDS;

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

  // The record this driver writes (board models write into it too).
  cSimulatedDSPRecord& GetRecord() { return mRecord; }

  // Inspection, any thread (the record's, after what this driver still queues).
  eSimulatedDSPMode GetMode() const { return mMode; }
  // Applies everything still queued (stamped with the current tick), with what a board
  // model still holds.
  void DrainQueues() { mRecord.Drain(); }
  ULONG GetTickNumber() { return mRecord.GetTickNumber(); }
  bool IsWritten(eFPGAProcessors processor, UWORD address) { return mRecord.IsWritten(processor, address); }
  ULONG GetWord(eFPGAProcessors processor, UWORD address) { return mRecord.GetWord(processor, address); }
  sSimulatedDSPCounters GetCounters(eFPGAProcessors processor) { return mRecord.GetCounters(processor); }
  ULONG GetQueuedCount(eFPGAProcessors processor);
  std::vector<sSimulatedDSPLogEntry> GetLog(eFPGAProcessors processor, ULONG fromSequence, ULONG maxEntries) {
    return mRecord.GetLog(processor, fromSequence, maxEntries);
  }
  std::vector<sSimulatedDSPLoadEvent> GetLoadEvents() { return mRecord.GetLoadEvents(); }
  // Words of the last program loaded into a processor (empty when none).
  std::vector<ULONGLONG> GetProgram(eFPGAProcessors processor) { return mRecord.GetProgram(processor); }
  // Clears the logs, load events and counters; the image and programs stay.
  void ClearLogAndCounters() { mRecord.ClearLogAndCounters(); }
  // Coefficient window of a processor: addresses below it are known memory.
  UWORD GetCoefficientWindow(eFPGAProcessors processor) const { return mRecord.GetCoefficientWindow(processor); }
  void SetCoefficientWindow(eFPGAProcessors processor, UWORD words) { mRecord.SetCoefficientWindow(processor, words); }
  // Records one word at once, whatever the mode (a device written outside the rings).
  void RecordWord(eFPGAProcessors processor, UWORD address, ULONG word) { mRecord.Apply(processor, address, &word, 1); }
  // Delay lines of the delay unit (recorded as its processor).
  static const UWORD DELAY_LINES = cSimulatedDSPRecord::DELAY_LINES;

private:
  // Applies what the rings hold.
  void DrainRings();

  eSimulatedDSPMode mMode;
  cSimulatedDSPRecord mRecord;
};
