#pragma once
// The configuration client that keeps a downloaded layout in memory.
#include <QByteArray>
#include <QMutex>

#include "CustomController/ConfigClient.h"

class cEditorCustomControllerConfigClient : public CustomController::cCustomControllerConfigClient {
public:
  cEditorCustomControllerConfigClient(const char* name, UBYTE major, UBYTE minor, UBYTE patch);

  void ClearConfigData() override;
  bool AppendConfigData(const UBYTE* data, int length) override;
  // A reader holds DataMutex() while it reads.
  QByteArray& ConfigData() { return mConfigData; }
  QMutex& DataMutex() { return mDataMutex; }

private:
  QMutex mDataMutex;
  QByteArray mConfigData;
};
