#include "FoundUnits.h"

#include <QHash>

#include "RecentLists.h"
#include "Strovel.h"
#include "Trace.h"
#include "UnitFinder.h"

namespace {
const char* const DISCOVERY_FIND_STRING = "Vosker Find";
}

cFoundUnits::cFoundUnits(cStrovel* owner)
    : QObject(owner),
      mOwner(owner),
      mForConnection(new QQmlObjectListModel<cAvailableUnit>(this)),
      mRecent(new QQmlObjectListModel<cAvailableUnit>(this)),
      mExcludingRecent(new QQmlObjectListModel<cAvailableUnit>(this)),
      mNotInProject(new QQmlObjectListModel<cAvailableUnit>(this)) {
  if (gMultiUnitFinder == nullptr) {
    ERR_TRACE("No unit finder to follow");
  } else {
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitFound, this, &cFoundUnits::Refresh);
    connect(gMultiUnitFinder, &cMultiUnitFinder::UnitLost, this, &cFoundUnits::Refresh);
  }
  if (owner->recent()) connect(owner->recent(), &cRecentLists::lastConnectedUnitsChanged, this, &cFoundUnits::Refresh);
  Refresh();
}

bool cFoundUnits::IsAvailable(const QString& unitName) const { return FoundUnitType(unitName) >= 0; }

int cFoundUnits::FoundUnitType(const QString& unitName) const {
  for (cAvailableUnit* item : mForConnection->toList())
    if (item && item->unitName() == unitName) return item->unitType();
  return -1;
}

void cFoundUnits::Refresh() {
  mRecent->clear();
  mExcludingRecent->clear();
  mNotInProject->clear();
  mForConnection->clear();  // owns the items: they go later
  mUnavailableRecent = mOwner->recent() ? mOwner->recent()->lastConnectedUnits() : QStringList();

  QList<cAvailableUnit*> items;
  const QList<sUnit> found = gMultiUnitFinder
                                 ? gMultiUnitFinder->GetFoundUnitsOfFindString(QString::fromLatin1(DISCOVERY_FIND_STRING))
                                 : QList<sUnit>();
  QHash<QString, int> nameCounts;
  for (const sUnit& unit : found) ++nameCounts[unit.unitName];
  for (const sUnit& unit : found) {
    // The first list owns the items; the other lists only refer to them.
    const QString address = unit.address.toString();
    cAvailableUnit* item = cAvailableUnit::FromAnnouncement(mForConnection, unit.unitName, address, unit.infoJSON);
    items.append(item);
    // A recent unit is listed by what the user typed to reach it: its name or its address.
    // A name two found units share does not tell them apart: the address does.
    const bool byName = mUnavailableRecent.contains(unit.unitName);
    const bool byAddress = !address.isEmpty() && mUnavailableRecent.contains(address);
    const bool sharedName = nameCounts.value(unit.unitName) > 1 && !address.isEmpty();
    if ((byAddress && !byName) || sharedName) item->SetConnectName(address);
    if (byName || byAddress) {
      mUnavailableRecent.removeAll(unit.unitName);
      if (byAddress) mUnavailableRecent.removeAll(address);
      mRecent->append(item);
    } else {
      mExcludingRecent->append(item);
    }
  }
  mForConnection->append(items);
  UpdateNotInProject();
  emit unavailableRecentUnitsChanged();
  emit availableUnitsChanged();
}

void cFoundUnits::UpdateNotInProject() {
  mNotInProject->clear();
  for (cAvailableUnit* item : mForConnection->toList()) {
    if (item == nullptr) continue;
    item->SetProjectUnitType(item->unitType());
    emit item->projectUnitTypeChanged();
    // Project units and their availability marks come with projects.
    mNotInProject->append(item);
  }
}
