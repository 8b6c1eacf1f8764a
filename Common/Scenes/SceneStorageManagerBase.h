#pragma once
// Where the scene managers store and load their scenes.
#include "VIDurTypes.h"

class cScene;
class cSceneHeader;

class cSceneStorageManagerBase {
public:
  virtual ~cSceneStorageManagerBase() = default;
  virtual bool SaveScene(UWORD scene, cScene& data) = 0;
  virtual bool LoadScene(UWORD scene, cScene& data) = 0;
  virtual bool LoadSceneHeader(UWORD scene, cSceneHeader& header) = 0;
  virtual void DeleteScene(UWORD scene) = 0;
};
