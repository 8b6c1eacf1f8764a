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
#include "Syscall.h"
#include "SystemClock.h"
#include "Trace.h"
#include "ZoneTime.h"

namespace {

const char* const OBJECT_NAME = "Date Time Manager";
const char* const DATE_TIME_FORMAT = "dd/MM/yyyy hh:mm:ss";
const int OWN_BLOCK_SIZE = 2 + 1 + cDateTimeManager::TIME_ZONE_NAME_SIZE + 2;

QString FormatDateTime(const QDateTime& value) {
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
  if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) return QDateTime();
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

SLONG ClampToSLONG(qint64 value) { return value > INT_MAX ? INT_MAX : SLONG(value); }

void PutDateTime(QByteArray& out, int offset, bool valid, const QDateTime& value) {
  UWORD year = 0;
  UBYTE fields[5] = {0, 0, 255, 255, 255};
  if (valid) {
    year = UWORD(value.date().year());
    fields[0] = UBYTE(value.date().month());
    fields[1] = UBYTE(value.date().day());
    fields[2] = UBYTE(value.time().hour());
    fields[3] = UBYTE(value.time().minute());
    fields[4] = UBYTE(value.time().second());
  }
  out[offset] = char(year >> 8);
  out[offset + 1] = char(year & 0xFF);
  for (int i = 0; i < 5; ++i) out[offset + 2 + i] = char(fields[i]);
}

}  // namespace

// --- Timers

void cDateTimeManager::sTimer::Restart() { mStart = cSystemClock::Instance()->MonotonicMSecs(); }

qint64 cDateTimeManager::sTimer::Elapsed() const {
  return IsValid() ? cSystemClock::Instance()->MonotonicMSecs() - mStart : -1;
}

// --- Construction

cDateTimeManager::cDateTimeManager(cDateTimeDriver* driver, cNonVolatileStorageManager* storage)
    : cNetObject(OBJECT_NAME, NUMBER_OF_PARAMETERS),
      mDriver(driver),
      mStartSentinel(nullptr),
      mNTPEnabled(nullptr),
      mTimeZoneName(nullptr),
      mEndSentinel(nullptr),
      mOwnBlock(nullptr),
      mLastExitCode(0) {
  if (storage) {
    mStartSentinel = storage->AllocateBBSRAM(2);
    mNTPEnabled = storage->AllocateBBSRAM(1);
    mTimeZoneName = storage->AllocateBBSRAM(TIME_ZONE_NAME_SIZE);
    mEndSentinel = storage->AllocateBBSRAM(2);
  } else {
    mOwnBlock = new UBYTE[OWN_BLOCK_SIZE]();
    mStartSentinel = mOwnBlock;
    mNTPEnabled = mOwnBlock + 2;
    mTimeZoneName = mOwnBlock + 3;
    mEndSentinel = mOwnBlock + 3 + TIME_ZONE_NAME_SIZE;
  }

  const bool correct =
      storage && storage->AreSentinelsCorrect(mStartSentinel, START_SENTINEL, mEndSentinel, END_SENTINEL, OBJECT_NAME);
  if (!correct) {
    *mNTPEnabled = 0;
    memset(mTimeZoneName, 0, TIME_ZONE_NAME_SIZE);
    cNonVolatileStorageManager::WriteSentinel(mStartSentinel, START_SENTINEL);
    cNonVolatileStorageManager::WriteSentinel(mEndSentinel, END_SENTINEL);
  }
  // The stored name is trusted only as far as a bounded, terminated copy.
  mTimeZoneName[TIME_ZONE_NAME_SIZE - 1] = 0;
  mTimeZoneCopy = QByteArray(reinterpret_cast<const char*>(mTimeZoneName));
  mWarningTimer.Restart();
}

cDateTimeManager::~cDateTimeManager() { delete[] mOwnBlock; }

// --- State

bool cDateTimeManager::IsNTPEnabled() const { return UBYTEToBool(*mNTPEnabled); }

QByteArray cDateTimeManager::GetTimeZoneName() const {
  QMutexLocker locker(&mTimeZoneMutex);
  return mTimeZoneCopy;
}

bool cDateTimeManager::StoreZoneName(const QByteArray& name) {
  UBYTE field[TIME_ZONE_NAME_SIZE] = {};
  memcpy(field, name.constData(), size_t(std::min<int>(int(name.size()), TIME_ZONE_NAME_SIZE - 1)));
  if (memcmp(field, mTimeZoneName, TIME_ZONE_NAME_SIZE) == 0) return false;
  QMutexLocker locker(&mTimeZoneMutex);
  memcpy(mTimeZoneName, field, TIME_ZONE_NAME_SIZE);
  mTimeZoneCopy = QByteArray(reinterpret_cast<const char*>(field));
  return true;
}

