/*
 * Turns raw hardware meter words into levels and publishes them in blocks. A driver object owns
 * the store of raw words and creates the publishing object, which keeps a plain pointer back to
 * it. On each tick, if publishing is enabled, the blocks that have takers are filled one after
 * another into a single reused message and sent. A separate function maps a meter type and channel
 * to a parameter number.
 */
#include "MeteringSources.h"

#include "DynamicsRows.h"
#include "MeterLevelLookup.h"
#include "Expansion/AECController.h"
#include "Syscall.h"
#include "Trace.h"

// Adds the channel to the first parameter of the meter's row, so type 2 with channel 3 gives 4168
// + 3 = 4171. The channel is not range-checked: neighbouring rows such as 4104 and 4168 lie 64
// apart, so the caller must keep it below 64. Types 11 and 13 share a row, as do 16 and 17.
UWORD GetMeteringParameter(eMeterType type, UBYTE channel) {
  UWORD base;
  switch (type) {
    case METERING_POINT_1: base = 4104; break;
    case METERING_POINT_2: base = 4168; break;
    case METERING_POINT_3: base = 4232; break;
    case METERING_POINT_4: base = 4296; break;
    case METERING_POINT_5: base = sDynamicsMeterRows::INPUT_GATE_KEY; break;
    case METERING_POINT_6: base = sDynamicsMeterRows::INPUT_COMPRESSOR_KEY; break;
    case METERING_POINT_7: base = sDynamicsMeterRows::INPUT_GATE_REDUCTION; break;
    case METERING_POINT_8: base = sDynamicsMeterRows::INPUT_COMPRESSOR_REDUCTION; break;
    case METERING_POINT_9: base = 4744; break;
    case METERING_POINT_10: base = 4808; break;
    case METERING_POINT_11:
    case METERING_POINT_13: base = 5000; break;
    case METERING_POINT_12: base = 4936; break;
    case METERING_POINT_14: base = 5064; break;
    case METERING_POINT_15: base = 5192; break;
    case METERING_POINT_16:
    case METERING_POINT_17: base = sDynamicsMeterRows::ZONE_COMPRESSOR_REDUCTION; break;
    case METERING_POINT_18: base = 5128; break;
    case METERING_POINT_19: base = 5448; break;
    case METERING_POINT_20: base = 4680; break;
    default:
      ERR_TRACE("Unknown MeteringPoint = %d", int(type));
      return 0;
  }
  return UWORD(base + channel);
}

// --- cMeteringSources

namespace {
// The blocks are the object's own: only publishing can be switched.
const sParameterRow SOURCES_PARAMETERS[] = {
    ParameterRow(cMeteringSources::ENABLE, 1, PARAMETER_BOOL, PARAMETER_SETTABLE),
};
const cParameterTable SOURCES_TABLE(SOURCES_PARAMETERS);
}  // namespace

// Channel counts are cut to 64, the width of the store. The message capacity is set once for the
// largest block: a mix block of 64 mixes takes 20 * 64 = 1280 bytes, more than the 640 of the
// first input block.
cMeteringSources::cMeteringSources(const char* name, cMeteringDriverBase* driver, UBYTE inputs, UBYTE mixes)
    : cParameterObject(name, NUMBER_OF_PARAMETERS, SOURCES_TABLE, true),
      mDriver(driver),
      mInputs(inputs > cMeteringDriverBase::MAX_CHANNELS ? UBYTE(cMeteringDriverBase::MAX_CHANNELS) : inputs),
      mMixes(mixes > cMeteringDriverBase::MAX_CHANNELS ? UBYTE(cMeteringDriverBase::MAX_CHANNELS) : mixes),
      mEnabled(true) {
  mMeterMessage.mConnectionId = LOCAL_CONNECTION_ID;
  mMeterMessage.SetMinCapacity(VX_NET_DATA_SCALE(20 * cMeteringDriverBase::MAX_CHANNELS));
}

// The parameter is not examined because ENABLE is the only row in the table given to the base
// class.
cParameterObject::eSetResult cMeteringSources::SetParameter(const sParameter&, const sParameterValue& value,
                                                            cVIDurMessage&, eParameterOrigin) {
  mEnabled = value.Flag();
  return PARAMETER_HANDLED;
}

void cMeteringSources::ActionTick() {
  if (mEnabled) GetMeters();
}

