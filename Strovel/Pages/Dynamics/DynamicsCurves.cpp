/*
 * Turns threshold, ratio index and knee choice into a drawable curve of output level against input
 * level. A setter stores its value, emits its change signal and recalculates the whole path, as
 * does a change of height. The compressor samples its curve point by point and picks its handle
 * positions on the way, while the limiter needs just two straight segments.
 */
#include "DynamicsCurves.h"

#include <algorithm>
#include <cmath>

#include "DynamicsBackends.h"
#include "Trace.h"

namespace {
// The knee's quadratic in the input's distance above the threshold (ln units / 16).
struct sCompressorKnee {
  double mA, mB, mC;
};
const sCompressorKnee COMPRESSOR_SOFT_KNEE = {0.5264911651611328, 0.5788067579269409, 0.05261576175689697};
const sCompressorKnee COMPRESSOR_HARD_KNEE = {0, 1, 0};
}  // namespace

cCompQmlBackEnd::cCompQmlBackEnd(QQuickItem* parent)
    : QQuickItem(parent), mYPixelCoords(new QPainterPathWrapper(this)) {
  updateLineCalculation();
  connect(this, &QQuickItem::heightChanged, this, &cCompQmlBackEnd::updateLineCalculation);
}

void cCompQmlBackEnd::setNumberOfPoints(int numberOfPoints) {
  if (numberOfPoints == mNumberOfPoints) return;
  mNumberOfPoints = std::max(numberOfPoints, int(MIN_POINTS));
  emit numberOfPointsChanged(mNumberOfPoints);
  updateLineCalculation();
}

void cCompQmlBackEnd::setMakeUpGain(float makeUpGain) {
  mMakeUpGain = makeUpGain;
  emit makeUpGainChanged();
  setYPixelMakeupGain();
}

void cCompQmlBackEnd::setYPixelMakeupGain() {
  mYPixelMakeupGain = -mMakeUpGain / 66;
  emit yPixelMakeupGainChanged();
  updateLineCalculation();
}

void cCompQmlBackEnd::setThreshold(float threshold) {
  mThreshold = threshold;
  emit thresholdChanged();
  updateLineCalculation();
}

void cCompQmlBackEnd::setRatio(int ratio) {
  if (ratio == mRatio) return;
  // The curve indexes the ratio table unchecked, so a bad index stops here and the previous ratio
  // stays.
  if (ratio < 0 || ratio >= COMPRESSOR_RATIO_COUNT) {
    ERR_TRACE("setRatio out of bounds %d", ratio);
    return;
  }
  mRatio = ratio;
  emit ratioChanged();
  updateLineCalculation();
}

void cCompQmlBackEnd::setSoftKnee(bool softKnee) {
  mSoftKnee = softKnee;
  emit softKneeChanged();
  updateLineCalculation();
}

void cCompQmlBackEnd::setType(int type) {
  mType = type;
  emit typeChanged();
  updateLineCalculation();
}

void cCompQmlBackEnd::updateLineCalculation() {
  const double h0 = height();
  const double a = 1.0 / COMPRESSOR_RATIOS[mRatio].mRatio - 1.0;
  // The threshold relative to the graph's +20 dB top, in the knee's units: +20 gives 0, and 0
  // gives ln(0.1) / 16, about -0.144.
  const double b = std::log(std::pow(10.0, (mThreshold - 20.0) / 20.0)) * 0.0625;
  const sCompressorKnee& knee = mSoftKnee ? COMPRESSOR_SOFT_KNEE : COMPRESSOR_HARD_KNEE;
  const int n = mNumberOfPoints;
  QPainterPath path(QPointF(0, h0));
  bool thresholdFound = false;
  for (int i = 0; i < n; ++i) {
    const double h = std::pow(10.0, -3.3 * (1.0 - double(i) / double(n + 1)));
    const double l = std::log(h) * 0.0625 - b;
    const double k = knee.mA * l * l + (knee.mB * l + knee.mC);
    const double g = std::pow(std::exp(std::max(k, 0.0) * a), 16);
    // The power of 16 undoes the 1/16 scale, and the clamp keeps the gain at 1 below the knee.
    // With the hard knee, a 2:1 ratio and an input 20 dB over the threshold, k is 0.144 and a is
    // -0.5, so g is 0.316: 10 dB of reduction.
    const double d = std::log10(g * h);
    const double y = -(h0 * 20.0 * d) / 66.0;
    path.lineTo(i, y);
    if (!thresholdFound && k >= 0) {
      thresholdFound = true;
      // The handle takes the first sample where the knee reaches zero, so with the soft knee it
      // marks the start of the knee.
      mThresholdDragPoint = QPointF(i - 0.5, y);
      emit thresholdDragPointChanged();
    }
  }
  const QPainterPath::Element ratioElement = path.elementAt(n - 12);
  mRatioDragPoint = QPointF(ratioElement.x, ratioElement.y);
  emit ratioDragPointChanged(mRatioDragPoint);
  mYPixelCoords->setPainterPath(path);
  emit thresholdDragPointChanged();
}

cLimiterQMLBackEnd::cLimiterQMLBackEnd(QQuickItem* parent)
    : QQuickItem(parent), mYPixelCoords(new QPainterPathWrapper(this)) {
  updateLineCalculation();
  connect(this, &QQuickItem::heightChanged, this, &cLimiterQMLBackEnd::updateLineCalculation);
}

void cLimiterQMLBackEnd::setThreshold(float threshold) {
  mThreshold = threshold;
  emit thresholdChanged();
  updateLineCalculation();
}

void cLimiterQMLBackEnd::setNumberOfPoints(int numberOfPoints) {
  if (numberOfPoints == mNumberOfPoints) return;
  mNumberOfPoints = numberOfPoints;
  emit numberOfPointsChanged(mNumberOfPoints);
  updateLineCalculation();
}

void cLimiterQMLBackEnd::updateLineCalculation() {
  // Maps -22 dB to 0 and +20 dB to 1; a threshold of -1 gives 0.5, so the line bends at mid-graph.
  const double f = float((22.0 + mThreshold) / 42.0);
  const double w = width();
  const double h = height();
  QPainterPath path(QPointF(0, h));
  path.lineTo(w * f, h - h * f);
  path.lineTo(w, h - f * h);
  emit thresholdDragPointChanged();
  mYPixelCoords->setPainterPath(path);
}