bool cDateTimeManager::ReadZoneName(const cVIDurMessage& message, VX_NET_DATA_SCALE offset, QByteArray& name) {
  name.clear();
  const VX_NET_DATA_SCALE length = message.GetLength();
  if (offset < length) {
    const char* text = reinterpret_cast<const char*>(message.GetDataBuffer()) + offset;
    const size_t limit = std::min<size_t>(length - offset, TIME_ZONE_NAME_SIZE - 1);
    name = QByteArray(text, int(strnlen(text, limit)));
  }
  if (!name.isEmpty() && !IsSafeZoneName(name)) {
    ERR_TRACE("Time zone name rejected: '%s'", name.toPercentEncoding("/+-_").constData());
    return false;
  }
  return true;
}

// --- Messages

void cDateTimeManager::EntrypointMessage(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_ALL_SET_CURRENT_STORE:
      SetStatus(message);
      break;
    case M_ALL_GET_CURRENT_STORE: {
      QByteArray payload(STATUS_REPLY_LENGTH, '\0');
      payload[0] = char(STATUS_VERSION);
      payload[1] = char(*mNTPEnabled);
      const QByteArray zone = GetTimeZoneName();
      memcpy(payload.data() + 2, zone.constData(), size_t(zone.size()));
      SendReply(message, M_REPLY_OK, payload);
      break;
    }
    case M_SET_DATE_TIME:
      StoreDateTime(message);
      break;
    case M_GET_DATE_TIME:
      SendDateTime(message);
      break;
    case M_GET_TOP_LEVEL_TIME_ZONES:
      SendTimeZoneList(message, GetTopLevelTimeZones());
      break;
    case M_GET_NEXT_LEVEL_TIME_ZONES: {
      const VX_NET_DATA_SCALE length = message.GetLength();
      const char* text = reinterpret_cast<const char*>(message.GetDataBuffer());
      const QByteArray name = length ? QByteArray(text, int(strnlen(text, length))) : QByteArray();
      const QStringList entries = GetNextLevelTimeZones(name);
      if (entries.isEmpty()) ERR_TRACE("No time zone directory '%s'", name.toPercentEncoding("/+-_").constData());
      SendTimeZoneList(message, entries);
      break;
    }
    case M_FORCE_NTP_ATTEMPT:
      mDriver->ForceNTPAttempt();
      break;
    case P_NTP_ENABLED:
      SetNTPEnabledParameter(message);
      break;
    case P_TIME_ZONE:
      SetTimeZoneParameter(message);
      break;
    default:
      cNetObject::EntrypointMessage(message);
      break;
  }
}

void cDateTimeManager::SetStatus(const cVIDurMessage& message) {
  if (message.GetLength() < 3) {
    ERR_TRACE("Date Time Manager status too short: %d bytes", int(message.GetLength()));
    return;
  }
  if (message.GetDataBufferUBYTE(0) != STATUS_VERSION) {
    ERR_TRACE("Mismatch version numbers");
    return;
  }
  QByteArray zone;
  if (!ReadZoneName(message, 2, zone)) return;

  const bool ntp = UBYTEToBool(message.GetDataBufferUBYTE(1));
  if (ntp != IsNTPEnabled()) {
    *mNTPEnabled = BoolToUBYTE(ntp);
    InformParameter(P_NTP_ENABLED);
    mWarningTimer.Restart();
  }
  if (StoreZoneName(zone)) InformParameter(P_TIME_ZONE);
}

void cDateTimeManager::SetNTPEnabledParameter(const cVIDurMessage& message) {
  if (message.GetLength() < 1) {
    ERR_TRACE("NTP enabled message without a value");
    return;
  }
  *mNTPEnabled = BoolToUBYTE(UBYTEToBool(message.GetDataBufferUBYTE(0)));
  mWarningTimer.Restart();
}

void cDateTimeManager::SetTimeZoneParameter(const cVIDurMessage& message) {
  if (message.GetLength() < 1) {
    ERR_TRACE("Time zone message without a name");
    return;
  }
  QByteArray zone;
  if (ReadZoneName(message, 0, zone)) StoreZoneName(zone);
}

