#pragma once
// The playback manager of the simulated board: no audio leaves it. A WAV file's header
// gives its duration and sample rate (other files 0 and 0); starts, stops and pauses are
// recorded, and a playing track ends once its duration has passed in action ticks.
#include <QIODevice>
#include <vector>

#include "Playback/PlaybackManager.h"
#include "UnitType.h"

namespace nSimulatedPlayback {
// Reads the "fmt " and "data" chunks of a RIFF/WAVE stream: whole seconds of data and
// the sample rate. False (both 0) for anything else.
bool ReadWavHeader(QIODevice& device, ULONG& duration, ULONG& sampleRate);
// Places "gst-play-1.0" and "gst-discoverer-1.0" in binFolder, both links to program (the
// board's fake player); false, with a trace, when one cannot be made.
bool InstallPlayerPrograms(const QString& binFolder, const QString& program);
}  // namespace nSimulatedPlayback

class cSimulatedPlaybackManager : public cPlaybackManager {
public:
  struct sPlayerEvent {
    enum eKind { START, STOP, PAUSE, UNPAUSE } mKind;
    cPlayback::eChannel mChannel;
    UWORD mTrack;
  };

  // The 32/16-channel units have no split mono and map old mono settings to stereo; the
  // 64-channel unit has split mono.
  cSimulatedPlaybackManager(cNonVolatileStorageManager& storage, eZMXUnitType unitType);

  void ActionTick() override;
  bool SplitMonoSupported() const override { return mSplitMonoSupported; }
  bool UnitStartPlaying(cPlayback::eChannel channel, UWORD track) override;
  void UnitStopPlaying(cPlayback::eChannel channel) override;
  void UnitSetPause(cPlayback::eChannel channel, bool paused) override;
  void ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) override;

  const std::vector<sPlayerEvent>& GetPlayerEvents() const { return mEvents; }
  void ClearPlayerEvents() { mEvents.clear(); }

private:
  struct sPlayer {
    bool mPlaying = false;
    bool mPaused = false;
    ULONG mTicksLeft = 0;
  };
  sPlayer& Player(cPlayback::eChannel channel) { return mPlayers[channel - cPlayback::MonoLeft]; }

  bool mSplitMonoSupported;
  sPlayer mPlayers[3];
  std::vector<sPlayerEvent> mEvents;
};
