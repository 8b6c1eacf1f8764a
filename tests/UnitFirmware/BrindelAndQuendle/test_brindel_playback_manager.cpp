// "Playback Manager" of the 32/16-channel unit on its real engine over the board model:
// lengths and rates of track files, starts through the engine, ends reported per slot.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "AudioPlayback.h"
#include "BoardWindowsFixture.h"
#include "BrindelPlaybackManager.h"
#include "FileLocations.h"
#include "LinuxMemoryMapper.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "Support/WavFiles.h"
#include "UnitFirmware/Playback/PlaybackTestSupport.h"
#include "ZynqClockControl.h"

namespace {

// Runs the playback manager on its real engine, with the board model's reader held still so that
// the tests decide how many frames are consumed. Track files must be in the audio directory before
// Make builds the manager, which reads them then. Start passes commands to the manager under the
// syscall lock. Run moves the reader, lets the engine fill the ring and find track ends, and then
// ticks the manager, which turns those ends into channel states or restarts.
class BrindelPlaybackManager : public BoardWindowsFixture {
protected:
  static const uint64_t R = cZynqClockControl::REGISTERS;
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    // The lambda keeps a copy of one time point, so the model's clock stands still and the
    // playback offset changes only when Run writes it.
    const auto still = std::chrono::steady_clock::now();
    mModel->SetClock([still] { return still; });
    mMapper.reset(new cLinuxMemoryMapper());
    mClock.reset(new cZynqClockControl(nullptr, nullptr, *mMapper));
    mEngine = mClock->GetAudioPlayback();
    QDir().mkpath(cFileLocations::AudioFileDirectory());
  }
  void TearDown() override {
    // The manager holds the engine pointer it got from the clock control, and the clock control
    // was built on the mapper, so they are released in that order.
    mManager.reset();
    mClock.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  void Make() {
    cSyscallLocker lock;
    mManager.reset(new cBrindelPlaybackManager(*mFiles.mStorage, mEngine));
  }
  void AddTrack(int number, const QString& name, const QByteArray& bytes) {
    QFile file(cFileLocations::AudioFileDirectory() + "/" + TrackFileName(number, name));
    // A failed ASSERT_TRUE leaves just this helper; the calling test goes on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so the bytes are in place by the
    // time Make runs.
    file.write(bytes);
  }
  static QByteArray Frames(int frames, uint32_t rate = 48000) {
    sWavFile wav;
    wav.mSampleRate = rate;
    // Two 16-bit samples per frame: 10 frames make 20 samples, or 40 bytes of data.
    wav.mData = sWavFile::Samples(std::vector<int32_t>(size_t(frames) * 2, 7), 2);
    return wav.Bytes();
  }
  // The reader moves by frames; the engine fills, then the manager ticks.
  void Run(int frames) {
    // A frame takes 8 bytes and the offset wraps at 0x8000, which is 4096 frames. From 0, a run of
    // 12 frames leads to 0x60.
    mOffset = (mOffset + uint64_t(frames) * 8) & 0x7FFF;
    Poke64(R + cZynqClockControl::PLAYBACK_OFFSET, mOffset);
    // The engine has to tick first: it finds a track's end while filling, and the manager can then
    // report it within the same run.
    mEngine->TickEvent();
    {
      cSyscallLocker lock;
      mManager->ActionTick();
    }
    Drain();
  }
  cPlayback::ePlaybackState State(cPlayback::eChannel channel) { return mManager->GetChannelState(channel).mState; }
  void Start(cPlayback::eChannel channel, UWORD track, cPlayback::ePlaybackTrackMode mode = cPlayback::SingleTrackOnce) {
    {
      cSyscallLocker lock;
      mManager->StartPlaying(channel, track, mode, track);
    }
    Drain();
  }

  cTestRouter mRouter;
  cUnitFiles mFiles;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cZynqClockControl> mClock;
  cAudioPlayback* mEngine = nullptr;
  tOwned<cBrindelPlaybackManager> mManager;
  uint64_t mOffset = 0;
};

TEST_F(BrindelPlaybackManager, ReadsLengthAndRateOfNewTrackFiles) {
  sWavFile five;
  five.mData = sWavFile::Samples({1, 2}, 2);
  // The file holds a single frame, but its header declares 960000 bytes. At 48000 Hz and 4 bytes
  // per frame that is 5 seconds, so the length must come from the header.
  five.mDeclaredDataSize = 960000;
  AddTrack(1, "Five.wav", five.Bytes());
  QFile mp3(QString::fromUtf8(ZMX_PLAYBACK_FIXTURES) + "/tone.mp3");
  ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
  AddTrack(2, "Tone.MP3", mp3.readAll());
  AddTrack(3, "Intro.flac", "fLaC");
  sWavFile eight;
  eight.mBitsPerSample = 8;
  eight.mData = QByteArray(100, '\1');
  AddTrack(4, "Eight.wav", eight.Bytes());
  Make();
  EXPECT_TRUE(mTraces.Contains("Unsupported Audio File Type - 00003 - Intro.flac"));
  // The flac file and the 8-bit WAV still get a track entry and an info file, with length and rate
  // 0.
  const struct {
    UWORD mTrack;
    ULONG mDuration, mRate;
  } cases[] = {{1, 5, 48000}, {2, 1, 48000}, {3, 0, 0}, {4, 0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(1u, mManager->GetTracks().count(c.mTrack)) << c.mTrack;
    EXPECT_EQ(c.mDuration, mManager->GetTracks().at(c.mTrack).mDuration) << c.mTrack;
    EXPECT_EQ(c.mRate, mManager->GetTracks().at(c.mTrack).mSampleRate) << c.mTrack;
    EXPECT_TRUE(QFile::exists(mManager->GetInfoPath(c.mTrack))) << c.mTrack;
  }
  // Both start at 9 to show that a missing file sets them to 0 instead of leaving them as they
  // were.
  ULONG duration = 9, rate = 9;
  mManager->ExtractSampleRateAndDuration(cFileLocations::AudioFileDirectory() + "/missing.wav", duration, rate);
  EXPECT_EQ(0u, duration + rate);
}

TEST_F(BrindelPlaybackManager, EndsAreReportedOnTheChannelOfTheirSlotInSlotOrder) {
  AddTrack(1, "Short.wav", Frames(10));
  AddTrack(2, "Other.wav", Frames(10));
  Make();
  mRouter.Subscribe(mManager.get(), cPlaybackManager::P_CHANNEL_STATE);
  // The right channel starts first, so reporting in order of starting would give the reverse of
  // the order expected below.
  Start(cPlayback::MonoRight, 1);
  Start(cPlayback::MonoLeft, 2);
  EXPECT_EQ(cPlayback::Playing, State(cPlayback::MonoRight));
  EXPECT_EQ(cPlayback::Playing, State(cPlayback::MonoLeft));
  EXPECT_EQ(0x800000u, uint32_t(Peek64(R + cZynqClockControl::PLAYBACK_RATIO)));
  // Marks where the messages of the two starts end, so that only those of the run are examined.
  const size_t before = mRouter.Received(cPlaybackManager::P_CHANNEL_STATE).size();
  // The tracks need 10 frames and one more in which the end is found. With 12, both ends are
  // waiting at the same manager tick.
  Run(12);
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::MonoRight));
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::MonoLeft));
  std::vector<int> idle;
  const auto received = mRouter.Received(cPlaybackManager::P_CHANNEL_STATE);
  for (size_t i = before; i < received.size(); ++i) {
    const sChannelStateMessage s = DecodeChannelState(received[i].mPayload);
    if (s.mState == cPlayback::Idle) idle.push_back(s.mChannel);
    EXPECT_FALSE(s.mSplitMonoSupported);
  }
  // MonoLeft plays in slot 0 and MonoRight in slot 1, so slot order puts the left one first.
  EXPECT_EQ((std::vector<int>{cPlayback::MonoLeft, cPlayback::MonoRight}), idle);

  // Stereo ends as Stereo; a repeating track starts again.
  Start(cPlayback::Stereo, 1, cPlayback::SingleTrackRepeat);
  Run(12);
  EXPECT_EQ(cPlayback::Playing, State(cPlayback::Stereo));
  // The end made the slot idle during the fill, so Playing here means that the manager has started
  // the track again.
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(0));
  // Another track on the same channel replaces the repeating one, and in the default mode it ends
  // for good.
  Start(cPlayback::Stereo, 2);
  Run(12);
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::Stereo));
}

