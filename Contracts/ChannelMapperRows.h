#pragma once
// The unit's "Channel Mapper" as clients see it: the audio sources of its router and its
// ten tables of sources, one parameter each. A table travels as one 3-byte entry per
// patch point (source type, then the number big-endian); a shorter message patches the
// entries it holds.
#include "ObjectNames.h"
#include "ParameterObject.h"

// One source of the router, as the user picks it.
enum eAudioSourceType : ULONG {
  AUDIO_SOURCE_UNIT_ANALOGUE = 0,
  AUDIO_SOURCE_NONE = 1,
  AUDIO_SOURCE_MIXER_OUTPUT = 2,
  AUDIO_SOURCE_DIRECT_OUTPUT = 3,
  AUDIO_SOURCE_SERIAL_IO = 4,
  AUDIO_SOURCE_MONITOR_SIG_GEN = 5,
  AUDIO_SOURCE_EXPANDER_AEC = 6,
  AUDIO_SOURCE_PORT_B = 7,
  AUDIO_SOURCE_EXPANSION_PORT = 8,  // the built-in Orvix port
  AUDIO_SOURCE_ZONE_OUTPUT = 9,
  AUDIO_SOURCE_XOVER_WAY = 10,      // 256 x zone + way
  AUDIO_SOURCE_LISTEN = 11,
  AUDIO_SOURCE_INSERT_SEND_1 = 12,
  AUDIO_SOURCE_INSERT_SEND_2 = 13,
  AUDIO_SOURCE_ZONE_INSERT_SEND = 14,
  AUDIO_SOURCE_FPGA_SIG_GEN = 15,
  AUDIO_SOURCE_POST_PROCESSING = 16,
  AUDIO_SOURCE_EXPANDER_FBA = 17,
  AUDIO_SOURCE_NOT_IMPLEMENTED = 18,
};

// 8 bytes in memory and in battery-backed storage; 3 on the wire.
struct sAudioSource {
  eAudioSourceType mSourceType;
  UWORD mSourceNumber;
  UWORD mPad;
};
static_assert(sizeof(sAudioSource) == 8, "a stored source is 8 bytes");

inline sAudioSource AudioSource(eAudioSourceType type, UWORD number) { return sAudioSource{type, number, 0}; }
inline bool operator==(const sAudioSource& a, const sAudioSource& b) {
  return a.mSourceType == b.mSourceType && a.mSourceNumber == b.mSourceNumber;
}
inline bool operator!=(const sAudioSource& a, const sAudioSource& b) { return !(a == b); }

enum eAudioChannelType : ULONG {
  AUDIO_CHANNEL_INPUT = 0,
  AUDIO_CHANNEL_MIX = 1,
};

struct sChannelMapperRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::CHANNEL_MAPPER;
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 10;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_INPUT_SOURCES = 4096,
    METHOD_INSERT_RETURN_1 = 4097,
    METHOD_INSERT_RETURN_2 = 4098,
    METHOD_ZONE_INSERT_RETURNS = 4099,
    METHOD_LOCAL_OUTPUTS = 4100,
    METHOD_SERIAL_IO_OUTPUTS = 4101,
    METHOD_PORT_B_OUTPUTS = 4102,
    METHOD_ORVIX_OUTPUTS = 4103,
    METHOD_EXPANDER_AEC = 4104,
    METHOD_EXPANDER_FBA = 4105,
  };
  static constexpr UWORD WIRE_SOURCE_BYTES = 3;

  static sAudioSource FromWire(const UBYTE* wire) {
    return AudioSource(eAudioSourceType(wire[0]), UWORD(wire[1] << 8 | wire[2]));
  }
  static void ToWire(const sAudioSource& source, UBYTE* wire) {
    wire[0] = UBYTE(source.mSourceType);
    wire[1] = UBYTE(source.mSourceNumber >> 8);
    wire[2] = UBYTE(source.mSourceNumber);
  }
};

namespace nChannelMapperRows {

constexpr UBYTE TABLE_FLAGS = PARAMETER_SETTABLE | PARAMETER_RECALLABLE;
typedef sChannelMapperRows C;
// One row per table.
constexpr sParameterRow ROWS[] = {
    ParameterRow(C::METHOD_INPUT_SOURCES, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_INSERT_RETURN_1, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_INSERT_RETURN_2, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_ZONE_INSERT_RETURNS, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_LOCAL_OUTPUTS, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_SERIAL_IO_OUTPUTS, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_PORT_B_OUTPUTS, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_ORVIX_OUTPUTS, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_EXPANDER_AEC, 3, PARAMETER_BYTES, TABLE_FLAGS),
    ParameterRow(C::METHOD_EXPANDER_FBA, 3, PARAMETER_BYTES, TABLE_FLAGS),
};

}  // namespace nChannelMapperRows
