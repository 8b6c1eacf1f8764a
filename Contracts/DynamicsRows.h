#pragma once
// A channel's compressor and an input's gate as clients edit them, one object per channel
// (the channel picks it); their client sides link once the channel is shown and is not a
// pair's right half.
//   "Compressor Input Channel %02d - Intermediate", "Compressor, Zone Channel %02d -
//   Intermediate" (53): 4096 threshold, 4097 soft knee, 4098 ratio (an index into the
//   ratio table), 4099 attack, 4100 release, 4102 make-up gain, 4103 enable (shown as a
//   bypass), 4104 type, the key filter from 4131
//   "Gate Input Channel %02d - Intermediate" (7): 4096 type, 4097 threshold, 4098 attack,
//   4099 hold, 4100 depth, 4101 release, 4102 enable (shown as a bypass)
//   "SCF Gate, Input Channel %02d - Intermediate" (18): the gate's key filter from 4096
//   "SC Select Compressor|Gate, ... - Intermediate" (1): 4096 the key source [kind, channel]
// A key filter of two bands from method b: b bypassed, b + 1 band pass, b + 2 band-pass
// frequency, b + 3 settings, then per kind of band parameter one method per band from
// b + 4 (band 0 the high pass, band 1 the low pass).
// The gain-reduction and key meters come from "Metering Repeater", one parameter per
// channel from the bases below.
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

// The key filter's methods from PARAMETER_BASE (the gate's filter object); the compressor
// carries the same block from its METHOD_SC_BYPASSED.
struct sKeyFilterRows {
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BYPASSED = PARAMETER_BASE,
    METHOD_BAND_PASS = PARAMETER_BASE + 1,
    METHOD_BAND_PASS_FREQUENCY = PARAMETER_BASE + 2,
    METHOD_SETTINGS = PARAMETER_BASE + 3,
    METHOD_BAND = PARAMETER_BASE + 4,  // then n per kind of band parameter
  };
  enum eBandKind { KIND_BAND = 0, KIND_GAIN, KIND_FREQUENCY, KIND_WIDTH, KIND_TYPE, KIND_Q_TYPE, KIND_BYPASS };
  static constexpr int BAND_KINDS = 7;
  // Every dynamics key filter: a high pass (band 0) and a low pass (band 1).
  static constexpr UBYTE BANDS = 2;
  static constexpr UBYTE HIGH_PASS_BAND = 0;
  static constexpr UBYTE LOW_PASS_BAND = 1;
  static constexpr VX_NET_DATA_SCALE BandMethod(int kind, UBYTE bands, UBYTE band) {
    return METHOD_BAND + VX_NET_DATA_SCALE(kind) * bands + band;
  }
  static constexpr VX_NET_DATA_SCALE NumberOfParameters(UBYTE bands) {
    return BAND_KINDS * VX_NET_DATA_SCALE(bands) + 4;
  }
  // The frequency codes a client offers.
  static constexpr SLONG HIGH_PASS_MINIMUM = 10699;  // 20 Hz
  static constexpr SLONG HIGH_PASS_MAXIMUM = 47406;  // 5 kHz
  static constexpr SLONG LOW_PASS_MINIMUM = 22611;   // 125 Hz
  static constexpr SLONG LOW_PASS_MAXIMUM = 56622;   // 20 kHz
  static constexpr SLONG BAND_PASS_MINIMUM = 16791;  // 50 Hz
  static constexpr SLONG BAND_PASS_MAXIMUM = 53226;  // 12 kHz
};

namespace nCompressorMethods {

enum eMethod : VX_NET_DATA_SCALE {
  METHOD_THRESHOLD = PARAMETER_BASE,
  METHOD_KNEE,
  METHOD_RATIO,
  METHOD_ATTACK,
  METHOD_RELEASE,
  METHOD_MAKEUP_RANGE,
  METHOD_MAKEUP,
  METHOD_ENABLE,
  METHOD_TYPE,
  METHOD_MODEL_FIRST = PARAMETER_BASE + 9,
  METHOD_MODEL_LAST = PARAMETER_BASE + 31,
  METHOD_WET = PARAMETER_BASE + 32,
  METHOD_DRY,
  METHOD_PARALLEL,
  METHOD_SC_BYPASSED,
  METHOD_SC_BAND_PASS,
  METHOD_SC_BAND_PASS_FREQUENCY,
  METHOD_SC_SETTINGS,
  METHOD_SC_BAND = PARAMETER_BASE + 39,
  METHOD_SC_GAIN = PARAMETER_BASE + 41,
  METHOD_SC_FREQUENCY = PARAMETER_BASE + 43,
  METHOD_SC_WIDTH = PARAMETER_BASE + 45,
  METHOD_SC_TYPE = PARAMETER_BASE + 47,
  METHOD_SC_Q_TYPE = PARAMETER_BASE + 49,
  METHOD_SC_BYPASS = PARAMETER_BASE + 51,
};
static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 53;
static constexpr UBYTE SIDE_CHAIN_BANDS = sKeyFilterRows::BANDS;
// The compressor carries the key filter's block from METHOD_SC_BYPASSED.
static_assert(METHOD_SC_FREQUENCY - METHOD_SC_BYPASSED ==
                  sKeyFilterRows::BandMethod(sKeyFilterRows::KIND_FREQUENCY, SIDE_CHAIN_BANDS, 0) -
                      sKeyFilterRows::METHOD_BYPASSED,
              "key filter layout");
static_assert(METHOD_SC_BYPASS - METHOD_SC_BYPASSED ==
                  sKeyFilterRows::BandMethod(sKeyFilterRows::KIND_BYPASS, SIDE_CHAIN_BANDS, 0) -
                      sKeyFilterRows::METHOD_BYPASSED,
              "key filter layout");

}  // namespace nCompressorMethods

