/*
 * Declares a widget that places a control and its twin text in one layout and connects the text to
 * a value interpreter. The control and the interpreter come in through Setup, either from a long
 * constructor or from the caller after the parent-only one.
 */
#pragma once
// A control with its live value and units shown above or below it.
#include <QWidget>

#include "FontManager.h"

class cTwinTextWidget;
class cValueInterpreterQObject;

class cWidgetWithValue : public QWidget {
  Q_OBJECT

 public:
  explicit cWidgetWithValue(QWidget* parent = nullptr);
  cWidgetWithValue(QWidget* component, cValueInterpreterQObject* interpreter, const sTextStyle& style, int spacing,
                   int labelPosition, QWidget* parent = nullptr);
  cWidgetWithValue(QWidget* component, cValueInterpreterQObject* interpreter, const sTextStyle& firstStyle,
                   const sTextStyle& secondStyle, int spacing, int labelPosition, QWidget* parent = nullptr);

  void Setup(QWidget* component, cValueInterpreterQObject* interpreter, const sTextStyle& firstStyle,
             const sTextStyle& secondStyle, int spacing, int labelPosition);
  void SetBackgroundColour(const QColor& colour);
  // Null until Setup has run.
  cTwinTextWidget* TwinText() const { return mTwinText; }

 private:
  cTwinTextWidget* mTwinText = nullptr;
};
