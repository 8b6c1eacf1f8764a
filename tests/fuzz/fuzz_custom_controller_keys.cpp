// Feeds arbitrary request keys from custom-control runners to the key translation, on a
// configuration taken from the input's first bytes. Whatever the key: a valid answer has
// entries with object names, an invalid one ends with the single empty entry and holds
// at most the colour entry before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CustomController/RequestKeyMapping.h"
#include "FuzzInput.h"
#include "Trace.h"

using namespace CustomController;

namespace {
void Quiet(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetTraceSink(&Quiet, nullptr), true);
  (void)quiet;
  if (size < 6) return 0;
  cMixerConfiguration configuration(64, 64);
  configuration.SetZonesInUse(UBYTE(data[0] % 65));
  for (UBYTE pair = 0; pair < 32; ++pair) {
    configuration.SetInputPairStereo(pair, (data[1 + pair / 8] >> (pair % 8)) & 1);
    configuration.SetZonePairStereo(pair, (data[1 + pair / 8] >> ((pair + 3) % 8)) & 1);
  }
  configuration.SetXOverWays(UBYTE(data[5] % 64), UBYTE(data[5] % 5));
  tInputSources sources;
  for (UWORD i = 0; i < UWORD(data[5] % 65); ++i)
    sources.push_back({AudioSource(eAudioSourceType(i % 10), UWORD(i * 3)), ULONG(i % 4)});
  sKeyMappingState state;
  state.mConfiguration = &configuration;
  state.mSceneNamesObject = "Custom Controller Scene Names";
  state.mMeterDescriptions = 14;
  state.mAMMChannels = data[4];
  state.mInputSources = &sources;
  state.mSourceSelectors = 64;
  state.mOwnAnalogueInputs = 12;
  const QString key = QString::fromUtf8(reinterpret_cast<const char*>(data + 6), int(size - 6));
  UWORD status = 1;
  tNameParameterList list;
  MapRequestKey(key, status, list, state);
  if (list.isEmpty()) abort();
  if (status == 0) {
    for (const auto& entry : list)
      if (entry.first.isEmpty()) abort();
  } else {
    if (status != 1 || list.size() > 2 || !list.back().first.isEmpty() || list.back().second != 0) abort();
  }
  CheckForUnchangedParamUpdate(key.toUtf8(), configuration, configuration);
  return 0;
}
