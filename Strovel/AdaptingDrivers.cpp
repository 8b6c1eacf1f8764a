/*
 * A write from QML runs the member's setter first and signals afterwards, so bindings that reread
 * the value see what the setter left.
 */
#include "AdaptingDrivers.h"

cAdaptingBoolDriver::cAdaptingBoolDriver(QObject* parent) : cQObjectCppOwned(parent) {}

void cAdaptingBoolDriver::writeValue(bool Value) {
  setValue(Value);
  emit valueChanged();
}

cAdaptingCCDriver::cAdaptingCCDriver(QObject* parent, int min, int max, bool zeroAtMin)
    : cQObjectCppOwned(parent), mMin(min), mMax(max), mZeroAtMin(zeroAtMin) {}

void cAdaptingCCDriver::writeNetworkValue(int Value) {
  setNetworkValue(Value);
  emit networkValueChanged();
}
