/*
 * Announces the popup opening and closing through UserControl, after the base class has acted, and
 * requests a repaint whenever an external control connects or disconnects.
 */
#include "ComboBoxWidget.h"

#include "UIUtility.h"

cComboBoxWidget::cComboBoxWidget(QWidget* parent) : QComboBox(parent) {}

void cComboBoxWidget::showPopup() {
  QComboBox::showPopup();
  emit UserControl(true);
}

void cComboBoxWidget::hidePopup() {
  QComboBox::hidePopup();
  emit UserControl(false);
}

void cComboBoxWidget::ConnectedToExternalControl() {
  mConnected = true;
  cUIUtility::RequestUpdate(this);
}

void cComboBoxWidget::DisconnectedFromExternalControl() {
  mConnected = false;
  cUIUtility::RequestUpdate(this);
}
