/*
 * Plays up to two tracks at once by mixing their decoders into a ring of stereo frames that the
 * FPGA reads. A periodic tick asks the clock control how far the reader has got and refills the
 * ring up to that point, with silence where nothing plays. Both slots share the ring and hence one
 * sample rate, set as a ratio in the clock control. A recursive mutex guards the decoders, the
 * rate and the write position between the tick and the callers.
 */
#include "AudioPlayback.h"

#include <QFileInfo>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>

#include "AudioDecode.h"
#include "Board/HardwareAccess.h"
#include "LinuxMemoryMapper.h"
#include "ThreadController.h"
#include "Trace.h"
#include "ZynqClockControl.h"

cAudioTickObject::cAudioTickObject(cAudioPlayback* playback)
    : mPlayback(playback), mTimerId(startTimer(TICK_MS, Qt::PreciseTimer)) {}

cAudioTickObject::~cAudioTickObject() {
  if (mTimerId) killTimer(mTimerId);
}

void cAudioTickObject::timerEvent(QTimerEvent* event) {
  if (event->timerId() == mTimerId) mPlayback->TickEvent();
}

namespace {

// Makes the engine's tick on its thread, at the action tick's priority.
class cAudioTickWorker : public cThreadWorker {
public:
  explicit cAudioTickWorker(cAudioPlayback* playback) : mPlayback(playback) {}
  // The tick object is made here and not in the constructor, because a Qt timer fires on the
  // thread its object was created on.
  void InitOnThread() override {
    RaiseNiceOfCurrentThread();
    mTick.reset(new cAudioTickObject(mPlayback));
  }

private:
  cAudioPlayback* mPlayback;
  std::unique_ptr<cAudioTickObject> mTick;
};

}  // namespace

// 96000 Hz gives the unity ratio and 48000 Hz twice that; the fraction is cut off. A rate of 0
// gives unity instead of dividing by zero.
ULONG cAudioPlayback::RatioForRate(ULONG rate) {
  return rate ? ULONG(96000.0 / double(rate) * double(UNITY_RATIO)) : UNITY_RATIO;
}

cAudioPlayback::cAudioPlayback(cZynqClockControl* clockControl, cLinuxMemoryMapper& mapper)
    : mClockControl(clockControl),
      mMemoryMapper(mapper),
      mWindow(mapper.MapMemory(RING_ADDRESS, RING_BYTES)),
      mRing(mWindow ? HwAt(mWindow, RING_ADDRESS & ULONG(mapper.GetPageMask())) : nullptr),
      mWritePosition(0),
      mLastOffset(0),
      mSampleRate(0),
      mMuted(false),
      mFramesWritten(0) {
  for (int slot = 0; slot < 2; ++slot) {
    mSlotState[slot] = cPlayback::Idle;
    mPlaybackFinished[slot] = false;
    mSlotChannel[slot] = cPlayback::Stereo;
  }
  if (mClockControl) mClockControl->SetAudioPBRatio(UNITY_RATIO);
  // mMuted starts false so that this call reaches the hardware; ControlAudioMute skips a state
  // already set. The mute stays on while the ring is cleared, until a track plays.
  ControlAudioMute(true);
  if (mClockControl) mClockControl->SetAudioPBEnable(true);
  ClearAudioBuffer();
  cMP3Decode::InitialiseLibrary();
  // Last, since a tick uses the ring and the slots set up above.
  mTickObject.reset(new cAudioTickObject(this));
}

cAudioPlayback::~cAudioPlayback() {
  // The thread is joined before anything its tick uses goes.
  mTickThread.reset();
  ControlAudioMute(true);
  mTickObject.reset();
  if (mWindow) mMemoryMapper.UnMapMemory(mWindow, RING_ADDRESS, RING_BYTES);
}

// Call it from the thread that constructed the engine, because the first tick's timer must be
// killed there. Further calls do nothing.
void cAudioPlayback::RunOnOwnThread() {
  if (mTickThread) return;
  // The old tick goes before the new one starts, so two never fill the ring together.
  mTickObject.reset();
  mTickThread.reset(new cThreadController(QThread::HighPriority));
  mTickThread->SetThreadWorkerAndStartThread(new cAudioTickWorker(this));
}

