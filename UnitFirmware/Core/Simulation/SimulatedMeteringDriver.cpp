/*
 * On each tick, takes the values of the simulated meter store and writes them, shifted up, through
 * the base class's setters. The header's index functions define the store's order: input arrays,
 * mix arrays, utility words, then two analyser channels.
 */
#include "SimulatedMeteringDriver.h"

#include <vector>

#include "SimulatedBoardDrivers.h"

static_assert(cSimulatedMeterStore::RAW_METER_WORDS ==
                  (cMeteringDriverBase::INPUT_ARRAYS + cMeteringDriverBase::MIX_ARRAYS) *
                          cMeteringDriverBase::MAX_CHANNELS +
                      cMeteringDriverBase::UTILITY_WORDS + 2 * cMeteringDriverBase::ANALYSER_WORDS,
              "the simulated store holds the whole raw store");

cSimulatedMeteringDriver::cSimulatedMeteringDriver(const char* name, UBYTE inputs, UBYTE mixes,
                                                   cSimulatedMeterStore* store)
    : cMeteringDriverBase(name, inputs, mixes), mStore(store), mTicks(0) {}

void cSimulatedMeteringDriver::TickEvent() {
  // Counted before the store check, so the tick count advances even without a store.
  ++mTicks;
  if (!mStore) return;
  // Fetched once, so all meters of a tick come from the same copy.
  const std::vector<UWORD> values = mStore->GetValues();
  for (int a = 0; a < INPUT_ARRAYS; ++a) {
    // A store value of 3 becomes 768 in array 8 but 192 in array 0.
    const int shift = (a == 8 || a == 9) ? 8 : 6;
    for (int i = 0; i < MAX_CHANNELS; ++i) SetInputMeter(a, i, ULONG(values[size_t(InputIndex(a, i))]) << shift);
  }
  for (int a = 0; a < MIX_ARRAYS; ++a) {
    const int shift = (a == 8 || a == 9) ? 8 : 6;
    for (int k = 0; k < MAX_CHANNELS; ++k) SetMixMeter(a, k, ULONG(values[size_t(MixIndex(a, k))]) << shift);
  }
  for (int u = 0; u < UTILITY_WORDS; ++u) SetUtilityMeter(u, ULONG(values[size_t(UtilityIndex(u))]) << 8);
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < ANALYSER_WORDS; ++b)
      SetAnalyserMeter(c, b, ULONG(values[size_t(AnalyserIndex(c, b))]) << 6);
}
