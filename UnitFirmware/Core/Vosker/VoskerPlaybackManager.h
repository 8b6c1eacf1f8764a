#pragma once
// "Playback Manager" of the 64-channel unit. Each playback channel has a slot that runs
// the command-line player through the shell helper, its standard input a pseudo-terminal
// whose master side the slot keeps: " " pauses and resumes, "q" quits. Audio leaves
// through the ALSA devices of the configuration file the manager writes.
//
// Threads: everything on the syscall thread (requests and action ticks).
#include <QString>
#include <memory>

#include "Playback/PlaybackManager.h"

class QFile;

namespace nVoskerPlayback {
extern const char* const ALSA_CONFIGURATION_PATH;  // "/etc/asound.conf"
// The configuration text for the split-mono setting.
QByteArray AlsaConfiguration(bool splitMono);
// The shell lines; file and terminal names go in as single-quoted words.
QString PlayCommand(const QString& path, const QString& device, const QString& terminal);
QString ProbeCommand(const QString& path);
// Reads "Duration:" (H:MM:SS.f, exactly three parts) and "Sample rate:" lines of the
// probe's output; values not found are left as they were.
void ParseProbeOutput(const QString& output, ULONG& duration, ULONG& sampleRate);
}  // namespace nVoskerPlayback

class cPlaybackSlot {
public:
  enum eState { PLAYING = 0, PAUSED = 1, STOPPED = 2 };
  enum ePauseRequest { REQUEST_RESUME = 0, REQUEST_PAUSE = 1, REQUEST_NONE = 2 };
  // Ticks between two quit keys, and the resends before the player's input is closed.
  static const int QUIT_RESEND_TICKS = 20;
  static const int QUIT_RESEND_LIMIT = 25;

  cPlaybackSlot(int index, cPlayback::eChannel channel);
  virtual ~cPlaybackSlot();
  cPlaybackSlot(const cPlaybackSlot&) = delete;
  cPlaybackSlot& operator=(const cPlaybackSlot&) = delete;

  void PlayTrack(UWORD track, bool splitMono, const QString& path);
  void Pause();
  void Resume();
  void StopPlaying();
  void Poll();

  // "asrc", or "asrc_1"/"asrc_2" for the mono channels in split mono; empty otherwise.
  static QString AlsaPlugString(cPlayback::eChannel channel, bool splitMono);

  eState GetState() const { return mState; }
  bool QuitSent() const { return mQuitSent; }
  bool RestartPending() const { return mRestartPending; }
  cPlayback::eChannel GetChannel() const { return mChannel; }
  UWORD GetTrack() const { return mTrack; }

private:
  void InitSlotForPlay();
  void CloseTerminal();
  void SendKey(char key);

  int mIndex;
  cPlayback::eChannel mChannel;
  eState mState = STOPPED;
  UWORD mTrack = 0;
  QString mPath;
  bool mSplitMono = false;
  int mSlave = -1;
  std::unique_ptr<QFile> mMaster;
  bool mQuitSent = false;
  int mQuitResendCounter = 0;
  int mQuitResends = 0;
  bool mRestartPending = false;
  UWORD mRestartTrack = 0;
  QString mRestartPath;
  bool mRestartSplitMono = false;
  ePauseRequest mRestartPause = REQUEST_NONE;
};

class cVoskerPlaybackManager : public cPlaybackManager {
public:
  explicit cVoskerPlaybackManager(cNonVolatileStorageManager& storage);
  ~cVoskerPlaybackManager() override;

  void ActionTick() override;
  void SetSplitMonoConfiguration() override;
  bool UnitStartPlaying(cPlayback::eChannel channel, UWORD track) override;
  void UnitStopPlaying(cPlayback::eChannel channel) override;
  void UnitSetPause(cPlayback::eChannel channel, bool paused) override;
  void ExtractSampleRateAndDuration(const QString& path, ULONG& duration, ULONG& sampleRate) override;

  const cPlaybackSlot& Slot(cPlayback::eChannel channel) const { return *mSlots[SlotIndex(channel)]; }
  static int SlotIndex(cPlayback::eChannel channel);

private:
  std::unique_ptr<cPlaybackSlot> mSlots[3];
};
