#pragma once
// The parameters of the unit's three mixers, as the unit declares them and clients address
// them: "Mixer" (inputs to zones), "Mix Mixer" (zones to zones) and "Expander Return Mixer"
// (expander returns to zones).
//
// Each has a send matrix of rows by MAX_MIXES columns: for kind k (crosspoint gain, level,
// crossfade time, mute, on) the methods from xpointBase + k x spacing, spacing methods each
// (row r, column c at + r x MAX_MIXES + c). Levels carry the gain code (0 = off, 0x8000 =
// 0 dB); a client's fader offers FADER_MINIMUM (off) to FADER_MAXIMUM.
#include <array>
#include <cstddef>

#include "ObjectNames.h"
#include "ParameterObject.h"

namespace nMixer {

// Columns of every send matrix, rows of the widest.
constexpr int MAX_MIXES = 64;

// What the indices of the mixers' parameters count (unnamed ones are never out of range).
enum eDimension : UBYTE { DIMENSION_MIX = 1, DIMENSION_INPUT = 2 };

// The rows of a send matrix in method order; a mixer's own kinds follow SEND_KINDS.
enum eSendKind { KIND_XPOINT, KIND_LEVEL, KIND_TIME, KIND_MUTE, KIND_ON, SEND_KINDS };

// A level fader of a client: -60 dB, the bottom meaning off, to +10 dB.
constexpr UWORD FADER_MINIMUM = 0x4400;
constexpr UWORD FADER_MAXIMUM = 0x8A00;
constexpr UWORD LEVEL_0_DB = 0x8000;

// A send matrix of rows x MAX_MIXES columns: the field of kind k from xpointBase + k * spacing,
// spacing (rows x MAX_MIXES) methods each.
struct sSendMatrix {
  VX_NET_DATA_SCALE mXpointBase;
  VX_NET_DATA_SCALE mSpacing;
  UBYTE mRowDimension;
  UBYTE mXpointFlags;  // crosspoint gains: read-only (0) or settable
};

constexpr sParameterRow SendRow(const sSendMatrix& matrix, int kind) {
  const bool flag = kind == KIND_MUTE || kind == KIND_ON;
  const bool level = kind == KIND_LEVEL;
  return sParameterRow{matrix.mXpointBase + VX_NET_DATA_SCALE(kind) * matrix.mSpacing,
                       matrix.mSpacing,
                       kind,
                       VX_NET_DATA_SCALE(MAX_MIXES),
                       matrix.mRowDimension,
                       DIMENSION_MIX,
                       VX_NET_DATA_SCALE(flag ? 1 : 2),
                       flag ? PARAMETER_BOOL : PARAMETER_UWORD,
                       UBYTE(kind == KIND_XPOINT ? matrix.mXpointFlags : PARAMETER_SETTABLE | PARAMETER_RECALLABLE),
                       level ? SLONG(FADER_MINIMUM) : 0,
                       level ? SLONG(FADER_MAXIMUM) : flag ? 1 : 0,
                       0,
                       UBYTE(level ? TEXT_GAIN_DB : flag ? TEXT_NONE : kind == KIND_TIME ? TEXT_TIME : TEXT_GAIN_DB)};
}

// A mixer's table: its send matrix, then its own rows.
template <size_t N>
constexpr std::array<sParameterRow, SEND_KINDS + N> ParameterRows(const sSendMatrix& matrix,
                                                                  const sParameterRow (&own)[N]) {
  std::array<sParameterRow, SEND_KINDS + N> rows{};
  for (int kind = 0; kind < SEND_KINDS; ++kind) rows[size_t(kind)] = SendRow(matrix, kind);
  for (size_t k = 0; k < N; ++k) rows[SEND_KINDS + k] = own[k];
  return rows;
}

constexpr std::array<sParameterRow, SEND_KINDS> ParameterRows(const sSendMatrix& matrix) {
  std::array<sParameterRow, SEND_KINDS> rows{};
  for (int kind = 0; kind < SEND_KINDS; ++kind) rows[size_t(kind)] = SendRow(matrix, kind);
  return rows;
}

}  // namespace nMixer