struct sGateRows {
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_TYPE = PARAMETER_BASE,
    METHOD_THRESHOLD = PARAMETER_BASE + 1,
    METHOD_ATTACK = PARAMETER_BASE + 2,
    METHOD_HOLD = PARAMETER_BASE + 3,
    METHOD_DEPTH = PARAMETER_BASE + 4,
    METHOD_RELEASE = PARAMETER_BASE + 5,
    METHOD_ENABLE = PARAMETER_BASE + 6,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 7;
};

struct sSideChainSelectRows {
  static constexpr VX_NET_DATA_SCALE METHOD_SOURCE = PARAMETER_BASE;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 1;
  // The source: its kind (0 an input, 1 a zone) and its channel from 0.
  static constexpr VX_NET_DATA_SCALE SOURCE_BYTES = 2;
};

// "Metering Repeater": the dynamics meters, one parameter per channel from each base.
struct sDynamicsMeterRows {
  enum eBase : VX_NET_DATA_SCALE {
    INPUT_GATE_KEY = 4424,
    INPUT_COMPRESSOR_KEY = 4488,
    INPUT_GATE_REDUCTION = 4552,
    INPUT_COMPRESSOR_REDUCTION = 4616,
    ZONE_COMPRESSOR_KEY = 5256,
    ZONE_COMPRESSOR_REDUCTION = 5320,
  };
};

