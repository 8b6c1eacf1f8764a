/*
 * Queues writes for the FPGA processors, one ring each, until the hardware side takes them.
 * SetDSPCommand checks its arguments and appends under the DSP lock; CheckDSPCommandBuffers takes
 * the same lock and calls SendAtomicTransaction for the rings that hold something. A consumer
 * reads the oldest command with GetOutFDSPCommand and then releases it with OutFDSPCommandSent.
 * The rings do no locking themselves, so code that uses GetCommandBuffer directly has to hold
 * GetDSPLock.
 */
#include "FDSPDriver.h"

#include <cstring>
#include <mutex>

#include "Trace.h"

// Indexed by eFPGAProcessors, so the order must follow the enum. One slot stays free: a length of
// 512 holds 511 commands.
const UWORD FDSP_COMMAND_BUFFER_LENGTHS[NUMBER_OF_FPGA_PROCESSORS] = {32768, 32768, 16384, 32768, 512, 512, 512, 512};

const UBYTE cFDSPDriver::FDSP_MIXER_MICROCODE[5] = {3, 8, 9, 18, 7};
const UWORD cFDSPDriver::FDSP_AUDIO_PROC_MICROCODE[26] = {
    0x0000, 0x020F, 0x0807, 0x740B, 0x2010, 0x3021, 0x0001, 0x0000, 0x000F, 0, 0, 0, 0,
    0x0047, 0x0080, 0x0100, 0,      0,      0,      0,      0,      0,      0,      0, 0, 0x000E};

namespace {
typedef std::lock_guard<QRecursiveMutex> tDSPLocker;
}

// --- Command ring

cFDSPDriver::cFDSPCommandBuffer::cFDSPCommandBuffer(eFPGAProcessors processor, UWORD length)
    : mProcessor(processor),
      mLength(length < 2 ? 2 : length),
      // Slots are written before they are read: the ring is left uncleared.
      mCommands(new sFDSPCommand[mLength]),
      mWriteIndex(0),
      mReadIndex(0),
      mLostCount(0),
      mOverflowReported(false) {}

cFDSPDriver::cFDSPCommandBuffer::~cFDSPCommandBuffer() = default;

bool cFDSPDriver::cFDSPCommandBuffer::SetFDSPCommand(UWORD address, const ULONG* words, UBYTE count) {
  if (count > FDSP_MAX_COMMAND_WORDS) count = FDSP_MAX_COMMAND_WORDS;
  UWORD next = UWORD(mWriteIndex + 1);
  if (next >= mLength) next = 0;
  // Equal indexes mean empty, so the write index must not catch up with the read index. With
  // length 512, read 0 and write 511, next wraps to 0 and the command is refused.
  if (next == mReadIndex) {
    // Full: the queued commands stay; the new one is refused. One trace per episode.
    ++mLostCount;
    if (!mOverflowReported) {
      ERR_TRACE("FDSP CB Overflow, FPGAProcessor %d = %s,  Size: %d", int(mProcessor),
                FPGAProcessorToString(mProcessor), int(mLength));
      mOverflowReported = true;
    }
    return false;
  }
  sFDSPCommand& slot = mCommands[mWriteIndex];
  slot.mAddress = address;
  // The words may be null when count is 0, and memcpy requires valid pointers even for zero bytes.
  if (count > 0) memcpy(slot.mData, words, count * sizeof(ULONG));
  slot.mCount = count;
  mWriteIndex = next;
  return true;
}

void cFDSPDriver::cFDSPCommandBuffer::OutFDSPCommandSent() {
  // Without this check a release on an empty ring would move the read index past the write index,
  // and stale slots would count as queued.
  if (mReadIndex == mWriteIndex) return;
  UWORD next = UWORD(mReadIndex + 1);
  mReadIndex = next >= mLength ? 0 : next;
  // A freed slot ends the overflow episode, so the next refusal is traced again; mLostCount keeps
  // adding up until ResetLostCount.
  mOverflowReported = false;
}

