#include "GridSelectionBackend.h"

#include <QQmlEngine>
#include <algorithm>

#include "UnitManager.h"
#include "UnitMirror.h"
#include "UserPermissionsQuery.h"

namespace {
const int TAB_WIDTH = 120;
// Full-width tabs are used while their sum stays below this; from here on the tabs share
// TAB_STRIP_WIDTH.
const int TAB_STRIP_LIMIT = 897;
const int TAB_STRIP_WIDTH = 900;
// Added once per popup to the tallest grid; a popup with two or more grids takes
// TABBED_EXTRA_HEIGHT instead.
const int ONE_GRID_EXTRA_HEIGHT = 80;
const int TABBED_EXTRA_HEIGHT = 120;

// The result object reaches QML through resultObject(); it stays the creator's.
QObject* KeptByCreator(QObject* resultObject) {
  // A parentless QObject returned from an invokable method passes to the QML engine by default,
  // and its garbage collector could then delete the creator's object. Naming C++ as owner prevents
  // that.
  if (resultObject) QQmlEngine::setObjectOwnership(resultObject, QQmlEngine::CppOwnership);
  return resultObject;
}
}  // namespace

cGridSelectionNoUnit::cGridSelectionNoUnit(QObject* parent) : QObject(parent) {
  auto* permissions = new cUserPermissionsQuery(this);
  // One true entry for each permission.
  permissions->SetPermissions(QList<bool>(cUserProfile::NUMBER_OF_PERMISSIONS, true));
  mPermissions = permissions;
}

cGridSelectionBackendItem::cGridSelectionBackendItem(QObject* parent, const QString& text, bool selected,
                                                     bool selectable, bool highlighted, bool visible, int param1,
                                                     int param2, int minimumPixelSize)
    : QObject(parent),
      mText(text),
      mSelected(selected),
      mInitialSelected(selected),
      mSelectable(selectable),
      mHighlighted(highlighted),
      mVisible(visible),
      mParam1(param1),
      mParam2(param2),
      mMinimumPixelSize(minimumPixelSize) {}

// Like the other setters here, returns early on an equal value, so QML bindings are not
// re-evaluated for nothing and a two-way binding settles.
void cGridSelectionBackendItem::setSelected(bool selected) {
  if (selected == mSelected) return;
  mSelected = selected;
  emit selectedChanged();
}

void cGridSelectionBackendItem::setText(const QString& text) {
  if (text == mText) return;
  mText = text;
  emit textChanged();
}

void cGridSelectionBackendItem::setDimmedText(bool dimmed) {
  if (dimmed == mDimmedText) return;
  mDimmedText = dimmed;
  emit dimmedTextChanged();
}

void cGridSelectionBackendItem::setHoveredInfoString(const QString& info) {
  if (info == mHoveredInfoString) return;
  mHoveredInfoString = info;
  emit hoveredInfoStringChanged();
}

void cGridSelectionBackendItem::setBorderColour(const QColor& colour) {
  const bool has = colour.isValid();
  // Validity and colour are both compared. On a new item an invalid colour changes nothing and
  // emits nothing; after red it clears the flag and emits once, which serves both border
  // properties.
  if (has == mHasBorderColour && colour == mBorderColour) return;
  mHasBorderColour = has;
  mBorderColour = colour;
  emit borderColourChanged();
}

// ---------------------------------------------------------------------------

cGridSelectionBackend::cGridSelectionBackend(QObject* parent, const QString& title, int columns, int itemWidth,
                                             int itemHeight, const QString& emptyInfoString, bool elideLabels)
    : QObject(parent),
      mTitle(title),
      mEmptyInfoString(emptyInfoString),
      mColumns(columns),
      mItemWidth(itemWidth),
      mItemHeight(itemHeight),
      mElideLabels(elideLabels),
      mItems(new QQmlObjectListModel<cGridSelectionBackendItem>(this)) {}

void cGridSelectionBackend::AddItems(const QList<cGridSelectionBackendItem*>& items) { mItems->append(items); }

int cGridSelectionBackend::rows() const {
  // Keeps the division below from dividing by zero; the empty multi-items grid, with 0 columns,
  // takes this exit.
  if (mColumns <= 0) return 0;
  // Rounds up so that a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
  // rows, 6 items give 2 and no items give 0.
  return (mItems->count() + mColumns - 1) / mColumns;
}