void cDateTimeManager::StoreDateTime(const cVIDurMessage& message) {
  if (message.GetLength() < DATE_TIME_LENGTH) {
    ERR_TRACE("Set date and time message too short: %d bytes", int(message.GetLength()));
    return;
  }
  const UWORD year = message.GetDataBufferUWORD(0);
  const UBYTE month = message.GetDataBufferUBYTE(2);
  const UBYTE day = message.GetDataBufferUBYTE(3);
  const UBYTE hour = message.GetDataBufferUBYTE(4);
  const UBYTE minute = message.GetDataBufferUBYTE(5);
  const UBYTE second = message.GetDataBufferUBYTE(6);
  const QDateTime value = LocalDateTime(year, month, day, hour, minute, second);
  if (!value.isValid()) {
    ERR_TRACE("Invalid date and time rejected: %d-%d-%d %d:%d:%d", int(year), int(month), int(day), int(hour),
              int(minute), int(second));
    return;
  }
  mDriver->SetDateTime(year, month, day, hour, minute, second);
  cSystemClock* clock = cSystemClock::Instance();
  clock->SetNow(value.toSecsSinceEpoch());
  if (!mDriver->HasOwnHardwareClock()) clock->SystemToHardwareClock();
  DIAG_TRACE("Set new system time: %s ", FormatDateTime(value).toLatin1().constData());
}

void cDateTimeManager::SyncDateTime() {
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
  const bool localValid = mDriver->GetLocalTime(local);
  const bool utcValid = mDriver->GetUTCTime(utc);
  QByteArray payload(DATE_TIME_REPLY_LENGTH, '\0');
  PutDateTime(payload, 0, localValid, local);
  PutDateTime(payload, DATE_TIME_LENGTH, utcValid, utc);
  SendReply(request, M_REPLY_OK, payload);
}

void cDateTimeManager::SendTimeZoneList(const cVIDurMessage& request, const QStringList& names) {
  QByteArray payload;
  for (const QString& name : names) {
    payload += name.toUtf8();
    payload += '\0';
  }
  SendReply(request, M_REPLY_OK, payload);
}

QStringList cDateTimeManager::GetTopLevelTimeZones() {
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
  QStringList names = QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
  SortNames(names);
  return names;
}

// --- NTP results

void cDateTimeManager::NotifyNTPDCalled(int exitCode, const QString& error) {
  cSyscallLocker lock;
  mAttemptTimer.Restart();
  mLastExitCode = exitCode;
  mLastError = error;
  if (exitCode != 0 && mWarningTimer.Elapsed() > NTP_WARNING_PERIOD_MS) {
    const QByteArray errorText = error.toUtf8();
    if (mSuccessTimer.IsValid()) {
      const qint64 ago = mSuccessTimer.Elapsed();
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
  if (exitCode == 0) {
    mSuccessTimer.Restart();
    mWarningTimer.Restart();
  }
  InformParameter(P_NTP_STATUS);
}

// --- Sending

void cDateTimeManager::SendReply(const cVIDurMessage& request, VX_NET_DATA_SCALE method, const QByteArray& payload) {
  cVIDurMessage reply(VX_NET_DATA_SCALE(payload.size()));
  reply.mConnectionId = request.mConnectionId;
  reply.mDestination = request.mSource;
  reply.mSource = mHandle;
  reply.mMethod = method;
  if (!payload.isEmpty()) memcpy(reply.GetDataBuffer(), payload.constData(), size_t(payload.size()));
  SyscallSendMessage(reply);
}

void cDateTimeManager::FillParameter(cVIDurMessage& message, VX_NET_DATA_SCALE parameter) {
  switch (parameter) {
    case P_NTP_ENABLED:
      message.SetLength(1);
      message.SetDataBufferUBYTE(*mNTPEnabled, 0);
      break;
    case P_TIME_ZONE: {
      const QByteArray zone = GetTimeZoneName();
      message.SetLength(VX_NET_DATA_SCALE(zone.size()) + 1);
      message.SetDataBufferString(zone.constData(), 0);
      break;
    }
    case P_NTP_STATUS: {
      sMessageWriter writer(message);
      writer.WriteSLONG(ClampToSLONG(mAttemptTimer.Elapsed()));
      writer.WriteSLONG(ClampToSLONG(mSuccessTimer.Elapsed()));
      writer.WriteSLONG(SLONG(mLastExitCode));
      writer.WriteQString(mLastError);
      break;
    }
    default:
      message.SetLength(0);
      break;
  }
}

void cDateTimeManager::SendParameter(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                     VX_NET_DATA_SCALE parameter) {
  cVIDurMessage message;
  FillParameter(message, parameter);
  message.mConnectionId = connectionId;
  message.mDestination = handle;
  message.mSource = mHandle;
  message.mMethod = method;
  SyscallSendMessage(message);
}

void cDateTimeManager::InformParameter(VX_NET_DATA_SCALE parameter) {
  cVIDurMessage message;
  FillParameter(message, parameter);
  InformOwnValue(message, parameter);
}

void cDateTimeManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod) {
  switch (sourceMethod) {
    case P_NTP_ENABLED:
    case P_TIME_ZONE:
    case P_NTP_STATUS:
      SendParameter(connectionId, handle, method, sourceMethod);
      break;
    default:
      cNetObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
      break;
  }
}
