// Track playback engine of the 32/16-channel unit on the board model: the clock control
// makes it; the model's reader is held still and the tests set the read offset.
#include <gtest/gtest.h>

#include <chrono>

#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "AudioPlayback.h"
#include "BoardWindowsFixture.h"
#include "LinuxMemoryMapper.h"
#include "Support/WavFiles.h"
#include "ZynqClockControl.h"

namespace {

class AudioPlayback : public BoardWindowsFixture {
protected:
  static const uint64_t R = cZynqClockControl::REGISTERS;
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    Build();
  }
  void TearDown() override {
    mClock.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  void Build() {
    const auto still = std::chrono::steady_clock::now();
    mModel->SetClock([still] { return still; });
    mMapper.reset(new cLinuxMemoryMapper());
    mClock.reset(new cZynqClockControl(nullptr, nullptr, *mMapper));
    mEngine = mClock->GetAudioPlayback();
  }
  uint32_t Register(ULONG offset) { return uint32_t(Peek64(R + offset)); }
  // The reader at frame (any value, also beyond the ring), then one tick; frames written.
  uint64_t TickAt(uint64_t offset) {
    Poke64(R + cZynqClockControl::PLAYBACK_OFFSET, offset);
    const uint64_t before = mEngine->GetFramesWritten();
    mEngine->TickEvent();
    return mEngine->GetFramesWritten() - before;
  }
  std::pair<int32_t, int32_t> Frame(UWORD index) {
    const uint64_t word = Peek64(cAudioPlayback::RING_ADDRESS + 8u * index);
    return {int32_t(uint32_t(word)), int32_t(uint32_t(word >> 32))};
  }
  QString Track(const sWavFile& wav, const QString& name) {
    const QString path = mFiles.path() + "/" + name;
    EXPECT_TRUE(wav.Write(path));
    return path;
  }
  static sWavFile Mono24(uint32_t rate, const std::vector<int32_t>& samples) {
    sWavFile wav;
    wav.mChannels = 1;
    wav.mBitsPerSample = 24;
    wav.mSampleRate = rate;
    wav.mData = sWavFile::Samples(samples, 3);
    return wav;
  }
  static sWavFile Long(uint32_t rate) { return Mono24(rate, std::vector<int32_t>(20000, 1000)); }

  QTemporaryDir mFiles;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqClockControl> mClock;
  cAudioPlayback* mEngine = nullptr;
};

TEST_F(AudioPlayback, StartsMutedEnabledAtUnityWithAClearRing) {
  mClock.reset();
  Poke64(cAudioPlayback::RING_ADDRESS + 8 * 100, 0x1234567812345678ull);
  Poke64(R + cZynqClockControl::PLAYBACK_MUTE, 0);
  Build();
  EXPECT_EQ(0x400000u, Register(cZynqClockControl::PLAYBACK_RATIO));
  EXPECT_EQ(1u, Register(cZynqClockControl::PLAYBACK_MUTE));
  EXPECT_EQ(1u, Register(cZynqClockControl::PLAYBACK_ENABLE));
  EXPECT_EQ(0u, Peek64(cAudioPlayback::RING_ADDRESS + 8 * 100));
  EXPECT_TRUE(mEngine->NoTracksPlaying());
  EXPECT_EQ(cPlayback::Stereo, mEngine->GetSlotChannel(1));
  // Deleting the clock control mutes the stream.
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "a.wav"), cPlayback::Stereo));
  EXPECT_EQ(0u, Register(cZynqClockControl::PLAYBACK_MUTE));
  mClock.reset();
  EXPECT_EQ(1u, Register(cZynqClockControl::PLAYBACK_MUTE));
}

TEST_F(AudioPlayback, FillsUpToTheReaderOnlyWhenItMoved) {
  const struct {
    uint64_t mOffset;
    uint64_t mFrames;
    UWORD mPosition;
  } steps[] = {
      {0, 0, 0},            // still at the start
      {0x10, 2, 2},         // two frames read
      {0x10, 0, 2},         // a reader that stalls consumes nothing
      {0x18, 1, 3},         // one ahead
      {0x8018, 4096, 3},    // beyond the mask: the same frame, moved a whole lap
      {0x8018, 0, 3},       // and stalled there
      {0x10, 4095, 2},      // behind: round the ring
      {0xFFFFFFF8, 4093, 4095},  // the top of the register wraps into the ring
  };
  for (const auto& s : steps) {
    EXPECT_EQ(s.mFrames, TickAt(s.mOffset)) << std::hex << s.mOffset;
    EXPECT_EQ(s.mPosition, mEngine->GetWritePosition()) << std::hex << s.mOffset;
  }
}

