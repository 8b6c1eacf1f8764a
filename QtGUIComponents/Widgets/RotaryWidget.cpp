/*
 * Paints a turnable knob and turns drags into positions. AngleOf makes a position from 0 to 1 into
 * a whole-step angle; SetPosition stores it and marks the rotated pixmap stale, so the next
 * paintEvent turns the knob again. The unrotated artwork comes from BuildVectorKnob or, once an
 * image set is given, from CreateImagePixmaps. Mouse events are passed on to the single-touch
 * handlers, which move the position and announce changes.
 */
#include "RotaryWidget.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "Trace.h"
#include "UIUtility.h"

namespace {

const QPen& OutlinePen() {
  static const QPen pen(QBrush(QColor(255, 165, 0)), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
  return pen;
}

float Clamped(float position) {
  if (std::isnan(position)) return 0.0f;
  return std::min(1.0f, std::max(0.0f, position));
}

QPoint Rounded(const QPointF& point) { return QPoint(int(std::lround(point.x())), int(std::lround(point.y()))); }

}  // namespace

cRotaryWidget::cRotaryWidget(int flags, QWidget* parent) : cUserControl(flags, parent) {
  cUIUtility::RequestUpdate(this);
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  // The radius and insets have to exist before the signal below makes CreateRotary draw with them.
  ComputeGeometry();
  connect(this, &cRotaryWidget::RequestPixmapUpdate, this, &cRotaryWidget::CreateRotary);
  emit RequestPixmapUpdate();
}

cRotaryWidget::~cRotaryWidget() { emit AboutToBeDeleted(); }

void cRotaryWidget::SetStandardSize(int size) {
  int side;
  switch (size) {
    case ROTARY_SIZE_80:
      side = 80;
      break;
    case ROTARY_SIZE_56:
      side = 56;
      break;
    case ROTARY_SIZE_40:
      side = 40;
      break;
    case ROTARY_SIZE_35:
      side = 35;
      break;
    case ROTARY_SIZE_20:
      side = 20;
      break;
    default:
      ERR_TRACE("SetStandardSize unhandled Size: %d", size);
      return;
  }
  setFixedSize(side, side);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Image knobs count their angle from 0, vector knobs from 45. The insets come from the image set
// and stay as given, since resizeEvent recomputes them for vector knobs only.
void cRotaryWidget::SetRotaryImages(const sRotaryImages* images, bool fixSize) {
  if (images == nullptr) return;
  // No steps or no degrees would leave the knob no angle to turn through.
  if (images->mNumSteps == 0 || UBYTE(images->mDegreesPerStep) == 0) {
    ERR_TRACE("Rotary images need steps and degrees per step above 0");
    return;
  }
  mRotaryImages = images;
  mDegreesPerStep = UBYTE(images->mDegreesPerStep);
  mNumSteps = images->mNumSteps;
  mXInset = images->mXInset;
  mYInset = images->mYInset;
  mMinAngle = 0;
  // With 135 steps of 2 degrees the knob turns through 270. Both factors are above 0 by the check
  // above, so the span that SingleTouchMoveEvent divides by is never 0.
  mMaxAngle = mDegreesPerStep * mNumSteps;
  mAngleSpan = mMaxAngle;
  if (fixSize) {
    setFixedSize(2 * images->mXInset + images->mNormalBackground.width(),
                 2 * images->mYInset + images->mNormalBackground.height());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  emit RequestPixmapUpdate();
  // The position is unchanged, but the new steps and start angle can give it another angle.
  SetPosition(mPosition.load());
}

void cRotaryWidget::SetKnobColour(const QColor& colour) {
  mKnobColour = colour;
  emit RequestPixmapUpdate();
}

void cRotaryWidget::SetIndicatorColour(const QColor& colour) {
  mIndicatorColour = colour;
  cUIUtility::RequestUpdate(this);
}

void cRotaryWidget::SetBackgroundColour(const QColor& colour) {
  mBackgroundColour = colour;
  mFillBackground = true;
  if (colour.alpha() == 255) {
    setStyleSheet(QStringLiteral("background-color: rgb(77, 77, 79);"));
    // Qt then skips erasing the widget before a paint, which works because paintEvent first fills
    // the whole rectangle with this colour.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
  } else {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
  cUIUtility::RequestUpdate(this);
}

void cRotaryWidget::SetArcStyle(int style) {
  mArcStyle = style;
  switch (style) {
    case 1:
      // Qt counts arc angles anticlockwise from three o'clock, so 225 is the lower left, where a
      // vector knob points at its minimum. At 315 the span is 45 - 315 = -270, clockwise to the
      // lower right.
      mArcStart = 225;
      mArcCentreOffset = 0;
      mArcEnabled = true;
      break;
    case 2:
      // Starts at the top. The offset is half the span in force at this call: with 135, a vector
      // knob at 45 gives a span of +135, at 180 gives 0 and at 315 gives -135.
      mArcStart = 90;
      mArcCentreOffset = mAngleSpan / 2;
      mArcEnabled = true;
      break;
    default:
      mArcEnabled = false;
      break;
  }
  cUIUtility::RequestUpdate(this);
}

void cRotaryWidget::SetArcInset(float inset) {
  if (inset == mArcInset) return;
  mArcInset = inset;
  cUIUtility::RequestUpdate(this);
}

// By default position 1 makes 135 steps and 45 + 135 * 2 = 315, the maximum. The limits are
// applied again to both steps and angle, so neither passes its end.
int cRotaryWidget::AngleOf(float position) const {
  const int steps = std::min(TruncToInt(double(mNumSteps) * position, 0, mNumSteps), int(mNumSteps));
  const int angle = mMinAngle + steps * mDegreesPerStep;
  return std::min(mMaxAngle, std::max(mMinAngle, angle));
}

void cRotaryWidget::SetIndicatorPosition(float position) {
  const int angle = AngleOf(Clamped(position));
  // Converts to the angles of cos and sin, where 0 points right and, with y downwards, 90 points
  // down. Both kinds start at 135, the lower left: 45 + 90 or 0 + 135. The result is never 0,
  // which elsewhere means no indicator.
  mIndicatorAngle = angle + (mRotaryImages != nullptr ? 135 : 90);
  ComputeIndicatorLine();
}

void cRotaryWidget::SetPosition(float position) {
  position = Clamped(position);
  mPosition.store(position);
  // The angle first: a paint that sees the pixmap valid again reads this angle or a newer one.
  mAngle.store(AngleOf(position));
  mKnobPixmapValid.store(false);
  cUIUtility::RequestUpdate(this);
}

void cRotaryWidget::SetPositionAndNotify(float position) {
  const float before = mPosition.load();
  SetPosition(position);
  // Read back so that the comparison uses the clamped value: a knob at 1 that is asked for 1.2
  // stays at 1 and emits nothing.
  const float after = mPosition.load();
  if (after != before) emit PositionChanged(after);
}

void cRotaryWidget::CreateRotary() {
  if (mRotaryImages != nullptr)
    CreateImagePixmaps();
  else
    BuildVectorKnob();
}

QSize cRotaryWidget::minimumSizeHint() const { return QSize(15, 15); }

QSize cRotaryWidget::sizeHint() const { return minimumSizeHint(); }

// Centres the vector knob at about 80 percent of the shorter side. An 80 by 80 widget gives a
// radius of 32 and insets of 8.
void cRotaryWidget::ComputeGeometry() {
  const int w = width();
  const int h = height();
  mKnobRadius = std::floor(0.4f * float(std::min(w, h)));
  mKnobDiameter = 2.0f * mKnobRadius;
  mYInset = float(h / 2) - mKnobRadius;
  mXInset = float(w / 2) - mKnobRadius;
  if (mIndicatorAngle != 0) ComputeIndicatorLine();
}

// Runs from the knob's edge out to the ellipse that fits the widget. At 180 degrees, in an 80 by
// 80 widget with radius 32, that is from (8, 40) to (0, 40).
void cRotaryWidget::ComputeIndicatorLine() {
  const double theta = double(mIndicatorAngle) / 360.0 * 2.0 * M_PI;
  const double cx = width() * 0.5;
  const double cy = height() * 0.5;
  mIndicatorLine = QLineF(cx + mKnobRadius * std::cos(theta), cy + mKnobRadius * std::sin(theta),
                          cx + cx * std::cos(theta), cy + cy * std::sin(theta));
  cUIUtility::RequestUpdate(this);
}

void cRotaryWidget::BuildVectorKnob() {
  const int w = width();
  const int h = height();
  const int d = int(mKnobDiameter);
  const int r = int(mKnobRadius);
  mKnobPixmap = QPixmap(std::max(d, 0), std::max(d, 0));
  mKnobPixmap.fill(Qt::transparent);
  const int left = int(mXInset);
  const int top = int(mYInset);
  // This QRect constructor counts both corners as inside, hence the - 1: 80 pixels with insets of
  // 8 give corners at 8 and 71, a side of 64.
  mKnobRect = QRect(QPoint(left, top), QPoint(left + int(w - 2 * mXInset) - 1, top + int(h - 2 * mYInset) - 1));
  mPointerWidth = float(std::min(w, h) / 10);
  if (!mKnobPixmap.isNull()) {
    QPainter painter(&mKnobPixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(QPen(QColor(0, 0, 0), 0.5));
    painter.setBrush(mArcEnabled ? QColor(70, 70, 70, 190) : mKnobColour);
    painter.drawEllipse(QRectF(0.5, 0.5, d - 1, d - 1));
    // The pointer runs down from the centre, so a rotation of 45 points to the lower left and 180
    // points up. With the arc on, a length of 64 becomes 48, halfway from centre to edge.
    int length = int(2 * mKnobRadius);
    if (mArcEnabled) length = int(length * 0.75);
    painter.setPen(QPen(QColor(0, 0, 0, 128), mPointerWidth));
    painter.drawLine(QPointF(r, r), QPointF(r, length));
    painter.setPen(QPen(QColor(255, 255, 255), mPointerWidth * 0.5));
    painter.drawLine(QPointF(r, r), QPointF(r, length));
  }

  mHighlightGradient = std::make_unique<QRadialGradient>(QPointF(int(mKnobRadius - 5), int(mKnobRadius - 5)),
                                                          mKnobRadius);
  mHighlightGradient->setColorAt(0.0, QColor(255, 255, 255, 150));
  mHighlightGradient->setColorAt(0.1, QColor(255, 255, 255, 140));
  mHighlightGradient->setColorAt(0.5, QColor(255, 255, 255, 100));
  mHighlightGradient->setColorAt(0.75, QColor(255, 255, 255, 20));
  mHighlightGradient->setColorAt(0.95, QColor(32, 32, 32, 90));
  mHighlightGradient->setColorAt(1.0, QColor(32, 32, 32, 80));

  // The highlight is kept apart from the knob pixmap and painted after the rotated knob, so the
  // light stays put while the knob turns.
  QPainterPath highlight;
  highlight.addEllipse(QRectF(0, 0, mKnobDiameter, mKnobDiameter));
  mHighlightPath = std::make_unique<QPainterPath>(highlight.translated(left, top));
  mOutlinePath = std::make_unique<QPainterPath>();
  mOutlinePath->addEllipse(QRectF(mXInset + 2, mYInset + 2, mKnobDiameter - 4, mKnobDiameter - 4));

  mKnobPixmapValid.store(false);
  cUIUtility::RequestUpdate(this);
}

// Renders both backgrounds and the overlay at widget size, scaled into mKnobRect with the insets
// left transparent, so that a paint only has to copy them.
void cRotaryWidget::CreateImagePixmaps() {
  if (mRotaryImages == nullptr) return;
  const int w = width();
  const int h = height();
  const int left = int(mXInset);
  const int top = int(mYInset);
  mKnobRect = QRect(QPoint(left, top), QPoint(left + int(w - 2 * mXInset) - 1, top + int(h - 2 * mYInset) - 1));
  const QImage* backgrounds[3] = {&mRotaryImages->mNormalBackground, &mRotaryImages->mConnectedBackground,
                                  &mRotaryImages->mDisabledOverlay};
  auto pixmaps = std::make_unique<QPixmap[]>(3);
  for (int i = 0; i < 3; ++i) {
    pixmaps[i] = QPixmap(size());
    if (pixmaps[i].isNull()) continue;
    pixmaps[i].fill(Qt::transparent);
    QPainter painter(&pixmaps[i]);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(mKnobRect), *backgrounds[i]);
  }
  mImagePixmaps = std::move(pixmaps);
  // Taken from the knob image, not the widget; paintEvent scales the turned knob into mKnobRect.
  // The half is rounded down, so a width of 61 gives a diameter of 60.
  mKnobRadius = std::floor(mRotaryImages->mKnob.width() * 0.5f);
  mKnobDiameter = 2.0f * mKnobRadius;
  mKnobPixmap = QPixmap::fromImage(mRotaryImages->mKnob);
  mKnobPixmapValid.store(false);
}

void cRotaryWidget::CreateRotatedKnob() {
  const int d = int(mKnobDiameter);
  QPixmap rotated(std::max(d, 0), std::max(d, 0));
  if (!rotated.isNull()) rotated.fill(Qt::transparent);
  // Without artwork or size the flag stays false, so the next paint tries again.
  if (mKnobPixmap.isNull() || rotated.isNull()) {
    mRotatedKnobPixmap = rotated;
    return;
  }
  // Set before the angle is read. If SetPosition runs in between on another thread, its cleared
  // flag survives and the next paint turns the knob again; set afterwards, the flag could hide
  // that newer angle.
  mKnobPixmapValid.store(true);
  int angle = mAngle.load();
  if (mRotaryImages != nullptr) angle += mRotaryImages->mKnobRotationOffset;
  QPainter painter(&rotated);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.translate(mKnobRadius, mKnobRadius);
  painter.rotate(angle);
  painter.translate(-mKnobRadius, -mKnobRadius);
  painter.drawPixmap(QRect(QPoint(0, 0), mKnobPixmap.size()), mKnobPixmap);
  painter.end();
  mRotatedKnobPixmap = rotated;
}

void cRotaryWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (mFillBackground) painter.fillRect(rect(), mBackgroundColour);
  if (!mKnobPixmapValid.load()) CreateRotatedKnob();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (mRotaryImages == nullptr) {
    if (mIndicatorAngle != 0) {
      painter.setPen(QPen(mIndicatorColour, 1));
      painter.drawLine(mIndicatorLine);
    }
    if (!mRotatedKnobPixmap.isNull())
      painter.drawPixmap(QPoint(int(mXInset), int(mYInset)), mRotatedKnobPixmap);
    if (mDisplayedAsConnected && mOutlinePath) {
      painter.setPen(OutlinePen());
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(*mOutlinePath);
    }
    if (isEnabled() && mHighlightPath && mHighlightGradient) painter.fillPath(*mHighlightPath, *mHighlightGradient);
  } else {
    if (!mImagePixmaps) CreateImagePixmaps();
    if (mIndicatorAngle != 0) {
      painter.setPen(QPen(mIndicatorColour, 1));
      painter.drawLine(mIndicatorLine);
    }
    // A disabled rotary shows the normal background under the overlay, with neither the knob nor
    // the connected state.
    if (!isEnabled()) {
      painter.drawPixmap(rect(), mImagePixmaps[0]);
      painter.drawPixmap(rect(), mImagePixmaps[2]);
    } else {
      painter.drawPixmap(rect(), mImagePixmaps[mDisplayedAsConnected ? 1 : 0]);
      if (!mRotatedKnobPixmap.isNull()) painter.drawPixmap(mKnobRect, mRotatedKnobPixmap);
    }
  }
  if (mArcEnabled) {
    painter.setPen(QPen(QBrush(mKnobColour), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(mKnobColour);
    const double inset = mRotaryImages == nullptr ? 0.5 : mArcInset;
    QRectF arc(mXInset + inset, mYInset + inset, mKnobDiameter - 2 * inset, mKnobDiameter - 2 * inset);
    arc.setLeft(arc.left() + 0.3);
    // drawArc counts in sixteenths of a degree and runs clockwise for a negative span: -270
    // degrees is passed as -4320.
    painter.drawArc(arc, mArcStart * 16, ArcSpan() * 16);
  }
}

void cRotaryWidget::resizeEvent(QResizeEvent* event) {
  if (mRotaryImages == nullptr) {
    ComputeGeometry();
    BuildVectorKnob();
  } else {
    CreateImagePixmaps();
  }
  cUserControl::resizeEvent(event);
}

bool cRotaryWidget::event(QEvent* event) { return cUserControl::event(event); }

void cRotaryWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  emit Pressed();
  SingleTouchPressEvent(Rounded(event->position()));
}

void cRotaryWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SingleTouchReleaseEvent(Rounded(event->position()));
}

void cRotaryWidget::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0) return;
  SingleTouchMoveEvent(Rounded(event->position()));
}

void cRotaryWidget::SingleTouchPressEvent(QPoint position) {
  // Saved before the cursor is hidden; the release puts it back, so it reappears where the press
  // began.
  mSavedCursorPos = QCursor::pos();
  setCursor(Qt::BlankCursor);
  mLastPoint = position;
  if (DragAllowed()) StartDrag();
  if (MayToggleConnection()) emit ToggleConnection();
  if (mHighlightOnTouch) DisplayAsConnectedToExternalControl();
}

void cRotaryWidget::SingleTouchMoveEvent(QPoint position) {
  if (!mDragging) return;
  const float before = mPosition.load();
  float after;
  if (mIntRangeSet) {
    after = GetNewFloatForDelta(position.x() - mLastPoint.x(), mLastPoint.y() - position.y(), FineHeld(), 8.0f);
  } else {
    // Up and right both add. The full span takes as many pixels as it has degrees: 20 up and 7
    // right on a 270 degree knob add 27 / 270 = 0.1, or 0.0125 with fine control.
    float increment = float((mLastPoint.y() - position.y()) + (position.x() - mLastPoint.x())) / float(mAngleSpan);
    if (FineHeld()) increment /= 8.0f;
    // The position keeps the fraction between steps, so slow drags add up: by default a step is
    // 1/135 and one pixel is 1/270.
    after = Clamped(before + increment);
  }
  // Moved on even when the position did not change, so a pull past an end need not be undone
  // before the knob turns back.
  mLastPoint = position;
  if (after != before) SetPositionAndNotify(after);
}

void cRotaryWidget::SingleTouchReleaseEvent(QPoint) {
  QCursor::setPos(mSavedCursorPos);
  unsetCursor();
  EndDrag();
  EndTouchHighlight();
}
