/*
 * Supplies the time through one replaceable clock object. Instance returns the installed clock or
 * a read-only host clock, and NowUTC and NowLocal are derived from the virtual NowMSecsSinceEpoch,
 * so a replacement clock governs them too.
 */
#include "SystemClock.h"

#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "ShellCommand.h"
#include "Trace.h"

namespace {

cSystemClock* DefaultClock() {
  // Built on first use, so Instance also works while other static objects are being constructed.
  static cLinuxSystemClock clock(false);
  return &clock;
}

}  // namespace

std::atomic<cSystemClock*> cSystemClock::sInstance{nullptr};

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything.
qint64 cSystemClock::MonotonicMSecs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QDateTime cSystemClock::NowUTC() const { return QDateTime::fromMSecsSinceEpoch(NowMSecsSinceEpoch(), Qt::UTC); }

QDateTime cSystemClock::NowLocal() const { return QDateTime::fromMSecsSinceEpoch(NowMSecsSinceEpoch()); }

cSystemClock* cSystemClock::Instance() {
  // Acquire pairs with the release in SetInstance: a thread that sees the new pointer also sees
  // the clock fully constructed.
  cSystemClock* clock = sInstance.load(std::memory_order_acquire);
  return clock ? clock : DefaultClock();
}

void cSystemClock::SetInstance(cSystemClock* clock) { sInstance.store(clock, std::memory_order_release); }

// --- Host clock

cLinuxSystemClock::cLinuxSystemClock(bool mayChangeHostClock) : mMayChangeHostClock(mayChangeHostClock) {}

qint64 cLinuxSystemClock::NowMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

bool cLinuxSystemClock::SetNow(qint64 secondsSinceEpoch) {
  if (!mMayChangeHostClock) {
    ERR_TRACE("System clock not set: this clock may not change the host clock");
    return false;
  }
  struct timespec value;
  value.tv_sec = time_t(secondsSinceEpoch);
  value.tv_nsec = 0;
  if (clock_settime(CLOCK_REALTIME, &value) != 0) {
    // Copied at once, because later library calls may overwrite errno.
    const int error = errno;
    ERR_TRACE("Could not set the system clock: %s", strerror(error));
    return false;
  }
  return true;
}

bool cLinuxSystemClock::SystemToHardwareClock() {
  if (!mMayChangeHostClock) {
    ERR_TRACE("Hardware clock not set: this clock may not change the host clock");
    return false;
  }
  RunShellProgram(QStringLiteral("/sbin/hwclock"), QStringList() << QStringLiteral("--systohc"));
  return true;
}
