#pragma once
// The shape of a wall controller by model (KP6, KP8, KP1, KP4) and where each parameter of
// its slot falls: after the fixed parameters 4098-4105 come blocks of states, values,
// ranges and the per-layer settings, each block right after the one before.
#include "VIDurTypes.h"

namespace nIPCtlrLayout {

struct sDimensions {
  int mContinuous;
  int mScreens;
  int mKeys;
  int mLEDs;
  int mLayers;
  int mPushSwitches;
};

// False, traced "Unknown Manager Type", for a model without keys and controllers.
bool Dimensions(int managerType, sDimensions& dimensions);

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

enum : VX_NET_DATA_SCALE { FIRST_BLOCK_METHOD = 4106 };

// Items of a block (all layers); 0 where the model has none.
int BlockSize(const sDimensions& dimensions, eBlock block);
// Whether a block holds one item per layer and item.
bool IsPerLayer(eBlock block);
// The first method of a block; 0 where the model has none.
VX_NET_DATA_SCALE FirstMethod(int managerType, eBlock block);
// The slot's parameter count (base and fixed parameters included); 0 for an unknown model.
VX_NET_DATA_SCALE ParameterCount(int managerType);

struct sBlockItem {
  eBlock mBlock;
  int mLayer;  // 0 for a block without layers
  int mItem;   // key, LED, push switch or controller
};
// The block, layer and item of a method; false for the base's, the fixed ones and any
// method beyond the last block.
bool MapParameter(int managerType, VX_NET_DATA_SCALE method, sBlockItem& item);

}  // namespace nIPCtlrLayout
