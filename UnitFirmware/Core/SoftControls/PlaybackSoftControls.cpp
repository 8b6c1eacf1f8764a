/*
 * Turns key edges into start and state requests for the manager, and the manager's channel-state
 * messages into the key's next decision and the LED's colour. Key and LED each keep their own copy
 * of the followed state and track, both taken from ReadChannelState. Sending a request does not
 * change the key's copy: it waits for the manager's message, so a press is judged by the state
 * last reported.
 */
#include "PlaybackSoftControls.h"

#include "MessageReaderWriter.h"
#include "Trace.h"

const char* const cPlaybackSoftControl::MANAGER = "Playback Manager";

namespace {

void NoLink(const sParameterLinkingCommand&) {}

enum eRead { DROPPED, OTHER_CHANNEL, FOLLOWED };

// The track and state of a channel-state message for the channel an object follows.
// A message that does not hold what is read of it is dropped (traced). A mono channel
// follows Stereo while split mono is supported but off.
eRead ReadChannelState(const cVIDurMessage& message, cPlayback::eChannel own, UWORD& track,
                      cPlayback::ePlaybackState& state) {
  sMessageReader reader(message);
  const UWORD t = reader.ReadUWORD();
  const UBYTE channel = reader.ReadUBYTE();
  const UBYTE s = reader.ReadUBYTE();
  cPlayback::eChannel followed = own;
  if (own == cPlayback::MonoLeft || own == cPlayback::MonoRight) {
    // These fields are read only to reach the two split-mono flags behind them. The other channels
    // stop before them, so a shorter message is enough there.
    reader.ReadQString();
    reader.ReadUWORD();
    reader.ReadUBYTE();
    reader.ReadULONG();
    reader.ReadULONG();
    const bool supported = reader.ReadBool();
    const bool on = reader.ReadBool();
    if (supported && !on) followed = cPlayback::Stereo;
  }
  // Checked after the last read and before track and state are written, so a bad message leaves
  // the caller's values as they were.
  if (reader.Overran() || reader.Mismatched()) {
    ERR_TRACE("Playback channel state of %u bytes dropped: short or of the wrong types", unsigned(message.GetLength()));
    return DROPPED;
  }
  if (channel != UBYTE(followed)) return OTHER_CHANNEL;
  track = t;
  state = cPlayback::ePlaybackState(s);
  return FOLLOWED;
}

bool IsActive(cPlayback::ePlaybackState state) { return state == cPlayback::Playing || state == cPlayback::Paused; }

}  // namespace

// --- Key

cPlaybackSoftControl::cPlaybackSoftControl(const char* name, UWORD track, cPlayback::eChannel channel,
                                           cPlayback::eControlType type, cPlayback::ePlaybackTrackMode mode,
                                           bool isPress)
    : cSoftSwitchControl(name, 3, isPress, true),
      mTrack(track),
      mPlaybackChannel(channel),
      mTrackMode(mode),
      mChannelState(cPlayback::Idle),
      mCurrentTrack(0),
      mControlType(type),
      mPressed(false),
      mToggled(false),
      mHoldTicks(0),
      mHoldStopped(false) {
  CreateAssignments(false);
}

void cPlaybackSoftControl::CreateAssignments(UBYTE remove) {
  // A key with track 0 queues no links at all.
  if (mTrack == 0) return;
  QueueParameterLink(GetName(), START_REQUEST, MANAGER, MANAGER_START, false, false, false, remove != 0, NoLink);
  QueueParameterLink(GetName(), STATE_REQUEST, MANAGER, MANAGER_STATE_CHANGE, false, false, false, remove != 0,
                     NoLink);
  QueueParameterLink(MANAGER, MANAGER_CHANNEL_STATE, GetName(), CHANNEL_STATE, true, false, false, remove != 0,
                     NoLink);
}

void cPlaybackSoftControl::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != CHANNEL_STATE) {
    cNetObject::EntrypointMessage(message);
    return;
  }
  // The result is not needed: the members are written only for a message of the followed channel.
  ReadChannelState(message, mPlaybackChannel, mCurrentTrack, mChannelState);
}

// Paused counts as current too, so a combo press on the paused track toggles it instead of
// starting it again.
bool cPlaybackSoftControl::IsCurrent() const { return IsActive(mChannelState) && mCurrentTrack == mTrack; }

void cPlaybackSoftControl::SwitchStateChanged(bool down) {
  if (mControlType == cPlayback::PlaybackControlCombo)
    SwitchStateChangedCombo(down);
  else
    SwitchStateChangedPauseStop(down);
}

