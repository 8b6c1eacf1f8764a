#include "IPControllers/IPCtlrManagerLayout.h"

#include "IPControllers/IPCtlrManagerBase.h"
#include "Trace.h"

namespace nIPCtlrLayout {

bool Dimensions(int managerType, sDimensions& dimensions) {
  switch (managerType) {
    case IPCTLR_KP6:
      dimensions = {12, 6, 19, 19, 6, 6};
      return true;
    case IPCTLR_KP8:
      dimensions = {8, 8, 23, 23, 6, 0};
      return true;
    case IPCTLR_KP1:
      dimensions = {2, 1, 0, 0, 1, 1};
      return true;
    case IPCTLR_KP4:
      dimensions = {0, 0, 4, 4, 1, 0};
      return true;
    default:
      ERR_TRACE("Unknown Manager Type");
      dimensions = {0, 0, 0, 0, 0, 0};
      return false;
  }
}

bool IsPerLayer(eBlock block) { return block >= BLOCK_PRESS_SETTINGS; }

int BlockSize(const sDimensions& d, eBlock block) {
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

namespace {

// Items per layer of a per-layer block.
int PerLayer(const sDimensions& d, eBlock block) {
  return block == BLOCK_LED_SETTINGS ? d.mLEDs : block == BLOCK_CONTROLLER_SETTINGS ? d.mContinuous : d.mKeys;
}

}  // namespace

VX_NET_DATA_SCALE FirstMethod(int managerType, eBlock block) {
  sDimensions d;
  if (!Dimensions(managerType, d) || BlockSize(d, block) == 0) return 0;
  VX_NET_DATA_SCALE method = FIRST_BLOCK_METHOD;
  for (int b = 0; b < block; ++b) method += VX_NET_DATA_SCALE(BlockSize(d, eBlock(b)));
  return method;
}

VX_NET_DATA_SCALE ParameterCount(int managerType) {
  sDimensions d;
  if (!Dimensions(managerType, d)) return 0;
  VX_NET_DATA_SCALE end = FIRST_BLOCK_METHOD;
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) end += VX_NET_DATA_SCALE(BlockSize(d, eBlock(b)));
  return end - PARAMETER_BASE;
}

bool MapParameter(int managerType, VX_NET_DATA_SCALE method, sBlockItem& item) {
  sDimensions d;
  if (method < FIRST_BLOCK_METHOD || !Dimensions(managerType, d)) return false;
  VX_NET_DATA_SCALE first = FIRST_BLOCK_METHOD;
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) {
    const eBlock block = eBlock(b);
    const int size = BlockSize(d, block);
    if (method < first + VX_NET_DATA_SCALE(size)) {
      const int index = int(method - first);
      const int perLayer = IsPerLayer(block) ? PerLayer(d, block) : size;
      item = {block, index / perLayer, index % perLayer};
      return true;
    }
    first += VX_NET_DATA_SCALE(size);
  }
  return false;
}

}  // namespace nIPCtlrLayout
