#pragma once
// Track playback engine of the 32/16-channel unit: two slots of one decoder each, mixed
// into the FPGA's ring of 4096 stereo frames (physical 0x20420200, 8 bytes a frame: left
// then right, signed 32-bit holding 24 bits). A 20 ms timer on the creating thread fills
// the ring up to the FPGA's read position; the ratio, mute and enable registers of the
// clock control set the stream's rate and gate it. Each fill decodes up to the reader,
// so the ring holds the next 85 ms (at 48 kHz) decoded ahead of it.
//
// Slots: MonoRight plays on slot 1, every other channel on slot 0.
// Threads: the tick runs on the creating thread until RunOnOwnThread moves it, with the
// decoding, to a thread of the engine's own; requests come from the syscall thread; the
// decoders are used and replaced only under mMutex.
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "Playback.h"
#include "VIDurTypes.h"

class cAudioDecode;
class cAudioPlayback;
class cThreadController;
class cLinuxMemoryMapper;
class cZynqClockControl;

class cAudioTickObject : public QObject {
  Q_OBJECT
public:
  static const int TICK_MS = 20;
  explicit cAudioTickObject(cAudioPlayback* playback);
  ~cAudioTickObject() override;

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  cAudioPlayback* mPlayback;
  int mTimerId;
};

class cAudioPlayback {
public:
  static const ULONG RING_ADDRESS = 0x20420200;
  static const ULONG RING_BYTES = 0x8000;
  static const UWORD RING_FRAMES = 4096;
  static const ULONG UNITY_RATIO = 0x400000;
  static const ULONG LOWEST_RATE = 11000;
  static const ULONG HIGHEST_RATE = 96000;
  static const SLONG HIGHEST_SAMPLE = 8388607;
  static const SLONG LOWEST_SAMPLE = -8388608;

  // 96000 / rate with 22 fraction bits, truncated.
  static ULONG RatioForRate(ULONG rate);
  static UBYTE SlotOf(cPlayback::eChannel channel) { return channel == cPlayback::MonoRight ? 1 : 0; }

  cAudioPlayback(cZynqClockControl* clockControl, cLinuxMemoryMapper& mapper);
  virtual ~cAudioPlayback();
  cAudioPlayback(const cAudioPlayback&) = delete;
  cAudioPlayback& operator=(const cAudioPlayback&) = delete;

  // Replaces the channel's slot by the file and starts it; false (traced) when refused.
  bool PlayAudioFile(const QString& path, cPlayback::eChannel channel);
  void StopPlaying(cPlayback::eChannel channel);
  void PausePlaying(cPlayback::eChannel channel);
  void ResumePlaying(cPlayback::eChannel channel);
  // Writes the register only on a change.
  void ControlAudioMute(bool mute);
  bool NoTracksPlaying() const;
  bool GetAndClearPlaybackFinished(UBYTE slot);
  void TickEvent();
  void ClearAudioBuffer();

  cPlayback::ePlaybackState GetSlotState(UBYTE slot) const { return cPlayback::ePlaybackState(mSlotState[slot & 1].load()); }
  cPlayback::eChannel GetSlotChannel(UBYTE slot) const { return cPlayback::eChannel(mSlotChannel[slot & 1].load()); }
  ULONG GetSampleRate() const;
  UWORD GetWritePosition() const;
  // Frames written into the ring since construction.
  uint64_t GetFramesWritten() const { return mFramesWritten; }

  // Moves the tick and the decoding off the creating thread onto a thread of their own,
  // at the action tick's priority: a busy creating thread then cannot let the ring run
  // dry. Called once, on the creating thread.
  void RunOnOwnThread();

  // How full the ring was when each fill began while a track played, from the time since
  // the fill before at the stream's rate: the lowest fill in frames, and the fills that
  // found it empty (the reader had run past the frames written).
  struct sRingHealth {
    int mLowestFillFrames = RING_FRAMES;
    uint64_t mUnderruns = 0;
    uint64_t mFills = 0;
  };
  // The figures since the last call.
  sRingHealth TakeRingHealth();
  // The clock the ring health is measured by (tests set their own).
  typedef std::function<std::chrono::steady_clock::time_point()> tClock;
  void SetClock(const tClock& clock);

private:
  // Empties the slot (under the lock).
  void DropDecoder(UBYTE slot);
  void RecordFill();
  void WriteRatio(ULONG rate);

  cZynqClockControl* mClockControl;
  cLinuxMemoryMapper& mMemoryMapper;
  volatile void* mWindow;
  volatile void* mRing;
  UWORD mWritePosition;
  ULONG mLastOffset;
  std::unique_ptr<cAudioTickObject> mTickObject;
  std::unique_ptr<cThreadController> mTickThread;
  sRingHealth mRingHealth;
  tClock mClock = [] { return std::chrono::steady_clock::now(); };
  bool mFilledBefore = false;
  std::chrono::steady_clock::time_point mLastFill;
  mutable std::recursive_mutex mMutex;
  std::unique_ptr<cAudioDecode> mDecoder[2];
  std::atomic<int> mSlotState[2];
  std::atomic<bool> mPlaybackFinished[2];
  std::atomic<int> mSlotChannel[2];
  ULONG mSampleRate;
  std::atomic<bool> mMuted;
  std::atomic<uint64_t> mFramesWritten;
};
