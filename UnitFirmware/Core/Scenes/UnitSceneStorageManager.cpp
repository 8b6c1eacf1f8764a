/*
 * Keeps each scene in a file whose name follows from its number; SceneFilePath is the one place
 * that makes the name. Saving filters the scene numbers first, then either removes the file of an
 * empty scene or writes a new one through cAtomicFile. The load methods find and open the file,
 * then leave the parsing to the overloads that take a device.
 */
#include "Scenes/UnitSceneStorageManager.h"

#include <QDir>
#include <QFile>

#include "AtomicFile.h"
#include "FileLocations.h"
#include "Scene.h"
#include "Trace.h"

namespace {

// The result is a temporary, so its constData() holds only until the end of the trace call it is
// used in.
QByteArray Local(const QString& text) { return text.toLocal8Bit(); }

}  // namespace

cUnitSceneStorageManager::cUnitSceneStorageManager() {
  const QString folder = cFileLocations::ScenesDirectory();
  if (!QDir().mkpath(folder)) ERR_TRACE("Unable to create path %s", Local(folder).constData());
}

// Scene 0 is "Scene 1.dat" and scene 499 is "Scene 500.dat". The sum is made in a wider type, so
// 65535 would give 65536 and not wrap to 0.
QString cUnitSceneStorageManager::SceneFilePath(UWORD scene) {
  return cFileLocations::ScenesDirectory() + QStringLiteral("Scene ") + QString::number(unsigned(scene) + 1) +
         QStringLiteral(".dat");
}

bool cUnitSceneStorageManager::SaveScene(UWORD scene, cScene& data) {
  // These numbers are refused without a trace. Any other number outside the stored set is reported
  // below.
  if (scene == UPDATE_SCENE_NUMBER || scene == UNDO_SCENE_NUMBER || scene == CURRENT_SETTINGS_SCENE_NUMBER) return false;
  if (scene >= NUMBER_OF_SCENES && scene != LOOPBACK_TEST_SCENE_NUMBER && scene != COPY_SCENE_NUMBER) {
    ERR_TRACE("SaveScene called with unhandled scene number: %d", int(scene));
    return false;
  }
  // The folder is made again on each save, as it may have gone since the constructor ran.
  const QString folder = QDir(cFileLocations::ScenesDirectory()).absolutePath();
  if (!QDir().mkpath(folder)) {
    ERR_TRACE("Unable to create path %s", Local(folder).constData());
    return false;
  }
  const QString path = SceneFilePath(scene);
  if (data.IsEmpty()) {
    if (QFile::exists(path) && !QFile::remove(path)) ERR_TRACE("Failed to delete file %s", Local(path).constData());
    return true;
  }
  cAtomicFile file(path);
  if (!file.Open()) {
    ERR_TRACE("Could not open file %s", Local(path).constData());
    return false;
  }
  *file.Device() << data;
  // Only Commit puts the new file in place, so a return before it leaves the old scene.
  if (!file.Commit()) {
    ERR_TRACE("Could not write file %s: %s", Local(path).constData(), Local(file.ErrorString()).constData());
    return false;
  }
  return true;
}

bool cUnitSceneStorageManager::LoadScene(UWORD scene, cScene& data) {
  const QString path = SceneFilePath(scene);
  // The result says whether a file exists, not whether its contents could be read.
  if (!QFile::exists(path)) {
    data.Reset();
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file %s", Local(path).constData());
    // Nothing of another scene may stay under this number.
    data.Reset();
    return true;
  }
  LoadScene(file, data);
  return true;
}

bool cUnitSceneStorageManager::LoadSceneHeader(UWORD scene, cSceneHeader& header) {
  const QString path = SceneFilePath(scene);
  if (!QFile::exists(path)) {
    header.Reset();
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ERR_TRACE("Could not open file %s", Local(path).constData());
    header.Reset();
    return true;
  }
  LoadSceneHeader(scene, file, header);
  return true;
}

void cUnitSceneStorageManager::DeleteScene(UWORD scene) {
  const QString path = SceneFilePath(scene);
  if (QFile::exists(path) && !QFile::remove(path)) ERR_TRACE("Failed to delete file %s", Local(path).constData());
}

// The stream operator gets the device at its first byte, the version included.
void cUnitSceneStorageManager::LoadScene(QIODevice& device, cScene& data) { device >> data; }

void cUnitSceneStorageManager::LoadSceneHeader(UWORD, QIODevice& device, cSceneHeader& header) {
  char version = 0;
  device.read(&version, 1);
  // Both sides are char, so a version above 127 still matches where char is signed. The trace goes
  // through UBYTE to print 0 to 255.
  if (version != char(cScene::FILE_VERSION)) {
    ERR_TRACE("Invalid Scene Version: %d", int(UBYTE(version)));
    header.Reset();
    return;
  }
  device >> header;
}
