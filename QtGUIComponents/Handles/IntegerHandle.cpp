/*
 * Holds a whole number with its fraction of the range and shows it as a choice text or a plain
 * number. Local changes go through Store or StoreFraction, which set the value, call Pend and emit
 * valueChanged. A number from the network is clamped the same way but is not pended.
 */
#include "IntegerHandle.h"

#include <cmath>

cIntegerHandle::cIntegerHandle(QObject* parent, const sHandleRow& row)
    : cIntegerHandle(parent, nullptr, -1, row) {}

cIntegerHandle::cIntegerHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row)
    : cParamHandle(parent, carrier, index, eHandleDomain::INTEGER, carrier != nullptr),
      mMin(row.mMin),
      mMax(row.mMax < row.mMin ? row.mMin : row.mMax),
      mSigned(row.mSigned),
      mElementBytes(row.mElementBytes == 1 ? 1 : 2) {
  mValue.mConfirmed = Clamped(row.mDefault);
}

cIntegerHandle::sNumber cIntegerHandle::Clamped(int value) const {
  sNumber number;
  number.mValue = value < mMin ? mMin : (value > mMax ? mMax : value);
  // An empty range has no travel: its only value sits at the bottom.
  const float span = float(mMax) - float(mMin);
  // For a range of -10 to 10, the value 5 gives 15 / 20 = 0.75.
  number.mFraction = span > 0.0f ? (float(number.mValue) - float(mMin)) / span : 0.0f;
  return number;
}

void cIntegerHandle::setChoices(const QStringList& choices) {
  if (choices == mChoices) return;
  mChoices = choices;
  emit rangeChanged();
  // The choices also decide what text() returns, so the value is announced as changed too.
  emit valueChanged();
}

QString cIntegerHandle::text() const {
  const int shown = value();
  // The value itself is the index, with no offset for mMin: value 1 shows the second choice even
  // when the range starts at 1.
  if (shown >= 0 && shown < mChoices.size()) return mChoices.at(shown);
  return QString::number(shown);
}

void cIntegerHandle::Store(int value) {
  mValue.Set(Clamped(value));
  Pend();
  emit valueChanged();
}

void cIntegerHandle::StoreFraction(float fraction) {
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  sNumber number;
  // Keeps the exact fraction beside the rounded value: over 0 to 3, 0.5 gives 1.5, stored as 2
  // with fraction 0.5.
  number.mFraction = fraction;
  number.mValue = int(float(mMin) + std::round((float(mMax) - float(mMin)) * fraction));
  mValue.Set(number);
  Pend();
  emit valueChanged();
}

void cIntegerHandle::set(int value) {
  if (!valid() || value == this->value()) return;
  Store(value);
}

void cIntegerHandle::setFraction(float fraction) {
  if (!valid() || fraction == this->fraction()) return;
  StoreFraction(fraction);
}

void cIntegerHandle::SetRange(int min, int max) {
  if (min == mMin && max == mMax) return;
  mMin = min;
  mMax = max < min ? min : max;
  if (valid()) {
    mValue.Set(Clamped(value()));
    Pend();
  } else {
    // An invalid handle only has its confirmed value moved into the new range; nothing is pended.
    mValue.mConfirmed = Clamped(mValue.mConfirmed.mValue);
  }
  emit rangeChanged();
  emit valueChanged();
}

void cIntegerHandle::NetworkUpdate(int value) {
  if (mValue.Receive(Clamped(value))) emit valueChanged();
}

QByteArray cIntegerHandle::PendingBytes() const {
  const int value = this->value();
  if (mElementBytes == 1) return QByteArray(1, char(value));
  QByteArray bytes;
  // High byte first, negative numbers in two's complement: -2 becomes FF FE.
  bytes.append(char(value >> 8)).append(char(value));
  return bytes;
}

bool cIntegerHandle::AdoptPending() {
  mValue.Adopt();
  return false;
}

bool cIntegerHandle::DropPending() { return mValue.Drop(); }