// Copies and resets under one lock, so each fill is counted in exactly one report.
cAudioPlayback::sRingHealth cAudioPlayback::TakeRingHealth() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const sRingHealth health = mRingHealth;
  mRingHealth = sRingHealth();
  return health;
}

void cAudioPlayback::SetClock(const tClock& clock) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mClock = clock;
}

// Estimates how full the ring was just before this refill, taking it as full after the previous
// one. At 48000 Hz, 10 ms means 480 frames read, leaving RING_FRAMES - 480. An estimate of 0
// counts as an underrun. The first fill only sets the reference time.
void cAudioPlayback::RecordFill() {
  const auto now = mClock();
  if (mFilledBefore && mSampleRate > 0) {
    const double read = std::chrono::duration<double>(now - mLastFill).count() * double(mSampleRate);
    const int fill = read >= double(RING_FRAMES) ? 0 : int(RING_FRAMES - read);
    if (fill == 0) ++mRingHealth.mUnderruns;
    mRingHealth.mLowestFillFrames = std::min(mRingHealth.mLowestFillFrames, fill);
    ++mRingHealth.mFills;
  }
  mLastFill = now;
  mFilledBefore = true;
}

void cAudioPlayback::ClearAudioBuffer() {
  // Without the window there is no ring to clear or fill.
  if (!mRing) return;
  for (UWORD frame = 0; frame < RING_FRAMES; ++frame) HwWrite64(HwAt(mRing, size_t(frame) * 8), 0);
}

void cAudioPlayback::ControlAudioMute(bool mute) {
  // The exchange makes repeated calls cheap: the clock control is written only on a change.
  if (mMuted.exchange(mute) == mute) return;
  if (mClockControl) mClockControl->SetAudioPBMute(mute);
}

void cAudioPlayback::WriteRatio(ULONG rate) {
  if (mClockControl) mClockControl->SetAudioPBRatio(RatioForRate(rate));
}

void cAudioPlayback::DropDecoder(UBYTE slot) { mDecoder[slot].reset(); }

bool cAudioPlayback::PlayAudioFile(const QString& path, cPlayback::eChannel channel) {
  const UBYTE slot = SlotOf(channel);
  mSlotChannel[slot] = channel;
  mPlaybackFinished[slot] = false;
  const QString suffix = QFileInfo(path).suffix();
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  DropDecoder(slot);
  const QByteArray local = path.toLocal8Bit();
  if (suffix == QLatin1String("wav") || suffix == QLatin1String("WAV")) {
    mDecoder[slot].reset(new cWAVDecode(local.constData(), channel));
  } else if (suffix == QLatin1String("mp3") || suffix == QLatin1String("MP3")) {
    mDecoder[slot].reset(new cMP3Decode(local.constData(), channel, false));
  } else {
    NOTIF_TRACE("Unsupported Audio File Type - %s", QFileInfo(path).fileName().toLocal8Bit().constData());
    return false;
  }
  // A decoder reports a file it could not open or accept through its end flag.
  if (mDecoder[slot]->IsEndOfTrack()) {
    NOTIF_TRACE("Unsupported Audio Files");
    DropDecoder(slot);
    return false;
  }
  const ULONG rate = mDecoder[slot]->GetSamplesPerSec();
  // With nothing playing the new track sets the rate; otherwise it must match, since one ratio
  // serves the whole ring.
  if (NoTracksPlaying()) {
    mSampleRate = rate;
  } else if (rate != mSampleRate) {
    NOTIF_TRACE("Two tracks have different sample rates - will not play");
    DropDecoder(slot);
    return false;
  }
  if (rate < LOWEST_RATE || rate > HIGHEST_RATE) {
    NOTIF_TRACE("Error unsupported sample rate - SampleRate = %d", int(rate));
    DropDecoder(slot);
    return false;
  }
  // The ratio is set before the slot starts and the mute is lifted, so the track is not heard at
  // the previous rate.
  WriteRatio(rate);
  mSlotState[slot] = cPlayback::Playing;
  ControlAudioMute(false);
  return true;
}

