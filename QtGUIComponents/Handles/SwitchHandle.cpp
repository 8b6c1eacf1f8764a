/*
 * Holds an on/off value with confirmed and pending copies and applies the row's inversion only
 * when it makes the bytes for the carrier.
 */
#include "SwitchHandle.h"

cSwitchHandle::cSwitchHandle(QObject* parent, const sHandleRow& row)
    : cParamHandle(parent, nullptr, -1, eHandleDomain::SWITCH, false), mInverted(row.mInverted) {
  // Written straight to the confirmed value, so the default shows with nothing pending.
  mValue.mConfirmed = row.mDefault != 0;
}

cSwitchHandle::cSwitchHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row)
    : cParamHandle(parent, carrier, index, eHandleDomain::SWITCH, carrier != nullptr), mInverted(row.mInverted) {
  mValue.mConfirmed = row.mDefault != 0;
}

QString cSwitchHandle::text() const { return value() ? QStringLiteral("On") : QStringLiteral("Off"); }

void cSwitchHandle::set(bool value) {
  if (!valid() || value == this->value()) return;
  mValue.Set(value);
  Pend();
  emit valueChanged();
}

void cSwitchHandle::NetworkUpdate(bool value) {
  if (mValue.Receive(value)) emit valueChanged();
}

// Inverted, on goes out as 0 and off as 1; otherwise on is 1.
QByteArray cSwitchHandle::PendingBytes() const { return QByteArray(1, char((value() != mInverted) ? 1 : 0)); }

bool cSwitchHandle::AdoptPending() {
  mValue.Adopt();
  return false;
}

bool cSwitchHandle::DropPending() { return mValue.Drop(); }
