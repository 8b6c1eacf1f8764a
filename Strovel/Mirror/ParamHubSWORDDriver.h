/*
 * Gives QML two scales for one value: value moves it by fraction and valueSWORD by the word, and
 * both setters end in the base handle.
 */
#pragma once
// A signed hub word as an integer handle: the fraction of its range and the word itself.
#include <QtQml/qqmlregistration.h>
#include "IntegerHandle.h"
#include "VIDurTypes.h"

class cParamHub;

class cParamHubSWORDDriver : public cIntegerHandle {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(float value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(int valueSWORD READ valueSWORD WRITE setValueSWORD NOTIFY valueChanged)
  Q_PROPERTY(int range READ range NOTIFY rangeChanged)
 public:
  cParamHubSWORDDriver(cParamHub* hub, int index, SWORD min, SWORD max);
  float value() const { return fraction(); }
  // Qualified because value() in this class hides the base getter and returns the fraction.
  int valueSWORD() const { return cIntegerHandle::value(); }
  int range() const { return max() - min(); }
  void setValue(float value) { setFraction(value); }
  void setValueSWORD(int value) { set(value); }
  void NetworkUpdate(SWORD value) { cIntegerHandle::NetworkUpdate(value); }
 public slots:
  // Both limits must fit 16 bits, as the casts narrow them.
  void setRange(int Min, int Max) { SetRange(SWORD(Min), SWORD(Max)); }
};
