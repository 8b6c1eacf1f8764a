/*
 * Keeps a numbered collection of audio files in one directory, plays them on a left, a right and a
 * stereo channel, and receives and sends the files over the network. Requests enter through
 * SetParameter and HandleMethod; playback requests change a channel's sChannelState, call the Unit
 * functions that do the actual playing, and publish the new state. PlaybackEnded picks what
 * follows a finished track, and ActionTick advances elapsed time and expires stalled uploads.
 * Looking up a track depends on mTracks, which is empty until RefreshTrackList has scanned the
 * directory. An upload is written under a TMP name and renamed when complete, after which the scan
 * finds it.
 */
#include "PlaybackManager.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

#include "AtomicFile.h"
#include "Conversions.h"
#include "DirectoryRemoval.h"
#include "FileLocations.h"
#include "MessageReaderWriter.h"
#include "NonVolatileStorage.h"
#include "ShellCommand.h"
#include "StatusCodec.h"
#include "Trace.h"

const char* const cPlaybackManager::OBJECT_NAME = sPlaybackRows::OBJECT_NAME;

namespace {

// The order left, right, stereo matters: ChangePause pairs its selected array with this one by
// index.
const cPlayback::eChannel LIVE_CHANNELS[] = {cPlayback::MonoLeft, cPlayback::MonoRight, cPlayback::Stereo};
const int INFO_FILE_SIZE = 12;
const char* const FILE_SENDER_NAME = "Playback Manager File Sender";
// %1 becomes the audio directory. grep drops the heading line and awk prints the fourth column,
// the available space, which RefreshDiskUsage takes as kilobytes.
const char* const DISK_FREE_COMMAND = "df %1 | grep -v Filesystem | awk '{ print $4 }'";

const UBYTE SETTABLE = PARAMETER_SETTABLE;
// The rows with PARAMETER_NO_SYNC are requests rather than values, and GetParameter has no answer
// for them. A row added without that flag needs a case there.
const sParameterRow PLAYBACK_PARAMETERS[] = {
    ParameterRow(cPlaybackManager::P_TRACK_LIST, 0, PARAMETER_BYTES, 0),
    ParameterRow(cPlaybackManager::P_SPLIT_MONO, 1, PARAMETER_BOOL, SETTABLE),
    ParameterRow(cPlaybackManager::P_CHANNEL_STATE, 1, PARAMETER_UBYTE, SETTABLE),
    ParameterRow(cPlaybackManager::P_DISK_USAGE, 0, PARAMETER_BYTES, 0),
    ParameterRow(cPlaybackManager::P_SCENE_TRACK, 4, PARAMETER_BYTES, SETTABLE),
    ParameterRow(cPlaybackManager::P_PLAY, 3, PARAMETER_BYTES, SETTABLE | PARAMETER_NO_SYNC),
    ParameterRow(cPlaybackManager::P_PLAYBACK_STATE, 2, PARAMETER_BYTES, SETTABLE | PARAMETER_NO_SYNC),
    ParameterRow(cPlaybackManager::P_DOWNLOAD, 2, PARAMETER_UWORD, SETTABLE | PARAMETER_NO_SYNC),
    ParameterRow(cPlaybackManager::P_UPLOAD_BODY, 0, PARAMETER_BYTES, SETTABLE | PARAMETER_NO_SYNC),
    ParameterRow(cPlaybackManager::P_UPLOAD_START, 0, PARAMETER_BYTES, SETTABLE | PARAMETER_NO_SYNC),
    ParameterRow(cPlaybackManager::P_NEW_TRACK_START, 0, PARAMETER_BYTES, SETTABLE | PARAMETER_NO_SYNC),
};
const cParameterTable PLAYBACK_TABLE(PLAYBACK_PARAMETERS);

// Fixes the byte order of the info files independently of the processor: 44100 (0xAC44) is written
// as 44 AC 00 00.
void PutLittleEndian(QByteArray& bytes, int at, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = char(UBYTE(value >> (8 * i)));
}

ULONG GetLittleEndian(const QByteArray& bytes, int at) {
  ULONG value = 0;
  // The cast to UBYTE stops a char above 0x7F from being sign-extended and setting all the higher
  // bits.
  for (int i = 0; i < 4; ++i) value |= ULONG(UBYTE(bytes[at + i])) << (8 * i);
  return value;
}

// Relies on AllTracksRepeat being the highest mode; a mode added after it would be refused.
bool IsValidMode(UBYTE mode) { return mode <= cPlayback::AllTracksRepeat; }

}  // namespace

// ---------------------------------------------------------------- files

