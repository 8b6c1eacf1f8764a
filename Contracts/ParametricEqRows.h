#pragma once
// The parametric EQ as clients edit it: the band types with the names clients show, the
// frequency codes, and the parameters of its intermediate ("Parametric EQ, ... -
// Intermediate"). For n bands (8 in every use: methods 4096 to 4157):
//
//   4096 band message (29 bytes)       4097 all bands (28 n + 1)   4098 EQ bypass, DSP side
//   4099 EQ bypass, client side        4100 unused                 4101 allow full range (n = 4 only)
//   4102 + b        gain (UWORD gain code, +-15 dB)
//   4102 + n + b    frequency (UWORD code)        4102 + 2n + b  Q (UWORD, Q * 256)
//   4102 + 3n + b   type (UBYTE)                  4102 + 4n + b  frequency range (informed)
//   4102 + 5n + b   Q range (informed)            4102 + 6n + b  band bypass (UBYTE)
// A range is 5 bytes: lower UWORD, upper UWORD, UBYTE 0.
#include <QObject>

#include "Conversions.h"
#include "ObjectNames.h"
#include "ParameterObject.h"
#include "UnitObjectContract.h"

namespace nPEQ {
Q_NAMESPACE

// Filter types of a parametric band (values are stored and sent: fixed). The parametric EQ
// uses 0 to 16, the crossover also 19 and 20, the allpass 21 and 22.
enum eParametricEqType {
  PEQ_BELL = 0,
  PEQ_BELL_CONSTANT_Q = 1,
  PEQ_LFSHELF = 2,
  PEQ_HFSHELF = 3,
  PEQ_LPASS_BUTT_12 = 4,
  PEQ_LPASS_BUTT_18 = 5,
  PEQ_LPASS_BUTT_24 = 6,
  PEQ_LPASS_LWR_12 = 7,
  PEQ_LPASS_LWR_24 = 8,
  PEQ_LPASS_1ST_ORDER = 9,
  PEQ_HPASS_BUTT_12 = 10,
  PEQ_HPASS_BUTT_18 = 11,
  PEQ_HPASS_BUTT_24 = 12,
  PEQ_HPASS_LWR_12 = 13,
  PEQ_HPASS_LWR_24 = 14,
  PEQ_HPASS_1ST_ORDER = 15,
  PEQ_NOTCH = 16,
  PEQ_LOW_CONTOUR = 17,
  PEQ_HIGH_CONTOUR = 18,
  PEQ_LPASS_BUTT_48 = 19,
  PEQ_HPASS_BUTT_48 = 20,
  PEQ_ALLPASS_1ST_ORDER = 21,
  PEQ_ALLPASS_2ND_ORDER = 22,
};
Q_ENUM_NS(eParametricEqType)

// A type a client offers, with the name it shows (English; clients translate it).
constexpr int OFFERED_TYPES = 7;
// The slopes a high-pass and a low-pass filter offer, in the order offered.
constexpr eParametricEqType HIGH_PASS_TYPES[OFFERED_TYPES] = {PEQ_HPASS_BUTT_12, PEQ_HPASS_BUTT_18, PEQ_HPASS_BUTT_24,
                                                              PEQ_HPASS_BUTT_48, PEQ_HPASS_LWR_12,  PEQ_HPASS_LWR_24,
                                                              PEQ_HPASS_1ST_ORDER};
constexpr eParametricEqType LOW_PASS_TYPES[OFFERED_TYPES] = {PEQ_LPASS_BUTT_12, PEQ_LPASS_BUTT_18, PEQ_LPASS_BUTT_24,
                                                             PEQ_LPASS_BUTT_48, PEQ_LPASS_LWR_12,  PEQ_LPASS_LWR_24,
                                                             PEQ_LPASS_1ST_ORDER};

}  // namespace nPEQ

namespace nParametricEQ {

static constexpr UBYTE MAX_BANDS = 8;
static constexpr int WORDS = 5;
static constexpr VX_NET_DATA_SCALE BAND_RECORD_LENGTH = 28;
static constexpr VX_NET_DATA_SCALE BAND_MESSAGE_LENGTH = 1 + BAND_RECORD_LENGTH;
inline VX_NET_DATA_SCALE AllBandsLength(UBYTE bands) { return VX_NET_DATA_SCALE(bands) * BAND_RECORD_LENGTH + 1; }
static constexpr VX_NET_DATA_SCALE RANGE_LENGTH = 5;

// Frequency codes (f = 4 * 2^(code / 4608)); they are the codes the tables hold, not what
// FreqToUWORD gives for the round figure.
enum eFrequencyCode : UWORD {
  CODE_20_HZ = 10699,
  CODE_50_HZ = 16791,
  CODE_63_HZ = 18327,
  CODE_100_HZ = 21398,
  CODE_200_HZ = 26007,
  CODE_400_HZ = 30615,
  CODE_800_HZ = 35223,
  CODE_1_KHZ = 36707,
  CODE_1600_HZ = 39831,
  CODE_2500_HZ = 42798,
  CODE_4_KHZ = 45922,
  CODE_5_KHZ = 47406,
  CODE_7_KHZ = 49643,
  CODE_8_KHZ = 50530,
  CODE_10_KHZ = 52014,
  CODE_20_KHZ = 56622,
};

// Q words (Q * 256).
static constexpr UWORD DEFAULT_Q_WORD = 512;  // Q 2.0
// What a bell's Q is at least computed with (Q 0.5).
static constexpr UWORD MIN_BELL_Q_WORD = 128;

}  // namespace nParametricEQ

