/*
 * Keeps a network word and its fraction of the travel together as one value, so both change in a
 * single step. User changes through set, setFraction and SetRange store the new pair, call Pend
 * and then emit valueChanged, while NetworkUpdate hands a received word to the same value without
 * Pend. Clamped and FractionOf hold the rules for the ends of the range, including what the word 0
 * stands for.
 */
#include "ContinuousHandle.h"

#include <cmath>

#include "VXCCFormat.h"

namespace {

// Nearest integer, halves away from zero, in single precision.
float RoundHalfAway(float x) { return std::round(x); }

}  // namespace

cContinuousHandle::cContinuousHandle(QObject* parent, const sHandleRow& row)
    : cContinuousHandle(parent, nullptr, -1, row) {}

cContinuousHandle::cContinuousHandle(QObject* parent, cHandleCarrier* carrier, int index, const sHandleRow& row)
    : cParamHandle(parent, carrier, index, eHandleDomain::CONTINUOUS, carrier != nullptr),
      mMin(row.mMin),
      mMax(row.mMax),
      mZeroAtMin(row.mZeroAtMin),
      mZeroInfAtMax(row.mZeroInfAtMax) {
  mValue.mConfirmed.mWord = row.mDefault;
  mValue.mConfirmed.mFraction = FractionOf(row.mDefault);
  // A negative format leaves mFormat null, and text() then gives the plain number.
  if (row.mFormat >= 0) {
    mOwnFormat.reset(new cVXCCFormat(cVXCCFormat::eVXCCType(row.mFormat),
                                     cVXCCFormat::eVXCCTypeDecimalPlaces(row.mDecimalPlaces), false));
    mFormat = mOwnFormat.get();
  }
}

// Defined here because the header only forward-declares cVXCCFormat, and unique_ptr needs the
// complete type to delete it.
cContinuousHandle::~cContinuousHandle() = default;

float cContinuousHandle::FractionOf(int word) const {
  const float span = float(mMax) - float(mMin);
  // Must come before the bottom test, which would otherwise take 0 for the minimum.
  if (mZeroInfAtMax && word == 0) return 1.0f;
  if (word <= mMin || span <= 0.0f) return 0.0f;
  if (word < mMax) return (float(word) - float(mMin)) / span;
  return 1.0f;
}

// With a range of 10 to 200 and mZeroAtMin, 7 and 10 both become word 0 at fraction 0. With
// mZeroInfAtMax, 250 becomes word 0 at fraction 1, while 200 keeps its word. If both flags are
// set, word 0 means the top.
cContinuousHandle::sWord cContinuousHandle::Clamped(int word) const {
  sWord result;
  if (mZeroInfAtMax && word == 0) {
    result.mWord = 0;
    result.mFraction = 1.0f;
  } else if (word <= mMin) {
    result.mWord = mZeroAtMin ? 0 : mMin;
    result.mFraction = 0.0f;
  } else if (word > mMax) {
    result.mWord = mZeroInfAtMax ? 0 : mMax;
    result.mFraction = 1.0f;
  } else {
    result.mWord = word;
    result.mFraction = FractionOf(word);
  }
  return result;
}

void cContinuousHandle::setFormat(cVXCCFormat* format) {
  if (format == mFormat) return;
  mFormat = format;
  emit valueChanged();
}

QString cContinuousHandle::text() const {
  const int shown = word();
  if (mFormat == nullptr) return QString::number(shown);
  return mFormat->interpretValue(UWORD(shown)) + mFormat->interpretUnits(UWORD(shown));
}

void cContinuousHandle::set(int word) {
  if (!valid()) return;
  word &= 0xFFFF;
  if (word == this->word()) return;
  mValue.Set(Clamped(word));
  Pend();
  emit valueChanged();
}

void cContinuousHandle::setFraction(float fraction) {
  if (!valid() || fraction == this->fraction()) return;
  sWord result;
  if (fraction <= 0.0f) {
    result.mFraction = 0.0f;
    result.mWord = mZeroAtMin ? 0 : mMin;
  } else {
    if (fraction > 1.0f) fraction = 1.0f;
    // The fraction is kept as given, not recomputed from the rounded word: over 0 to 10, 0.24
    // gives word 2 but stays 0.24.
    result.mFraction = fraction;
    result.mWord = UWORD(float(mMin) + RoundHalfAway((float(mMax) - float(mMin)) * fraction));
  }
  mValue.Set(result);
  Pend();
  emit valueChanged();
}

void cContinuousHandle::SetRange(int min, int max, bool zeroAtMin) {
  if (min == mMin && max == mMax && zeroAtMin == mZeroAtMin) return;
  mMin = min;
  mMax = max;
  mZeroAtMin = zeroAtMin;
  if (valid()) {
    mValue.Set(Clamped(word()));
    Pend();
  } else {
    mValue.mConfirmed = Clamped(mValue.mConfirmed.mWord);
  }
  emit rangeChanged();
  emit valueChanged();
}

void cContinuousHandle::NetworkUpdate(int word) {
  if (word == mValue.mConfirmed.mWord) return;
  sWord received;
  received.mWord = word;
  received.mFraction = FractionOf(word);
  if (mValue.Receive(received)) emit valueChanged();
}

QByteArray cContinuousHandle::PendingBytes() const {
  const int word = this->word();
  QByteArray bytes;
  // High byte first: 300 goes out as 1, 44.
  bytes.append(char(word >> 8)).append(char(word));
  return bytes;
}

bool cContinuousHandle::AdoptPending() {
  mValue.Adopt();
  return false;
}

bool cContinuousHandle::DropPending() { return mValue.Drop(); }
