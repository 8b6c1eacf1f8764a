#pragma once
// The popup that picks one or more of a unit's 500 scenes, ten tabs of fifty.
#include <QString>
#include <functional>

class QObject;
class cGridSelectionTabsBackend;
class cUnitMirror;

struct sSceneGridRequest {
  QString title;
  int gridType = 0;
  int currentScene = -1;
  bool offerNone = false;    // a top-level "None" choice (params -1, 0)
  bool noneActive = false;   // that choice shown as the current one
  bool allScenes = false;    // else only scenes holding data, and only tabs holding one
  bool multiSelect = false;  // several scenes, one parameter each
};

struct sSceneGridSource {
  std::function<bool(int)> hasData;
  std::function<QString(int)> label;
};

cGridSelectionTabsBackend* CreateSceneGridSelection(QObject* resultObject, const sSceneGridRequest& request,
                                                    const sSceneGridSource& scenes, cUnitMirror* mirror,
                                                    int permission);
