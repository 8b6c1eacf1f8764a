/*
 * Keeps, per DSP processor, what has been sent to it: an image of the written words, a bounded
 * command log, the loaded program and microcode, and counters. Apply takes finished commands, the
 * Load, Record and Count methods take loads and toggles, and the getters hand out copies. One
 * sequence counter numbers logged commands and load events alike, so their order can be compared
 * across processors. One mutex guards the state, but the hooks of the owner and of the pending run
 * are called with it released. Call Drain before reading when held or queued commands must be
 * included.
 */
#include "SimulatedDSPRecord.h"

#include <algorithm>

#include "Trace.h"

namespace {
typedef std::lock_guard<std::recursive_mutex> tLocker;

const int INPUT_PROCESSOR_WINDOW = 64 * 128;
const int MONITOR_PROCESSOR_WINDOW = 8 * 256;
const int MIX_PROCESSOR_WINDOW = 64 * 256;
}  // namespace

cSimulatedDSPRecord::cSimulatedDSPRecord(UBYTE inputs, UBYTE mixes, ULONG logCapacity)
    : mLogCapacity(logCapacity > 0 ? logCapacity : 1) {
  // Mixes are taken in groups of six, rounded up. With 32 inputs and 16 mixes this gives 3 groups
  // and a window of (32 + 16 + 32) * 3 * 8 = 1920 words.
  const int groups = (mixes + 5) / 6;
  const int mixerWindow = (inputs + mixes + 32) * groups * 8;
  for (sProcessorState& s : mState) {
    s.mImage.assign(IMAGE_WORDS, 0);
    s.mWritten.assign(IMAGE_WORDS, 0);
  }
  // The cap keeps the coefficient window from running into the constants range, which InWindow
  // accepts separately.
  mWindows[FDSP_MIXER] = UWORD(std::min(mixerWindow, int(FDSP_CONSTANTS_BASE)));
  mWindows[FDSP_INPUT_PROCESSOR] = INPUT_PROCESSOR_WINDOW;
  mWindows[FDSP_MONITOR_PROCESSOR] = MONITOR_PROCESSOR_WINDOW;
  mWindows[FDSP_MIX_PROCESSOR] = MIX_PROCESSOR_WINDOW;
  // The 64-channel delay unit leaves a gap of 32 after each 32 lines (up to 0xDF).
  mWindows[FDSP_DELAY_UNIT] = UWORD(inputs > 32 ? 2 * DELAY_LINES : DELAY_LINES);
}

void cSimulatedDSPRecord::SetOwnerHooks(std::function<void()> drain, std::function<ULONG(eFPGAProcessors)> lost,
                                        std::function<void()> clearLost) {
  tLocker lock(mLock);
  mDrain = drain;
  mLost = lost;
  mClearLost = clearLost;
}

// An empty function detaches the flush. A Drain that has already copied the old one may still call
// it after this returns.
void cSimulatedDSPRecord::SetPendingRunFlush(std::function<void()> flush) {
  tLocker lock(mLock);
  mPendingRunFlush = flush;
}

void cSimulatedDSPRecord::Tick() {
  tLocker lock(mLock);
  ++mTick;
}

// Reads mWindows without locking, so the caller holds the lock. The constants range is valid for
// every processor, whatever its coefficient window.
bool cSimulatedDSPRecord::InWindow(eFPGAProcessors processor, UWORD address) const {
  if (address >= FDSP_CONSTANTS_BASE && address <= FDSP_CONSTANTS_LAST) return true;
  return address < mWindows[processor];
}

// Stores one command in the image and logs it as a single entry. Invalid arguments are dropped
// without a trace in log or counters. Words outside the window are still stored and logged; they
// only add to mOutOfWindow, once per command however many words are outside.
void cSimulatedDSPRecord::Apply(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  if (!cFDSPDriver::IsValidProcessor(processor) || !words || count == 0 || count > FDSP_MAX_COMMAND_WORDS) return;
  tLocker lock(mLock);
  sProcessorState& s = mState[processor];
  bool outside = false;
  for (UBYTE i = 0; i < count; ++i) {
    // The address wraps at 16 bits: a two-word command at 0xFFFF writes words 0xFFFF and 0x0000.
    const UWORD at = UWORD(address + i);
    s.mImage[at] = words[i];
    s.mWritten[at] = 1;
    if (!InWindow(processor, at)) outside = true;
  }
  if (outside) {
    ++s.mCounters.mOutOfWindow;
    ERR_TRACE("DSP Simulator: %s command at 0x%04X (%d words) outside the processor's memory",
              cFDSPDriver::FPGAProcessorToString(processor), int(address), int(count));
  }

  sSimulatedDSPLogEntry entry{};
  entry.mSequence = ++mSequence;
  entry.mTick = mTick;
  entry.mAddress = address;
  entry.mProcessor = UBYTE(processor);
  entry.mCount = count;
  for (UBYTE i = 0; i < count; ++i) entry.mWords[i] = words[i];
  // The log grows to its capacity and then becomes a ring in which mLogHead is the oldest entry,
  // the next to be overwritten. With capacity 4, after six commands the slots hold commands 5, 6,
  // 3, 4 and the head is 2.
  if (s.mLog.size() < mLogCapacity) {
    s.mLog.push_back(entry);
  } else {
    s.mLog[s.mLogHead] = entry;
    s.mLogHead = (s.mLogHead + 1) % mLogCapacity;
  }
  ++s.mCounters.mApplied;
}

