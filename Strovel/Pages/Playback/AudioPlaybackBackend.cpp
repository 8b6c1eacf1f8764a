/*
 * Sits between an audio playback page and a unit that stores and plays the tracks. Outward, page
 * calls are packed into byte payloads and sent as parameters, as methods of the manager object
 * found at connection, or as files through the uploader. Inward, EntrypointMessage parses a
 * message and emits an internal signal, and the slot queued on it updates the models. Nothing is
 * changed ahead of the unit: play states, tracks and disk figures move only when it reports them.
 * The last disk report also decides whether an upload is accepted.
 */
#include "AudioPlaybackBackend.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "ConfigAudioDownloader.h"
#include "MessageReaderWriter.h"
#include "MirrorParts.h"
#include "RecentLists.h"
#include "Strovel.h"
#include "Syscall.h"
#include "SystemBuilder.h"
#include "Trace.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitNaming.h"
#include "UnitObjectMessages.h"
#include "VIDurFileTransfer.h"

// ---------------------------------------------------------------- texts

namespace nPlaybackText {

// Two digits are a minimum width and not a limit: 3725 seconds gives "01:02:05", and 360000
// seconds gives "100:00:00".
QString Time(ULONG seconds) {
  const QLatin1Char zero('0');
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, zero)
      .arg((seconds % 3600) / 60, 2, 10, zero)
      .arg(seconds % 60, 2, 10, zero);
}

// Units are binary. One decimal is shown only below 10 and only when the value is not whole: 1536
// gives "1.5MB", 2048 gives "2MB" and 10300 gives "10MB". Just under the next unit the rounding
// shows through, so 1048575 gives "1024MB".
QString Size(ULONG kBytes) {
  if (kBytes < 1024) return QStringLiteral("%1kB").arg(kBytes);
  const bool giga = kBytes >= 1048576;
  const double value = double(kBytes) / (giga ? 1048576.0 : 1024.0);
  const int decimals = (value >= 10.0 || value == std::floor(value)) ? 0 : 1;
  return QString::number(value, 'f', decimals) + (giga ? QStringLiteral("GB") : QStringLiteral("MB"));
}

// 48000 gives "48kHz" and 44100 gives "44.1kHz". A finer rate is rounded to one decimal, so 11025
// reads "11.0kHz".
QString SampleRate(ULONG hertz) {
  if (hertz % 1000 != 0) return QString::number(double(hertz) / 1000.0, 'f', 1) + QStringLiteral("kHz");
  return QString::number(hertz / 1000) + QStringLiteral("kHz");
}

}  // namespace nPlaybackText

// ---------------------------------------------------------------- items

cAudioPlaybackTrack::cAudioPlaybackTrack(QObject* parent, UWORD uniqueIndex, const sTrackDetails& details)
    : cQObjectCppOwned(parent), mDetails(details), mUniqueIndex(uniqueIndex) {}

// Created without a parent; the backend that makes these objects deletes them itself in its
// destructor.
cPlayingTrack::cPlayingTrack(cPlayback::eChannel channel) : cQObjectCppOwned(nullptr), mChannel(channel) {}

void cPlayingTrack::setName(const QString& Name) {
  if (Name == mName) return;
  mName = Name;
  emit nameChanged(mName);
}

// The default branch covers repeat all and also any other value, because the mode arrives as a
// byte that is cast to the enum.
QString cPlayingTrack::trackModeString() const {
  switch (mTrackMode) {
    case cPlayback::SingleTrackOnce: return QString();
    case cPlayback::AllTracksOnce: return QStringLiteral("(Play All)");
    case cPlayback::SingleTrackRepeat: return QStringLiteral("(Repeat)");
    default: return QStringLiteral("(Repeat All)");
  }
}

