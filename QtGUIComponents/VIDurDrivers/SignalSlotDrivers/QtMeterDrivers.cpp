/*
 * Passes level and peak from a meter net object to the GUI, as gain values and as a fraction of
 * the meter's height. WriteMeterValues is the entry for new values: it stores what changed and
 * emits the signals, on the thread that calls it. The attack and decay steps are shared with the
 * syscall thread and are set under its lock. The history driver adds a queued hop to the GUI
 * thread, where it collects the values and redraws a path from them. Links need the net object, so
 * the name comes first.
 */
#include "QtMeterDrivers.h"

#include <QPainterPath>
#include <algorithm>

#include "GraphPaths.h"
#include "SwitchObject.h"
#include "Syscall.h"
#include "Trace.h"

// The base gets no name, so the meter object is made in the body, when the values and limits are
// set. Only a linkMode of 1 turns the ballistics off.
cQtSignalSlotMeterDriver::cQtSignalSlotMeterDriver(const char* netObjectName, GAIN bottomOfMeter, GAIN topOfMeter,
                                                   GAIN attackStep, GAIN decayStep, bool startAtZero, UBYTE linkMode,
                                                   QObject* parent)
    : cMeterHandle(parent, bottomOfMeter, topOfMeter),
      cMeterDisplayDriverBase(nullptr, attackStep, decayStep, false, 0),
      mMeterValue(startAtZero ? GAIN(0) : GAIN_OFF),
      mPeakValue(startAtZero ? GAIN(0) : GAIN_OFF),
      mBottomOfMeter(bottomOfMeter),
      mTopOfMeter(topOfMeter),
      mMeterRange(SWORD(topOfMeter - bottomOfMeter)),
      mNoBallistics(linkMode == 1) {
  if (netObjectName) setNetObjectName(QString::fromLocal8Bit(netObjectName));
}

cQtSignalSlotMeterDriver::cQtSignalSlotMeterDriver(QObject* parent, const char* netObjectName, GAIN bottomOfMeter,
                                                   GAIN topOfMeter, GAIN attackStep, GAIN decayStep, bool startAtZero,
                                                   UBYTE linkMode)
    : cQtSignalSlotMeterDriver(netObjectName, bottomOfMeter, topOfMeter, attackStep, decayStep, startAtZero, linkMode,
                               parent) {}

// The net object goes first, while the values and limits its calls use still exist.
cQtSignalSlotMeterDriver::~cQtSignalSlotMeterDriver() { DeleteNetObject(); }

QString cQtSignalSlotMeterDriver::netObjectName() const {
  return mAudioObject ? QString::fromLocal8Bit(mAudioObject->GetName()) : QString();
}

void cQtSignalSlotMeterDriver::setNetObjectName(const QString& name) {
  if (name.isEmpty()) return;
  if (mAudioObject) ERR_TRACE("Driver already has a net object");
  const QByteArray local = name.toLocal8Bit();
  CreateMeterObject(local.constData(), false, 0);
  emit netObjectNameChanged();
}

void cQtSignalSlotMeterDriver::Link(const char* path, UWORD parameter, UBYTE remove) {
  if (!mAudioObject) return;
  // The mode picks the parameter of the net object that is linked. To remove a link, mNoBallistics
  // has to be as it was when the link was made, or the request names the other parameter.
  QueueControlLink(path, parameter, mAudioObject->GetName(),
                   mNoBallistics ? cMeterNet::METER_LEVEL_AND_PEAK : cMeterNet::METER_VALUE, remove != 0, false,
                   false);
}

// Position of a gain between the bottom (0.0) and the top (1.0), clamped to them. With a bottom of
// -6400 and a top of 0, a gain of -1600 gives 4800 / 6400 = 0.75.
float cQtSignalSlotMeterDriver::FloatView(GAIN g) const {
  const int bottom = mBottomOfMeter;
  const int top = mTopOfMeter;
  // Equal limits would divide by zero.
  if (mMeterRange == 0) return 0.0f;
  // The limits are sorted for the clamp, so a meter whose top is below its bottom works too: the
  // range is then negative and the quotient still runs from 0 to 1.
  const int clamped = std::min(std::max(int(g), std::min(bottom, top)), std::max(bottom, top));
  return float(clamped - bottom) / float(mMeterRange);
}

void cQtSignalSlotMeterDriver::WriteMeterValues(GAIN value, GAIN peak) {
  // The peak is never below the value: a value of -100 with a peak of -300 is stored with a peak
  // of -100.
  const GAIN p = std::max(peak, value);
  if (value == mMeterValue) {
    // Nothing changed, so no signal at all is sent.
    if (p == mPeakValue) return;
    mPeakValue = p;
    emit PeakChanged();
  } else {
    mMeterValue = value;
    // The peak is not updated yet; a slot that needs both should use MeterValuesChanged, which
    // carries the new pair.
    emit GainValueChanged(value);
    emit FloatValueChanged(FloatView(value));
    emit ValueChanged();
    if (p != mPeakValue) {
      mPeakValue = p;
      emit PeakChanged();
    }
  }
  emit MeterValuesChanged1();
  emit MeterValuesChanged(value, p);
  emit valueChanged();
}

// Records a step and signals it, without passing it on to the meter object as setAttackStep does.
void cQtSignalSlotMeterDriver::AttackStepSet(SWORD step) {
  mAttackStep = step;
  emit attackStepChanged();
}

