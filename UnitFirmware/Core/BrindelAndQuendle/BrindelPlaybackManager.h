#pragma once
// "Playback Manager" of the 32/16-channel unit: plays through the unit's playback engine,
// reports each slot's track end to the base, and reads the length and rate of new track
// files with the track decoders. No split mono.
#include "Playback/PlaybackManager.h"

class cAudioPlayback;

class cBrindelPlaybackManager : public cPlaybackManager {
public:
  // playback: owned by the clock control, which outlives this object.
  cBrindelPlaybackManager(cNonVolatileStorageManager& storage, cAudioPlayback* playback);
  ~cBrindelPlaybackManager() override;

  void ActionTick() override;
  bool SplitMonoSupported() const override { return false; }
  bool UnitStartPlaying(cPlayback::eChannel channel, UWORD track) override;
  void UnitStopPlaying(cPlayback::eChannel channel) override;
  void UnitSetPause(cPlayback::eChannel channel, bool paused) override;
  // duration in whole seconds, then the sample rate; both 0 for a file no decoder takes.
  void ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) override;

private:
  cAudioPlayback* mAudioPlayback;
};
