#pragma once
// "Playback Manager" as clients address it: methods for track uploads and deletions,
// parameters from 4096 (track list, split mono, channel state, disk usage, scene track,
// play and state requests, track download, uploads keeping their track numbers, new
// tracks).
#include "ObjectNames.h"
#include "UnitObjectContract.h"

struct sPlaybackRows {
  static constexpr const char* OBJECT_NAME = nObjectNames::PLAYBACK_MANAGER;
  enum eMethod : VX_NET_DATA_SCALE {
    METHOD_NEW_TRACK_BODY = NON_PARAMETER_BASE,
    METHOD_DELETE_TRACK = NON_PARAMETER_BASE + 1,
    METHOD_DELETE_ALL_TRACKS = NON_PARAMETER_BASE + 2,
    METHOD_TRACK_LIST = PARAMETER_BASE,
    METHOD_SPLIT_MONO,
    METHOD_CHANNEL_STATE,
    METHOD_DISK_USAGE,
    METHOD_SCENE_TRACK,
    METHOD_PLAY,
    METHOD_PLAYBACK_STATE,
    METHOD_DOWNLOAD,
    METHOD_UPLOAD_BODY,
    METHOD_UPLOAD_START,
    METHOD_NEW_TRACK_START,
  };
  static constexpr VX_NET_DATA_SCALE NUMBER_OF_PARAMETERS = 11;
};

namespace nPlaybackRows {

constexpr sContractRow ROWS[] = {
    {"splitMono", ParameterRow(sPlaybackRows::METHOD_SPLIT_MONO, 1, PARAMETER_BOOL, PARAMETER_SETTABLE)},
};
constexpr sObjectContract CONTRACT =
    ObjectContract("playback", sPlaybackRows::OBJECT_NAME, sPlaybackRows::NUMBER_OF_PARAMETERS, ROWS);

}  // namespace nPlaybackRows