TEST_F(BrindelPlaybackManager, StartsPausesAndRefusals) {
  // The reader is not moved in this test, so no track can run out and each state change comes from
  // a call.
  AddTrack(1, "Long.wav", Frames(5000));
  AddTrack(2, "Long.wav", Frames(5000));
  AddTrack(3, "Other rate.wav", Frames(5000, 44100));
  AddTrack(4, "Low.wav", Frames(100, 8000));
  Make();
  mTraces.Clear();
  Start(cPlayback::Stereo, 7);
  EXPECT_TRUE(mTraces.Contains("Could not find filename for track 7"));
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::Stereo));
  // 8000 Hz is below the lowest rate the engine accepts, 11000 Hz, so the refusal comes from the
  // engine and the channel stays idle.
  Start(cPlayback::Stereo, 4);
  EXPECT_TRUE(mTraces.Contains("Error unsupported sample rate - SampleRate = 8000"));
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::Stereo));

  Start(cPlayback::MonoLeft, 1);
  Start(cPlayback::MonoRight, 2);
  mTraces.Clear();
  Start(cPlayback::MonoRight, 3);  // a stop, then a refused start
  EXPECT_TRUE(mTraces.Contains("Two tracks have different sample rates - will not play"));
  // Track 2 was playing here; the refused start does not bring it back.
  EXPECT_EQ(cPlayback::Idle, State(cPlayback::MonoRight));
  Start(cPlayback::MonoRight, 2);
  {
    cSyscallLocker lock;
    mManager->Pause(cPlayback::MonoLeft);
  }
  // The pause must reach both the manager's state and the engine's slot, and leave the other
  // channel running.
  EXPECT_EQ(cPlayback::Paused, State(cPlayback::MonoLeft));
  EXPECT_EQ(cPlayback::Paused, mEngine->GetSlotState(0));
  EXPECT_EQ(cPlayback::Playing, State(cPlayback::MonoRight));
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(1));
  {
    cSyscallLocker lock;
    mManager->Unpause(cPlayback::MonoLeft);
    mManager->StopPlaying(cPlayback::MonoRight);
  }
  EXPECT_EQ(cPlayback::Playing, mEngine->GetSlotState(0));
  EXPECT_EQ(cPlayback::Idle, mEngine->GetSlotState(1));
  // A stop by command does not count as an end, so there is nothing here for a later tick to
  // report.
  EXPECT_FALSE(mEngine->GetAndClearPlaybackFinished(1));
}

}  // namespace
