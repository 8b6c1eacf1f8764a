/*
 * Keeps a list as a confirmed and a pending copy and shows the pending one while a set is on its
 * way. A set is clamped, stored and handed to the carrier; the base's Confirm then ends in
 * AdoptPending or DropPending. mCount is updated beside the lists, so that another thread can read
 * the length without touching them.
 */
#include "MultiValueHandle.h"

#include <QStringList>

cMultiValueHandle::cMultiValueHandle(QObject* parent, const sHandleRow& row)
    : cMultiValueHandle(parent, nullptr, -1, row) {}

cMultiValueHandle::cMultiValueHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row)
    : cParamHandle(parent, carrier, index, eHandleDomain::MULTI_VALUE, carrier != nullptr),
      mMin(row.mMin),
      mMax(row.mMax),
      mSigned(row.mSigned),
      mElementBytes(row.mElementBytes == 1 ? 1 : 2),
      mFixedSize(row.mFixedSize),
      mCount(row.mCount) {
  // A fixed-size set takes its length from the shown list, so the list must start with the row's
  // count.
  for (int i = 0; i < row.mCount; ++i) mValue.mConfirmed.append(0);
}

QString cMultiValueHandle::text() const {
  QStringList parts;
  for (int element : value()) parts.append(QString::number(element));
  return parts.join(QLatin1Char(' '));
}

void cMultiValueHandle::set(const QList<int>& value) {
  if (!valid()) return;
  QList<int> clamped;
  clamped.reserve(value.size());
  for (int element : value) clamped.append(element < mMin ? mMin : (element > mMax ? mMax : element));
  if (mFixedSize) {
    const int count = mValue.Shown().size();
    while (clamped.size() > count) clamped.removeLast();
    while (clamped.size() < count) clamped.append(0);
  }
  Store(clamped);
}

void cMultiValueHandle::Store(const QList<int>& value) {
  if (!valid() || value == this->value()) return;
  mValue.Set(value);
  mCount = int(value.size());
  // The carrier reads PendingBytes inside this call, so the new list must already be in mValue.
  Pend();
  emit valueChanged();
}

void cMultiValueHandle::NetworkUpdate(const QList<int>& value) {
  const bool changed = mValue.Receive(value);
  // A pending list stays shown, so its length stays too.
  if (!mValue.mHasPending) mCount = int(value.size());
  if (changed) emit valueChanged();
}

QByteArray cMultiValueHandle::PendingBytes() const {
  QByteArray bytes;
  const bool twoBytes = mSigned || mElementBytes == 2;
  for (int element : mValue.Shown()) {
    // High byte first: 300 goes out as 1, 44.
    if (twoBytes) bytes.append(char(element >> 8));
    bytes.append(char(element));
  }
  return bytes;
}

bool cMultiValueHandle::AdoptPending() {
  mValue.Adopt();
  return false;
}

bool cMultiValueHandle::DropPending() {
  const bool changed = mValue.Drop();
  mCount = int(mValue.mConfirmed.size());
  return changed;
}
