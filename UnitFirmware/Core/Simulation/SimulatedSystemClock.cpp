/*
 * Derives the board's time by adding a millisecond offset to the host's clock. SetNow computes the
 * offset and stores it, and the constructor reads it back, so a set time outlives a restart.
 * SystemToHardwareClock saves the current board time in the form ReadRTCFile takes. mOffset is
 * atomic, so reading the time needs no lock, while mFileMutex keeps the file writes of one
 * instance apart.
 */
#include "SimulatedSystemClock.h"

#include <QFile>
#include <QLocale>
#include <QMutexLocker>

#include "AtomicFile.h"
#include "Trace.h"

namespace {

const char* const RTC_FORMAT = "yyyy-MM-dd hh:mm:ss";

bool WriteFileAtomically(const QString& path, const QByteArray& contents) {
  if (cAtomicFile::Write(path, contents)) return true;
  ERR_TRACE("Could not write %s", path.toUtf8().constData());
  return false;
}

}  // namespace

cSimulatedSystemClock::cSimulatedSystemClock(const QString& directory) : mDirectory(directory), mOffset(0) {
  QFile file(OffsetFilePath());
  if (file.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const qint64 offset = QString::fromLatin1(file.readAll()).trimmed().toLongLong(&ok);
    // Text that is not a number leaves the offset at 0, which is host time.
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
  // With the host at 1000000 ms, setting 1060 s gives an offset of 60000.
  const qint64 offset = secondsSinceEpoch * 1000 - QDateTime::currentMSecsSinceEpoch();
  // Takes effect before the write, so false means that the new time holds now but was not saved.
  mOffset = offset;
  return WriteFileAtomically(OffsetFilePath(), QByteArray::number(offset) + '\n');
}

bool cSimulatedSystemClock::SystemToHardwareClock() {
  QMutexLocker locker(&mFileMutex);
  return WriteRTCFile(mDirectory, NowUTC());
}

bool cSimulatedSystemClock::WriteRTCFile(const QString& directory, const QDateTime& utc) {
  // The C locale keeps the text independent of the system's language settings.
  const QString text = QLocale::c().toString(utc.toUTC(), QString::fromLatin1(RTC_FORMAT));
  return WriteFileAtomically(RTCFilePath(directory), text.toLatin1() + '\n');
}

bool cSimulatedSystemClock::ReadRTCFile(const QString& directory, QDateTime& utc) {
  QFile file(RTCFilePath(directory));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QString text = QString::fromLatin1(file.readLine(64)).trimmed();
  const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(text.mid(11), QStringLiteral("hh:mm:ss"));
  // Ten characters of date, one separator and eight of time make 19. utc is assigned after all
  // checks have passed.
  if (text.size() != 19 || !date.isValid() || !time.isValid()) return false;
  utc = QDateTime(date, time, Qt::UTC);
  return true;
}
