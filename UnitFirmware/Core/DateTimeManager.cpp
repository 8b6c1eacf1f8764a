/*
 * Serves the date, time, time zone and NTP settings as a network object and keeps the switch and
 * zone name in a block framed by sentinels. Client requests come in through the message, parameter
 * and stored status handlers, which read or set the clocks through the driver and cSystemClock.
 * The zone name is held twice, in the block and in a mutex-guarded copy that lets other threads
 * read it. Results given to NotifyNTPDCalled restart timers, from which the status parameter is
 * built and the moment of a failure warning is decided.
 */
#include "DateTimeManager.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QMutexLocker>
#include <QTime>
#include <algorithm>
#include <climits>
#include <cstring>

#include "Conversions.h"
#include "DateTimeDriver.h"
#include "FileLocations.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "ObjectNames.h"
#include "StatusCodec.h"
#include "Syscall.h"
#include "SystemClock.h"
#include "Trace.h"
#include "ZoneTime.h"

namespace {

const char* const OBJECT_NAME = nObjectNames::DATE_TIME_MANAGER;
const char* const DATE_TIME_FORMAT = "dd/MM/yyyy hh:mm:ss";
// Start sentinel 2, switch 1, zone name 256 and end sentinel 2 bytes: 261 in all, matching the
// offsets set in the constructor.
const int OWN_BLOCK_SIZE = 2 + 1 + cDateTimeManager::TIME_ZONE_NAME_SIZE + 2;

const sParameterRow DATE_TIME_PARAMETERS[] = {
    ParameterRow(cDateTimeManager::P_NTP_ENABLED, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
    ParameterRow(cDateTimeManager::P_TIME_ZONE, 1, PARAMETER_BYTES, PARAMETER_SETTABLE),
    ParameterRow(cDateTimeManager::P_NTP_STATUS, 0, PARAMETER_BYTES, 0),
};
const cParameterTable DATE_TIME_TABLE(DATE_TIME_PARAMETERS);

// The status block: [UBYTE version, UBYTE NTP enabled, zone name field of 256 bytes that
// a sender may cut short].
struct sStatus {
  UBYTE mVersion = cDateTimeManager::STATUS_VERSION;
  bool mNTPEnabled = false;
  char mZone[cDateTimeManager::TIME_ZONE_NAME_SIZE + 1] = {};
};

// One layout serves both reading and writing, so the order of these calls is the order of the
// bytes in the message.
void Layout(cStatusCodec& codec, sStatus& status) {
  codec.Version(status.mVersion, {cDateTimeManager::STATUS_VERSION}, "Mismatch version numbers");
  codec.Flag(status.mNTPEnabled);
  codec.TailName(status.mZone, cDateTimeManager::TIME_ZONE_NAME_SIZE);
}

// A date and time as set (256) and answered (257); an invalid one goes out as year, month
// and day 0 and hour, minute and second 255.
struct sDateTime {
  UWORD mYear = 0;
  UBYTE mMonth = 0;
  UBYTE mDay = 0;
  UBYTE mHour = 255;
  UBYTE mMinute = 255;
  UBYTE mSecond = 255;
};

void Layout(cStatusCodec& codec, sDateTime& value) {
  codec.Word(value.mYear);
  codec.Byte(value.mMonth);
  codec.Byte(value.mDay);
  codec.Byte(value.mHour);
  codec.Byte(value.mMinute);
  codec.Byte(value.mSecond);
}

sDateTime DateTimeOf(bool valid, const QDateTime& value) {
  sDateTime out;
  if (!valid) return out;
  out.mYear = UWORD(value.date().year());
  out.mMonth = UBYTE(value.date().month());
  out.mDay = UBYTE(value.date().day());
  out.mHour = UBYTE(value.time().hour());
  out.mMinute = UBYTE(value.time().minute());
  out.mSecond = UBYTE(value.time().second());
  return out;
}

QString FormatDateTime(const QDateTime& value) {
  // The C locale keeps the digits and separators the same whatever locale the system uses.
  return QLocale::c().toString(value, QString::fromLatin1(DATE_TIME_FORMAT));
}

// Case-insensitive name order; ties in case-sensitive order so the result is stable.
void SortNames(QStringList& names) {
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
  });
}

