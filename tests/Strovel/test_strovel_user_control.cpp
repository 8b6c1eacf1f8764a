// The drag arithmetic of the continuous controls: integer ranges, position conversions,
// controller types, acceleration, accumulation and detents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TraceCapture.h"
#include "UserControl.h"

namespace {

struct sSteps : cUserControlSteps {
  float At(int value) const { return IntToPosition(value, mMinInt, mMaxInt, mMinIsZero); }
  int Int(float position) const { return PositionToInt(position, mMinInt, mMaxInt, mMinIsZero); }
  // The integer value a vertical movement of dy pixels leads to from value.
  int Move(int value, int dy, bool fine = false, float sensitivity = 8.0f) {
    return Int(NewPositionForDelta(At(value), 0, dy, fine, sensitivity));
  }
};

}  // namespace

TEST(UserControlSteps, CoarseStepFollowsTheRange) {
  struct sCase {
    UWORD min, max;
    UWORD step;
  } cases[] = {{0, 255, 3}, {0, 65535, 256}, {5, 5, 1}, {100, 10, 1}, {0, 42, 1}, {0, 43, 1}, {0, 44, 1}, {0, 128, 2}};
  for (const sCase& c : cases) {
    sSteps steps;
    steps.SetIntRange(c.min, c.max, false);
    EXPECT_TRUE(steps.IntRangeSet());
    EXPECT_EQ(steps.CoarseStep(), c.step) << c.min << ".." << c.max;
  }
}

TEST(UserControlSteps, PositionAndIntegerConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct sCase {
    float position;
    int min, max;
    bool minIsZero;
    int value;
  } toInt[] = {
      {0.0f, 10, 100, true, 0},    {0.0f, 10, 100, false, 10},  {1.0f, 10, 100, true, 100},
      {0.5f, 10, 100, false, 55},  {2.0f, 10, 100, false, 100}, {-1.0f, 10, 100, true, 0},
      {-1.0f, 10, 100, false, 10}, {nan, 10, 100, false, 10},   {1e30f, 0, 65535, false, 65535},
      {-1e30f, 0, 65535, false, 0},
  };
  for (const sCase& c : toInt)
    EXPECT_EQ(cUserControlSteps::PositionToInt(c.position, c.min, c.max, c.minIsZero), c.value)
        << c.position << " on " << c.min << ".." << c.max << (c.minIsZero ? " min is zero" : "");

  struct sBack {
    int value, min, max;
    bool minIsZero;
    float position;
  } toPosition[] = {
      {0, 10, 100, true, 0.0f}, {0, 10, 100, false, 0.0f}, {55, 10, 100, false, 0.5f}, {500, 10, 100, false, 1.0f},
      {7, 7, 7, false, 0.0f},   {100, 10, 100, true, 1.0f},
  };
  for (const sBack& c : toPosition)
    EXPECT_FLOAT_EQ(cUserControlSteps::IntToPosition(c.value, c.min, c.max, c.minIsZero), c.position)
        << c.value << " on " << c.min << ".." << c.max;
}

TEST(UserControlSteps, LinearTypesMoveByStepsOfTheirKind) {
  struct sCase {
    int type;
    UWORD min, max;
    int from, dy;
    bool fine;
    int to;
  } cases[] = {
      {NON_LINEAR, 0, 100, 50, 1, false, 51},   // one pixel up: one unit
      {NON_LINEAR, 0, 100, 50, -1, false, 49},  // floor(-0.5) is -1
      {NON_LINEAR, 0, 100, 50, 1, true, 51},    // fine, sensitivity 8
      {NON_LINEAR, 0, 100, 50, -1, true, 49},
      {NON_LINEAR, 0, 100, 50, 0, true, 50},
      {NON_LINEAR, 0, 100, 50, 16, true, 51},
      {NON_LINEAR, 0, 100, 50, 10, false, 55},
      {CC, 0, 255, 100, 1, false, 103},  // coarse step 3
      {CC, 0, 255, 100, -4, false, 94},
      {CC, 0, 255, 254, 1, false, 255},  // stops at the top
      {CC, 0, 255, 1, -1, false, 0},
  };
  for (const sCase& c : cases) {
    sSteps steps;
    steps.SetIntRange(c.min, c.max, false);
    steps.SetContinuousControllerType(c.type);
    EXPECT_EQ(steps.Move(c.from, c.dy, c.fine), c.to)
        << "type " << c.type << " from " << c.from << " by " << c.dy << (c.fine ? " fine" : "");
  }
  // dx counts when it is the larger movement
  sSteps steps;
  steps.SetIntRange(0, 100, false);
  steps.SetContinuousControllerType(NON_LINEAR);
  EXPECT_EQ(steps.Int(steps.NewPositionForDelta(steps.At(50), 6, -2, false, 8.0f)), 53);
  EXPECT_EQ(steps.Int(steps.NewPositionForDelta(steps.At(50), 2, -2, false, 8.0f)), 49);
}

