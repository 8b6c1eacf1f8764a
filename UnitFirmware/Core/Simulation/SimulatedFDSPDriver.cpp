#include "SimulatedFDSPDriver.h"

#include <algorithm>
#include <mutex>

#include "Trace.h"

namespace {
typedef std::lock_guard<QRecursiveMutex> tDSPLocker;

UBYTE InputsOf(eZMXUnitType type) {
  switch (type) {
    case ZMX_32_BRINDEL:
      return 32;
    case ZMX_16_QUENDLE:
      return 16;
    default:
      return 64;
  }
}

const int INPUT_PROCESSOR_WINDOW = 64 * 128;
const int MONITOR_PROCESSOR_WINDOW = 8 * 256;
const int MIX_PROCESSOR_WINDOW = 64 * 256;
}  // namespace

cSimulatedFDSPDriver::cSimulatedFDSPDriver(eZMXUnitType unitType, ULONG logCapacity)
    : mMode(unitType == ZMX_32_BRINDEL || unitType == ZMX_16_QUENDLE ? SIMULATED_DSP_IMMEDIATE
                                                                      : SIMULATED_DSP_QUEUED),
      mLogCapacity(logCapacity > 0 ? logCapacity : 1),
      mTick(0),
      mSequence(0) {
  Initialise(InputsOf(unitType), InputsOf(unitType));
}

cSimulatedFDSPDriver::cSimulatedFDSPDriver(eSimulatedDSPMode mode, UBYTE inputs, UBYTE mixes, ULONG logCapacity)
    : mMode(mode), mLogCapacity(logCapacity > 0 ? logCapacity : 1), mTick(0), mSequence(0) {
  Initialise(inputs, mixes);
}

cSimulatedFDSPDriver::~cSimulatedFDSPDriver() {}

void cSimulatedFDSPDriver::Initialise(UBYTE inputs, UBYTE mixes) {
  const int groups = (mixes + 5) / 6;
  const int mixerWindow = (inputs + mixes + 32) * groups * 8;
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    sProcessorState& s = mState[p];
    s.mImage.assign(IMAGE_WORDS, 0);
    s.mWritten.assign(IMAGE_WORDS, 0);
    s.mLogHead = 0;
    s.mCounters = sSimulatedDSPCounters{};
    mWindows[p] = 0;
  }
  mWindows[FDSP_MIXER] = UWORD(std::min(mixerWindow, int(FDSP_CONSTANTS_BASE)));
  mWindows[FDSP_INPUT_PROCESSOR] = INPUT_PROCESSOR_WINDOW;
  mWindows[FDSP_MONITOR_PROCESSOR] = MONITOR_PROCESSOR_WINDOW;
  mWindows[FDSP_MIX_PROCESSOR] = MIX_PROCESSOR_WINDOW;
  mWindows[FDSP_DELAY_UNIT] = DELAY_LINES;
}

void cSimulatedFDSPDriver::SetCoefficientWindow(eFPGAProcessors processor, UWORD words) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  mWindows[processor] = words;
}

bool cSimulatedFDSPDriver::InWindow(eFPGAProcessors processor, UWORD address) const {
  if (address >= FDSP_CONSTANTS_BASE && address <= FDSP_CONSTANTS_LAST) return true;
  return address < mWindows[processor];
}

void cSimulatedFDSPDriver::Apply(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  sProcessorState& s = mState[processor];
  bool outside = false;
  for (UBYTE i = 0; i < count; ++i) {
    const UWORD at = UWORD(address + i);
    s.mImage[at] = words[i];
    s.mWritten[at] = 1;
    if (!InWindow(processor, at)) outside = true;
  }
  if (outside) {
    ++s.mCounters.mOutOfWindow;
    ERR_TRACE("DSP Simulator: %s command at 0x%04X (%d words) outside the processor's memory",
              FPGAProcessorToString(processor), int(address), int(count));
  }

  sSimulatedDSPLogEntry entry{};
  entry.mSequence = ++mSequence;
  entry.mTick = mTick;
  entry.mAddress = address;
  entry.mProcessor = UBYTE(processor);
  entry.mCount = count;
  for (UBYTE i = 0; i < count; ++i) entry.mWords[i] = words[i];
  if (s.mLog.size() < mLogCapacity) {
    s.mLog.push_back(entry);
  } else {
    s.mLog[s.mLogHead] = entry;
    s.mLogHead = (s.mLogHead + 1) % mLogCapacity;
  }
  ++s.mCounters.mApplied;
}

