/*
 * Measures WAV files from their headers and plays tracks by counting ticks. UnitStartPlaying loads
 * a channel's sPlayer with the track's length, ActionTick counts it down and reports the end
 * through PlaybackEnded, and UnitStopPlaying clears it. Starts, stops and pauses go into mEvents
 * in call order. Nothing here locks, so these calls must not overlap.
 */
#include "SimulatedPlaybackManager.h"

#include <QDir>
#include <QFile>

#include "Trace.h"

namespace {

// The bytes 44 AC 00 00 give 44100. The UBYTE cast keeps bytes above 0x7F from being
// sign-extended; the caller makes sure that at + size lies within bytes.
ULONG LittleEndian(const QByteArray& bytes, int at, int size) {
  ULONG value = 0;
  for (int i = 0; i < size; ++i) value |= ULONG(UBYTE(bytes[at + i])) << (8 * i);
  return value;
}

}  // namespace

bool nSimulatedPlayback::ReadWavHeader(QIODevice& device, ULONG& duration, ULONG& sampleRate) {
  duration = 0;
  sampleRate = 0;
  const QByteArray riff = device.read(12);
  if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") return false;
  ULONG rate = 0, byteRate = 0;
  bool haveFormat = false;
  // Walks chunk by chunk until "data"; a stream that ends earlier fails on the short read.
  for (;;) {
    const QByteArray chunk = device.read(8);
    if (chunk.size() != 8) return false;
    const ULONG size = LittleEndian(chunk, 4, 4);
    const QByteArray id = chunk.left(4);
    if (id == "fmt ") {
      const QByteArray format = device.read(16);
      if (format.size() != 16 || size < 16) return false;
      rate = LittleEndian(format, 4, 4);
      byteRate = LittleEndian(format, 8, 4);
      haveFormat = true;
      // Skips what is left of a longer format chunk, plus the pad byte that follows an odd size. A
      // size of 18 skips 2 bytes.
      if (!device.seek(device.pos() + qint64(size) - 16 + (size & 1))) return false;
    } else if (id == "data") {
      // The format must come first, as its byte rate is the divisor below.
      if (!haveFormat || byteRate == 0) return false;
      sampleRate = rate;
      // Rounds down: 400000 bytes at 176400 bytes per second give 2.
      duration = size / byteRate;
      return true;
    } else if (!device.seek(device.pos() + qint64(size) + (size & 1))) {
      return false;
    }
  }
}

bool nSimulatedPlayback::InstallPlayerPrograms(const QString& binFolder, const QString& program) {
  if (!QFile::exists(program) || !QDir().mkpath(binFolder)) {
    ERR_TRACE("Simulated board: no player program %s", qPrintable(program));
    return false;
  }
  bool installed = true;
  for (const char* name : {"gst-play-1.0", "gst-discoverer-1.0"}) {
    const QString link = QDir(binFolder).filePath(QLatin1String(name));
    // QFile::link does not replace an existing file, so an old link has to go first.
    QFile::remove(link);
    if (!QFile::link(program, link)) {
      ERR_TRACE("Simulated board: %s could not be linked", qPrintable(link));
      // Goes on with the other name, so one failure does not cost both links.
      installed = false;
    }
  }
  return installed;
}

cSimulatedPlaybackManager::cSimulatedPlaybackManager(cNonVolatileStorageManager& storage, eZMXUnitType unitType)
    : cPlaybackManager(storage, unitType == ZMX_32_BRINDEL || unitType == ZMX_16_QUENDLE),
      mSplitMonoSupported(unitType != ZMX_32_BRINDEL && unitType != ZMX_16_QUENDLE) {
  // Virtual calls reach this class's overrides here, which they would not do from the base class
  // constructor.
  RefreshTrackList();
}

void cSimulatedPlaybackManager::ActionTick() {
  cPlaybackManager::ActionTick();
  for (cPlayback::eChannel channel : {cPlayback::MonoLeft, cPlayback::MonoRight, cPlayback::Stereo}) {
    sPlayer& player = Player(channel);
    if (!player.mPlaying || player.mPaused) continue;
    // With 3 ticks left the track ends on the third tick. A duration of 0 ends it on the first.
    if (player.mTicksLeft > 0 && --player.mTicksLeft > 0) continue;
    // Cleared before the call, so a start made from within PlaybackEnded is not undone.
    player.mPlaying = false;
    PlaybackEnded(channel);
  }
}

bool cSimulatedPlaybackManager::UnitStartPlaying(cPlayback::eChannel channel, UWORD track) {
  // A track without a file records no event.
  if (GetFilePath(track).isEmpty()) return false;
  sPlayer& player = Player(channel);
  player.mPlaying = true;
  player.mPaused = false;
  player.mTicksLeft = GetTrackDuration(track) * TICKS_PER_SECOND;
  mEvents.push_back({sPlayerEvent::START, channel, track});
  return true;
}

void cSimulatedPlaybackManager::UnitStopPlaying(cPlayback::eChannel channel) {
  // Drops the remaining ticks as well, so ActionTick reports no end for a stopped track.
  Player(channel) = sPlayer();
  mEvents.push_back({sPlayerEvent::STOP, channel, 0});
}

void cSimulatedPlaybackManager::UnitSetPause(cPlayback::eChannel channel, bool paused) {
  // mTicksLeft is kept, so the countdown resumes where it stopped.
  Player(channel).mPaused = paused;
  mEvents.push_back({paused ? sPlayerEvent::PAUSE : sPlayerEvent::UNPAUSE, channel, 0});
}

void cSimulatedPlaybackManager::ExtractSampleRateAndDuration(const QString& path, ULONG& duration,
                                                             ULONG& sampleRate) {
  // Covers a file that cannot be opened; ReadWavHeader does the same for one it cannot parse.
  duration = 0;
  sampleRate = 0;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) nSimulatedPlayback::ReadWavHeader(file, duration, sampleRate);
}
