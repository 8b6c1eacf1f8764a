#pragma once
// A two-state parameter (a mute, a bypass, a polarity).
#include "ParamHandle.h"

class cSwitchHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE set NOTIFY valueChanged)
  Q_PROPERTY(int min READ min CONSTANT)
  Q_PROPERTY(int max READ max CONSTANT)

 public:
  // Inert, showing the row's default.
  cSwitchHandle(QObject* parent, const sHandleRow& row);
  cSwitchHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row);

  virtual bool value() const { return mValue.Shown(); }
  bool Confirmed() const { return mValue.mConfirmed; }
  int min() const { return 0; }
  int max() const { return 1; }
  bool Inverted() const { return mInverted; }
  QString text() const override;
  Q_INVOKABLE virtual void set(bool value);
  // A value from the unit, already un-inverted.
  void NetworkUpdate(bool value);
  QByteArray PendingBytes() const override;

 protected:
  bool AdoptPending() override;
  bool DropPending() override;

 private:
  tHandleValue<bool> mValue;
  bool mInverted;
};
