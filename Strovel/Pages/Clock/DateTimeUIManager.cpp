/*
 * Reads and sets a unit's clock by messages to its time manager, found through a seek. A request
 * marks a reply as awaited; the reply is decoded on the syscall thread and passed by a queued
 * signal to the slot that stores the fields and notifies the page. Every set goes through SetUTC,
 * which raises the session's busy flag, sends the new time and asks for the time again. The next
 * decoded reply, or the time-out, lowers the flag.
 */
#include "DateTimeUIManager.h"

#include <QTime>
#include <cstdlib>

#include "NTPBackend.h"
#include "Syscall.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitNaming.h"

namespace {

// Fields that are still all zero give an invalid date, since there is no month 0; the texts are
// then empty and a set based on them is refused.
QDateTime DateTimeOf(const cDateTimeUIManager::sFields& f, Qt::TimeSpec spec) {
  return QDateTime(QDate(f.mYear, f.mMonth, f.mDay), QTime(f.mHour, f.mMinute, f.mSecond), spec);
}

QString Text(const QDateTime& value) { return value.isValid() ? value.toString(Qt::TextDate) : QString(); }

// The same clock reading with the local time spec, so that no zone is printed.
QDateTime AsLocal(const QDateTime& value) { return QDateTime(value.date(), value.time(), Qt::LocalTime); }

}  // namespace

cDateTimeUIManager::cDateTimeUIManager(cUnitMirror* mirror, cUnitManager* session, cNTPBackend* ntp)
    : cQObjectCppOwned(nullptr),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(OBJECT_NAME)).constData(), 0, false, 0),
      mMirror(mirror),
      mSession(session),
      mNTP(ntp),
      mPollTimer(this),
      mSetTimer(this) {
  // Queued because the signal is emitted on the syscall thread, while the slot touches timers and
  // fields that belong to this object's thread. It is connected before the seek starts, so no
  // reply can come too early.
  connect(this, &cDateTimeUIManager::InternalUnitDateReceivedSignal, this,
          &cDateTimeUIManager::InternalUnitDateReceivedSlot, Qt::QueuedConnection);
  mPollTimer.setInterval(POLL_INTERVAL_MS);
  connect(&mPollTimer, &QTimer::timeout, this, &cDateTimeUIManager::requestUpdatedTime);
  mSetTimer.setSingleShot(true);
  mSetTimer.setInterval(SET_REPLY_TIMEOUT_MS);
  connect(&mSetTimer, &QTimer::timeout, this, &cDateTimeUIManager::SetTimedOut);
  const QByteArray path = cUnitNaming::PathOf(mMirror, QString::fromLatin1(UNIT_OBJECT));
  cSyscallLocker lock;
  SeekObject(path.constData());
}

void cDateTimeUIManager::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  if (handle == INVALID_HANDLE) {
    ERR_TRACE("%s: %s not found", GetName(), path ? path : "");
    return;
  }
  // The connection is stored before the handle. Readers load the handle first and take a
  // non-negative value as found, so they never pair it with a missing connection.
  mManagerConnectionId = int(connectionId);
  mManagerHandle = int(handle);
  requestUpdatedTime();
}

void cDateTimeUIManager::requestUpdatedTime() {
  const int handle = mManagerHandle.load();
  if (handle < 0) return;
  cVIDurMessage message(0);
  message.mMethod = M_GET_DATE_TIME;
  message.mConnectionId = UWORD(mManagerConnectionId.load());
  message.mDestination = VX_NET_DATA_SCALE(handle);
  // Awaited before it leaves: the reply is taken on the syscall thread.
  mAwaiting = true;
  cSyscallLocker lock;
  message.mSource = GetHandle();
  SyscallSendMessage(message);
}

