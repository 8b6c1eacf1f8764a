/*
 * A vertical fader whose mouse and touch input both end in the same press and move methods. The
 * position is kept as a fraction and, beside it, as a cap offset in pixels counted up from the
 * bottom of the travel, which is the widget's height less the cap's; a change of either height
 * recomputes the offset from the fraction. The image data object holds prepared pixmaps, and
 * painting only lays them over one another, so a change of look must rebuild them first. User
 * moves and SetPositionAndNotify emit PositionChanged; SetPosition stays silent.
 */
#include "FaderWidget.h"

#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "UIUtility.h"
#include "UISettings.h"

namespace {

QPoint Rounded(const QPointF& point) { return QPoint(int(std::lround(point.x())), int(std::lround(point.y()))); }

// Mouse events that Qt makes out of touches would move the fader a second time, since it handles
// the touches itself. The cast is valid only for the mouse types listed.
bool IsSynthesisedMouse(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return static_cast<QMouseEvent*>(event)->source() != Qt::MouseEventNotSynthesized;
    default:
      return false;
  }
}

}  // namespace

void cFaderImageData::BuildCap() {
  if (mOwner == nullptr) return;
  const int w = mOwner->width();
  const int h = mOwner->CapHeight();
  // A negative size is raised to 0, which gives a null pixmap; the drawing is then skipped.
  QPixmap cap(std::max(w, 0), std::max(h, 0));
  if (!cap.isNull()) {
    cap.fill(Qt::transparent);
    QPainter painter(&cap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath body;
    body.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 5, 5);
    QLinearGradient shade(w / 2, 2, w / 2, h - 2);
    shade.setColorAt(0.0, QColor(55, 56, 57));
    shade.setColorAt(0.2, QColor(0, 0, 0));
    shade.setColorAt(0.8, QColor(0, 0, 0));
    shade.setColorAt(1.0, QColor(55, 56, 57));
    painter.fillPath(body, shade);
    painter.setPen(QPen(QColor(255, 255, 255), 3));
    // The white centre line is drawn before the grey frame, so the frame covers it where they
    // cross.
    painter.drawLine(QLine(0, h / 2, w, h / 2));
    painter.setPen(QPen(QColor(102, 102, 102), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);
  }
  // The painter has gone out of scope, so the pixmap is finished. A null one is stored too and
  // replaces the old picture.
  mCapPixmap = cap;
}

void cFaderImageData::BuildTrack() {
  if (mOwner == nullptr) return;
  const int w = mOwner->width();
  const int h = mOwner->height();
  QPixmap track(std::max(w, 0), std::max(h, 0));
  if (!track.isNull()) {
    track.fill(Qt::transparent);
    QPainter painter(&track);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath groove;
    groove.addRoundedRect(QRectF(w / 2 - 3, 0.5, 6, h - 1), 3, 3);
    painter.fillPath(groove, QColor(0, 0, 0));
    // The connected state is painted into the pixmap, as translucent orange over the black groove.
    // That is why a connection change has to rebuild the artwork and not just repaint.
    if (mOwner->IsDisplayedAsConnected()) painter.fillPath(groove, QColor(255, 165, 0, 170));
  }
  mTrackPixmap = track;
}

// Travel and offset both start at one cap height, which makes the position 1 with the cap at the
// top. The first resize brings the real travel and keeps that position.
cFaderWidget::cFaderWidget(int flags, QWidget* parent)
    : cUserControl(flags, parent),
      mImageData(std::make_unique<cFaderImageData>(this)),
      mCapHeight(UBYTE(TruncToInt(40.0 * gUIScaleFactor, 0, 255))),
      mTravel(mCapHeight),
      mCapOffset(mCapHeight) {
  mPosition.store(mCapHeight > 0 ? float(mCapOffset.load()) / float(mCapHeight) : 0.0f);
  setAttribute(Qt::WA_AcceptTouchEvents);
  connect(this, &cFaderWidget::RequestPixmapUpdate, this, &cFaderWidget::UpdatePixmaps);
  connect(this, &cUserControl::ConnectionChanged, this, &cFaderWidget::RequestPixmapUpdate);
}

cFaderWidget::~cFaderWidget() { emit AboutToBeDeleted(); }

// Takes ownership and deletes the previous data, so the object must come from new and have no
// other owner. Passing the current object again is ignored, as reset would delete it while still
// in use.
void cFaderWidget::SetImageData(cFaderImageData* data) {
  if (data == nullptr || data == mImageData.get()) return;
  mImageData.reset(data);
  mImageData->mOwner = this;
}

void cFaderWidget::SetCapHeight(int height) {
  mCapHeight = UBYTE(height);
  UpdateTravel();
}

// The offset counts upwards and y downwards: with a travel of 200, position 0.25 gives offset 50
// and a cap top at 150, while position 1 puts it at 0.
QRect cFaderWidget::GetCapRect() const {
  return QRect(0, mTravel.load() - mCapOffset.load(), width(), mCapHeight);
}

// NaN becomes 0, because it never equals itself and would look like a change in every comparison.
// The position is stored as given; only the pixel offset is held within the travel.
void cFaderWidget::SetPosition(float position) {
  if (std::isnan(position)) position = 0.0f;
  mPosition.store(position);
  // No travel, no movement.
  const int travel = mTravel.load();
  mCapOffset.store(travel > 0 ? TruncToInt(double(travel) * position, 0, travel) : 0);
  cUIUtility::RequestUpdate(this);
}

// Compares the values as stored, after NaN has been replaced. Setting the same position again
// emits nothing, which ends an echo between linked controls.
void cFaderWidget::SetPositionAndNotify(float position) {
  const float before = mPosition.load();
  SetPosition(position);
  const float after = mPosition.load();
  if (after != before) emit PositionChanged(after);
}

void cFaderWidget::SetAppearanceFlag(bool flag) {
  if (flag == mAppearanceFlag) return;
  mAppearanceFlag = flag;
  emit RequestPixmapUpdate();
}

void cFaderWidget::UpdatePixmaps() {
  mImageData->BuildCap();
  mImageData->BuildTrack();
  cUIUtility::RequestUpdate(this);
}

void cFaderWidget::RebuildArtwork() { UpdatePixmaps(); }

// Keeps the position and derives the offset again: at 0.5, a travel of 200 has offset 100, and a
// travel cut to 100 has offset 50.
void cFaderWidget::UpdateTravel() {
  mTravel.store(height() - mCapHeight);
  SetPosition(mPosition.load());
}

void cFaderWidget::resizeEvent(QResizeEvent* event) {
  mImageData->Setup();
  mImageData->BuildCap();
  mImageData->BuildTrack();
  cUIUtility::RequestUpdate(this);
  UpdateTravel();
  cUserControl::resizeEvent(event);
}

void cFaderWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QRect cap = GetCapRect();
  if (!mImageData->mBackgroundPixmap.isNull()) painter.drawPixmap(rect(), mImageData->mBackgroundPixmap);
  if (mImageData->mClipCapFromTrack) {
    QPainterPath clip;
    // Under the odd-even rule the cap area, lying in both rectangles, counts as outside. The track
    // is thus left out beneath the cap and cannot show through its transparent parts.
    clip.setFillRule(Qt::OddEvenFill);
    clip.addRect(rect());
    clip.addRect(cap);
    painter.setClipPath(clip);
  }
  if (!mImageData->mTrackPixmap.isNull()) painter.drawPixmap(rect(), mImageData->mTrackPixmap);
  // Must come before the cap is drawn, or the clip would cut away the cap itself.
  painter.setClipping(false);
  if (!mImageData->mCapPixmap.isNull() && (isEnabled() || mShowCapWhenDisabled))
    painter.drawPixmap(cap, mImageData->mCapPixmap);
}

