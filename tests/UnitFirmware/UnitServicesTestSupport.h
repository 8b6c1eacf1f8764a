#pragma once
// Shared pieces of the unit services tests: a hand-driven clock and the zone-info
// folder the PC build reads (a link to the system's under a temporary program folder).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <vector>

#include "FileLocations.h"
#include "SystemClock.h"

// Clock whose "now" and monotonic time the test sets; records what the code sets.
class cTestClock : public cSystemClock {
 public:
  cTestClock(qint64 nowMSecs = 0) : mNow(nowMSecs), mMonotonic(0) { cSystemClock::SetInstance(this); }
  ~cTestClock() override { cSystemClock::SetInstance(nullptr); }

  qint64 NowMSecsSinceEpoch() const override { return mNow.load(); }
  bool SetNow(qint64 secondsSinceEpoch) override {
    mSetCalls.push_back(secondsSinceEpoch);
    mNow = secondsSinceEpoch * 1000;
    return true;
  }
  bool SystemToHardwareClock() override {
    ++mHardwareWrites;
    return true;
  }
  qint64 MonotonicMSecs() const override { return mMonotonic.load(); }

  std::atomic<qint64> mNow;
  std::atomic<qint64> mMonotonic;
  std::vector<qint64> mSetCalls;
  int mHardwareWrites = 0;
};

// Makes cFileLocations::ZoneInfoDirectory() reach the system's zone files in both builds.
class cSystemZoneInfo {
 public:
  cSystemZoneInfo() {
#ifdef ZMX_PC_BUILD
    QDir().mkpath(mProgramFolder.path() + "/PackagedFirmware");
    mLink = mProgramFolder.path() + "/PackagedFirmware/zoneinfo";
    QFile::link(QStringLiteral("/usr/share/zoneinfo"), mLink);
    cFileLocations::SetApplicationDirectory(mProgramFolder.path());
#endif
  }
  ~cSystemZoneInfo() {
#ifdef ZMX_PC_BUILD
    QFile::remove(mLink);  // the link only, before the folder goes
    cFileLocations::SetApplicationDirectory(QString());
#endif
  }

 private:
#ifdef ZMX_PC_BUILD
  QTemporaryDir mProgramFolder;
  QString mLink;
#endif
};
