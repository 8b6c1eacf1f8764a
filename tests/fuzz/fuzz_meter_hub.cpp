// The meter hub's reader of a unit's level arrays: a lookup of up to 640 elements fed
// arbitrary arrays, each with an element count of its own. Whatever arrives, an element
// the payload holds takes its level above the floor, its shown level moves towards it by
// at most one step and its peak is at least the level; the other elements stay as they
// were.
#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "MeterHub.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "fuzz_meter_hub";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  cFuzzInput input(data, size);
  const int elements = input.Word() % 641;
  cMeterHubLookup lookup(elements);
  std::vector<sMeterHubElement> before(static_cast<size_t>(elements));
  for (int round = 0; round < 16 && !input.Empty(); ++round) {
    const int count = int(input.Word()) - 100;  // negative counts too
    const std::vector<UBYTE> payload = input.Record();
    for (int i = 0; i < elements; ++i) {
      const QPair<GAIN, GAIN> shown = lookup.GetLevelAndPeak(i);
      before[size_t(i)].mDisplayed = shown.first;
      before[size_t(i)].mPeak = shown.second;
      before[size_t(i)].mLevel = lookup.GetRawLevel(i);
    }
    lookup.ProcessLevels(payload.empty() ? nullptr : payload.data(), VX_NET_DATA_SCALE(payload.size()), count);
    const int read = std::max(0, std::min({count, int(payload.size() / 2), elements}));
    for (int i = 0; i < elements; ++i) {
      const QPair<GAIN, GAIN> shown = lookup.GetLevelAndPeak(i);
      const GAIN level = lookup.GetRawLevel(i);
      const sMeterHubElement& old = before[size_t(i)];
      if (i >= read) {
        if (shown.first != old.mDisplayed || shown.second != old.mPeak || level != old.mLevel) abort();
        continue;
      }
      const int sent = SWORD(UWORD(payload[size_t(2 * i)] << 8 | payload[size_t(2 * i + 1)]));
      if (level != std::max(sent, int(cMeterHubLookup::FLOOR))) abort();
      const int step = int(shown.first) - int(old.mDisplayed);
      if (step > cMeterHubLookup::ATTACK_STEP || step < cMeterHubLookup::DECAY_STEP) abort();
      if ((step > 0 && shown.first > level) || (step < 0 && shown.first < level)) abort();
      if (shown.second < level) abort();
    }
    QCoreApplication::sendPostedEvents();
  }
  QCoreApplication::sendPostedEvents();
  return 0;
}
