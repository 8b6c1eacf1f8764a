#pragma once
// The playback page's backend: mirrors the unit's "Playback Manager" (track list, disk
// usage, split mono, the three playback channels), starts, pauses and stops playback,
// deletes tracks, uploads audio files with a free-space check, and fetches every track
// for a configuration archive.
//
// Threads: EntrypointMessage runs on the syscall thread and only decodes and emits the
// Internal...Signal pairs, queued to the GUI thread where the state changes. Sends from
// the GUI thread hold the registry lock.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

#include "OwnedLater.h"
#include "Playback.h"
#include "PlaybackRows.h"
#include "QObjectCppOwned.h"
#include "QQmlObjectListModel.h"
#include "SeekObject.h"
#include "SwitchHandle.h"
#include "VIDurTypes.h"

class cConfigAudioDownloader;
class cMirrorParts;
class cUnitMirror;
class cVIDurFileSender;

// One track as the unit reports it.
struct sTrackDetails {
  QString mName;
  QString mFileSuffix;
  ULONG mDuration = 0;    // seconds
  ULONG mSampleRate = 0;  // Hz, 0 when the unit cannot play the file
  ULONG mSize = 0;        // kB
};
typedef QMap<UWORD, sTrackDetails> tTrackDetailsMap;

namespace nPlaybackText {
// "hh:mm:ss", hours not limited to two digits.
QString Time(ULONG seconds);
// "1000kB", "1.5MB", "20MB", "2GB": no decimal from 10 up or for a whole number.
QString Size(ULONG kBytes);
// "44.1kHz", "48kHz".
QString SampleRate(ULONG hertz);
}  // namespace nPlaybackText

class cAudioPlaybackTrack : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(AudioPlaybackTrack)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(int uniqueIndex READ uniqueIndex CONSTANT)
  Q_PROPERTY(QString durationString READ durationString CONSTANT)
  Q_PROPERTY(QString sizeString READ sizeString CONSTANT)
  Q_PROPERTY(QString sampleRateString READ sampleRateString CONSTANT)
  Q_PROPERTY(QString fileSuffixString READ fileSuffixString CONSTANT)
  Q_PROPERTY(bool supportedFormat READ supportedFormat CONSTANT)
 public:
  cAudioPlaybackTrack(QObject* parent, UWORD uniqueIndex, const sTrackDetails& details);
  QString name() const { return mDetails.mName; }
  int uniqueIndex() const { return mUniqueIndex; }
  QString durationString() const { return nPlaybackText::Time(mDetails.mDuration); }
  QString sizeString() const { return nPlaybackText::Size(mDetails.mSize); }
  QString sampleRateString() const { return nPlaybackText::SampleRate(mDetails.mSampleRate); }
  QString fileSuffixString() const { return mDetails.mFileSuffix; }
  bool supportedFormat() const { return mDetails.mSampleRate != 0; }

 private:
  const sTrackDetails mDetails;
  const UWORD mUniqueIndex;
};

// One playback channel's state and its play, pause and stop requests.
class cPlayingTrack : public cQObjectCppOwned {
  Q_OBJECT
  QML_NAMED_ELEMENT(PlayingTrack)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(cPlayback::eChannel channel READ channel CONSTANT)
  Q_PROPERTY(cPlayback::ePlaybackState playState READ playState NOTIFY playStateChanged)
  Q_PROPERTY(cPlayback::ePlaybackTrackMode trackMode READ trackMode NOTIFY trackModeChanged)
  Q_PROPERTY(QString trackModeString READ trackModeString NOTIFY trackModeChanged)
  Q_PROPERTY(QString elapsedString READ elapsedString NOTIFY elapsedChanged)
  Q_PROPERTY(QString durationString READ durationString NOTIFY elapsedChanged)
  Q_PROPERTY(QString elapsedPercentageString READ elapsedPercentageString NOTIFY elapsedChanged)
 public:
  explicit cPlayingTrack(cPlayback::eChannel channel);
  QString name() const { return mName; }
  void setName(const QString& Name);
  cPlayback::eChannel channel() const { return mChannel; }
  cPlayback::ePlaybackState playState() const { return mPlayState; }
  cPlayback::ePlaybackTrackMode trackMode() const { return mTrackMode; }
  QString trackModeString() const;
  QString elapsedString() const { return nPlaybackText::Time(mElapsed); }
  QString durationString() const { return nPlaybackText::Time(mDuration); }
  QString elapsedPercentageString() const;
  // The unit's report; each signal only on a change.
  void SetTrackMode(cPlayback::ePlaybackTrackMode mode);
  void SetElapsed(ULONG elapsed, ULONG duration);

 public slots:
  void setPlayState(cPlayback::ePlaybackState State);
  void playPause();
  void stop();

 signals:
  void nameChanged(QString Name);
  void playStateChanged(cPlayback::ePlaybackState State);
  void trackModeChanged();
  void elapsedChanged();
  void requestStateChange(cPlayback::eChannel Channel, cPlayback::ePlaybackState State);

