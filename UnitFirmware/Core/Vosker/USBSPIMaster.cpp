/*
 * Packs SPI transactions and port-pin accesses into frames for the board controller.
 * SPITransaction sends a start frame with chip select, flags and total length, then data frames
 * for the rest; a reply overwrites the start of the caller's buffer, or waits in the link until
 * SPIDeferredRead. Pin calls go through cUSBManager, which takes the link lock. The SPI side takes
 * none, so its caller must keep other link traffic out of a transaction.
 */
#include "USBSPIMaster.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Trace.h"
#include "USBManager.h"

namespace {
struct sIdentPin {
  eHWGPIOIdents mIdent;
  UBYTE mPin;
};
const sIdentPin IDENT_PINS[] = {
    {HW_GPIO_0, 73},  {HW_GPIO_1, 17},  {HW_GPIO_2, 11},  {HW_GPIO_3, 56},  {HW_GPIO_4, 77},  {HW_GPIO_16, 27},
    {HW_GPIO_17, 32}, {HW_GPIO_18, 88}, {HW_GPIO_19, 89}, {HW_GPIO_20, 90}, {HW_GPIO_21, 72}, {HW_GPIO_22, 76},
};
// The chip-select number is the index, so the order is fixed.
const UBYTE CS_PINS[] = {58, 34, 15, 14, 9, 40, 83, 41, 18, 44, 95, 43, 10};
}  // namespace

cUSBSPIMaster::cUSBSPIMaster(cUSBLinkStream* link) : mFile(link) {}

cUSBSPIMaster::~cUSBSPIMaster() = default;

UBYTE cUSBSPIMaster::TranslateSPI_CS(eSPIChipSelect chipSelect) {
  if (chipSelect < sizeof(CS_PINS)) return CS_PINS[chipSelect];
  ERR_TRACE("Undefined CS translation!");
  return CS_PINS[0];
}

// Picks the highest threshold the requested clock reaches: 20000 kHz gets 0x0800, the 16000 step.
// The result uses bits 10 to 12, clear of the FLAG_ bits.
UWORD cUSBSPIMaster::ClockDividerBits(UWORD clockKHz) {
  if (clockKHz >= 48000) return 0x0000;
  if (clockKHz >= 32000) return 0x0400;
  if (clockKHz >= 16000) return 0x0800;
  if (clockKHz >= 9600) return 0x0C00;
  if (clockKHz >= 4800) return 0x1000;
  if (clockKHz >= 3000) return 0x1400;
  if (clockKHz >= 2000) return 0x1800;
  return 0x1C00;
}

UWORD cUSBSPIMaster::SPIFlags(const sSPIConfig& config) {
  UWORD flags = ClockDividerBits(config.mClockKHz);
  if (config.mModeA) flags |= FLAG_MODE_A;
  if (config.mModeB) flags |= FLAG_MODE_B;
  if (config.mWriteOnly) flags |= FLAG_WRITE_ONLY;
  return flags;
}

ULONG cUSBSPIMaster::ReplyLength(const sSPIConfig& config, ULONG partLength) {
  if (config.mChipSelect != SPI_CS_10) return partLength;
  // A part of 510 bytes yields 506; the test keeps a part shorter than 4 from wrapping below zero.
  return partLength > 4 ? partLength - 4 : 0;
}

void cUSBSPIMaster::SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) {
  if (!mFile || length == 0) return;
  const UWORD first = UWORD(std::min(length, PART_BYTES));
  SPIMultipartStartTransaction(config, data, length, first);
  for (ULONG done = first; done < length;) {
    const UWORD part = UWORD(std::min(length - done, PART_BYTES));
    SPIMultipartDataTransaction(data + done, part);
    done += part;
  }
}

void cUSBSPIMaster::SPIMultipartStartTransaction(sSPIConfig& config, UBYTE* data, ULONG totalLength,
                                                 UWORD partLength) {
  if (!mFile) return;
  partLength = UWORD(std::min<ULONG>(partLength, PART_BYTES));
  const ULONG frameLength = ULONG(partLength) + 10;
  const UWORD flags = SPIFlags(config);
  std::vector<UBYTE> frame{UBYTE(frameLength >> 8), UBYTE(frameLength), 0x02,
                           UBYTE(totalLength >> 24), UBYTE(totalLength >> 16), UBYTE(totalLength >> 8),
                           UBYTE(totalLength), TranslateSPI_CS(config.mChipSelect), UBYTE(flags >> 8), UBYTE(flags)};
  frame.insert(frame.end(), data, data + partLength);
  // The controller answers every part that is not write-only; a deferred answer is read later.
  const ULONG reply = config.mWriteOnly ? 0 : ReplyLength(config, partLength);
  if (!mFile->Send(frame.data(), frame.size(), reply)) ERR_TRACE("Error Tx File");
  // A deferred reply stays queued in the link and must be collected by SPIDeferredRead before any
  // later reply is received.
  if (config.mWriteOnly || config.mDeferredRead || reply == 0) return;
  // No failure is returned: a missed reply shows only as zeros in the buffer.
  mFile->Receive(data, reply);
}

// A data frame names neither chip select nor flags, so it has to follow its start frame.
void cUSBSPIMaster::SPIMultipartDataTransaction(const UBYTE* data, UWORD length) {
  if (!mFile) return;
  const ULONG frameLength = ULONG(length) + 4;
  std::vector<UBYTE> frame{UBYTE(frameLength >> 8), UBYTE(frameLength), 0x03, 0x00};
  frame.insert(frame.end(), data, data + length);
  if (!mFile->Send(frame.data(), frame.size(), 0)) ERR_TRACE("Error Tx File");
}

// The length is that of the original transaction, not of the reply, so that ReplyLength gives the
// count queued then.
void cUSBSPIMaster::SPIDeferredRead(sSPIConfig& config, UBYTE* data, ULONG length) {
  if (!mFile) return;
  const ULONG reply = ReplyLength(config, length);
  if (reply > 0) mFile->Receive(data, reply);
}

// Done in the constructor body, when mManager is set and virtual calls reach this class's
// overrides.
cUSBHWGPIODriver::cUSBHWGPIODriver(cUSBManager* manager) : mManager(manager) { SetupGPODefaultStates(); }

cUSBHWGPIODriver::~cUSBHWGPIODriver() = default;

UBYTE cUSBHWGPIODriver::GetGPIOFromIdent(eHWGPIOIdents ident) {
  for (const sIdentPin& entry : IDENT_PINS)
    if (entry.mIdent == ident) return entry.mPin;
  ERR_TRACE("No GPIO with that Ident");
  return 0;
}

// The output argument is left untouched when the pin is not in the table.
bool cUSBHWGPIODriver::GetIdentFromGPIO(UBYTE pin, eHWGPIOIdents& ident) {
  for (const sIdentPin& entry : IDENT_PINS)
    if (entry.mPin == pin) {
      ident = entry.mIdent;
      return true;
    }
  return false;
}

bool cUSBHWGPIODriver::GetGPIState(eHWGPIOIdents ident) {
  return mManager ? mManager->USBGetPortPin(GetGPIOFromIdent(ident)) : false;
}

void cUSBHWGPIODriver::SetGPOState(eHWGPIOIdents ident, bool state) {
  if (mManager) mManager->USBSetPortPin(GetGPIOFromIdent(ident), state);
}
