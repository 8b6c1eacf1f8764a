#pragma once
// Playback channel, control and track-mode codes, shared by the soft-control settings,
// the playback manager and the PC's playback page (QML name "Playback").
#include <QObject>

class cPlayback {
  Q_GADGET
public:
  // Read from messages and records a peer sends: any value is one of the type.
  enum eChannel : int { OldMonoLeft = 0, OldMonoRight = 1, MonoLeft = 2, MonoRight = 3, Stereo = 4 };
  Q_ENUM(eChannel)
  enum ePlaybackState : int { Playing = 0, Paused = 1, Idle = 2, TogglePlayPause = 3 };
  Q_ENUM(ePlaybackState)
  enum eControlType : int { PlaybackControlCombo = 0, PlaybackControlPause = 1, PlaybackControlStop = 2 };
  Q_ENUM(eControlType)
  enum ePlaybackTrackMode : int { SingleTrackOnce = 0, AllTracksOnce = 1, SingleTrackRepeat = 2, AllTracksRepeat = 3 };
  Q_ENUM(ePlaybackTrackMode)
};