// ---------------------------------------------------------------------------

cGridSelectionTabsBackend::cGridSelectionTabsBackend(QObject* parent, int gridType, int selectionMode,
                                                     const QString& title, QObject* resultObject, int initialTab,
                                                     const QString& topLevelChoice, bool topLevelChoiceActive,
                                                     int topLevelChoiceParam1, int topLevelChoiceParam2,
                                                     int minimumWidth, int minimumHeight)
    : QObject(parent),
      mGridType(gridType),
      mSelectionMode(selectionMode),
      mTitle(title),
      mResultObject(KeptByCreator(resultObject)),
      mNoResult(new cGridSelectionNoResult(this)),
      mInitialTab(initialTab),
      mTopLevelChoice(topLevelChoice),
      mTopLevelChoiceActive(topLevelChoiceActive),
      mTopLevelChoiceParam1(topLevelChoiceParam1),
      mTopLevelChoiceParam2(topLevelChoiceParam2),
      mGrids(new QQmlObjectListModel<cGridSelectionBackend>(this)),
      mNoUnit(new cGridSelectionNoUnit(this)),
      mMinimumWidth(minimumWidth),
      mMinimumHeight(minimumHeight) {}

void cGridSelectionTabsBackend::SetGrids(const QList<cGridSelectionBackend*>& grids) {
  mGrids->clear();
  mGrids->append(grids);
}

void cGridSelectionTabsBackend::SetUnitManagerAndPermission(cUnitMirror* unitManager, int permission) {
  mUnitManager = unitManager;
  mPermission = permission;
}

QObject* cGridSelectionTabsBackend::resultObject() const {
  if (mResultObject) return mResultObject.data();
  return mNoResult;
}

// The cast holds because mUnitManager is set from a cUnitMirror alone. It has to be done here,
// where that class is complete.
cUnitMirror* cGridSelectionTabsBackend::unitManager() const { return static_cast<cUnitMirror*>(mUnitManager.data()); }

QObject* cGridSelectionTabsBackend::unitManagerObject() const {
  // A unit can be present without a session, so both are tested; in either case QML gets an object
  // to ask.
  if (unitManager() && unitManager()->Session()) return unitManager()->Session();
  return mNoUnit;
}

void cGridSelectionTabsBackend::setInitialTab(int tab) {
  if (tab == mInitialTab) return;
  mInitialTab = tab;
  emit initialTabChanged();
}

void cGridSelectionTabsBackend::setItemUpdatesActive(bool active) {
  if (active == mItemUpdatesActive) return;
  mItemUpdatesActive = active;
  emit itemUpdatesActiveChanged();
}

int cGridSelectionTabsBackend::TabStripWidth(int grids) {
  if (grids <= 0) return 0;
  // 7 tabs give 7 * 120 = 840, which is below the limit and is used as it is.
  if (TAB_WIDTH * grids < TAB_STRIP_LIMIT) return TAB_WIDTH * grids;
  // Dividing first and multiplying back drops the remainder, so the strip holds whole tabs of
  // equal width: for 8 grids, 900 / 8 = 112 and 112 * 8 = 896.
  return (TAB_STRIP_WIDTH / grids) * grids;
}

int cGridSelectionTabsBackend::GridWidth(const cGridSelectionBackend* grid) const {
  // The added check-box column is as wide as an item is high. With 4 columns of 100 by 40 items
  // the width is 400 in mode 0 and 440 in other modes.
  return grid->itemWidth() * grid->columns() + (mSelectionMode != 0 ? grid->itemHeight() : 0);
}

int cGridSelectionTabsBackend::GridHeight(const cGridSelectionBackend* grid) const {
  return grid->itemHeight() * grid->rows() + (mSelectionMode != 0 ? grid->itemHeight() : 0);
}

int cGridSelectionTabsBackend::width() const {
  // The minimum and the tab strip set the floor; a grid can only widen it.
  int width = std::max(mMinimumWidth, TabStripWidth(mGrids->count()));
  for (const cGridSelectionBackend* grid : mGrids->toList())
    if (grid) width = std::max(width, GridWidth(grid));
  return width;
}

