#pragma once
// Playback channel, control and track-mode codes, shared by the soft-control settings
// and the playback manager.

class cPlayback {
public:
  // Read from messages and records a peer sends: any value is one of the type.
  enum eChannel : int { OldMonoLeft = 0, OldMonoRight = 1, MonoLeft = 2, MonoRight = 3, Stereo = 4 };
  enum ePlaybackState : int { Playing = 0, Paused = 1, Idle = 2, TogglePlayPause = 3 };
  enum eControlType : int { PlaybackControlCombo = 0, PlaybackControlPause = 1, PlaybackControlStop = 2 };
  enum ePlaybackTrackMode : int { SingleTrackOnce = 0, AllTracksOnce = 1, SingleTrackRepeat = 2, AllTracksRepeat = 3 };
};
