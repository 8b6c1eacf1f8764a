#pragma once
// The holder's scene-header cache ("IP Controller Scene Header Getter"): every header
// received is reported to the holder, which lets the slots redraw scene widgets. The fill
// starts once the unit's start-up links are made.
#include "Scenes/VeltroSceneHeaderGetter.h"

class cIPCtlrHolderEvents;

class cIPCtlrVeltroSceneHeaderGetter : public cVeltroSceneHeaderGetter {
public:
  cIPCtlrVeltroSceneHeaderGetter(const char* name, cIPCtlrHolderEvents* holder);
  void SceneHeaderRxed(UWORD scene) override;

private:
  cIPCtlrHolderEvents* mHolder;
};