// A zero duration is answered first to avoid dividing by it. The product is formed in 64 bits,
// since a large elapsed time multiplied by 100 could overflow a 32-bit value. The division
// truncates, so 299 of 300 shows 99%, and an elapsed time beyond the duration shows more than
// 100%.
QString cPlayingTrack::elapsedPercentageString() const {
  if (mDuration == 0) return QStringLiteral("0%");
  return QStringLiteral("%1%").arg(quint64(mElapsed) * 100 / quint64(mDuration));
}

void cPlayingTrack::SetTrackMode(cPlayback::ePlaybackTrackMode mode) {
  if (mode == mTrackMode) return;
  mTrackMode = mode;
  emit trackModeChanged();
}

// Both values are stored before the single signal, so a listener that works out the percentage
// never mixes a new elapsed time with an old duration.
void cPlayingTrack::SetElapsed(ULONG elapsed, ULONG duration) {
  if (elapsed == mElapsed && duration == mDuration) return;
  mElapsed = elapsed;
  mDuration = duration;
  emit elapsedChanged();
}

void cPlayingTrack::setPlayState(cPlayback::ePlaybackState State) {
  if (State == mPlayState) return;
  mPlayState = State;
  emit playStateChanged(mPlayState);
}

// Only asks for the change; mPlayState stays as it is until the unit reports the new state through
// setPlayState. A second press before that report therefore repeats the same request. In the idle
// state nothing is sent, since starting needs a track number and goes through startPlayingTrack.
void cPlayingTrack::playPause() {
  if (mPlayState == cPlayback::Playing)
    emit requestStateChange(mChannel, cPlayback::Paused);
  else if (mPlayState == cPlayback::Paused)
    emit requestStateChange(mChannel, cPlayback::Playing);
}

void cPlayingTrack::stop() {
  if (mPlayState != cPlayback::Idle) emit requestStateChange(mChannel, cPlayback::Idle);
}

cTrackNameBackend::cTrackNameBackend(cAudioPlaybackBackend* backend) : cQObjectCppOwned(backend), mBackend(backend) {}

// Index 0 is reserved for no choice. A known index 5 gives "5: " and the track's name, while an
// index missing from the list keeps its number and gets the deleted text, so a stored choice stays
// recognisable.
QString cTrackNameBackend::labelForUniqueIndex(int UniqueIndex) const {
  if (UniqueIndex == 0) return QStringLiteral("No Track Chosen");
  const cAudioPlaybackTrack* track = mBackend->TrackForUniqueIndex(UniqueIndex);
  return QStringLiteral("%1: %2").arg(UniqueIndex).arg(track ? track->name() : QStringLiteral("<Track Deleted>"));
}

// The name alone, with no special text for 0: that index is looked up like the others.
QString cTrackNameBackend::titleForUniqueIndex(int UniqueIndex) const {
  const cAudioPlaybackTrack* track = mBackend->TrackForUniqueIndex(UniqueIndex);
  return track ? track->name() : QStringLiteral("<Track Deleted>");
}

// ---------------------------------------------------------------- backend

namespace {
// Queued signals copy their arguments through the meta-type system, so the types must be known
// before such a signal is emitted. The once flag keeps this to a single run however many backends
// are created.
void RegisterPlaybackMetaTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<cPlayback::eChannel>("cPlayback::eChannel");
    qRegisterMetaType<cPlayback::ePlaybackState>("cPlayback::ePlaybackState");
    qRegisterMetaType<cPlayback::ePlaybackTrackMode>("cPlayback::ePlaybackTrackMode");
    qRegisterMetaType<tTrackDetailsMap>("tTrackDetailsMap");
    qRegisterMetaType<UWORD>("UWORD");
    qRegisterMetaType<ULONG>("ULONG");
  });
}

// The four mode indexes of the page: play the track, repeat it, play all, repeat all.
const cPlayback::ePlaybackTrackMode MODE_OF_INDEX[4] = {cPlayback::SingleTrackOnce, cPlayback::SingleTrackRepeat,
                                                        cPlayback::AllTracksOnce, cPlayback::AllTracksRepeat};

