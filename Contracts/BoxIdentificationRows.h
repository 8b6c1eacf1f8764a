#pragma once
// "Box Identification" as a client addresses it before logging in: requests below the
// parameters, each answered to the asker.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sBoxIdentificationRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::BOX_IDENTIFICATION;
  enum eMethod : VX_NET_DATA_SCALE {
    M_GET_BOX_TYPE = NON_PARAMETER_BASE,
    M_GET_BOOT_STATUS = NON_PARAMETER_BASE + 1,
    M_GET_VERSION_STRING = NON_PARAMETER_BASE + 2,
    M_GET_UNIT_NAME = NON_PARAMETER_BASE + 3,
    M_SET_UNIT_NAME = NON_PARAMETER_BASE + 4,
    M_GET_NETWORK_SETTINGS = NON_PARAMETER_BASE + 5,
    M_SET_NETWORK_SETTINGS = NON_PARAMETER_BASE + 6,
    M_GET_LPC_VERSION = NON_PARAMETER_BASE + 7,
    M_SYNC = NON_PARAMETER_BASE + 8,
    M_GET_DIP_SWITCH_SETTINGS = NON_PARAMETER_BASE + 9,
    M_REBOOT = NON_PARAMETER_BASE + 10,
    M_GET_EXPANSION_MODULE_TYPE = NON_PARAMETER_BASE + 11,
    M_GET_IP_AND_MAC_ADDRESSES = NON_PARAMETER_BASE + 12,
    M_GET_EXPANSION_MODULE_MODE = NON_PARAMETER_BASE + 13,
  };
};
