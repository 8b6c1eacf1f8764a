/*
 * Keeps the latest reported range, starting at 0..255, and shows it as text such as 20..200.
 */
#include "ParamHubRangeDriver.h"

#include "ParamHub.h"

cParamHubRangeDriver::cParamHubRangeDriver(cParamHub* hub, int index)
    : cParamHandle(hub, hub, index, eHandleDomain::INTEGER, true), mMin(0), mMax(255), mZeroAtMin(false) {}

QString cParamHubRangeDriver::text() const { return QStringLiteral("%1..%2").arg(mMin).arg(mMax); }

// All three fields are written before either signal, so a slot reading the getters sees one
// consistent range.
void cParamHubRangeDriver::NetworkUpdate(UWORD min, UWORD max, bool zeroAtMin) {
  mMin = min;
  mMax = max;
  mZeroAtMin = zeroAtMin;
  emit rangeChanged(mMin, mMax, mZeroAtMin);
  emit valueChanged();
}