bool nPlaybackFiles::ParseTrackFileName(const QString& fileName, UWORD& number, QString& name) {
  // Splits a name made of five digits, a three-character separator and a title: "00012 -
  // Intro.wav" gives number 12 and name "Intro". "TMP00012 - Intro.wav" and "track12.info" do not
  // start with a number, which keeps unfinished uploads and info files out of the track list.
  if (fileName.size() < 5) return false;
  bool ok = false;
  // A short limits track numbers to 32767, so "40000" is rejected although it would fit a UWORD.
  const short value = fileName.left(5).toShort(&ok);
  if (!ok || value < 0) return false;
  number = UWORD(value);
  name = fileName.mid(8);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // Only a short ending counts as an extension. In "Mix 1.5 final" seven characters follow the
  // dot, so the name is kept whole.
  if (dot >= 0 && name.size() - dot - 1 <= 5) name.truncate(dot);
  return true;
}

QString nPlaybackFiles::InfoFileName(UWORD number) { return QStringLiteral("track%1.info").arg(number); }

QByteArray nPlaybackFiles::InfoFileBytes(ULONG duration, ULONG sampleRate, ULONG sizeKB) {
  QByteArray bytes(INFO_FILE_SIZE, '\0');
  PutLittleEndian(bytes, 0, duration);
  PutLittleEndian(bytes, 4, sampleRate);
  PutLittleEndian(bytes, 8, sizeKB);
  return bytes;
}

bool nPlaybackFiles::ReadInfoFileBytes(const QByteArray& bytes, ULONG& duration, ULONG& sampleRate, ULONG& sizeKB) {
  // The length is the only check on the contents. GetTrackInfo asks for one byte more than a valid
  // file has, so a file that is too long fails here too.
  if (bytes.size() != INFO_FILE_SIZE) return false;
  duration = GetLittleEndian(bytes, 0);
  sampleRate = GetLittleEndian(bytes, 4);
  sizeKB = GetLittleEndian(bytes, 8);
  return true;
}

// Available space is the smaller of two limits: free disk space less the reserve, and what remains
// of the quota for audio files. Both stop at zero, and the results are capped at 0x7FFFFFFF so
// that a large disk cannot turn into a negative SLONG.
void nPlaybackFiles::DiskUsage(qint64 freeKB, qint64 usedKB, SLONG& used, SLONG& available) {
  const qint64 LIMIT = 0x7FFFFFFF;
  qint64 free = freeKB > cPlaybackManager::RESERVED_FREE_KB ? freeKB - cPlaybackManager::RESERVED_FREE_KB : 0;
  const qint64 room = std::max<qint64>(0, qint64(cPlaybackManager::MAXIMUM_AUDIO_FILE_TOTAL_SIZE_KB) - usedKB);
  if (room < free) free = room;
  used = SLONG(std::min(std::max<qint64>(usedKB, 0), LIMIT));
  available = SLONG(std::min(free, LIMIT));
}

// ---------------------------------------------------------------- object

void cPlaybackManager::Layout(cStatusCodec& codec, sStatus& status) {
  // The version is handled first because it decides whether the mode byte exists. Blocks older
  // than VERSION3 leave mMode at its initial value.
  codec.Version(status.mVersion, {VERSION1, VERSION2, VERSION3}, "Version number mismatch, Version  = %d");
  codec.Word(status.mTrack);
  codec.Byte(status.mChannel);
  codec.Flag(status.mSplitMono);
  if (status.mVersion >= VERSION3) codec.Byte(status.mMode);
}

cPlaybackManager::cPlaybackManager(cNonVolatileStorageManager& storage, bool oldMonoToStereo)
    : cParameterObject(OBJECT_NAME, PARAMETER_COUNT, PLAYBACK_TABLE, true),
      mOldMonoToStereo(oldMonoToStereo),
      mAudioDirectory(cFileLocations::AudioFileDirectory()),
      mNextFreeTrackNumber(0),
      mDiskUsed(0),
      mDiskAvailable(0),
      mSceneTrack(0),
      mSceneChannel(cPlayback::MonoLeft),
      mSceneMode(cPlayback::SingleTrackOnce),
      mUploadTimeout(0) {
  // One block: begin sentinel, split-mono flag, end sentinel.
  mStorageBegin = storage.AllocateBBSRAM(5);
  // Offsets into the five-byte block: bytes 0 and 1 hold the first sentinel, byte 2 the flag,
  // bytes 3 and 4 the last sentinel.
  mSplitMono = mStorageBegin + 2;
  mStorageEnd = mStorageBegin + 3;
  storage.LoadSentinelBlock(mStorageBegin, SENTINEL_BEGINNING, mStorageEnd, SENTINEL_END, OBJECT_NAME, [&] {
    *mSplitMono = 0;
  });
  EnsureAudioDirectory();
}

cPlaybackManager::~cPlaybackManager() {
  mDownload.reset();
  mUpload.reset();
}

bool cPlaybackManager::EnsureAudioDirectory() {
  if (QDir(mAudioDirectory).exists() || QDir().mkpath(mAudioDirectory)) return true;
  ERR_TRACE("%s does not exist and could not be created", qPrintable(mAudioDirectory));
  return false;
}

const cPlaybackManager::sChannelState& cPlaybackManager::GetChannelState(cPlayback::eChannel channel) const {
  // Static because a reference to it is returned. Any channel that is not live reads as this
  // default state; live channels are numbered consecutively from MonoLeft, which the index depends
  // on.
  static const sChannelState NONE;
  return IsLiveChannel(channel) ? mChannels[channel - cPlayback::MonoLeft] : NONE;
}