void cSimulatedFDSPDriver::SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  if (mMode == SIMULATED_DSP_QUEUED) {
    cFDSPDriver::SetDSPCommand(processor, address, words, count);
    return;
  }
  tDSPLocker lock(mDSPLock);
  if (!CheckDSPCommandArguments(processor, words, count)) return;
  Apply(processor, address, words, count);
}

void cSimulatedFDSPDriver::RecordWord(eFPGAProcessors processor, UWORD address, ULONG word) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  Apply(processor, address, &word, 1);
}

void cSimulatedFDSPDriver::RecordRun(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  if (!IsValidProcessor(processor) || !words || count == 0 || count > FDSP_MAX_COMMAND_WORDS) return;
  tDSPLocker lock(mDSPLock);
  Apply(processor, address, words, count);
}

void cSimulatedFDSPDriver::RecordProgramWord(eFPGAProcessors processor, ULONG index, ULONGLONG word,
                                             ULONG programWords) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  const ULONG words = programWords != 0                ? programWords
                      : processor == FDSP_MIXER ? ULONG(FDSP_MIXER_PROGRAM_WORDS)
                                                : ULONG(FDSP_AUDIO_PROC_PROGRAM_WORDS);
  if (index >= words) return;
  std::vector<ULONGLONG>& program = mState[processor].mProgram;
  if (index == 0) {
    ++mState[processor].mCounters.mProgramLoads;
    AddLoadEvent(sSimulatedDSPLoadEvent::PROGRAM, processor);
  }
  if (program.size() < words) program.resize(words, 0);
  program[index] = word;
}

void cSimulatedFDSPDriver::RecordMicrocodeWord(eFPGAProcessors processor, ULONG index, ULONG word) {
  if (!IsValidProcessor(processor) || index >= 0x10000) return;
  tDSPLocker lock(mDSPLock);
  std::vector<ULONG>& microcode = mState[processor].mMicrocode;
  if (index == 0) {
    ++mState[processor].mCounters.mMicrocodeWrites;
    AddLoadEvent(sSimulatedDSPLoadEvent::MICROCODE, processor);
  }
  if (microcode.size() <= index) microcode.resize(index + 1, 0);
  microcode[index] = word;
}

std::vector<ULONG> cSimulatedFDSPDriver::GetMicrocode(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return {};
  tDSPLocker lock(mDSPLock);
  return mState[processor].mMicrocode;
}

void cSimulatedFDSPDriver::CountMeteringToggle(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  ++mState[processor].mCounters.mMeteringToggles;
}

void cSimulatedFDSPDriver::SetPendingRunFlush(std::function<void()> flush) {
  tDSPLocker lock(mDSPLock);
  mPendingRunFlush = flush;
}

void cSimulatedFDSPDriver::SendAtomicTransaction(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  cFDSPCommandBuffer* buffer = mBuffers[processor];
  for (int i = 0; i < COMMANDS_PER_TRANSACTION && buffer->BufferNotEmpty(); ++i) {
    const sFDSPCommand& command = buffer->GetOutFDSPCommand();
    Apply(processor, command.mAddress, command.mData, command.mCount);
    buffer->OutFDSPCommandSent();
  }
}

void cSimulatedFDSPDriver::TickEvent() {
  tDSPLocker lock(mDSPLock);
  ++mTick;
  if (mMode == SIMULATED_DSP_QUEUED)
    while (CheckDSPCommandBuffers()) {
    }
}

void cSimulatedFDSPDriver::DrainQueues() {
  std::function<void()> flush;
  {
    tDSPLocker lock(mDSPLock);
    flush = mPendingRunFlush;
  }
  if (flush) flush();
  tDSPLocker lock(mDSPLock);
  while (CheckDSPCommandBuffers()) {
  }
}

void cSimulatedFDSPDriver::AddLoadEvent(sSimulatedDSPLoadEvent::eKind kind, eFPGAProcessors processor) {
  mLoadEvents.push_back({kind, processor, ++mSequence});
}

