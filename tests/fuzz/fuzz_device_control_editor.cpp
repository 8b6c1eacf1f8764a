// The PC's device editor reading a configuration document (an imported file or what a
// unit reports), then writing it and reading its own output back.
#include <QByteArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

#include "DeviceControlEditorBackend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cDeviceControlEditorBackend* editor = new cDeviceControlEditorBackend(nullptr);
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  editor->LoadFromJson(int(size % 64), document);
  const QJsonDocument written = editor->ToJsonDocument();
  editor->LoadFromJson(0, written);
  (void)editor->ToJsonDocument().toJson(QJsonDocument::Compact);
  return 0;
}