// ---------------------------------------------------------------- messages

void cPlaybackManager::EntrypointMessage(cVIDurMessage& message) { cParameterObject::EntrypointMessage(message); }

bool cPlaybackManager::HandleMethod(cVIDurMessage& message) {
  switch (message.mMethod) {
    case M_NEW_TRACK_BODY: Upload(message); return true;
    case M_DELETE_TRACK:
      // A message too short to hold a track number is still claimed, but deletes nothing.
      if (HasPayload(message, 2)) DeleteTrack(message.GetDataBufferUWORD(0));
      return true;
    case M_DELETE_ALL_TRACKS: DeleteAllTracks(); return true;
    default: return false;
  }
}

cParameterObject::eSetResult cPlaybackManager::SetParameter(const sParameter& parameter, const sParameterValue& value,
                                                            cVIDurMessage& message, eParameterOrigin) {
  switch (parameter.Kind()) {
    case P_SPLIT_MONO: {
      const bool on = UBYTEToBool(value.Byte());
      // Setting the present value again must do nothing, because SetSplitMono stops all playback.
      if (on != IsSplitMono()) SetSplitMono(on);
      return PARAMETER_INFORM;
    }
    case P_CHANNEL_STATE:
      if (!IsLiveChannel(value.Byte())) {
        ERR_TRACE("%s: channel state request for channel %u dropped", GetName(), unsigned(value.Byte()));
        break;
      }
      // Writing this parameter changes nothing: the byte names a channel whose state is then
      // published.
      InformChannelState(cPlayback::eChannel(value.Byte()));
      break;
    case P_SCENE_TRACK:
      // The scene track is only remembered here. It is played when SetStatus handles a scene
      // recall.
      mSceneTrack = message.GetDataBufferUWORD(0);
      mSceneChannel = message.GetDataBufferUBYTE(2);
      mSceneMode = message.GetDataBufferUBYTE(3);
      break;
    case P_PLAY: {
      const UBYTE channel = message.GetDataBufferUBYTE(0);
      UWORD track;
      UBYTE mode;
      // Two layouts are accepted. Three bytes are channel and track, played once; four bytes are
      // channel, mode and track, so the track sits one byte later.
      if (message.GetLength() <= 3) {
        track = message.GetDataBufferUWORD(1);
        mode = cPlayback::SingleTrackOnce;
      } else {
        mode = message.GetDataBufferUBYTE(1);
        track = message.GetDataBufferUWORD(2);
      }
      // Checked while still plain bytes, before the casts to the enums.
      if (!IsLiveChannel(channel) || !IsValidMode(mode)) {
        ERR_TRACE("%s: play request for channel %u, mode %u dropped", GetName(), unsigned(channel), unsigned(mode));
        break;
      }
      // The requested track is also the start track, by which AllTracksOnce later recognises that
      // it has come full circle.
      StartPlaying(cPlayback::eChannel(channel), track, cPlayback::ePlaybackTrackMode(mode), track);
      break;
    }
    case P_PLAYBACK_STATE: {
      const UBYTE channel = message.GetDataBufferUBYTE(0);
      if (!IsLiveChannel(channel)) {
        ERR_TRACE("%s: playback state request for channel %u dropped", GetName(), unsigned(channel));
        break;
      }
      RequestChangeChannelPlaybackState(cPlayback::eChannel(channel),
                                        cPlayback::ePlaybackState(message.GetDataBufferUBYTE(1)));
      break;
    }
    case P_DOWNLOAD: Download(message); break;
    case P_UPLOAD_BODY:
    case P_UPLOAD_START:
    case P_NEW_TRACK_START: Upload(message); break;
    default: break;
  }
  return PARAMETER_HANDLED;
}

bool cPlaybackManager::GetParameter(const sParameter& parameter, cVIDurMessage& value) const {
  switch (parameter.Kind()) {
    case P_TRACK_LIST: WriteTrackList(value); return true;
    case P_SPLIT_MONO: nParameterValue::SetFlag(value, IsSplitMono()); return true;
    // A single read can give only one channel, so it gives stereo; UpdateNewObject sends all of
    // them.
    case P_CHANNEL_STATE: WriteChannelState(value, cPlayback::Stereo); return true;
    case P_DISK_USAGE: WriteDiskUsage(value); return true;
    case P_SCENE_TRACK: WriteSceneTrack(value); return true;
    default: return false;
  }
}

// Gives a newly connected object its first values. Channel state needs one message for each live
// channel, since they share one parameter.
void cPlaybackManager::UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                                       VX_NET_DATA_SCALE sourceMethod) {
  if (sourceMethod == P_CHANNEL_STATE) {
    for (cPlayback::eChannel channel : LIVE_CHANNELS) {
      cVIDurMessage value;
      WriteChannelState(value, channel);
      SendMessageTo(value, connectionId, handle, method);
    }
    return;
  }
  // WriteDiskUsage only copies the stored figures, so they are measured anew first.
  if (sourceMethod == P_DISK_USAGE) RefreshDiskUsage();
  cParameterObject::UpdateNewObject(connectionId, handle, method, sourceMethod);
}

