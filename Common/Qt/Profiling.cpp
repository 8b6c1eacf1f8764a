/*
 * Measures how late ticks arrive and how long profiled sections take. Tick figures go through the
 * sink into atomic counters, which GetTickTiming turns into percentiles. Sections are timed by a
 * Start and End pair on the same thread, with a mutex in each entry guarding its statistics. The
 * heavy profile itself is a single object, created on demand and guarded by a global mutex.
 */
#include "Profiling.h"

#include <QDateTime>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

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

namespace {

// Lateness histogram: bucket i holds ticks of i steps; the last one everything beyond.
const int TICK_BUCKETS = 2001;
std::atomic<quint64> gTickBuckets[TICK_BUCKETS];
std::atomic<quint64> gTicksDelivered{0};
std::atomic<quint64> gTicksSkipped{0};
std::atomic<quint64> gTicksLate{0};
std::atomic<quint32> gTickMaxLatenessUs{0};

// Passes the action tick callbacks on to the static counters; it holds no state of its own.
class cTickTimingSink : public cActionTickTimingSink {
public:
  void TickDelivered(qint64 latenessMicroseconds) override {
    cTimingDiagnostics::RecordTickLateness(latenessMicroseconds);
  }
  void TicksSkipped(ULONG count) override { cTimingDiagnostics::RecordTicksSkipped(quint32(count)); }
};

quint32 Percentile(const quint64* counts, quint64 total, double fraction) {
  if (total == 0) return 0;
  // Adding just under 1 rounds the rank up: 3 ticks at 0.50 give 2.499999, so rank 2. The result
  // is the upper edge of the bucket in which that rank falls. total must be the sum of counts.
  const quint64 rank = quint64(double(total) * fraction + 0.999999);
  quint64 seen = 0;
  for (int i = 0; i < TICK_BUCKETS; ++i) {
    seen += counts[i];
    if (seen >= rank) return quint32(i) * cTimingDiagnostics::TICK_LATENESS_STEP_US;
  }
  return quint32(TICK_BUCKETS - 1) * cTimingDiagnostics::TICK_LATENESS_STEP_US;
}

}  // namespace

void cTimingDiagnostics::RecordTickLateness(qint64 microseconds) {
  // Limits the value to 32 bits: an early tick counts as 0, and a huge lateness stays at the
  // maximum instead of wrapping.
  const quint32 us = microseconds < 0 ? 0 : microseconds > 0xFFFFFFFFLL ? 0xFFFFFFFFu : quint32(microseconds);
  // Rounded up to a step, so a percentile never reads better than it was.
  quint64 bucket = (quint64(us) + TICK_LATENESS_STEP_US - 1) / TICK_LATENESS_STEP_US;
  // Longer delays share bucket 2000, so percentiles stop at 2000 steps while gTickMaxLatenessUs
  // keeps the real peak.
  if (bucket >= quint64(TICK_BUCKETS)) bucket = TICK_BUCKETS - 1;
  gTickBuckets[bucket].fetch_add(1, std::memory_order_relaxed);
  gTicksDelivered.fetch_add(1, std::memory_order_relaxed);
  if (us > TICK_LATE_US) gTicksLate.fetch_add(1, std::memory_order_relaxed);
  quint32 max = gTickMaxLatenessUs.load(std::memory_order_relaxed);
  // A failed exchange reloads max with the current value, so the loop ends once this thread has
  // stored its peak or another has stored one at least as high.
  while (us > max && !gTickMaxLatenessUs.compare_exchange_weak(max, us, std::memory_order_relaxed)) {
  }
}

void cTimingDiagnostics::RecordTicksSkipped(quint32 count) { gTicksSkipped.fetch_add(count, std::memory_order_relaxed); }

cTimingDiagnostics::sTickTiming cTimingDiagnostics::GetTickTiming() {
  std::vector<quint64> counts(TICK_BUCKETS);
  quint64 total = 0;
  // The total comes from the copied buckets and not from gTicksDelivered, so the percentiles agree
  // with their counts even if ticks arrive meanwhile.
  for (int i = 0; i < TICK_BUCKETS; ++i) total += counts[i] = gTickBuckets[i].load(std::memory_order_relaxed);
  sTickTiming timing;
  timing.mDelivered = gTicksDelivered.load();
  timing.mSkipped = gTicksSkipped.load();
  timing.mLate = gTicksLate.load();
  timing.mMaxLatenessUs = gTickMaxLatenessUs.load();
  timing.mP50LatenessUs = Percentile(counts.data(), total, 0.50);
  timing.mP99LatenessUs = Percentile(counts.data(), total, 0.99);
  return timing;
}

void cTimingDiagnostics::ResetTickTiming() {
  // The counters are cleared one by one, so a tick recorded during the reset may remain in some of
  // them and be missing from others.
  for (std::atomic<quint64>& bucket : gTickBuckets) bucket.store(0);
  gTicksDelivered.store(0);
  gTicksSkipped.store(0);
  gTicksLate.store(0);
  gTickMaxLatenessUs.store(0);
}

cActionTickTimingSink* cTimingDiagnostics::TickTimingSink() {
  // Created at the first call and owned here; callers must not delete it.
  static cTickTimingSink sink;
  return &sink;
}

bool cHeavyProfile::cHeavyProfileEntry::Start() {
  QMutexLocker locker(&mLock);
  QThread* thread = QThread::currentThread();
  mStartCounters[thread] += 1;
  ++mStarts;
  // Must be read before this thread is appended, or the list would never be empty. The result
  // tells the caller whether it entered alone.
  const bool nobodyInside = mThreadsInside.isEmpty();
  if (!nobodyInside) ++mOverlappingStarts;
  mThreadsInside.append(thread);
  // One start time is held per thread, so a second Start before End replaces the first.
  mStartTimes[thread] = QDateTime::currentMSecsSinceEpoch();
  return nobodyInside;
}

void cHeavyProfile::cHeavyProfileEntry::End(qint64 nowMilliseconds) {
  QMutexLocker locker(&mLock);
  QThread* thread = QThread::currentThread();
  auto it = mStartTimes.find(thread);
  // End erases the start time, so an End without a new Start lands here and leaves the statistics
  // alone.
  if (it == mStartTimes.end()) {
    ERR_TRACE("End called before start");
    return;
  }
  // nowMilliseconds must come from the same clock as Start, milliseconds since the epoch.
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
std::unique_ptr<cHeavyProfile> HeaveyProfile;

// Takes out the largest unit first, so sizes must be in descending order. 90061001 ms becomes
// "1days 1hours 1min 1sec 1ms". Units that come to zero are left out, except the last, so 0 reads
// "0ms".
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
  if (!HeaveyProfile) HeaveyProfile.reset(new cHeavyProfile());
  // The pointer is valid until DeleteInstance; callers do not own it.
  return HeaveyProfile.get();
}

void cHeavyProfile::DeleteInstance() {
  // Declared outside the inner block so that the profile is destroyed after the mutex is released.
  // A destructor that called Instance would otherwise block on it.
  std::unique_ptr<cHeavyProfile> profile;
  {
    QMutexLocker locker(&SingletonMutexHeavyProfile);
    profile = std::move(HeaveyProfile);
  }
}

void cHeavyProfile::SetMainThread() {
  // The first caller decides; later calls from other threads change nothing.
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
