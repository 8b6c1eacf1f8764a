#pragma once
// Unit objects of the tools page, as clients address them:
//   "Chromatic Meter" 4096 + s threshold of step s (gain code), 4101 + s colour of step s
//   (3 bytes: red, green, blue), 4106 + s intensity mode of step s (UBYTE), 4111 the colour
//   shown at present (3 bytes, informed only); 256 takes a level (SWORD, 1/256 dB); 12
//   loads the defaults.
//   "Signal Generator %02d" (01 to 08) 4096 type (UBYTE: 0 sine, 1 white, 2 pink, 3
//   band-pass noise), 4097 frequency code, 4098 gain code, 4099 mute (UBYTE).
//   "Monitor Manager" 4096 source (bytes), 4097 level (gain code), 4098 mute.
// Ranges a client offers are its own: the unit takes any code.
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sChromaticMeterRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::CHROMATIC_METER;
  static constexpr int STEPS = 5;
  enum eMethod : VX_NET_DATA_SCALE {
    M_METER_LEVEL = 256,
    METHOD_THRESHOLD = PARAMETER_BASE,
    METHOD_COLOUR = PARAMETER_BASE + 5,
    METHOD_MODE = PARAMETER_BASE + 10,
    METHOD_COLOUR_OUT = PARAMETER_BASE + 15,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 16;
  static constexpr int COLOUR_BYTES = 3;
  // A client's threshold range: -68 dB to -3 dB.
  static constexpr UWORD THRESHOLD_MIN = 0x3C00;
  static constexpr UWORD THRESHOLD_MAX = 0x7D00;
};

struct sSignalGeneratorRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::SIGNAL_GENERATOR;
  static constexpr int GENERATORS = 8;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_TYPE = PARAMETER_BASE,
    METHOD_FREQUENCY = PARAMETER_BASE + 1,
    METHOD_GAIN = PARAMETER_BASE + 2,
    METHOD_MUTE = PARAMETER_BASE + 3,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  // A client's ranges: 20 Hz to 20 kHz, -72 dB to +18 dB.
  static constexpr UWORD FREQUENCY_MIN = 10699;
  static constexpr UWORD FREQUENCY_MAX = 56622;
  static constexpr UWORD GAIN_MIN = 0x3800;
  static constexpr UWORD GAIN_MAX = 0x9200;
};

struct sMonitorManagerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::MONITOR_MANAGER;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_SOURCE = PARAMETER_BASE,
    METHOD_LEVEL = PARAMETER_BASE + 1,
    METHOD_MUTE = PARAMETER_BASE + 2,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 3;
  // A client's level range: -60 dB to +10 dB.
  static constexpr UWORD LEVEL_MIN = 0x4400;
  static constexpr UWORD LEVEL_MAX = 0x8A00;
};

namespace nToolsRows {

// The unit's tables.
constexpr sParameterRow CHROMATIC_METER_ROWS[] = {
    sParameterRow{sChromaticMeterRows::METHOD_THRESHOLD, sChromaticMeterRows::STEPS,
                  sChromaticMeterRows::METHOD_THRESHOLD, 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE},
    sParameterRow{sChromaticMeterRows::METHOD_COLOUR, sChromaticMeterRows::STEPS, sChromaticMeterRows::METHOD_COLOUR, 0,
                  0, 0, sChromaticMeterRows::COLOUR_BYTES, PARAMETER_BYTES, PARAMETER_SETTABLE},
    sParameterRow{sChromaticMeterRows::METHOD_MODE, sChromaticMeterRows::STEPS, sChromaticMeterRows::METHOD_MODE, 0, 0,
                  0, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE},
};
constexpr UBYTE SIGNAL_GENERATOR_FLAGS = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
constexpr sParameterRow SIGNAL_GENERATOR_ROWS[] = {
    ParameterRow(sSignalGeneratorRows::METHOD_TYPE, 1, PARAMETER_UBYTE, SIGNAL_GENERATOR_FLAGS),
    ParameterRow(sSignalGeneratorRows::METHOD_FREQUENCY, 2, PARAMETER_UWORD, SIGNAL_GENERATOR_FLAGS),
    ParameterRow(sSignalGeneratorRows::METHOD_GAIN, 2, PARAMETER_UWORD, SIGNAL_GENERATOR_FLAGS),
    ParameterRow(sSignalGeneratorRows::METHOD_MUTE, 1, PARAMETER_UBYTE, SIGNAL_GENERATOR_FLAGS),
};
constexpr sParameterRow MONITOR_MANAGER_ROWS[] = {
    ParameterRow(sMonitorManagerRows::METHOD_SOURCE, 1, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(sMonitorManagerRows::METHOD_LEVEL, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(sMonitorManagerRows::METHOD_MUTE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};

}  // namespace nToolsRows
