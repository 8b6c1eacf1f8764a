#pragma once
// Local time of a named zone without touching the process's TZ. Zones are read from
// cFileLocations::ZoneInfoDirectory() through QTimeZone; thread-safe.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <ctime>

// A zone name is one or more parts of [A-Za-z0-9_+-], joined by "/".
bool IsSafeZoneName(const char* name);
bool IsSafeZoneName(const QByteArray& name);

// Canonical path of the zone-info directory entry `relativeName` (a file or a directory),
// when the name is safe and the path lies under the zone-info directory; empty otherwise.
QString ZoneInfoPath(const QByteArray& relativeName, bool wantDirectory);

// The current time (cSystemClock) in zoneName. On an unknown zone prints
// "Unknown timezone '<name>': <error>" on standard error and returns null.
struct tm* GetZoneTime(const char* zoneName, struct tm* result);
// The same for a given instant.
struct tm* GetZoneTimeAt(const char* zoneName, qint64 msecsSinceEpoch, struct tm* result);

// Wall-clock date and time of the zone in whole seconds, carrying the zone's offset
// (Qt::OffsetFromUTC). False, value unchanged, on an unknown zone.
bool GetZoneDateTime(const char* zoneName, qint64 msecsSinceEpoch, QDateTime& value);
