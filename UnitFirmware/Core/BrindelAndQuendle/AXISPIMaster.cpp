/*
 * Runs SPI transfers through a memory-mapped controller that exchanges its bytes with the program
 * by way of two mapped buffers. SPITransaction checks the request, turns the configuration into
 * register values and calls DoTransaction until a try succeeds or the tries run out, resetting the
 * controller after each failure. DoTransaction fills the transmit buffer, programs the registers,
 * pulses the start bit and copies received bytes back over the caller's data. One mutex covers all
 * the tries, so a second caller waits until the first has finished or given up.
 */
#include "AXISPIMaster.h"

#include <chrono>
#include <thread>

#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "Trace.h"

cAXISPIMaster::cAXISPIMaster(cLinuxMemoryMapper& mapper)
    : mMemoryMapper(&mapper),
      mRegisters(mapper.MapMemory(REGISTERS_ADDRESS, REGISTERS_SIZE)),
      mBuffers(mapper.MapMemory(BUFFERS_ADDRESS, BUFFERS_SIZE)),
      mTransmitBuffer(nullptr),
      mReceiveBuffer(nullptr) {
  // Without its buffers the controller is as good as absent.
  if (!mRegisters || !mBuffers) return;
  mTransmitBuffer = HwAt(mBuffers, TRANSMIT_BUFFER_ADDRESS - BUFFERS_ADDRESS);
  mReceiveBuffer = HwAt(mBuffers, RECEIVE_BUFFER_ADDRESS - BUFFERS_ADDRESS);
  // The controller is given the buffers' board addresses, while the program reaches the same
  // buffers through the mapped pointers.
  WriteRegister(REG_TRANSMIT_ADDRESS, TRANSMIT_BUFFER_ADDRESS);
  WriteRegister(REG_RECEIVE_ADDRESS, RECEIVE_BUFFER_ADDRESS);
}

cAXISPIMaster::~cAXISPIMaster() {
  if (mBuffers) mMemoryMapper->UnMapMemory(mBuffers, BUFFERS_ADDRESS, BUFFERS_SIZE);
  if (mRegisters) mMemoryMapper->UnMapMemory(mRegisters, REGISTERS_ADDRESS, REGISTERS_SIZE);
}

void cAXISPIMaster::WriteRegister(ULONG offset, ULONG value) { HwWrite32(HwAt(mRegisters, offset), value); }

void cAXISPIMaster::Reset() {
  if (mRegisters) WriteRegister(REG_CONTROL, CONTROL_RESET);
}

ULONG cAXISPIMaster::ConfigRegTranslation(const sSPIConfig& config) {
  return CONTROL_START | (config.mReadOnly ? CONTROL_READ_ONLY : 0u) | (config.mWriteOnly ? CONTROL_WRITE_ONLY : 0u) |
         (config.mModeA ? CONTROL_MODE_A : 0u) | (config.mModeB ? CONTROL_MODE_B : 0u);
}

// The bounds are strict and each is about half the one before, with a larger select for a lower
// clock: 25000 gives 3, 10000 gives 4, and 1562 or less gives 7.
ULONG cAXISPIMaster::ClockFreqSelectTranslation(UWORD clockKHz) {
  if (clockKHz > 25000) return 2;
  if (clockKHz > 12500) return 3;
  if (clockKHz > 6250) return 4;
  if (clockKHz > 3125) return 5;
  if (clockKHz > 1562) return 6;
  return 7;
}

// Each known select clears one bit of the mask, and the bit does not follow the select's number:
// SPI_CS_0 clears bit 4 and SPI_CS_8 clears bit 10. An invalid select clears none.
ULONG cAXISPIMaster::ChipSelectTranslation(eSPIChipSelect chipSelect) {
  switch (chipSelect) {
    case SPI_CS_0:
      return 0xFFFFFFEF;
    case SPI_CS_5:
      return 0xFFFFFFFE;
    case SPI_CS_6:
      return 0xFFFFFFFB;
    case SPI_CS_7:
      return 0xFFFFFFFD;
    case SPI_CS_8:
      return 0xFFFFFBFF;
    case SPI_CS_9:
      return 0xFFFFFDFF;
    default:
      ERR_TRACE("Invalid Chip Select");
      return 0xFFFFFFFF;
  }
}

void cAXISPIMaster::SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) {
  if (!mRegisters || !mBuffers) return;
  if (length > TRANSMIT_BUFFER_BYTES) {
    ERR_TRACE("Too much data for Tx buffer size");
    return;
  }
  // A write-only transfer is not bound by the receive buffer, since nothing is copied back from
  // it.
  if (length > RECEIVE_BUFFER_BYTES && !config.mWriteOnly) {
    ERR_TRACE("Too much data for Rx buffer size");
    return;
  }
  if (config.mDeferredRead) {
    ERR_TRACE("AXI SPI doesn't support deferred reads");
    return;
  }
  if (length > 0 && !data) return;
  const ULONG control = ConfigRegTranslation(config);
  const ULONG clockSelect = ClockFreqSelectTranslation(config.mClockKHz);
  const ULONG mask = ChipSelectTranslation(config.mChipSelect);

  // The syscall and tick threads share the controller: one whole transaction at a time.
  std::lock_guard<std::mutex> lock(mTransactionLock);
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    // The caller's data is overwritten only by a try that succeeds, so each retry sends the
    // original bytes.
    if (DoTransaction(control, data, length, clockSelect, mask, 4)) return;
    Reset();
  }
  ERR_TRACE("AXI SPI Transaction failed after 5 attempts");
}

bool cAXISPIMaster::WaitWhileBusy() {
  // The polls span 200 ms however much longer than 5 us each sleep really takes.
  const std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(BUSY_POLLS * BUSY_POLL_MICROSECONDS);
  for (int poll = 0; poll < BUSY_POLLS; ++poll) {
    // Bit 0 of the status is the busy flag. It is read before the clock is checked, so a sleep
    // that overruns the deadline is still followed by one more read unless the polls are used up.
    if ((HwRead32(HwAt(mRegisters, REG_STATUS)) & 1u) == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::microseconds(BUSY_POLL_MICROSECONDS));
  }
  return false;
}

bool cAXISPIMaster::DoTransaction(ULONG control, UBYTE* data, ULONG length, ULONG clockSelect, ULONG chipSelectMask,
                                  ULONG register0C) {
  if (!WaitWhileBusy()) return false;
  if (!(control & CONTROL_READ_ONLY) && length > 0) HwCopyToDevice(mTransmitBuffer, data, length);
  WriteRegister(REG_LENGTH, length);
  WriteRegister(REG_CLOCK_SELECT, clockSelect);
  WriteRegister(REG_CHIP_SELECT_MASK, chipSelectMask);
  WriteRegister(REG_0C, register0C);
  // The data, length, clock and chip select must be in place before this store sets the start bit.
  // The next store clears that bit again and keeps the mode bits.
  WriteRegister(REG_CONTROL, control | CONTROL_START);
  WriteRegister(REG_CONTROL, control & ~ULONG(CONTROL_START));
  if (!WaitWhileBusy()) return false;
  if (!(control & CONTROL_WRITE_ONLY) && length > 0) HwCopyFromDevice(data, mReceiveBuffer, length);
  return true;
}
