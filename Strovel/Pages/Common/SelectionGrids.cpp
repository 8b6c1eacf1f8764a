/*
 * Each function turns plain values into a new popup in the same steps: make the items, add them to
 * grids, then give the grids to a tabbed popup tied to resultObject. Nothing is kept between
 * calls, so the marks show the values passed in when the popup was built. Number and track popups
 * use single selection, the polarity popup the mode for changed items.
 */
#include "SelectionGrids.h"

#include "GridSelectionBackend.h"

namespace {
const int SINGLE_SELECTION = 0;
const int CHANGED_ITEMS = 4;
// The page count, the initial page and the item ranges all use this value, so they must keep
// sharing it.
const int TRACKS_PER_PAGE = 32;
}  // namespace

cGridSelectionTabsBackend* CreateNumberedGridSelection(QObject* resultObject, const QString& title, int gridType,
                                                       int min, int max, int columns, int currentValue,
                                                       bool evenOnly, int minWidth) {
  auto* grid = new cGridSelectionBackend(nullptr, QString(), columns, 60, 35, QString(), false);
  QList<cGridSelectionBackendItem*> items;
  // With evenOnly the parity follows min: 2 to 9 gives 2, 4, 6, 8, but 1 to 8 gives 1, 3, 5, 7.
  const int step = evenOnly ? 2 : 1;
  // In 64 bits so that a max near INT_MAX ends the loop.
  for (qint64 v = min; v <= max; v += step) {
    const int value = int(v);
    // If currentValue is outside the range or stepped over, no item is marked as current.
    items.append(new cGridSelectionBackendItem(nullptr, QString::number(value), false, true, value == currentValue,
                                               true, value, value, 0));
  }
  grid->AddItems(items);
  auto* popup = new cGridSelectionTabsBackend(nullptr, gridType, SINGLE_SELECTION, title, resultObject, 0, QString(),
                                              false, 0, 0, minWidth, 100);
  popup->SetGrids({grid});
  return popup;
}

cGridSelectionTabsBackend* CreateTrackGridSelection(QObject* resultObject, int gridType,
                                                    const QList<sTrackGridEntry>& tracks, int currentUniqueIndex) {
  const int count = tracks.size();
  // Rounds up: 32 tracks give 31 / 32 + 1 = 1 page and 33 give 2. No tracks still give one page,
  // which carries the empty text.
  const int pages = count > 0 ? (count - 1) / TRACKS_PER_PAGE + 1 : 1;
  int columns = 4;
  // Short lists get fewer columns: 2 tracks use one, 3 use two and 5 use four. Several pages keep
  // four.
  if (pages == 1) columns = count <= 2 ? 1 : count <= 4 ? 2 : 4;
  // Stays on the first page when no track matches. A match at position 40 opens page index 1, and
  // with duplicate indexes the last match decides.
  int initialPage = 0;
  for (int n = 0; n < count; ++n)
    if (tracks.at(n).uniqueIndex == currentUniqueIndex) initialPage = n / TRACKS_PER_PAGE;

  QList<cGridSelectionBackend*> grids;
  for (int page = 0; page < pages; ++page) {
    const QString empty = page == 0 && count == 0 ? QStringLiteral("No Tracks Available") : QString();
    auto* grid =
        new cGridSelectionBackend(nullptr, QStringLiteral("Page %1").arg(page + 1), columns, 200, 30, empty, true);
    QList<cGridSelectionBackendItem*> items;
    for (int n = page * TRACKS_PER_PAGE; n < count && n < (page + 1) * TRACKS_PER_PAGE; ++n) {
      const sTrackGridEntry& track = tracks.at(n);
      // The name is inserted last, so a percent sign and digit in it can't be taken for a
      // placeholder.
      items.append(new cGridSelectionBackendItem(
          nullptr, QStringLiteral("%1: %2").arg(track.uniqueIndex).arg(track.name), false, true,
          track.uniqueIndex == currentUniqueIndex, true, track.uniqueIndex, 0, 0));
    }
    grid->AddItems(items);
    grids.append(grid);
  }
  auto* popup = new cGridSelectionTabsBackend(nullptr, gridType, SINGLE_SELECTION, QStringLiteral("Select Track"),
                                              resultObject, initialPage, QString(), false, 0, 0, 250, 150);
  popup->SetGrids(grids);
  return popup;
}

cGridSelectionTabsBackend* CreateOutputPolarityGridSelection(QObject* resultObject, const QString& title,
                                                             const QList<sPolarityGridTab>& tabs,
                                                             const std::function<bool(int, int)>& inverted) {
  QList<cGridSelectionBackend*> grids;
  for (const sPolarityGridTab& tab : tabs) {
    const int n = tab.outputs;
    // Up to 16 outputs use 4 columns and up to 64 use 8. From 65 on there are 16 columns of
    // smaller cells, so the grid is 16 * 37 = 592 wide instead of 8 * 100 = 800.
    const int columns = n <= 16 ? 4 : n <= 64 ? 8 : 16;
    const int width = n <= 64 ? 100 : 37;
    const int height = n <= 64 ? 30 : 25;
    auto* grid = new cGridSelectionBackend(nullptr, tab.title, columns, width, height, QString(), false);
    QList<cGridSelectionBackendItem*> items;
    items.reserve(n);
    // The label counts from 1 but the stored index from 0, so output "1" carries index 0. The
    // polarity goes into the third constructor argument; the number and track grids pass false
    // there and mark their current item in the fifth.
    for (int i = 0; i < n; ++i)
      items.append(new cGridSelectionBackendItem(nullptr, QString::number(i + 1), inverted(tab.patchType, i), true,
                                                 false, true, tab.patchType, i, 0));
    grid->AddItems(items);
    grids.append(grid);
  }
  auto* popup = new cGridSelectionTabsBackend(nullptr, 0, CHANGED_ITEMS, title, resultObject, 0, QString(), false, 0,
                                              0, 200, 100);
  popup->SetGrids(grids);
  return popup;
}
