#pragma once
// Board GPIO of the 32/16-channel unit: the processor-system GPIO block (one page at
// 0xE000A000), registers per bank b: output data 0x40 + 4b, input data 0x60 + 4b,
// direction 0x204 + 0x40b, output enable 0x208 + 0x40b. Board lines map to a bank and a
// bit by LINES; other lines are refused. Without the block reads give false and writes
// do nothing. Lines are set from several threads and banks share lines: every
// read-modify-write of a register and every output set-up holds the driver's lock.
#include <mutex>

#include "DSP/HardwareDriverBases.h"

class cLinuxMemoryMapper;

class cZynqPSGPIODriver : public cHWGPIODriverBase {
public:
  static const ULONG REGISTERS = 0xE000A000;
  struct sLine {
    ULONG mLine;
    UBYTE mBank;
    UBYTE mBit;
  };
  static constexpr int NUMBER_OF_LINES = 22;
  static const sLine LINES[NUMBER_OF_LINES];
  static ULONG OutputData(int bank) { return 0x40 + 4 * ULONG(bank); }
  static ULONG InputData(int bank) { return 0x60 + 4 * ULONG(bank); }
  static ULONG Direction(int bank) { return 0x204 + 0x40 * ULONG(bank); }
  static ULONG OutputEnable(int bank) { return 0x208 + 0x40 * ULONG(bank); }
  // The bank and bit of a line; null for a line the board does not have.
  static const sLine* Find(ULONG line);
  // The line on a bank's bit; false for a bit no line uses.
  static bool LineOfBit(int bank, int bit, ULONG& line);

  // Maps the block and powers the lines up.
  explicit cZynqPSGPIODriver(cLinuxMemoryMapper& mapper);
  ~cZynqPSGPIODriver() override;

  bool GetGPIState(eHWGPIOIdents ident) override;
  void SetGPOState(eHWGPIOIdents ident, bool state) override;

private:
  void SetupOutput(ULONG line);
  // With the lock held.
  void SetBit(ULONG offset, UBYTE bit, bool on);

  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mRegisters;
  ULONG mSize;
  std::mutex mLock;
};

// The option card's Ethernet port is switched by board line 6.
class cEthernetSwitchSetupBrindel : public cEthernetSwitchSetup {
public:
  explicit cEthernetSwitchSetupBrindel(cHWGPIODriverBase* gpio) : mGPIO(gpio) {}
  void SetPortEnabledState(bool enabled) override;

private:
  cHWGPIODriverBase* mGPIO;
};