// Without the limit, a size above INT_MAX would not fit the signed fields used in the free space
// comparison. For example, 3000000000 becomes 2147483647.
int ClampToInt(ULONG value) { return value > ULONG(INT_MAX) ? INT_MAX : int(value); }
}  // namespace

// Builds the uploader first because the backend takes it as a constructor argument. Both are
// handed to the parts object, which is why the backend never deletes the uploader.
cAudioPlaybackBackend* cAudioPlaybackBackend::Make(cMirrorParts& parts, cUnitMirror* mirror,
                                                   bool sixtyFourChannelUnit) {
  const QByteArray path = cUnitNaming::PathOf(mirror, QString::fromLatin1(UNIT_OBJECT));
  const QByteArray uploaderName = cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(UPLOADER_NAME));
  // Held to the end of the function, so it also covers the backend's constructor, which takes the
  // same kind of lock again. The locker must therefore allow nesting.
  cSyscallLocker lock;
  cVIDurFileSender* uploader =
      parts.OwnLater(new cVIDurFileSender(uploaderName.constData(), path.constData(), M_FILE_BODY));
  // Stops a transfer that is still running when the parts are released.
  parts.OnRelease([uploader] { uploader->CancelSend(); });
  return parts.OwnLater(new cAudioPlaybackBackend(mirror, sixtyFourChannelUnit, uploader));
}

// The order of the body matters: models and internal connections come first, the search and the
// links to the unit after them, because a linked parameter may bring a message from then on.
cAudioPlaybackBackend::cAudioPlaybackBackend(cUnitMirror* mirror, bool sixtyFourChannelUnit,
                                             cVIDurFileSender* uploader)
    : cQObjectCppOwned(nullptr),
      cSeekObject(cUnitNaming::LocalNameOf(mirror, QString::fromLatin1(OBJECT_NAME)).constData(), PARAMETERS, false,
                  0),
      mMirror(mirror),
      mSixtyFourChannelUnit(sixtyFourChannelUnit),
      mUploader(uploader) {
  RegisterPlaybackMetaTypes();
  mTrackList = new QQmlObjectListModel<cAudioPlaybackTrack>(this);
  mCurrentlyPlaying = new QQmlObjectListModel<cPlayingTrack>(this);
  // The order here fixes the rows: left is 0, right is 1 and stereo is 2.
  // InternalChannelPlaybackStateChangedSlot picks the entry by these numbers, so the two must
  // change together.
  for (cPlayback::eChannel channel : {cPlayback::MonoLeft, cPlayback::MonoRight, cPlayback::Stereo}) {
    auto* playing = new cPlayingTrack(channel);
    connect(playing, &cPlayingTrack::requestStateChange, this, &cAudioPlaybackBackend::RequestStateChangeSlot);
    mCurrentlyPlaying->append(playing);
  }
  // Queued, so the handlers run from this object's event loop and not inside EntrypointMessage.
  // The models are then changed only in the thread that QML reads them from, whichever thread
  // delivers the message.
  connect(this, &cAudioPlaybackBackend::InternalChannelPlaybackStateChangedSignal, this,
          &cAudioPlaybackBackend::InternalChannelPlaybackStateChangedSlot, Qt::QueuedConnection);
  connect(this, &cAudioPlaybackBackend::InternalDiskUsageChangedSignal, this,
          &cAudioPlaybackBackend::InternalDiskUsageChangedSlot, Qt::QueuedConnection);
  connect(this, &cAudioPlaybackBackend::InternalTrackListChangedSignal, this,
          &cAudioPlaybackBackend::InternalTrackListChangedSlot, Qt::QueuedConnection);
  ConnectToRemote();
  const QByteArray unitObject = cUnitNaming::PathOf(mMirror, QString::fromLatin1(UNIT_OBJECT));
  {
    cSyscallLocker lock;
    // The direction lies in the argument order. Track list, channel state and disk usage run from
    // the unit to this object, while start and state requests run from this object to the unit.
    // Each link uses the same parameter number at both ends.
    for (VX_NET_DATA_SCALE p : {P_TRACK_LIST, P_CHANNEL_STATE})
      QueueParameterLink(unitObject.constData(), p, GetName(), p, true, false);
    QueueParameterLink(unitObject.constData(), P_DISK_USAGE, GetName(), P_DISK_USAGE, true, true);
    for (VX_NET_DATA_SCALE p : {P_START_PLAYING, P_REQUEST_STATE})
      QueueParameterLink(GetName(), p, unitObject.constData(), p, false, false);
  }
  mTrackNameBackend = new cTrackNameBackend(this);
  // Without a mirror (tests) the flag is inert.
  if (mMirror) mSplitMono = qobject_cast<cSwitchHandle*>(mMirror->Handle(nPlaybackRows::CONTRACT, "splitMono"));
  // Also reached when the mirror gives no handle of the switch type. From here on mSplitMono is
  // never null, which setSplitMono relies on.
  if (mSplitMono == nullptr) mSplitMono = new cSwitchHandle(this, sHandleRow::Switch(P_SPLIT_MONO));
  connect(mSplitMono, &cParamHandle::valueChanged, this, &cAudioPlaybackBackend::splitMonoChanged);
}