void cQtSignalSlotMeterDriver::DecayStepSet(SWORD step) {
  mDecayStep = step;
  emit decayStepChanged();
}

// The unit may set the step on the syscall thread at the same time: both under the lock.
void cQtSignalSlotMeterDriver::setAttackStep(GAIN step) {
  {
    cSyscallLocker lock;
    if (step == mAttackStep) return;
    mAttackStep = step;
    if (mAudioObject) GetMeterObject()->SetAttackStep(step);
  }
  // Signalled after the lock is released, so that slots do not run while holding it.
  emit attackStepChanged();
}

// The unit may set the step on the syscall thread at the same time: both under the lock.
void cQtSignalSlotMeterDriver::setDecayStep(GAIN step) {
  {
    cSyscallLocker lock;
    // An equal step ends here without a signal, so a slot that writes the step back causes no
    // loop.
    if (step == mDecayStep) return;
    mDecayStep = step;
    if (mAudioObject) GetMeterObject()->SetDecayStep(step);
  }
  emit decayStepChanged();
}

void cQtSignalSlotMeterDriver::resetMeterBallistics() {
  if (!mAudioObject) return;
  // The meter object is changed under the same lock as in the step setters.
  cSyscallLocker lock;
  GetMeterObject()->TakeNextValueDirectly();
}

void cQtSignalSlotMeterDriver::setBottomOfMeter(GAIN BottomOfMeter) {
  if (BottomOfMeter == mBottomOfMeter) return;
  mBottomOfMeter = BottomOfMeter;
  // The range is derived from both limits, so it is updated before the signal; a slot that asks
  // for a position gets the new scale.
  mMeterRange = SWORD(mTopOfMeter - mBottomOfMeter);
  emit BottomOfMeterChanged(BottomOfMeter);
}

void cQtSignalSlotMeterDriver::setTopOfMeter(GAIN TopOfMeter) {
  if (TopOfMeter == mTopOfMeter) return;
  mTopOfMeter = TopOfMeter;
  mMeterRange = SWORD(mTopOfMeter - mBottomOfMeter);
  emit TopOfMeterChanged(TopOfMeter);
}

// Takes effect with later calls of Link; links already requested are not changed here.
void cQtSignalSlotMeterDriver::setNoBallistics(bool noBallistics) {
  if (noBallistics == mNoBallistics) return;
  mNoBallistics = noBallistics;
  emit noBallisticsChanged(noBallistics);
}

// ---------------------------------------------------------------- history

cHistoryMeterDriver::cHistoryMeterDriver(const char* netObjectName, GAIN bottomOfMeter, GAIN topOfMeter,
                                         GAIN attackStep, GAIN decayStep, bool startAtZero, UBYTE linkMode,
                                         QObject* parent)
    : cQtSignalSlotMeterDriver(netObjectName, bottomOfMeter, topOfMeter, attackStep, decayStep, startAtZero, linkMode,
                               parent),
      mPath(new QPainterPathWrapper(this)) {
  // The history lives on the GUI thread; values come from the syscall thread.
  connect(this, &cHistoryMeterDriver::meterReceivedSignal, this, &cHistoryMeterDriver::meterReceivedSlot,
          Qt::QueuedConnection);
}

void cHistoryMeterDriver::WriteMeterValues(GAIN value, GAIN peak) {
  cQtSignalSlotMeterDriver::WriteMeterValues(value, peak);
  // Sent for every value, also when the base class returned early because nothing changed. A
  // steady level thus still moves the history on.
  emit meterReceivedSignal(value);
}

void cHistoryMeterDriver::meterReceivedSlot(GAIN value) {
  mHistory.push_back(value);
  // Dropping the oldest value as soon as the length is reached keeps at most HISTORY_LENGTH - 1
  // values.
  if (mHistory.size() >= HISTORY_LENGTH) mHistory.pop_front();
  UpdatePath();
}

void cHistoryMeterDriver::setWidth(double width) {
  if (width == mWidth) return;
  // The path is rebuilt before the signal, so a slot finds it in the new size.
  mWidth = width;
  UpdatePath();
  emit widthChanged();
}

void cHistoryMeterDriver::setHeight(double height) {
  if (height == mHeight) return;
  mHeight = height;
  UpdatePath();
  emit heightChanged();
}

// Newest value at the right edge; 0 dB at the top, -25 dB at the bottom.
void cHistoryMeterDriver::UpdatePath() {
  // The path starts in the top left corner, and without values or a size that is all it holds,
  // which clears the previous curve.
  QPainterPath path(QPointF(0, 0));
  const size_t n = mHistory.size();
  if (n > 0 && mWidth > 0 && mHeight > 0) {
    const float step = float(mWidth) / float(HISTORY_LENGTH);
    // A history that is not full yet begins further right: with n values the first point lies n
    // steps from the right edge.
    const float start = float(mWidth) - step * float(n);
    size_t i = 0;
    for (GAIN value : mHistory) {
      const float x = step * float(i++) + start;
      // A gain of -6400 lands at the full height, so at a height of 100 a gain of -1600 gives y =
      // 25. Values are not clamped: those above 0 get a negative y, those below -6400 lie under
      // the bottom edge.
      const float y = float(double(value) * mHeight / -6400.0);
      path.lineTo(x, y);
    }
    // Going back to the top edge and closing there makes an area that can be filled, bounded by
    // the curve below.
    path.lineTo(mWidth, 0);
    path.closeSubpath();
  }
  mPath->setPainterPath(path);
}