// The local date-time of six clock values, or an invalid one when they name no time.
QDateTime LocalDateTime(UWORD year, UBYTE month, UBYTE day, UBYTE hour, UBYTE minute, UBYTE second) {
  // Checks the raw numbers first. The 0 and 255 filler of an unset sDateTime fails here, as does a
  // month or day of 0.
  if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) return QDateTime();
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Caps at INT_MAX milliseconds, about 24.8 days, so a longer time does not wrap to a negative
// number and read like a timer that never ran. The -1 of such a timer passes unchanged.
SLONG ClampToSLONG(qint64 value) { return value > INT_MAX ? INT_MAX : SLONG(value); }

}  // namespace

// --- Timers

void cDateTimeManager::sTimer::Restart() { mStart = cSystemClock::Instance()->MonotonicMSecs(); }

// A timer that was never started gives -1, which is also below every period it may be compared
// with.
qint64 cDateTimeManager::sTimer::Elapsed() const {
  return IsValid() ? cSystemClock::Instance()->MonotonicMSecs() - mStart : -1;
}

// --- Construction

cDateTimeManager::cDateTimeManager(cDateTimeDriver* driver, cNonVolatileStorageManager* storage)
    : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, DATE_TIME_TABLE),
      mDriver(driver),
      mStartSentinel(nullptr),
      mNTPEnabled(nullptr),
      mTimeZoneName(nullptr),
      mEndSentinel(nullptr),
      mLastExitCode(0) {
  if (storage) {
    mStartSentinel = storage->AllocateBBSRAM(2);
    mNTPEnabled = storage->AllocateBBSRAM(1);
    mTimeZoneName = storage->AllocateBBSRAM(TIME_ZONE_NAME_SIZE);
    mEndSentinel = storage->AllocateBBSRAM(2);
  } else {
    // The parentheses zero the block. Offsets are 0 for the start sentinel, 2 for the switch, 3
    // for the zone name and 3 + 256 = 259 for the end sentinel.
    mOwnBlock.reset(new UBYTE[OWN_BLOCK_SIZE]());
    mStartSentinel = mOwnBlock.get();
    mNTPEnabled = mOwnBlock.get() + 2;
    mTimeZoneName = mOwnBlock.get() + 3;
    mEndSentinel = mOwnBlock.get() + 3 + TIME_ZONE_NAME_SIZE;
  }

  // Without storage the object's own block starts from the defaults.
  auto defaults = [this] {
    *mNTPEnabled = 0;
    memset(mTimeZoneName, 0, TIME_ZONE_NAME_SIZE);
  };
  if (storage)
    storage->LoadSentinelBlock(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME, defaults);
  else
    defaults();
  // The stored name is trusted only as far as a bounded, terminated copy.
  mTimeZoneName[TIME_ZONE_NAME_SIZE - 1] = 0;
  mTimeZoneCopy = QByteArray(reinterpret_cast<const char*>(mTimeZoneName));
  // Started here so that the first warning needs more than four hours of failures after
  // construction, not just one failed attempt.
  mWarningTimer.Restart();
}

cDateTimeManager::~cDateTimeManager() = default;

// --- State

bool cDateTimeManager::IsNTPEnabled() const { return UBYTEToBool(*mNTPEnabled); }

QByteArray cDateTimeManager::GetTimeZoneName() const {
  // The mutex covers the copying of the QByteArray; the caller's value then stays as it is when
  // StoreZoneName replaces the member.
  QMutexLocker locker(&mTimeZoneMutex);
  return mTimeZoneCopy;
}

