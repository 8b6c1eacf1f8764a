#pragma once
// "Playback Manager": the library of audio tracks in the unit's audio directory, their
// upload, download and deletion, the disk usage, and the play state of the three
// playback channels. Decoding and output belong to a hardware manager deriving from it.
//
// Track files are named "%05d - name.ext"; each has a 12-byte "track%1.info" beside it
// (duration s, sample rate Hz, size KB, each 32-bit least significant byte first).
//
// Threads: everything on the syscall thread under the registry lock.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <map>
#include <memory>

#include "ParameterObject.h"
#include "Playback.h"
#include "PlaybackRows.h"
#include "VIDurFileTransfer.h"
#include "VIDurTypes.h"

class cNonVolatileStorageManager;
class cStatusCodec;

namespace nPlaybackFiles {
// A track file name: the number (first five characters, a non-negative signed 16-bit
// decimal) and the display name (from the ninth character, without an extension of at
// most 5 characters). False for other files.
bool ParseTrackFileName(const QString& fileName, UWORD& number, QString& name);
// "track%1.info" for a track number.
QString InfoFileName(UWORD number);
QByteArray InfoFileBytes(ULONG duration, ULONG sampleRate, ULONG sizeKB);
// False unless bytes holds exactly the three values.
bool ReadInfoFileBytes(const QByteArray& bytes, ULONG& duration, ULONG& sampleRate, ULONG& sizeKB);
// Used and available KB from the free space of the file system and the tracks' total.
void DiskUsage(qint64 freeKB, qint64 usedKB, SLONG& used, SLONG& available);
}  // namespace nPlaybackFiles

class cPlaybackManager : public cParameterObject {
public:
  static const char* const OBJECT_NAME;
  static const ULONG MAXIMUM_AUDIO_FILE_TOTAL_SIZE_KB = 2621440;
  static const UBYTE VERSION1 = 1;
  static const UBYTE VERSION2 = 2;
  static const UBYTE VERSION3 = 3;
  static const UBYTE CURRENT_VERSION = VERSION3;
  static const UWORD SENTINEL_BEGINNING = 0x55F7;
  static const UWORD SENTINEL_END = 0x45F5;
  // Free space the file system keeps beyond the tracks (KB).
  static const qint64 RESERVED_FREE_KB = 500000;
  static const SLONG UPLOAD_TIMEOUT_TICKS = 1750;
  static const ULONG TICKS_PER_SECOND = 50;
  static const UWORD HIGHEST_TRACK_NUMBER = 32767;

  typedef sPlaybackRows R;
  enum eMethod : VX_NET_DATA_SCALE {
    M_NEW_TRACK_BODY = R::METHOD_NEW_TRACK_BODY,
    M_DELETE_TRACK = R::METHOD_DELETE_TRACK,
    M_DELETE_ALL_TRACKS = R::METHOD_DELETE_ALL_TRACKS,
    P_TRACK_LIST = R::METHOD_TRACK_LIST,
    P_SPLIT_MONO = R::METHOD_SPLIT_MONO,
    P_CHANNEL_STATE = R::METHOD_CHANNEL_STATE,
    P_DISK_USAGE = R::METHOD_DISK_USAGE,
    P_SCENE_TRACK = R::METHOD_SCENE_TRACK,
    P_PLAY = R::METHOD_PLAY,
    P_PLAYBACK_STATE = R::METHOD_PLAYBACK_STATE,
    P_DOWNLOAD = R::METHOD_DOWNLOAD,
    P_UPLOAD_BODY = R::METHOD_UPLOAD_BODY,
    P_UPLOAD_START = R::METHOD_UPLOAD_START,
    P_NEW_TRACK_START = R::METHOD_NEW_TRACK_START,
    PARAMETER_COUNT = R::NUMBER_OF_PARAMETERS
  };

  struct sTrack {
    QString mName;
    QString mPath;
    ULONG mDuration = 0;
    ULONG mSampleRate = 0;
    ULONG mSize = 0;
  };
  struct sChannelState {
    cPlayback::ePlaybackState mState = cPlayback::Idle;
    UWORD mTrack = 0;
    UWORD mStartTrack = 0;
    cPlayback::ePlaybackTrackMode mMode = cPlayback::SingleTrackOnce;
    ULONG mElapsed = 0;
    ULONG mTickCount = 0;
    ULONG mDuration = 0;
  };
  struct sStatus {
    UBYTE mVersion = CURRENT_VERSION;
    UWORD mTrack = 0;
    UBYTE mChannel = 0;
    bool mSplitMono = false;
    UBYTE mMode = 0;
  };
  static void Layout(cStatusCodec& codec, sStatus& status);

  ~cPlaybackManager() override;

  void EntrypointMessage(cVIDurMessage& message) override;
  void ActionTick() override;
  void UpdateNewObject(UWORD connectionId, VX_NET_DATA_SCALE handle, VX_NET_DATA_SCALE method,
                       VX_NET_DATA_SCALE sourceMethod) override;

