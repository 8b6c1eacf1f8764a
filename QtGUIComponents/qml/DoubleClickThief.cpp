/*
 * Watches the mouse events of its child items, swallows the chosen ones and emits its own signals
 * in their place. Two independent switches decide which clicks are taken, and the filter reads
 * them on each event.
 */
#include "DoubleClickThief.h"

#include <QMouseEvent>

cDoubleClickThief::cDoubleClickThief(QQuickItem* parent) : QQuickItem(parent) {
  // Without this, Qt Quick does not call childMouseEventFilter.
  setFiltersChildMouseEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
}

void cDoubleClickThief::setStealDoubleClick(bool steal) {
  if (steal == mStealDoubleClick) return;
  mStealDoubleClick = steal;
  emit stealDoubleClickChanged();
}

void cDoubleClickThief::setStealRightClick(bool steal) {
  if (steal == mStealRightClick) return;
  mStealRightClick = steal;
  emit stealRightClickChanged();
}

bool cDoubleClickThief::childMouseEventFilter(QQuickItem*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // The button is not checked here, unlike for the right click below.
      if (!mStealDoubleClick) return false;
      emit doubleClicked();
      return true;
    case QEvent::MouseButtonRelease:
      if (!mStealRightClick || static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
      emit rightMouseClicked();
      return true;
    case QEvent::MouseButtonPress:
      // The right press is withheld too, so the child does not start a click whose release it
      // never gets; the signal waits for that release.
      return mStealRightClick && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
    default:
      return false;
  }
}