cAudioPlaybackBackend::~cAudioPlaybackBackend() {
  // The playing tracks are the backend's, not the list's.
  const QList<cPlayingTrack*> playing = mCurrentlyPlaying->toList();
  // The tracks are taken from their parents before the model is cleared, so this function alone
  // holds them when qDeleteAll frees them. The copy of the list made above is needed because
  // clear() empties the model.
  for (cPlayingTrack* track : playing) track->setParent(nullptr);
  mCurrentlyPlaying->clear();
  qDeleteAll(playing);
}

void cAudioPlaybackBackend::ConnectToRemote() {
  const QByteArray path = cUnitNaming::PathOf(mMirror, QString::fromLatin1(UNIT_OBJECT));
  {
    cSyscallLocker lock;
    SeekObject(path.constData());
  }
  if (mUploader) {
    connect(mUploader, &cVIDurFileSender::filesRemainingChanged, this, &cAudioPlaybackBackend::filesRemainingChanged);
    connect(mUploader, &cVIDurFileSender::fileProgressChanged, this, &cAudioPlaybackBackend::fileProgressChanged);
  }
  // True means that the search has been issued, not that it has been answered. The manager's
  // address arrives later in FoundObject.
  mConnectedToRemote = true;
  emit connectedToRemoteChanged();
}

void cAudioPlaybackBackend::FoundObject(const char* path, UWORD connectionId, VX_NET_DATA_SCALE handle) {
  // This handle value is the answer for an object that was not found. The earlier connection and
  // handle are left untouched in that case.
  if (handle == 0xFFFFFFFF) {
    ERR_TRACE("%s: %s not found", GetName(), path ? path : "");
    return;
  }
  mManagerConnectionId = int(connectionId);
  mManagerHandle = int(handle);
}

QObject* cAudioPlaybackBackend::trackNameBackend() const { return mTrackNameBackend; }

QStringList cAudioPlaybackBackend::trackListStrings() const {
  QStringList names;
  for (const cAudioPlaybackTrack* track : mTrackList->toList()) names.append(track->name());
  return names;
}

// Same rows in the same order as trackListStrings, so a row number taken from one list fits the
// other.
QStringList cAudioPlaybackBackend::trackListStringsWithID() const {
  QStringList names;
  for (const cAudioPlaybackTrack* track : mTrackList->toList())
    names.append(QStringLiteral("%1: %2").arg(track->uniqueIndex()).arg(track->name()));
  return names;
}

// Without an uploader the progress and the remaining count are both 0, the same as for an upload
// that has not begun.
float cAudioPlaybackBackend::fileProgress() const { return mUploader ? mUploader->fileProgress() : 0.0f; }

