/*
 * Builds meter handles, which have no carrier and so send nothing, and turns the level in 1/256 dB
 * into text.
 */
#include "MeterHandle.h"

cMeterHandle::cMeterHandle(QObject* parent, const sHandleRow& row)
    : cParamHandle(parent, nullptr, -1, eHandleDomain::METER, false), mMin(row.mMin), mMax(row.mMax) {}

cMeterHandle::cMeterHandle(QObject* parent, int bottom, int top)
    : cParamHandle(parent, nullptr, -1, eHandleDomain::METER, true), mMin(bottom), mMax(top) {}

cMeterHandle::~cMeterHandle() = default;

QString cMeterHandle::text() const {
  const int level = Level();
  if (level < Bottom() || level <= -32767) return QStringLiteral("Off");
  // A level of -3200 reads -12.5 dB.
  return QStringLiteral("%1 dB").arg(double(level) / 256.0, 0, 'f', 1);
}
