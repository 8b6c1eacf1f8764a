#pragma once
// A widget that follows exactly one touch at a time and ignores the mouse events the
// system makes from touches, so a finger never acts twice.
#include <QList>
#include <QPoint>

#include "SquishableWidget.h"

class QTouchEvent;

class cSingleTouchWidget : public cSquishableWidget {
  Q_OBJECT

 public:
  explicit cSingleTouchWidget(QWidget* parent = nullptr);

 protected:
  // The tracked touch, in widget coordinates rounded to whole pixels.
  virtual void SingleTouchPressEvent(QPoint position) = 0;
  virtual void SingleTouchMoveEvent(QPoint position) = 0;
  virtual void SingleTouchReleaseEvent(QPoint position) = 0;

  bool event(QEvent* event) override;

  bool mIgnoreSynthesisedMouse = false;
  bool mTouchActive = false;
  int mTrackedTouchId = -2;
  QList<int> mIgnoredTouchIds;

 private:
  bool HandleTouch(QTouchEvent* event);
};
