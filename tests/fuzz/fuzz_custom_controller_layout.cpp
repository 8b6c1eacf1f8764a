// Feeds arbitrary bytes as a custom-control layout file: the layouts, prelude, root name,
// layout texts and resource lines are read as a runner copy reads them, and every
// layout's scene string is tested. Nothing may read past the file or crash.
#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CustomController/LayoutFile.h"
#include "CustomController/ReplyWorkerThread.h"
#include "Trace.h"

using namespace CustomController;

namespace {
void Quiet(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  QBuffer file;
  file.setData(reinterpret_cast<const char*>(data), int(size));
  file.open(QIODevice::ReadOnly);

  sLayoutFilePositions positions;
  const QVector<sLayoutInfo> layouts = ReadLayouts(file, &positions);
  std::set<int> wanted;
  std::set<qint32> ids;
  for (const sLayoutInfo& layout : layouts) {
    if (layout.mIndex < 0 || layout.mIndex >= layouts.size()) abort();
    wanted.insert(layout.mIndex);
    ids.insert(layout.mResourceIds.begin(), layout.mResourceIds.end());
    SceneInSceneString(layout.mScenes, UWORD(layout.mIndex), layout.mScenes);
  }
  bool ok = false;
  GetTopLevelTag(file, &ok);
  const QByteArray prelude = GetDataUpToLayouts(file);
  AddUnitIpAddressesAndRemovePasswords(prelude);
  const QByteArray texts = GetLayoutInfoFromStartOfLayouts(file, positions.mLayoutsLine, wanted);
  if (texts.size() > int(size)) abort();
  qint64 length = 0;
  const QVector<sResourceLine> lines = GetResourceSeekPositionsAndLength(file, positions.mAfterLayouts, ids, length);
  for (const sResourceLine& line : lines)
    if (line.mPosition < 0 || line.mPosition + line.mLength > qint64(size)) abort();
  if (length > qint64(size)) abort();
  ChooseLayouts(layouts, DEVICE_PHONE, "bob", 2, "Lunch");
  return 0;
}
