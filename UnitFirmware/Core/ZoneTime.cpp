/*
 * Converts an instant to the wall-clock time of a named zone. The public calls go through
 * Convert(), which gets the zone from LoadZone(), asks for its offset at that instant and adds it
 * to UTC. A name is checked for form and for a matching zone file before Qt sees it, and loaded
 * zones are kept in a table that gZoneMutex guards.
 */
#include "ZoneTime.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FileLocations.h"
#include "PathSafety.h"
#include "SystemClock.h"

namespace {

QMutex gZoneMutex;
QHash<QByteArray, QTimeZone> gZones;  // loaded zones, under gZoneMutex

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
}

// Loads (once) and returns the zone, or an invalid one with error set.
QTimeZone LoadZone(const QByteArray& name, int& error) {
  if (!IsSafeZoneName(name)) {
    error = EINVAL;
    return QTimeZone();
  }
  // Checked before the table is consulted, so a zone already loaded is refused once its file is
  // gone.
  if (ZoneInfoPath(name, false).isEmpty()) {
    error = ENOENT;
    return QTimeZone();
  }
  QMutexLocker locker(&gZoneMutex);
  auto it = gZones.constFind(name);
  if (it != gZones.constEnd()) return *it;
  QTimeZone zone(name);
  // A failed load is not stored, so a later call tries again.
  if (!zone.isValid()) {
    error = EINVAL;
    return zone;
  }
  gZones.insert(name, zone);
  return zone;
}

// Wall-clock fields and offset of an instant; false on an unknown zone (already reported).
bool Convert(const char* zoneName, qint64 msecs, QDate& date, QTime& time, int& offset, bool& daylight) {
  const QByteArray name(zoneName ? zoneName : "");
  int error = 0;
  const QTimeZone zone = LoadZone(name, error);
  if (!zone.isValid()) {
    fprintf(stderr, "Unknown timezone '%s': %s\n", name.constData(), strerror(error ? error : EINVAL));
    fflush(stderr);
    return false;
  }
  // Rounds down to a whole second before 1970 too: -1500 leaves a remainder of 500 and becomes
  // -2000, while 1500 becomes 1000.
  const qint64 wholeSeconds = msecs - ((msecs % 1000) + 1000) % 1000;
  const QDateTime utc = QDateTime::fromMSecsSinceEpoch(wholeSeconds, Qt::UTC);
  // The returned zone shares its data with the stored copy, so queries take the lock as well.
  // LoadZone() has released it by now.
  QMutexLocker locker(&gZoneMutex);
  offset = zone.offsetFromUtc(utc);
  daylight = zone.isDaylightTime(utc);
  const QDateTime wall = utc.addSecs(offset);
  date = wall.date();
  time = wall.time();
  return true;
}

}  // namespace

bool IsSafeZoneName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  bool partStart = true;
  // partStart is true while the current part is still empty. "Europe/Berlin" passes; "a//b" fails
  // at the second slash and "Europe/" after the loop.
  for (const char* p = name; *p; ++p) {
    if (*p == '/') {
      if (partStart) return false;  // leading "/" or "//"
      partStart = true;
    } else if (IsNameCharacter(*p)) {
      partStart = false;
    } else {
      return false;
    }
  }
  return !partStart && strstr(name, "..") == nullptr;
}

// The pointer version stops at the first null byte, so one inside the array would hide whatever
// follows it.
bool IsSafeZoneName(const QByteArray& name) { return !name.contains('\0') && IsSafeZoneName(name.constData()); }

QString ZoneInfoPath(const QByteArray& relativeName, bool wantDirectory) {
  if (!IsSafeZoneName(relativeName)) return QString();
  QString path;
  if (!nPathSafety::ResolveUnderRoot(cFileLocations::ZoneInfoDirectory(), QString::fromUtf8(relativeName),
                                     nPathSafety::RELATIVE_PATH, nPathSafety::FOLLOW_LINKS, path))
    return QString();
  const QFileInfo entry(path);
  // An entry of the other kind counts as absent, so a folder name cannot be loaded as a zone.
  if (wantDirectory ? !entry.isDir() : !entry.isFile()) return QString();
  return path;
}

struct tm* GetZoneTime(const char* zoneName, struct tm* result) {
  return GetZoneTimeAt(zoneName, cSystemClock::Instance()->NowMSecsSinceEpoch(), result);
}

struct tm* GetZoneTimeAt(const char* zoneName, qint64 msecsSinceEpoch, struct tm* result) {
  QDate date;
  QTime time;
  int offset = 0;
  bool daylight = false;
  // A null result returns before Convert(), so no message is printed for it.
  if (result == nullptr || !Convert(zoneName, msecsSinceEpoch, date, time, offset, daylight)) return nullptr;
  memset(result, 0, sizeof(*result));
  result->tm_year = date.year() - 1900;
  result->tm_mon = date.month() - 1;
  result->tm_mday = date.day();
  result->tm_hour = time.hour();
  result->tm_min = time.minute();
  result->tm_sec = time.second();
  // Qt numbers Monday 1 to Sunday 7, while struct tm wants Sunday as 0.
  result->tm_wday = date.dayOfWeek() % 7;
  result->tm_yday = date.dayOfYear() - 1;
  result->tm_isdst = daylight ? 1 : 0;
  result->tm_gmtoff = offset;
  result->tm_zone = "";
  return result;
}

bool GetZoneDateTime(const char* zoneName, qint64 msecsSinceEpoch, QDateTime& value) {
  QDate date;
  QTime time;
  int offset = 0;
  bool daylight = false;
  if (!Convert(zoneName, msecsSinceEpoch, date, time, offset, daylight)) return false;
  value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
  return true;
}
