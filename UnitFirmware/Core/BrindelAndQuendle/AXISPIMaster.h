#pragma once
// SPI master of the 32/16-channel unit: a controller in the FPGA with its registers at
// 0x81000000 and two transfer buffers in DDR memory (transmit 0x20000000, receive
// 0x20400000). A transaction copies the bytes out, programs the controller, waits for
// busy to clear and copies the answer back over the caller's bytes. Up to five tries,
// with a controller reset after each failure; one transaction at a time.
#include <mutex>

#include "DSP/HardwareDriverBases.h"

class cLinuxMemoryMapper;

class cAXISPIMaster : public cSPIMasterBase {
public:
  static constexpr ULONG REGISTERS_ADDRESS = 0x81000000;
  static constexpr ULONG REGISTERS_SIZE = 40;
  static constexpr ULONG BUFFERS_ADDRESS = 0x20000000;
  static constexpr ULONG BUFFERS_SIZE = 0x400200;
  static constexpr ULONG TRANSMIT_BUFFER_ADDRESS = 0x20000000;
  static constexpr ULONG RECEIVE_BUFFER_ADDRESS = 0x20400000;
  static constexpr ULONG TRANSMIT_BUFFER_BYTES = 0x400000;
  static constexpr ULONG RECEIVE_BUFFER_BYTES = 0x200;
  static constexpr int TRIES = 5;
  static constexpr int BUSY_POLLS = 40000;
  static constexpr int BUSY_POLL_MICROSECONDS = 5;

  // Register offsets and control bits.
  enum : ULONG {
    REG_CLOCK_SELECT = 0x00,
    REG_LENGTH = 0x04,
    REG_CONTROL = 0x08,
    REG_0C = 0x0C,
    REG_TRANSMIT_ADDRESS = 0x10,
    REG_RECEIVE_ADDRESS = 0x14,
    REG_STATUS = 0x18,
    REG_CHIP_SELECT_MASK = 0x1C,
  };
  enum : ULONG {
    CONTROL_START = 1u << 1,
    CONTROL_READ_ONLY = 1u << 3,
    CONTROL_WRITE_ONLY = 1u << 4,
    CONTROL_MODE_A = 1u << 5,
    CONTROL_MODE_B = 1u << 6,
    CONTROL_RESET = 0x80,
  };

  explicit cAXISPIMaster(cLinuxMemoryMapper& mapper);
  ~cAXISPIMaster() override;
  cAXISPIMaster(const cAXISPIMaster&) = delete;
  cAXISPIMaster& operator=(const cAXISPIMaster&) = delete;

  void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) override;
  void Reset();

  // The control word: the start bit with the mode bits of the configuration.
  static ULONG ConfigRegTranslation(const sSPIConfig& config);
  static ULONG ClockFreqSelectTranslation(UWORD clockKHz);
  // 0xFFFFFFFF (traced) for a chip select the controller has no line for.
  static ULONG ChipSelectTranslation(eSPIChipSelect chipSelect);

private:
  // One try; false when busy does not clear.
  bool DoTransaction(ULONG control, UBYTE* data, ULONG length, ULONG clockSelect, ULONG chipSelectMask,
                     ULONG register0C);
  bool WaitWhileBusy();
  void WriteRegister(ULONG offset, ULONG value);

  cLinuxMemoryMapper* mMemoryMapper;
  volatile void* mRegisters;
  volatile void* mBuffers;
  volatile void* mTransmitBuffer;
  volatile void* mReceiveBuffer;
  std::mutex mTransactionLock;
};
