#pragma once
// Programs the two FPGAs of the 64-channel board at start-up through the controller's
// SPI: the mix FPGA, then (only when it succeeded) the expander-port FPGA. Both share
// the PROG_B register on chip select 1 and the INIT/DONE register on chip select 2.
#include "DSP/HardwareDriverBases.h"

class cVeltroFPGAProgramming {
public:
  enum eResult : UBYTE { PROGRAMMED = 0, MIX_FPGA_FAILED = 2, QW_FPGA_FAILED = 3 };

  static const UBYTE* const mVeltroFPGAImage;
  static const ULONG VELTRO_FPGA_IMAGE_SIZE;
  static const UBYTE* const mQWFPGAImage;
  static const ULONG QW_FPGA_IMAGE_SIZE;

  explicit cVeltroFPGAProgramming(cSPIMasterBase* spi);

  UBYTE GetResult() const { return mResult; }

private:
  UBYTE mResult;
};
