#pragma once
// Stopwatch since program load, and the profiler singleton.
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include "ActionTickDriver.h"

class QThread;

class cTimingDiagnostics {
public:
  static qint64 GetTimeFromStartTime();
  static void ResetStartTime();
  static void LogElapsedTime(const char* text, int number);

  // Action tick timing: lateness of each delivered tick against its due time, ticks
  // that were due and skipped. Percentiles have a resolution of TICK_LATENESS_STEP_US.
  static const quint32 TICK_LATENESS_STEP_US = 50;
  static const quint32 TICK_LATE_US = 2000;  // a tick later than this counts as late
  struct sTickTiming {
    quint64 mDelivered = 0;
    quint64 mSkipped = 0;
    quint64 mLate = 0;
    quint32 mMaxLatenessUs = 0;
    quint32 mP50LatenessUs = 0;
    quint32 mP99LatenessUs = 0;
  };
  static void RecordTickLateness(qint64 microseconds);
  static void RecordTicksSkipped(quint32 count);
  static sTickTiming GetTickTiming();
  static void ResetTickTiming();
  // The sink the action tick driver reports to.
  static cActionTickTimingSink* TickTimingSink();

private:
  static qint64 mStartTime;
};

class cHeavyProfile {
public:
  class cHeavyProfileEntry {
  public:
    cHeavyProfileEntry() = default;
    // True when no other thread was inside the section.
    bool Start();
    void End(qint64 nowMilliseconds);
    void Print();

    quint32 GetStarts() const { return mStarts; }
    quint32 GetOverlappingStarts() const { return mOverlappingStarts; }
    quint32 GetLastDuration() const { return mLastDuration; }
    quint32 GetMinDuration() const { return mMinDuration; }
    quint32 GetMaxDuration() const { return mMaxDuration; }
    quint64 GetTotalDuration() const { return mTotalDuration; }

  private:
    QHash<QThread*, quint32> mStartCounters;
    QHash<QThread*, qint64> mStartTimes;
    QList<QThread*> mThreadsInside;
    quint32 mStarts = 0;
    quint32 mOverlappingStarts = 0;
    quint32 mLastDuration = 0;
    quint32 mMinDuration = 0xFFFFFFFF;
    quint32 mMaxDuration = 0;
    quint64 mTotalDuration = 0;
    QMutex mLock;
  };

  static cHeavyProfile* Instance();
  static void DeleteInstance();

  void SetMainThread();
  bool IsMainThread() const;

  // Recording is compiled out; these keep the call sites.
  bool Start(const char*) { return false; }
  void End(const char*) {}
  void Print(const char*) {}
  void Reset(const char*) {}
  void LogPrecisionEntry(const char*, qint64) {}
  void PrintPrecisionEntry(const char*, bool, bool) {}
  void ResetPrecisionEntry(const char*) {}
  void ResetAllPrecisionEntry() {}
  void PrintAllPrecisionEntry(bool, bool, bool) {}
  const char* RecordConstructor(const char* name) { return name; }
  void RecordDestructor(const char*) {}
  void PrintAllUnevenCalls(bool) {}
  void RegisterCurrentThread(const QString&) {}
  void RegisterThread(QThread*, const QString&) {}
  bool IsThreadRegistered(QThread*) const { return false; }
  bool IsCurrentThreadRegistered() const { return false; }
  QString GetThreadDescription(QThread*) const { return QString(); }
  QString GetCurrentThreadDescription() const { return QString(); }

  static QString ConvertLongTimeToString(qint64 milliseconds);
  static QString ConvertNanoSecondTimeToString(qint64 nanoseconds);

private:
  cHeavyProfile() = default;
  QThread* mMainThread = nullptr;
};
