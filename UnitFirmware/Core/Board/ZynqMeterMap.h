#pragma once
// Where the 32/16-channel board's audio processors keep their meters (constants memory),
// as its metering driver reads them and the board model serves them. Table t goes to
// input array t + 1 (tables 0-10, array 0 stays 0), mix array t - 11 (tables 11-20); the
// monitor table holds the utility words, band tables A and B analyser channels 0 and 1.
#include "DSP/FDSPDriver.h"

namespace nZynqMeterMap {

constexpr int INPUT_TABLES = 11;
constexpr int ZONE_TABLES = 10;
constexpr int BANDS = 31;

struct sTable {
  eFPGAProcessors mProcessor;
  UWORD mBase;
};
// Tables 0-10 (inputs) then 11-20 (zones); entry n is at base + n.
constexpr sTable TABLES[INPUT_TABLES + ZONE_TABLES] = {
    {FDSP_INPUT_PROCESSOR, 0xE080}, {FDSP_INPUT_PROCESSOR, 0xE140}, {FDSP_INPUT_PROCESSOR, 0xE280},
    {FDSP_INPUT_PROCESSOR, 0xE000}, {FDSP_INPUT_PROCESSOR, 0xE040}, {FDSP_INPUT_PROCESSOR, 0xE0C0},
    {FDSP_INPUT_PROCESSOR, 0xE180}, {FDSP_INPUT_PROCESSOR, 0xE100}, {FDSP_INPUT_PROCESSOR, 0xE240},
    {FDSP_INPUT_PROCESSOR, 0xE1C0}, {FDSP_INPUT_PROCESSOR, 0xE200}, {FDSP_MIX_PROCESSOR, 0xE000},
    {FDSP_MIX_PROCESSOR, 0xE040},   {FDSP_MIX_PROCESSOR, 0xE0C0},   {FDSP_MIX_PROCESSOR, 0xE100},
    {FDSP_MIX_2_PROCESSOR, 0xE080}, {FDSP_MIX_2_PROCESSOR, 0xE0C0}, {FDSP_MIX_2_PROCESSOR, 0xE140},
    {FDSP_MIX_2_PROCESSOR, 0xE000}, {FDSP_MIX_2_PROCESSOR, 0xE040}, {FDSP_MIX_2_PROCESSOR, 0xE100},
};
constexpr sTable MONITOR_TABLE = {FDSP_MONITOR_PROCESSOR, 0xE100};
// Meter address of band table A's entry n; band table B's is BAND_B_OFFSET above.
constexpr UWORD BandAddress(int n) { return UWORD(0xE000 + (n % 8) * 32 + n / 8); }
constexpr UWORD BAND_B_OFFSET = 4;

}  // namespace nZynqMeterMap
