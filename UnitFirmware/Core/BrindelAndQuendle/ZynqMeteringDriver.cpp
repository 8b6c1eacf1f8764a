/*
 * Collects the meters in one pass per tick: it toggles metering in the processors, waits briefly,
 * then copies words from the constants memories into the base class's store. The reads come after
 * the toggles and the wait. The DSP driver is not owned, and without one a tick does nothing.
 */
#include "ZynqMeteringDriver.h"

#include <chrono>
#include <thread>

#include "ZynqFDSPDriver.h"

using namespace nZynqMeterMap;

cZynqMeteringDriver::cZynqMeteringDriver(const char* name, UBYTE inputs, UBYTE zones, cZynqFDSPDriver* fdspDriver)
    : cMeteringDriverBase(name, inputs, zones), mFDSPDriver(fdspDriver) {}

void cZynqMeteringDriver::TickEvent() {
  if (!mFDSPDriver) return;
  cZynqFDSPDriver& dsp = *mFDSPDriver;
  dsp.MeteringToggle(FDSP_INPUT_PROCESSOR);
  dsp.MeteringToggle(FDSP_MIX_PROCESSOR);
  dsp.MeteringToggle(FDSP_MIX_2_PROCESSOR);
  dsp.MeteringToggle(FDSP_MONITOR_PROCESSOR);
  // Blocks the calling thread, so a tick takes at least this long.
  std::this_thread::sleep_for(std::chrono::microseconds(12));

  // Channels past MAX_CHANNELS are left unread.
  const int inputs = GetNumberOfInputs() < MAX_CHANNELS ? GetNumberOfInputs() : MAX_CHANNELS;
  const int zones = GetNumberOfMixes() < MAX_CHANNELS ? GetNumberOfMixes() : MAX_CHANNELS;
  // Input tables fill meters from 1 up; meter 0 is not written here.
  for (int n = 0; n < inputs; ++n)
    for (int t = 0; t < INPUT_TABLES; ++t)
      SetInputMeter(t + 1, n, dsp.GetMeterValue(TABLES[t].mProcessor, UWORD(TABLES[t].mBase + n)));
  for (int n = 0; n < zones; ++n)
    for (int t = 0; t < ZONE_TABLES; ++t) {
      // Zone tables follow the input tables in TABLES, hence the offset.
      const sTable& table = TABLES[INPUT_TABLES + t];
      SetMixMeter(t, n, dsp.GetMeterValue(table.mProcessor, UWORD(table.mBase + n)));
    }
  for (int n = 0; n < UTILITY_WORDS; ++n)
    SetUtilityMeter(n, dsp.GetMeterValue(MONITOR_TABLE.mProcessor, UWORD(MONITOR_TABLE.mBase + n)));
  for (int n = 0; n < BANDS; ++n) {
    const UWORD a = BandAddress(n);
    SetAnalyserMeter(0, n, dsp.GetMeterValue(FDSP_MONITOR_PROCESSOR, a));
    SetAnalyserMeter(1, n, dsp.GetMeterValue(FDSP_MONITOR_PROCESSOR, UWORD(a + BAND_B_OFFSET)));
  }
}
