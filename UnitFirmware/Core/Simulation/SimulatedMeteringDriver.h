#pragma once
// Metering driver of the simulated board: each tick it copies the simulated meter store
// into the raw store. A store value v is the meter level the hardware would report after
// the shift its array is published with, so the raw word is v shifted back up (by 8 for
// I8, I9, M8, M9 and the utility words, by 6 for the others): "Metering Sources" then
// publishes the level of v itself.
#include <atomic>

#include "Metering/MeteringSources.h"

class cSimulatedMeterStore;

class cSimulatedMeteringDriver : public cMeteringDriverBase {
public:
  cSimulatedMeteringDriver(const char* name, UBYTE inputs, UBYTE mixes, cSimulatedMeterStore* store);

  void TickEvent() override;

  // Store index of each part of the layout.
  static int InputIndex(int array, int channel) { return array * MAX_CHANNELS + channel; }
  static int MixIndex(int array, int mix) { return INPUT_ARRAYS * MAX_CHANNELS + array * MAX_CHANNELS + mix; }
  static int UtilityIndex(int word) { return (INPUT_ARRAYS + MIX_ARRAYS) * MAX_CHANNELS + word; }
  static int AnalyserIndex(int channel, int band) {
    return (INPUT_ARRAYS + MIX_ARRAYS) * MAX_CHANNELS + UTILITY_WORDS + channel * ANALYSER_WORDS + band;
  }
  ULONG GetTickCount() const { return mTicks.load(); }

private:
  cSimulatedMeterStore* mStore;
  std::atomic<ULONG> mTicks;
};
