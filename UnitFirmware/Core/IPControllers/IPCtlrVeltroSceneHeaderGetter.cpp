#include "IPControllers/IPCtlrVeltroSceneHeaderGetter.h"

#include "IPControllers/IPCtlrManagerHolder.h"

cIPCtlrVeltroSceneHeaderGetter::cIPCtlrVeltroSceneHeaderGetter(const char* name, cIPCtlrManagerHolderBase* holder)
    : cVeltroSceneHeaderGetter(name, "", false, true), mHolder(holder) {}

void cIPCtlrVeltroSceneHeaderGetter::SceneHeaderRxed(UWORD scene) {
  if (mHolder) mHolder->NewSceneHeader(scene);
}