// "Mixer": i input, z zone, g control group.
struct sMixerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::MIXER;
  static constexpr int MAX_INPUTS = 64;
  static constexpr int MAX_ZONES = 64;
  static constexpr int NUMBER_OF_GROUPS = 32;

  enum eParameter : VX_NET_DATA_SCALE {
    XPOINT_GAIN = 0x1000,       // + 64i + z, gain code (a message writes it straight to the DSP)
    SEND_LEVEL = 0x2000,        // + 64i + z
    SEND_TIME = 0x3000,         // crossfade time
    SEND_MUTE = 0x4000,
    SEND_ON = 0x5000,
    TOTAL_SEND_GAIN = 0x6000,   // read only
    INPUT_GAIN = 0x7000,        // + i
    INPUT_TIME = 0x7040,
    INPUT_MUTE = 0x7080,
    TOTAL_INPUT_GAIN = 0x70C0,  // read only
    ZONE_GAIN = 0x7100,         // + z
    ZONE_POLARITY = 0x7140,
    ZONE_TIME = 0x7180,
    ZONE_MUTE = 0x71C0,
    TOTAL_ZONE_GAIN = 0x7200,   // read only
    ZONE_BALANCE = 0x7240,      // UWORD, low byte 0..74
    GROUP_GAIN = 0x7280,        // + g
    GROUP_TIME = 0x72A0,
    GROUP_MUTE = 0x72C0,
    INPUT_IN_GROUP = 0x72E0,    // + 32i + g
    ZONE_IN_GROUP = 0x7AE0,     // + 32z + g
    XPOINT_GROUPS = 0x82E0,     // + 64i + z: 32 bytes, byte g set when in group g
    LAST_PARAMETER = 0x92E0,    // the whole group matrix in run-length records, at a sync only
    NUMBER_OF_PARAMETERS = 33505,
  };

  // The kinds of its own rows, after those of its send matrix.
  enum eKind {
    K_TOTAL_SEND = nMixer::SEND_KINDS,
    K_INPUT_GAIN,
    K_INPUT_TIME,
    K_INPUT_MUTE,
    K_TOTAL_INPUT,
    K_ZONE_GAIN,
    K_ZONE_POLARITY,
    K_ZONE_TIME,
    K_ZONE_MUTE,
    K_TOTAL_ZONE,
    K_ZONE_BALANCE,
    K_GROUP_GAIN,
    K_GROUP_TIME,
    K_GROUP_MUTE,
    K_INPUT_IN_GROUP,
    K_ZONE_IN_GROUP,
    K_XPOINT_GROUPS,
    K_LAST,
  };

  // Methods of one input's, zone's or crosspoint's entry.
  static constexpr VX_NET_DATA_SCALE Send(eParameter field, int input, int zone) {
    return VX_NET_DATA_SCALE(field) + VX_NET_DATA_SCALE(input * MAX_ZONES + zone);
  }
  static constexpr VX_NET_DATA_SCALE Of(eParameter field, int index) {
    return VX_NET_DATA_SCALE(field) + VX_NET_DATA_SCALE(index);
  }
  static constexpr VX_NET_DATA_SCALE InGroup(eParameter field, int index, int group) {
    return VX_NET_DATA_SCALE(field) + VX_NET_DATA_SCALE(index * NUMBER_OF_GROUPS + group);
  }
};

