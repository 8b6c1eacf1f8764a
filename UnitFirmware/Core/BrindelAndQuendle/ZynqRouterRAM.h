#pragma once
// The router tables of the 32/16-channel FPGA: channel map (0x80000000, 2048 words),
// sequence (0x80040000, 2048 words) and coefficients (0x80060000, 538 words), each word
// one 64-bit store with the value in the low half. A window that could not be mapped
// drops its writes; the others still work.
#include "Board/RouterDevice.h"

class cLinuxMemoryMapper;

class cZynqRouterRAM : public cRouterDevice {
public:
  static const ULONG CHANNEL_MAP_ADDRESS = 0x80000000;
  static const ULONG CHANNEL_MAP_SIZE = 0x4000;
  static const ULONG SEQUENCE_ADDRESS = 0x80040000;
  static const ULONG SEQUENCE_SIZE = 0x4000;
  static const ULONG COEFFICIENTS_ADDRESS = 0x80060000;
  static const ULONG COEFFICIENTS_SIZE = 4304;

  explicit cZynqRouterRAM(cLinuxMemoryMapper& mapper);
  ~cZynqRouterRAM() override;
  cZynqRouterRAM(const cZynqRouterRAM&) = delete;
  cZynqRouterRAM& operator=(const cZynqRouterRAM&) = delete;

  void WriteSequenceWord(UWORD position, UWORD word) override;
  void WriteMapWord(UWORD position, ULONG word) override;
  void WriteCoefficient(UWORD index, ULONG coefficient) override;

private:
  static void Store(volatile void* window, ULONG size, UWORD index, ULONG value);

  cLinuxMemoryMapper* mMemoryMapper;
  volatile void* mChannelMapRAM;
  volatile void* mSequenceRAM;
  volatile void* mCoeffRAM;
};