uchar cAudioPlaybackBackend::filesRemaining() const { return mUploader ? mUploader->filesRemaining() : 0; }

// Paused channels count as well, since only the idle state is left out.
int cAudioPlaybackBackend::currentlyPlayingCount() const {
  int count = 0;
  for (const cPlayingTrack* track : mCurrentlyPlaying->toList())
    if (track->playState() != cPlayback::Idle) ++count;
  return count;
}

// Null for an index that is not in the list. Do not keep the pointer: each track list from the
// unit replaces all track objects.
cAudioPlaybackTrack* cAudioPlaybackBackend::TrackForUniqueIndex(int uniqueIndex) const {
  for (cAudioPlaybackTrack* track : mTrackList->toList())
    if (track->uniqueIndex() == uniqueIndex) return track;
  return nullptr;
}

// Gives the row in the model, which need not match the index because deleted tracks leave gaps. An
// unknown index gives -1.
int cAudioPlaybackBackend::positionForUniqueIndex(int UniqueIndex) const {
  const QList<cAudioPlaybackTrack*>& tracks = mTrackList->toList();
  for (int row = 0; row < tracks.size(); ++row)
    if (tracks.at(row)->uniqueIndex() == UniqueIndex) return row;
  return -1;
}

// ---------------------------------------------------------------- sending

void cAudioPlaybackBackend::InformParameter(VX_NET_DATA_SCALE parameter, const QByteArray& payload) {
  // Needs no connection or handle, unlike SendToManager, so it does not depend on FoundObject
  // having run.
  nUnitObjectMessages::InformParameter(*this, parameter, payload);
}

bool cAudioPlaybackBackend::SendToManager(VX_NET_DATA_SCALE method, const QByteArray& payload, const char* what) {
  // Uses the address stored by FoundObject, so deletions depend on the search having succeeded.
  return nUnitObjectMessages::SendToFound(*this, UNIT_OBJECT, mManagerConnectionId, mManagerHandle, method, payload,
                                          what);
}

// Setting the same value again is skipped. No signal is emitted here, because splitMonoChanged
// follows the handle's own change signal.
void cAudioPlaybackBackend::setSplitMono(bool SplitMono) {
  if (SplitMono != mSplitMono->value()) mSplitMono->set(SplitMono);
}

void cAudioPlaybackBackend::startPlayingTrack(int Channel, int TrackNumber, int TrackMode) {
  // The mode is used as an array index below, so it has to be within 0 to 3 before the payload is
  // built.
  if (TrackMode < 0 || TrackMode > 3) {
    ERR_TRACE("%s: play mode index %d refused", GetName(), TrackMode);
    return;
  }
  // Compared value by value, so the check does not depend on the channel numbers being
  // consecutive.
  if (Channel != cPlayback::MonoLeft && Channel != cPlayback::MonoRight && Channel != cPlayback::Stereo) {
    ERR_TRACE("%s: play on channel %d refused", GetName(), Channel);
    return;
  }
  QByteArray payload(4, '\0');
  payload[0] = char(Channel);
  payload[1] = char(MODE_OF_INDEX[TrackMode]);
  // The track number is sent high byte first: 300 is 0x012C and goes out as 01 2C. The conversion
  // keeps only the low 16 bits.
  payload[2] = char((UWORD(TrackNumber) >> 8) & 0xFF);
  payload[3] = char(UWORD(TrackNumber) & 0xFF);
  InformParameter(P_START_PLAYING, payload);
}

// Shared by the three playing tracks. The shown state does not change here; it follows when the
// unit sends its channel state.
void cAudioPlaybackBackend::RequestStateChangeSlot(cPlayback::eChannel Channel, cPlayback::ePlaybackState State) {
  QByteArray payload(2, '\0');
  payload[0] = char(Channel);
  payload[1] = char(State);
  InformParameter(P_REQUEST_STATE, payload);
}