TEST_F(AudioPlayback, PlaysAFileIntoTheRingAndReportsItsEndOnce) {
  sWavFile wav;
  wav.mData = sWavFile::Samples({100, -100, 2, 4, -32768, 32767}, 2);
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(wav, "three.WAV"), cPlayback::Stereo));
  EXPECT_EQ(0x800000u, Register(cZynqClockControl::PLAYBACK_RATIO));
  EXPECT_EQ(0u, Register(cZynqClockControl::PLAYBACK_MUTE));
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(0));
  EXPECT_EQ(48000u, mEngine->GetSampleRate());
  EXPECT_EQ(5u, TickAt(5 * 8));
  EXPECT_EQ(std::make_pair(25600, -25600), Frame(0));
  EXPECT_EQ(std::make_pair(512, 1024), Frame(1));
  EXPECT_EQ(std::make_pair(-8388608, 8388352), Frame(2));
  EXPECT_EQ(std::make_pair(0, 0), Frame(3));  // the frame the end is found in gets nothing
  EXPECT_EQ(std::make_pair(0, 0), Frame(4));
  EXPECT_EQ(cPlayback::Idle, mEngine->GetSlotState(0));
  EXPECT_TRUE(mEngine->GetAndClearPlaybackFinished(0));
  EXPECT_FALSE(mEngine->GetAndClearPlaybackFinished(0));
  EXPECT_FALSE(mEngine->GetAndClearPlaybackFinished(1));
  // The end does not mute: the ring carries silence.
  EXPECT_EQ(0u, Register(cZynqClockControl::PLAYBACK_MUTE));

  // A stopped track is not reported as ended.
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(wav, "again.wav"), cPlayback::MonoRight));
  mEngine->StopPlaying(cPlayback::MonoRight);
  EXPECT_EQ(100u, TickAt(105 * 8));
  EXPECT_FALSE(mEngine->GetAndClearPlaybackFinished(1));
}

TEST_F(AudioPlayback, MixesBothSlotsAndClampsTo24Bits) {
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Mono24(48000, {8000000, -8000000, 300}), "a.wav"), cPlayback::Stereo));
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Mono24(48000, {8000000, -8000000, 400}), "b.wav"), cPlayback::MonoRight));
  TickAt(3 * 8);
  EXPECT_EQ(std::make_pair(8000000, 8388607), Frame(0));
  EXPECT_EQ(std::make_pair(-8000000, -8388608), Frame(1));
  EXPECT_EQ(std::make_pair(300, 700), Frame(2));
  // A paused slot adds nothing and resumes where it stopped.
  mEngine->PausePlaying(cPlayback::Stereo);
  TickAt(5 * 8);
  EXPECT_EQ(std::make_pair(0, 0), Frame(3));
  EXPECT_EQ(std::make_pair(0, 0), Frame(4));
  EXPECT_EQ(cPlayback::Paused, mEngine->GetSlotState(0));
  EXPECT_EQ(cPlayback::Idle, mEngine->GetSlotState(1));
  EXPECT_TRUE(mEngine->GetAndClearPlaybackFinished(1));
}

TEST_F(AudioPlayback, RatesAndFileTypes) {
  const struct {
    const char* mName;
    uint32_t mRate;
    bool mPlays;
    ULONG mRatio;
    const char* mTrace;
  } cases[] = {
      {"a.wav", 32000, true, 0xC00000, nullptr},
      {"b.wav", 44100, true, ULONG(96000.0 / 44100.0 * 4194304.0), nullptr},
      {"c.wav", 11000, true, ULONG(96000.0 / 11000.0 * 4194304.0), nullptr},
      {"d.WAV", 96000, true, 0x400000, nullptr},
      {"e.wav", 10999, false, 0, "Error unsupported sample rate - SampleRate = 10999"},
      {"f.wav", 8000, false, 0, "Error unsupported sample rate - SampleRate = 8000"},
      {"g.wav", 192000, false, 0, "Error unsupported sample rate - SampleRate = 192000"},
      {"song.Wav", 48000, false, 0, "Unsupported Audio File Type - song.Wav"},
      {"Intro.flac", 48000, false, 0, "Unsupported Audio File Type - Intro.flac"},
  };
  for (const auto& c : cases) {
    mEngine->StopPlaying(cPlayback::Stereo);
    Poke64(R + cZynqClockControl::PLAYBACK_RATIO, 0);
    mTraces.Clear();
    EXPECT_EQ(c.mPlays, mEngine->PlayAudioFile(Track(Long(c.mRate), c.mName), cPlayback::Stereo)) << c.mName;
    EXPECT_EQ(c.mRatio, Register(cZynqClockControl::PLAYBACK_RATIO)) << c.mName;
    EXPECT_EQ(c.mPlays ? cPlayback::Playing : cPlayback::Idle, mEngine->GetSlotState(0)) << c.mName;
    if (c.mTrace) {
      EXPECT_TRUE(mTraces.Contains(c.mTrace)) << c.mName;
    }
  }
  mTraces.Clear();
  EXPECT_FALSE(mEngine->PlayAudioFile(mFiles.path() + "/missing.wav", cPlayback::Stereo));
  EXPECT_TRUE(mTraces.Contains("Unsupported Audio Files"));
  EXPECT_TRUE(mEngine->PlayAudioFile(QString::fromUtf8(ZMX_PLAYBACK_FIXTURES) + "/tone.mp3", cPlayback::Stereo));
  EXPECT_EQ(0x800000u, Register(cZynqClockControl::PLAYBACK_RATIO));
}

