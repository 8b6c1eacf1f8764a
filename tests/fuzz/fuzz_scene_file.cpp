// Feeds arbitrary bytes to the scene readers: the recall-filter block as a file block and
// as a typed message. Whatever is accepted must write and read back to the same flags.
#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MessageReaderWriter.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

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
