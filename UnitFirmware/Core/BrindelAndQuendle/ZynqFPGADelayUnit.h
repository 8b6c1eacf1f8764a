#pragma once
// Delay amounts and high-speed link presence of the 32/16-channel unit, both written
// straight into their FPGA registers.
#include "DSP/HardwareDriverBases.h"

class cLinuxMemoryMapper;

// Delay-amount memory: 64 words of 64 bits. Delay lines 0-31 use words 0-31, lines
// 64-95 words 32-63; other lines have no word.
class cZynqFPGADelayUnit : public cFPGADelayUnitBase {
public:
  static const ULONG DELAY_MEMORY = 0x80300000;
  static const ULONG DELAY_MEMORY_BYTES = 512;

  explicit cZynqFPGADelayUnit(cLinuxMemoryMapper& mapper);
  ~cZynqFPGADelayUnit() override;

  // Word of a delay line, -1 for none.
  static int WordOfLine(UWORD delayLine);
  // Stored as amount + 1, except 0xFFFF which is stored as it is.
  void WriteDelayAmount(UWORD delayLine, ULONG amount) override;

private:
  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mDelayRAM;
};

// Link-status register: bit 0 Port B card present, bit 1 expander present. Written on
// the tick after a presence changed.
class cBrindelMixFPGAHSLinkStatusDriver : public cMixFPGAHSLinkStatusDriverBase {
public:
  static const ULONG LINK_STATUS_REGISTER = 0x80100000;

  explicit cBrindelMixFPGAHSLinkStatusDriver(cLinuxMemoryMapper& mapper);
  ~cBrindelMixFPGAHSLinkStatusDriver() override;

  void TickEvent() override;

private:
  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mRegisters;
  ULONG mSize;
};
