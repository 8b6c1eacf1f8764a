/*
 * Numbers each set and tracks whether one is still on its way. A derived handle stores its value
 * and calls Pend, which takes a new serial and calls the carrier; Confirm with that serial settles
 * the value through AdoptPending or DropPending.
 */
#include "ParamHandle.h"

#include "ContinuousHandle.h"
#include "IntegerHandle.h"
#include "MeterHandle.h"
#include "MultiValueHandle.h"
#include "StringHandle.h"
#include "SwitchHandle.h"

cParamHandle::cParamHandle(QObject* parent, cHandleCarrier* carrier, int index, eHandleDomain domain, bool valid)
    : QObject(parent), mCarrier(carrier), mIndex(index), mDomain(domain), mValid(valid) {}

cParamHandle::~cParamHandle() = default;

cParamHandle* cParamHandle::NewInert(const sHandleRow& row, QObject* parent) {
  switch (row.mDomain) {
    case eHandleDomain::SWITCH:
      return new cSwitchHandle(parent, row);
    case eHandleDomain::INTEGER:
      return new cIntegerHandle(parent, row);
    case eHandleDomain::CONTINUOUS:
      return new cContinuousHandle(parent, row);
    case eHandleDomain::STRING:
      return new cStringHandle(parent, row);
    case eHandleDomain::MULTI_VALUE:
      return new cMultiValueHandle(parent, row);
    case eHandleDomain::METER:
      return new cMeterHandle(parent, row);
  }
  return nullptr;
}

void cParamHandle::Pend() {
  // The serial rises even when a set is already pending: after sets 4 and 5, Confirm for 4 is
  // ignored and only 5 ends the wait.
  ++mSerial;
  const bool wasPending = mPending;
  mPending = true;
  if (mCarrier) mCarrier->HandleSet(mIndex);
  if (!wasPending) emit pendingChanged();
}

void cParamHandle::Confirm(quint32 serial, bool corrected) {
  if (!mPending || serial != mSerial) return;  // a later set is still on its way
  mPending = false;
  // Either hook runs before the signals, so slots read the settled value.
  const bool changed = corrected ? DropPending() : AdoptPending();
  emit pendingChanged();
  if (changed) emit valueChanged();
}
