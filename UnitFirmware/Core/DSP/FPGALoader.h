#pragma once
// Programs an FPGA over SPI in its constructor: PROG_B pulse, wait for INIT, the image
// in one transfer, then one DONE check. The caller reads the result.
#include "HardwareDriverBases.h"

class cFPGALoader {
public:
  static const int INIT_POLL_LIMIT = 100;

  cFPGALoader(cSPIMasterBase* spi, eSPIChipSelect dataChipSelect, const UBYTE* image, ULONG imageLength,
              eSPIChipSelect controlChipSelect, eSPIChipSelect statusChipSelect, UBYTE writeLength, UBYTE readLength,
              UBYTE progBMask, UBYTE initMask, UBYTE doneMask, UBYTE registerByte, UWORD dataClockKHz,
              UWORD controlClockKHz, UBYTE defaultOutputs);

  bool GetResult() const { return mResult; }

private:
  void WriteControl(UBYTE outputs);
  // One status read; returns the last byte received.
  UBYTE ReadStatus();

  cSPIMasterBase* mSPI;
  eSPIChipSelect mDataChipSelect;
  eSPIChipSelect mControlChipSelect;
  eSPIChipSelect mStatusChipSelect;
  UBYTE mWriteLength;
  UBYTE mReadLength;
  UBYTE mProgBMask;
  UBYTE mInitMask;
  UBYTE mDoneMask;
  UBYTE mRegisterByte;
  UWORD mDataClockKHz;
  UWORD mControlClockKHz;
  UBYTE mDefaultOutputs;
  bool mResult;
};

// Driver of the test expansion module: a write, a status check, a verdict write.
class cModMiniTestDriver {
public:
  explicit cModMiniTestDriver(cSPIMasterBase* spi);

  // One-byte transmit-only transfer at 1000 kHz.
  static void WriteMessage(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE value);
  // One-byte transfer on chip select 8 at 1000 kHz with the third mode byte set; true
  // when the low six bits of the answer are 0x21.
  static bool ReadStatusMessage(cSPIMasterBase* spi);

  bool Passed() const { return mPassed; }

private:
  bool mPassed;
};
