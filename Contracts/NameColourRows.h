#pragma once
// "Input Channel Name Colour Manager", "Zone Channel Name Colour Manager" and "Group Channel
// Name Colour Manager" as clients address them, for a manager of count channels:
//   4096 + i          name of channel i (16 characters, NUL padded)
//   4096 + count + i  colour index of channel i (UBYTE)
#include "ParameterObject.h"

namespace nNameColourRows {

constexpr VX_NET_DATA_SCALE NAME_BASE = PARAMETER_BASE;
constexpr int INPUTS = 64;
constexpr int ZONES = 64;
constexpr int GROUPS = 32;

constexpr VX_NET_DATA_SCALE ColourBase(int count) { return NAME_BASE + VX_NET_DATA_SCALE(count); }

constexpr VX_NET_DATA_SCALE INPUT_COLOUR_BASE = ColourBase(INPUTS);
constexpr VX_NET_DATA_SCALE ZONE_COLOUR_BASE = ColourBase(ZONES);
constexpr VX_NET_DATA_SCALE GROUP_COLOUR_BASE = ColourBase(GROUPS);

}  // namespace nNameColourRows
