/*
 * Drives the router, delay unit, meters and link status of the mix FPGA. Router, meter and link
 * frames open with a command byte, a zero byte and a 16-bit address, high byte first, and use the
 * SPI settings from CommandPort; the delay unit goes through cFDSPDriver instead. On a tick the
 * router and link drivers send what has changed, while the meter driver reads everything: it
 * latches a processor's values, queues the requests, then collects the replies in the same order.
 */
#include "VoskerBoardDrivers.h"

#include <vector>

#include "ChannelMapper/ChannelMapper.h"
#include "ChannelMapper/ZynqChannelMapperDriver.h"
#include "PlaceholderData.h"
#include "Trace.h"

namespace {
// The drivers using this port differ in the last two flags alone: the router and link status write
// without reading, and the meters queue reads whose replies are fetched later.
cSPIMasterBase::sSPIConfig CommandPort(bool writeOnly, bool deferred) {
  return cSPIMasterBase::sSPIConfig{false, false, 48000, false, writeOnly, deferred, SPI_CS_10};
}
}  // namespace

// ---- Router

cVoskerChannelMapperDriver::cVoskerChannelMapperDriver(cSPIMasterBase* spi, cNonVolatileStorageManager& storage,
                                                       cMixerConfigurationBase& configuration, cAudioCoreEvents* audioCore,
                                                       UBYTE inputs, UBYTE zones, eExpansionModuleType moduleType,
                                                       eAEC16Mode mode)
    : cChannelMapperDriver(storage, configuration, audioCore, inputs, zones, true, moduleType, false, mode),
      mSPI(spi),
      mConfig(CommandPort(true, false)) {
  // The sequence is sent here because TickEvent does not cover it; a later change of sequence
  // needs another call.
  UpdateSequenceRAM();
}

cVoskerChannelMapperDriver::~cVoskerChannelMapperDriver() = default;

// Sends the whole sequence in one transaction: four header bytes, then two bytes per word, high
// byte first. A map of 10 words makes a 24-byte frame.
void cVoskerChannelMapperDriver::UpdateSequenceRAM() {
  if (!mSPI) return;
  const UWORD* sequence = mChannelMapper->GetSequence();
  const UWORD size = mChannelMapper->GetMapSize();
  std::vector<UBYTE> frame{SEQUENCE_COMMAND, 0x00, UBYTE(SEQUENCE_ADDRESS >> 8), UBYTE(SEQUENCE_ADDRESS)};
  for (UWORD p = 0; p < size; ++p) {
    frame.push_back(UBYTE(sequence[p] >> 8));
    frame.push_back(UBYTE(sequence[p]));
  }
  mSPI->SPITransaction(mConfig, frame.data(), ULONG(frame.size()));
}

// Common path for coefficients and map entries. Address and word go out high byte first, so word
// 0x01020304 at address 5 becomes 2D 00 00 05 01 02 03 04.
void cVoskerChannelMapperDriver::WriteWord(UWORD address, ULONG word) {
  if (!mSPI) return;
  UBYTE frame[8] = {ENTRY_COMMAND, 0x00, UBYTE(address >> 8), UBYTE(address),
                    UBYTE(word >> 24), UBYTE(word >> 16), UBYTE(word >> 8), UBYTE(word)};
  mSPI->SPITransaction(mConfig, frame, sizeof(frame));
}

void cVoskerChannelMapperDriver::WriteChannelMap(UWORD entry) {
  WriteWord(entry, cZynqChannelMapperDriver::MapWord(mChannelMapper->GetChannelMapEntry(entry)));
}

// Coefficients sit above the map entries in the same address space: index 3 is written to 0xC003.
// The cast keeps the bit pattern of a negative coefficient.
void cVoskerChannelMapperDriver::WriteCoeffRAM(UWORD index) {
  WriteWord(UWORD(COEFFICIENT_ADDRESS + index), ULONG(mChannelMapper->GetCoefficient(index)));
}

