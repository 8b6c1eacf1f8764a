/*
 * Fixes the object names, method numbers and parameter counts by which clients reach the unit's
 * clock settings and its time servers.
 */
#pragma once
// "Date Time Manager" and "NTP Servers" as clients address them.
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sDateTimeRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::DATE_TIME_MANAGER;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_SET_DATE_TIME = NON_PARAMETER_BASE,
    METHOD_GET_DATE_TIME = NON_PARAMETER_BASE + 1,
    METHOD_TOP_LEVEL_TIME_ZONES = NON_PARAMETER_BASE + 2,
    METHOD_NEXT_LEVEL_TIME_ZONES = NON_PARAMETER_BASE + 3,
    METHOD_FORCE_NTP_ATTEMPT = NON_PARAMETER_BASE + 4,
    // Requests count up from NON_PARAMETER_BASE and parameters from PARAMETER_BASE, two separate
    // ranges.
    PARAMETER_NTP_ENABLED = PARAMETER_BASE,
    PARAMETER_TIME_ZONE = PARAMETER_BASE + 1,
    PARAMETER_NTP_STATUS = PARAMETER_BASE + 2,
  };
  // Counts the PARAMETER_ entries alone, not the five requests, so it must grow with them.
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
};

// Three server slots in one text parameter of 768 bytes.
struct sNtpServersRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::NTP_SERVERS;
  enum eMethod : VX_NET_DATA_SCALE { PARAMETER_SERVERS = PARAMETER_BASE };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1;
  static constexpr int SERVERS_LENGTH = 768;
};
