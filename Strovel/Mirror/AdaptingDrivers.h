#pragma once
// Handles for a value that lives elsewhere: a backend's field or a hub driver whose write
// must do more. A member overrides one read and one write accessor (and what is pending,
// when the value it reads can be); a write from QML always notifies, also when the member
// changed nothing.
#include <QtQml/qqmlregistration.h>
#include "ContinuousHandle.h"
#include "SwitchHandle.h"

class cAdaptingBoolDriver : public cSwitchHandle, private cHandleCarrier {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool value READ value WRITE set NOTIFY valueChanged)
 public:
  explicit cAdaptingBoolDriver(QObject* parent);

  bool value() const override = 0;
  virtual void setValue(bool Value) = 0;
  void set(bool Value) override;
  // A query no member answers differently yet.
  virtual bool IsIndeterminate() const { return false; }

 private:
  void HandleSet(int) override {}
};

class cAdaptingCCDriver : public cContinuousHandle, private cHandleCarrier {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int networkValue READ networkValue WRITE set NOTIFY networkValueChanged)
  Q_PROPERTY(int valueUWORD READ networkValue WRITE set NOTIFY networkValueChanged)
 public:
  cAdaptingCCDriver(QObject* parent, int min, int max, bool zeroAtMin);

  virtual int networkValue() const = 0;
  virtual void setNetworkValue(int Value) = 0;
  int word() const override { return networkValue(); }
  float fraction() const override;
  void set(int Value) override;
  void setFraction(float fraction) override;

 signals:
  void networkValueChanged();

 private:
  void HandleSet(int) override {}
};