void cDateTimeUIManager::EntrypointMessage(cVIDurMessage& message) {
  const int handle = mManagerHandle.load();
  const bool fromManager = handle >= 0 && message.mSource == VX_NET_DATA_SCALE(handle) &&
                           int(message.mConnectionId) == mManagerConnectionId.load();
  // The seek's own replies must reach the base class, as must anything that is not an OK reply
  // from the found manager.
  if (message.mMethod != M_REPLY_OK || IsSeekPending() || !fromManager) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  // One decoded reply per wait: if two requests leave before the first answer, the second answer
  // is dropped unless another request has been made in between.
  if (!mAwaiting.exchange(false)) return;
  const VX_NET_DATA_SCALE length = message.GetLength();
  // A reply is two records of seven bytes, local time at 0 and UTC at 7. The awaited mark is
  // already cleared here, so after a bad length only a new request brings a time.
  if (length != REPLY_LENGTH) {
    ERR_TRACE("%s: time reply of %u bytes dropped", GetName(), unsigned(length));
    return;
  }
  auto fields = [&](VX_NET_DATA_SCALE at) {
    sFields f;
    // The year takes two bytes; the other five fields take one each.
    f.mYear = message.GetDataBufferUWORD(at);
    f.mMonth = message.GetDataBufferUBYTE(at + 2);
    f.mDay = message.GetDataBufferUBYTE(at + 3);
    f.mHour = message.GetDataBufferUBYTE(at + 4);
    f.mMinute = message.GetDataBufferUBYTE(at + 5);
    f.mSecond = message.GetDataBufferUBYTE(at + 6);
    return f;
  };
  const sFields local = fields(0);
  const sFields utc = fields(SET_LENGTH);
  // Seconds to add to local time to get UTC. Both are read as UTC so that the PC's own zone has no
  // influence: local 14:00 and UTC 12:00 give -7200.
  const int offset = int(DateTimeOf(local, Qt::UTC).secsTo(DateTimeOf(utc, Qt::UTC)));
  emit InternalUnitDateReceivedSignal(local.mYear, local.mMonth, local.mDay, local.mHour, local.mMinute, local.mSecond,
                                      utc.mYear, utc.mMonth, utc.mDay, utc.mHour, utc.mMinute, utc.mSecond, offset);
}

void cDateTimeUIManager::InternalUnitDateReceivedSlot(int Year, int Month, int Day, int Hour, int Minute, int Second,
                                                      int YearUTC, int MonthUTC, int DayUTC, int HourUTC,
                                                      int MinuteUTC, int SecondUTC, int UTCSecondOffset) {
  mLocal = sFields{Year, Month, Day, Hour, Minute, Second};
  mUTC = sFields{YearUTC, MonthUTC, DayUTC, HourUTC, MinuteUTC, SecondUTC};
  mUTCOffset = UTCSecondOffset;
  emit timeChanged();
  // The comparison is made once per object, so later polls do not report to the NTP backend again.
  if (mFirstReply) {
    mFirstReply = false;
    bool localDiffers = false;
    bool utcDiffers = false;
    CompareClocks(mLocal, mUTC, QDateTime::currentDateTime(), QDateTime::currentDateTimeUtc(), localDiffers,
                  utcDiffers);
    if (mNTP) mNTP->ReportClockComparison(localDiffers, utcDiffers);
  }
  // Only a set of this manager holds the busy flag.
  if (mSetTimer.isActive()) {
    mSetTimer.stop();
    if (mSession) mSession->SetBusy(false);
  }
}

// Lowers the flag when no reply did. The timer is single-shot, so this runs at most once per
// start.
void cDateTimeUIManager::SetTimedOut() {
  ERR_TRACE("%s: no time reply to a clock set within %d ms", GetName(), int(SET_REPLY_TIMEOUT_MS));
  if (mSession) mSession->SetBusy(false);
}

void cDateTimeUIManager::CompareClocks(const sFields& unitLocal, const sFields& unitUTC, const QDateTime& pcLocal,
                                       const QDateTime& pcUTC, bool& localDiffers, bool& utcDiffers) {
  // The unit's local fields are interpreted in the PC's zone, so a unit set to another zone
  // differs here even when its UTC is right. A difference of exactly 120 seconds still counts as
  // equal; 121 does not.
  const qint64 local = DateTimeOf(unitLocal, Qt::LocalTime).toSecsSinceEpoch() - pcLocal.toSecsSinceEpoch();
  const qint64 utc = DateTimeOf(unitUTC, Qt::UTC).toSecsSinceEpoch() - pcUTC.toSecsSinceEpoch();
  localDiffers = std::llabs(local) > CLOCK_TOLERANCE_SECONDS;
  utcDiffers = std::llabs(utc) > CLOCK_TOLERANCE_SECONDS;
}

