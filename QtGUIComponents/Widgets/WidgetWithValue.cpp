/*
 * Builds one widget out of a given control and a twin text display that is connected to a value
 * interpreter. Both long constructors pass straight to Setup, the shorter one using its single
 * style for both texts. The parent-only constructor builds nothing, so its caller has to run Setup
 * before there is a text display.
 */
#include "WidgetWithValue.h"

#include "LabeledComponent.h"
#include "TwinTextWidget.h"

cWidgetWithValue::cWidgetWithValue(QWidget* parent) : QWidget(parent) {}

cWidgetWithValue::cWidgetWithValue(QWidget* component, cValueInterpreterQObject* interpreter,
                                   const sTextStyle& style, int spacing, int labelPosition, QWidget* parent)
    : QWidget(parent) {
  Setup(component, interpreter, style, style, spacing, labelPosition);
}

cWidgetWithValue::cWidgetWithValue(QWidget* component, cValueInterpreterQObject* interpreter,
                                   const sTextStyle& firstStyle, const sTextStyle& secondStyle, int spacing,
                                   int labelPosition, QWidget* parent)
    : QWidget(parent) {
  Setup(component, interpreter, firstStyle, secondStyle, spacing, labelPosition);
}

// Run this once per widget: QWidget::setLayout() does not replace a layout that is already
// installed.
void cWidgetWithValue::Setup(QWidget* component, cValueInterpreterQObject* interpreter,
                             const sTextStyle& firstStyle, const sTextStyle& secondStyle, int spacing,
                             int labelPosition) {
  mTwinText = new cTwinTextWidget(firstStyle, secondStyle, this);
  auto* layout = new cLabeledComponentLayout(spacing, labelPosition);
  layout->setContentsMargins(0, 0, 0, 0);
  setLayout(layout);
  layout->SetLabelWidget(mTwinText);
  layout->SetComponent(component);
  mTwinText->ConnectValueSource(interpreter);
}

void cWidgetWithValue::SetBackgroundColour(const QColor& colour) {
  // Before Setup there is no text widget, and the colour is dropped, not kept for later.
  if (mTwinText) mTwinText->SetBackgroundColour(colour);
}
