/*
 * Keeps one 16-bit value between the GUI and a net object. Values from both sides end in
 * StoreAndTell, which stores and then signals; the GUI setters first drop a value equal to the
 * stored one, while WriteControllerValue passes everything on. Deltas become an absolute value
 * through nControllerDelta and take the same path. In the other direction ReadControllerValue
 * hands out the stored value. Links need the net object, so a name has to be set before they are
 * made.
 */
#include "QtContinuousControllerDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ControllerDeltaSteps.h"
#include "Trace.h"


// The base gets no name, so the net object is made in the body, when mValue and the counters are
// set and the overrides of this class are in force.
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

// The net object goes here, while mValue and the overrides it may call still exist.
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

// Stores before signalling, so a slot that reads the value back gets the new one. It does not
// compare with the old value; callers that want silence on no change check first.
void cQtSignalSlotContinuousControllerDriver::StoreAndTell(UWORD value) {
  mValue = value;
  emit ValueChanged(int(value));
  emit ValueChanged(GetFloatForUWORD(value));
  emit ValuePropertyChanged();
}

void cQtSignalSlotContinuousControllerDriver::SetValue(float Value) {
  const UWORD value = GetUWORDForFloat(Value);
  // Compared after the conversion, so floats that fall on the same network value cause no signals,
  // and a slot that writes the value back ends here.
  if (value == mValue) return;
  StoreAndTell(value);
}

void cQtSignalSlotContinuousControllerDriver::SetNetworkValue(int Value) {
  int value = std::min(std::max(Value, int(mMinimum)), int(mMaximum));
  // For a level type the lowest position is stored as 0: with a minimum of 100, an input of 50 is
  // clamped to 100 and becomes 0.
  if (mLevelType && value == mMinimum) value = 0;
  if (UWORD(value) == mValue) return;
  StoreAndTell(UWORD(value));
}

// Signals for an equal value too, which WriteControllerDelta needs when it writes the old value
// first.
void cQtSignalSlotContinuousControllerDriver::WriteControllerValue(UWORD value) { StoreAndTell(value); }

UWORD cQtSignalSlotContinuousControllerDriver::ReadControllerValue() {
  // One copy, so the signal and the result agree even if mValue changes meanwhile.
  const UWORD value = mValue;
  // With a period of 50, every 50th read signals; a period of 0 or 1 signals on each read. The
  // read in WriteControllerDelta counts as well.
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
  int steps = 0;
  bool up = false;
  // A delta too small for a step in fine mode ends here, but stays in mDeltaRemainder and counts
  // towards the next one.
  if (!nControllerDelta::Steps(mSpan, delta, mDeltaRemainder, steps, up)) return;
  // Every move changes the value by at least one unit, unless it is at the limit.
  const int old = ReadControllerValue();
  bool twice = false;
  // With a span of 65535, a delta of 3 makes 7 steps, so 1000 becomes 1007. The int arithmetic
  // lets a downward move pass below 0 before it is clamped.
  const int moved = nControllerDelta::Move(old, steps, up, mMinimum, mMaximum, twice);
  if (twice) WriteControllerValue(UWORD(old));  // the unchanged value first, then one unit further
  WriteControllerValue(UWORD(moved));
}

// Without a net object the request is dropped, not kept for later. The same holds for the three
// link methods below.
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