// Writes the track count, then number, name, upper-case file extension, duration, sample rate and
// size for each track. Readers rely on this order.
void cPlaybackManager::WriteTrackList(cVIDurMessage& message) const {
  sMessageWriter writer(message);
  writer.WriteUWORD(UWORD(mTracks.size()));
  for (const auto& entry : mTracks) {
    writer.WriteUWORD(entry.first);
    writer.WriteQString(entry.second.mName);
    writer.WriteQString(QFileInfo(entry.second.mPath).suffix().toUpper());
    writer.WriteULONG(entry.second.mDuration);
    writer.WriteULONG(entry.second.mSampleRate);
    writer.WriteULONG(entry.second.mSize);
  }
}

void cPlaybackManager::WriteChannelState(cVIDurMessage& message, cPlayback::eChannel channel) const {
  const sChannelState& state = GetChannelState(channel);
  sMessageWriter writer(message);
  writer.WriteUWORD(state.mTrack);
  writer.WriteUBYTE(UBYTE(channel));
  writer.WriteUBYTE(UBYTE(state.mState));
  // Empty when the track is no longer in the list.
  writer.WriteQString(TrackName(state.mTrack));
  writer.WriteUWORD(state.mStartTrack);
  writer.WriteUBYTE(UBYTE(state.mMode));
  writer.WriteULONG(state.mElapsed);
  writer.WriteULONG(state.mDuration);
  writer.WriteBool(SplitMonoSupported());
  writer.WriteBool(IsSplitMono());
}

void cPlaybackManager::WriteDiskUsage(cVIDurMessage& message) const {
  message.SetLength(8);
  message.SetDataBufferSLONG(mDiskUsed, 0);
  message.SetDataBufferSLONG(mDiskAvailable, 4);
}

void cPlaybackManager::WriteSceneTrack(cVIDurMessage& message) const {
  message.SetLength(4);
  message.SetDataBufferUWORD(mSceneTrack, 0);
  message.SetDataBufferUBYTE(mSceneChannel, 2);
  message.SetDataBufferUBYTE(mSceneMode, 3);
}

// Scans the directory before publishing, so callers need no refresh of their own. The scan also
// sets the next free track number.
void cPlaybackManager::InformTrackList() {
  RefreshTrackList();
  cVIDurMessage message;
  WriteTrackList(message);
  InformOwnValue(message, P_TRACK_LIST);
}

void cPlaybackManager::InformDiskUsage() {
  RefreshDiskUsage();
  cVIDurMessage message;
  WriteDiskUsage(message);
  InformOwnValue(message, P_DISK_USAGE);
}

void cPlaybackManager::InformChannelState(cPlayback::eChannel channel) {
  cVIDurMessage message;
  WriteChannelState(message, channel);
  InformOwnValue(message, P_CHANNEL_STATE);
}

// ---------------------------------------------------------------- status

void cPlaybackManager::GetStoredStatus(const cVIDurMessage& request) {
  sStatus status;
  status.mTrack = mSceneTrack;
  status.mChannel = mSceneChannel;
  status.mSplitMono = IsSplitMono();
  status.mMode = mSceneMode;
  cStatusCodec::Reply(*this, request, &Layout, status);
}

// Serves two purposes. A scene recall (fromFullSet false) plays the scene track and ignores the
// split-mono flag in the block; a full set applies the flag and plays nothing. Both take over the
// scene track, channel and mode.
void cPlaybackManager::SetStatus(const cVIDurMessage& message, bool fromFullSet) {
  sStatus status;
  if (!cStatusCodec::Read(message, GetName(), &Layout, status)) return;
  if (status.mTrack != mSceneTrack || status.mChannel != mSceneChannel || status.mMode != mSceneMode) {
    mSceneTrack = status.mTrack;
    mSceneChannel = status.mChannel;
    mSceneMode = status.mMode;
    cVIDurMessage value;
    WriteSceneTrack(value);
    InformOwnValue(value, P_SCENE_TRACK);
  }
  // Version 1 blocks use the old mono channel numbers. They are moved to the present ones, or all
  // to stereo if the object was constructed that way.
  if (status.mVersion == VERSION1) {
    if (mOldMonoToStereo)
      mSceneChannel = cPlayback::Stereo;
    else if (mSceneChannel == cPlayback::OldMonoLeft)
      mSceneChannel = cPlayback::MonoLeft;
    else if (mSceneChannel == cPlayback::OldMonoRight)
      mSceneChannel = cPlayback::MonoRight;
  }
  if (!fromFullSet) {
    // Track 0 means that the scene plays nothing. The channel is not checked here because
    // StartPlaying refuses one that is not live.
    if (mSceneTrack != 0) {
      if (!IsValidMode(mSceneMode)) {
        ERR_TRACE("%s: scene track mode %u not played", GetName(), unsigned(mSceneMode));
        return;
      }
      StartPlaying(cPlayback::eChannel(mSceneChannel), mSceneTrack, cPlayback::ePlaybackTrackMode(mSceneMode),
                   mSceneTrack);
    }
    return;
  }
  if (status.mSplitMono != IsSplitMono()) {
    SetSplitMono(status.mSplitMono);
    InformOwnUBYTE(P_SPLIT_MONO, BoolToUBYTE(status.mSplitMono));
  }
}