void cPlaybackSoftControl::SwitchStateChangedCombo(bool down) {
  mPressed = down;
  // Done before the edge test, so that a key acting on release also counts its hold from the
  // press.
  if (down) {
    mHoldTicks = 0;
    mHoldStopped = false;
  }
  if (down != mIsPress) return;
  // Reached with the flag set only by a key acting on release. Without this, letting go after a
  // hold that stopped the channel would find it idle and start the track again.
  if (mHoldStopped) {
    mHoldStopped = false;
    return;
  }
  if (IsCurrent()) {
    // A hold can stop the channel only after a toggle: the press that starts a track clears the
    // flag and may be held. A key acting on release sets the flag when it is let go, so its hold
    // is judged by the action before.
    mToggled = true;
    TogglePlayPause();
  } else {
    mToggled = false;
    StartPlaying();
  }
}

void cPlaybackSoftControl::SwitchStateChangedPauseStop(bool down) {
  mPressed = down;
  if (down != mIsPress) return;
  if (mControlType == cPlayback::PlaybackControlPause)
    TogglePlayPause();
  else
    Stop();
}

void cPlaybackSoftControl::ActionTick() {
  if (!mPressed || mControlType != cPlayback::PlaybackControlCombo || !IsActive(mChannelState) || !mToggled) return;
  // With HOLD_STOP_TICKS at 50, the 51st counted tick stops the channel. The following ticks
  // repeat the request until the reported state is no longer active or the key is released.
  if (++mHoldTicks > HOLD_STOP_TICKS) {
    mHoldStopped = true;
    Stop();
  }
}

void cPlaybackSoftControl::StartPlaying() {
  // The track goes high byte first: track 300 (0x012C) is sent as 1, 44.
  const UBYTE request[4] = {UBYTE(mPlaybackChannel), UBYTE(mTrackMode), UBYTE(mTrack >> 8), UBYTE(mTrack)};
  InformOwnBytes(START_REQUEST, request, sizeof(request));
}

void cPlaybackSoftControl::TogglePlayPause() { RequestChannelStateChange(mPlaybackChannel, cPlayback::TogglePlayPause); }

void cPlaybackSoftControl::Stop() { RequestChannelStateChange(mPlaybackChannel, cPlayback::Idle); }

void cPlaybackSoftControl::RequestChannelStateChange(cPlayback::eChannel channel, cPlayback::ePlaybackState state) {
  // The request names a channel but no track, so pause and stop keys act on the channel whichever
  // track it plays.
  const UBYTE request[2] = {UBYTE(channel), UBYTE(state)};
  InformOwnBytes(STATE_REQUEST, request, sizeof(request));
}

// --- LED

cPlaybackSoftLED::cPlaybackSoftLED(const char* name, const char* ledObjectPath, UWORD ledParameter, UWORD track,
                                   cPlayback::eChannel channel, cPlayback::eControlType type)
    : cSoftLEDControl(name, 2, false, ledObjectPath, ledParameter),
      mTrack(track),
      mPlaybackChannel(channel),
      mControlType(type),
      mChannelState(cPlayback::Idle),
      mCurrentTrack(0),
      mLEDColour(LED_OFF) {
  CreateAssignments();
}

void cPlaybackSoftLED::CreateAssignments() {
  QueueParameterLink(cPlaybackSoftControl::MANAGER, cPlaybackSoftControl::MANAGER_CHANNEL_STATE, GetName(), INPUT,
                     true, false, false, false, NoLink);
}

void cPlaybackSoftLED::EntrypointMessage(cVIDurMessage& message) {
  if (message.mMethod != INPUT) {
    cSoftLEDControl::EntrypointMessage(message);
    return;
  }
  UWORD track = 0;
  cPlayback::ePlaybackState state = cPlayback::Idle;
  const eRead read = ReadChannelState(message, mPlaybackChannel, track, state);
  if (read == DROPPED) return;
  // A message for another channel changes nothing here but still sends the kept colour again
  // below.
  if (read == FOLLOWED) {
    mCurrentTrack = track;
    mChannelState = state;
  }
  UpdateLEDState();
}

void cPlaybackSoftLED::UpdateLEDState() {
  cPlayback::ePlaybackState shown = mChannelState;
  // A combo LED belongs to one track: while track 5 plays, the LED of track 3 stays off. For the
  // other control types the channel's state is shown whatever the track.
  if (mControlType == cPlayback::PlaybackControlCombo && mCurrentTrack != mTrack) shown = cPlayback::Idle;
  SetLEDToPlaybackState(shown);
}

void cPlaybackSoftLED::SetLEDToPlaybackState(cPlayback::ePlaybackState state) {
  switch (state) {
    case cPlayback::Playing: mLEDColour = LED_BLUE; break;
    case cPlayback::Paused: mLEDColour = LED_WHITE; break;
    case cPlayback::Idle: mLEDColour = LED_OFF; break;
    // The previous colour is kept and still sent below.
    default: ERR_TRACE("Unknown Playback State"); break;
  }
  nSoftControlLinks::InformColour(*this, mLEDColour);
}