// Called with the lock held, as it advances the shared sequence. Events are not bounded like the
// log; they stay until ClearLogAndCounters.
void cSimulatedDSPRecord::AddLoadEvent(sSimulatedDSPLoadEvent::eKind kind, eFPGAProcessors processor) {
  mLoadEvents.push_back({kind, processor, ++mSequence});
}

void cSimulatedDSPRecord::LoadProgram(eFPGAProcessors processor, const ULONGLONG* program, ULONG words) {
  if (!cFDSPDriver::IsValidProcessor(processor) || !program) return;
  tLocker lock(mLock);
  mState[processor].mProgram.assign(program, program + words);
  ++mState[processor].mCounters.mProgramLoads;
  AddLoadEvent(sSimulatedDSPLoadEvent::PROGRAM, processor);
}

void cSimulatedDSPRecord::RecordProgramWord(eFPGAProcessors processor, ULONG index, ULONGLONG word,
                                            ULONG programWords) {
  if (!cFDSPDriver::IsValidProcessor(processor) || index >= programWords) return;
  tLocker lock(mLock);
  std::vector<ULONGLONG>& program = mState[processor].mProgram;
  // Word 0 marks the start of a load, so the load is counted and sequenced when it begins, not
  // when its last word arrives.
  if (index == 0) {
    ++mState[processor].mCounters.mProgramLoads;
    AddLoadEvent(sSimulatedDSPLoadEvent::PROGRAM, processor);
  }
  // A load of the same length overwrites the previous program in place, so until it ends
  // GetProgram returns new words followed by old ones.
  if (program.size() != programWords) program.resize(programWords, 0);
  program[index] = word;
}

void cSimulatedDSPRecord::RecordMicrocodeWord(eFPGAProcessors processor, ULONG index, ULONG word) {
  if (!cFDSPDriver::IsValidProcessor(processor) || index >= IMAGE_WORDS) return;
  tLocker lock(mLock);
  std::vector<ULONG>& microcode = mState[processor].mMicrocode;
  if (index == 0) {
    ++mState[processor].mCounters.mMicrocodeWrites;
    AddLoadEvent(sSimulatedDSPLoadEvent::MICROCODE, processor);
  }
  // The length is not known in advance, so the image grows to the highest index seen, with skipped
  // words reading 0. It never shrinks here.
  if (microcode.size() <= index) microcode.resize(index + 1, 0);
  microcode[index] = word;
}

void cSimulatedDSPRecord::CountMicrocodeWrite(eFPGAProcessors processor) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return;
  tLocker lock(mLock);
  ++mState[processor].mCounters.mMicrocodeWrites;
  AddLoadEvent(sSimulatedDSPLoadEvent::MICROCODE, processor);
}

void cSimulatedDSPRecord::CountMeteringToggle(eFPGAProcessors processor) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return;
  tLocker lock(mLock);
  ++mState[processor].mCounters.mMeteringToggles;
}

// The hooks are copied under the lock and called after its release. The flush ends in Apply, which
// locks this record, and calling it with the lock held could deadlock with a thread that holds the
// hook owner's lock and waits for this one.
void cSimulatedDSPRecord::Drain() {
  std::function<void()> flush, drain;
  {
    tLocker lock(mLock);
    flush = mPendingRunFlush;
    drain = mDrain;
  }
  if (flush) flush();
  if (drain) drain();
}

ULONG cSimulatedDSPRecord::GetTickNumber() {
  tLocker lock(mLock);
  return mTick;
}

bool cSimulatedDSPRecord::IsWritten(eFPGAProcessors processor, UWORD address) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return false;
  tLocker lock(mLock);
  return mState[processor].mWritten[address] != 0;
}

