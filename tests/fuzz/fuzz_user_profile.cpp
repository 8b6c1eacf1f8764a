// Feeds arbitrary bytes to both user profile parsers: as a profile message and as the
// lines of a profile file. What either accepts must survive writing and reading again.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "UserProfile.h"
#include "VIDurMessage.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

cUserProfile ReadText(const QByteArray& bytes) {
  cUserProfile profile;
  ReadProfileFileBytes(bytes, profile);
  return profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cVIDurMessage message{VX_NET_DATA_SCALE(size)};
  if (size > 0) std::memcpy(message.GetDataBuffer(), data, size);
  bool valid = false;
  const cUserProfile unpacked = cUserProfile::UnpackVIDurMessage(message, &valid);
  if (valid) {
    cVIDurMessage again;
    cUserProfile::PackVIDurMessage(unpacked, again);
    Require(again.GetLength() <= message.GetLength());
    const cUserProfile back = cUserProfile::UnpackVIDurMessage(again, &valid);
    Require(valid && back == unpacked && std::strcmp(back.comment, unpacked.comment) == 0);
  }

  // Written once, a profile's file reads back to the same lines.
  const QByteArray first = ProfileFileBytes(ReadText(QByteArray(reinterpret_cast<const char*>(data), int(size))));
  Require(ProfileFileBytes(ReadText(first)) == first);
  return 0;
}