TEST(UserControlSteps, AcceleratedStepsOnTheFullRange) {
  // dy = 2m pixels gives n = m steps; both directions move by the same units.
  struct sCase {
    int m, units;
  } cases[] = {{1, 1}, {2, 2}, {3, 7}, {8, 1311}, {13, 4391}, {26, 10355}, {27, 11469}};
  for (int type : {CC_DELTA, DELAYED_CC_DELTA}) {
    for (const sCase& c : cases) {
      sSteps steps;
      steps.SetIntRange(0, 65535, false);
      steps.SetContinuousControllerType(type);
      EXPECT_EQ(steps.Move(32768, 2 * c.m), 32768 + c.units) << "m " << c.m << " type " << type;
      EXPECT_EQ(steps.Move(32768, -2 * c.m), 32768 - c.units) << "m " << c.m << " type " << type;
    }
  }
  // Ends of the range hold; a range without span keeps the position.
  sSteps steps;
  steps.SetIntRange(0, 65535, false);
  steps.SetContinuousControllerType(CC_DELTA);
  EXPECT_EQ(steps.Move(65530, 54), 65535);
  EXPECT_EQ(steps.Move(3, -54), 0);
  steps.SetIntRange(9, 9, false);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.25f, 0, 20, false, 8.0f), 0.25f);
}

TEST(UserControlSteps, StepsTooSmallForTheRangeStillMoveOneUnit) {
  // Downward the fraction alone decides: 0.0001 or 0.00033 of 1000 rounds to no unit.
  struct sCase {
    int dy, to;
  } cases[] = {{-6, 499}, {-8, 499}, {-10, 499}, {-12, 497}, {6, 503}};
  for (const sCase& c : cases) {
    sSteps steps;
    steps.SetIntRange(0, 1000, false);
    steps.SetContinuousControllerType(CC_DELTA);
    EXPECT_EQ(steps.Move(500, c.dy), c.to) << c.dy;
  }
  // At the end of the range in the direction of travel nothing moves.
  sSteps steps;
  steps.SetIntRange(0, 1000, false);
  steps.SetContinuousControllerType(CC_DELTA);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.0f, 0, -6, false, 8.0f), 0.0f);
}

TEST(UserControlSteps, SmallRangesAccumulatePixels) {
  // 100 units: one step per unit; 10 units: ten steps per unit, the remainder kept.
  sSteps hundred;
  hundred.SetIntRange(0, 100, false);
  hundred.SetContinuousControllerType(CC_DELTA);
  EXPECT_EQ(hundred.Move(50, 2), 51);
  EXPECT_EQ(hundred.Move(50, -2), 49);
  EXPECT_EQ(hundred.Move(50, 6), 53);

  for (int direction : {1, -1}) {
    sSteps ten;
    ten.SetIntRange(0, 10, false);
    ten.SetContinuousControllerType(CC_DELTA);
    float position = ten.At(5);
    for (int step = 1; step < 10; ++step) {
      position = ten.NewPositionForDelta(position, 0, 2 * direction, false, 8.0f);
      EXPECT_EQ(ten.Int(position), 5) << "step " << step;
    }
    EXPECT_EQ(ten.DeltaAccumulator(), 9 * direction);
    position = ten.NewPositionForDelta(position, 0, 2 * direction, false, 8.0f);
    EXPECT_EQ(ten.Int(position), 5 + direction);
    EXPECT_EQ(ten.DeltaAccumulator(), 0);
    // 25 steps at once: two units, five kept
    position = ten.NewPositionForDelta(position, 0, 50 * direction, false, 8.0f);
    EXPECT_EQ(ten.Int(position), 5 + 3 * direction);
    EXPECT_EQ(ten.DeltaAccumulator(), 5 * direction);
  }
}

