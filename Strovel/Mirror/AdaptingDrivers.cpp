/*
 * Passes each write to the subclass's accessor and then signals the change, because the value is
 * held elsewhere and no copy is kept here.
 */
#include "AdaptingDrivers.h"

#include <cmath>

#include "VIDurTypes.h"

cAdaptingBoolDriver::cAdaptingBoolDriver(QObject* parent)
    : cSwitchHandle(parent, this, -1, sHandleRow::Switch(PARAMETER_BASE)) {}

void cAdaptingBoolDriver::set(bool Value) {
  setValue(Value);
  emit valueChanged();
}

cAdaptingCCDriver::cAdaptingCCDriver(QObject* parent, int min, int max, bool zeroAtMin)
    : cContinuousHandle(parent, this, -1, sHandleRow::Continuous(PARAMETER_BASE, min, max, zeroAtMin)) {
  connect(this, &cAdaptingCCDriver::networkValueChanged, this, &cParamHandle::valueChanged);
}

float cAdaptingCCDriver::fraction() const {
  const int word = networkValue();
  // An empty range gives 0 here, before the division below could divide by zero.
  if (word <= min() || max() <= min()) return 0.0f;
  if (word >= max()) return 1.0f;
  return float(word - min()) / float(max() - min());
}

void cAdaptingCCDriver::set(int Value) {
  setNetworkValue(Value);
  emit networkValueChanged();
}

// Clamps first, then rounds to the nearest step: with min 0 and max 200, 0.25 writes 50.
void cAdaptingCCDriver::setFraction(float fraction) {
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  set(int(float(min()) + std::round(float(max() - min()) * fraction)));
}
