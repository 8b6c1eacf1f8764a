/*
 * Builds the scene picker popup: it goes through the scenes in blocks of fifty, makes a grid of
 * cells for each block kept, and hands the grids to a tabbed popup. Each cell carries its scene
 * number, counted from 0, while the tab titles count from 1.
 */
#include "SceneGridSelection.h"

#include "GridSelectionBackend.h"

namespace {
const int SCENE_COUNT = 500;
const int SCENES_PER_TAB = 50;
const int COLUMNS = 5;
const int ITEM_WIDTH = 150;
const int ITEM_HEIGHT = 30;
const int POPUP_WIDTH = 200;
const int POPUP_HEIGHT = 100;
const int MULTIPLE_ONE_PARAM = 1;
}  // namespace

cGridSelectionTabsBackend* CreateSceneGridSelection(QObject* resultObject, const sSceneGridRequest& request,
                                                    const sSceneGridSource& scenes, cUnitMirror* mirror,
                                                    int permission) {
  const bool single = !request.multiSelect;
  QList<cGridSelectionBackend*> grids;
  int initialTab = 0;
  for (int first = 0; first < SCENE_COUNT; first += SCENES_PER_TAB) {
    bool anyData = false;
    for (int scene = first; scene < first + SCENES_PER_TAB && !anyData; ++scene) anyData = scenes.hasData(scene);
    // Without allScenes a block with no data gets no tab, so a tab's position does not follow from
    // its scene numbers.
    if (!request.allScenes && !anyData) continue;
    auto* grid = new cGridSelectionBackend(nullptr, QStringLiteral("%1-%2").arg(first + 1).arg(first + SCENES_PER_TAB),
                                           COLUMNS, ITEM_WIDTH, ITEM_HEIGHT, QString(), true);
    QList<cGridSelectionBackendItem*> items;
    items.reserve(SCENES_PER_TAB);
    for (int scene = first; scene < first + SCENES_PER_TAB; ++scene) {
      const bool selectable = request.allScenes || scenes.hasData(scene);
      const bool current = scene == request.currentScene;
      items.append(new cGridSelectionBackendItem(nullptr, scenes.label(scene), false, selectable, single && current,
                                                 true, scene, 0, 0));
      // This grid is not in the list yet, so the list's size is its index. Scene index 120 sits in
      // tab 101-150: index 2 if both earlier blocks were kept, 1 if one was skipped.
      if (current) initialTab = grids.size();
    }
    grid->AddItems(items);
    grids.append(grid);
  }
  auto* popup = new cGridSelectionTabsBackend(
      nullptr, request.gridType, single ? 0 : MULTIPLE_ONE_PARAM, request.title, resultObject, initialTab,
      request.offerNone ? QStringLiteral("None") : QString(), request.noneActive, -1, 0, POPUP_WIDTH, POPUP_HEIGHT);
  popup->SetGrids(grids);
  if (mirror) popup->SetUnitManagerAndPermission(mirror, permission);
  return popup;
}