namespace nDynamicsRows {

constexpr sParameterRow Level(VX_NET_DATA_SCALE method, SLONG minimum, SLONG maximum) {
  return sParameterRow{method,  1, int(method), 0, 0, 0, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                       minimum, maximum, minimum, TEXT_NONE};
}
constexpr sParameterRow Flag(VX_NET_DATA_SCALE method) {
  return ParameterRow(method, 1, PARAMETER_BOOL, PARAMETER_SETTABLE);
}
constexpr sParameterRow Choice(VX_NET_DATA_SCALE method) {
  return ParameterRow(method, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE);
}
// The unit's enable, shown as a bypass.
constexpr sContractRow Bypass(VX_NET_DATA_SCALE method) { return sContractRow{"bypass", Flag(method), false, true}; }

typedef sKeyFilterRows K;

namespace C = nCompressorMethods;
// Ranges as a client offers them.
constexpr sContractRow COMPRESSOR_ROWS[] = {
    {"threshold", Level(C::METHOD_THRESHOLD, 20992, 37376)},
    {"softKnee", Flag(C::METHOD_KNEE)},
    {"ratio", Level(C::METHOD_RATIO, 0, 40)},
    {"attack", Level(C::METHOD_ATTACK, 8801, 32633)},
    {"release", Level(C::METHOD_RELEASE, 27996, 37541)},
    {"gain", Level(C::METHOD_MAKEUP, 32768, 37376)},
    Bypass(C::METHOD_ENABLE),
    {"type", Choice(C::METHOD_TYPE)},
    {"keyBypass", Flag(C::METHOD_SC_BYPASSED)},
    {"keyBandPass", Flag(C::METHOD_SC_BAND_PASS)},
    {"keyBandPassFrequency", Level(C::METHOD_SC_BAND_PASS_FREQUENCY, K::BAND_PASS_MINIMUM, K::BAND_PASS_MAXIMUM)},
    {"keyHighPassFrequency", Level(C::METHOD_SC_FREQUENCY + K::HIGH_PASS_BAND, K::HIGH_PASS_MINIMUM,
                                   K::HIGH_PASS_MAXIMUM)},
    {"keyLowPassFrequency", Level(C::METHOD_SC_FREQUENCY + K::LOW_PASS_BAND, K::LOW_PASS_MINIMUM,
                                  K::LOW_PASS_MAXIMUM)},
    {"keyHighPassType", Choice(C::METHOD_SC_TYPE + K::HIGH_PASS_BAND)},
    {"keyLowPassType", Choice(C::METHOD_SC_TYPE + K::LOW_PASS_BAND)},
};
constexpr sObjectContract INPUT_COMPRESSOR =
    LateObjectContract("inputCompressor", nObjectNames::INPUT_COMPRESSOR_INTERMEDIATE, C::NUMBER_OF_PARAMETERS,
                       COMPRESSOR_ROWS);
constexpr sObjectContract ZONE_COMPRESSOR =
    LateObjectContract("zoneCompressor", nObjectNames::ZONE_COMPRESSOR_INTERMEDIATE, C::NUMBER_OF_PARAMETERS,
                       COMPRESSOR_ROWS);

typedef sGateRows G;
constexpr sContractRow GATE_ROWS[] = {
    {"type", Choice(G::METHOD_TYPE)},
    {"threshold", Level(G::METHOD_THRESHOLD, 14336, 35840)},
    {"attack", Level(G::METHOD_ATTACK, 10123, 32633)},
    {"hold", Level(G::METHOD_HOLD, 23832, 39912)},
    {"depth", Level(G::METHOD_DEPTH, 32768, 48128)},
    {"release", Level(G::METHOD_RELEASE, 23832, 35747)},
    Bypass(G::METHOD_ENABLE),
};
constexpr sObjectContract INPUT_GATE =
    LateObjectContract("inputGate", nObjectNames::INPUT_GATE_INTERMEDIATE, G::NUMBER_OF_PARAMETERS, GATE_ROWS);

constexpr sContractRow KEY_FILTER_ROWS[] = {
    {"keyBypass", Flag(K::METHOD_BYPASSED)},
    {"keyBandPass", Flag(K::METHOD_BAND_PASS)},
    {"keyBandPassFrequency", Level(K::METHOD_BAND_PASS_FREQUENCY, K::BAND_PASS_MINIMUM, K::BAND_PASS_MAXIMUM)},
    {"keyHighPassFrequency", Level(K::BandMethod(K::KIND_FREQUENCY, K::BANDS, K::HIGH_PASS_BAND), K::HIGH_PASS_MINIMUM,
                                   K::HIGH_PASS_MAXIMUM)},
    {"keyLowPassFrequency", Level(K::BandMethod(K::KIND_FREQUENCY, K::BANDS, K::LOW_PASS_BAND), K::LOW_PASS_MINIMUM,
                                  K::LOW_PASS_MAXIMUM)},
    {"keyHighPassType", Choice(K::BandMethod(K::KIND_TYPE, K::BANDS, K::HIGH_PASS_BAND))},
    {"keyLowPassType", Choice(K::BandMethod(K::KIND_TYPE, K::BANDS, K::LOW_PASS_BAND))},
};
constexpr sObjectContract INPUT_GATE_KEY_FILTER =
    LateObjectContract("inputGateKeyFilter", nObjectNames::INPUT_GATE_SIDE_CHAIN_FILTER_INTERMEDIATE,
                       sKeyFilterRows::NumberOfParameters(sKeyFilterRows::BANDS), KEY_FILTER_ROWS);

// The key source: a record of exactly two bytes.
constexpr sContractRow SOURCE_ROWS[] = {
    {"source",
     sParameterRow{sSideChainSelectRows::METHOD_SOURCE, 1, int(sSideChainSelectRows::METHOD_SOURCE), 0, 0, 0,
                   sSideChainSelectRows::SOURCE_BYTES, PARAMETER_BYTES, PARAMETER_SETTABLE},
     false, false, int(sSideChainSelectRows::SOURCE_BYTES)},
};
constexpr sObjectContract INPUT_COMPRESSOR_SOURCE =
    LateObjectContract("inputCompressorSource", nObjectNames::INPUT_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE,
                       sSideChainSelectRows::NUMBER_OF_PARAMETERS, SOURCE_ROWS);
constexpr sObjectContract ZONE_COMPRESSOR_SOURCE =
    LateObjectContract("zoneCompressorSource", nObjectNames::ZONE_COMPRESSOR_SIDE_CHAIN_SELECT_INTERMEDIATE,
                       sSideChainSelectRows::NUMBER_OF_PARAMETERS, SOURCE_ROWS);
constexpr sObjectContract INPUT_GATE_SOURCE =
    LateObjectContract("inputGateSource", nObjectNames::INPUT_GATE_SIDE_CHAIN_SELECT_INTERMEDIATE,
                       sSideChainSelectRows::NUMBER_OF_PARAMETERS, SOURCE_ROWS);

}  // namespace nDynamicsRows
