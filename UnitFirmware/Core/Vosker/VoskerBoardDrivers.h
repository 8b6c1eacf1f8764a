#pragma once
// The mix FPGA's router, delay unit, meters and high-speed link status on the 64-channel
// board, all reached through the command port (chip select 10). Their ticks run inside
// the unit tick, which holds the link lock.
#include <array>

#include "ChannelMapper/ChannelMap.h"
#include "ChannelMapper/ChannelMapperDriver.h"
#include "DSP/FDSPDriver.h"
#include "DSP/HardwareDriverBases.h"
#include "Metering/MeteringSources.h"

// Copies the channel mapper's tables into the router: the sequence once, then changed
// coefficients and map entries on every tick, one 8-byte transaction each.
class cVoskerChannelMapperDriver : public cChannelMapperDriver {
public:
  static constexpr UBYTE SEQUENCE_COMMAND = 0x25;
  static constexpr UBYTE ENTRY_COMMAND = 0x2D;
  static constexpr UWORD SEQUENCE_ADDRESS = 0x8000;
  static constexpr UWORD COEFFICIENT_ADDRESS = 0xC000;

  cVoskerChannelMapperDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage,
                             cMixerConfigurationBase& configuration, cAudioCoreEvents* audioCore, UBYTE inputs,
                             UBYTE zones, eExpansionModuleType moduleType, eAEC16Mode mode);
  ~cVoskerChannelMapperDriver() override;

  void TickEvent() override;
  void UpdateSequenceRAM();
  void WriteChannelMap(UWORD entry);
  void WriteCoeffRAM(UWORD index);

private:
  void WriteWord(UWORD address, ULONG word);

  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mConfig;
};

// The delay unit: its program loaded and checked at construction, delay amounts queued
// on processor 4.
class cFPGADelayUnit : public cFPGADelayUnitBase {
public:
  static constexpr int NUMBER_OF_DELAY_CHANNELS = 128;
  static constexpr ULONG MAX_DELAY = 65535;
  static constexpr int CONFIGURATION_ATTEMPTS = 5;
  static constexpr int SEQUENCE_WORDS = 1472;
  static constexpr int INIT_SEQUENCE_WORDS = 64;
  static const std::array<ULONGLONG, SEQUENCE_WORDS> DELAY_UNIT_SEQUENCE;
  static const std::array<ULONGLONG, INIT_SEQUENCE_WORDS> DELAY_UNIT_INIT_SEQUENCE;

  explicit cFPGADelayUnit(cFDSPDriver* driver);
  ~cFPGADelayUnit() override;

  void WriteDelayAmount(UWORD channel, ULONG amount) override;
  // Address of a channel's delay (the channel taken as 8 bits).
  static UWORD DelayAddress(UWORD channel);
  bool IsConfigured() const { return mConfigured; }

private:
  cFDSPDriver* mDriver;
  bool mConfigured;
};

// Latches and reads every meter of the input, mix and monitor processors once per tick
// into the base's raw store: input table t into input array t + 1, zone tables into the
// mix arrays, the monitor table into the utility words, bands A and B into analyser
// channels 0 and 1.
class cMeteringDriver : public cMeteringDriverBase {
public:
  static constexpr int INPUT_TABLES = 11;
  static constexpr int ZONE_TABLES = 10;
  static constexpr int BAND_BLOCKS = 16;
  static constexpr int BLOCK_VALUES = 8;
  static const UWORD INPUT_ADDRESSES[INPUT_TABLES];
  static const UWORD ZONE_ADDRESSES[ZONE_TABLES];
  static constexpr UWORD MONITOR_TABLE_ADDRESS = 0xE200;

  cMeteringDriver(const char* name, cSPIMasterBase* spi, UBYTE inputs, UBYTE zones);
  ~cMeteringDriver() override;

  void TickEvent() override;
  // Value k of a deferred reply (24 bits from byte 6k + 5).
  static ULONG ReplyValue(const UBYTE* reply, int k);
  // Where a value of the raw store (inputs arrays, mix arrays, utility words, analyser
  // channels in turn, 64 or 31 values each) is read from: the processor and meter
  // address, and the shift of a 16-bit level into the 24-bit meter (8 for arrays 8 and 9
  // and the utility words, 6 otherwise). False for a value no meter fills.
  static bool HardwareMeterOf(int rawIndex, eFPGAProcessors& processor, UWORD& address, int& shift);

private:
  void Latch(UBYTE command);
  void Request(UBYTE command, UWORD address, int values);
  // The reply of the oldest request not yet read, values long.
  const UBYTE* Reply(int values);

  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mConfig;
  std::array<UBYTE, 6 * 64 + 6> mBuffer;
};

// Tells the mix FPGA which high-speed links are in use: E1 00 80 00 v after a change.
class cMixFPGAHSLinkStatusDriver : public cMixFPGAHSLinkStatusDriverBase {
public:
  explicit cMixFPGAHSLinkStatusDriver(cSPIMasterBase* spi);
  ~cMixFPGAHSLinkStatusDriver() override;

  void TickEvent() override;
  UBYTE StatusValue() const { return UBYTE(1 | (mExpanderPresent ? 4 : 0) | (mPortBPresent ? 8 : 0)); }

private:
  cSPIMasterBase* mSPI;
  cSPIMasterBase::sSPIConfig mConfig;
};
