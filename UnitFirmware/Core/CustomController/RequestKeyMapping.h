#pragma once
// The request keys of custom-control runners ("mute/ip/3", "zmxxplevel/ip/0/zone/5", ...)
// translated to the network objects and parameters that implement them on the unit's
// present configuration. Pure: the same key and state give the same answer.
#include <QVector>
#include <QPair>
#include <QString>
#include <vector>

#include "ChannelMapper/ChannelMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"

namespace CustomController {

typedef QVector<QPair<QString, ULONG>> tNameParameterList;

// The patched source of one input channel and the kind of socket behind it (2 for the
// unit's own analogue inputs; preamp keys accept 2 and 3).
struct sInputSource {
  sAudioSource mSource;
  ULONG mSocketType;
  bool operator==(const sInputSource& other) const {
    return mSource.mSourceType == other.mSource.mSourceType && mSource.mSourceNumber == other.mSource.mSourceNumber &&
           mSocketType == other.mSocketType;
  }
  bool operator!=(const sInputSource& other) const { return !(*this == other); }
};
typedef std::vector<sInputSource> tInputSources;

// What a translation reads besides the key.
struct sKeyMappingState {
  const cMixerConfigurationBase* mConfiguration = nullptr;
  QString mSceneNamesObject;
  size_t mMeterDescriptions = 0;
  UBYTE mAMMChannels = 8;
  const tInputSources* mInputSources = nullptr;
  UBYTE mSourceSelectors = 0;
  UBYTE mOwnAnalogueInputs = 0;
};

// Status 0 and the list for a valid key; status 1 and one entry (empty name, 0) for an
// invalid one ("channellevel" may have added its colour entry before it). The caller
// presets the status to 1.
void MapRequestKey(const QString& key, UWORD& status, tNameParameterList& list, const sKeyMappingState& state);
// The same for a key in UTF-8, as recorded.
void MapRequestKey(const QByteArray& key, UWORD& status, tNameParameterList& list, const sKeyMappingState& state);
void MapRequestKey(const char* key, size_t length, UWORD& status, tNameParameterList& list,
                   const sKeyMappingState& state);

// A part of 1 to 5 decimal digits as its value; -1 for anything else.
int ToPositiveInt(const char* text, size_t length);

// An unchanged answer that runners must still be sent again: an EQ key whose stereo or
// crossover layout changed.
bool CheckForUnchangedParamUpdate(const QByteArray& key, const cMixerConfigurationBase& oldConfiguration,
                                  const cMixerConfigurationBase& newConfiguration);

}  // namespace CustomController