// The intermediate's methods and kinds.
struct sParametricEqMethods {
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_BAND = 4096,
    METHOD_ALL_BANDS = 4097,
    METHOD_DSP_BYPASS = 4098,
    METHOD_BYPASS = 4099,
    METHOD_UNUSED = 4100,
    METHOD_FULL_RANGE = 4101,
    METHOD_GAIN = 4102,  // first band's; then frequency, Q, type, ranges, bypass, n each
  };
  // Row kinds of the per-band parameters, in method order.
  enum eBandKind {
    KIND_GAIN = 0,
    KIND_FREQUENCY,
    KIND_Q,
    KIND_TYPE,
    KIND_FREQUENCY_RANGE,
    KIND_Q_RANGE,
    KIND_BAND_BYPASS,
    BAND_KINDS
  };
  static constexpr GAIN MAX_GAIN = 3840;  // +-15 dB
  static constexpr UWORD GAIN_MINIMUM = 0x8000 - MAX_GAIN;
  static constexpr UWORD GAIN_MAXIMUM = 0x8000 + MAX_GAIN;
  static constexpr UWORD Q_RANGE_LOW = 128;
  static constexpr UWORD Q_RANGE_HIGH = 3072;
  static constexpr UWORD NOTCH_Q_RANGE_HIGH = 896;
  static constexpr UWORD WIDTH_Q_RANGE_HIGH = 3968;

  // The band count of the EQ of every channel, zone and crossover way.
  static constexpr UBYTE BANDS = 8;
  static constexpr UBYTE UsableBands(UBYTE bands) {
    return bands < 1 ? 1 : bands > nParametricEQ::MAX_BANDS ? nParametricEQ::MAX_BANDS : bands;
  }
  static constexpr VX_NET_DATA_SCALE NumberOfParameters(UBYTE bands) {
    return 7 * VX_NET_DATA_SCALE(UsableBands(bands)) + 6;
  }
  // The method of a per-band parameter of an EQ of bands bands.
  static constexpr VX_NET_DATA_SCALE BandMethod(eBandKind kind, UBYTE bands, UBYTE band) {
    return METHOD_GAIN + VX_NET_DATA_SCALE(kind) * UsableBands(bands) + band;
  }
};

// The intermediate's rows for an EQ of bands bands (1 to 8).
struct sParametricEqIntermediateRows : tBuiltParameterRows<12> {
  explicit sParametricEqIntermediateRows(UBYTE bands);
};

namespace nParametricEqRows {

// A per-band row of the eight-band intermediate of every channel, zone and crossover way.
constexpr sParameterRow BandRow(sParametricEqMethods::eBandKind kind, VX_NET_DATA_SCALE payload,
                                eParameterDomain domain, UBYTE flags, SLONG minimum = 0, SLONG maximum = 0,
                                SLONG fallback = 0, eParameterText text = TEXT_NONE) {
  typedef sParametricEqMethods M;
  return sParameterRow{M::BandMethod(kind, M::BANDS, 0), M::BANDS, int(kind), 0, 0, 0, payload, domain, flags,
                       minimum, maximum, fallback, UBYTE(text)};
}

// The rows a client edits, a band's by the band; a band's frequency and Q follow its ranges.
constexpr sContractRow INTERMEDIATE_ROWS[] = {
    SwitchContractRow("bypass",
                      ParameterRow(sParametricEqMethods::METHOD_BYPASS, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)),
    {"gain", BandRow(sParametricEqMethods::KIND_GAIN, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                     sParametricEqMethods::GAIN_MINIMUM, sParametricEqMethods::GAIN_MAXIMUM, 0x8000, TEXT_GAIN_DB)},
    {"frequency", BandRow(sParametricEqMethods::KIND_FREQUENCY, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                          nParametricEQ::CODE_20_HZ, nParametricEQ::CODE_20_KHZ, 0, TEXT_FREQUENCY_HZ)},
    {"q", BandRow(sParametricEqMethods::KIND_Q, 2, PARAMETER_UWORD, PARAMETER_SETTABLE,
                  sParametricEqMethods::Q_RANGE_LOW, sParametricEqMethods::Q_RANGE_HIGH, nParametricEQ::DEFAULT_Q_WORD,
                  TEXT_Q)},
    // Any type byte goes out; the unit refuses one beyond PEQ_NOTCH.
    {"type", BandRow(sParametricEqMethods::KIND_TYPE, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE)},
    RangeContractRow("frequencyRange", BandRow(sParametricEqMethods::KIND_FREQUENCY_RANGE, nParametricEQ::RANGE_LENGTH,
                                               PARAMETER_BYTES, PARAMETER_SETTABLE)),
    RangeContractRow("qRange",
                     BandRow(sParametricEqMethods::KIND_Q_RANGE, nParametricEQ::RANGE_LENGTH, PARAMETER_BYTES, 0)),
    SwitchContractRow("bandBypass",
                      BandRow(sParametricEqMethods::KIND_BAND_BYPASS, 1, PARAMETER_UBYTE, PARAMETER_SETTABLE, 0, 1, 0)),
};
// Named as an input's; a zone's, its second's and a crossover way's take the same rows.
constexpr sObjectContract INTERMEDIATE =
    ObjectContract("parametricEq", nObjectNames::INPUT_PEQ_INTERMEDIATE,
                   sParametricEqMethods::NumberOfParameters(sParametricEqMethods::BANDS), INTERMEDIATE_ROWS);

}  // namespace nParametricEqRows
