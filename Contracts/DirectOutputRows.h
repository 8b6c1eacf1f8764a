#pragma once
// Direct outputs as clients see them.
//
// "Direct Output, Input Channel %02d":
//   4096 source point (UBYTE)  4097 trim (gain code)  4098 follow fader  4099 follow mute
//   4100 follow total          4101 total input gain (gain code, from "Mixer" 0x70C0 + ch)
//   256  fader gain (gain code, from "Mixer" 0x7000 + ch)  257 mute (from "Mixer" 0x7080 + ch)
//   status block: [UBYTE version 1, SWORD trim]
// "Global Direct Outputs":
//   4096 source point  4097 follow fader  4098 follow mute  4099 follow total
//   status block: [UBYTE version 1, source point, follow fader, follow mute, follow total, 0]
#include "ObjectNames.h"
#include "ParameterObject.h"

// Tap of the input chain that feeds the direct outputs.
enum eInputChannelSourcePoint : ULONG {
  INPUT_POINT_POST_TRIM = 0,
  INPUT_POINT_POST_GATE = 2,
  INPUT_POINT_INSERT_1_RETURN = 3,
  INPUT_POINT_POST_PEQ = 4,
  INPUT_POINT_POST_COMPRESSOR = 5,
  INPUT_POINT_INSERT_2_RETURN = 6,
  INPUT_POINT_POST_DELAY = 7,
};

struct sDirectOutputRows {
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 6;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_FADER_GAIN = 256,
    METHOD_MUTE = 257,
    METHOD_SOURCE_POINT = 4096,
    METHOD_TRIM = 4097,
    METHOD_FOLLOW_FADER = 4098,
    METHOD_FOLLOW_MUTE = 4099,
    METHOD_FOLLOW_TOTAL = 4100,
    METHOD_TOTAL_GAIN = 4101,
  };
};

struct sGlobalDirectOutputRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::GLOBAL_DIRECT_OUTPUTS;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 4;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_SOURCE_POINT = 4096,
    METHOD_FOLLOW_FADER = 4097,
    METHOD_FOLLOW_MUTE = 4098,
    METHOD_FOLLOW_TOTAL = 4099,
  };
  static constexpr ULONG DEFAULT_SOURCE_POINT = INPUT_POINT_POST_GATE;
};

namespace nDirectOutputRows {

constexpr UBYTE RECALLABLE = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
typedef sDirectOutputRows O;
typedef sGlobalDirectOutputRows G;

constexpr sParameterRow OUTPUT_ROWS[] = {
    ParameterRow(O::METHOD_FADER_GAIN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_MUTE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_SOURCE_POINT, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_TRIM, 2, PARAMETER_UWORD, RECALLABLE),
    ParameterRow(O::METHOD_FOLLOW_FADER, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_FOLLOW_MUTE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_FOLLOW_TOTAL, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(O::METHOD_TOTAL_GAIN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE),
};

constexpr sParameterRow GLOBAL_ROWS[] = {
    ParameterRow(G::METHOD_SOURCE_POINT, 1, PARAMETER_UBYTE, RECALLABLE),
    ParameterRow(G::METHOD_FOLLOW_FADER, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(G::METHOD_FOLLOW_MUTE, 1, PARAMETER_BOOL, RECALLABLE),
    ParameterRow(G::METHOD_FOLLOW_TOTAL, 1, PARAMETER_BOOL, RECALLABLE),
};

}  // namespace nDirectOutputRows