namespace nMixerRows {

constexpr UBYTE ZONE = nMixer::DIMENSION_MIX;
constexpr UBYTE INPUT = nMixer::DIMENSION_INPUT;
constexpr UBYTE SET = PARAMETER_SETTABLE;
constexpr UBYTE RECALL = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
constexpr SLONG FADER_MINIMUM = nMixer::FADER_MINIMUM;
constexpr SLONG FADER_MAXIMUM = nMixer::FADER_MAXIMUM;
typedef sMixerRows M;

// Groups are never out of range: their rows hold exactly NUMBER_OF_GROUPS.
constexpr sParameterRow MIXER_OWN_ROWS[] = {
    {M::TOTAL_SEND_GAIN, 4096, M::K_TOTAL_SEND, 64, INPUT, ZONE, 0, PARAMETER_UWORD, 0, 0, 0xFFFF, 0, TEXT_GAIN_DB},
    {M::INPUT_GAIN, 64, M::K_INPUT_GAIN, 0, INPUT, 0, 2, PARAMETER_UWORD, RECALL, FADER_MINIMUM, FADER_MAXIMUM,
     nMixer::LEVEL_0_DB, TEXT_GAIN_DB},
    {M::INPUT_TIME, 64, M::K_INPUT_TIME, 0, INPUT, 0, 2, PARAMETER_UWORD, RECALL, 0, 0xFFFF, 0, TEXT_TIME},
    {M::INPUT_MUTE, 64, M::K_INPUT_MUTE, 0, INPUT, 0, 1, PARAMETER_BOOL, RECALL, 0, 1, 0, TEXT_NONE},
    {M::TOTAL_INPUT_GAIN, 64, M::K_TOTAL_INPUT, 0, INPUT, 0, 0, PARAMETER_UWORD, 0, 0, 0xFFFF, 0, TEXT_GAIN_DB},
    {M::ZONE_GAIN, 64, M::K_ZONE_GAIN, 0, ZONE, 0, 2, PARAMETER_UWORD, RECALL, FADER_MINIMUM, FADER_MAXIMUM,
     nMixer::LEVEL_0_DB, TEXT_GAIN_DB},
    {M::ZONE_POLARITY, 64, M::K_ZONE_POLARITY, 0, ZONE, 0, 1, PARAMETER_BOOL, SET, 0, 1, 0, TEXT_NONE},
    {M::ZONE_TIME, 64, M::K_ZONE_TIME, 0, ZONE, 0, 2, PARAMETER_UWORD, RECALL, 0, 0xFFFF, 0, TEXT_TIME},
    {M::ZONE_MUTE, 64, M::K_ZONE_MUTE, 0, ZONE, 0, 1, PARAMETER_BOOL, RECALL, 0, 1, 0, TEXT_NONE},
    {M::TOTAL_ZONE_GAIN, 64, M::K_TOTAL_ZONE, 0, ZONE, 0, 0, PARAMETER_UWORD, 0, 0, 0xFFFF, 0, TEXT_GAIN_DB},
    {M::ZONE_BALANCE, 64, M::K_ZONE_BALANCE, 0, ZONE, 0, 2, PARAMETER_UWORD, RECALL, 0, 74, 37, TEXT_NONE},
    {M::GROUP_GAIN, 32, M::K_GROUP_GAIN, 0, 0, 0, 2, PARAMETER_UWORD, RECALL, FADER_MINIMUM, FADER_MAXIMUM,
     nMixer::LEVEL_0_DB, TEXT_GAIN_DB},
    {M::GROUP_TIME, 32, M::K_GROUP_TIME, 0, 0, 0, 2, PARAMETER_UWORD, RECALL, 0, 0xFFFF, 0, TEXT_TIME},
    {M::GROUP_MUTE, 32, M::K_GROUP_MUTE, 0, 0, 0, 1, PARAMETER_BOOL, RECALL, 0, 1, 0, TEXT_NONE},
    {M::INPUT_IN_GROUP, 2048, M::K_INPUT_IN_GROUP, 32, INPUT, 0, 1, PARAMETER_BOOL, RECALL, 0, 1, 0, TEXT_NONE},
    {M::ZONE_IN_GROUP, 2048, M::K_ZONE_IN_GROUP, 32, ZONE, 0, 1, PARAMETER_BOOL, RECALL, 0, 1, 0, TEXT_NONE},
    {M::XPOINT_GROUPS, 4096, M::K_XPOINT_GROUPS, 64, INPUT, ZONE, M::NUMBER_OF_GROUPS, PARAMETER_BYTES, RECALL},
    {M::LAST_PARAMETER, 1, M::K_LAST, 0, 0, 0, 0, PARAMETER_BYTES, PARAMETER_NO_SYNC},
};
// A crosspoint gain set by a message goes straight to the DSP.
constexpr auto MIXER_ROWS = nMixer::ParameterRows({M::XPOINT_GAIN, 0x1000, INPUT, SET}, MIXER_OWN_ROWS);
static_assert(MIXER_ROWS[nMixer::KIND_ON].mBase == M::SEND_ON, "send matrix of the Mixer");

}  // namespace nMixerRows

