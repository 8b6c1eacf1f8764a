/*
 * Turns DSP program, microcode and coefficient writes into byte frames for chip select 10, using a
 * table that gives each processor its command bytes and program memory. A frame starts with a
 * command byte and a zero; loads and microcode then carry a 16-bit address, high byte first.
 * Coefficient writes are taken from the per-processor rings and sent under mDSPLock. All transfers
 * share mConfig, which is write-only except during a read-back, so a read-back must not overlap
 * another transfer on the same object.
 */
#include "USBDriverFDSP.h"

#include <mutex>
#include <vector>

#include "Trace.h"

namespace {
// Indexed by eFPGAProcessors, so the row order must follow that enumeration. The delay unit's
// initial sequence starts where its program ends: 0x8000 plus 1472 words is 0x85C0.
// LoadDSPProgramCode and SendAtomicTransaction refuse a processor whose command byte is zero.
const cUSBDriverFDSP::sProcessorMap PROCESSOR_MAPS[NUMBER_OF_FPGA_PROCESSORS] = {
    {0x15, 0x01, 0x0F, 0x8000, 1024},  // mixer
    {0x75, 0x65, 0x6F, 0x8000, 512},   // input processor
    {0x95, 0x85, 0x8F, 0x8000, 512},   // mix processor
    {0xB5, 0xA5, 0xAF, 0x8000, 512},   // dynamics processor
    {0x55, 0x00, 0x4F, 0x8000, 1472},  // delay unit
    {0x55, 0x00, 0x00, 0x85C0, 64},    // delay unit initial sequence
    {0xD5, 0xC5, 0xCF, 0x8000, 512},   // monitor processor
    {0x00, 0x00, 0x00, 0x0000, 0},     // second mix processor: none here
};

void PutBE32(std::vector<UBYTE>& out, ULONG value) {
  out.push_back(UBYTE(value >> 24));
  out.push_back(UBYTE(value >> 16));
  out.push_back(UBYTE(value >> 8));
  out.push_back(UBYTE(value));
}
}  // namespace

// Out-of-range values get the all-zero last row, so the reference is valid for any input and the
// NO_COMMAND tests reject them.
const cUSBDriverFDSP::sProcessorMap& cUSBDriverFDSP::ProcessorMap(eFPGAProcessors processor) {
  return PROCESSOR_MAPS[IsValidProcessor(processor) ? processor : FDSP_MIX_2_PROCESSOR];
}

cUSBDriverFDSP::cUSBDriverFDSP(cSPIMasterBase* spi)
    : mSPI(spi), mConfig{false, false, 48000, false, true, false, SPI_CS_10} {}

cUSBDriverFDSP::~cUSBDriverFDSP() = default;

void cUSBDriverFDSP::Send(UBYTE* data, ULONG length) {
  if (mSPI) mSPI->SPITransaction(mConfig, data, length);
}

void cUSBDriverFDSP::TickEvent() {
  while (CheckDSPCommandBuffers()) {
  }
}

void cUSBDriverFDSP::LoadDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  const sProcessorMap& map = ProcessorMap(processor);
  if (map.mProgramCommand == NO_COMMAND) {
    ERR_TRACE("Unhandled FPGAProcessor = %d", int(processor));
    return;
  }
  if (!program) {
    ERR_TRACE("Pointer to the program code for the mixer must be passed into LoadDSPProgramCode");
    return;
  }
  std::vector<UBYTE> frame;
  // Each word goes out as its low 48 bits, high byte first, so a full frame is 4 + 84 * 6 = 508
  // bytes. The mixer's 1024 words take thirteen frames, the second addressed 0x8054 and the last
  // holding 16 words.
  for (int first = 0; first < map.mProgramWords; first += PROGRAM_FRAME_WORDS) {
    const int words = std::min(PROGRAM_FRAME_WORDS, map.mProgramWords - first);
    const UWORD address = UWORD(map.mProgramAddress + first);
    frame.assign({map.mProgramCommand, 0x00, UBYTE(address >> 8), UBYTE(address)});
    for (int k = 0; k < words; ++k)
      for (int shift = 40; shift >= 0; shift -= 8) frame.push_back(UBYTE(program[first + k] >> shift));
    Send(frame.data(), ULONG(frame.size()));
  }
}