bool cDateTimeManager::StoreZoneName(const QByteArray& name) {
  // Zero-filled so that the comparison and the copy cover all 256 bytes and no tail of a longer
  // earlier name remains. Names over 255 bytes are cut, which keeps the final NUL.
  UBYTE field[TIME_ZONE_NAME_SIZE] = {};
  memcpy(field, name.constData(), size_t(std::min<int>(int(name.size()), TIME_ZONE_NAME_SIZE - 1)));
  // An unchanged name returns false, so SetStoredStatus does not inform clients about it. The
  // mutex is not needed yet, as GetTimeZoneName reads the copy and not the block.
  if (memcmp(field, mTimeZoneName, TIME_ZONE_NAME_SIZE) == 0) return false;
  QMutexLocker locker(&mTimeZoneMutex);
  memcpy(mTimeZoneName, field, TIME_ZONE_NAME_SIZE);
  mTimeZoneCopy = QByteArray(reinterpret_cast<const char*>(field));
  return true;
}

bool cDateTimeManager::ReadZoneName(const char* text, size_t length, QByteArray& name) {
  // The text need not be terminated: reading stops at a NUL, at length or at 255 bytes, whichever
  // comes first.
  name = QByteArray(text, int(strnlen(text, std::min<size_t>(length, TIME_ZONE_NAME_SIZE - 1))));
  // An empty name skips the check because it is a valid setting: it selects the system's local
  // time.
  if (!name.isEmpty() && !IsSafeZoneName(name)) {
    // Percent-encoding keeps control characters in a rejected name out of the trace.
    ERR_TRACE("Time zone name rejected: '%s'", name.toPercentEncoding("/+-_").constData());
    return false;
  }
  return true;
}

// --- Messages

bool cDateTimeManager::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_SET_DATE_TIME:
      StoreDateTime(message);
      return true;
    case M_GET_DATE_TIME:
      SendDateTime(message);
      return true;
    case M_GET_TOP_LEVEL_TIME_ZONES:
      SendTimeZoneList(message, GetTopLevelTimeZones());
      return true;
    case M_GET_NEXT_LEVEL_TIME_ZONES: {
      const VX_NET_DATA_SCALE length = message.GetLength();
      const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
      // The name may arrive without a NUL, so its length is bounded by the payload; an empty
      // payload gives an empty name.
      const QByteArray name = length ? QByteArray(text, int(strnlen(text, length))) : QByteArray();
      const QStringList entries = GetNextLevelTimeZones(name);
      // An empty result is traced, yet the client still gets its reply, with no names in it.
      if (entries.isEmpty()) ERR_TRACE("No time zone directory '%s'", name.toPercentEncoding("/+-_").constData());
      SendTimeZoneList(message, entries);
      return true;
    }
    case M_FORCE_NTP_ATTEMPT:
      mDriver->ForceNTPAttempt();
      return true;
    default:
      return false;
  }
}

// Parameter changes from clients are not passed on.
cParameterObject::eSetResult cDateTimeManager::SetParameter(const sParameter& parameter,
                                                            const sParameterValue& value, cVIDurMessage&,
                                                            eParameterOrigin) {
  // The zone name is the one other parameter the table marks settable, so the else branch needs no
  // test of its own.
  if (parameter.Kind() == P_NTP_ENABLED) {
    *mNTPEnabled = BoolToUBYTE(value.Flag());
    // Begins a new four-hour period, so time spent with NTP switched off does not count towards
    // the warning.
    mWarningTimer.Restart();
  } else {
    QByteArray zone;
    // A rejected name leaves the stored zone as it was, and the request still counts as handled.
    if (ReadZoneName(reinterpret_cast<const char*>(value.Bytes()), value.Length(), zone)) StoreZoneName(zone);
  }
  return PARAMETER_HANDLED;
}

bool cDateTimeManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case P_NTP_ENABLED:
      nParameterValue::SetUBYTE(value, *mNTPEnabled);
      return true;
    case P_TIME_ZONE: {
      const QByteArray zone = GetTimeZoneName();
      // The length includes the terminating NUL: "UTC" takes 4 bytes and an empty name 1.
      value.SetLength(VX_NET_DATA_SCALE(zone.size()) + 1);
      value.SetDataBufferString(zone.constData(), 0);
      return true;
    }
    case P_NTP_STATUS: {
      sMessageWriter writer(value);
      // Milliseconds since the last attempt, then since the last success, then the exit code and
      // error text. Before the first attempt the exit code is 0 as after a success, but both times
      // are -1.
      writer.WriteSLONG(ClampToSLONG(mAttemptTimer.Elapsed()));
      writer.WriteSLONG(ClampToSLONG(mSuccessTimer.Elapsed()));
      writer.WriteSLONG(SLONG(mLastExitCode));
      writer.WriteQString(mLastError);
      return true;
    }
  }
  return false;
}

