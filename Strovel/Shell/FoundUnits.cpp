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

namespace {
// Makes a list hold exactly the given items in the given order by removing, moving and
// inserting only what differs: rows that stay keep their delegates, so a click or a
// selection on a row is not lost when another unit comes or goes.
void SyncList(QQmlObjectListModel<cAvailableUnit>* list, const QList<cAvailableUnit*>& wanted) {
  for (int at = list->count() - 1; at >= 0; --at)
    if (!wanted.contains(list->at(at))) list->remove(at);
  for (int at = 0; at < wanted.size(); ++at) {
    if (list->at(at) == wanted.at(at)) continue;
    const int from = list->indexOf(wanted.at(at));
    if (from >= 0)
      list->move(from, at);
    else
      list->insert(at, wanted.at(at));
  }
}
}  // namespace

void cFoundUnits::Refresh() {
  mUnavailableRecent = mOwner->recent() ? mOwner->recent()->lastConnectedUnits() : QStringList();

  const QList<sUnit> found = gMultiUnitFinder
                                 ? gMultiUnitFinder->GetFoundUnitsOfFindString(QString::fromLatin1(DISCOVERY_FIND_STRING))
                                 : QList<sUnit>();
  QHash<QString, int> nameCounts;
  for (const sUnit& unit : found) ++nameCounts[unit.unitName];

  // An item is kept while its unit announces the same and is reached by the same name.
  QHash<QString, cAvailableUnit*> kept;
  for (cAvailableUnit* item : mForConnection->toList())
    if (item) kept.insert(mKeys.value(item), item);
  QHash<cAvailableUnit*, QString> keys;

  QList<cAvailableUnit*> items, recent, others;
  for (const sUnit& unit : found) {
    const QString address = unit.address.toString();
    // A recent unit is listed by what the user typed to reach it: its name or its address.
    // A name two found units share does not tell them apart: the address does.
    const bool byName = mUnavailableRecent.contains(unit.unitName);
    const bool byAddress = !address.isEmpty() && mUnavailableRecent.contains(address);
    const bool sharedName = nameCounts.value(unit.unitName) > 1 && !address.isEmpty();
    const bool connectByAddress = (byAddress && !byName) || sharedName;
    const QString key = unit.unitName + QLatin1Char('\n') + address + QLatin1Char('\n') + unit.infoJSON +
                        (connectByAddress ? QStringLiteral("\n@") : QString());
    cAvailableUnit* item = kept.take(key);
    if (item == nullptr) {
      // The first list owns the items; the other lists only refer to them.
      item = cAvailableUnit::FromAnnouncement(mForConnection, unit.unitName, address, unit.infoJSON);
      if (connectByAddress) item->SetConnectName(address);
    }
    keys.insert(item, key);
    items.append(item);
    if (byName || byAddress) {
      mUnavailableRecent.removeAll(unit.unitName);
      if (byAddress) mUnavailableRecent.removeAll(address);
      recent.append(item);
    } else {
      others.append(item);
    }
  }
  SyncList(mRecent, recent);
  SyncList(mExcludingRecent, others);
  SyncList(mForConnection, items);  // owns the items: those left out go later
  mKeys = keys;
  UpdateNotInProject();
  emit unavailableRecentUnitsChanged();
  emit availableUnitsChanged();
}

void cFoundUnits::UpdateNotInProject() {
  QList<cAvailableUnit*> items;
  for (cAvailableUnit* item : mForConnection->toList()) {
    if (item == nullptr) continue;
    item->SetProjectUnitType(item->unitType());
    emit item->projectUnitTypeChanged();
    // Project units and their availability marks come with projects.
    items.append(item);
  }
  SyncList(mNotInProject, items);
}