ULONG cFDSPDriver::cFDSPCommandBuffer::GetQueuedCount() const {
  // After a wrap, length 512 with read 510 and write 2 gives 512 - 510 + 2 = 4, the slots 510,
  // 511, 0 and 1.
  return mWriteIndex >= mReadIndex ? ULONG(mWriteIndex - mReadIndex) : ULONG(mLength - mReadIndex + mWriteIndex);
}

// --- Driver

cFDSPDriver::cFDSPDriver() {
  // Each valid processor gets its ring here, so later code indexes mBuffers without a null check.
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p)
    mBuffers[p].reset(new cFDSPCommandBuffer(eFPGAProcessors(p), FDSP_COMMAND_BUFFER_LENGTHS[p]));
}

cFDSPDriver::~cFDSPDriver() = default;

bool cFDSPDriver::CheckDSPCommandArguments(eFPGAProcessors processor, const ULONG* words, UBYTE count) {
  // The range check comes first because the processor number indexes mBuffers once the arguments
  // are accepted.
  if (!IsValidProcessor(int(processor))) {
    ERR_TRACE("SetDSPCommand: invalid FPGAProcessor %d, command dropped", int(processor));
    return false;
  }
  // Refused here as a whole, since the ring would cut a longer command to six words.
  if (count > FDSP_MAX_COMMAND_WORDS) {
    ERR_TRACE("SetDSPCommand: %d words for FPGAProcessor %d = %s, at most %d, command dropped", int(count),
              int(processor), FPGAProcessorToString(processor), int(FDSP_MAX_COMMAND_WORDS));
    return false;
  }
  if (count > 0 && words == nullptr) {
    ERR_TRACE("SetDSPCommand: no words for FPGAProcessor %d = %s, command dropped", int(processor),
              FPGAProcessorToString(processor));
    return false;
  }
  return true;
}

void cFDSPDriver::SetDSPCommand(eFPGAProcessors processor, UWORD address, const ULONG* words, UBYTE count) {
  // The mutex is recursive, so a caller may hold GetDSPLock around several calls to keep their
  // commands together.
  tDSPLocker lock(mDSPLock);
  if (!CheckDSPCommandArguments(processor, words, count)) return;
  mBuffers[processor]->SetFDSPCommand(address, words, count);
}

bool cFDSPDriver::CheckDSPCommandBuffers() {
  tDSPLocker lock(mDSPLock);
  bool any = false;
  for (int p = 0; p < NUMBER_OF_FPGA_PROCESSORS; ++p) {
    if (mBuffers[p]->BufferNotEmpty()) {
      // Set before sending, so the result tells that commands were waiting, not that they are
      // gone. The base SendAtomicTransaction removes nothing.
      any = true;
      SendAtomicTransaction(eFPGAProcessors(p));
    }
  }
  return any;
}

const char* cFDSPDriver::FPGAProcessorToString(eFPGAProcessors processor) {
  switch (processor) {
    case FDSP_MIXER:
      return "FDSP_MIXER";
    case FDSP_INPUT_PROCESSOR:
      return "FDSP_INPUT_PROCESSOR";
    case FDSP_MIX_PROCESSOR:
      return "FDSP_MIX_PROCESSOR";
    case FDSP_DYNAMICS_PROCESSOR:
      return "FDSP_DYNAMICS_PROCESSOR";
    case FDSP_DELAY_UNIT:
      return "FDSP_DELAY_UNIT";
    case FDSP_DELAY_UNIT_INIT_SEQUENCE:
      return "FDSP_DELAY_UNIT_INIT_SEQUENCE";
    case FDSP_MONITOR_PROCESSOR:
      return "FDSP_MONITOR_PROCESSOR";
    case FDSP_MIX_2_PROCESSOR:
      return "FDSP_MIX_2_PROCESSOR";
  }
  ERR_TRACE("Unknown FPGAProcessor");
  return "Unknown";
}
