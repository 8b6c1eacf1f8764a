#pragma once
// A combo box that an external controller can take over while its popup is open.
#include <QComboBox>

class cComboBoxWidget : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool ControlConnected READ IsConnected)

 public:
  explicit cComboBoxWidget(QWidget* parent = nullptr);

  void showPopup() override;
  void hidePopup() override;

  // Shows itself connected to an external control.
  bool IsConnected() const { return mConnected; }

 signals:
  void UserControl(bool Value);

 public slots:
  void ConnectedToExternalControl();
  void DisconnectedFromExternalControl();

 private:
  bool mConnected = false;
};