void cPlaybackManager::SetSplitMono(bool on) {
  *mSplitMono = on ? 1 : 0;
  // Everything stops before the configuration changes. StopAll asks for the stereo channel, which
  // stops all three channels under either setting, so it does not matter that the flag has already
  // been switched.
  StopAll();
  SetSplitMonoConfiguration();
}

// ---------------------------------------------------------------- channels

bool cPlaybackManager::ActsOnStereoOnly() const { return SplitMonoSupported() && !IsSplitMono(); }

void cPlaybackManager::StartPlaying(cPlayback::eChannel channel, UWORD track, cPlayback::ePlaybackTrackMode mode,
                                    UWORD startTrack) {
  // On a unit with split mono, the flag decides the channel: switched off, every request plays in
  // stereo; switched on, a stereo request is refused. Other units use the channel as given.
  if (SplitMonoSupported()) {
    if (!IsSplitMono()) {
      channel = cPlayback::Stereo;
    } else if (channel == cPlayback::Stereo) {
      NOTIF_TRACE("Incompatible playback mode - for split mono");
      return;
    }
  }
  if (!IsLiveChannel(channel)) {
    ERR_TRACE("%s: no playback channel %d", GetName(), int(channel));
    return;
  }
  // Also stops channels that overlap this one. Starting the left channel stops left and stereo but
  // leaves right playing; starting stereo stops all three.
  StopPlaying(channel);
  // If the unit cannot start the track, the channel stays idle, as StopPlaying has already
  // published.
  if (!UnitStartPlaying(channel, track)) return;
  sChannelState& state = State(channel);
  state.mState = cPlayback::Playing;
  state.mTrack = track;
  state.mStartTrack = startTrack;
  state.mMode = mode;
  state.mElapsed = 0;
  state.mTickCount = 0;
  // An unknown track has duration 0, and its elapsed time then stays at 0.
  state.mDuration = GetTrackDuration(track);
  InformChannelState(channel);
}

// Stops one channel without regard to the others. An idle channel causes neither a unit call nor a
// message. The track and elapsed time stay in the record; ClearChannel is what wipes them.
void cPlaybackManager::StopChannel(cPlayback::eChannel channel) {
  sChannelState& state = State(channel);
  if (state.mState == cPlayback::Idle) return;
  UnitStopPlaying(channel);
  state.mState = cPlayback::Idle;
  InformChannelState(channel);
}

// Stereo shares its outputs with both mono channels for this purpose, so it is stopped whichever
// channel is named.
void cPlaybackManager::StopPlaying(cPlayback::eChannel channel) {
  if (ActsOnStereoOnly()) {
    StopChannel(cPlayback::MonoLeft);
    StopChannel(cPlayback::MonoRight);
  } else {
    if (channel == cPlayback::MonoLeft || channel == cPlayback::Stereo) StopChannel(cPlayback::MonoLeft);
    if (channel == cPlayback::MonoRight || channel == cPlayback::Stereo) StopChannel(cPlayback::MonoRight);
  }
  StopChannel(cPlayback::Stereo);
}

void cPlaybackManager::ChangePause(cPlayback::eChannel channel, ePauseAction action) {
  // One entry for each of LIVE_CHANNELS. Stereo is always selected, and channels that are idle are
  // skipped below.
  bool selected[3] = {false, false, true};
  if (ActsOnStereoOnly()) {
    selected[0] = selected[1] = true;
  } else {
    selected[0] = channel == cPlayback::MonoLeft || channel == cPlayback::Stereo;
    selected[1] = channel == cPlayback::MonoRight || channel == cPlayback::Stereo;
  }
  for (int i = 0; i < 3; ++i) {
    if (!selected[i]) continue;
    const cPlayback::eChannel live = LIVE_CHANNELS[i];
    sChannelState& state = State(live);
    if (state.mState == cPlayback::Idle) continue;
    const bool paused = state.mState == cPlayback::Paused;
    // Toggle is decided for each channel by its own state. With left paused and right playing,
    // toggling stereo resumes left and pauses right.
    const bool pause = action == PAUSE || (action == TOGGLE && !paused);
    if (pause && !paused) {
      state.mState = cPlayback::Paused;
      UnitSetPause(live, true);
    } else if (!pause && paused) {
      state.mState = cPlayback::Playing;
      UnitSetPause(live, false);
    }
    // Sent even if nothing changed, so whoever asked gets the present state.
    InformChannelState(live);
  }
}

