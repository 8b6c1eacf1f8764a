/*
 * Runs a soft key that shows a scene name on its screen and lets the user pick another. Network
 * messages carry the recalled scene into mCurrentScene, while the Up, Down and Select handlers
 * work on mSelection, the browse cursor. mSelecting decides which of the two Lines() puts in the
 * middle. Each handler that changes one of them ends in DisplaySceneSelection, which redraws the
 * whole picture and does nothing until ScreenControl has given the key the screen.
 */
#include "FrontPanelSceneSelectSwitch.h"

#include <cstring>

#include "FrontPanel.h"
#include "FrontPanelDrawing.h"
#include "SystemBuilder.h"

const char* const cFPVeltroSceneHeaderGetter::OBJECT_NAME = "Front Panel Scene Header Getter";

cFPVeltroSceneHeaderGetter::cFPVeltroSceneHeaderGetter(const char* name, const char* prefix, cFrontPanel* frontPanel)
    : cVeltroSceneHeaderGetter(name, prefix, false, true), mFrontPanel(frontPanel) {}

void cFPVeltroSceneHeaderGetter::SceneHeaderRxed(UWORD scene) {
  if (mFrontPanel) mFrontPanel->NewSceneHeader(scene);
}

cFrontPanelSceneSelectSwitch::cFrontPanelSceneSelectSwitch(const char* name, bool isPress, UWORD firstScene,
                                                           UWORD lastScene, cFrontPanel* frontPanel,
                                                           cVeltroSceneHeaderGetter* sceneHeaderGetter)
    : cSoftSwitchControl(name, 1, isPress, true),
      mFirstScene(firstScene),
      mLastScene(lastScene),
      mFrontPanel(frontPanel),
      mSceneHeaderGetter(sceneHeaderGetter),
      mScreenActive(false),
      mSelecting(false),
      mCurrentScene(firstScene),
      mSelection(firstScene) {
  CreateAssignments();
}

void cFrontPanelSceneSelectSwitch::CreateAssignments() {
  // The callback is empty, so a link whose source is not found is passed over silently.
  QueueParameterLink("Unit Scene Manager", SCENE, GetName(), SCENE, true, true, false, false,
                     [](const sParameterLinkingCommand&) {});
}

void cFrontPanelSceneSelectSwitch::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != SCENE) {
    cSoftSwitchControl::EntrypointMessage(message);
    return;
  }
  if (!HasPayload(message, 2)) return;
  SceneRecalled(message.GetDataBufferUWORD(0));
}

// mSelection is left alone, so a recall made elsewhere does not move the cursor of someone who is
// browsing.
void cFrontPanelSceneSelectSwitch::SceneRecalled(UWORD scene) {
  if (!InRange(scene)) return;
  mCurrentScene = scene;
  DisplaySceneSelection();
}

void cFrontPanelSceneSelectSwitch::NewSceneHeader(UWORD scene) {
  if (InRange(scene)) DisplaySceneSelection();
}

bool cFrontPanelSceneSelectSwitch::ScreenControl(bool take) {
  mScreenActive = take;
  return take;
}

// Pressing the key itself restarts browsing at the current scene, dropping any earlier cursor
// position.
void cFrontPanelSceneSelectSwitch::SwitchStateChanged(bool state) {
  if (!state) return;
  mSelecting = true;
  mSelection = mCurrentScene;
  DisplaySceneSelection();
}

void cFrontPanelSceneSelectSwitch::UpSwitchStateChanged(bool state) {
  if (!state || !mSelecting || mSelection <= mFirstScene) return;
  --mSelection;
  DisplaySceneSelection();
}

void cFrontPanelSceneSelectSwitch::DownSwitchStateChanged(bool state) {
  if (!state || !mSelecting || mSelection >= mLastScene) return;
  ++mSelection;
  DisplaySceneSelection();
}

// A press while browsing recalls the scene under the cursor; otherwise it opens the list. Presses
// return false, releases true.
bool cFrontPanelSceneSelectSwitch::SelSwitchStateChanged(bool state) {
  if (!state) return true;
  if (mSelecting) {
    mSelecting = false;
    InformOwnUWORD(SCENE, mSelection);
    // Set here as well as sent, so the new name shows without waiting for the linked value to come
    // back.
    mCurrentScene = mSelection;
  } else {
    mSelecting = true;
  }
  DisplaySceneSelection();
  return false;
}

QString cFrontPanelSceneSelectSwitch::SceneName(UWORD scene) const {
  const cSceneHeader* header = mSceneHeaderGetter ? mSceneHeaderGetter->GetSceneHeader(scene) : nullptr;
  if (!header) return QString();
  // strnlen stops at the field size, so a name that fills the field without a NUL is not read past
  // its end.
  return QString::fromUtf8(header->name, int(strnlen(header->name, sizeof(header->name))));
}

// With scenes 10 to 12 and the cursor on 10, mPrevious stays empty, mCurrent names 10 and mNext
// names 11.
cFrontPanelSceneSelectSwitch::sLines cFrontPanelSceneSelectSwitch::Lines() const {
  sLines lines;
  if (!mSelecting) {
    lines.mCurrent = SceneName(mCurrentScene);
    return lines;
  }
  if (mSelection != mFirstScene) lines.mPrevious = SceneName(UWORD(mSelection - 1));
  if (mSelection != mLastScene) lines.mNext = SceneName(UWORD(mSelection + 1));
  lines.mCurrent = SceneName(mSelection);
  return lines;
}

void cFrontPanelSceneSelectSwitch::DisplaySceneSelection() {
  if (!mScreenActive || !mFrontPanel) return;
  const sLines lines = Lines();
  QImage image = cFrontPanelDrawing::BlankScreen();
  {
    cScreenPainter painter(image);
    if (mSelecting) {
      painter.Text(QRect(QPoint(0, 4), QPoint(159, 18)), QStringLiteral("Preset Sel"), 15, Qt::AlignCenter);
      painter.Text(QRect(QPoint(4, 33), QPoint(163, 50)), lines.mPrevious, 15, Qt::AlignLeft | Qt::AlignVCenter);
      painter.Text(QRect(QPoint(4, 90), QPoint(163, 107)), lines.mNext, 15, Qt::AlignLeft | Qt::AlignVCenter);
    }
    painter.Text(QRect(QPoint(4, 60), QPoint(155, 84)), lines.mCurrent, 20, Qt::AlignLeft | Qt::AlignVCenter,
                 QFont::Bold);
  }
  mFrontPanel->UpdateScreen(image, QRect(QPoint(0, 0), QPoint(159, 127)));
}
