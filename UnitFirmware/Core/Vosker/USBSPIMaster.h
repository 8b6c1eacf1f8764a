#pragma once
// SPI and port pins of the 64-channel board through its board controller: an SPI
// transaction is a command-2 frame (first 512 bytes) and command-3 frames (the rest);
// hardware GPIO identifiers map to controller port pins (commands 10 and 11).
#include "DSP/HardwareDriverBases.h"

class cUSBLinkStream;
class cUSBManager;

class cUSBSPIMaster : public cSPIMasterBase {
public:
  static constexpr ULONG PART_BYTES = 512;
  static constexpr UWORD FLAG_MODE_A = 0x8000;
  static constexpr UWORD FLAG_MODE_B = 0x4000;
  static constexpr UWORD FLAG_WRITE_ONLY = 0x0100;

  // link may be null (no device): every transaction does nothing.
  explicit cUSBSPIMaster(cUSBLinkStream* link);
  ~cUSBSPIMaster() override;

  void SPITransaction(sSPIConfig& config, UBYTE* data, ULONG length) override;
  void SPIDeferredRead(sSPIConfig& config, UBYTE* data, ULONG length) override;
  void SPIMultipartStartTransaction(sSPIConfig& config, UBYTE* data, ULONG totalLength, UWORD partLength);
  void SPIMultipartDataTransaction(const UBYTE* data, UWORD length);

  static UBYTE TranslateSPI_CS(eSPIChipSelect chipSelect);
  static UWORD ClockDividerBits(UWORD clockKHz);
  static UWORD SPIFlags(const sSPIConfig& config);
  // Bytes the controller answers to a part of this length (4 fewer on chip select 10).
  static ULONG ReplyLength(const sSPIConfig& config, ULONG partLength);

private:
  cUSBLinkStream* mFile;
};

class cUSBHWGPIODriver : public cHWGPIODriverBase {
public:
  // Drives the default output states.
  explicit cUSBHWGPIODriver(cUSBManager* manager);
  ~cUSBHWGPIODriver() override;

  bool GetGPIState(eHWGPIOIdents ident) override;
  void SetGPOState(eHWGPIOIdents ident, bool state) override;

  // Controller pin of an identifier; 0 (traced) for one the board does not have.
  static UBYTE GetGPIOFromIdent(eHWGPIOIdents ident);
  // The identifier of a controller pin; false for a pin no identifier uses.
  static bool GetIdentFromGPIO(UBYTE pin, eHWGPIOIdents& ident);

private:
  cUSBManager* mManager;
};
