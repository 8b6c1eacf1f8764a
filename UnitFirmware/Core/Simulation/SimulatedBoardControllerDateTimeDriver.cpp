/*
 * Keeps the board time as a base time plus the monotonic milliseconds since that base was taken,
 * so the clock runs without a timer and ignores changes of the host's clock. Reading adds the
 * elapsed time; setting replaces base and tick together and then saves the new time to the file.
 * The system clock instance must be in place before construction.
 */
#include "SimulatedBoardControllerDateTimeDriver.h"

#include <QMutexLocker>

#include "SimulatedSystemClock.h"
#include "Trace.h"

cSimulatedBoardControllerDateTimeDriver::cSimulatedBoardControllerDateTimeDriver(cNonVolatileStorageManager* storage,
                                                                                 const QString& simulationDirectory,
                                                                                 QObject* parent)
    : cDateTimeDriver(storage, parent), mDirectory(simulationDirectory), mBaseTick(0) {
  QDateTime start;
  if (!cSimulatedSystemClock::ReadRTCFile(mDirectory, start)) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Cut to a whole second, as the board clock has no finer unit: 5789 ms becomes 5000.
    start = QDateTime::fromMSecsSinceEpoch(now - now % 1000, Qt::UTC);
  }
  mBase = start;
  mBaseTick = cSystemClock::Instance()->MonotonicMSecs();
}

QDateTime cSimulatedBoardControllerDateTimeDriver::BoardTime() const {
  QMutexLocker locker(&mMutex);
  const qint64 elapsed = cSystemClock::Instance()->MonotonicMSecs() - mBaseTick;
  // Only whole seconds are added: 2750 ms after the base the clock shows base plus 2 s.
  return mBase.addMSecs(elapsed - elapsed % 1000);
}

void cSimulatedBoardControllerDateTimeDriver::SetBoardTime(const QDateTime& utc) {
  {
    // Base and tick change under one lock, or a reader could pair the new base with the old tick.
    // The file is written after the lock is released.
    QMutexLocker locker(&mMutex);
    mBase = utc;
    mBaseTick = cSystemClock::Instance()->MonotonicMSecs();
  }
  cSimulatedSystemClock::WriteRTCFile(mDirectory, utc);
}

void cSimulatedBoardControllerDateTimeDriver::SyncTimeToLinuxTime() {
  const qint64 now = cSystemClock::Instance()->NowMSecsSinceEpoch();
  SetBoardTime(QDateTime::fromMSecsSinceEpoch(now - now % 1000, Qt::UTC));
}

void cSimulatedBoardControllerDateTimeDriver::GetDateTime(UWORD& year, UBYTE& month, UBYTE& day, UBYTE& hour,
                                                          UBYTE& minute, UBYTE& second) {
  const QDateTime value = BoardTime();
  year = UWORD(value.date().year());
  month = UBYTE(value.date().month());
  day = UBYTE(value.date().day());
  hour = UBYTE(value.time().hour());
  minute = UBYTE(value.time().minute());
  second = UBYTE(value.time().second());
}

void cSimulatedBoardControllerDateTimeDriver::SetDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute,
                                                          UBYTE second) {
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  // Impossible values such as 31 February or minute 60 leave the clock and its file as they were.
  if (!date.isValid() || !time.isValid()) {
    ERR_TRACE("Board clock not set: invalid date and time");
    return;
  }
  SetBoardTime(QDateTime(date, time, Qt::UTC));
}
