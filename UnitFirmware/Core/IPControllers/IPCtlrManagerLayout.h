#pragma once
// The shape of a wall controller by the unit's model number (KP6, KP8, KP1, KP4) and where
// each parameter of its slot falls (the layout clients link to, nControllerLayout).
#include "ControllerLayout.h"
#include "VIDurTypes.h"

namespace nIPCtlrLayout {

using nControllerLayout::sDimensions;
using nControllerLayout::eBlock;
using nControllerLayout::BLOCK_KEY_STATES;
using nControllerLayout::BLOCK_LED_STATES;
using nControllerLayout::BLOCK_PUSH_STATES;
using nControllerLayout::BLOCK_LATCHING_STATES;
using nControllerLayout::BLOCK_VALUES;
using nControllerLayout::BLOCK_RESERVED;
using nControllerLayout::BLOCK_RANGES;
using nControllerLayout::BLOCK_PRESS_SETTINGS;
using nControllerLayout::BLOCK_RELEASE_SETTINGS;
using nControllerLayout::BLOCK_LED_SETTINGS;
using nControllerLayout::BLOCK_CONTROLLER_SETTINGS;
using nControllerLayout::NUMBER_OF_BLOCKS;
using nControllerLayout::FIRST_BLOCK_METHOD;
using nControllerLayout::BlockSize;
using nControllerLayout::IsPerLayer;
using nControllerLayout::PerLayer;

// False, traced "Unknown Manager Type", for a model without keys and controllers.
bool Dimensions(int managerType, sDimensions& dimensions);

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
