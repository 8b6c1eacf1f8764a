// Feeds arbitrary bytes to the simulated 64-channel board controller as if the unit had
// written them to its link: frames are taken by their length field, every command with
// its payload checks. Whatever arrives, the controller keeps serving: a version request
// after the input is answered with the version text (a stalled profile is not used).
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SimulatedVoskerBoard.h"

namespace {
void Require(bool condition) {
  if (!condition) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir directory;
  cSimulatedDSPRecord record(64, 64, 64);
  cSimulatedSPIMaster spi;
  cSimulatedVoskerBoard board(sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1), &record, &spi,
                              directory.path() + "/");
  board.TakeInput(data, size);
  // An unfinished frame is completed by padding, then the stream is in step again.
  const UBYTE padding[2048] = {};
  std::vector<UBYTE> replies;
  for (int i = 0; i < 4; ++i) {
    const UBYTE version[] = {0x00, 0x03, 0x01};
    board.TakeInput(padding, sizeof(padding));
    replies = board.TakeInput(version, sizeof(version));
    if (!replies.empty()) break;
  }
  Require(replies.size() >= 12 && std::memcmp(replies.data() + replies.size() - 12, "Version 1.3", 12) == 0);
  return 0;
}
