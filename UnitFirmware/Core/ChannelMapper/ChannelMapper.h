#pragma once
// What the channel strips, input stages and boards know of the unit's channel mapper:
// the audio sources of the router, the socket bases and the mapper's look-up.
#include <cstring>
#include <vector>

#include "ChannelMapperRows.h"
#include "Expansion/ExpansionModuleTypes.h"
#include "ParameterObject.h"
#include "VIDurTypes.h"

// Entry i of a source table in battery-backed storage (which need not be aligned).
inline sAudioSource ReadStoredSource(const UBYTE* table, unsigned i) {
  sAudioSource source;
  std::memcpy(&source, table + i * sizeof(sAudioSource), sizeof(source));
  return source;
}
inline void WriteStoredSource(UBYTE* table, unsigned i, const sAudioSource& source) {
  std::memcpy(table + i * sizeof(sAudioSource), &source, sizeof(source));
}

class cDigitalInput;
class cDigitalOutput;

// "Channel Mapper": 10 parameters (4096-4105), the input and zone counts and the input
// channel sources.
class cChannelMapperBase : public cParameterObject, public sChannelMapperRows {
public:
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
