// Where each parameter of a wall-controller slot falls, for the four models.
#include <gtest/gtest.h>

#include "IPControllers/IPCtlrManagerBase.h"
#include "IPControllers/IPCtlrManagerLayout.h"
#include "TraceCapture.h"

namespace {

using namespace nIPCtlrLayout;

// A 0 means the model lacks that block. The others follow without gaps, each taking layers * items
// methods: for KP6, 4106 + 19 = 4125 and 4192 + 6 * 19 = 4306. The count is the first method past
// the last block less 4096, so it includes the ten methods before 4106: 4606 - 4096 = 510.
TEST(IPCtlrManagerLayout, FirstMethodsAndCountsOfEachModel) {
  const struct {
    int mType;
    VX_NET_DATA_SCALE mFirst[NUMBER_OF_BLOCKS];
    VX_NET_DATA_SCALE mCount;
  } models[] = {
      {IPCTLR_KP6, {4106, 4125, 4144, 4150, 4156, 4168, 4180, 4192, 4306, 4420, 4534}, 510},
      {IPCTLR_KP8, {4106, 4129, 0, 0, 4152, 4160, 4168, 4176, 4314, 4452, 4590}, 542},
      {IPCTLR_KP1, {0, 0, 4106, 4107, 4108, 4110, 4112, 0, 0, 0, 4114}, 20},
      {IPCTLR_KP4, {4106, 4110, 0, 0, 0, 0, 0, 4114, 4118, 4122, 0}, 30},
  };
  for (const auto& m : models) {
    for (int b = 0; b < NUMBER_OF_BLOCKS; ++b) EXPECT_EQ(FirstMethod(m.mType, eBlock(b)), m.mFirst[b]) << m.mType << " " << b;
    EXPECT_EQ(ParameterCount(m.mType), m.mCount) << m.mType;
  }
}

TEST(IPCtlrManagerLayout, MethodsMapToBlockLayerAndItem) {
  // The offset in a block is divided by the items of a layer: the quotient is the layer, the
  // remainder the item. KP6 4605 is 71 past 4534, and with 12 items a layer that is layer 5, item
  // 11. The rows sit at the edges of blocks, where an error of one would show.
  const struct {
    int mType;
    VX_NET_DATA_SCALE mMethod;
    bool mMapped;
    eBlock mBlock;
    int mLayer;
    int mItem;
  } cases[] = {
      {IPCTLR_KP6, 4097, false, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP6, 4105, false, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP6, 4106, true, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP6, 4124, true, BLOCK_KEY_STATES, 0, 18},
      {IPCTLR_KP6, 4143, true, BLOCK_LED_STATES, 0, 18},
      {IPCTLR_KP6, 4149, true, BLOCK_PUSH_STATES, 0, 5},
      {IPCTLR_KP6, 4167, true, BLOCK_VALUES, 0, 11},
      {IPCTLR_KP6, 4191, true, BLOCK_RANGES, 0, 11},
      {IPCTLR_KP6, 4192 + 2 * 19 + 3, true, BLOCK_PRESS_SETTINGS, 2, 3},
      {IPCTLR_KP6, 4305, true, BLOCK_PRESS_SETTINGS, 5, 18},
      {IPCTLR_KP6, 4306, true, BLOCK_RELEASE_SETTINGS, 0, 0},
      {IPCTLR_KP6, 4420 + 19, true, BLOCK_LED_SETTINGS, 1, 0},
      {IPCTLR_KP6, 4605, true, BLOCK_CONTROLLER_SETTINGS, 5, 11},
      {IPCTLR_KP6, 4606, false, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP8, 4151, true, BLOCK_LED_STATES, 0, 22},
      {IPCTLR_KP8, 4152, true, BLOCK_VALUES, 0, 0},
      {IPCTLR_KP8, 4637, true, BLOCK_CONTROLLER_SETTINGS, 5, 7},
      {IPCTLR_KP8, 4638, false, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP1, 4106, true, BLOCK_PUSH_STATES, 0, 0},
      {IPCTLR_KP1, 4107, true, BLOCK_LATCHING_STATES, 0, 0},
      {IPCTLR_KP1, 4109, true, BLOCK_VALUES, 0, 1},
      {IPCTLR_KP1, 4115, true, BLOCK_CONTROLLER_SETTINGS, 0, 1},
      {IPCTLR_KP1, 4116, false, BLOCK_KEY_STATES, 0, 0},
      {IPCTLR_KP4, 4113, true, BLOCK_LED_STATES, 0, 3},
      {IPCTLR_KP4, 4125, true, BLOCK_LED_SETTINGS, 0, 3},
      {IPCTLR_KP4, 4126, false, BLOCK_KEY_STATES, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts with values no mapped row expects, so a call that returns true without filling the
    // item fails.
    sBlockItem p{NUMBER_OF_BLOCKS, -1, -1};
    ASSERT_EQ(MapParameter(c.mType, c.mMethod, p), c.mMapped) << c.mType << " " << c.mMethod;
    // For unmapped methods only the return value counts; block, layer and item in those rows are
    // fillers.
    if (!c.mMapped) continue;
    EXPECT_EQ(p.mBlock, c.mBlock) << c.mType << " " << c.mMethod;
    EXPECT_EQ(p.mLayer, c.mLayer) << c.mType << " " << c.mMethod;
    EXPECT_EQ(p.mItem, c.mItem) << c.mType << " " << c.mMethod;
  }
}

TEST(IPCtlrManagerLayout, GPIOBoxesAndUnknownModelsHaveNoLayout) {
  cTraceCapture traces;
  sDimensions d;
  // KPGPIO is a valid type with slots of its own, yet it has no blocks, so it gets the same answer
  // as the unknown type 9.
  EXPECT_FALSE(Dimensions(IPCTLR_KPGPIO, d));
  EXPECT_FALSE(Dimensions(9, d));
  EXPECT_EQ(ParameterCount(9), 0u);
  sBlockItem p;
  EXPECT_FALSE(MapParameter(9, 4106, p));
  // Asks only that the trace appeared at least once during these calls, not which of them wrote
  // it.
  EXPECT_TRUE(traces.Contains("Unknown Manager Type"));
}

}  // namespace
