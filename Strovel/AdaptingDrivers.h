#pragma once
// Drivers with the QML interface of a hub driver for a value that lives elsewhere: a
// backend's field or a hub driver whose write must do more. A member overrides one read
// and one write accessor; the base emits its change signal after every write from QML,
// also when the member changed nothing.
#include "QObjectCppOwned.h"

class cAdaptingBoolDriver : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE writeValue NOTIFY valueChanged)
 public:
  explicit cAdaptingBoolDriver(QObject* parent);

  virtual bool value() const = 0;
  virtual void setValue(bool Value) = 0;
  // A query no member answers differently yet.
  virtual bool IsIndeterminate() const { return false; }

 signals:
  void valueChanged();

 private:
  void writeValue(bool Value);
};

class cAdaptingCCDriver : public cQObjectCppOwned {
  Q_OBJECT
  Q_PROPERTY(int networkValue READ networkValue WRITE writeNetworkValue NOTIFY networkValueChanged)
  Q_PROPERTY(int valueUWORD READ networkValue WRITE writeNetworkValue NOTIFY networkValueChanged)
  Q_PROPERTY(int min READ min CONSTANT)
  Q_PROPERTY(int max READ max CONSTANT)
  Q_PROPERTY(bool zeroAtMin READ zeroAtMin CONSTANT)
 public:
  cAdaptingCCDriver(QObject* parent, int min, int max, bool zeroAtMin);

  virtual int networkValue() const = 0;
  virtual void setNetworkValue(int Value) = 0;

  int min() const { return mMin; }
  int max() const { return mMax; }
  bool zeroAtMin() const { return mZeroAtMin; }

 signals:
  void networkValueChanged();

 private:
  void writeNetworkValue(int Value);

  const int mMin;
  const int mMax;
  const bool mZeroAtMin;
};
