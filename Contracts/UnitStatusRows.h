#pragma once
// Unit-wide settings and states the unit page shows, as clients address them:
// "Delay Settings" (the units delays are shown in, the speed-of-sound temperature) and
// "Unit PSU Status Monitor" (each supply's state) and "AEC Controller" (whether the
// expansion module runs as an echo canceller).
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sDelaySettingsRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::DELAY_SETTINGS;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_INPUT_UNITS = PARAMETER_BASE,
    METHOD_ZONE_UNITS = PARAMETER_BASE + 1,
    METHOD_XOVER_UNITS = PARAMETER_BASE + 2,
    METHOD_TEMPERATURE = PARAMETER_BASE + 3,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  // The temperature word a client offers (gain-code scale, as the unit keeps it).
  static constexpr SLONG TEMPERATURE_MINIMUM = 0x6C00;
  static constexpr SLONG TEMPERATURE_MAXIMUM = 0xA800;
  static constexpr SLONG TEMPERATURE_DEFAULT = 0x9400;
};

struct sPSUStatusRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PSU_STATUS_MONITOR;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_PSU_1 = PARAMETER_BASE, METHOD_PSU_2 = PARAMETER_BASE + 1 };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 2;
};

struct sAECControllerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::AEC_CONTROLLER;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_EXPANDER_MODE = PARAMETER_BASE };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1;
};

namespace nUnitStatusRows {

typedef sDelaySettingsRows D;
constexpr sContractRow DELAY_ROWS[] = {
    {"inputUnits", ParameterRow(D::METHOD_INPUT_UNITS, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
    {"zoneUnits", ParameterRow(D::METHOD_ZONE_UNITS, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
    {"xoverUnits", ParameterRow(D::METHOD_XOVER_UNITS, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
    {"temperature", sParameterRow{D::METHOD_TEMPERATURE, 1, int(D::METHOD_TEMPERATURE), 0, 0, 0, 2, PARAMETER_UWORD,
                                  PARAMETER_SETTABLE, D::TEMPERATURE_MINIMUM, D::TEMPERATURE_MAXIMUM,
                                  D::TEMPERATURE_DEFAULT, TEXT_NONE}},
};
constexpr sObjectContract DELAY_CONTRACT =
    ObjectContract("delaySettings", D::OBJECT_NAME, D::NUMBER_OF_PARAMETERS, DELAY_ROWS);

constexpr sContractRow PSU_ROWS[] = {
    {"psu1", ParameterRow(sPSUStatusRows::METHOD_PSU_1, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
    {"psu2", ParameterRow(sPSUStatusRows::METHOD_PSU_2, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract PSU_CONTRACT =
    ObjectContract("psuStatus", sPSUStatusRows::OBJECT_NAME, sPSUStatusRows::NUMBER_OF_PARAMETERS, PSU_ROWS);

constexpr sContractRow AEC_ROWS[] = {
    {"expanderMode",
     ParameterRow(sAECControllerRows::METHOD_EXPANDER_MODE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract AEC_CONTRACT = ObjectContract("aecController", sAECControllerRows::OBJECT_NAME,
                                                        sAECControllerRows::NUMBER_OF_PARAMETERS, AEC_ROWS);

}  // namespace nUnitStatusRows
