/*
 * Builds the target popup of a multi-control and turns its result back into units and channels.
 * BuildGridSelection stores a channel index and a kind in each channel item. Choices reads such
 * pairs back as param1 and param2, and the template's GridItemsChosen turns them into members
 * through InputOf and ZoneOf. No state is kept here: which channels are marked comes from the
 * caller's isMember.
 */
#include "MultiControl.h"

#include <QVariantMap>

#include "GridSelectionBackend.h"
#include "InputChannelBackend.h"
#include "InputsPage.h"
#include "QQmlObjectListModel.h"
#include "Strovel.h"
#include "Trace.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UserPermissionsQuery.h"
#include "ZoneChannelBackend.h"
#include "ZonesPage.h"

namespace {

// Despite the parameter's name, the object must be a cUnitMirror to give an id. Null or another
// type gives -1, because qobject_cast returns null for both.
int MultiControlUnitIdOf(QObject* unitManager) {
  const auto* mirror = qobject_cast<const cUnitMirror*>(unitManager);
  return mirror ? mirror->Naming().UniqueId() : -1;
}

cGridSelectionBackend* NewMultiControlGrid(QObject* parent, const QString& title) {
  return new cGridSelectionBackend(parent, title, 8, 100, 30, QString(), true);
}

// The channel items of one tab by numbered name (a left half names the pair); a right
// half is an empty gap.
template <class Channel>
void AddMultiControlChannelItems(cGridSelectionBackend* grid, int count, eMultiControlMemberKind kind, int unitId,
                     const std::function<Channel*(int)>& channelAt, const nMultiControl::tIsMember& isMember) {
  QList<cGridSelectionBackendItem*> items;
  for (int j = 0; j < count; ++j) {
    Channel* channel = channelAt(j);
    // The way is -1 here, so a member is marked only if its own key also has way -1 and the same
    // unit id.
    const bool selected = isMember({kind, j, -1, unitId});
    // The right half still takes a cell, which keeps later channels at their own grid position:
    // with 1 and 2 paired, index 1 is a gap and index 2 stays in the third cell.
    if (channel && channel->isStereoRHS()) {
      items.append(new cGridSelectionBackendItem(grid->items(), QString(), false, false, false, true, j, kind, 10));
      continue;
    }
    // A channel that gives no backend still gets a cell: index 4 is then shown as "5: ".
    const QString text = channel ? channel->numberedName() : QStringLiteral("%1: ").arg(j + 1);
    items.append(new cGridSelectionBackendItem(grid->items(), text, selected, true, false, true, j, kind, 10));
  }
  grid->AddItems(items);
}

}  // namespace

int MultiControlUnitId(const cInputChannelBackend* channel) { return channel ? MultiControlUnitIdOf(channel->unitManager()) : -1; }
int MultiControlUnitId(const cZoneChannelBackend* channel) { return channel ? MultiControlUnitIdOf(channel->unitManager()) : -1; }

// Defined here because the header only forward declares cStrovel, so its templates can't call the
// method themselves.
void CloseMultiControlsOf(cStrovel* owner) { owner->closeMultiControls(); }

QList<cUnitManager*> nMultiControl::ConnectedUnits(const cStrovel* owner) {
  QList<cUnitManager*> units;
  if (!owner || !owner->unitList()) return units;
  QQmlObjectListModel<cUnitManager>* list = owner->unitList()->units();
  for (int i = 0; i < list->count(); ++i)
    if (cUnitManager* unit = list->at(i); unit && unit->connectedToUnit()) units.append(unit);
  return units;
}

cInputChannelBackend* nMultiControl::InputOf(cUnitManager* unit, int channel) {
  cInputChannelBackend* input = unit && unit->mirror() ? unit->mirror()->inputs()->At(channel) : nullptr;
  if (!input) ERR_TRACE("No input channel %d for a multi-control member", channel);
  return input;
}

cZoneChannelBackend* nMultiControl::ZoneOf(cUnitManager* unit, int channel) {
  // The cast gives null for a missing backend and for one of another type, so both end in the
  // trace below.
  cZoneChannelBackend* zone =
      unit && unit->mirror() ? qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(channel))
                             : nullptr;
  if (!zone) ERR_TRACE("No zone channel %d for a multi-control member", channel);
  return zone;
}