void cFaderWidget::changeEvent(QEvent* event) {
  // The enabled state decides whether the cap is shown, so a change of it needs a repaint.
  cUIUtility::RequestUpdate(this);
  cUserControl::changeEvent(event);
}

bool cFaderWidget::event(QEvent* event) {
  NoteModifiers(event);
  if (IsSynthesisedMouse(event)) {
    event->accept();
    return true;
  }
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      // A disabled fader leaves touches to the base class.
      if (isEnabled()) return TouchEvent(event);
      break;
    default:
      break;
  }
  // Past the single-touch tracking: the fader tracks its own touch.
  return cSquishableWidget::event(event);
}

bool cFaderWidget::TouchEvent(QEvent* event) {
  auto* touch = static_cast<QTouchEvent*>(event);
  const QList<QEventPoint>& points = touch->points();
  if (points.isEmpty()) {
    mFaderTouchActive = false;
    event->accept();
    return true;
  }
  bool taken = false;
  QPointF tracked;
  // While a finger is tracked, others are skipped; with none tracked, the last point in the list
  // is adopted. If the tracked finger is missing from an event, tracking ends and the next event
  // may adopt another.
  for (const QEventPoint& point : points) {
    if (mFaderTouchActive && point.id() != mFaderTouchId) continue;
    mFaderTouchId = point.id();
    tracked = point.position();
    taken = true;
  }
  mFaderTouchActive = taken;
  event->accept();
  if (taken && event->type() == QEvent::TouchBegin) SingleTouchPressEvent(Rounded(tracked));
  if (taken && event->type() == QEvent::TouchUpdate) SingleTouchMoveEvent(Rounded(tracked));
  // The last finger lifted (the tracked one, or one still down after it) ends the drag as a
  // mouse release does, without moving the cursor.
  if (event->type() == QEvent::TouchEnd) {
    mFaderTouchActive = false;
    mCapPressed = false;
    if (mDragging) unsetCursor();
    EndTouchHighlight();
    EndDrag();
    RebuildArtwork();
  }
  return true;
}

