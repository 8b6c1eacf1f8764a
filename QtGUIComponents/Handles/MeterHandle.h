#pragma once
// A meter: a level in 1/256 dB shown as the fraction of the way from bottom to top, with
// its peak. Read only: sets are ignored and nothing is ever pending. The meter drivers
// are the meters that reach the unit; this class alone is an inert meter at the bottom.
#include "ParamHandle.h"

class cMeterHandle : public cParamHandle {
  Q_OBJECT
  Q_PROPERTY(float value READ value NOTIFY valueChanged)
  Q_PROPERTY(float peak READ peak NOTIFY valueChanged)
  Q_PROPERTY(int min READ min NOTIFY valueChanged)
  Q_PROPERTY(int max READ max NOTIFY valueChanged)

 public:
  cMeterHandle(QObject* parent, const sHandleRow& row);
  ~cMeterHandle() override;

  virtual float value() const { return 0.0f; }
  virtual float peak() const { return 0.0f; }
  // The level shown, in 1/256 dB.
  virtual int Level() const { return -32767; }
  int min() const { return Bottom(); }
  int max() const { return Top(); }
  virtual int Bottom() const { return mMin; }
  virtual int Top() const { return mMax; }
  // "-12.5 dB", or "Off" below the bottom.
  QString text() const override;
  Q_INVOKABLE void set(float) {}

 protected:
  // For the meter drivers: a live meter.
  cMeterHandle(QObject* parent, int bottom, int top);
  bool AdoptPending() override { return false; }
  bool DropPending() override { return false; }

 private:
  int mMin;
  int mMax;
};
