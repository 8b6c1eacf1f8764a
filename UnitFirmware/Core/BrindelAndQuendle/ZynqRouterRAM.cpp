/*
 * Writes the router's three tables into FPGA memory through three separately mapped windows. Each
 * Write method picks its window and size and leaves the bounds check and the store to Store, so a
 * bad index is dropped there.
 */
#include "ZynqRouterRAM.h"

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"

cZynqRouterRAM::cZynqRouterRAM(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(&mapper),
      mChannelMapRAM(mapper.MapMemory(CHANNEL_MAP_ADDRESS, CHANNEL_MAP_SIZE)),
      mSequenceRAM(mapper.MapMemory(SEQUENCE_ADDRESS, SEQUENCE_SIZE)),
      mCoeffRAM(mapper.MapMemory(COEFFICIENTS_ADDRESS, COEFFICIENTS_SIZE)) {}

cZynqRouterRAM::~cZynqRouterRAM() {
  if (mCoeffRAM) mMemoryMapper->UnMapMemory(mCoeffRAM, COEFFICIENTS_ADDRESS, COEFFICIENTS_SIZE);
  if (mSequenceRAM) mMemoryMapper->UnMapMemory(mSequenceRAM, SEQUENCE_ADDRESS, SEQUENCE_SIZE);
  if (mChannelMapRAM) mMemoryMapper->UnMapMemory(mChannelMapRAM, CHANNEL_MAP_ADDRESS, CHANNEL_MAP_SIZE);
}

void cZynqRouterRAM::Store(volatile void* window, ULONG size, UWORD index, ULONG value) {
  // Word index covers bytes index * 8 to index * 8 + 7. For the 4304-byte coefficient window the
  // last index is 537, as 537 * 8 + 8 = 4304.
  if (!window || ULONG(index) * 8 + 8 > size) return;
  HwWrite64(HwAt(window, size_t(index) * 8), value);
}

void cZynqRouterRAM::WriteSequenceWord(UWORD position, UWORD word) { Store(mSequenceRAM, SEQUENCE_SIZE, position, word); }

void cZynqRouterRAM::WriteMapWord(UWORD position, ULONG word) { Store(mChannelMapRAM, CHANNEL_MAP_SIZE, position, word); }

void cZynqRouterRAM::WriteCoefficient(UWORD index, ULONG coefficient) {
  Store(mCoeffRAM, COEFFICIENTS_SIZE, index, coefficient);
}
