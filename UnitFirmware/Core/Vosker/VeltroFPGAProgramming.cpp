/*
 * Downloads two FPGA images one after the other from the constructor and keeps the outcome in
 * mResult. The result starts as PROGRAMMED and is overwritten at the first failure, which also
 * ends the sequence, so GetResult is final as soon as the object exists.
 */
#include "VeltroFPGAProgramming.h"

#include "DSP/FPGALoader.h"
#include "PlaceholderData.h"
#include "Trace.h"

const UBYTE* const cVeltroFPGAProgramming::mVeltroFPGAImage = gPlaceholderMixFPGAImage;
const ULONG cVeltroFPGAProgramming::VELTRO_FPGA_IMAGE_SIZE = PLACEHOLDER_MIX_FPGA_SIZE;
const UBYTE* const cVeltroFPGAProgramming::mQWFPGAImage = gPlaceholderExpanderFPGAImage;
const ULONG cVeltroFPGAProgramming::QW_FPGA_IMAGE_SIZE = PLACEHOLDER_EXPANDER_FPGA_SIZE;

// An image of any other length stops the build here instead of reaching the loader.
static_assert(PLACEHOLDER_MIX_FPGA_SIZE == 6692572, "mix FPGA image size");
static_assert(PLACEHOLDER_EXPANDER_FPGA_SIZE == 464752, "expander-port FPGA image size");

cVeltroFPGAProgramming::cVeltroFPGAProgramming(cSPIMasterBase* spi) : mResult(PROGRAMMED) {
  const cFPGALoader mix(spi, SPI_CS_3, mVeltroFPGAImage, VELTRO_FPGA_IMAGE_SIZE, SPI_CS_1, SPI_CS_2, 1, 2, 0x01, 0x01,
                        0x02, 0, 32000, 3000, 0xFF);
  if (!mix.GetResult()) {
    ERR_TRACE("Mix FPGA Programming failed");
    mResult = MIX_FPGA_FAILED;
    return;
  }
  const cFPGALoader expander(spi, SPI_CS_4, mQWFPGAImage, QW_FPGA_IMAGE_SIZE, SPI_CS_1, SPI_CS_2, 1, 2, 0x02, 0x04,
                             0x08, 0, 16000, 3000, 0xFF);
  if (!expander.GetResult()) {
    ERR_TRACE("QW FPGA Programming failed");
    mResult = QW_FPGA_FAILED;
  }
}
