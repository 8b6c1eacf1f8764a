#pragma once
// An analogue input socket ("Analogue Input %02d" of the unit, its option card or its
// expander) as clients address it:
//   4097 gain with compensation (gain code)    4098 gain without compensation (gain code)
//   4099 phantom power (UBYTE)                 4100 pad (UBYTE)
//   4101 compensation delta (SWORD, 1/256 dB, outgoing only)
//   256  status with the compensation delta
#include "ParameterObject.h"

struct sAnalogueInputRows {
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 6;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_GAIN = PARAMETER_BASE + 1,
    METHOD_GAIN_NO_COMPENSATION = PARAMETER_BASE + 2,
    METHOD_PHANTOM_POWER = PARAMETER_BASE + 3,
    METHOD_PAD = PARAMETER_BASE + 4,
    METHOD_COMPENSATION_DELTA = PARAMETER_BASE + 5,
    METHOD_SET_STATUS_WITH_DELTA = 256,
  };
};
