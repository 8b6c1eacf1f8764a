#pragma once
// "Audio Clock Source" and "PLL Locked" as clients address them:
//   "Audio Clock Source" 4096 clock source (UBYTE: 0 internal, 1 I/O port, 2 Orvix; above 2
//   refused), 4097 high-jitter mode (one byte, anything but 0 is on);
//   "PLL Locked" 4096 (one byte, 1 while the PLL is locked; read-only).
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

struct sClockSourceRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::AUDIO_CLOCK_SOURCE;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_CLOCK_SOURCE = PARAMETER_BASE,
    METHOD_HIGH_JITTER_MODE = PARAMETER_BASE + 1,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 2;
  static constexpr UBYTE HIGHEST_SOURCE = 2;
};

struct sPLLLockedRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PLL_LOCKED;
  enum eMethod : VX_NET_DATA_SCALE { METHOD_LOCKED = PARAMETER_BASE };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1;
};

namespace nClockSourceRows {

typedef sClockSourceRows C;
// The unit's table; a client offers the three sources.
constexpr sParameterRow ROWS[] = {
    sParameterRow{C::METHOD_CLOCK_SOURCE, 1, int(C::METHOD_CLOCK_SOURCE), 0, 0, 0, 1, PARAMETER_UBYTE,
                  PARAMETER_SETTABLE, 0, C::HIGHEST_SOURCE, 0, TEXT_NONE},
    ParameterRow(C::METHOD_HIGH_JITTER_MODE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
constexpr sContractRow NAMED_ROWS[] = {{"source", ROWS[0]}, {"highJitter", ROWS[1]}};
constexpr sObjectContract CONTRACT =
    ObjectContract("clockSource", C::OBJECT_NAME, C::NUMBER_OF_PARAMETERS, NAMED_ROWS);

constexpr sContractRow PLL_ROWS[] = {
    {"locked", ParameterRow(sPLLLockedRows::METHOD_LOCKED, 1, PARAMETER_BOOL, 0)},
};
constexpr sObjectContract PLL_CONTRACT =
    ObjectContract("pllLocked", sPLLLockedRows::OBJECT_NAME, sPLLLockedRows::NUMBER_OF_PARAMETERS, PLL_ROWS);

}  // namespace nClockSourceRows
