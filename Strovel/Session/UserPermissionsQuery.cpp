/*
 * Stores one flag per permission and answers the questions about held permissions from them.
 * SetPermissions rewrites them all; both list queries go through hasPermission, whose range check
 * comes before the array read, so an out-of-range number counts as not held.
 */
#include "UserPermissionsQuery.h"

#include <QStringList>

namespace {
// Indexed by permission value, so the order must follow cUserProfile's enum; too few texts would
// still compile and leave null pointers at the end.
const char* const PERMISSION_TEXTS[cUserProfile::NUMBER_OF_PERMISSIONS] = {
    "Admin",          "Unit Configuration", "Input Processing",      "Zone Processing",    "XOver Processing",
    "Control Groups", "IP Direct Outs",     "Assign I/O",            "Assign XPoints",     "Assign Control Groups",
    "Room Configuration", "Room Control",   "Monitoring",            "Recall Presets",     "Modify Presets",
    "Playback",       "Events",
};
}  // namespace

cUserPermissionsQuery::cUserPermissionsQuery(QObject* parent) : QObject(parent), mPermissions() {}

void cUserPermissionsQuery::SetPermissions(const QList<bool>& permissions) {
  // Runs over the array, not the list: given 3 flags, entries 3 and up become false, and flags
  // beyond the array are ignored.
  for (int i = 0; i < cUserProfile::NUMBER_OF_PERMISSIONS; ++i)
    mPermissions[i] = i < permissions.size() && permissions.at(i);
}

bool cUserPermissionsQuery::hasPermission(int permission) const {
  return permission >= 0 && permission < cUserProfile::NUMBER_OF_PERMISSIONS && mPermissions[permission];
}

bool cUserPermissionsQuery::hasAllPermissions(const QList<int>& permissions) const {
  for (int permission : permissions)
    if (!hasPermission(permission)) return false;
  return true;
}

QString cUserPermissionsQuery::missingPermissionsString(const QList<int>& permissions) const {
  QStringList missing;
  for (int permission : permissions)
    if (!hasPermission(permission)) missing.append(textForPermission(permission));
  if (missing.isEmpty()) return QString();
  return QLatin1Char('(') + missing.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString cUserPermissionsQuery::textForPermission(int permission) {
  if (permission < 0 || permission >= cUserProfile::NUMBER_OF_PERMISSIONS)
    return QStringLiteral("Unknown Permission Item");
  return QString::fromLatin1(PERMISSION_TEXTS[permission]);
}
