/*
 * Names widgets, with an index added for those made at run time.
 */
#include "SquishableWidget.h"

cSquishableWidget::cSquishableWidget(QWidget* parent) : QWidget(parent) {}

void cSquishableWidget::SetDynamicName(const QString& baseName, UBYTE index) {
  mDynamicBaseName = baseName;
  mDynamicWidget = true;
  SetObjectName(QStringLiteral("%1%2").arg(baseName).arg(int(index)));
}

// Just one letter goes: "mGain" becomes "Gain" and "mcGain" becomes "cGain".
void cSquishableWidget::SetObjectName(const QString& name) {
  if (!name.isEmpty() && (name.at(0) == QLatin1Char('m') || name.at(0) == QLatin1Char('c'))) {
    setObjectName(name.mid(1));
    return;
  }
  setObjectName(name);
}