void cDateTimeManager::SetStoredStatus(const cVIDurMessage& message, bool) {
  sStatus status;
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, status);
  if (!codec.Finish()) return;
  QByteArray zone;
  // Checked before anything is stored, so a bad zone name leaves the NTP switch unchanged too.
  if (!ReadZoneName(status.mZone, TIME_ZONE_NAME_SIZE, zone)) return;

  // Clients are informed of a value that differs from the stored one; recalling the same status
  // sends nothing.
  if (status.mNTPEnabled != IsNTPEnabled()) {
    *mNTPEnabled = BoolToUBYTE(status.mNTPEnabled);
    InformParameter(P_NTP_ENABLED);
    mWarningTimer.Restart();
  }
  if (StoreZoneName(zone)) InformParameter(P_TIME_ZONE);
}

void cDateTimeManager::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mNTPEnabled = IsNTPEnabled();
  const QByteArray zone = GetTimeZoneName();
  // At most 255 bytes are copied into a zeroed field of 257, so the name stays terminated.
  memcpy(status.mZone, zone.constData(), size_t(std::min<int>(int(zone.size()), TIME_ZONE_NAME_SIZE - 1)));
  cVIDurMessage reply;
  cStatusCodec::Write(reply, Layout, status, STATUS_REPLY_LENGTH);
  ReplyMessage(request, reply, M_REPLY_OK);
}

void cDateTimeManager::StoreDateTime(const cVIDurMessage& message) {
  if (!HasPayload(message, DATE_TIME_LENGTH)) return;
  sDateTime d;
  cStatusCodec codec = cStatusCodec::Reader(message, GetName());
  Layout(codec, d);
  // The six values are taken as the system's local time, which toSecsSinceEpoch() turns into UTC
  // seconds for the clock.
  const QDateTime value = LocalDateTime(d.mYear, d.mMonth, d.mDay, d.mHour, d.mMinute, d.mSecond);
  if (!value.isValid()) {
    ERR_TRACE("Invalid date and time rejected: %d-%d-%d %d:%d:%d", int(d.mYear), int(d.mMonth), int(d.mDay),
              int(d.mHour), int(d.mMinute), int(d.mSecond));
    return;
  }
  mDriver->SetDateTime(d.mYear, d.mMonth, d.mDay, d.mHour, d.mMinute, d.mSecond);
  cSystemClock* clock = cSystemClock::Instance();
  clock->SetNow(value.toSecsSinceEpoch());
  // A driver with its own clock has stored the time in SetDateTime already. For the others, whose
  // SetDateTime may do nothing, this copy makes the new time survive a restart, so it must follow
  // SetNow.
  if (!mDriver->HasOwnHardwareClock()) clock->SystemToHardwareClock();
  DIAG_TRACE("Set new system time: %s ", FormatDateTime(value).toLatin1().constData());
}

void cDateTimeManager::SyncDateTime() {
  // The zeros matter: a driver that leaves its arguments alone yields month 0 and day 0, which is
  // rejected below, and the system clock keeps its time.
  UWORD year = 0;
  UBYTE month = 0, day = 0, hour = 0, minute = 0, second = 0;
  mDriver->GetDateTime(year, month, day, hour, minute, second);
  const QDateTime value = LocalDateTime(year, month, day, hour, minute, second);
  if (!value.isValid()) {
    ERR_TRACE("Hardware clock time is invalid: %d-%d-%d %d:%d:%d", int(year), int(month), int(day), int(hour),
              int(minute), int(second));
    return;
  }
  cSystemClock::Instance()->SetNow(value.toSecsSinceEpoch());
  DIAG_TRACE("RTC system time is %s ", FormatDateTime(value).toLatin1().constData());
}