  virtual void SetSplitMonoConfiguration() {}
  virtual bool SplitMonoSupported() const { return true; }
  virtual bool UnitStartPlaying(cPlayback::eChannel channel, UWORD track) = 0;
  virtual void UnitStopPlaying(cPlayback::eChannel channel) = 0;
  virtual void UnitSetPause(cPlayback::eChannel channel, bool paused) = 0;
  virtual void ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) = 0;

  void StartPlaying(cPlayback::eChannel channel, UWORD track, cPlayback::ePlaybackTrackMode mode, UWORD startTrack);
  void StopPlaying(cPlayback::eChannel channel);
  void StopPlayingTrack(UWORD track);
  void Pause(cPlayback::eChannel channel);
  void Unpause(cPlayback::eChannel channel);
  void TogglePause(cPlayback::eChannel channel);
  void RequestChangeChannelPlaybackState(cPlayback::eChannel channel, cPlayback::ePlaybackState state);
  void StopAll();
  void PlaybackEnded(cPlayback::eChannel channel);
  void RefreshTrackList();
  void InformTrackList();
  void InformDiskUsage();
  void InformChannelState(cPlayback::eChannel channel);
  void DeleteAllTracks();

  QString GetFilePath(UWORD track) const;
  ULONG GetTrackDuration(UWORD track) const;
  QString GetInfoPath(UWORD track) const;
  QString TrackName(UWORD track) const;
  UWORD GetNextAllTracks(UWORD track) const;

  const sChannelState& GetChannelState(cPlayback::eChannel channel) const;
  const std::map<UWORD, sTrack>& GetTracks() const { return mTracks; }
  bool IsSplitMono() const { return *mSplitMono != 0; }
  UWORD GetNextFreeTrackNumber() const { return mNextFreeTrackNumber; }
  SLONG GetDiskUsed() const { return mDiskUsed; }
  SLONG GetDiskAvailable() const { return mDiskAvailable; }
  const QString& GetAudioDirectory() const { return mAudioDirectory; }
  // Refreshes the disk usage without informing.
  void RefreshDiskUsage();

  // The channel of a live playback channel code (MonoLeft, MonoRight, Stereo).
  static bool IsLiveChannel(int channel) {
    return channel == cPlayback::MonoLeft || channel == cPlayback::MonoRight || channel == cPlayback::Stereo;
  }

protected:
  // oldMonoToStereo: old mono channels of a version-1 status become Stereo.
  cPlaybackManager(cNonVolatileStorageManager& storage, bool oldMonoToStereo);

  bool HandleMethod(cVIDurMessage& message) override;
  UBYTE StatusMethods() const override { return STATUS_SET_GET_RECALL; }
  void SetStoredStatus(const cVIDurMessage& message, bool recall) override { SetStatus(message, !recall); }
  void GetStoredStatus(const cVIDurMessage& request) override;
  eSetResult SetParameter(const sParameter& parameter, const sParameterValue& value, cVIDurMessage& message,
                          eParameterOrigin origin) override;
  bool GetParameter(const sParameter& parameter, cVIDurMessage& value) const override;

private:
  sChannelState& State(cPlayback::eChannel channel) { return mChannels[channel - cPlayback::MonoLeft]; }
  // Split mono supported and off: every request acts on Stereo.
  bool ActsOnStereoOnly() const;
  void StopChannel(cPlayback::eChannel channel);
  void ClearChannel(cPlayback::eChannel channel);
  enum ePauseAction { PAUSE, UNPAUSE, TOGGLE };
  void ChangePause(cPlayback::eChannel channel, ePauseAction action);
  void SetSplitMono(bool on);
  void SetStatus(const cVIDurMessage& message, bool fromFullSet);

  void WriteTrackList(cVIDurMessage& message) const;
  void WriteChannelState(cVIDurMessage& message, cPlayback::eChannel channel) const;
  void WriteDiskUsage(cVIDurMessage& message) const;
  void WriteSceneTrack(cVIDurMessage& message) const;

  void GetTrackInfo(const QString& path, UWORD number, ULONG& duration, ULONG& sampleRate, ULONG& size);
  void Upload(cVIDurMessage& message);
  void AbandonUpload();
  void FinishUpload();
  void Download(const cVIDurMessage& message);
  void DeleteTrack(UWORD track);
  bool EnsureAudioDirectory();

  sChannelState mChannels[3];
  bool mOldMonoToStereo;
  std::unique_ptr<cVIDurFileTransfer> mUpload;
  QString mUploadName;  // the received file's name in the audio directory
  std::map<UWORD, sTrack> mTracks;
  QString mAudioDirectory;
  tOwned<cVIDurFileSenderWithoutSeek> mDownload;
  UWORD mNextFreeTrackNumber;
  SLONG mDiskUsed;
  SLONG mDiskAvailable;
  UWORD mSceneTrack;
  UBYTE mSceneChannel;
  UBYTE mSceneMode;
  SLONG mUploadTimeout;
  UBYTE* mStorageBegin;
  UBYTE* mSplitMono;
  UBYTE* mStorageEnd;
};
