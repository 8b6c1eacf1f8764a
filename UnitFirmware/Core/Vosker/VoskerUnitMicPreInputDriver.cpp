/*
 * Adds to the shared mic-pre driver a single SPI write that reports the board variant, chosen from
 * GetBoardIdentity().
 */
#include "VoskerUnitMicPreInputDriver.h"

// Keeps its own copy of the SPI pointer, which the destructor does not delete.
cVoskerUnitMicPreInputDriver::cVoskerUnitMicPreInputDriver(cSPIMasterBase* spi, cHWGPIODriverBase* gpio,
                                                           eZMXUnitType unitType)
    : cUnitMicPreInputDriver(spi, gpio, unitType), mBoardSPI(spi) {}

cVoskerUnitMicPreInputDriver::~cVoskerUnitMicPreInputDriver() = default;

void cVoskerUnitMicPreInputDriver::SetBoardVariant() {
  if (!mBoardSPI) return;
  UBYTE frame[5] = {0xE1, 0x00, 0x00, 0x03, UBYTE(GetBoardIdentity() == 1 ? 0 : 1)};
  cSPIMasterBase::sSPIConfig config{false, false, 48000, false, true, false, SPI_CS_10};
  mBoardSPI->SPITransaction(config, frame, sizeof(frame));
}
