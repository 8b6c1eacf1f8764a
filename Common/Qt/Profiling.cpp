#include "Profiling.h"

#include <QDateTime>
#include <QThread>
#include <cstdio>

#include "Trace.h"

qint64 cTimingDiagnostics::mStartTime = QDateTime::currentMSecsSinceEpoch();

qint64 cTimingDiagnostics::GetTimeFromStartTime() { return QDateTime::currentMSecsSinceEpoch() - mStartTime; }

void cTimingDiagnostics::ResetStartTime() {
  DEBUG_TRACE("ResetStartTime");
  mStartTime = QDateTime::currentMSecsSinceEpoch();
}

void cTimingDiagnostics::LogElapsedTime(const char* text, int number) {
  printf("Elapsed = %lldms\t(%s:%d)\n", static_cast<long long>(GetTimeFromStartTime()), text, number);
  fflush(stdout);
}

bool cHeavyProfile::cHeavyProfileEntry::Start() {
  QMutexLocker locker(&mLock);
  QThread* thread = QThread::currentThread();
  mStartCounters[thread] += 1;
  ++mStarts;
  const bool nobodyInside = mThreadsInside.isEmpty();
  if (!nobodyInside) ++mOverlappingStarts;
  mThreadsInside.append(thread);
  mStartTimes[thread] = QDateTime::currentMSecsSinceEpoch();
  return nobodyInside;
}

void cHeavyProfile::cHeavyProfileEntry::End(qint64 nowMilliseconds) {
  QMutexLocker locker(&mLock);
  QThread* thread = QThread::currentThread();
  auto it = mStartTimes.find(thread);
  if (it == mStartTimes.end()) {
    ERR_TRACE("End called before start");
    return;
  }
  const quint32 duration = quint32(nowMilliseconds - it.value());
  mLastDuration = duration;
  if (duration < mMinDuration) mMinDuration = duration;
  if (duration > mMaxDuration) mMaxDuration = duration;
  mTotalDuration += duration;
  mThreadsInside.removeAll(thread);
  mStartTimes.erase(it);
}

void cHeavyProfile::cHeavyProfileEntry::Print() { QMutexLocker locker(&mLock); }

namespace {
QMutex SingletonMutexHeavyProfile;
cHeavyProfile* HeaveyProfile = nullptr;

QString ConvertWithUnits(qint64 value, const qint64* sizes, const char* const* names, int count, const char* last) {
  QString text;
  for (int i = 0; i < count; ++i) {
    if (value >= sizes[i]) {
      text += QString(names[i]).arg(value / sizes[i]);
      value %= sizes[i];
    }
  }
  return text + QString(last).arg(value);
}
}  // namespace

cHeavyProfile* cHeavyProfile::Instance() {
  QMutexLocker locker(&SingletonMutexHeavyProfile);
  if (HeaveyProfile == nullptr) HeaveyProfile = new cHeavyProfile();
  return HeaveyProfile;
}

void cHeavyProfile::DeleteInstance() {
  cHeavyProfile* profile;
  {
    QMutexLocker locker(&SingletonMutexHeavyProfile);
    profile = HeaveyProfile;
    HeaveyProfile = nullptr;
  }
  delete profile;
}

void cHeavyProfile::SetMainThread() {
  if (mMainThread == nullptr) mMainThread = QThread::currentThread();
}

bool cHeavyProfile::IsMainThread() const { return mMainThread == QThread::currentThread(); }

QString cHeavyProfile::ConvertLongTimeToString(qint64 milliseconds) {
  static const qint64 sizes[] = {604800000LL, 86400000LL, 3600000LL, 60000LL, 1000LL};
  static const char* const names[] = {"%1weeks ", "%1days ", "%1hours ", "%1min ", "%1sec "};
  return ConvertWithUnits(milliseconds, sizes, names, 5, "%1ms");
}

QString cHeavyProfile::ConvertNanoSecondTimeToString(qint64 nanoseconds) {
  static const qint64 sizes[] = {60000000000LL, 1000000000LL, 1000000LL, 1000LL};
  static const char* const names[] = {"%1min ", "%1sec ", "%1ms ", "%1us "};
  return ConvertWithUnits(nanoseconds, sizes, names, 4, "%1ns");
}
