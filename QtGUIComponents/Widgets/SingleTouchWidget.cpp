/*
 * Turns Qt's multi-touch events into press, move and release calls for one finger. The event
 * method drops synthesised mouse events and passes touches to HandleTouch; the rest goes to the
 * base class. The tracked id, the active flag and the list of ignored ids carry the choice of
 * finger from one event to the next.
 */
#include "SingleTouchWidget.h"

#include <QMouseEvent>
#include <QTouchEvent>
#include <cmath>

namespace {

QPoint RoundedPoint(const QPointF& point) {
  return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

// Mouse events synthesised by the application are not among these and pass through.
bool IsSynthesisedMouse(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
      const Qt::MouseEventSource source = static_cast<QMouseEvent*>(event)->source();
      return source == Qt::MouseEventSynthesizedBySystem || source == Qt::MouseEventSynthesizedByQt;
    }
    default:
      return false;
  }
}

}  // namespace

cSingleTouchWidget::cSingleTouchWidget(QWidget* parent) : cSquishableWidget(parent) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  mIgnoreSynthesisedMouse = true;
}

bool cSingleTouchWidget::event(QEvent* event) {
  if (mIgnoreSynthesisedMouse && IsSynthesisedMouse(event)) {
    // Accepting the event and returning true also keeps it from a parent widget.
    event->accept();
    return true;
  }
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      if (testAttribute(Qt::WA_Disabled)) return false;
      return HandleTouch(static_cast<QTouchEvent*>(event));
    default:
      return cSquishableWidget::event(event);
  }
}

// If fingers 5 and 6 land together, 5 is tracked and 6 goes on the ignored list. When 5 lifts, its
// release is reported; 6 stays ignored until it lifts too, so it can't take over the drag halfway.
bool cSingleTouchWidget::HandleTouch(QTouchEvent* event) {
  const QList<QEventPoint>& points = event->points();
  if (points.isEmpty()) {
    mTouchActive = false;
    event->accept();
    return true;
  }
  bool taken = false;
  bool trackedReleased = false;
  QPointF trackedPosition;
  for (const QEventPoint& point : points) {
    const int id = point.id();
    if (!mIgnoredTouchIds.contains(id)) {
      if (mTouchActive) {
        if (id != mTrackedTouchId) {
          mIgnoredTouchIds.append(id);
        } else {
          trackedPosition = point.position();
          trackedReleased = point.state() == QEventPoint::State::Released;
          taken = true;
        }
      } else if (!taken) {
        mTrackedTouchId = id;
        trackedPosition = point.position();
        taken = true;
      } else {
        mIgnoredTouchIds.append(id);
      }
    }
    // A lifted finger may be tracked again when it comes back.
    if (point.state() == QEventPoint::State::Released) mIgnoredTouchIds.removeAll(id);
  }
  // False when no point of this event was tracked, so the next finger that isn't ignored can be
  // taken.
  mTouchActive = taken;
  event->accept();
  if (!taken) return true;
  const QPoint position = RoundedPoint(trackedPosition);
  switch (event->type()) {
    case QEvent::TouchBegin:
      SingleTouchPressEvent(position);
      break;
    case QEvent::TouchUpdate:
      // The tracked finger may lift while others stay down: that is its release.
      if (trackedReleased) {
        SingleTouchReleaseEvent(position);
        mTouchActive = false;
      } else {
        SingleTouchMoveEvent(position);
      }
      break;
    case QEvent::TouchEnd:
      SingleTouchReleaseEvent(position);
      mTouchActive = false;
      break;
    default:
      break;
  }
  return true;
}
