#pragma once
// Moves the current settings and the 500 scenes of a unit's "Unit Scene Manager" between
// the unit and a folder, one scene file per scene that is not empty ("CurrentSettings.dat",
// "Scene1.dat" ... "Scene500.dat"). Archive: asks for the current settings, then scene by
// scene. Restore: in one pass, sends every scene that has a file, deletes every other one,
// then sends the current settings (default ones when there is no file).
//
// Threads: made and deleted on the GUI thread under the registry lock; FoundObject, the
// replies and the restore pass run on the syscall thread. The owner polls Busy(),
// SceneIndex() and Activity() from its GUI-thread timer.
#include <QString>
#include <atomic>
#include <memory>

#include "SeekObject.h"
#include "UnitScene.h"

class cSceneUploaderDownloader;

class cScenesArchiverRestorer : public cSeekObject {
 public:
  static constexpr const char* OBJECT_NAME = "SV Scenes Archiver";
  static constexpr UWORD SCENES = 500;
  static constexpr UWORD CURRENT_SETTINGS = 0xFFFE;
  enum eMode { ARCHIVE, RESTORE };

  cScenesArchiverRestorer(const char* name, const char* sceneManagerPath, const QString& folder, eMode mode);
  ~cScenesArchiverRestorer() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

  bool Busy() const { return mBusy.load(); }
  // 0 to 499, or CURRENT_SETTINGS.
  UWORD SceneIndex() const { return mSceneIndex.load(); }
  bool Found() const { return mFound.load(); }
  // The search for the scene manager has been answered, found or not.
  bool SearchEnded() const { return mSearchEnded.load(); }
  // Counts what the unit has answered: unchanged over a while means no answer.
  unsigned Activity() const { return mActivity.load(); }
  // A reply that did not fit ended the archive.
  bool Failed() const { return mFailed.load(); }

  // "CurrentSettings.dat" or "Scene<index + 1>.dat".
  static QString FileName(UWORD sceneIndex);
  // A scene file's scene; false (and the scene reset) when there is none or it is empty.
  static bool ReadSceneFile(const QString& path, cUnitScene& scene);

 private:
  void RequestScene(UWORD index);
  void WriteSceneFile();
  void RestoreAll();
  void Finish();

  const eMode mMode;
  std::atomic<bool> mBusy{true};
  UWORD mConnectionId = 0xFFFF;
  VX_NET_DATA_SCALE mHandle = 0xFFFFFFFF;
  std::atomic<bool> mFound{false};
  std::atomic<bool> mSearchEnded{false};
  std::atomic<UWORD> mSceneIndex{0};
  bool mWaiting = false;
  std::atomic<unsigned> mActivity{0};
  std::atomic<bool> mFailed{false};
  cUnitScene mScene;
  std::unique_ptr<cSceneUploaderDownloader> mDownloader;
  QString mFolder;
};
