#include "SystemClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "ShellCommand.h"
#include "Trace.h"

namespace {

const char* const RTC_FORMAT = "yyyy-MM-dd hh:mm:ss";

bool WriteFileAtomically(const QString& path, const QByteArray& contents) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
    ERR_TRACE("Could not write %s: %s", path.toUtf8().constData(), file.errorString().toUtf8().constData());
    return false;
  }
  return true;
}

cSystemClock* DefaultClock() {
  static cLinuxSystemClock clock(false);
  return &clock;
}

}  // namespace

std::atomic<cSystemClock*> cSystemClock::sInstance{nullptr};

qint64 cSystemClock::MonotonicMSecs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QDateTime cSystemClock::NowUTC() const { return QDateTime::fromMSecsSinceEpoch(NowMSecsSinceEpoch(), Qt::UTC); }

QDateTime cSystemClock::NowLocal() const { return QDateTime::fromMSecsSinceEpoch(NowMSecsSinceEpoch()); }

cSystemClock* cSystemClock::Instance() {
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

// --- Simulated clock

cSimulatedSystemClock::cSimulatedSystemClock(const QString& directory) : mDirectory(directory), mOffset(0) {
  QFile file(OffsetFilePath());
  if (file.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const qint64 offset = QString::fromLatin1(file.readAll()).trimmed().toLongLong(&ok);
    if (ok)
      mOffset = offset;
    else
      ERR_TRACE("Ignoring unreadable clock offset file %s", OffsetFilePath().toUtf8().constData());
  }
}

qint64 cSimulatedSystemClock::NowMSecsSinceEpoch() const {
  return QDateTime::currentMSecsSinceEpoch() + mOffset.load();
}

bool cSimulatedSystemClock::SetNow(qint64 secondsSinceEpoch) {
  QMutexLocker locker(&mFileMutex);
  const qint64 offset = secondsSinceEpoch * 1000 - QDateTime::currentMSecsSinceEpoch();
  mOffset = offset;
  return WriteFileAtomically(OffsetFilePath(), QByteArray::number(offset) + '\n');
}

bool cSimulatedSystemClock::SystemToHardwareClock() {
  QMutexLocker locker(&mFileMutex);
  return WriteRTCFile(mDirectory, NowUTC());
}

bool cSimulatedSystemClock::WriteRTCFile(const QString& directory, const QDateTime& utc) {
  const QString text = QLocale::c().toString(utc.toUTC(), QString::fromLatin1(RTC_FORMAT));
  return WriteFileAtomically(RTCFilePath(directory), text.toLatin1() + '\n');
}

bool cSimulatedSystemClock::ReadRTCFile(const QString& directory, QDateTime& utc) {
  QFile file(RTCFilePath(directory));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString text = QString::fromLatin1(file.readLine(64)).trimmed();
  const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
  if (text.size() != 19 || !date.isValid() || !time.isValid()) return false;
  utc = QDateTime(date, time, Qt::UTC);
  return true;
}
