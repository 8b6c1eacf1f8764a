/*
 * Writes delay amounts and link presence into FPGA memory, each class mapping its own window and
 * writing nothing when that failed.
 */
#include "ZynqFPGADelayUnit.h"

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"

cZynqFPGADelayUnit::cZynqFPGADelayUnit(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(mapper), mDelayRAM(mapper.MapMemory(DELAY_MEMORY, DELAY_MEMORY_BYTES)) {}

cZynqFPGADelayUnit::~cZynqFPGADelayUnit() {
  if (mDelayRAM) mMemoryMapper.UnMapMemory(mDelayRAM, DELAY_MEMORY, DELAY_MEMORY_BYTES);
}

int cZynqFPGADelayUnit::WordOfLine(UWORD delayLine) {
  if (delayLine < 32) return delayLine;
  if (delayLine >= 64 && delayLine < 96) return 32 + (delayLine - 64);
  return -1;
}

void cZynqFPGADelayUnit::WriteDelayAmount(UWORD delayLine, ULONG amount) {
  if (!mDelayRAM) return;
  const int word = WordOfLine(delayLine);
  if (word < 0) return;
  // 100 is stored as 101; 0xFFFF is kept, and 0xFFFE also ends up as 0xFFFF.
  const ULONG value = amount == 0xFFFF ? amount : amount + 1;
  HwWrite64(HwAt(mDelayRAM, 8 * size_t(word)), value);
}

cBrindelMixFPGAHSLinkStatusDriver::cBrindelMixFPGAHSLinkStatusDriver(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(mapper), mRegisters(nullptr), mSize(ULONG(mapper.GetPageSize())) {
  mRegisters = mapper.MapMemory(LINK_STATUS_REGISTER, mSize);
}

cBrindelMixFPGAHSLinkStatusDriver::~cBrindelMixFPGAHSLinkStatusDriver() {
  if (mRegisters) mMemoryMapper.UnMapMemory(mRegisters, LINK_STATUS_REGISTER, mSize);
}

void cBrindelMixFPGAHSLinkStatusDriver::TickEvent() {
  // Without registers mChanged stays set; otherwise one store carries both flags, 3 when both are
  // present.
  if (!mChanged || !mRegisters) return;
  HwWrite32(mRegisters, (mPortBPresent ? 1u : 0u) | (mExpanderPresent ? 2u : 0u));
  mChanged = false;
}