// "Mix Mixer": f source zone, t destination zone.
struct sMixMixerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::MIX_MIXER;
  static constexpr int MAX_MIXES = nMixer::MAX_MIXES;
  enum eParameter : VX_NET_DATA_SCALE {
    XPOINT_GAIN = 0x1000,
    SEND_LEVEL = 0x2000,
    SEND_TIME = 0x3000,
    SEND_MUTE = 0x4000,
    SEND_ON = 0x5000,
    COMBINING = 0x6000,  // + z: combined, then the zone whose mix it takes (two UBYTEs)
    NUMBER_OF_PARAMETERS = 20544,
  };
  enum eKind { K_COMBINING = nMixer::SEND_KINDS };
  static constexpr VX_NET_DATA_SCALE Send(eParameter field, int from, int to) {
    return VX_NET_DATA_SCALE(field) + VX_NET_DATA_SCALE(from * MAX_MIXES + to);
  }
};

namespace nMixerRows {

constexpr sParameterRow MIX_MIXER_OWN_ROWS[] = {
    {sMixMixerRows::COMBINING, sMixMixerRows::MAX_MIXES, sMixMixerRows::K_COMBINING, 0, 0, 0, 0, PARAMETER_BYTES, 0},
};
constexpr auto MIX_MIXER_ROWS =
    nMixer::ParameterRows({sMixMixerRows::XPOINT_GAIN, 0x1000, nMixer::DIMENSION_MIX, 0}, MIX_MIXER_OWN_ROWS);
static_assert(MIX_MIXER_ROWS[nMixer::KIND_ON].mBase == sMixMixerRows::SEND_ON, "send matrix of the Mix Mixer");

}  // namespace nMixerRows

// "Expander Return Mixer": r expander return, z zone.
struct sExpanderReturnMixerRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::EXPANDER_RETURN_MIXER;
  static constexpr int NUMBER_OF_RETURNS = 32;
  static constexpr int MAX_MIXES = nMixer::MAX_MIXES;
  enum eParameter : VX_NET_DATA_SCALE {
    XPOINT_GAIN = 0x1000,
    SEND_LEVEL = 0x1800,
    SEND_TIME = 0x2000,
    SEND_MUTE = 0x2800,
    SEND_ON = 0x3000,
    PARAMETERS_END = 0x3800,
    NUMBER_OF_PARAMETERS = 10240,
  };
  static constexpr VX_NET_DATA_SCALE Send(eParameter field, int ret, int zone) {
    return VX_NET_DATA_SCALE(field) + VX_NET_DATA_SCALE(ret * MAX_MIXES + zone);
  }
};

namespace nMixerRows {

// Rows of returns, never out of range: each field holds exactly NUMBER_OF_RETURNS rows.
constexpr auto EXPANDER_RETURN_MIXER_ROWS = nMixer::ParameterRows({sExpanderReturnMixerRows::XPOINT_GAIN, 0x800, 0, 0});
static_assert(EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_ON].mBase == sExpanderReturnMixerRows::SEND_ON &&
                  EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_ON].mBase +
                          EXPANDER_RETURN_MIXER_ROWS[nMixer::KIND_ON].mCount ==
                      sExpanderReturnMixerRows::PARAMETERS_END,
              "send matrix of the Expander Return Mixer");

}  // namespace nMixerRows