 private:
  QString mName;
  const cPlayback::eChannel mChannel;
  cPlayback::ePlaybackState mPlayState = cPlayback::Idle;
  cPlayback::ePlaybackTrackMode mTrackMode = cPlayback::SingleTrackOnce;
  ULONG mElapsed = 0;
  ULONG mDuration = 0;
};

class cAudioPlaybackBackend;

// Track labels and titles by track number, for pages that name tracks.
class cTrackNameBackend : public cQObjectCppOwned {
  Q_OBJECT
 public:
  explicit cTrackNameBackend(cAudioPlaybackBackend* backend);
  Q_INVOKABLE QString labelForUniqueIndex(int UniqueIndex) const;
  Q_INVOKABLE QString titleForUniqueIndex(int UniqueIndex) const;

 private:
  cAudioPlaybackBackend* mBackend;
};

class cAudioPlaybackBackend : public cQObjectCppOwned, public cSeekObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AudioPlaybackBackend)
  QML_UNCREATABLE("Made by the program")
  Q_PROPERTY(QObject* trackNameBackend READ trackNameBackend NOTIFY trackNamesChanged)
  Q_PROPERTY(bool splitMono READ splitMono WRITE setSplitMono NOTIFY splitMonoChanged)
  // The unit's split-mono flag: splitMono shows it (the value set until the unit answers).
  Q_PROPERTY(cSwitchHandle* splitMonoHandle READ splitMonoHandle CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cAudioPlaybackTrack>* trackList READ trackList CONSTANT)
  Q_PROPERTY(QStringList trackListStrings READ trackListStrings NOTIFY trackListStringsChanged)
  Q_PROPERTY(QStringList trackListStringsWithID READ trackListStringsWithID NOTIFY trackListStringsChanged)
  Q_PROPERTY(float fileProgress READ fileProgress NOTIFY fileProgressChanged)
  Q_PROPERTY(uchar filesRemaining READ filesRemaining NOTIFY filesRemainingChanged)
  Q_PROPERTY(int kBytesUsed READ kBytesUsed NOTIFY kBytesUsedChanged)
  Q_PROPERTY(int kBytesFree READ kBytesFree NOTIFY kBytesFreeChanged)
  Q_PROPERTY(bool connectedToRemote READ connectedToRemote NOTIFY connectedToRemoteChanged)
  Q_PROPERTY(bool exclusiveSplitMono READ exclusiveSplitMono CONSTANT)
  Q_PROPERTY(bool supportsFLAC READ supportsFLAC CONSTANT)
  Q_PROPERTY(QQmlObjectListModel<cPlayingTrack>* currentlyPlaying READ currentlyPlaying CONSTANT)
  Q_PROPERTY(int currentlyPlayingCount READ currentlyPlayingCount NOTIFY currentlyPlayingCountChanged)

 public:
  static constexpr const char* OBJECT_NAME = "SV Audio Playback";
  static constexpr const char* UPLOADER_NAME = "SV Audio Playback Uploader";
  static constexpr const char* DOWNLOADER_NAME = "SV Audio Playback Downloader";
  static constexpr const char* UNIT_OBJECT = sPlaybackRows::OBJECT_NAME;
  typedef sPlaybackRows R;
  enum eParameter : VX_NET_DATA_SCALE {
    P_TRACK_LIST = R::METHOD_TRACK_LIST,
    P_SPLIT_MONO = R::METHOD_SPLIT_MONO,
    P_CHANNEL_STATE = R::METHOD_CHANNEL_STATE,
    P_DISK_USAGE = R::METHOD_DISK_USAGE,
    P_START_PLAYING = R::METHOD_PLAY,
    P_REQUEST_STATE = R::METHOD_PLAYBACK_STATE,
    PARAMETERS = R::NUMBER_OF_PARAMETERS
  };
  enum eMethod : VX_NET_DATA_SCALE {
    M_FILE_BODY = R::METHOD_NEW_TRACK_BODY,
    M_DELETE_TRACK = R::METHOD_DELETE_TRACK,
    M_DELETE_ALL_TRACKS = R::METHOD_DELETE_ALL_TRACKS,
    M_KEEP_NUMBER_BODY = R::METHOD_UPLOAD_BODY,
    M_KEEP_NUMBER_HEADER = R::METHOD_UPLOAD_START,
    M_NEW_TRACK_HEADER = R::METHOD_NEW_TRACK_START
  };

  // Makes the uploader and the backend into parts, which own both: the uploader's transfer
  // is cancelled before it leaves the network. Under the registry lock. mirror may be null
  // (tests): names and paths are then the plain texts.
  static cAudioPlaybackBackend* Make(cMirrorParts& parts, cUnitMirror* mirror, bool sixtyFourChannelUnit);
  // uploader: owned beside the backend, outlives it on the network.
  cAudioPlaybackBackend(cUnitMirror* mirror, bool sixtyFourChannelUnit, cVIDurFileSender* uploader);
  ~cAudioPlaybackBackend() override;

  QObject* trackNameBackend() const;
  bool splitMono() const { return mSplitMono->value(); }
  // Through the handle: the unit confirms it.
  void setSplitMono(bool SplitMono);
  cSwitchHandle* splitMonoHandle() const { return mSplitMono; }
  QQmlObjectListModel<cAudioPlaybackTrack>* trackList() const { return mTrackList; }
  QStringList trackListStrings() const;
  QStringList trackListStringsWithID() const;
  float fileProgress() const;
  uchar filesRemaining() const;
  int kBytesUsed() const { return mKBytesUsed; }
  int kBytesFree() const { return mKBytesFree; }
  bool connectedToRemote() const { return mConnectedToRemote; }
  bool exclusiveSplitMono() const { return mSixtyFourChannelUnit; }
  bool supportsFLAC() const { return mSixtyFourChannelUnit; }
  QQmlObjectListModel<cPlayingTrack>* currentlyPlaying() const { return mCurrentlyPlaying; }
  int currentlyPlayingCount() const;
  // The track of that number, or null.
  cAudioPlaybackTrack* TrackForUniqueIndex(int uniqueIndex) const;

  Q_INVOKABLE void uploadFiles(const QList<QUrl>& Urls);
  Q_INVOKABLE void startPlayingTrack(int Channel, int TrackNumber, int TrackMode);
  Q_INVOKABLE void deleteTrack(int TrackNumber);
  Q_INVOKABLE void deleteAllTracks();
  Q_INVOKABLE int positionForUniqueIndex(int UniqueIndex) const;

  // Uploads files: keepTrackNumbers sends them as a restore that keeps the numbers in
  // their names; replaceAll counts the space of the tracks already there as free. False
  // (nothing sent) when they do not fit or there is no uploader.
  bool UploadFilesToUnit(const QStringList& files, bool keepTrackNumbers, bool replaceAll);
  // Fetches every track into folder; nothing while a download runs.
  void DownloadTracksForConfig(const QString& folder);
  bool IsUploading() const;
  int DownloadState() const;
  int DownloadProgress() const;

  // The found "Playback Manager", -1 before.
  int ManagerConnectionId() const { return mManagerConnectionId.load(); }
  int ManagerHandle() const { return mManagerHandle.load(); }

  void EntrypointMessage(cVIDurMessage& message) override;
  void FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) override;

 public slots:
  void ConnectToRemote();
  void downloadAllAudioCompletedSlot();

 signals:
  void trackNamesChanged();
  void splitMonoChanged();
  void trackListStringsChanged();
  void fileProgressChanged();
  void filesRemainingChanged();
  void kBytesUsedChanged();
  void kBytesFreeChanged();
  void connectedToRemoteChanged();
  void currentlyPlayingCountChanged();
  void notEnoughSpace();
  void downloadAllAudioComplete();
  void downloadAllAudioFailed();
  void downloadAllAudioProgressChanged();

  void InternalChannelPlaybackStateChangedSignal(cPlayback::eChannel Channel, cPlayback::ePlaybackState NewState,
                                                 UWORD Track, QString TrackName, UWORD InitTrack,
                                                 cPlayback::ePlaybackTrackMode TrackMode, ULONG Elapsed,
                                                 ULONG Duration);
  void InternalDiskUsageChangedSignal(int KBUsed, int KBFree);
  void InternalTrackListChangedSignal(tTrackDetailsMap Tracks);

 private slots:
  void InternalChannelPlaybackStateChangedSlot(cPlayback::eChannel Channel, cPlayback::ePlaybackState NewState,
                                               UWORD Track, QString TrackName, UWORD InitTrack,
                                               cPlayback::ePlaybackTrackMode TrackMode, ULONG Elapsed,
                                               ULONG Duration);
  void InternalDiskUsageChangedSlot(int KBUsed, int KBFree);
  void InternalTrackListChangedSlot(tTrackDetailsMap Tracks);
  void RequestStateChangeSlot(cPlayback::eChannel Channel, cPlayback::ePlaybackState State);

 private:
  // A parameter message through this object's inform list.
  void InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload);
  // A request straight to the found "Playback Manager"; false (traced) before it is found.
  bool SendToManager(VX_NET_DATA_SCALE method, const QByteArray& payload, const char* what);

  cUnitMirror* const mMirror;
  const bool mSixtyFourChannelUnit;
  std::atomic<int> mManagerConnectionId{-1};
  std::atomic<int> mManagerHandle{-1};
  cSwitchHandle* mSplitMono = nullptr;
  int mKBytesUsed = 0;
  int mKBytesFree = 1;
  cVIDurFileSender* const mUploader;
  bool mConnectedToRemote = false;
  QQmlObjectListModel<cAudioPlaybackTrack>* mTrackList;
  QQmlObjectListModel<cPlayingTrack>* mCurrentlyPlaying;
  cTrackNameBackend* mTrackNameBackend;
  tOwnedLater<cConfigAudioDownloader> mDownloader;
};

Q_DECLARE_METATYPE(sTrackDetails)
