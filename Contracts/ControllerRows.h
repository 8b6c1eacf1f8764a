#pragma once
// An IP controller's manager ("KP6 Manager %02d" and the others) as clients address it:
// the controller's name and network settings, then its brightness, layer, dimming,
// identify and key switches.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sControllerManagerRows {
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_UNIT_NAME = PARAMETER_BASE,
    PARAMETER_NETWORK_SETTINGS = PARAMETER_BASE + 1,
    PARAMETER_BRIGHTNESS_KEY = PARAMETER_BASE + 3,
    PARAMETER_BRIGHTNESS_VALUE = PARAMETER_BASE + 4,
    PARAMETER_BRIGHTNESS_LEVEL = PARAMETER_BASE + 5,
    PARAMETER_LAYER = PARAMETER_BASE + 6,
    PARAMETER_AUTOMATIC_DIMMING = PARAMETER_BASE + 7,
    PARAMETER_IDENTIFY = PARAMETER_BASE + 8,
    PARAMETER_KEY_DISABLED = PARAMETER_BASE + 9,
  };
};
