// The compressor and limiter transfer curves: point count, the straight 1:1 line and its
// threshold handle, refused ratios, the limiter's corner, and re-emission on a type change.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QSignalSpy>
#include <vector>

#include "DynamicsCurves.h"
#include "TraceCapture.h"

namespace {

// The drawn corners: a line to the point the path is at adds nothing to a painter path.
std::vector<QPointF> Points(const QPainterPath& path) {
  std::vector<QPointF> points;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPointF p(path.elementAt(i).x, path.elementAt(i).y);
    if (points.empty() || points.back() != p) points.push_back(p);
  }
  return points;
}

TEST(DynamicsCurves, PointCountsAreKeptAtTheirFloors) {
  cCompQmlBackEnd comp;
  cLimiterQMLBackEnd limiter;
  EXPECT_EQ(comp.numberOfPoints(), 20);
  struct sCase {
    int set, comp, limiter;
  };
  const sCase CASES[] = {{5, 20, 5}, {0, 20, 0}, {300, 300, 300}};
  for (const sCase& c : CASES) {
    comp.setNumberOfPoints(c.set);
    limiter.setNumberOfPoints(c.set);
    EXPECT_EQ(comp.numberOfPoints(), c.comp) << c.set;
    EXPECT_EQ(limiter.numberOfPoints(), c.limiter) << c.set;
    // One point per column, the first at the start corner.
    EXPECT_EQ(Points(comp.yPixelCoords()->painterPath()).size(), std::size_t(c.comp));
  }
}

// At 1:1 the hard-knee curve is the diagonal: one point per column, each as high as the
// input; the handle sits half a column before the first point at or above the threshold.
TEST(DynamicsCurves, UnityRatioIsTheDiagonalWithItsThresholdHandle) {
  cCompQmlBackEnd comp;
  comp.setSize(QSizeF(66, 66));
  comp.setNumberOfPoints(65);  // 66 steps over the 66 dB
  QSignalSpy handle(&comp, &cCompQmlBackEnd::thresholdDragPointChanged);
  comp.setThreshold(-10.5f);  // 9.5 dB above the bottom + 46: column 36 first
  EXPECT_GE(handle.count(), 2);
  const std::vector<QPointF> points = Points(comp.yPixelCoords()->painterPath());
  ASSERT_EQ(points.size(), 65u);
  EXPECT_EQ(points[0], QPointF(0, 66));
  for (int i = 0; i < 65; ++i) {
    EXPECT_DOUBLE_EQ(points[i].x(), i);
    EXPECT_NEAR(points[i].y(), 66.0 - i, 1e-9) << i;
  }
  EXPECT_DOUBLE_EQ(comp.thresholdDragPoint().x(), 35.5);
  EXPECT_NEAR(comp.thresholdDragPoint().y(), 30.0, 1e-9);
  const QPainterPath::Element element = comp.yPixelCoords()->painterPath().elementAt(65 - 12);
  EXPECT_EQ(comp.ratioDragPoint(), QPointF(element.x, element.y));

  // Above the threshold the curve flattens at the steepest ratio.
  comp.setRatio(40);
  const std::vector<QPointF> limited = Points(comp.yPixelCoords()->painterPath());
  EXPECT_NEAR(limited[20].y(), points[20].y(), 1e-9);
  const double in = 60 - 66.0;  // column 60, dB below the top
  EXPECT_NEAR(limited[60].y(), -(in + (1.0 / 60 - 1) * (in + 30.5)), 1e-6);

  // The make-up gain as a fraction of the height, upwards.
  comp.setMakeUpGain(6.6f);
  EXPECT_NEAR(comp.yPixelMakeupGain(), -0.1, 1e-6);
}

TEST(DynamicsCurves, RatioOutsideTheTableChangesNothing) {
  cCompQmlBackEnd comp;
  comp.setSize(QSizeF(100, 100));
  comp.setRatio(12);
  const QPainterPath before = comp.yPixelCoords()->painterPath();
  QSignalSpy ratio(&comp, &cCompQmlBackEnd::ratioChanged);
  QSignalSpy path(comp.yPixelCoords(), &QPainterPathWrapper::painterPathChanged);
  for (int bad : {41, -1}) {
    cTraceCapture traces;
    comp.setRatio(bad);
    EXPECT_TRUE(traces.Contains(QStringLiteral("setRatio out of bounds %1").arg(bad).toStdString().c_str())) << bad;
    EXPECT_EQ(comp.ratio(), 12);
  }
  EXPECT_EQ(ratio.count(), 0);
  EXPECT_EQ(path.count(), 0);
  EXPECT_EQ(comp.yPixelCoords()->painterPath(), before);

  // A type change draws the same curve again.
  comp.setType(1);
  EXPECT_EQ(path.count(), 1);
  EXPECT_EQ(comp.yPixelCoords()->painterPath(), before);
}

TEST(DynamicsCurves, LimiterIsFlatFromItsThreshold) {
  struct sCase {
    float threshold;
    std::vector<QPointF> points;
  };
  const sCase CASES[] = {{-22.0f, {{0, 42}, {84, 42}}},
                         {20.0f, {{0, 42}, {84, 0}}},
                         {-1.0f, {{0, 42}, {42, 21}, {84, 21}}}};
  cLimiterQMLBackEnd limiter;
  limiter.setSize(QSizeF(84, 42));
  for (const sCase& c : CASES) {
    QSignalSpy path(limiter.yPixelCoords(), &QPainterPathWrapper::painterPathChanged);
    limiter.setThreshold(c.threshold);
    EXPECT_EQ(path.count(), 1);
    EXPECT_EQ(Points(limiter.yPixelCoords()->painterPath()), c.points) << c.threshold;
  }
  EXPECT_EQ(limiter.thresholdDragPoint(), QPointF(0, 0));
}

}  // namespace