void cDateTimeManager::SendDateTime(const cVIDurMessage& request) {
  QDateTime local, utc;
  // Each half of the reply has its own validity: with an unknown zone the local 7 bytes carry the
  // filler while the UTC 7 bytes still hold the time.
  const bool localValid = mDriver->GetLocalTime(local);
  const bool utcValid = mDriver->GetUTCTime(utc);
  sDateTime localTime = DateTimeOf(localValid, local);
  sDateTime utcTime = DateTimeOf(utcValid, utc);
  cVIDurMessage reply;
  cStatusCodec codec = cStatusCodec::Writer(reply, DATE_TIME_REPLY_LENGTH);
  Layout(codec, localTime);
  Layout(codec, utcTime);
  codec.Finish();
  ReplyMessage(request, reply, M_REPLY_OK);
}

void cDateTimeManager::SendTimeZoneList(const cVIDurMessage& request, const QStringList& names) {
  QByteArray payload;
  for (const QString& name : names) {
    // Each name is followed by a NUL: "Africa" and "America" make 7 + 8 = 15 bytes. No names make
    // an empty payload.
    payload += name.toUtf8();
    payload += '\0';
  }
  Reply(request, M_REPLY_OK, reinterpret_cast<const UBYTE*>(payload.constData()), VX_NET_DATA_SCALE(payload.size()));
}

QStringList cDateTimeManager::GetTopLevelTimeZones() {
  // Directories only, so a zone that is a file at the top level is not listed.
  QStringList names = QDir(cFileLocations::ZoneInfoDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  names.removeAll(QStringLiteral("Etc"));
  names.removeAll(QStringLiteral("posix"));
  names.removeAll(QStringLiteral("right"));
  SortNames(names);
  return names;
}

QStringList cDateTimeManager::GetNextLevelTimeZones(const QByteArray& directory) {
  const QString path = ZoneInfoPath(directory, true);
  if (path.isEmpty()) return QStringList();
  // Files are listed beside directories, since a zone is a file while a directory can be asked for
  // in turn.
  QStringList names = QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
  SortNames(names);
  return names;
}

// --- NTP results

void cDateTimeManager::NotifyNTPDCalled(int exitCode, const QString& error) {
  // Held to the end, because the timers, exit code and error text are also read when a client asks
  // for the NTP status.
  cSyscallLocker lock;
  mAttemptTimer.Restart();
  mLastExitCode = exitCode;
  mLastError = error;
  // The warning timer restarts after a success, after a warning and when the switch is set, so
  // repeated failures warn at most once in 14400000 ms, which is four hours.
  if (exitCode != 0 && mWarningTimer.Elapsed() > NTP_WARNING_PERIOD_MS) {
    const QByteArray errorText = error.toUtf8();
    if (mSuccessTimer.IsValid()) {
      const qint64 ago = mSuccessTimer.Elapsed();
      // For 16500000 ms: 16500000 / 3600000 = 4 hours, and the remaining 2100000 / 60000 = 35
      // minutes.
      const QString agoText = QStringLiteral("%1 hours %2 minutes").arg(ago / 3600000).arg((ago % 3600000) / 60000);
      NOTIF_TRACE("WARNING: NTP Sync has failed for 4 straight hours, last success was %s ago... Error is %s",
                  agoText.toUtf8().constData(), errorText.constData());
    } else {
      NOTIF_TRACE(
          "WARNING: NTP Sync has failed for 4 straight hours, and has not succeeded since at least last boot... "
          "Error is %s",
          errorText.constData());
    }
    mWarningTimer.Restart();
  }
  // Comes after the warning check; a success ends the run of failures and starts the four hours
  // again.
  if (exitCode == 0) {
    mSuccessTimer.Restart();
    mWarningTimer.Restart();
  }
  // Sent after every attempt, even with the same result, since the attempt time has moved.
  InformParameter(P_NTP_STATUS);
}