TEST(UserControlSteps, DetentsSnapToTheirGrid) {
  sSteps grid;
  grid.SetIntRange(0, 100, false);
  grid.SetDetents(4, 10, 5);
  EXPECT_EQ(grid.ContinuousControllerType(), CC_DELTA);
  EXPECT_TRUE(grid.DetentMode());
  struct sSnap {
    int value, snapped;
  } snaps[] = {{5, 5}, {9, 5}, {10, 15}, {14, 15}, {1, 5}, {0, -5}, {-4, -5}, {-5, -5}, {45, 45}};
  for (const sSnap& s : snaps) EXPECT_EQ(grid.SnapToDetent(s.value), s.snapped) << s.value;

  struct sCase {
    int from, dy, to;
  } cases[] = {
      {25, 4, 35},   // one detent
      {27, 4, 35},   // 37 snaps back to the grid
      {20, 4, 35},   // 30 is halfway: away from the origin
      {20, -4, 15},  // 10 is halfway: away from the origin
      {25, 9, 45},   // two detents
      {25, 3, 25},   // not yet a detent
      {12, -8, 0},   // below the bottom
      {96, 4, 100},  // above the top
  };
  for (const sCase& c : cases) {
    sSteps steps;
    steps.SetIntRange(0, 100, false);
    steps.SetDetents(4, 10, 5);
    EXPECT_EQ(steps.Move(c.from, c.dy), c.to) << c.from << " by " << c.dy;
  }
  // The remainder carries into the next movement.
  sSteps steps;
  steps.SetIntRange(0, 100, false);
  steps.SetDetents(4, 10, 5);
  float position = steps.NewPositionForDelta(steps.At(25), 0, 3, false, 8.0f);
  EXPECT_EQ(steps.Int(position), 25);
  EXPECT_EQ(steps.Int(steps.NewPositionForDelta(position, 0, 1, false, 8.0f)), 35);
}

TEST(UserControlSteps, RefusedAndUnknownSettingsKeepTheControl) {
  cTraceCapture traces;
  sSteps steps;
  steps.SetIntRange(0, 100, false);
  for (auto detents : {std::make_pair(0, 10), std::make_pair(4, 0)}) {
    steps.SetDetents(UWORD(detents.first), UWORD(detents.second), 5);
    EXPECT_FALSE(steps.DetentMode());
    EXPECT_EQ(steps.ContinuousControllerType(), CC);
  }
  EXPECT_EQ(traces.Count("Detents need pixels and step above 0"), 2);
  EXPECT_EQ(steps.Move(50, 2), 51);  // still linear

  steps.SetContinuousControllerType(7);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.3f, 0, 10, false, 8.0f), 0.3f);
  EXPECT_TRUE(traces.Contains("Unhandled mContinuousControllerType: 7"));
}

TEST(UserControlSteps, NonFiniteInputsGiveDefinedPositions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  sSteps steps;
  steps.SetIntRange(0, 100, false);
  steps.SetContinuousControllerType(NON_LINEAR);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(nan, 0, 1, false, 8.0f), 0.01f);
  // A sensitivity of 0 makes every fine movement infinite; no movement stays none.
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.5f, 0, 1, true, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.5f, 0, -1, true, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.5f, 0, 0, true, 0.0f), 0.5f);
  steps.SetContinuousControllerType(CC_DELTA);
  steps.SetIntRange(0, 65535, false);
  EXPECT_EQ(steps.Int(steps.NewPositionForDelta(steps.At(32768), 0, 1, true, nan)), 32769);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.5f, 0, 2000000000, false, 8.0f), 1.0f);
  EXPECT_FLOAT_EQ(steps.NewPositionForDelta(0.5f, 0, -2000000000, false, 8.0f), 0.0f);
  // A reversed range gives no pixels per unit: it must not divide by zero.
  steps.SetIntRange(300, 10, false);
  const float position = steps.NewPositionForDelta(0.5f, 0, 4, false, 8.0f);
  EXPECT_FALSE(std::isnan(position));
}
