// A receiving file transfer fed arbitrary messages: records of the input become the
// header and body messages in turn. Whatever arrives, at most one regular file appears,
// directly in the receiving folder.
#include <QDir>
#include <cstdlib>
#include <memory>

#include "FuzzInput.h"
#include "VIDurFileTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cFuzzInput input(data, size);
  const QString path = FuzzFolder("transfer");
  if (path.isEmpty()) abort();
  const QDir folder(path);
  {
    std::unique_ptr<cVIDurFileTransfer> transfer(cVIDurFileTransfer::Construct());
    transfer->SetMaximumFileSize(1 << 20);
    for (int i = 0; i < 64 && !input.Empty() && !transfer->IsFinished(); ++i) {
      const std::vector<UBYTE> bytes = input.Record();
      cVIDurMessage message(VX_NET_DATA_SCALE(bytes.size()));
      SetPayload(message, bytes);
      transfer->UnpackMessage(message, folder);
    }
  }
  const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (entries.size() > 1) abort();
  for (const QFileInfo& entry : entries) {
    if (!entry.isFile() || entry.isSymLink()) abort();
    QFile::remove(entry.absoluteFilePath());
  }
  return 0;
}
