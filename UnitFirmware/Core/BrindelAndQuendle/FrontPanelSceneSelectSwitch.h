#pragma once
// Scene select on a front-panel soft key: the key shows the current scene's name, Up and
// Down step through the key's range of scenes, Select recalls the one chosen through
// "Unit Scene Manager" 4096 (linked both ways, so recalls made elsewhere show too).
// "Front Panel Scene Header Getter" keeps the scene names and tells the panel when one
// changes.
#include <QString>

#include "Scenes/VeltroSceneHeaderGetter.h"
#include "SoftSwitchControl.h"

class cFrontPanel;

class cFPVeltroSceneHeaderGetter : public cVeltroSceneHeaderGetter {
public:
  static const char* const OBJECT_NAME;  // "Front Panel Scene Header Getter"
  cFPVeltroSceneHeaderGetter(const char* name, const char* prefix, cFrontPanel* frontPanel);
  void SceneHeaderRxed(UWORD scene) override;

private:
  cFrontPanel* mFrontPanel;
};

class cFrontPanelSceneSelectSwitch : public cSoftSwitchControl {
public:
  static constexpr VX_NET_DATA_SCALE SCENE = 4096;

  cFrontPanelSceneSelectSwitch(const char* name, bool isPress, UWORD firstScene, UWORD lastScene,
                               cFrontPanel* frontPanel, cVeltroSceneHeaderGetter* sceneHeaderGetter);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override {}
  void SwitchStateChanged(bool state) override;
  void UpSwitchStateChanged(bool state) override;
  void DownSwitchStateChanged(bool state) override;
  bool SelSwitchStateChanged(bool state) override;
  bool ScreenControl(bool take) override;
  void NewSceneHeader(UWORD scene) override;

  // The texts of the screen: while selecting the scenes before and after the cursor
  // (empty at the ends of the range) and the one under it; else the current scene only.
  struct sLines {
    QString mPrevious;
    QString mCurrent;
    QString mNext;
  };
  sLines Lines() const;
  bool IsSelecting() const { return mSelecting; }
  UWORD GetSelection() const { return mSelection; }
  UWORD GetCurrentScene() const { return mCurrentScene; }

private:
  void CreateAssignments();
  void SceneRecalled(UWORD scene);
  bool InRange(UWORD scene) const { return scene >= mFirstScene && scene <= mLastScene; }
  // Empty for a scene without a header (500 and above).
  QString SceneName(UWORD scene) const;
  void DisplaySceneSelection();

  UWORD mFirstScene;
  UWORD mLastScene;
  cFrontPanel* mFrontPanel;
  cVeltroSceneHeaderGetter* mSceneHeaderGetter;
  bool mScreenActive;
  bool mSelecting;
  UWORD mCurrentScene;
  UWORD mSelection;
};
