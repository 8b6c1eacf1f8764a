/*
 * Hands the number of each received scene header on to the holder, and drops it when there is
 * none.
 */
#include "IPControllers/IPCtlrVeltroSceneHeaderGetter.h"

#include "IPControllers/IPCtlrHolderEvents.h"

cIPCtlrVeltroSceneHeaderGetter::cIPCtlrVeltroSceneHeaderGetter(const char* name, cIPCtlrHolderEvents* holder)
    : cVeltroSceneHeaderGetter(name, "", false, true), mHolder(holder) {}

void cIPCtlrVeltroSceneHeaderGetter::SceneHeaderRxed(UWORD scene) {
  if (mHolder) mHolder->NewSceneHeader(scene);
}