// The mapper picks out the changed items and hands them to the callbacks, which apply the same
// addressing as WriteCoeffRAM and WriteChannelMap.
void cVoskerChannelMapperDriver::TickEvent() {
  mChannelMapper->WriteChangedCoefficients(
      [this](UWORD index, SLONG coefficient) { WriteWord(UWORD(COEFFICIENT_ADDRESS + index), ULONG(coefficient)); });
  mChannelMapper->WriteChangedMapEntries([this](UWORD position, const RouterStructures::sChannelMap& entry) {
    WriteWord(position, cZynqChannelMapperDriver::MapWord(entry));
  });
}

// ---- Delay unit

// Placeholder sequences: the real ones belong to the FPGA design; the build generates them
// (every word in use, bits 47-0).
static_assert(PLACEHOLDER_DELAY_UNIT_SEQUENCE_WORDS == cFPGADelayUnit::SEQUENCE_WORDS &&
                  PLACEHOLDER_DELAY_UNIT_INIT_SEQUENCE_WORDS == cFPGADelayUnit::INIT_SEQUENCE_WORDS,
              "one word per sequence word");
// The driver is given a bare pointer to this table, so its length has to be right at compile time.
// An initialiser that is too short would compile and leave zero words at the end, hence the
// assertion on the word counts.
const std::array<ULONGLONG, cFPGADelayUnit::SEQUENCE_WORDS> cFPGADelayUnit::DELAY_UNIT_SEQUENCE = {{
#include "PlaceholderDelayUnitSequence.inc"
}};
const std::array<ULONGLONG, cFPGADelayUnit::INIT_SEQUENCE_WORDS> cFPGADelayUnit::DELAY_UNIT_INIT_SEQUENCE = {{
#include "PlaceholderDelayUnitInitSequence.inc"
}};

// Loads both programs and reads both back; a mismatch in either one repeats the whole pair, up to
// CONFIGURATION_ATTEMPTS times. Without a driver nothing is loaded and IsConfigured stays false.
cFPGADelayUnit::cFPGADelayUnit(cFDSPDriver* driver) : mDriver(driver), mConfigured(false) {
  if (!mDriver) return;
  int failed = 0;
  while (!mConfigured && failed < CONFIGURATION_ATTEMPTS) {
    mDriver->LoadDSPProgramCode(FDSP_DELAY_UNIT, DELAY_UNIT_SEQUENCE.data());
    mDriver->LoadDSPProgramCode(FDSP_DELAY_UNIT_INIT_SEQUENCE, DELAY_UNIT_INIT_SEQUENCE.data());
    const bool program = mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT, DELAY_UNIT_SEQUENCE.data());
    const bool init = mDriver->CheckDSPProgramCode(FDSP_DELAY_UNIT_INIT_SEQUENCE, DELAY_UNIT_INIT_SEQUENCE.data());
    mConfigured = program && init;
    if (!mConfigured) ++failed;
  }
  if (!mConfigured)
    ERR_TRACE("Delay control configuration failed");
  else if (failed > 1)
    ERR_TRACE("Delay control required %d configuration attempts", failed);
  const ULONG zero = 0;
  mDriver->SetDSPCommand(FDSP_DELAY_UNIT, FDSP_CONSTANTS_BASE, &zero, 1);
}

cFPGADelayUnit::~cFPGADelayUnit() = default;

// Each group of 32 channels is followed by a gap of 32 addresses: channel 31 maps to 31, channel
// 32 to 64 and channel 127 to 223.
UWORD cFPGADelayUnit::DelayAddress(UWORD channel) {
  const UBYTE c = UBYTE(channel);
  return UWORD(c + (c / 32) * 32);
}

// Rejects a bad channel or amount before anything is sent, so the previous delay stays in force.
// The channel check also keeps DelayAddress from wrapping, since that takes the channel as 8 bits.
void cFPGADelayUnit::WriteDelayAmount(UWORD channel, ULONG amount) {
  if (channel >= NUMBER_OF_DELAY_CHANNELS) {
    ERR_TRACE("ChannelNumber out of range");
    return;
  }
  if (amount > MAX_DELAY) {
    ERR_TRACE("Delay value too high");
    return;
  }
  if (mDriver) mDriver->SetDSPCommand(FDSP_DELAY_UNIT, DelayAddress(channel), &amount, 1);
}

