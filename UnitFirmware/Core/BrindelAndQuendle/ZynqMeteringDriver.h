#pragma once
// Metering driver of the 32/16-channel unit: every tick it toggles metering in the four
// audio processors and reads every meter from their constants memories (Board/ZynqMeterMap.h)
// into the raw store.
#include "Board/ZynqMeterMap.h"
#include "DSP/FDSPDriver.h"
#include "Metering/MeteringSources.h"

class cZynqFDSPDriver;

class cZynqMeteringDriver : public cMeteringDriverBase {
public:
  static UWORD BandAddress(int n) { return nZynqMeterMap::BandAddress(n); }

  cZynqMeteringDriver(const char* name, UBYTE inputs, UBYTE zones, cZynqFDSPDriver* fdspDriver);

  void TickEvent() override;

private:
  cZynqFDSPDriver* mFDSPDriver;
};
