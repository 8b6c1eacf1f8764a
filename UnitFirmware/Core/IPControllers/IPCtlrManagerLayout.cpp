/*
 * Turns a model number into the dimensions of its controller, and uses these to translate between
 * method numbers and the block, layer and item they address.
 */
#include "IPControllers/IPCtlrManagerLayout.h"

#include "IPControllers/IPCtlrManagerBase.h"
#include "Trace.h"

namespace nIPCtlrLayout {

bool Dimensions(int managerType, sDimensions& dimensions) {
  switch (managerType) {
    case IPCTLR_KP6:
      dimensions = nControllerLayout::KP6;
      return true;
    case IPCTLR_KP8:
      dimensions = nControllerLayout::KP8;
      return true;
    case IPCTLR_KP1:
      dimensions = nControllerLayout::KP1;
      return true;
    case IPCTLR_KP4:
      dimensions = nControllerLayout::KP4;
      return true;
    default:
      ERR_TRACE("Unknown Manager Type");
      // Zeroed as well as refused, so the caller's dimensions are never left unset.
      dimensions = {0, 0, 0, 0, 0, 0};
      return false;
  }
}

VX_NET_DATA_SCALE FirstMethod(int managerType, eBlock block) {
  sDimensions d;
  if (!Dimensions(managerType, d)) return 0;
  return nControllerLayout::FirstMethod(d, block);
}

VX_NET_DATA_SCALE ParameterCount(int managerType) {
  sDimensions d;
  if (!Dimensions(managerType, d)) return 0;
  return nControllerLayout::ParameterCount(d);
}

bool MapParameter(int managerType, VX_NET_DATA_SCALE method, sBlockItem& item) {
  sDimensions d;
  if (method < FIRST_BLOCK_METHOD || !Dimensions(managerType, d)) return false;
  VX_NET_DATA_SCALE first = FIRST_BLOCK_METHOD;
  // Walks the blocks in order, moving first past each one. An empty block matches nothing, so its
  // size is never used as a divisor.
  for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) {
    const eBlock block = eBlock(b);
    const int size = BlockSize(d, block);
    if (method < first + VX_NET_DATA_SCALE(size)) {
      const int index = int(method - first);
      // With 6 items per layer, index 14 becomes layer 2, item 2. A block without layers divides
      // by its whole size, which gives layer 0.
      const int perLayer = IsPerLayer(block) ? PerLayer(d, block) : size;
      item = {block, index / perLayer, index % perLayer};
      return true;
    }
    first += VX_NET_DATA_SCALE(size);
  }
  return false;
}

}  // namespace nIPCtlrLayout