void cSimulatedFDSPDriver::LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!IsValidProcessor(processor) || !program) {
    ERR_TRACE("DSP Simulator: program load for FPGAProcessor %d refused", int(processor));
    return;
  }
  tDSPLocker lock(mDSPLock);
  const int words = processor == FDSP_MIXER ? FDSP_MIXER_PROGRAM_WORDS : FDSP_AUDIO_PROC_PROGRAM_WORDS;
  mState[processor].mProgram.assign(program, program + words);
  ++mState[processor].mCounters.mProgramLoads;
  AddLoadEvent(sSimulatedDSPLoadEvent::PROGRAM, processor);
}

bool cSimulatedFDSPDriver::CheckDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!IsValidProcessor(processor) || !program) return false;
  tDSPLocker lock(mDSPLock);
  const std::vector<ULONGLONG>& kept = mState[processor].mProgram;
  return !kept.empty() && std::equal(kept.begin(), kept.end(), program);
}

void cSimulatedFDSPDriver::WriteMixerMicroCode() {
  tDSPLocker lock(mDSPLock);
  ++mState[FDSP_MIXER].mCounters.mMicrocodeWrites;
  AddLoadEvent(sSimulatedDSPLoadEvent::MICROCODE, FDSP_MIXER);
}

void cSimulatedFDSPDriver::WriteAudioProcessorMicroCode(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  ++mState[processor].mCounters.mMicrocodeWrites;
  AddLoadEvent(sSimulatedDSPLoadEvent::MICROCODE, processor);
}

ULONG cSimulatedFDSPDriver::ReadDSP(eFPGAProcessors processor, UWORD address) {
  if (!IsValidProcessor(processor)) return 0;
  tDSPLocker lock(mDSPLock);
  return mState[processor].mImage[address];
}

ULONG cSimulatedFDSPDriver::GetTickNumber() {
  tDSPLocker lock(mDSPLock);
  return mTick;
}

bool cSimulatedFDSPDriver::IsWritten(eFPGAProcessors processor, UWORD address) {
  if (!IsValidProcessor(processor)) return false;
  tDSPLocker lock(mDSPLock);
  return mState[processor].mWritten[address] != 0;
}

ULONG cSimulatedFDSPDriver::GetWord(eFPGAProcessors processor, UWORD address) { return ReadDSP(processor, address); }

sSimulatedDSPCounters cSimulatedFDSPDriver::GetCounters(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return sSimulatedDSPCounters{};
  tDSPLocker lock(mDSPLock);
  sSimulatedDSPCounters counters = mState[processor].mCounters;
  counters.mLost = mBuffers[processor]->GetLostCount();
  return counters;
}

ULONG cSimulatedFDSPDriver::GetQueuedCount(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return 0;
  tDSPLocker lock(mDSPLock);
  return mBuffers[processor]->GetQueuedCount();
}

std::vector<sSimulatedDSPLogEntry> cSimulatedFDSPDriver::GetLog(eFPGAProcessors processor, ULONG fromSequence,
                                                                ULONG maxEntries) {
  std::vector<sSimulatedDSPLogEntry> out;
  if (!IsValidProcessor(processor)) return out;
  tDSPLocker lock(mDSPLock);
  const sProcessorState& s = mState[processor];
  const ULONG size = ULONG(s.mLog.size());
  const ULONG head = size < mLogCapacity ? 0 : s.mLogHead;
  // Sequences rise along the ring from its oldest entry: binary search the first wanted.
  ULONG low = 0, high = size;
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

std::vector<sSimulatedDSPLoadEvent> cSimulatedFDSPDriver::GetLoadEvents() {
  tDSPLocker lock(mDSPLock);
  return mLoadEvents;
}

std::vector<ULONGLONG> cSimulatedFDSPDriver::GetProgram(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return {};
  tDSPLocker lock(mDSPLock);
  return mState[processor].mProgram;
}

void cSimulatedFDSPDriver::ClearLogAndCounters() {
  tDSPLocker lock(mDSPLock);
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    sProcessorState& s = mState[p];
    s.mLog.clear();
    s.mLog.shrink_to_fit();
    s.mLogHead = 0;
    s.mCounters = sSimulatedDSPCounters{};
    mBuffers[p]->ResetLostCount();
  }
  mLoadEvents.clear();
}
