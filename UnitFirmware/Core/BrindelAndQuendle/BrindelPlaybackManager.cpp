/*
 * Connects the playback base class to the two-slot engine: start, stop and pause requests go down
 * by channel, and the tick carries finished tracks back up to the base. Length and rate of a file
 * come from a decoder that lives only for that call. The engine pointer may be null, in which case
 * a start is refused and the other requests do nothing.
 */
#include "BrindelPlaybackManager.h"

#include <QFileInfo>
#include <memory>

#include "AudioDecode.h"
#include "AudioPlayback.h"
#include "Trace.h"

cBrindelPlaybackManager::cBrindelPlaybackManager(cNonVolatileStorageManager& storage, cAudioPlayback* playback)
    : cPlaybackManager(storage, true), mAudioPlayback(playback) {
  RefreshTrackList();
}

cBrindelPlaybackManager::~cBrindelPlaybackManager() = default;

void cBrindelPlaybackManager::ActionTick() {
  cPlaybackManager::ActionTick();
  if (!mAudioPlayback) return;
  // Reading the flag clears it, so one track end is reported once. The slot is turned back into
  // its channel because slot 0 serves several channels.
  for (UBYTE slot = 0; slot < 2; ++slot)
    if (mAudioPlayback->GetAndClearPlaybackFinished(slot)) PlaybackEnded(mAudioPlayback->GetSlotChannel(slot));
}

bool cBrindelPlaybackManager::UnitStartPlaying(cPlayback::eChannel channel, UWORD track) {
  const QString path = GetFilePath(track);
  if (path.isEmpty()) {
    NOTIF_TRACE("Could not find filename for track %d", int(track));
    return false;
  }
  return mAudioPlayback && mAudioPlayback->PlayAudioFile(path, channel);
}

void cBrindelPlaybackManager::UnitStopPlaying(cPlayback::eChannel channel) {
  if (mAudioPlayback) mAudioPlayback->StopPlaying(channel);
}

void cBrindelPlaybackManager::UnitSetPause(cPlayback::eChannel channel, bool paused) {
  if (!mAudioPlayback) return;
  if (paused)
    mAudioPlayback->PausePlaying(channel);
  else
    mAudioPlayback->ResumePlaying(channel);
}

void cBrindelPlaybackManager::ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) {
  duration = 0;
  sampleRate = 0;
  const QString suffix = QFileInfo(path).suffix();
  const QByteArray local = path.toLocal8Bit();
  std::unique_ptr<cAudioDecode> decoder;
  // Only all-lower and all-upper suffixes match: "track.Mp3" gets no decoder, and both results
  // stay 0.
  if (suffix == QLatin1String("wav") || suffix == QLatin1String("WAV"))
    decoder.reset(new cWAVDecode(local.constData(), cPlayback::Stereo));
  else if (suffix == QLatin1String("mp3") || suffix == QLatin1String("MP3"))
    decoder.reset(new cMP3Decode(local.constData(), cPlayback::Stereo, true));
  if (!decoder) {
    NOTIF_TRACE("Unsupported Audio File Type - %s", QFileInfo(path).fileName().toLocal8Bit().constData());
    return;
  }
  duration = decoder->GetDurationSeconds();
  sampleRate = decoder->GetSamplesPerSec();
}