void cPlaybackManager::Pause(cPlayback::eChannel channel) { ChangePause(channel, PAUSE); }
void cPlaybackManager::Unpause(cPlayback::eChannel channel) { ChangePause(channel, UNPAUSE); }
void cPlaybackManager::TogglePause(cPlayback::eChannel channel) { ChangePause(channel, TOGGLE); }

void cPlaybackManager::RequestChangeChannelPlaybackState(cPlayback::eChannel channel,
                                                         cPlayback::ePlaybackState state) {
  if (ActsOnStereoOnly()) channel = cPlayback::Stereo;
  switch (state) {
    case cPlayback::Playing: Unpause(channel); break;
    case cPlayback::Paused: Pause(channel); break;
    case cPlayback::Idle: StopPlaying(channel); break;
    case cPlayback::TogglePlayPause: TogglePause(channel); break;
    // The state comes straight from a message byte, so values outside the enum end up here and are
    // ignored.
    default: break;
  }
}

void cPlaybackManager::StopAll() {
  StopPlaying(cPlayback::Stereo);
  // StopChannel is silent for idle channels; these messages publish all three whatever their
  // earlier state.
  InformChannelState(cPlayback::Stereo);
  InformChannelState(cPlayback::MonoLeft);
  InformChannelState(cPlayback::MonoRight);
}

void cPlaybackManager::StopPlayingTrack(UWORD track) {
  for (cPlayback::eChannel channel : LIVE_CHANNELS) {
    const sChannelState& state = State(channel);
    // The start track counts too. AllTracksOnce ends only when it reaches its start track again,
    // so if that track were deleted during playback of another, the round would never end.
    if (state.mState != cPlayback::Idle && (state.mTrack == track || state.mStartTrack == track))
      StopChannel(channel);
  }
}

// Resets the whole record after a track has run out. The unit is not told to stop, unlike in
// StopChannel.
void cPlaybackManager::ClearChannel(cPlayback::eChannel channel) {
  State(channel) = sChannelState();
  InformChannelState(channel);
}

void cPlaybackManager::PlaybackEnded(cPlayback::eChannel channel) {
  if (!IsLiveChannel(channel)) return;
  // A copy, because ClearChannel and StartPlaying overwrite the record.
  const sChannelState state = State(channel);
  switch (state.mMode) {
    case cPlayback::SingleTrackOnce: ClearChannel(channel); break;
    case cPlayback::SingleTrackRepeat:
      StartPlaying(channel, state.mStartTrack, cPlayback::SingleTrackRepeat, state.mStartTrack);
      break;
    case cPlayback::AllTracksOnce:
    case cPlayback::AllTracksRepeat: {
      // With tracks 2, 5 and 9 and start track 5, the order is 5, 9, 2. The next would be 5 again,
      // where AllTracksOnce clears the channel and AllTracksRepeat goes on. The start track is
      // passed along unchanged to keep this test working.
      const UWORD next = GetNextAllTracks(state.mTrack);
      if (next == state.mStartTrack && state.mMode == cPlayback::AllTracksOnce)
        ClearChannel(channel);
      else
        StartPlaying(channel, next, state.mMode, state.mStartTrack);
      break;
    }
  }
}

UWORD cPlaybackManager::GetNextAllTracks(UWORD track) const {
  // Returning the same track avoids dereferencing the end of an empty map.
  if (mTracks.empty()) return track;
  auto next = mTracks.upper_bound(track);
  // Wraps to the lowest number after the last track, and also when the finished track is no longer
  // listed: with tracks 2, 5 and 9, both 9 and a missing 4 lead to 2.
  if (next == mTracks.end() || mTracks.find(track) == mTracks.end()) next = mTracks.begin();
  return next->first;
}

void cPlaybackManager::ActionTick() {
  // The count reaches zero once and then rests there; zero means that no timeout is running.
  // Upload restarts it with each message it handles.
  if (mUploadTimeout > 0 && --mUploadTimeout == 0 && mUpload) AbandonUpload();
  for (cPlayback::eChannel channel : LIVE_CHANNELS) {
    sChannelState& state = State(channel);
    // A paused channel keeps its tick count, so the part of a second already played is not lost.
    if (state.mState != cPlayback::Playing) continue;
    if (++state.mTickCount < TICKS_PER_SECOND) continue;
    state.mTickCount = 0;
    // Elapsed time stops at the duration, and the once-a-second messages stop with it.
    if (state.mElapsed < state.mDuration) {
      ++state.mElapsed;
      InformChannelState(channel);
    }
  }
}

// ---------------------------------------------------------------- tracks

QString cPlaybackManager::GetFilePath(UWORD track) const {
  auto found = mTracks.find(track);
  return found == mTracks.end() ? QString() : found->second.mPath;
}

ULONG cPlaybackManager::GetTrackDuration(UWORD track) const {
  auto found = mTracks.find(track);
  return found == mTracks.end() ? 0 : found->second.mDuration;
}

