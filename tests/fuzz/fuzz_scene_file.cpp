// Feeds arbitrary bytes to the scene readers: a scene file, the recall-filter block as a
// file block and as a typed message, a header message, bulk header entries and a data
// chunk. What is read must write and read back the same, and reads stay in the input.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MessageReaderWriter.h"
#include "UnitScene.h"
#include "UnitSceneSafesOrRecallFilter.h"
#include "VIDurMessage.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

bool SameFlags(const cUnitSceneSafesOrRecallFilter& a, const cUnitSceneSafesOrRecallFilter& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

void FilterBlockRoundTrips(const cUnitSceneSafesOrRecallFilter& filter) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  out << filter;
  Require(out.data().size() == cUnitSceneSafesOrRecallFilter::NUMBER_OF_FLAGS + 2);
  QByteArray bytes = out.data();
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> back(new cUnitSceneSafesOrRecallFilter());
  back->Clear();
  in >> *back;
  Require(SameFlags(filter, *back));
}

QByteArray SceneBytes(const cScene& scene) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  out << scene;
  return out.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

  // Scene file: whatever it read, the scene writes a file that reads back to itself.
  {
    std::unique_ptr<cUnitScene> scene(new cUnitScene());
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    file >> *scene;
    Require(scene->mData.len <= cSceneData::MAXIMUM_LENGTH);
    ULONG offset;
    scene->FindObjectInScene("Parametric EQ, Zone 01", offset);
    Require(offset <= scene->mData.len);
    QByteArray written = SceneBytes(*scene);
    Require(written.size() == int(33610 + scene->mData.len));
    std::unique_ptr<cUnitScene> back(new cUnitScene());
    QBuffer again(&written);
    again.open(QIODevice::ReadOnly);
    again >> *back;
    Require(back->mHeader == scene->mHeader && SceneBytes(*back) == written);
  }

  // Header message, bulk entries and a data chunk.
  {
    cVIDurMessage message{VX_NET_DATA_SCALE(size)};
    if (size > 0) std::memcpy(message.GetDataBuffer(), data, size);
    cSceneHeader header;
    if (header.UnpackVIDurMessage(message)) {
      cVIDurMessage again;
      header.CreateVIDurMessage(again);
      cSceneHeader back;
      Require(back.UnpackVIDurMessage(again) && back == header);
    }
    sMessageReader reader(message);
    for (int n = 0; n < 600 && header.UnpackBulkVIDurMessage(reader); ++n) Require(reader.Cursor() <= size);
    std::unique_ptr<cSceneData> scene(new cSceneData());
    ULONG position = size > 2 ? ULONG(data[0]) << 12 : 0;
    const ULONG before = position;
    if (scene->UnpackVIDurMessage(message, position, 70000)) Require(position == before + size && position <= 70000);
  }

  // File block.
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> filter(new cUnitSceneSafesOrRecallFilter());
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  device >> *filter;
  Require(device.pos() <= qint64(size));
  FilterBlockRoundTrips(*filter);

  // Typed message.
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  if (size > 0) std::memcpy(message.GetDataBuffer(), data, size);
  sMessageReader reader(message);
  std::unique_ptr<cUnitSceneSafesOrRecallFilter> typed(new cUnitSceneSafesOrRecallFilter());
  if (typed->GetSceneSafesOrRecallFilterFromVIDurMessage(reader)) {
    Require(reader.Cursor() <= message.GetLength());
    cVIDurMessage again;
    {
      sMessageWriter writer(again);
      typed->AddSceneSafesOrRecallFilterToVIDurMessage(writer);
    }
    sMessageReader againReader(again);
    std::unique_ptr<cUnitSceneSafesOrRecallFilter> back(new cUnitSceneSafesOrRecallFilter());
    Require(back->GetSceneSafesOrRecallFilterFromVIDurMessage(againReader) && SameFlags(*typed, *back));
  }
  return 0;
}
