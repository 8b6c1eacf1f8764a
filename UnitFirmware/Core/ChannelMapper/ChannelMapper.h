#pragma once
// What the channel strips, input stages and boards know of the unit's channel mapper:
// the audio sources of the router, the socket bases and the mapper's look-up.
#include <cstring>
#include <vector>

#include "Expansion/ExpansionModuleTypes.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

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
// Entry i of a source table in battery-backed storage (which need not be aligned).
inline sAudioSource ReadStoredSource(const UBYTE* table, unsigned i) {
  sAudioSource source;
  std::memcpy(&source, table + i * sizeof(sAudioSource), sizeof(source));
  return source;
}
inline void WriteStoredSource(UBYTE* table, unsigned i, const sAudioSource& source) {
  std::memcpy(table + i * sizeof(sAudioSource), &source, sizeof(source));
}
inline bool operator==(const sAudioSource& a, const sAudioSource& b) {
  return a.mSourceType == b.mSourceType && a.mSourceNumber == b.mSourceNumber;
}
inline bool operator!=(const sAudioSource& a, const sAudioSource& b) { return !(a == b); }

enum eAudioChannelType : ULONG {
  AUDIO_CHANNEL_INPUT = 0,
  AUDIO_CHANNEL_MIX = 1,
};


class cDigitalInput;
class cDigitalOutput;

// "Channel Mapper": 10 parameters (4096-4105), the input and zone counts and the input
// channel sources.
class cChannelMapperBase : public cParameterObject {
public:
  static const char* const OBJECT_NAME;  // "Channel Mapper"
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 10;

  cChannelMapperBase(UBYTE inputs, UBYTE zones, const cParameterTable& table)
      : cParameterObject(OBJECT_NAME, NUMBER_OF_PARAMETERS, table), mNumberOfInputs(inputs), mNumberOfZones(zones) {}

  // The source of one input channel; none for a channel at or above the input count.
  sAudioSource GetInputChannelSource(UBYTE channel) const {
    if (channel >= mNumberOfInputs || !mInputChannelSources) return AudioSource(AUDIO_SOURCE_NONE, 0);
    return ReadStoredSource(mInputChannelSources, channel);
  }
  // A copy of every input channel's source.
  std::vector<sAudioSource> GetInputChannelSources() const {
    std::vector<sAudioSource> sources;
    for (UBYTE c = 0; c < mNumberOfInputs; ++c) sources.push_back(GetInputChannelSource(c));
    return sources;
  }
  UBYTE GetNumberOfInputs() const { return mNumberOfInputs; }
  UBYTE GetNumberOfZones() const { return mNumberOfZones; }

protected:
  UBYTE mNumberOfInputs;
  UBYTE mNumberOfZones;
  // Filled by the derived class (battery-backed).
  UBYTE* mInputChannelSources = nullptr;
};