TEST_F(AudioPlayback, SlotsAtDifferentRates) {
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "left.wav"), cPlayback::MonoLeft));
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "right.wav"), cPlayback::MonoRight));
  mTraces.Clear();
  EXPECT_FALSE(mEngine->PlayAudioFile(Track(Long(44100), "other.wav"), cPlayback::MonoRight));
  EXPECT_TRUE(mTraces.Contains("Two tracks have different sample rates - will not play"));
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(0));
  EXPECT_EQ(0x800000u, Register(cZynqClockControl::PLAYBACK_RATIO));

  // While the first slot is only paused the other may play at its own rate; the first
  // then resumes at its own rate once the other has stopped.
  mEngine->StopPlaying(cPlayback::MonoRight);
  mEngine->PausePlaying(cPlayback::MonoLeft);
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(44100), "other.wav"), cPlayback::MonoRight));
  EXPECT_EQ(ULONG(96000.0 / 44100.0 * 4194304.0), Register(cZynqClockControl::PLAYBACK_RATIO));
  mTraces.Clear();
  mEngine->ResumePlaying(cPlayback::MonoLeft);  // the other still plays: said, not refused
  EXPECT_TRUE(mTraces.Contains("Two tracks have different sample rates - will not play"));
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(0));
  mEngine->PausePlaying(cPlayback::MonoLeft);
  mEngine->StopPlaying(cPlayback::MonoRight);
  mEngine->ResumePlaying(cPlayback::MonoLeft);
  EXPECT_EQ(0x800000u, Register(cZynqClockControl::PLAYBACK_RATIO));
  EXPECT_EQ(48000u, mEngine->GetSampleRate());
}

TEST_F(AudioPlayback, WithoutTheRingNothingIsWritten) {
  mClock.reset();
  Stop();
  Start(WithoutMemoryDevice());
  Build();
  EXPECT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "a.wav"), cPlayback::Stereo));
  mEngine->TickEvent();
  EXPECT_EQ(0u, mEngine->GetFramesWritten());
}

}  // namespace

// Moved to its own thread, the engine fills the ring while this thread runs no events.
TEST_F(AudioPlayback, OnItsOwnThreadTheRingIsFilledWithoutTheCreatingThread) {
  mEngine->RunOnOwnThread();
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "long.wav"), cPlayback::Stereo));
  Poke64(R + cZynqClockControl::PLAYBACK_OFFSET, 300 * 8);
  for (int i = 0; i < 5000 && mEngine->GetWritePosition() != 300; ++i) QThread::msleep(2);
  ASSERT_EQ(300u, mEngine->GetWritePosition());
  EXPECT_EQ(std::make_pair(1000, 1000), Frame(0));
  EXPECT_EQ(std::make_pair(1000, 1000), Frame(299));
}

// A fill that comes later than the ring lasts at the stream's rate finds it run dry.
TEST_F(AudioPlayback, RingHealthCountsAFillAfterTheRingRanDry) {
  auto now = std::chrono::steady_clock::time_point();
  mEngine->SetClock([&] { return now; });
  ASSERT_TRUE(mEngine->PlayAudioFile(Track(Long(48000), "long.wav"), cPlayback::Stereo));
  TickAt(10 * 8);
  // Twice as long as the ring lasts at 48 kHz.
  now += std::chrono::milliseconds(2 * 4096 * 1000 / 48000);
  TickAt(20 * 8);
  const cAudioPlayback::sRingHealth health = mEngine->TakeRingHealth();
  EXPECT_EQ(1u, health.mFills);
  EXPECT_EQ(1u, health.mUnderruns);
  EXPECT_EQ(0, health.mLowestFillFrames);
  EXPECT_EQ(0u, mEngine->TakeRingHealth().mFills);
}
