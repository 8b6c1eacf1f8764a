/*
 * Gathers the downloaded layout piece by piece in one byte array. Clearing and appending both take
 * mDataMutex, so a reader holding DataMutex() does not meet a half-finished append.
 */
#include "EditorCustomControllerConfigClient.h"

#include <QMutexLocker>

cEditorCustomControllerConfigClient::cEditorCustomControllerConfigClient(const char* name, UBYTE major,
                                                                         UBYTE minor, UBYTE patch)
    : cCustomControllerConfigClient(name, major, minor, patch) {}

void cEditorCustomControllerConfigClient::ClearConfigData() {
  QMutexLocker lock(&mDataMutex);
  mConfigData.clear();
}

bool cEditorCustomControllerConfigClient::AppendConfigData(const UBYTE* data, int length) {
  QMutexLocker lock(&mDataMutex);
  mConfigData.append(reinterpret_cast<const char*>(data), length);
  return true;
}
