#pragma once
// What a switch driver reads, sets and names, as a plain object or as a widget. Both say
// AboutToBeDeleted before they go, so a driver wrapper can drop its driver first.
#include <QObject>
#include <atomic>

#include "SingleTouchWidget.h"
#include "VIDurTypes.h"

class cSwitchControl {
 public:
  virtual void SetState(UBYTE state) = 0;
  virtual void SetControlName(const char* name) = 0;
  UBYTE GetCurrentState() const { return mCurrentState; }

 protected:
  // Set by drivers on the syscall thread, read on the GUI thread.
  std::atomic<UBYTE> mCurrentState{0};
};

class cSwitchControlObject : public QObject, public cSwitchControl {
  Q_OBJECT

 public:
  explicit cSwitchControlObject(QObject* parent = nullptr);
  ~cSwitchControlObject() override;

  // The object name, unchanged.
  void SetControlName(const char* name) override;

 signals:
  void AboutToBeDeleted();
};

class cSwitchControlWidget : public cSingleTouchWidget, public cSwitchControl {
  Q_OBJECT

 public:
  explicit cSwitchControlWidget(QWidget* parent = nullptr);
  ~cSwitchControlWidget() override;

  // The object name from UTF-8, less one leading "m" or "c".
  void SetControlName(const char* name) override;

 signals:
  void AboutToBeDeleted();

 protected:
  void SingleTouchPressEvent(QPoint) override {}
  void SingleTouchMoveEvent(QPoint) override {}
  void SingleTouchReleaseEvent(QPoint) override {}
};