// Returns 0 both for a word never written and for one written as 0; IsWritten tells them apart.
ULONG cSimulatedDSPRecord::GetWord(eFPGAProcessors processor, UWORD address) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return 0;
  tLocker lock(mLock);
  return mState[processor].mImage[address];
}

sSimulatedDSPCounters cSimulatedDSPRecord::GetCounters(eFPGAProcessors processor) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return sSimulatedDSPCounters{};
  std::function<ULONG(eFPGAProcessors)> lost;
  {
    tLocker lock(mLock);
    lost = mLost;
  }
  // Asked before locking, for the same reason as in Drain. The lost count is therefore taken
  // slightly earlier than the other counters.
  const ULONG lostCount = lost ? lost(processor) : 0;
  tLocker lock(mLock);
  sSimulatedDSPCounters counters = mState[processor].mCounters;
  counters.mLost = lostCount;
  return counters;
}

std::vector<sSimulatedDSPLogEntry> cSimulatedDSPRecord::GetLog(eFPGAProcessors processor, ULONG fromSequence,
                                                               ULONG maxEntries) {
  std::vector<sSimulatedDSPLogEntry> out;
  if (!cFDSPDriver::IsValidProcessor(processor)) return out;
  tLocker lock(mLock);
  const sProcessorState& s = mState[processor];
  const ULONG size = ULONG(s.mLog.size());
  const ULONG head = size < mLogCapacity ? 0 : s.mLogHead;
  // Sequences rise along the ring from its oldest entry: binary search the first wanted.
  ULONG low = 0, high = size;
  // Sequences have gaps, since other processors and load events use the same counter, so the
  // position can't be computed from the number. If the log holds 3, 7, 9 and fromSequence is 5,
  // low ends at 1 and the result starts with 7. An empty log skips both loops, so nothing is taken
  // modulo 0.
  while (low < high) {
    const ULONG mid = low + (high - low) / 2;
    if (s.mLog[(head + mid) % size].mSequence < fromSequence)
      low = mid + 1;
    else
      high = mid;
  }
  for (ULONG i = low; i < size && out.size() < maxEntries; ++i) out.push_back(s.mLog[(head + i) % size]);
  return out;
}

std::vector<sSimulatedDSPLoadEvent> cSimulatedDSPRecord::GetLoadEvents() {
  tLocker lock(mLock);
  return mLoadEvents;
}

std::vector<ULONGLONG> cSimulatedDSPRecord::GetProgram(eFPGAProcessors processor) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return {};
  tLocker lock(mLock);
  return mState[processor].mProgram;
}

std::vector<ULONG> cSimulatedDSPRecord::GetMicrocode(eFPGAProcessors processor) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return {};
  tLocker lock(mLock);
  return mState[processor].mMicrocode;
}

bool cSimulatedDSPRecord::CheckProgram(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!cFDSPDriver::IsValidProcessor(processor) || !program) return false;
  tLocker lock(mLock);
  const std::vector<ULONGLONG>& kept = mState[processor].mProgram;
  // Compares as many words as were recorded, so program must hold at least that many. With nothing
  // loaded the answer is false.
  return !kept.empty() && std::equal(kept.begin(), kept.end(), program);
}

// Images, written marks, programs, microcode, the tick and the sequence counter are kept, so
// entries logged afterwards still have higher sequences than any read before.
void cSimulatedDSPRecord::ClearLogAndCounters() {
  std::function<void()> clearLost;
  {
    tLocker lock(mLock);
    clearLost = mClearLost;
  }
  if (clearLost) clearLost();
  tLocker lock(mLock);
  for (sProcessorState& s : mState) {
    s.mLog.clear();
    s.mLog.shrink_to_fit();
    // The refilled log starts at slot 0 again; a stale head would no longer point at the oldest
    // entry once it is full.
    s.mLogHead = 0;
    s.mCounters = sSimulatedDSPCounters{};
  }
  mLoadEvents.clear();
}

UWORD cSimulatedDSPRecord::GetCoefficientWindow(eFPGAProcessors processor) const {
  if (!cFDSPDriver::IsValidProcessor(processor)) return 0;
  tLocker lock(mLock);
  return mWindows[processor];
}

// Affects only the checks of later commands; mOutOfWindow isn't recounted. Even with 0 words the
// constants range stays accepted.
void cSimulatedDSPRecord::SetCoefficientWindow(eFPGAProcessors processor, UWORD words) {
  if (!cFDSPDriver::IsValidProcessor(processor)) return;
  tLocker lock(mLock);
  mWindows[processor] = words;
}
