/*
 * Hands each status colour to the base class first, then to the front panel if there is one.
 */
#include "RGBLEDDriverBrindel.h"

#include "FrontPanel.h"

cRGBLEDDriverBrindel::cRGBLEDDriverBrindel(cFrontPanel* frontPanel) : mFrontPanel(frontPanel) {}

void cRGBLEDDriverBrindel::SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) {
  cRGBLEDDriver::SetRGBLED(red, green, blue);
  if (mFrontPanel) mFrontPanel->SetRGBLED(red, green, blue);
}
