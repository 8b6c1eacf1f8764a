#pragma once
// "Source Select Controller %02d" (one per zone) as clients address it, s a source 0-19:
//   4096 20 x [UBYTE enabled, UBYTE type (0 input, 1 group, 2 scene), UWORD number]
//   4097 + s on level (gain code)   4117 + s name (17 bytes)   4137 + s colour
//   4157 fade-in time   4158 fade-out time   4159 number in use (sent only)
//   4160 selected source   4161 scene number   4162 + s current level (gain code)
#include "ObjectNames.h"
#include "VIDurTypes.h"

struct sSourceSelectorRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::SOURCE_SELECT_CONTROLLER;
  static constexpr int SOURCES = 20;
  static constexpr int NAME_LENGTH = 16;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 86;
  enum eParameter : VX_NET_DATA_SCALE {
    METHOD_SOURCES = PARAMETER_BASE,
    METHOD_ON_LEVEL = METHOD_SOURCES + 1,
    METHOD_NAME = METHOD_ON_LEVEL + SOURCES,
    METHOD_COLOUR = METHOD_NAME + SOURCES,
    METHOD_FADE_IN = METHOD_COLOUR + SOURCES,
    METHOD_FADE_OUT = METHOD_FADE_IN + 1,
    METHOD_NUMBER_IN_USE = METHOD_FADE_OUT + 1,
    METHOD_SELECTED = METHOD_NUMBER_IN_USE + 1,
    METHOD_SCENE = METHOD_SELECTED + 1,
    METHOD_CURRENT_LEVEL = METHOD_SCENE + 1,
    METHOD_LAST = METHOD_CURRENT_LEVEL + SOURCES - 1,
  };
};
static_assert(sSourceSelectorRows::METHOD_LAST == PARAMETER_BASE + sSourceSelectorRows::NUMBER_OF_PARAMETERS - 1,
              "source selector layout");