QString cPlaybackManager::GetInfoPath(UWORD track) const {
  return mAudioDirectory + QLatin1Char('/') + nPlaybackFiles::InfoFileName(track);
}

QString cPlaybackManager::TrackName(UWORD track) const {
  auto found = mTracks.find(track);
  return found == mTracks.end() ? QString() : found->second.mName;
}

// Adds or overwrites entries but removes none, so code that deletes a file must also erase its
// entry, as DeleteTrack does.
void cPlaybackManager::RefreshTrackList() {
  mNextFreeTrackNumber = 0;
  // Starts at -1 so that an empty directory differs from one whose only track is number 0.
  int highest = -1;
  const QFileInfoList files = QDir(mAudioDirectory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QFileInfo& file : files) {
    UWORD number;
    QString name;
    if (!nPlaybackFiles::ParseTrackFileName(file.fileName(), number, name)) continue;
    sTrack track;
    track.mName = name;
    track.mPath = file.absoluteFilePath();
    GetTrackInfo(track.mPath, number, track.mDuration, track.mSampleRate, track.mSize);
    mTracks[number] = track;
    highest = std::max(highest, int(number));
  }
  // Gaps are not reused: tracks 1, 2 and 7 give 8. With no tracks, numbering starts at 1.
  mNextFreeTrackNumber = highest < 0 ? 1 : UWORD(highest + 1);
}

// Takes duration, sample rate and size from the track's info file if it is valid. Otherwise it
// works them out from the audio file and writes a new info file, so that later scans need not
// examine the audio again.
void cPlaybackManager::GetTrackInfo(const QString& path, UWORD number, ULONG& duration, ULONG& sampleRate,
                                    ULONG& size) {
  const QString infoPath = GetInfoPath(number);
  QFile info(infoPath);
  if (info.open(QIODevice::ReadOnly)) {
    if (nPlaybackFiles::ReadInfoFileBytes(info.read(INFO_FILE_SIZE + 1), duration, sampleRate, size)) return;
    ERR_TRACE("%s: %s is not an info file, written again", GetName(), qPrintable(infoPath));
  }
  // Zeros remain if the audio file yields no information.
  duration = 0;
  sampleRate = 0;
  ExtractSampleRateAndDuration(path, duration, sampleRate);
  size = ULONG(QFileInfo(path).size() / 1024);
  // A failed write is only traced: the values found are still returned, and the next scan tries
  // again.
  if (!cAtomicFile::Write(infoPath, nPlaybackFiles::InfoFileBytes(duration, sampleRate, size)))
    ERR_TRACE("%s: could not write %s", GetName(), qPrintable(infoPath));
}

