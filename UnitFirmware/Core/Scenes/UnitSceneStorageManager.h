#pragma once
// The unit's scenes, one file each: "Scenes/Scene <n + 1>.dat" under the data directory.
// Stored are 0-499, the loopback test scene and the copied scene; an empty scene has no
// file. Files are replaced whole (a crash leaves the old scene or the new one).
#include <QString>

#include "SceneStorageManagerBase.h"

class QIODevice;

class cUnitSceneStorageManager : public cSceneStorageManagerBase {
public:
  cUnitSceneStorageManager();

  bool SaveScene(UWORD scene, cScene& data) override;
  // A missing file, or one that cannot be opened, gives a reset scene (false when missing).
  bool LoadScene(UWORD scene, cScene& data) override;
  bool LoadSceneHeader(UWORD scene, cSceneHeader& header) override;
  void DeleteScene(UWORD scene) override;

  // The reads above from an open device.
  static void LoadScene(QIODevice& device, cScene& data);
  static void LoadSceneHeader(UWORD scene, QIODevice& device, cSceneHeader& header);

  static QString SceneFilePath(UWORD scene);
};
