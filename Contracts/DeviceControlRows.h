#pragma once
// "Device Control %02d" as clients address it: status, variables, configuration, logging
// and the active switches from 4096, then one parameter per variable.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sDeviceControlRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::DEVICE_CONTROL;
  enum eMethod : VX_NET_DATA_SCALE {
    PARAMETER_STATUS = PARAMETER_BASE,
    PARAMETER_ALL_VARS = PARAMETER_BASE + 1,
    PARAMETER_CONFIG = PARAMETER_BASE + 2,
    PARAMETER_CONFIG_ERROR = PARAMETER_BASE + 3,
    PARAMETER_LOGGING_ACTIVE = PARAMETER_BASE + 4,
    PARAMETER_LOGGING_OUTPUT = PARAMETER_BASE + 5,
    PARAMETER_ACTIVE = PARAMETER_BASE + 6,
    PARAMETER_ACTIVE_OFFLINE = PARAMETER_BASE + 7,
    PARAMETER_VAR_BASE = PARAMETER_BASE + 8,
  };
  static constexpr int VARIABLES = 128;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = PARAMETER_VAR_BASE - PARAMETER_BASE + VARIABLES;
};