// Does not raise the finished flag; that marks only tracks that ran to their end.
void cAudioPlayback::StopPlaying(cPlayback::eChannel channel) {
  const UBYTE slot = SlotOf(channel);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  mSlotState[slot] = cPlayback::Idle;
  DropDecoder(slot);
}

// Keeps the decoder, so resuming continues at the next unplayed frame.
void cAudioPlayback::PausePlaying(cPlayback::eChannel channel) { mSlotState[SlotOf(channel)] = cPlayback::Paused; }

void cAudioPlayback::ResumePlaying(cPlayback::eChannel channel) {
  const UBYTE slot = SlotOf(channel);
  {
    // The engine runs at the resuming track's rate unless the other slot plays.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mDecoder[slot]) {
      const ULONG rate = mDecoder[slot]->GetSamplesPerSec();
      // 1 - slot is the other slot. Its rate may be changed only while it is not playing.
      if (mSlotState[1 - slot] != cPlayback::Playing) {
        if (rate != mSampleRate) {
          mSampleRate = rate;
          WriteRatio(rate);
        }
      } else if (rate != mSampleRate) {
        NOTIF_TRACE("Two tracks have different sample rates - will not play");
      }
    }
  }
  mSlotState[slot] = cPlayback::Playing;
  ControlAudioMute(false);
}

bool cAudioPlayback::NoTracksPlaying() const {
  return mSlotState[0] != cPlayback::Playing && mSlotState[1] != cPlayback::Playing;
}

// Reading and clearing in one step reports each finish once, even if the tick sets the flag
// meanwhile.
bool cAudioPlayback::GetAndClearPlaybackFinished(UBYTE slot) { return slot < 2 && mPlaybackFinished[slot].exchange(false); }

ULONG cAudioPlayback::GetSampleRate() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mSampleRate;
}

UWORD cAudioPlayback::GetWritePosition() const {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  return mWritePosition;
}

void cAudioPlayback::TickEvent() {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  if (!mRing) return;
  const ULONG offset = mClockControl ? mClockControl->GetAudioPBOffset() : 0;
  // The FPGA wraps the offset with the mask the clock control gave it.
  const UWORD target = UWORD((offset & cZynqClockControl::PLAYBACK_BUFFER_MASK) / 8);
  const bool moved = offset != mLastOffset;
  mLastOffset = offset;
  // A reader that has not moved has consumed nothing.
  if (target == mWritePosition && !moved) return;
  // Idle time must not count as an underrun, so the next fill with a track playing starts a new
  // measurement.
  if (NoTracksPlaying())
    mFilledBefore = false;
  else
    RecordFill();
  uint64_t written = 0;
  // Writes up to, but not including, the target: from 10 to 14 fills frames 10 to 13. Testing at
  // the end means that equal positions with a moved offset refill the whole ring.
  do {
    int left = 0, right = 0;
    for (UBYTE slot = 0; slot < 2; ++slot) {
      cAudioDecode* decoder = mDecoder[slot].get();
      if (!decoder || mSlotState[slot] != cPlayback::Playing) continue;
      // The end is looked for before a frame is asked for, so a finished track adds nothing here
      // while the other slot carries on.
      if (decoder->IsEndOfTrack()) {
        DropDecoder(slot);
        mSlotState[slot] = cPlayback::Idle;
        mPlaybackFinished[slot] = true;
      } else {
        decoder->GetNextSample(left, right);
      }
    }
    // Two full-scale 24-bit tracks can add up to 16777214, too much for one sample but well within
    // an int.
    left = std::min(std::max(left, int(LOWEST_SAMPLE)), int(HIGHEST_SAMPLE));
    right = std::min(std::max(right, int(LOWEST_SAMPLE)), int(HIGHEST_SAMPLE));
    // Left goes in the low half and right in the high half. The uint32_t casts stop a negative
    // left from spreading its sign bits over right: -1 stays 0xFFFFFFFF.
    HwWrite64(HwAt(mRing, size_t(mWritePosition) * 8), uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32);
    mWritePosition = UWORD((mWritePosition + 1) % RING_FRAMES);
    ++written;
  } while (mWritePosition != target);
  mFramesWritten += written;
}