// Raw words are shifted down to the 15 bits the lookup takes. With >> 6, a raw word from 2097152
// (2^21) up reads as 0 dB and one below 128 falls on entry 0, GAIN_OFF; with >> 8, full scale
// starts at 2^23. All blocks share one message, so each must be sent before the next is filled.
// GetInformList takes an offset from PARAMETER_BASE, InformOwnValue the full number.
void cMeteringSources::GetMeters() {
  if (!mDriver) return;
  const cMeterLevelTodBConvertLookup& lookup = gMeterTodBLookup;
  cVIDurMessage& m = mMeterMessage;
  const cMeteringDriverBase& d = *mDriver;

  // Nothing is converted for a block nobody takes.
  if (GetInformList(INPUT_BLOCK_1 - PARAMETER_BASE)) {
    m.SetLength(VX_NET_DATA_SCALE(10 * mInputs));
    VX_NET_DATA_SCALE offset = 0;
    // Ten bytes per input, starting at array 1: I2 of input 3 lands at 3 * 10 + 2 = 32.
    for (int i = 0; i < mInputs; ++i) {
      for (int a = 1; a <= 5; ++a, offset += 2)
        m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetInputMeter(a, i) >> 6), offset);
    }
    InformOwnValue(m, INPUT_BLOCK_1);
  }
  if (GetInformList(INPUT_BLOCK_2 - PARAMETER_BASE)) {
    m.SetLength(VX_NET_DATA_SCALE(8 * mInputs));
    VX_NET_DATA_SCALE offset = 0;
    for (int i = 0; i < mInputs; ++i) {
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetInputMeter(6, i) >> 6), offset);
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetInputMeter(7, i) >> 6), offset + 2);
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetInputMeter(8, i) >> 8), offset + 4);
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetInputMeter(9, i) >> 8), offset + 6);
      offset += 8;
    }
    InformOwnValue(m, INPUT_BLOCK_2);
  }
  if (GetInformList(MIX_BLOCK - PARAMETER_BASE)) {
    m.SetLength(VX_NET_DATA_SCALE(20 * mMixes));
    VX_NET_DATA_SCALE offset = 0;
    for (int k = 0; k < mMixes; ++k) {
      for (int a = 0; a < 8; ++a, offset += 2)
        m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetMixMeter(a, k) >> 6), offset);
      // The loop above has moved the offset 16 bytes on; these two words complete the 20 bytes of
      // a mix.
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetMixMeter(8, k) >> 8), offset);
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetMixMeter(9, k) >> 8), offset + 2);
      offset += 4;
    }
    InformOwnValue(m, MIX_BLOCK);
  }
  if (GetInformList(MONITOR_BLOCK - PARAMETER_BASE)) {
    m.SetLength(MONITOR_BLOCK_LENGTH);
    VX_NET_DATA_SCALE offset = 0;
    // 8 utility words and 2 * 31 analyser words of two bytes each make up the 140 bytes.
    for (int u = 0; u < cMeteringDriverBase::UTILITY_WORDS; ++u, offset += 2)
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetUtilityMeter(u) >> 8), offset);
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < cMeteringDriverBase::ANALYSER_WORDS; ++b, offset += 2)
        m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetAnalyserMeter(c, b) >> 6), offset);
    InformOwnValue(m, MONITOR_BLOCK);
  }
  if (d.GetAECController() && GetInformList(AEC_BLOCK - PARAMETER_BASE)) {
    m.SetLength(AEC_BLOCK_LENGTH);
    for (int w = 0; w < cMeteringDriverBase::AEC_METER_WORDS; ++w)
      m.SetDataBufferSWORD(lookup.GetdBFromMeter(d.GetMeterAECWord(w) >> 8), VX_NET_DATA_SCALE(2 * w));
    InformOwnValue(m, AEC_BLOCK);
  }
}

// --- cMeteringDriverBase

cMeteringDriverBase::cMeteringDriverBase(const char* name, UBYTE inputs, UBYTE mixes)
    : mInputs(inputs), mMixes(mixes), mAECController(nullptr) {
  // The atomics are given a value explicitly, so a tick before the first hardware reading
  // publishes GAIN_OFF rather than indeterminate words.
  for (auto& array : mInputMeters)
    for (auto& word : array) word.store(0, std::memory_order_relaxed);
  for (auto& array : mMixMeters)
    for (auto& word : array) word.store(0, std::memory_order_relaxed);
  for (auto& word : mUtilityMeters) word.store(0, std::memory_order_relaxed);
  for (auto& array : mAnalyserMeters)
    for (auto& word : array) word.store(0, std::memory_order_relaxed);
  mMeteringSources.reset(new cMeteringSources(name, this, inputs, mixes));
}

// The publishing object reads the store through its pointer, and the meter arrays are declared
// after it, so they would be destroyed first. Resetting it here ends it while the store still
// exists.
cMeteringDriverBase::~cMeteringDriverBase() { mMeteringSources.reset(); }

ULONG cMeteringDriverBase::GetMeterAECWord(int word) const {
  return mAECController ? mAECController->GetMeterWord(word) : 0;
}
