/*
 * Turns the driver's calls into entries of one DSP record, either at once or through the base
 * class's rings. In queued mode SetDSPCommand leaves the words in a ring until TickEvent or the
 * record's drain hook empties it, and SendAtomicTransaction moves them into the record. Ring
 * access runs under mDSPLock, and the record is entered with that lock already held, so the record
 * must call its hooks without its own lock.
 */
#include "SimulatedFDSPDriver.h"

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
}  // namespace

// Any type other than the two named ones becomes a queued unit of 64. InputsOf also supplies the
// mix count, so ZMX_16_QUENDLE gives an immediate driver with 16 inputs and 16 mixes.
cSimulatedFDSPDriver::cSimulatedFDSPDriver(eZMXUnitType unitType, ULONG logCapacity)
    : cSimulatedFDSPDriver(unitType == ZMX_32_BRINDEL || unitType == ZMX_16_QUENDLE ? SIMULATED_DSP_IMMEDIATE
                                                                                    : SIMULATED_DSP_QUEUED,
                           InputsOf(unitType), InputsOf(unitType), logCapacity) {}

cSimulatedFDSPDriver::cSimulatedFDSPDriver(eSimulatedDSPMode mode, UBYTE inputs, UBYTE mixes, ULONG logCapacity)
    : mMode(mode), mRecord(inputs, mixes, logCapacity) {
  mRecord.SetOwnerHooks(
      [this] { DrainRings(); },
      [this](eFPGAProcessors processor) {
        tDSPLocker lock(mDSPLock);
        return mBuffers[processor]->GetLostCount();
      },
      [this] {
        tDSPLocker lock(mDSPLock);
        for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) mBuffers[p]->ResetLostCount();
      });
}

// The hooks capture this and use the base's rings, so they are dropped before the members and the
// base are destroyed.
cSimulatedFDSPDriver::~cSimulatedFDSPDriver() { mRecord.SetOwnerHooks(nullptr, nullptr, nullptr); }

void cSimulatedFDSPDriver::SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  if (mMode == SIMULATED_DSP_QUEUED) {
    cFDSPDriver::SetDSPCommand(processor, address, words, count);
    return;
  }
  // The lock spans both check and Apply, so concurrent writers enter the record one whole run at a
  // time. Refused arguments leave no entry.
  tDSPLocker lock(mDSPLock);
  if (!CheckDSPCommandArguments(processor, words, count)) return;
  mRecord.Apply(processor, address, words, count);
}

void cSimulatedFDSPDriver::SendAtomicTransaction(eFPGAProcessors processor) {
  if (!IsValidProcessor(processor)) return;
  tDSPLocker lock(mDSPLock);
  cFDSPCommandBuffer* buffer = mBuffers[processor].get();
  // A ring holding 150 commands needs three calls, taking 64, 64 and 22.
  for (int i = 0; i < COMMANDS_PER_TRANSACTION && buffer->BufferNotEmpty(); ++i) {
    const sFDSPCommand& command = buffer->GetOutFDSPCommand();
    mRecord.Apply(processor, command.mAddress, command.mData, command.mCount);
    // The slot is released only after Apply has used it, because command may still refer to the
    // ring's memory.
    buffer->OutFDSPCommandSent();
  }
}

void cSimulatedFDSPDriver::TickEvent() {
  tDSPLocker lock(mDSPLock);
  // Counted before the drain, so that queued commands carry this tick's number and not the
  // previous one.
  mRecord.Tick();
  if (mMode == SIMULATED_DSP_QUEUED)
    while (CheckDSPCommandBuffers()) {
    }
}

void cSimulatedFDSPDriver::DrainRings() {
  tDSPLocker lock(mDSPLock);
  while (CheckDSPCommandBuffers()) {
  }
}

void cSimulatedFDSPDriver::LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!IsValidProcessor(processor) || !program) {
    ERR_TRACE("DSP Simulator: program load for FPGAProcessor %d refused", int(processor));
    return;
  }
  // The caller's array must hold this many words, as no length is passed in. Every processor but
  // the mixer takes the audio processor size.
  const ULONG words = processor == FDSP_MIXER ? FDSP_MIXER_PROGRAM_WORDS : FDSP_AUDIO_PROC_PROGRAM_WORDS;
  mRecord.LoadProgram(processor, program, words);
}

bool cSimulatedFDSPDriver::CheckDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  return mRecord.CheckProgram(processor, program);
}

void cSimulatedFDSPDriver::WriteMixerMicroCode() { mRecord.CountMicrocodeWrite(FDSP_MIXER); }

void cSimulatedFDSPDriver::WriteAudioProcessorMicroCode(eFPGAProcessors processor) {
  mRecord.CountMicrocodeWrite(processor);
}

ULONG cSimulatedFDSPDriver::ReadDSP(eFPGAProcessors processor, UWORD address) {
  return mRecord.GetWord(processor, address);
}

ULONG cSimulatedFDSPDriver::GetQueuedCount(eFPGAProcessors processor) {
  // Checked first because the processor indexes mBuffers.
  if (!IsValidProcessor(processor)) return 0;
  tDSPLocker lock(mDSPLock);
  return mBuffers[processor]->GetQueuedCount();
}
