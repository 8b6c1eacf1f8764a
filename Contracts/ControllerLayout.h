#pragma once
// Where the parameters of the unit's controller objects fall, as the unit lays them out and
// clients link to them:
//   - a wall controller's manager ("KP6 Manager %02d", "KP8 …", "KP1 …", "KP4 …"): after
//     the fixed parameters of sControllerManagerRows come blocks of states, values, ranges
//     and the per-layer settings, each block right after the one before;
//   - a GPIO box's manager ("KPGPIO Manager %02d") and the unit's "GPIO Manager": input and
//     output states, then the press, release and output settings and the static-on flags;
//   - the "level Sensing Soft Switch Manager": press, release and LED settings, then states.
#include "ControllerRows.h"
#include "VIDurTypes.h"

namespace nControllerLayout {

struct sDimensions {
  int mContinuous;
  int mScreens;
  int mKeys;
  int mLEDs;
  int mLayers;
  int mPushSwitches;
};

// The wall-controller models.
constexpr sDimensions KP6 = {12, 6, 19, 19, 6, 6};
constexpr sDimensions KP8 = {8, 8, 23, 23, 6, 0};
constexpr sDimensions KP1 = {2, 1, 0, 0, 1, 1};
constexpr sDimensions KP4 = {0, 0, 4, 4, 1, 0};

enum eBlock {
  BLOCK_KEY_STATES,
  BLOCK_LED_STATES,
  BLOCK_PUSH_STATES,
  BLOCK_LATCHING_STATES,
  BLOCK_VALUES,
  BLOCK_RESERVED,
  BLOCK_RANGES,
  BLOCK_PRESS_SETTINGS,
  BLOCK_RELEASE_SETTINGS,
  BLOCK_LED_SETTINGS,
  BLOCK_CONTROLLER_SETTINGS,
  NUMBER_OF_BLOCKS,
};

constexpr VX_NET_DATA_SCALE FIRST_BLOCK_METHOD = sControllerManagerRows::PARAMETER_KEY_DISABLED + 1;

// Whether a block holds one item per layer and item.
constexpr bool IsPerLayer(eBlock block) { return block >= BLOCK_PRESS_SETTINGS; }

// Items of a block (all layers); 0 where the model has none.
constexpr int BlockSize(const sDimensions& d, eBlock block) {
  switch (block) {
    case BLOCK_KEY_STATES:
      return d.mKeys;
    case BLOCK_LED_STATES:
      return d.mLEDs;
    case BLOCK_PUSH_STATES:
    case BLOCK_LATCHING_STATES:
      return d.mPushSwitches;
    case BLOCK_VALUES:
    case BLOCK_RESERVED:
    case BLOCK_RANGES:
      return d.mContinuous;
    case BLOCK_PRESS_SETTINGS:
    case BLOCK_RELEASE_SETTINGS:
      return d.mLayers * d.mKeys;
    case BLOCK_LED_SETTINGS:
      return d.mLayers * d.mLEDs;
    case BLOCK_CONTROLLER_SETTINGS:
      return d.mLayers * d.mContinuous;
    default:
      return 0;
  }
}

// Items per layer of a per-layer block.
constexpr int PerLayer(const sDimensions& d, eBlock block) {
  return block == BLOCK_LED_SETTINGS ? d.mLEDs : block == BLOCK_CONTROLLER_SETTINGS ? d.mContinuous : d.mKeys;
}

// The first method of a block; 0 where the model has none.
constexpr VX_NET_DATA_SCALE FirstMethod(const sDimensions& d, eBlock block) {
  if (BlockSize(d, block) == 0) return 0;
  VX_NET_DATA_SCALE method = FIRST_BLOCK_METHOD;
  for (int b = 0; b < block; ++b) method += VX_NET_DATA_SCALE(BlockSize(d, eBlock(b)));
  return method;
}

// The method of item n of a block (a per-layer block counts layer by layer).
constexpr VX_NET_DATA_SCALE Method(const sDimensions& d, eBlock block, int item) {
  return FirstMethod(d, block) + VX_NET_DATA_SCALE(item);
}

// The manager's parameter count (base and fixed parameters included).
constexpr VX_NET_DATA_SCALE ParameterCount(const sDimensions& d) {
  VX_NET_DATA_SCALE end = FIRST_BLOCK_METHOD;
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) end += VX_NET_DATA_SCALE(BlockSize(d, eBlock(b)));
  return end - PARAMETER_BASE;
}

// A bank of keys and outputs: io inputs used as keys, io outputs used as LEDs.
template <int tIO, VX_NET_DATA_SCALE tFirst>
struct tKeyBankRows {
  static constexpr int IO = tIO;
  enum eParameter : VX_NET_DATA_SCALE {
    PARAMETER_INPUT_STATES = tFirst,
    PARAMETER_OUTPUT_STATES = tFirst + tIO,
    PARAMETER_PRESS_SETTINGS = tFirst + 2 * tIO,
    PARAMETER_RELEASE_SETTINGS = tFirst + 3 * tIO,
    PARAMETER_OUTPUT_SETTINGS = tFirst + 4 * tIO,
    PARAMETER_STATIC_ON = tFirst + 5 * tIO,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = PARAMETER_STATIC_ON + tIO - PARAMETER_BASE;
};

}  // namespace nControllerLayout

// "KPGPIO Manager %02d": after the manager's name and network settings.
using sGPIOBoxManagerRows = nControllerLayout::tKeyBankRows<8, sControllerManagerRows::PARAMETER_NETWORK_SETTINGS + 1>;
// "GPIO Manager": the unit's two inputs and outputs.
using sGPIOManagerRows = nControllerLayout::tKeyBankRows<2, PARAMETER_BASE>;

// "level Sensing Soft Switch Manager".
struct sLevelSensingRows {
  static constexpr int ENTRIES = 10;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_PRESS = PARAMETER_BASE,
    METHOD_RELEASE = METHOD_PRESS + ENTRIES,
    METHOD_LED = METHOD_RELEASE + ENTRIES,
    METHOD_STATE = METHOD_LED + ENTRIES,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = METHOD_STATE + ENTRIES - PARAMETER_BASE;
};
