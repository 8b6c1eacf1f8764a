#pragma once
// The front panel of the 32/16-channel unit as far as the unit object and the status LED
// call it; it shows nothing yet.
#include "VIDurTypes.h"

class cFrontPanel {
public:
  virtual ~cFrontPanel() {}
  // The status LED colour for the diagnostics screen.
  virtual void SetRGBLED(UBYTE red, UBYTE green, UBYTE blue) {
    (void)red;
    (void)green;
    (void)blue;
  }
  virtual void NewMixerConfiguration() {}
};