// The local list is left alone, so the track stays visible until the unit sends a new track list.
void cAudioPlaybackBackend::deleteTrack(int TrackNumber) {
  QByteArray payload(2, '\0');
  payload[0] = char((UWORD(TrackNumber) >> 8) & 0xFF);
  payload[1] = char(UWORD(TrackNumber) & 0xFF);
  SendToManager(M_DELETE_TRACK, payload, "track deletion");
}

void cAudioPlaybackBackend::deleteAllTracks() { SendToManager(M_DELETE_ALL_TRACKS, QByteArray(), "deletion of every track"); }

// ---------------------------------------------------------------- uploads

bool cAudioPlaybackBackend::UploadFilesToUnit(const QStringList& files, bool keepTrackNumbers, bool replaceAll) {
  // The header and body methods have to be chosen before SendFiles. One pair keeps the given track
  // numbers, as a restore needs, and the other makes new tracks.
  if (mUploader) {
    if (keepTrackNumbers)
      mUploader->SetDualFileTransferParameter(M_KEEP_NUMBER_HEADER, M_KEEP_NUMBER_BODY);
    else
      mUploader->SetDualFileTransferParameter(M_NEW_TRACK_HEADER, M_FILE_BODY);
  }
  // Adds up the bytes first and rounds up once for the whole list: two files of 600 bytes need 2
  // kB, and a single byte needs 1. A path that does not exist adds 0, as QFileInfo reports that
  // size for it.
  auto kBytesOf = [](const QStringList& paths) {
    qint64 bytes = 0;
    for (const QString& path : paths) bytes += QFileInfo(path).size();
    return (bytes + 1023) / 1024;
  };
  qint64 needed = kBytesOf(files);
  if (mUploader) {
    // Files still waiting in the uploader are added, because they will take space that the last
    // disk report may still show as free.
    const QStringList queued = mUploader->FilePathsRemaining();
    if (!queued.isEmpty()) needed += kBytesOf(queued);
  }
  // When everything is to be replaced, the used space counts as available: 500 kB free and 300 kB
  // used allow 800 kB. The sum is made in 64 bits because both values can be as large as INT_MAX.
  const qint64 available = qint64(mKBytesFree) + (replaceAll ? qint64(mKBytesUsed) : 0);
  if (available < needed) {
    // An exact fit passes. A refused restore is only logged, while an ordinary upload tells the
    // page through notEnoughSpace.
    if (keepTrackNumbers)
      ERR_TRACE("Unable to restore config audio, needed %d kB but only %d available (Free: %d Used: %d)",
                int(std::min<qint64>(needed, INT_MAX)), int(std::min<qint64>(available, INT_MAX)), mKBytesFree,
                mKBytesUsed);
    else
      emit notEnoughSpace();
    return false;
  }
  if (!mUploader) {
    ERR_TRACE("Could not upload file");
    return false;
  }
  // True means that the files were handed to the uploader, not that they have arrived; progress
  // comes from its signals.
  mUploader->SendFiles(files);
  return true;
}

void cAudioPlaybackBackend::uploadFiles(const QList<QUrl>& Urls) {
  QStringList paths;
  for (const QUrl& url : Urls) {
    // A URL that is not local is skipped on its own, and the remaining files still go ahead.
    if (!url.isLocalFile()) {
      ERR_TRACE("%s: %s is not a local file: not uploaded", GetName(), qPrintable(url.toString()));
      continue;
    }
    paths.append(url.toLocalFile());
  }
  if (paths.isEmpty()) return;
  UploadFilesToUnit(paths, false, false);
  // Each link of this chain may be null, for instance without a mirror, and the directory is then
  // simply not remembered. The upload's result is not consulted, so a refused upload also updates
  // it.
  cStrovel* shell = mMirror && mMirror->Session() ? mMirror->Session()->Owner() : nullptr;
  if (shell && shell->recent()) shell->recent()->SetAudioDirectory(paths.first());
}

