#pragma once
// "Metering Sources" as clients address it: the unit's levels (1/256 dB, big-endian
// SWORDs) in five blocks, published once per router tick while enabled.
//   4096 UBYTE: 0 stops publishing, anything else starts it
//   4097 10n bytes: per input I1..I5 >> 6          4098 8n bytes: I6, I7 >> 6, I8, I9 >> 8
//   4099 20m bytes: per mix M0..M7 >> 6, M8, M9 >> 8
//   4103 140 bytes: 8 utility >> 8, 31 + 31 analyser >> 6
//   4104 96 bytes: 48 echo-canceller meters >> 8 (only with the echo-canceller controller)
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sMeteringSourcesRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::METERING_SOURCES;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 9;
  enum eParameter : VX_NET_DATA_SCALE {
    ENABLE = PARAMETER_BASE,
    INPUT_BLOCK_1 = PARAMETER_BASE + 1,
    INPUT_BLOCK_2 = PARAMETER_BASE + 2,
    MIX_BLOCK = PARAMETER_BASE + 3,
    MONITOR_BLOCK = PARAMETER_BASE + 7,
    AEC_BLOCK = PARAMETER_BASE + 8,
  };
  static constexpr VX_NET_DATA_SCALE MONITOR_BLOCK_LENGTH = 140;
  static constexpr VX_NET_DATA_SCALE AEC_BLOCK_LENGTH = 96;
};
