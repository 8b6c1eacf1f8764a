#pragma once
// Identity of the module in the expansion slot and the echo-canceller card's operating
// mode, shared by the module, the card driver, the channel mapper and the card objects.
#include "VIDurTypes.h"

// Low six bits of the byte read from the slot; another value is kept as read.
enum eExpansionModuleType : UBYTE {
  EXPANSION_MODULE_AEC16 = 1,
  EXPANSION_MODULE_TEST = 33,
  EXPANSION_MODULE_NONE = 63,
};

// Mode of the echo-canceller card, as kept in the mode file and the flash marker.
enum eAEC16Mode : UBYTE {
  AEC16_MODE_DEFAULT = 0,  // no mode file
  AEC16_MODE_ECHO_CANCELLING = 25,
  AEC16_MODE_FEEDBACK_SUPPRESSION = 128,
  AEC16_MODE_THERMAL_STRESS = 254,  // DDR test and thermal stress: no image here
};
