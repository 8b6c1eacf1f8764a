#include "MeterHub.h"

#include <algorithm>

#include "SystemBuilder.h"
#include "UnitManager.h"
#include "UnitMirror.h"

// ---------------------------------------------------------------- lookup

cMeterHubLookup::cMeterHubLookup(int elements)
    : QObject(nullptr), mA(size_t(std::max(elements, 0))), mB(size_t(std::max(elements, 0))) {
  mReading = &mA;
  mWriting = &mB;
  connect(this, &cMeterHubLookup::meteringProcessedThreadTransitionSignal, this,
          &cMeterHubLookup::meteringProcessedThreadTransitionSlot, Qt::QueuedConnection);
}

cMeterHubLookup::~cMeterHubLookup() = default;

void cMeterHubLookup::ProcessLevels(const cVIDurMessage& message, int count) {
  ProcessLevels(message.GetDataBuffer(), message.GetLength(), count);
}

void cMeterHubLookup::ProcessLevels(const UBYTE* payload, VX_NET_DATA_SCALE length, int count) {
  std::vector<sMeterHubElement>& writing = *mWriting;
  const int available = payload ? int(length / 2) : 0;
  const int n = std::min({count, available, int(writing.size())});
  for (int i = 0; i < n; ++i) {
    sMeterHubElement& e = writing[size_t(i)];
    int v = SWORD(UWORD(payload[2 * i] << 8 | payload[2 * i + 1]));
    if (v < FLOOR) v = FLOOR;
    e.mLevel = GAIN(v);
    // Sums in int: no 16-bit overflow.
    const int d = e.mDisplayed;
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

float cMeterHubDriver::FractionOfGain(GAIN g) const {
  if (mSpan == 0) return 0.0f;
  const int low = std::min<int>(mBottom, mTop);
  const int high = std::max<int>(mBottom, mTop);
  const int clamped = std::min(std::max(int(g), low), high);
  return float(clamped - mBottom) / float(mSpan);
}

// ---------------------------------------------------------------- hub

namespace {

QByteArray HubName(cUnitManager* unit) {
  return unit && unit->mirror() ? unit->mirror()->Naming().LocalName(cMeterHub::NAME) : QByteArray(cMeterHub::NAME);
}

int Inputs(cUnitManager* unit) { return unit && unit->mirror() ? unit->mirror()->unitNumberOfInputs() : 0; }
int Mixes(cUnitManager* unit) { return unit && unit->mirror() ? unit->mirror()->unitNumberOfMixes() : 0; }

const VX_NET_DATA_SCALE ARRAYS[] = {cMeterHub::INPUT_LEVELS, cMeterHub::INPUT_LEVELS_B, cMeterHub::MIX_LEVELS,
                                    cMeterHub::OTHER_LEVELS};

}  // namespace

cMeterHub::cMeterHub(cUnitManager* unit)
    : cNetObject(HubName(unit).constData(), 9, false, false),
      mUnit(unit),
      mSourcePath(unit && unit->mirror() ? unit->mirror()->Naming().UnitPath(METERING_SOURCES).toLatin1()
                                         : QByteArray(METERING_SOURCES)),
      mInputs(new cMeterHubLookup(Inputs(unit) * 5)),
      mInputsB(new cMeterHubLookup(Inputs(unit) * 4)),
      mMixes(new cMeterHubLookup(Mixes(unit) * 10)),
      mOthers(new cMeterHubLookup(OTHER_ELEMENTS)) {}

// Unregistered first, so no array reaches a lookup that is going; the lookups (and their
// drivers) go on their own thread's turn.
cMeterHub::~cMeterHub() {
  {
    cSyscallLocker lock;
    Unregister();
  }
  for (cMeterHubLookup* lookup : {mInputs, mInputsB, mMixes, mOthers}) lookup->deleteLater();
}

void cMeterHub::QueueLinks(bool remove) {
  for (VX_NET_DATA_SCALE parameter : ARRAYS)
    QueueParameterLink(mSourcePath.constData(), parameter, GetName(), parameter, false, false, true, remove);
}

cMeterHubLookup* cMeterHub::Lookup(VX_NET_DATA_SCALE parameter) const {
  switch (parameter) {
    case INPUT_LEVELS:
      return mInputs;
    case INPUT_LEVELS_B:
      return mInputsB;
    case MIX_LEVELS:
      return mMixes;
    case OTHER_LEVELS:
      return mOthers;
    default:
      return nullptr;
  }
}

void cMeterHub::EntrypointMessage(cVIDurMessage& message) {
  if (cMeterHubLookup* lookup = Lookup(message.mMethod)) {
    lookup->ProcessLevels(message, lookup->Size());
    return;
  }
  cNetObject::EntrypointMessage(message);
}

bool cMeterHub::SelectElement(int t, int c, VX_NET_DATA_SCALE* parameter, int* element) {
  if (t >= 1 && t <= 4) {
    *parameter = INPUT_LEVELS;
    *element = c * 5 + t - 1;
  } else if (t >= 5 && t <= 8) {
    *parameter = INPUT_LEVELS_B;
    *element = c * 4 + t - 5;
  } else if (t >= 9 && t <= 14) {
    *parameter = MIX_LEVELS;
    *element = c * 10 + t - 9;
  } else if (t == 16 || t == 17 || t == 18 || t == 21) {
    *parameter = MIX_LEVELS;
    *element = c * 10 + (t == 16 ? 8 : t == 18 ? 6 : 9);
  } else if (t == 22) {
    *parameter = OTHER_LEVELS;
    *element = c;
  } else if (t == 23 || t == 24) {
    *parameter = OTHER_LEVELS;
    *element = c + 39;
  } else {
    return false;
  }
  return true;
}

cMeterHubDriver* cMeterHub::CreateMeterDriver(int meterType, int channel, GAIN bottom, GAIN top, bool live) {
  VX_NET_DATA_SCALE parameter = 0;
  int element = 0;
  if (channel < 0 || !SelectElement(meterType, channel, &parameter, &element)) return nullptr;
  cMeterHubLookup* lookup = Lookup(parameter);
  if (element < 0 || element >= lookup->Size()) return nullptr;
  return new cMeterHubDriver(lookup, element, bottom, top, live, false);
}