void cPlaybackManager::RefreshDiskUsage() {
  qint64 freeKB = 0;
  QString output;
  int exitCode = 0;
  // If the command fails or prints no number, free space counts as zero, so no space is reported
  // as available.
  if (RunShellCommand(QString::fromLatin1(DISK_FREE_COMMAND).arg(mAudioDirectory), &exitCode, &output)) {
    bool ok = false;
    freeKB = output.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong(&ok);
    if (!ok) freeKB = 0;
  }
  qint64 usedBytes = 0;
  const QFileInfoList files = QDir(mAudioDirectory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  for (const QFileInfo& file : files) {
    UWORD number;
    QString name;
    // Only files named as tracks count as used. Info files and unfinished TMP uploads do not.
    if (nPlaybackFiles::ParseTrackFileName(file.fileName(), number, name)) usedBytes += file.size();
  }
  // Rounds up to whole kilobytes: 1025 bytes count as 2.
  nPlaybackFiles::DiskUsage(freeKB, (usedBytes + 1023) / 1024, mDiskUsed, mDiskAvailable);
}

void cPlaybackManager::DeleteTrack(UWORD track) {
  // Playback stops before the file is removed. The path is fetched before the entry is erased,
  // since it comes from that entry.
  StopPlayingTrack(track);
  QFile::remove(GetInfoPath(track));
  const QString path = GetFilePath(track);
  // If the audio file cannot be removed, the track stays listed and nothing is published.
  if (path.isEmpty() || !QFile::remove(path)) return;
  mTracks.erase(track);
  InformTrackList();
  InformDiskUsage();
}

void cPlaybackManager::DeleteAllTracks() {
  StopAll();
  // Guards the recursive removal below: an empty or relative path would be resolved against the
  // current directory and could delete something else.
  if (mAudioDirectory.isEmpty() || QDir::isRelativePath(mAudioDirectory)) {
    ERR_TRACE("%s: audio directory \"%s\" not removed: not an absolute path", GetName(), qPrintable(mAudioDirectory));
    return;
  }
  if (!RecursivelyRemoveDirectory(mAudioDirectory)) ERR_TRACE("Failed to delete some of the Audio directory");
  // The removal takes the directory itself as well, so it is created again for later uploads.
  EnsureAudioDirectory();
  mNextFreeTrackNumber = 0;
  mTracks.clear();
  InformTrackList();
  InformDiskUsage();
}

// ---------------------------------------------------------------- transfers

void cPlaybackManager::Upload(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE method = message.mMethod;
  // The two pairs of methods differ in naming. A new track is given the next free number, while a
  // plain upload keeps the file name that was sent.
  const bool start = method == P_UPLOAD_START || method == P_NEW_TRACK_START;
  const bool newTrack = method == P_NEW_TRACK_START || method == M_NEW_TRACK_BODY;
  bool fresh = false;
  if (!mUpload) {
    // With no transfer in progress, any message with a payload opens one, even a body. An empty
    // message is dropped without a reply.
    if (message.GetLength() == 0) return;
    fresh = true;
  } else if (start && !mUpload->IsFinished()) {
    // A start message during an unfinished transfer discards that transfer and its partial file.
    AbandonUpload();
    fresh = true;
  }
  mUploadTimeout = UPLOAD_TIMEOUT_TICKS;
  if (fresh) {
    mUpload.reset(cVIDurFileTransfer::Construct());
    mUploadName.clear();
    RefreshDiskUsage();
    // The available space is in kilobytes. It is widened to 64 bits before the multiplication,
    // because the byte count can exceed 32 bits.
    mUpload->SetMaximumFileSize(quint64(std::max<SLONG>(mDiskAvailable, 0)) * 1024);
  }
  QString prefix = QStringLiteral("TMP");
  // For number 8 the prefix is "TMP00008 - ". TMP hides the file from the track list until
  // FinishUpload strips it, leaving the five-digit form that ParseTrackFileName expects.
  if (newTrack) prefix = QStringLiteral("TMP%1 - ").arg(mNextFreeTrackNumber, 5, 10, QLatin1Char('0'));
  bool accepted = false;
  // Matters only until the header is done, since later messages belong to a file that already has
  // its name. The refused message gets M_REPLY_FAIL.
  if (newTrack && !mUpload->IsHeaderDone() && message.GetLength() > 0 &&
      mNextFreeTrackNumber > HIGHEST_TRACK_NUMBER) {
    ERR_TRACE("%s: no track number left for a new track", GetName());
  } else {
    QString name;
    accepted = mUpload->UnpackMessage(message, QDir(mAudioDirectory), prefix, &name);
    if (!name.isEmpty()) mUploadName = name;
  }
  Reply(message, accepted ? M_REPLY_OK : M_REPLY_FAIL);
  // The last message is answered before the file is renamed and the new list is published.
  if (mUpload->IsFinished()) FinishUpload();
}

void cPlaybackManager::FinishUpload() {
  // Read before the reset, which destroys the transfer object.
  const bool complete = !mUpload->IsFailed();
  mUpload.reset();
  const QString received = mUploadName.isEmpty() ? QString() : mAudioDirectory + QLatin1Char('/') + mUploadName;
  if (complete && !received.isEmpty() && QFileInfo(received).isFile()) {
    // Drops the three letters of TMP: "TMP00008 - Intro.wav" becomes "00008 - Intro.wav".
    const QString target = mAudioDirectory + QLatin1Char('/') + mUploadName.mid(3);
    // Over an existing file of the name as well.
    if (std::rename(QFile::encodeName(received).constData(), QFile::encodeName(target).constData()) != 0) {
      ERR_TRACE("%s: could not rename %s to %s", GetName(), qPrintable(received), qPrintable(target));
      QFile::remove(received);
    }
  }
  mUploadName.clear();
  // Published after a failed transfer too. The scan behind it moves the next free number past the
  // new track, so the next upload cannot get the same one.
  InformTrackList();
  InformDiskUsage();
  mUploadTimeout = 0;
}

// Ends a transfer that timed out or was replaced by a new start, and removes its partial file. The
// name is known only once UnpackMessage has reported one; before that there is nothing to delete.
void cPlaybackManager::AbandonUpload() {
  const bool finished = mUpload && mUpload->IsFinished();
  mUpload.reset();
  if (!finished && !mUploadName.isEmpty()) {
    const QString received = mAudioDirectory + QLatin1Char('/') + mUploadName;
    if (QFileInfo(received).isFile()) QFile::remove(received);
  }
  mUploadName.clear();
}

void cPlaybackManager::Download(const cVIDurMessage& message) {
  // One download runs at a time. A request made during it is ignored without a reply.
  if (mDownload && mDownload->uploadingFiles()) return;
  mDownload.reset();
  const QString path = GetFilePath(message.GetDataBufferUWORD(0));
  if (path.isEmpty()) {
    // An unknown track is answered at once, with the same method that the file sender is given for
    // its data.
    Reply(message, M_NEW_TRACK_BODY);
    return;
  }
  // The sender is bound to the connection and object that made the request, so only they are
  // addressed.
  mDownload.reset(new cVIDurFileSenderWithoutSeek(FILE_SENDER_NAME, message.mConnectionId, message.mSource,
                                                  UWORD(M_NEW_TRACK_BODY)));
  mDownload->SendFiles(QStringList{path});
}
