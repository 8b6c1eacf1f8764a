// Feeds arbitrary bytes to the reader of a simulated board's profile file: whatever it
// holds, every value stays in its range and a profile that is not an object changes
// nothing.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "SimulatedBoardProfile.h"

namespace {
void Require(bool condition) {
  if (!condition) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sSimulatedBoardProfile defaults = sSimulatedBoardProfile::Defaults(ZMX_64_VOSKER, 1);
  sSimulatedBoardProfile profile = defaults;
  const bool applied = profile.Apply(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  Require(profile.mControllerVersion.size() <= 12);
  Require(profile.mTemperatureRaw <= 4095);
  Require(profile.mVideoTransferMs <= 10000);
  for (UWORD raw : profile.mSensors) Require(raw <= 4095);
  if (!applied) {
    Require(profile.mBoardId == defaults.mBoardId && profile.mMissingDevices.empty());
    Require(profile.mControllerVersion == defaults.mControllerVersion);
  }
  return 0;
}