// The units must be non-null and have a mirror, as ConnectedUnits checks only the first. isMember
// must be callable once a channel is listed, while extraGrids may be empty.
cGridSelectionTabsMultiBackend* nMultiControl::BuildGridSelection(QObject* receiver, const QList<cUnitManager*>& units,
                                                                  bool withInputs, bool withZones,
                                                                  const tIsMember& isMember,
                                                                  const tExtraGrids& extraGrids) {
  auto* popup = new cGridSelectionTabsMultiBackend(nullptr, 0, 2, QStringLiteral("Select Targets"), receiver, 0);
  cGridSelectionBackend* unitsGrid = NewMultiControlGrid(popup, QStringLiteral("Units"));
  QList<cGridSelectionBackendItem*> unitItems;
  QList<cGridSelectionTabsBackend*> tabs;
  for (int position = 0; position < units.size(); ++position) {
    cUnitManager* unit = units.at(position);
    // The units grid starts with the first unit of the list marked, whichever unit the primary
    // member belongs to.
    const bool first = position == 0;
    unitItems.append(new cGridSelectionBackendItem(unitsGrid->items(), unit->unitName(), first, true, false, true,
                                                   unit->uniqueId(), 0, 10));
    auto* tab = new cGridSelectionTabsBackend(popup, 0, 2, QString(), unit, 0, QString(), false, 0, 0, 200, 100);
    tab->SetUnitManagerAndPermission(unit->mirror(), -1);
    // Permissions are looked up per unit, so one tab may offer inputs while another offers only
    // zones. Without a permissions object neither grid is added.
    const auto* permissions = qobject_cast<const cUserPermissionsQuery*>(unit->currentUserPermissions());
    const int unitId = unit->uniqueId();
    cUnitMirror* mirror = unit->mirror();
    QList<cGridSelectionBackend*> grids;
    if (withInputs && permissions && permissions->hasPermission(cUserPermissionsEnum::INPUT_PROCESSING_PERMISSION)) {
      cGridSelectionBackend* grid = NewMultiControlGrid(tab, QStringLiteral("Inputs"));
      // The channel type is spelled out because it can't be deduced from a lambda passed as a
      // std::function.
      AddMultiControlChannelItems<cInputChannelBackend>(
          grid, mirror->unitNumberOfInputs(), MULTI_CONTROL_INPUT, unitId,
          [mirror](int j) { return mirror->inputs()->At(j); }, isMember);
      grids.append(grid);
    }
    if (withZones && permissions && permissions->hasPermission(cUserPermissionsEnum::ZONE_PROCESSING_PERMISSION)) {
      cGridSelectionBackend* grid = NewMultiControlGrid(tab, QStringLiteral("Zones"));
      AddMultiControlChannelItems<cZoneChannelBackend>(
          grid, mirror->zones()->numberOfZones(), MULTI_CONTROL_ZONE, unitId,
          [mirror](int j) { return qobject_cast<cZoneChannelBackend*>(mirror->zones()->zoneChannelBackend(j)); },
          isMember);
      grids.append(grid);
    }
    // Called whatever the user's permissions are, and after the grids above, so an instance's
    // grids come last in the tab.
    if (extraGrids) extraGrids(unit, grids);
    tab->SetGrids(grids);
    tabs.append(tab);
  }
  // The unit items and the tabs were appended in the same pass, so position i means the same unit
  // in both lists.
  unitsGrid->AddItems(unitItems);
  popup->SetGrids(unitsGrid, tabs);
  return popup;
}

// A params list of 3, 0, 5, 1 gives two choices, (3, 0) and (5, 1), which GridItemsChosen reads as
// input index 3 and zone index 5. Repeated pairs are kept.
QList<sMultiControlChoice> nMultiControl::Choices(const QVariantList& items) {
  QList<sMultiControlChoice> choices;
  for (const QVariant& element : items) {
    const QVariantMap map = element.toMap();
    auto* unit = qobject_cast<cUnitManager*>(map.value(QStringLiteral("resultObject")).value<QObject*>());
    // The connection is tested again because a unit can drop out while the popup is open. Its
    // choices are then skipped without a trace.
    if (!unit || !unit->connectedToUnit()) continue;
    const QVariant params = map.value(QStringLiteral("params"));
    // A string is refused explicitly, even if QVariant could convert it to a list.
    if (!params.canConvert<QVariantList>() || params.typeId() == QMetaType::QString) {
      ERR_TRACE("Multi-control choice of %s dropped: its params are not a list", qPrintable(unit->unitName()));
      continue;
    }
    const QVariantList list = params.toList();
    if (list.size() % 2 != 0)
      ERR_TRACE("Multi-control choice of %s: unpaired last value dropped", qPrintable(unit->unitName()));
    // Testing i + 1 keeps the read of the second value in range: with five values the loop stops
    // at i = 4 after two pairs. A value that toInt can't convert counts as 0.
    for (int i = 0; i + 1 < list.size(); i += 2) choices.append({unit, list.at(i).toInt(), list.at(i + 1).toInt()});
  }
  return choices;
}
