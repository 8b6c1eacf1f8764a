/*
 * Sets the names of both switch controls and emits their farewell signal from the destructor body,
 * when their own members and bases still exist.
 */
#include "SwitchControl.h"

cSwitchControlObject::cSwitchControlObject(QObject* parent) : QObject(parent) {}

cSwitchControlObject::~cSwitchControlObject() { emit AboutToBeDeleted(); }

void cSwitchControlObject::SetControlName(const char* name) { setObjectName(QString::fromUtf8(name)); }

cSwitchControlWidget::cSwitchControlWidget(QWidget* parent) : cSingleTouchWidget(parent) {}

cSwitchControlWidget::~cSwitchControlWidget() { emit AboutToBeDeleted(); }

void cSwitchControlWidget::SetControlName(const char* name) {
  cSquishableWidget::SetObjectName(QString::fromUtf8(name));
}