// ---- Meters

const UWORD cMeteringDriver::INPUT_ADDRESSES[INPUT_TABLES] = {0xE100, 0xE280, 0xE500, 0xE000, 0xE080, 0xE180,
                                                              0xE300, 0xE200, 0xE480, 0xE380, 0xE400};
// Table order is the contract here: entry t fills mix array t, and both TickEvent and
// HardwareMeterOf index by it. Reordering one entry moves its meters to another array.
const UWORD cMeteringDriver::ZONE_ADDRESSES[ZONE_TABLES] = {0xE000, 0xE080, 0xE180, 0xE200, 0xE380,
                                                            0xE400, 0xE500, 0xE280, 0xE300, 0xE480};

cMeteringDriver::cMeteringDriver(const char* name, cSPIMasterBase* spi, UBYTE inputs, UBYTE zones)
    : cMeteringDriverBase(name, inputs, zones), mSPI(spi), mConfig(CommandPort(false, true)), mBuffer() {}

cMeteringDriver::~cMeteringDriver() = default;

// Value 0 occupies bytes 5 to 7 and value 1 bytes 11 to 13, high byte first.
ULONG cMeteringDriver::ReplyValue(const UBYTE* reply, int k) {
  const UBYTE* at = reply + 6 * k + 5;
  return ULONG(at[0]) << 16 | ULONG(at[1]) << 8 | at[2];
}

// Inverse of the storing done in TickEvent, so a change to either must be made in both. The index
// is reduced by the size of each section in turn until it falls inside one. With 64 channels, raw
// index 69 is input array 1, channel 5, read from 0xE105.
bool cMeteringDriver::HardwareMeterOf(int rawIndex, eFPGAProcessors& processor, UWORD& address, int& shift) {
  if (rawIndex < 0) return false;
  int at = rawIndex;
  if (at < INPUT_ARRAYS * MAX_CHANNELS) {
    const int array = at / MAX_CHANNELS;
    if (array == 0) return false;  // input table t fills array t + 1
    processor = FDSP_INPUT_PROCESSOR;
    address = UWORD(INPUT_ADDRESSES[array - 1] + at % MAX_CHANNELS);
    shift = (array == 8 || array == 9) ? 8 : 6;
    return true;
  }
  at -= INPUT_ARRAYS * MAX_CHANNELS;
  if (at < MIX_ARRAYS * MAX_CHANNELS) {
    const int array = at / MAX_CHANNELS;
    processor = FDSP_MIX_PROCESSOR;
    address = UWORD(ZONE_ADDRESSES[array] + at % MAX_CHANNELS);
    shift = (array == 8 || array == 9) ? 8 : 6;
    return true;
  }
  at -= MIX_ARRAYS * MAX_CHANNELS;
  if (at < UTILITY_WORDS) {
    processor = FDSP_MONITOR_PROCESSOR;
    address = UWORD(MONITOR_TABLE_ADDRESS + at);
    shift = 8;
    return true;
  }
  at -= UTILITY_WORDS;
  if (at < 2 * ANALYSER_WORDS) {
    const int band = at / ANALYSER_WORDS;
    const int n = at % ANALYSER_WORDS;
    processor = FDSP_MONITOR_PROCESSOR;
    // Word 17 of band 1 lies in block 1 at offset 2 + 1, which gives 0xE023.
    address = UWORD(0xE000 + 32 * (n % BAND_BLOCKS) + 2 * band + n / BAND_BLOCKS);
    shift = 6;
    return true;
  }
  return false;
}

// Write-only for this one frame, so that the latch adds no reply to the queue Reply reads from;
// the flag is put back for the requests that follow.
void cMeteringDriver::Latch(UBYTE command) {
  UBYTE frame[8] = {command, 0x00, 0xE3, 0x00, 0, 0, 0, 0};
  mConfig.mWriteOnly = true;
  mSPI->SPITransaction(mConfig, frame, sizeof(frame));
  mConfig.mWriteOnly = false;
}

