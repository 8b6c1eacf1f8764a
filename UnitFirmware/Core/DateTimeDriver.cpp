/*
 * Base of the unit's date and time drivers. It owns the manager object, passes NTP results and
 * hardware-to-system clock syncs on to it, and answers time queries by combining the manager's
 * zone name with the current time of cSystemClock. The hardware clock accessors are virtual and do
 * nothing here.
 */
#include "DateTimeDriver.h"

#include "DateTimeManager.h"
#include "SystemClock.h"
#include "ZoneTime.h"

cDateTimeDriver::cDateTimeDriver(cNonVolatileStorageManager* storage, QObject* parent) : QObject(parent) {
  mDateTimeManager.reset(new cDateTimeManager(this, storage));
}

cDateTimeDriver::~cDateTimeDriver() { mDateTimeManager.reset(); }

void cDateTimeDriver::TickEvent() {}

void cDateTimeDriver::SyncTimeToLinuxTime() { cSystemClock::Instance()->SystemToHardwareClock(); }

void cDateTimeDriver::GetDateTime(UWORD&, UBYTE&, UBYTE&, UBYTE&, UBYTE&, UBYTE&) {}

void cDateTimeDriver::SetDateTime(UWORD, UBYTE, UBYTE, UBYTE, UBYTE, UBYTE) {}

bool cDateTimeDriver::HasOwnHardwareClock() const { return false; }

bool cDateTimeDriver::GetLocalTime(QDateTime& value) {
  const QByteArray zone = mDateTimeManager->GetTimeZoneName();
  const qint64 now = cSystemClock::Instance()->NowMSecsSinceEpoch();
  if (zone.isEmpty()) {
    // Rounds down to a whole second on both sides of the epoch, where % alone would leave a
    // negative remainder: 1234 gives 1000, and -1 gives -1 - 999 = -1000.
    const qint64 wholeSeconds = now - ((now % 1000) + 1000) % 1000;
    value = QDateTime::fromMSecsSinceEpoch(wholeSeconds);
    return true;
  }
  return GetZoneDateTime(zone.constData(), now, value);
}

bool cDateTimeDriver::GetUTCTime(QDateTime& value) {
  return GetZoneDateTime("UTC", cSystemClock::Instance()->NowMSecsSinceEpoch(), value);
}

void cDateTimeDriver::ForceNTPAttempt() { emit ForceNTPAttemptSignal(); }

void cDateTimeDriver::NotifyNTPDCalled(int exitCode, QString error) {
  mDateTimeManager->NotifyNTPDCalled(exitCode, error);
}

void cDateTimeDriver::SyncDateTime() { mDateTimeManager->SyncDateTime(); }

QDateTime cEventLoggerDateTime::GetDateTime() {
  QDateTime value;
  // A null driver or an unknown zone gives an invalid QDateTime.
  if (mDriver == nullptr || !mDriver->GetLocalTime(value)) return QDateTime();
  return value;
}
