#include "QtContinuousControllerDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Trace.h"

namespace {

// Fraction of the range one delta of |d| units moves at least, for ranges of 136 or more.
double AccelerationFraction(int d) {
  if (d <= 3) return 0.0001;
  if (d == 4) return 0.00033;
  if (d == 5) return 0.001;
  if (d == 6) return 0.0033;
  if (d == 7) return 0.01;
  if (d == 8) return 0.02;
  if (d <= 10) return 0.04;
  if (d <= 12) return 0.06;
  if (d <= 26) return 0.06 + 0.007 * (d - 12);
  return 0.06 + 0.007 * ((d - 12) % 256) + 0.01 * ((d - 26) % 256);
}

const int FINE_MODE_RANGE = 136;
const int FINE_MODE_MAXIMUM_DIVISOR = 10;

}  // namespace

cQtSignalSlotContinuousControllerDriver::cQtSignalSlotContinuousControllerDriver(const char* netObjectName,
                                                                                 UWORD minimum, UWORD maximum,
                                                                                 bool levelType,
                                                                                 UBYTE controllerReadPeriod,
                                                                                 QObject* parent)
    : QObject(parent),
      cContinuousControllerWithDeltaDriver(nullptr, minimum, maximum, levelType, false),
      mValue(minimum),
      mControllerReadPeriod(controllerReadPeriod) {
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName));
}

cQtSignalSlotContinuousControllerDriver::cQtSignalSlotContinuousControllerDriver(QObject* parent,
                                                                                 const char* netObjectName,
                                                                                 UWORD minimum, UWORD maximum,
                                                                                 bool levelType,
                                                                                 UBYTE controllerReadPeriod)
    : cQtSignalSlotContinuousControllerDriver(netObjectName, minimum, maximum, levelType, controllerReadPeriod,
                                              parent) {}

cQtSignalSlotContinuousControllerDriver::~cQtSignalSlotContinuousControllerDriver() { DeleteNetObject(); }

QString cQtSignalSlotContinuousControllerDriver::netObjectName() const {
  return mAudioObject ? QString::fromLocal8Bit(mAudioObject->GetName()) : QString();
}

void cQtSignalSlotContinuousControllerDriver::setNetObjectName(const QString& name) {
  if (name.isEmpty()) return;
  if (mAudioObject) ERR_TRACE("Driver already has a net object");
  const QByteArray local = name.toLocal8Bit();
  CreateControllerObject(local.constData());
  emit NetObjectNameChanged();
}

void cQtSignalSlotContinuousControllerDriver::StoreAndTell(UWORD value) {
  mValue = value;
  emit ValueChanged(int(value));
  emit ValueChanged(GetFloatForUWORD(value));
  emit ValuePropertyChanged();
}

void cQtSignalSlotContinuousControllerDriver::SetValue(float Value) {
  const UWORD value = GetUWORDForFloat(Value);
  if (value == mValue) return;
  StoreAndTell(value);
}

void cQtSignalSlotContinuousControllerDriver::SetNetworkValue(int Value) {
  int value = std::min(std::max(Value, int(mMinimum)), int(mMaximum));
  if (mLevelType && value == mMinimum) value = 0;
  if (UWORD(value) == mValue) return;
  StoreAndTell(UWORD(value));
}

void cQtSignalSlotContinuousControllerDriver::WriteControllerValue(UWORD value) { StoreAndTell(value); }

UWORD cQtSignalSlotContinuousControllerDriver::ReadControllerValue() {
  const UWORD value = mValue;
  if (++mReadCounter >= mControllerReadPeriod) {
    mReadCounter = 0;
    emit ControllerValueRead(value);
  }
  return (mLevelType && value == mMinimum) ? 0 : value;
}

void cQtSignalSlotContinuousControllerDriver::WriteControllerRange(UWORD minimum, UWORD maximum, bool levelType) {
  cContinuousControllerWithDeltaDriver::WriteControllerRange(minimum, maximum, levelType);
  emit rangeChanged();
}

void cQtSignalSlotContinuousControllerDriver::setRange(UWORD Min, UWORD Max, bool LevelType) {
  WriteControllerRange(Min, Max, LevelType);
  emit rangeChanged();
}

void cQtSignalSlotContinuousControllerDriver::WriteControllerDelta(SWORD delta) {
  const int range = mSpan;
  if (range == 0) return;
  int steps = 0;
  bool up = delta > 0;
  if (range < FINE_MODE_RANGE) {
    const int divisor = std::min(FINE_MODE_RANGE / range, FINE_MODE_MAXIMUM_DIVISOR);
    const int accumulated = int(mDeltaRemainder) + delta;
    if (accumulated >= divisor) {
      steps = accumulated / divisor;
      mDeltaRemainder = SWORD(accumulated % divisor);
      up = true;
    } else if (accumulated <= -divisor) {
      steps = -accumulated / divisor;
      mDeltaRemainder = SWORD(-(-accumulated % divisor));
      up = false;
    } else {
      mDeltaRemainder = SWORD(accumulated);
      return;
    }
  } else {
    const int size = std::abs(int(delta));
    if (size <= 2) {
      steps = size;
    } else {
      const double fraction = std::max(double(size) / range, AccelerationFraction(size));
      steps = int(fraction * range + 0.5);
    }
  }
  // Every move changes the value by at least one unit, unless it is at the limit.
  const int old = ReadControllerValue();
  const int moved = up ? std::min(int(mMaximum), old + steps) : std::max(int(mMinimum), old - steps);
  WriteControllerValue(UWORD(moved));
  if (moved == old && old != (up ? int(mMaximum) : int(mMinimum))) WriteControllerValue(UWORD(up ? old + 1 : old - 1));
}

void cQtSignalSlotContinuousControllerDriver::LinkRange(const char* path, VX_NET_DATA_SCALE parameter, bool remove) {
  if (mAudioObject) cContinuousControllerWithDeltaDriver::LinkRange(path, parameter, remove);
}

void cQtSignalSlotContinuousControllerDriver::Link(const char* path, VX_NET_DATA_SCALE parameter, bool remove,
                                                   bool bidirect) {
  if (mAudioObject) cContinuousControllerWithDeltaDriver::Link(path, parameter, remove, bidirect);
}

void cQtSignalSlotContinuousControllerDriver::ReverseLinkRange(const char* path, VX_NET_DATA_SCALE parameter,
                                                               bool remove) {
  if (mAudioObject) cContinuousControllerWithDeltaDriver::ReverseLinkRange(path, parameter, remove);
}

void cQtSignalSlotContinuousControllerDriver::ReverseLink(const char* path, VX_NET_DATA_SCALE parameter, bool remove,
                                                          bool bidirect) {
  if (mAudioObject) cContinuousControllerWithDeltaDriver::ReverseLink(path, parameter, remove, bidirect);
}
