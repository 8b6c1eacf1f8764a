#pragma once
// The board's mic-pre driver: the shared driver plus the board-variant write to the mix
// FPGA.
#include "InputStages/UnitMicPreInputDriver.h"

class cVoskerUnitMicPreInputDriver : public cUnitMicPreInputDriver {
public:
  cVoskerUnitMicPreInputDriver(cSPIMasterBase* spi, cHWGPIODriverBase* gpio, eZMXUnitType unitType);
  ~cVoskerUnitMicPreInputDriver() override;

  // E1 00 00 03, then 0 on board 1 and 1 on any other, write-only on chip select 10.
  void SetBoardVariant();

private:
  cSPIMasterBase* mBoardSPI;
};