void cFaderWidget::SingleTouchPressEvent(QPoint position) {
  mLastPoint = position;
  mCapPressed = true;
  // How far below the cap's top the press landed; the mouse release uses it to put the cursor back
  // on the same spot of the cap.
  mGrabOffset = position.y() - (mTravel.load() - mCapOffset.load());
  // A drag starts only on the cap itself. The cursor is hidden meanwhile and its place remembered
  // for the release.
  if (DragAllowed() && GetCapRect().contains(position)) {
    StartDrag();
    mSavedCursorPos = QCursor::pos();
    setCursor(Qt::BlankCursor);
  }
  if (!mConnectedToExternalControl && mConnectable && !mConnectionInhibited) emit ToggleConnection();
  if (mHighlightOnTouch) DisplayAsConnectedToExternalControl();
  RebuildArtwork();
}

void cFaderWidget::SingleTouchMoveEvent(QPoint position) {
  const int previousY = mLastPoint.y();
  mLastPoint = position;
  const int travel = mTravel.load();
  if (travel <= 0) return;
  const float before = mPosition.load();
  // Movement is relative, so the cap does not jump to the finger. With a travel of 200, moving up
  // 10 pixels adds 0.05, or 0.00625 in fine mode. The check above keeps a zero travel out of the
  // division.
  float increment = float(previousY - position.y()) / float(travel);
  if (FineHeld()) increment /= 8.0f;
  const float after = std::min(1.0f, std::max(0.0f, before + increment));
  mPosition.store(after);
  // Adding 0.5 rounds to the nearest pixel. The position itself keeps the fraction, so fine steps
  // smaller than a pixel still add up.
  mCapOffset.store(TruncToInt(double(travel) * after + 0.5, 0, travel));
  if (after != before) {
    emit PositionChanged(after);
    cUIUtility::RequestUpdate(this);
  }
}

void cFaderWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SingleTouchPressEvent(Rounded(event->position()));
}

void cFaderWidget::mouseMoveEvent(QMouseEvent* event) {
  // With the mouse, only a drag begun on the cap moves the fader.
  if ((event->buttons() & Qt::LeftButton) == 0 || !mDragging) return;
  SingleTouchMoveEvent(Rounded(event->position()));
}

void cFaderWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (mDragging) {
    // Back to where the cap was grabbed.
    const QPoint grab = mapToGlobal(QPoint(0, mTravel.load() + mGrabOffset - mCapOffset.load()));
    // Only the height follows the cap; x returns to where the press was. With travel 200, offset
    // 50 and a grab 10 below the cap's top, the cursor reappears at y = 160 in the widget.
    QCursor::setPos(mSavedCursorPos.x(), grab.y());
    unsetCursor();
  }
  EndTouchHighlight();
  mCapPressed = false;
  EndDrag();
  RebuildArtwork();
}
