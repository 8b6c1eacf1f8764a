/*
 * Copies scenes between a scene manager and a folder, starting once the seek has found the
 * manager. An archive is a chain of replies: each completed download is written to its file and
 * triggers the request for the next scene, until the last one or a failure calls Finish. A restore
 * needs no replies and runs through in one loop. Both directions share mScene as the single
 * buffer, so one scene is handled at a time.
 */
#include "ScenesArchiverRestorer.h"

#include <QDir>
#include <QFile>

#include "Scenes/SceneManager.h"
#include "Scenes/SceneManagerIntermediate.h"
#include "Trace.h"

cScenesArchiverRestorer::cScenesArchiverRestorer(const char* name, const char* sceneManagerPath,
                                                 const QString& folder, eMode mode)
    : cSeekObject(name, 0, false, 0),
      mMode(mode),
      mDownloader(new cSceneUploaderDownloader(mScene)),
      mFolder(folder) {
  // Comes last because FoundObject uses the downloader and the folder, which must exist by then.
  SeekObject(sceneManagerPath);
}

// Defined here because the unique_ptr needs the full downloader type, which the header only
// forward declares.
cScenesArchiverRestorer::~cScenesArchiverRestorer() = default;

QString cScenesArchiverRestorer::FileName(UWORD sceneIndex) {
  if (sceneIndex == CURRENT_SETTINGS) return QStringLiteral("CurrentSettings.dat");
  return QStringLiteral("Scene%1.dat").arg(int(sceneIndex) + 1);
}

bool cScenesArchiverRestorer::ReadSceneFile(const QString& path, cUnitScene& scene) {
  scene.Reset();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  file >> scene;
  if (scene.IsEmpty()) {
    scene.Reset();
    return false;
  }
  return true;
}

void cScenesArchiverRestorer::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  mSearchEnded = true;
  if (connectionId == 0xFFFF || handle == 0xFFFFFFFF) {
    ERR_TRACE("%s: %s not found", GetName(), path);
    return;  // the owner's time-out ends it
  }
  mConnectionId = connectionId;
  mHandle = handle;
  mFound = true;
  ++mActivity;
  if (mMode == ARCHIVE) {
    mWaiting = true;
    RequestScene(CURRENT_SETTINGS);
  } else {
    RestoreAll();
  }
}

void cScenesArchiverRestorer::RequestScene(UWORD index) {
  mSceneIndex = index;
  mDownloader->NewScene();
  mScene.Reset();
  // High byte first: scene index 499 is sent as 01 F3, CURRENT_SETTINGS as FF FE.
  const UBYTE bytes[2] = {UBYTE(index >> 8), UBYTE(index)};
  SendBytes(mConnectionId, mHandle, cSceneManager::M_DOWNLOAD, bytes, 2);
}

void cScenesArchiverRestorer::Finish() {
  // With mWaiting down, a late reply goes to the base class and cannot restart the chain.
  mWaiting = false;
  mBusy = false;
}

void cScenesArchiverRestorer::EntrypointMessage(cVIDurMessage& message) {
  const bool reply = message.mMethod == M_REPLY_OK || message.mMethod == M_REPLY_FAIL;
  // mWaiting is set only for an archive, so replies during a restore also take this way out.
  if (!reply || !mWaiting || message.mConnectionId != mConnectionId || message.mSource != mHandle) {
    cSeekObject::EntrypointMessage(message);
    return;
  }
  ++mActivity;
  if (message.mMethod == M_REPLY_FAIL) {
    // A busy scene manager: the archive keeps what it has.
    Finish();
    return;
  }
  switch (mDownloader->SceneGotInfo(message)) {
    case cSceneUploaderDownloader::GOING_ON:
      return;
    case cSceneUploaderDownloader::REFUSED:
      ERR_TRACE("%s: scene %u reply out of form, archive ended", GetName(), unsigned(mSceneIndex.load()));
      mFailed = true;
      Finish();
      return;
    case cSceneUploaderDownloader::COMPLETE:
      break;
  }
  WriteSceneFile();
  mDownloader->NewScene();
  const UWORD index = mSceneIndex;
  // Tested first because 0xFFFE + 1 is above SCENES and would end the archive before scene 0.
  // Index 499 gives 500 and finishes.
  if (index == CURRENT_SETTINGS)
    RequestScene(0);
  else if (index + 1 >= SCENES)
    Finish();
  else
    RequestScene(UWORD(index + 1));
}

// An empty scene writes nothing.
void cScenesArchiverRestorer::WriteSceneFile() {
  if (mScene.IsEmpty()) return;
  QFile file(QDir(mFolder).filePath(FileName(mSceneIndex)));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    ERR_TRACE("%s: unable to write %s", GetName(), qPrintable(file.fileName()));
    // Only this scene is lost: the caller still requests the next one.
    mFailed = true;
    return;
  }
  file << mScene;
}

void cScenesArchiverRestorer::RestoreAll() {
  const QDir folder(mFolder);
  for (UWORD index = 0; index < SCENES; ++index) {
    mSceneIndex = index;
    if (ReadSceneFile(folder.filePath(FileName(index)), mScene)) {
      mDownloader->SendScene(*this, mConnectionId, mHandle, index);
    } else {
      const UBYTE bytes[2] = {UBYTE(index >> 8), UBYTE(index)};
      SendBytes(mConnectionId, mHandle, cSceneManager::M_DELETE, bytes, 2);
    }
  }
  mSceneIndex = CURRENT_SETTINGS;
  // The result can be ignored: on failure the scene has been reset, and that default scene is what
  // gets sent.
  ReadSceneFile(folder.filePath(FileName(CURRENT_SETTINGS)), mScene);
  mDownloader->SendScene(*this, mConnectionId, mHandle, CURRENT_SETTINGS);
  mBusy = false;
}