// ---------------------------------------------------------------- sets

void cDateTimeUIManager::SetUTC(const QDateTime& utc) {
  const int handle = mManagerHandle.load();
  if (handle < 0) {
    ERR_TRACE("%s: clock set not sent: %s not found", GetName(), UNIT_OBJECT);
    return;
  }
  if (!utc.isValid()) {
    ERR_TRACE("%s: invalid date and time not sent", GetName());
    return;
  }
  // Raised only after both checks, so a refused set leaves the flag alone. From here the timer
  // guarantees its release.
  if (mSession) mSession->SetBusy(true);
  mSetTimer.start();
  const QDate date = utc.date();
  const QTime time = utc.time();
  // Same seven-byte layout as one record of the time reply.
  cVIDurMessage message(SET_LENGTH);
  message.SetDataBufferUWORD(UWORD(date.year()), 0);
  message.SetDataBufferUBYTE(UBYTE(date.month()), 2);
  message.SetDataBufferUBYTE(UBYTE(date.day()), 3);
  message.SetDataBufferUBYTE(UBYTE(time.hour()), 4);
  message.SetDataBufferUBYTE(UBYTE(time.minute()), 5);
  message.SetDataBufferUBYTE(UBYTE(time.second()), 6);
  message.mMethod = M_SET_DATE_TIME;
  message.mConnectionId = UWORD(mManagerConnectionId.load());
  message.mDestination = VX_NET_DATA_SCALE(handle);
  {
    cSyscallLocker lock;
    message.mSource = GetHandle();
    SyscallSendMessage(message);
  }
  // Reads the time back, so the page shows what the unit really took and the busy flag is released
  // by the answer.
  requestUpdatedTime();
}

void cDateTimeUIManager::setUnitDateTimeUTC(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  SetUTC(DateTimeOf(sFields{Year, Month, Day, Hour, Minute, Second}, Qt::UTC));
}

// Takes unit local time and converts it with the offset from the last reply: 14:00 with -7200 is
// sent as 12:00 UTC. Before the first reply the offset is 0.
void cDateTimeUIManager::setUnitDateTimeTZ(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  SetUTC(DateTimeOf(sFields{Year, Month, Day, Hour, Minute, Second}, Qt::UTC).addSecs(mUTCOffset));
}

// Starts from the unit's last reported UTC, not from the PC's clock. The date carries over: 23:30
// plus one hour is 00:30 on the next day.
void cDateTimeUIManager::adjustUnitTimeByHours(int Hours) {
  SetUTC(DateTimeOf(mUTC, Qt::UTC).addSecs(qint64(Hours) * 3600));
}

// ---------------------------------------------------------------- texts and polling

QString cDateTimeUIManager::localTimeString() const { return Text(QDateTime::currentDateTime()); }

QString cDateTimeUIManager::localUTCTimeString() const { return Text(AsLocal(QDateTime::currentDateTimeUtc())); }

QString cDateTimeUIManager::unitTimeString() const { return Text(DateTimeOf(mLocal, Qt::LocalTime)); }

// UTC fields are given the local spec only for printing, so that the text carries no zone.
QString cDateTimeUIManager::unitUTCTimeString() const { return Text(DateTimeOf(mUTC, Qt::LocalTime)); }

void cDateTimeUIManager::setLiveUpdatesActive(bool Active) {
  // Without this check, a repeated start would restart the running interval and signal a change
  // that did not happen.
  if (Active == mPollTimer.isActive()) return;
  if (Active)
    mPollTimer.start();
  else
    mPollTimer.stop();
  emit liveUpdatesActiveChanged();
}
