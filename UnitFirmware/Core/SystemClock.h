#pragma once
// The one source of "now" and "set now" of the program. Every time read goes through
// cSystemClock::Instance(); start-up chooses the implementation:
//   cLinuxSystemClock(true)      a real unit: sets the system clock and the hardware clock;
//   cSimulatedSystemClock(dir)   a simulated board: an offset file instead of the host clock.
// Until one is installed the instance is a cLinuxSystemClock(false), which reads the
// host clock and refuses to change it.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <atomic>

class cSystemClock {
 public:
  virtual ~cSystemClock() = default;

  // Current time, milliseconds since 1970-01-01 UTC.
  virtual qint64 NowMSecsSinceEpoch() const = 0;
  // Sets the system clock to whole seconds since 1970-01-01 UTC.
  virtual bool SetNow(qint64 secondsSinceEpoch) = 0;
  // Copies the system time to the hardware clock ("hwclock --systohc").
  virtual bool SystemToHardwareClock() = 0;
  // Monotonic milliseconds for elapsed-time measurements.
  virtual qint64 MonotonicMSecs() const;

  QDateTime NowUTC() const;
  QDateTime NowLocal() const;  // the process's own zone

  // The program's clock; never null.
  static cSystemClock* Instance();
  // Installs clock (not owned; it must outlive its use). Null restores the default.
  static void SetInstance(cSystemClock* clock);

 private:
  static std::atomic<cSystemClock*> sInstance;
};

class cLinuxSystemClock : public cSystemClock {
 public:
  explicit cLinuxSystemClock(bool mayChangeHostClock);

  qint64 NowMSecsSinceEpoch() const override;
  // clock_settime(CLOCK_REALTIME).
  bool SetNow(qint64 secondsSinceEpoch) override;
  // Runs "/sbin/hwclock --systohc"; its result is not checked.
  bool SystemToHardwareClock() override;

 private:
  const bool mMayChangeHostClock;
};

// Keeps the difference to the host clock in <directory>clock-offset (decimal
// milliseconds) and records hardware-clock writes in <directory>rtc.
class cSimulatedSystemClock : public cSystemClock {
 public:
  // directory ends with a separator, as cFileLocations::SimulationDirectory() does.
  explicit cSimulatedSystemClock(const QString& directory);

  qint64 NowMSecsSinceEpoch() const override;
  bool SetNow(qint64 secondsSinceEpoch) override;
  bool SystemToHardwareClock() override;

  qint64 OffsetMSecs() const { return mOffset.load(); }
  QString OffsetFilePath() const { return mDirectory + QStringLiteral("clock-offset"); }

  // The simulated hardware clock file: one line "yyyy-MM-dd hh:mm:ss", UTC.
  static QString RTCFilePath(const QString& directory) { return directory + QStringLiteral("rtc"); }
  static bool WriteRTCFile(const QString& directory, const QDateTime& utc);
  // False (utc unchanged) when the file is missing or unreadable.
  static bool ReadRTCFile(const QString& directory, QDateTime& utc);

 private:
  const QString mDirectory;
  std::atomic<qint64> mOffset;
  QMutex mFileMutex;
};
