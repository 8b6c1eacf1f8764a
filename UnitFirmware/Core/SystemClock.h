#pragma once
// The one source of "now" and "set now" of the program. Every time read goes through
// cSystemClock::Instance(); start-up installs the clock of the board the program runs
// on (cLinuxSystemClock(true) on a real unit, which sets the system clock and the
// hardware clock). Until one is installed the instance is a cLinuxSystemClock(false),
// which reads the host clock and refuses to change it.
#include <QDateTime>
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
