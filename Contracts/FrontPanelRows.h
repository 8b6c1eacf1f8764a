#pragma once
// The unit's front panel (32- and 16-channel units) as clients address it.
//   "Unit Front Panel": 4096 up, 4097 down, 4098 select, 4099 + k soft key k (8 keys),
//     4107 + k LED colour, 4115 the screen's upper half, 4116 the screen (or its lower
//     half), 4117 + k / 4125 + k / 4133 + k / 4141 + k / 4149 + k press, release, hold,
//     double-press and LED settings of key k
//   "Unit Front Panel Up|Down|Select Switch", "Unit Front Panel LED %02d": 4096 its state
//   "Unit Front Panel Brightness": 4096 screen, 4097 LED, 4098 backlight, 4099 auto dim,
//     4100 auto-dim time, 4101 / 4102 / 4103 dimmed screen, LED, backlight
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"
#include "VIDurTypes.h"

struct sFrontPanelRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::UNIT_FRONT_PANEL;
  static constexpr int SOFT_KEYS = 8;
  enum eParameter : VX_NET_DATA_SCALE {
    M_UP = PARAMETER_BASE,
    M_DOWN = PARAMETER_BASE + 1,
    M_SELECT = PARAMETER_BASE + 2,
    M_SOFT_KEY = PARAMETER_BASE + 3,  // + key
    M_LED_COLOUR = M_SOFT_KEY + SOFT_KEYS,
    M_SCREEN_UPPER_HALF = M_LED_COLOUR + SOFT_KEYS,
    M_SCREEN = M_SCREEN_UPPER_HALF + 1,
    M_PRESS_SETTING = M_SCREEN + 1,
    M_RELEASE_SETTING = M_PRESS_SETTING + SOFT_KEYS,
    M_HOLD_SETTING = M_RELEASE_SETTING + SOFT_KEYS,
    M_DOUBLE_PRESS_SETTING = M_HOLD_SETTING + SOFT_KEYS,
    M_LED_SETTING = M_DOUBLE_PRESS_SETTING + SOFT_KEYS,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = M_LED_SETTING + SOFT_KEYS - PARAMETER_BASE;
  // The state of a switch or an LED of the panel.
  static constexpr VX_NET_DATA_SCALE M_STATE = PARAMETER_BASE;
};

struct sFrontPanelBrightnessRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::UNIT_FRONT_PANEL_BRIGHTNESS;
  enum eParameter : VX_NET_DATA_SCALE {
    M_SCREEN = PARAMETER_BASE,
    M_LED = PARAMETER_BASE + 1,
    M_BACKLIGHT = PARAMETER_BASE + 2,
    M_AUTO_DIM = PARAMETER_BASE + 3,
    M_AUTO_DIM_TIME = PARAMETER_BASE + 4,
    M_DIMMED_SCREEN = PARAMETER_BASE + 5,
    M_DIMMED_LED = PARAMETER_BASE + 6,
    M_DIMMED_BACKLIGHT = PARAMETER_BASE + 7,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 8;
};

namespace nFrontPanelRows {

typedef sFrontPanelBrightnessRows B;
constexpr sParameterRow LevelRow(VX_NET_DATA_SCALE method) {
  return sParameterRow{method, 1, int(method), 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE};
}
// The levels a client shows and the auto-dim switch (the auto-dim time is not shown).
constexpr sContractRow BRIGHTNESS_ROWS[] = {
    {"screen", LevelRow(B::M_SCREEN)},
    {"led", LevelRow(B::M_LED)},
    {"backlight", LevelRow(B::M_BACKLIGHT)},
    {"autoDim", ParameterRow(B::M_AUTO_DIM, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
    {"dimmedScreen", LevelRow(B::M_DIMMED_SCREEN)},
    {"dimmedLed", LevelRow(B::M_DIMMED_LED)},
    {"dimmedBacklight", LevelRow(B::M_DIMMED_BACKLIGHT)},
};
constexpr sObjectContract BRIGHTNESS =
    ObjectContract("frontPanelBrightness", B::OBJECT_NAME, B::NUMBER_OF_PARAMETERS, BRIGHTNESS_ROWS);

}  // namespace nFrontPanelRows
