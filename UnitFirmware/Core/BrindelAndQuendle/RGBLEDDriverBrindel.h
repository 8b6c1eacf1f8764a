#pragma once
// Status LED of the 32/16-channel unit: the colour goes to the front panel, which shows it
// (null: none).
#include "Board/RGBLEDDriver.h"

class cFrontPanel;

class cRGBLEDDriverBrindel : public cRGBLEDDriver {
public:
  explicit cRGBLEDDriverBrindel(cFrontPanel* frontPanel);
  void SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) override;

private:
  cFrontPanel* mFrontPanel;
};