bool cAudioPlaybackBackend::IsUploading() const { return mUploader && mUploader->uploadingFiles(); }

// ---------------------------------------------------------------- archive download

void cAudioPlaybackBackend::DownloadTracksForConfig(const QString& folder) {
  // One download at a time: a call during a running one is ignored and gives no signal of its own.
  if (mDownloader) return;
  // A snapshot of the track numbers; tracks that appear later are not part of this download.
  QList<UWORD> numbers;
  for (const cAudioPlaybackTrack* track : mTrackList->toList()) numbers.append(UWORD(track->uniqueIndex()));
  const QByteArray name = cUnitNaming::LocalNameOf(mMirror, QString::fromLatin1(DOWNLOADER_NAME));
  {
    cSyscallLocker lock;
    mDownloader.reset(new cConfigAudioDownloader(name.constData(), UWORD(mManagerConnectionId.load()),
                                                 UWORD(mManagerHandle.load()), folder, numbers));
  }
  // The signals are connected before Start, so a download that ends at once is still noticed.
  cConfigAudioDownloader* downloader = mDownloader.get();
  connect(downloader, &cConfigAudioDownloader::completed, this, &cAudioPlaybackBackend::downloadAllAudioCompletedSlot);
  connect(downloader, &cConfigAudioDownloader::progressChanged, this,
          &cAudioPlaybackBackend::downloadAllAudioProgressChanged);
  downloader->Start();
}

void cAudioPlaybackBackend::downloadAllAudioCompletedSlot() {
  if (!mDownloader) {
    emit downloadAllAudioFailed();
    return;
  }
  // The state is read before the reset below. While the result is being signalled the old
  // downloader still exists, so a listener that directly calls DownloadTracksForConfig from its
  // handler is ignored; the next download has to start after this slot returns.
  if (mDownloader->State() == cConfigAudioDownloader::COMPLETED)
    emit downloadAllAudioComplete();
  else
    emit downloadAllAudioFailed();
  // It may still be emitting: it goes with the event loop.
  mDownloader.reset();
}

// Falls back to 0 once the finished downloader has been dropped, so the outcome must be taken from
// the signals and not from polling.
int cAudioPlaybackBackend::DownloadState() const { return mDownloader ? mDownloader->State() : 0; }

int cAudioPlaybackBackend::DownloadProgress() const { return mDownloader ? mDownloader->Progress() : 0; }

// ---------------------------------------------------------------- receiving

