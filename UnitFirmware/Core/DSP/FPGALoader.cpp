/*
 * Brings an FPGA up over SPI and runs a short check of a test module, both entirely inside
 * constructors, so an object holds only the outcome afterwards. The loader's control writes and
 * status reads use separate chip selects but share one register byte and one set of default
 * outputs. With no SPI master, nothing is sent and the result stays false.
 */
#include "FPGALoader.h"

#include <vector>

#include "Trace.h"

cFPGALoader::cFPGALoader(cSPIMasterBase* spi, eSPIChipSelect dataChipSelect, const UBYTE* image, ULONG imageLength,
                         eSPIChipSelect controlChipSelect, eSPIChipSelect statusChipSelect, UBYTE writeLength,
                         UBYTE readLength, UBYTE progBMask, UBYTE initMask, UBYTE doneMask, UBYTE registerByte,
                         UWORD dataClockKHz, UWORD controlClockKHz, UBYTE defaultOutputs)
    : mSPI(spi),
      mDataChipSelect(dataChipSelect),
      mControlChipSelect(controlChipSelect),
      mStatusChipSelect(statusChipSelect),
      mWriteLength(writeLength),
      mReadLength(readLength),
      mProgBMask(progBMask),
      mInitMask(initMask),
      mDoneMask(doneMask),
      mRegisterByte(registerByte),
      mDataClockKHz(dataClockKHz),
      mControlClockKHz(controlClockKHz),
      mDefaultOutputs(defaultOutputs),
      mResult(false) {
  if (!mSPI) return;
  // The pulse clears the PROG_B bits and then restores the defaults, so the defaults must include
  // those bits to release the line. With defaults 0x07 and mask 0x02 the writes are 0x05, then
  // 0x07.
  WriteControl(UBYTE(mDefaultOutputs & ~mProgBMask));
  WriteControl(mDefaultOutputs);
  // The wait is bounded by a number of reads, not by time. The image is sent even if INIT never
  // shows, and the DONE check alone decides the result.
  for (int polls = 0; polls < INIT_POLL_LIMIT; ++polls)
    if (ReadStatus() & mInitMask) break;
  // Write-only: the master reads the image and writes nothing back, so it goes out in place.
  const bool hasImage = image && imageLength > 0;
  cSPIMasterBase::sSPIConfig config{false, false, mDataClockKHz, false, true, false, mDataChipSelect};
  mSPI->SPITransaction(config, hasImage ? const_cast<UBYTE*>(image) : nullptr, hasImage ? imageLength : 0);
  mResult = (ReadStatus() & mDoneMask) != 0;
}

void cFPGALoader::WriteControl(UBYTE outputs) {
  if (mWriteLength == 0) return;
  std::vector<UBYTE> buffer(mWriteLength, 0);
  buffer[0] = mRegisterByte;
  // The outputs go in the last byte, with zeros between. At a write length of 1 they replace the
  // register byte.
  buffer[mWriteLength - 1] = outputs;
  cSPIMasterBase::sSPIConfig config{false, false, mControlClockKHz, false, true, false, mControlChipSelect};
  mSPI->SPITransaction(config, buffer.data(), mWriteLength);
}

UBYTE cFPGALoader::ReadStatus() {
  if (mReadLength == 0) return 0;
  // The buffer takes the longer of both lengths because the outputs byte is placed by the write
  // length, while the transfer runs for the read length only.
  const size_t size = mReadLength > mWriteLength ? mReadLength : mWriteLength;
  std::vector<UBYTE> buffer(size, 0);
  buffer[0] = mRegisterByte;
  if (mWriteLength > 0) buffer[mWriteLength - 1] = mDefaultOutputs;
  cSPIMasterBase::sSPIConfig config{false, false, mControlClockKHz, false, false, false, mStatusChipSelect};
  mSPI->SPITransaction(config, buffer.data(), mReadLength);
  return buffer[mReadLength - 1];
}

// --- Test module

cModMiniTestDriver::cModMiniTestDriver(cSPIMasterBase* spi) : mPassed(false) {
  if (!spi) return;
  WriteMessage(spi, SPI_CS_9, 54);
  mPassed = ReadStatusMessage(spi);
  WriteMessage(spi, SPI_CS_8, mPassed ? 27 : 0);
}

void cModMiniTestDriver::WriteMessage(cSPIMasterBase* spi, eSPIChipSelect chipSelect, UBYTE value) {
  if (!spi) return;
  UBYTE data = value;
  cSPIMasterBase::sSPIConfig config{false, false, 1000, false, true, false, chipSelect};
  spi->SPITransaction(config, &data, 1);
}

bool cModMiniTestDriver::ReadStatusMessage(cSPIMasterBase* spi) {
  if (!spi) return false;
  UBYTE data = 0;
  cSPIMasterBase::sSPIConfig config{false, false, 1000, true, false, false, SPI_CS_8};
  spi->SPITransaction(config, &data, 1);
  // The top two bits are ignored, so 0x21, 0x61 and 0xE1 all pass.
  return (data & 0x3F) == 0x21;
}