bool cUSBDriverFDSP::CheckDSPProgramCode(eFPGAProcessors processor, const ULONGLONG* program) {
  if (!IsValidProcessor(processor) || processor == FDSP_MIX_2_PROCESSOR) {
    ERR_TRACE("Unhandled FPGAProcessor = %d", int(processor));
    return false;
  }
  if (processor != FDSP_DELAY_UNIT && processor != FDSP_DELAY_UNIT_INIT_SEQUENCE) {
    ERR_TRACE("Selected FPGAProcessor %d does not support read back", int(processor));
    return false;
  }
  if (!program) {
    ERR_TRACE("Pointer to the program code for the mixer must be passed into LoadDSPProgramCode");
    return false;
  }
  const sProcessorMap& map = ProcessorMap(processor);
  std::vector<UBYTE> frame;
  for (int first = 0; first < map.mProgramWords; first += READBACK_FRAME_WORDS) {
    const int words = std::min(READBACK_FRAME_WORDS, map.mProgramWords - first);
    const UWORD address = UWORD(map.mProgramAddress + first);
    // Nine bytes per word plus six: 56 words make 510 bytes, which fits one 512-byte SPI part. The
    // buffer is both request and reply.
    frame.assign(size_t(9 * words + 6), 0);
    frame[0] = READBACK_COMMAND;
    frame[2] = UBYTE(address >> 8);
    frame[3] = UBYTE(address);
    mConfig.mWriteOnly = false;
    if (mSPI) mSPI->SPITransaction(mConfig, frame.data(), ULONG(frame.size()));
    // Restored before the comparison, since a mismatch returns early and later writes would
    // otherwise ask for replies nobody reads.
    mConfig.mWriteOnly = true;
    for (int k = 0; k < words; ++k) {
      ULONGLONG word = 0;
      // Word k occupies bytes 9k + 5 to 9k + 10, so word 1 is in 14 to 19. Only 48 bits are
      // compared; a program word with higher bits set never matches.
      for (int i = 0; i < 6; ++i) word = word << 8 | frame[size_t(9 * k + 5 + i)];
      if (word != program[first + k]) return false;
    }
  }
  return true;
}

void cUSBDriverFDSP::WriteMixerMicroCode() {
  UBYTE frame[4 + sizeof(FDSP_MIXER_MICROCODE)] = {ProcessorMap(FDSP_MIXER).mMicrocodeCommand, 0x00, 0xC0, 0x00};
  for (size_t i = 0; i < sizeof(FDSP_MIXER_MICROCODE); ++i) frame[4 + i] = FDSP_MIXER_MICROCODE[i];
  Send(frame, sizeof(frame));
}

void cUSBDriverFDSP::WriteAudioProcessorMicroCode(eFPGAProcessors processor) {
  if (processor != FDSP_INPUT_PROCESSOR && processor != FDSP_MIX_PROCESSOR && processor != FDSP_DYNAMICS_PROCESSOR &&
      processor != FDSP_MONITOR_PROCESSOR) {
    ERR_TRACE("Unhandled Audio FPGAProcessor = %d", int(processor));
    return;
  }
  std::vector<UBYTE> frame{ProcessorMap(processor).mMicrocodeCommand, 0x00, 0xC0, 0x00};
  for (UWORD word : FDSP_AUDIO_PROC_MICROCODE) {
    frame.push_back(UBYTE(word >> 8));
    frame.push_back(UBYTE(word));
  }
  Send(frame.data(), ULONG(frame.size()));
}

void cUSBDriverFDSP::SendAtomicTransaction(eFPGAProcessors processor) {
  const sProcessorMap& map = ProcessorMap(processor);
  if (map.mWriteCommand == NO_COMMAND) {
    ERR_TRACE("Unhandled command buffer, FPGAProcessor =  %d", int(processor));
    return;
  }
  std::lock_guard<QRecursiveMutex> locker(mDSPLock);
  cFDSPCommandBuffer* ring = mBuffers[processor].get();
  std::vector<UBYTE> frame{map.mWriteCommand, 0x00};
  // The limit is tested before a command is taken, and a command is never split. With 480 payload
  // bytes queued another still goes in; one of five values (six bytes each) fills the frame to
  // 512.
  while (ring->BufferNotEmpty() && frame.size() - 2 <= WRITE_FILL_LIMIT) {
    const sFDSPCommand& command = ring->GetOutFDSPCommand();
    for (UBYTE i = 0; i < command.mCount; ++i) {
      const UWORD address = UWORD(command.mAddress + i);
      frame.push_back(UBYTE(address >> 8));
      frame.push_back(UBYTE(address));
      PutBE32(frame, command.mData[i]);
    }
    ring->OutFDSPCommandSent();
  }
  Send(frame.data(), ULONG(frame.size()));
}