int cGridSelectionTabsBackend::height() const {
  int largest = 0;
  for (const cGridSelectionBackend* grid : mGrids->toList())
    if (grid) largest = std::max(largest, GridHeight(grid));
  const int extra = mGrids->count() < 2 ? ONE_GRID_EXTRA_HEIGHT : TABBED_EXTRA_HEIGHT;
  // The extra height is added before the minimum is applied. A tallest grid of 300 gives 380 alone
  // or 420 with tabs, and a minimum of 400 would raise only the first.
  return std::max(mMinimumHeight, largest + extra);
}

// ---------------------------------------------------------------------------

cGridSelectionTabsMultiBackend::cGridSelectionTabsMultiBackend(QObject* parent, int gridType, int selectionMode,
                                                               const QString& title, QObject* resultObject,
                                                               int initialMulti)
    : QObject(parent),
      mGridType(gridType),
      mSelectionMode(selectionMode),
      mTitle(title),
      mResultObject(KeptByCreator(resultObject)),
      mNoResult(new cGridSelectionNoResult(this)),
      mInitialMulti(initialMulti),
      mNoItems(new cGridSelectionBackend(this, QString(), 0, 0, 0, QString(), false)),
      mTabbedGrids(new QQmlObjectListModel<cGridSelectionTabsBackend>(this)) {}

QObject* cGridSelectionTabsMultiBackend::resultObject() const {
  if (mResultObject) return mResultObject.data();
  return mNoResult;
}

// Never returns null, so multiWidth() and multiHeight() use the result without a test; the empty
// grid makes both 0.
cGridSelectionBackend* cGridSelectionTabsMultiBackend::multiItemsGrid() const {
  if (mMultiItemsGrid) return mMultiItemsGrid.data();
  return mNoItems;
}

void cGridSelectionTabsMultiBackend::SetGrids(cGridSelectionBackend* multiItemsGrid,
                                              const QList<cGridSelectionTabsBackend*>& tabbedGrids) {
  // Held by a guarded pointer, so if its owner deletes the grid, multiItemsGrid() falls back to
  // the empty one.
  mMultiItemsGrid = multiItemsGrid;
  mTabbedGrids->clear();
  mTabbedGrids->append(tabbedGrids);
}

void cGridSelectionTabsMultiBackend::setInitialMulti(int multi) {
  if (multi == mInitialMulti) return;
  mInitialMulti = multi;
  emit initialMultiChanged();
}

int cGridSelectionTabsMultiBackend::multiWidth() const {
  const cGridSelectionBackend* grid = multiItemsGrid();
  // Same sum as GridWidth() of the tabbed popup, so a change to the check-box space has to be made
  // in both.
  return grid->itemWidth() * grid->columns() + (mSelectionMode != 0 ? grid->itemHeight() : 0);
}

int cGridSelectionTabsMultiBackend::multiHeight() const {
  const cGridSelectionBackend* grid = multiItemsGrid();
  return grid->itemHeight() * grid->rows() + (mSelectionMode != 0 ? grid->itemHeight() : 0);
}

// Width and height are separate maxima and may come from different popups: 600 by 300 and 400 by
// 500 give 600 by 500, room enough for either.
int cGridSelectionTabsMultiBackend::tabbedGridsWidth() const {
  int width = 0;
  for (const cGridSelectionTabsBackend* tabs : mTabbedGrids->toList())
    if (tabs) width = std::max(width, tabs->width());
  return width;
}

int cGridSelectionTabsMultiBackend::tabbedGridsHeight() const {
  int height = 0;
  for (const cGridSelectionTabsBackend* tabs : mTabbedGrids->toList())
    if (tabs) height = std::max(height, tabs->height());
  return height;
}

// ---------------------------------------------------------------------------

cGridSelectionEmpty::cGridSelectionEmpty(QObject* parent)
    : QObject(parent),
      mTabs(new cGridSelectionTabsBackend(this, 0, 0, QString(), nullptr, 0, QString(), false, -1, -1, 0, 0)),
      mMulti(new cGridSelectionTabsMultiBackend(this, 0, 0, QString(), nullptr, 0)) {}