void cAudioPlaybackBackend::EntrypointMessage(cVIDurMessage& message) {
  const VX_NET_DATA_SCALE length = message.GetLength();
  switch (message.mMethod) {
    case P_TRACK_LIST: {
      sMessageReader reader(message);
      const UWORD count = reader.ReadUWORD();
      tTrackDetailsMap tracks;
      // Stops at the first bad read, so a count larger than the message holds does not run on to
      // its end. The map is passed on only when the whole message parsed; otherwise the previous
      // list stays in place.
      for (UWORD k = 0; k < count && !reader.Overran() && !reader.Mismatched(); ++k) {
        const UWORD number = reader.ReadUWORD();
        sTrackDetails details;
        // The order of these reads is the order in the message and must not be changed. Should a
        // number occur twice, the later entry replaces the earlier one.
        details.mName = reader.ReadQString();
        details.mFileSuffix = reader.ReadQString();
        details.mDuration = reader.ReadULONG();
        details.mSampleRate = reader.ReadULONG();
        details.mSize = reader.ReadULONG();
        tracks.insert(number, details);
      }
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: track list of %u bytes for %u tracks dropped", GetName(), unsigned(length), unsigned(count));
        return;
      }
      emit InternalTrackListChangedSignal(tracks);
      return;
    }
    case P_CHANNEL_STATE: {
      sMessageReader reader(message);
      // As in the track list, each read moves the position on, so fields that are of little
      // interest here must still be read.
      const UWORD track = reader.ReadUWORD();
      const UBYTE channel = reader.ReadUBYTE();
      const UBYTE state = reader.ReadUBYTE();
      const QString name = reader.ReadQString();
      const UWORD initialTrack = reader.ReadUWORD();
      const UBYTE mode = reader.ReadUBYTE();
      const ULONG elapsed = reader.ReadULONG();
      const ULONG duration = reader.ReadULONG();
      if (reader.Overran() || reader.Mismatched()) {
        ERR_TRACE("%s: channel state of %u bytes dropped", GetName(), unsigned(length));
        return;
      }
      emit InternalChannelPlaybackStateChangedSignal(cPlayback::eChannel(channel), cPlayback::ePlaybackState(state),
                                                     track, name, initialTrack, cPlayback::ePlaybackTrackMode(mode),
                                                     elapsed, duration);
      return;
    }
    case P_DISK_USAGE:
      // Two 4-byte values are read, used space at offset 0 and free space at offset 4, so 8 bytes
      // are the minimum. Extra bytes are ignored.
      if (length < 8) {
        ERR_TRACE("%s: disk usage of %u bytes dropped", GetName(), unsigned(length));
        return;
      }
      emit InternalDiskUsageChangedSignal(ClampToInt(message.GetDataBufferULONG(0)),
                                          ClampToInt(message.GetDataBufferULONG(4)));
      return;
    // Messages that are not parameters of this page belong to the base class and must be passed
    // on.
    default: cSeekObject::EntrypointMessage(message);
  }
}

void cAudioPlaybackBackend::InternalTrackListChangedSlot(tTrackDetailsMap Tracks) {
  // The old tracks are copied out before the model is emptied, because they still have to be
  // deleted. That is put off to the event loop, so a view or handler that is still using one in
  // this pass does not lose it.
  const QList<cAudioPlaybackTrack*> old = mTrackList->toList();
  mTrackList->clear();
  for (cAudioPlaybackTrack* track : old) track->deleteLater();
  QList<cAudioPlaybackTrack*> tracks;
  tracks.reserve(Tracks.size());
  for (auto it = Tracks.constBegin(); it != Tracks.constEnd(); ++it)
    tracks.append(new cAudioPlaybackTrack(this, it.key(), it.value()));
  // Added in one call, after all objects exist, so the model does not announce each track
  // separately.
  mTrackList->append(tracks);
  emit trackListStringsChanged();
  emit trackNamesChanged();
}

void cAudioPlaybackBackend::InternalChannelPlaybackStateChangedSlot(cPlayback::eChannel Channel,
                                                                    cPlayback::ePlaybackState NewState, UWORD,
                                                                    QString TrackName, UWORD,
                                                                    cPlayback::ePlaybackTrackMode TrackMode,
                                                                    ULONG Elapsed, ULONG Duration) {
  // Matches the rows created in the constructor. Any value other than the two mono channels lands
  // in the stereo entry.
  const int entry = Channel == cPlayback::MonoLeft ? 0 : Channel == cPlayback::MonoRight ? 1 : 2;
  cPlayingTrack* playing = mCurrentlyPlaying->at(entry);
  // The name is set before the state, so a listener to the state change already reads the new
  // title. The setters signal only real changes, while the count signal below goes out with every
  // report.
  playing->setName(TrackName);
  playing->setPlayState(NewState);
  playing->SetElapsed(Elapsed, Duration);
  playing->SetTrackMode(TrackMode);
  emit currentlyPlayingCountChanged();
}

void cAudioPlaybackBackend::InternalDiskUsageChangedSlot(int KBUsed, int KBFree) {
  // Both figures are stored before either signal, so a listener that adds them up gets a matching
  // pair.
  mKBytesUsed = KBUsed;
  mKBytesFree = KBFree;
  emit kBytesUsedChanged();
  emit kBytesFreeChanged();
}
