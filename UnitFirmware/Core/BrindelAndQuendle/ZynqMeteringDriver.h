#pragma once
// Metering driver of the 32/16-channel unit: every tick it toggles metering in the four
// audio processors and reads every meter from their constants memories into the raw
// store. Table t of the tables below goes to input array t + 1 (tables 0-10, array 0
// stays 0), mix array t - 11 (tables 11-20), the utility words (monitor table) and
// analyser channels 0 and 1 (band tables A and B).
#include "DSP/FDSPDriver.h"
#include "Metering/MeteringSources.h"

class cZynqFDSPDriver;

class cZynqMeteringDriver : public cMeteringDriverBase {
public:
  static const int INPUT_TABLES = 11;
  static const int ZONE_TABLES = 10;
  static const int BANDS = 31;

  struct sTable {
    eFPGAProcessors mProcessor;
    UWORD mBase;
  };
  // Tables 0-10 (inputs) then 11-20 (zones); entry n is at base + n.
  static const sTable TABLES[INPUT_TABLES + ZONE_TABLES];
  static const sTable MONITOR_TABLE;
  // Meter address of band table A's entry n; band table B's is 4 above.
  static UWORD BandAddress(int n) { return UWORD(0xE000 + (n % 8) * 32 + n / 8); }
  static const UWORD BAND_B_OFFSET = 4;

  cZynqMeteringDriver(const char* name, UBYTE inputs, UBYTE zones, cZynqFDSPDriver* fdspDriver);

  void TickEvent() override;

private:
  cZynqFDSPDriver* mFDSPDriver;
};
