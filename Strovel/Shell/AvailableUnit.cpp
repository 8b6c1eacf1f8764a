/*
 * Turns a unit's announcement text into a list item and judges the announced version against this
 * program's own. FromAnnouncement reads the version from fixed character positions and the
 * revision and type from quoted fields found by key, then passes them to the constructor and adds
 * the address. The version parts stay single characters throughout, so both comparisons work on
 * character codes.
 */
#include "AvailableUnit.h"

#include <QJSEngine>

#include "UnitTypeEnum.h"

namespace {

// Text behind "<key>":" up to the next double quote; empty when the marker is absent,
// at position 0, or followed by nothing.
QString AnnouncementField(const QString& info, const QString& key) {
  // The match is literal: a space around the colon or a value without quotes does not count as the
  // field.
  const QString marker = QLatin1Char('"') + key + QStringLiteral("\":\"");
  const int position = int(info.indexOf(marker));
  if (position <= 0) return QString();
  const int start = position + int(marker.size());
  const int end = int(info.indexOf(QLatin1Char('"'), start));
  // In {"REV":"b"} the marker is at 1 and 7 long, so start is 8, end is 9 and the result is b.
  // Without a closing quote the rest of the text is taken.
  return end < 0 ? info.mid(start) : info.mid(start, end - start);
}

// Codes of 256 and above count as 0.
char DigitAt(const QString& info, int position) {
  const ushort code = info.at(position).unicode();
  return code >= 256 ? char(0) : char(code);
}

}  // namespace

cAvailableUnit::cAvailableUnit(QObject* parent, const QString& unitName, const QString& version,
                               const QString& revision, bool requiresUpdate, bool isLaterVersionThanMe, int unitType)
    : QObject(parent),
      mUnitName(unitName),
      mVersion(version),
      mRevision(revision),
      mRequiresUpdate(requiresUpdate),
      mIsLaterVersionThanMe(isLaterVersionThanMe),
      mUnitType(unitType),
      mProjectUnitType(unitType) {
  // Keeps the QML engine from garbage-collecting the item; its parent or other C++ code deletes
  // it.
  QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
}

cAvailableUnit::~cAvailableUnit() = default;

cAvailableUnit* cAvailableUnit::FromAnnouncement(QObject* parent, const QString& unitName, const QString& address,
                                                 const QString& info) {
  char major = '0';
  char minorTens = '0';
  char minorUnits = 'X';
  // Position 15 is the last one read, hence 16 characters. A shorter text leaves 0.0X, which
  // requires an update and never counts as later.
  if (info.size() >= 16) {
    major = DigitAt(info, 7);
    minorTens = DigitAt(info, 11);
    minorUnits = DigitAt(info, 15);
  }
  const QString version = QString(QLatin1Char(major)) + QLatin1Char('.') + QLatin1Char(minorTens) +
                          QLatin1Char(minorUnits);
  const char ownMajor = char('0' + ZMX_VERSION_MAJOR);
  const char ownMinorTens = char('0' + ZMX_VERSION_MINOR / 10);
  const char ownMinorUnits = char('0' + ZMX_VERSION_MINOR % 10);
  const bool requiresUpdate = major != ownMajor || minorTens != ownMinorTens || minorUnits != ownMinorUnits;
  // Compared as signed 8-bit codes.
  const signed char sMajor = static_cast<signed char>(major);
  const signed char sTens = static_cast<signed char>(minorTens);
  const signed char sUnits = static_cast<signed char>(minorUnits);
  bool later = false;
  if (sMajor > static_cast<signed char>(ownMajor)) {
    later = true;
  } else if (major == ownMajor) {
    // With own version 3.27, 3.31 is later by its tens and 3.28 by its units, but 3.19 is not, as
    // units count only when the tens are equal. X has a higher code than any digit, so it is ruled
    // out by name.
    later = sTens > static_cast<signed char>(ownMinorTens) ||
            (minorTens == ownMinorTens && sUnits > static_cast<signed char>(ownMinorUnits) && minorUnits != 'X');
  }
  const QString revision = AnnouncementField(info, QStringLiteral("REV"));
  const QString typeText = AnnouncementField(info, QStringLiteral("T"));
  // Stays in force when the type field is missing or holds none of the texts below.
  int type = nZMXUnitType::ZMX_64_VOSKER;
  if (typeText == QLatin1String("Error")) type = nZMXUnitType::ZMX_REAL_HW;
  if (typeText == QLatin1String("ZMX-64-Unit")) type = nZMXUnitType::ZMX_64_VOSKER;
  if (typeText == QLatin1String("ZMX-32-Unit")) type = nZMXUnitType::ZMX_32_BRINDEL;
  if (typeText == QLatin1String("ZMX-16-Unit")) type = nZMXUnitType::ZMX_16_QUENDLE;
  auto* item = new cAvailableUnit(parent, unitName, version, revision, requiresUpdate, later, type);
  item->mAddress = address;
  return item;
}

QString cAvailableUnit::unitTypeString() const { return nZMXUnitType::UnitTypeString(mUnitType); }

QString cAvailableUnit::unitNameAndVersion() const {
  return mUnitName + QStringLiteral(" (") + unitTypeString() + QStringLiteral("  V") + mVersion + mRevision +
         QLatin1Char(')');
}

// Emits nothing: the caller emits projectUnitTypeChanged afterwards, or QML keeps the old mismatch
// value.
void cAvailableUnit::SetProjectUnitType(int type) { mProjectUnitType = type; }
