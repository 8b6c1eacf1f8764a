// The lookups and drivers of the meter hub: no unit manager needed.
#include "MeterHub.h"

#include <algorithm>

// ---------------------------------------------------------------- lookup

cMeterHubLookup::cMeterHubLookup(int elements)
    : QObject(nullptr), mA(size_t(std::max(elements, 0))), mB(size_t(std::max(elements, 0))) {
  // Readers take levels from mReading under the mutex, while mWriting belongs to the thread that
  // calls ProcessLevels. A negative element count gives two empty arrays.
  mReading = &mA;
  mWriting = &mB;
  // Queued although both ends are this object: ProcessLevels may run on another thread, and the
  // slot then emits meteringProcessed from the event loop of the thread this object lives in.
  connect(this, &cMeterHubLookup::meteringProcessedThreadTransitionSignal, this,
          &cMeterHubLookup::meteringProcessedThreadTransitionSlot, Qt::QueuedConnection);
}

cMeterHubLookup::~cMeterHubLookup() = default;

void cMeterHubLookup::ProcessLevels(const cVIDurMessage& message, int count) {
  ProcessLevels(message.GetDataBuffer(), message.GetLength(), count);
}

void cMeterHubLookup::ProcessLevels(const UBYTE* payload, VX_NET_DATA_SCALE length, int count) {
  std::vector<sMeterHubElement>& writing = *mWriting;
  // Two bytes make one level, high byte first: 7 bytes yield 3 levels, a null payload none.
  // Elements past n keep their previous values.
  const int available = payload ? int(length / 2) : 0;
  const int n = std::min({count, available, int(writing.size())});
  for (int i = 0; i < n; ++i) {
    sMeterHubElement& e = writing[size_t(i)];
    // The cast to SWORD restores the sign: bytes FF 38 make 65336, which becomes -200.
    int v = SWORD(UWORD(payload[2 * i] << 8 | payload[2 * i + 1]));
    if (v < FLOOR) v = FLOOR;
    e.mLevel = GAIN(v);
    // Sums in int: no 16-bit overflow.
    const int d = e.mDisplayed;
    // Moves one step at most and stops at the new level: from -600 towards -200 with an attack
    // step of 100 gives -500. The decay step is added too, so it must be negative for the display
    // to fall.
    e.mDisplayed = GAIN(v > d ? std::min(v, d + mAttackStep) : std::max(v, d + mDecayStep));
    if (v > e.mPeak) {
      e.mPeak = GAIN(v);
      e.mHoldLeft = mHoldCount;
    } else if (e.mHoldLeft != 0 && --e.mHoldLeft == 0) {
      e.mPeak = GAIN(v);
      e.mHoldLeft = mHoldCount;
    }
  }
  {
    QMutexLocker lock(&mMutex);
    std::swap(mReading, mWriting);
  }
  // Only this thread writes: the published array is read here without the mutex.
  *mWriting = *mReading;
  emit meteringProcessedThreadTransitionSignal();
}

QPair<GAIN, GAIN> cMeterHubLookup::GetLevelAndPeak(int index) const {
  QMutexLocker lock(&mMutex);
  if (index < 0 || size_t(index) >= mReading->size()) return {GAIN(-32767), GAIN(-32767)};
  const sMeterHubElement& e = (*mReading)[size_t(index)];
  return {e.mDisplayed, e.mPeak};
}

GAIN cMeterHubLookup::GetRawLevel(int index) const {
  QMutexLocker lock(&mMutex);
  if (index < 0 || size_t(index) >= mReading->size()) return GAIN(-32767);
  return (*mReading)[size_t(index)].mLevel;
}

void cMeterHubLookup::meteringProcessedThreadTransitionSlot() { emit meteringProcessed(); }

// ---------------------------------------------------------------- driver

cMeterHubDriver::cMeterHubDriver(cMeterHubLookup* lookup, int index, GAIN bottom, GAIN top, bool live,
                                 bool notifyAlways)
    : QObject(lookup),
      mLookup(lookup),
      mIndex(index),
      mBottom(bottom),
      mTop(top),
      mSpan(SWORD(top - bottom)),
      mNotifyOnChange(live || notifyAlways),
      mNotifyAlways(notifyAlways) {
  if (live || notifyAlways) GoLive();
}

void cMeterHubDriver::GoLive() {
  mLive = true;
  connect(mLookup, &cMeterHubLookup::meteringProcessed, this, &cMeterHubDriver::MeteringProcessed);
}

void cMeterHubDriver::NotifyOnEveryUpdate() {
  // A second connection would run MeteringProcessed twice per update.
  if (!mLive) GoLive();
  mNotifyOnChange = true;
  mNotifyAlways = true;
}

void cMeterHubDriver::MeteringProcessed() {
  const QPair<GAIN, GAIN> now = mLookup->GetLevelAndPeak(mIndex);
  if (now.first != mCachedLevel || now.second != mCachedPeak) {
    mCachedLevel = now.first;
    mCachedPeak = now.second;
    if (mNotifyOnChange) emit StateChanged();
  } else if (mNotifyAlways) {
    emit StateChanged();
  }
}

QPair<GAIN, GAIN> cMeterHubDriver::LevelAndPeak() const {
  if (mLive) return {mCachedLevel, mCachedPeak};
  return mLookup->GetLevelAndPeak(mIndex);
}

QPair<float, float> cMeterHubDriver::LevelAndPeakFractions() const {
  const QPair<GAIN, GAIN> now = LevelAndPeak();
  return {FractionOfGain(now.first), FractionOfGain(now.second)};
}

// The signed span lets a reversed scale work: bottom -6000, top 0 and gain -1500 give 4500 / 6000
// = 0.75, while bottom 0 and top -6000 give 0.25.
float cMeterHubDriver::FractionOfGain(GAIN g) const {
  if (mSpan == 0) return 0.0f;
  const int low = std::min<int>(mBottom, mTop);
  const int high = std::max<int>(mBottom, mTop);
  const int clamped = std::min(std::max(int(g), low), high);
  return float(clamped - mBottom) / float(mSpan);
}