// The bytes clocked in here are not used; the answer is collected later by Reply, which must be
// called with the same number of values so that the lengths agree.
void cMeteringDriver::Request(UBYTE command, UWORD address, int values) {
  const ULONG length = ULONG(6 * values + 6);
  mBuffer.fill(0);
  mBuffer[0] = command;
  mBuffer[2] = UBYTE(address >> 8);
  mBuffer[3] = UBYTE(address);
  mSPI->SPITransaction(mConfig, mBuffer.data(), length);
}

// Returns the shared buffer, so the values must be taken out before the next Request, Reply or
// tick overwrites it.
const UBYTE* cMeteringDriver::Reply(int values) {
  mBuffer.fill(0);
  mSPI->SPIDeferredRead(mConfig, mBuffer.data(), ULONG(6 * values + 6));
  return mBuffer.data();
}

// Each processor is latched before its requests, so its tables belong to one moment. Every Request
// needs exactly one Reply, in the same order; a missing or extra one would shift all later replies
// to the wrong meters.
void cMeteringDriver::TickEvent() {
  if (!mSPI) return;
  Latch(0x6D);
  for (UWORD address : INPUT_ADDRESSES) Request(0x68, address, MAX_CHANNELS);
  for (int t = 0; t < INPUT_TABLES; ++t) {
    const UBYTE* reply = Reply(MAX_CHANNELS);
    for (int k = 0; k < MAX_CHANNELS; ++k) SetInputMeter(t + 1, k, ReplyValue(reply, k));
  }
  Latch(0x8D);
  for (UWORD address : ZONE_ADDRESSES) Request(0x88, address, MAX_CHANNELS);
  for (int t = 0; t < ZONE_TABLES; ++t) {
    const UBYTE* reply = Reply(MAX_CHANNELS);
    for (int k = 0; k < MAX_CHANNELS; ++k) SetMixMeter(t, k, ReplyValue(reply, k));
  }
  Latch(0xCD);
  for (int b = 0; b < BAND_BLOCKS; ++b) Request(0xC8, UWORD(0xE000 + 32 * b), BLOCK_VALUES);
  Request(0xC8, MONITOR_TABLE_ADDRESS, BLOCK_VALUES);
  for (int b = 0; b < BAND_BLOCKS; ++b) {
    const UBYTE* reply = Reply(BLOCK_VALUES);
    // Value n of band A is word n / 16 of block n % 16; band B is word 2 + n / 16.
    for (int n = b; n < ANALYSER_WORDS; n += BAND_BLOCKS) {
      SetAnalyserMeter(0, n, ReplyValue(reply, n / BAND_BLOCKS));
      SetAnalyserMeter(1, n, ReplyValue(reply, 2 + n / BAND_BLOCKS));
    }
  }
  // The monitor table was requested after the analyser blocks, so its reply is the last one left.
  const UBYTE* reply = Reply(BLOCK_VALUES);
  for (int k = 0; k < UTILITY_WORDS; ++k) SetUtilityMeter(k, ReplyValue(reply, k));
}

// ---- High-speed link status

cMixFPGAHSLinkStatusDriver::cMixFPGAHSLinkStatusDriver(cSPIMasterBase* spi)
    : mSPI(spi), mConfig(CommandPort(true, false)) {}

cMixFPGAHSLinkStatusDriver::~cMixFPGAHSLinkStatusDriver() = default;

// With the expander and port B both present the status byte is 1 + 4 + 8, sent as E1 00 80 00 0D.
void cMixFPGAHSLinkStatusDriver::TickEvent() {
  if (!mChanged) return;
  UBYTE frame[5] = {0xE1, 0x00, 0x80, 0x00, StatusValue()};
  if (mSPI) mSPI->SPITransaction(mConfig, frame, sizeof(frame));
  mChanged = false;
}
