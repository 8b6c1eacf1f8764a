#pragma once
// A key that plays, pauses or stops a track through "Playback Manager", and an LED that
// shows the track's state. Both work through parameter links only:
//   key 4097 -> manager 4101: start request [channel, mode, track (big-endian)]
//   key 4098 -> manager 4102: state request [channel, TogglePlayPause or Idle]
//   manager 4098 -> key 4096, LED 4097 (sync): the state of a channel (typed payload)
// Shared by both unit families and the PC application's offline units.
#include "Playback.h"
#include "SoftSwitchControl.h"

class cPlaybackSoftControl : public cSoftSwitchControl {
public:
  static const char* const MANAGER;  // "Playback Manager"
  static const VX_NET_DATA_SCALE CHANNEL_STATE = 4096;
  static const VX_NET_DATA_SCALE START_REQUEST = 4097;
  static const VX_NET_DATA_SCALE STATE_REQUEST = 4098;
  static const VX_NET_DATA_SCALE MANAGER_CHANNEL_STATE = 4098;
  static const VX_NET_DATA_SCALE MANAGER_START = 4101;
  static const VX_NET_DATA_SCALE MANAGER_STATE_CHANGE = 4102;
  static const UBYTE HOLD_STOP_TICKS = 50;

  cPlaybackSoftControl(const char* name, UWORD track, cPlayback::eChannel channel, cPlayback::eControlType type,
                       cPlayback::ePlaybackTrackMode mode, bool isPress);

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void SwitchStateChanged(bool down) override;

  cPlayback::ePlaybackState GetChannelState() const { return mChannelState; }
  UWORD GetCurrentTrack() const { return mCurrentTrack; }

private:
  void CreateAssignments(UBYTE remove);
  void SwitchStateChangedCombo(bool down);
  void SwitchStateChangedPauseStop(bool down);
  void StartPlaying();
  void TogglePlayPause();
  void Stop();
  void RequestChannelStateChange(cPlayback::eChannel channel, cPlayback::ePlaybackState state);
  bool IsCurrent() const;

  UWORD mTrack;
  cPlayback::eChannel mPlaybackChannel;
  cPlayback::ePlaybackTrackMode mTrackMode;
  cPlayback::ePlaybackState mChannelState;
  UWORD mCurrentTrack;
  cPlayback::eControlType mControlType;
  bool mPressed;
  bool mToggled;
  UBYTE mHoldTicks;
  // A held key stopped the channel: its release does not act.
  bool mHoldStopped;
};

class cPlaybackSoftLED : public cSoftLEDControl {
public:
  cPlaybackSoftLED(const char* name, const char* ledObjectPath, UWORD ledParameter, UWORD track,
                   cPlayback::eChannel channel, cPlayback::eControlType type);

  void EntrypointMessage(cVIDurMessage& message) override;
  eRGBLEDColours GetLEDColour() override { return mLEDColour; }

private:
  void CreateAssignments();
  void UpdateLEDState();
  void SetLEDToPlaybackState(cPlayback::ePlaybackState state);

  UWORD mTrack;
  cPlayback::eChannel mPlaybackChannel;
  cPlayback::eControlType mControlType;
  cPlayback::ePlaybackState mChannelState;
  UWORD mCurrentTrack;
  eRGBLEDColours mLEDColour;
};
