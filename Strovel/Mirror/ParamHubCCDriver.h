#pragma once
// A hub word as a continuous handle: `value` is the fraction of the travel (faders),
// `valueUWORD` and `networkValue` the word (sliders and value editors).
#include <QtQml/qqmlregistration.h>
#include "ContinuousHandle.h"
#include "VIDurTypes.h"

class cParamHub;

class cParamHubCCDriver : public cContinuousHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(int valueUWORD READ valueUWORD WRITE setValueUWORD NOTIFY valueChanged)
  Q_PROPERTY(int networkValue READ valueUWORD WRITE setValueUWORD NOTIFY valueChanged)
  Q_PROPERTY(int range READ range NOTIFY rangeChanged)
 public:
  cParamHubCCDriver(cParamHub* hub, int index, UWORD min, UWORD max, bool zeroAtMin, bool zeroInfAtMax);
  float value() const { return fraction(); }
  int valueUWORD() const { return word(); }
  int range() const { return max() - min(); }
  void setValue(float value) { setFraction(value); }
  void setValueUWORD(int value) { set(value); }
  void NetworkUpdate(UWORD value) { cContinuousHandle::NetworkUpdate(value); }
 public slots:
  void setRange(int Min, int Max, bool ZeroAtMin) { SetRange(UWORD(Min), UWORD(Max), ZeroAtMin); }
};
