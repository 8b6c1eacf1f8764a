// "Playback Manager" in-process, on the simulated board's manager: track files and info
// files, disk usage, channel rules, the end of a track by mode, elapsed seconds,
// uploads, downloads and deletes, status and the checks of every payload.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>

#include "PlaybackTestSupport.h"
#include "DirectoryRemoval.h"
#include "ShellCommand.h"
#include "SimulatedPlaybackManager.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"

namespace {

// The PC build runs no shell commands: its unit core sees no free space, so every
// upload is refused there.
#ifdef ZMX_PC_BUILD
#define SKIP_WITHOUT_SHELL() GTEST_SKIP() << "no shell commands in the PC build"
#else
// A harmless statement, so that the macro takes its semicolon in both builds. In the PC build it
// skips, which also returns from the test, so it has to stand before any work.
#define SKIP_WITHOUT_SHELL() (void)0
#endif

typedef cPlaybackManager cManager;
typedef cSimulatedPlaybackManager cSimManager;
typedef cPlayback::eChannel eChannel;

// ---------------------------------------------------------------- files

TEST(PlaybackFiles, TrackFileNames) {
  // A track name is five digits, " - " and a name, with a number up to 32767. Only the part after
  // the last dot can be dropped as an extension, and only up to 5 characters: ".abcde" goes,
  // ".abcdef" stays. Number and name are compared for accepted files only.
  struct sCase {
    const char* mFile;
    bool mTrack;
    int mNumber;
    const char* mName;
  } cases[] = {
      {"00012 - Welcome.mp3", true, 12, "Welcome"},
      {"00001 - Intro.wav", true, 1, "Intro"},
      {"32767 - Last.wav", true, 32767, "Last"},
      {"00000 - Zero.wav", true, 0, "Zero"},
      {"00007 - No extension", true, 7, "No extension"},
      {"00008 - Dotted.name.flac", true, 8, "Dotted.name"},
      {"00009 - Long.extension", true, 9, "Long.extension"},  // 9 characters after the dot
      {"00010 - Five.abcde", true, 10, "Five"},
      {"00011 - Six.abcdef", true, 11, "Six.abcdef"},
      {"00013 - ", true, 13, ""},
      {"32768 - Beyond.wav", false, 0, ""},
      {"-0001 - Negative.wav", false, 0, ""},
      {"track12.info", false, 0, ""},
      {"TMP00012 - Intro.wav", false, 0, ""},
      {"0001", false, 0, ""},
      {"abcde - Letters.wav", false, 0, ""},
  };
  for (const sCase& c : cases) {
    // A start value that no case expects, so a number that was never written cannot pass for track
    // 0.
    UWORD number = 0xFFFF;
    QString name;
    EXPECT_EQ(nPlaybackFiles::ParseTrackFileName(QString::fromUtf8(c.mFile), number, name), c.mTrack) << c.mFile;
    if (!c.mTrack) continue;
    EXPECT_EQ(number, c.mNumber) << c.mFile;
    EXPECT_EQ(name.toStdString(), c.mName) << c.mFile;
  }
}

TEST(PlaybackFiles, InfoFileBytesAreThreeLittleEndianWords) {
  // 48000 is 0xBB80 and appears as 80 BB 00 00. The size has four different bytes, so any mix-up
  // of their order would show.
  const QByteArray bytes = nPlaybackFiles::InfoFileBytes(3, 48000, 0x01020304);
  EXPECT_EQ(Bytes(bytes), Bytes({3, 0, 0, 0, 0x80, 0xBB, 0, 0, 4, 3, 2, 1}));
  EXPECT_EQ(nPlaybackFiles::InfoFileName(12), QStringLiteral("track12.info"));
  ULONG d = 0, r = 0, s = 0;
  ASSERT_TRUE(nPlaybackFiles::ReadInfoFileBytes(bytes, d, r, s));
  EXPECT_EQ(d, 3u);
  EXPECT_EQ(r, 48000u);
  EXPECT_EQ(s, 0x01020304u);
  // The length must be exactly 12 bytes: 11 are refused, and so are 13.
  EXPECT_FALSE(nPlaybackFiles::ReadInfoFileBytes(bytes.left(11), d, r, s));
  EXPECT_FALSE(nPlaybackFiles::ReadInfoFileBytes(bytes + "x", d, r, s));
}

TEST(PlaybackFiles, DiskUsageFromFreeSpaceAndTracks) {
  // All figures are in KB. The results fit the smaller of free space less 500000 and 2621440 less
  // the space used, but not below zero. With 600000 free, 100000 remain after the reserve; with
  // 2600000 used, 21440 remain under the limit.
  struct sCase {
    qint64 mFree, mUsed;
    SLONG mAvailable;
  } cases[] = {
      {400000, 0, 0},
      {500000, 0, 0},
      {600000, 2000000, 100000},
      {3000000, 2600000, 21440},
      {3000000, 3000000, 0},  // over the limit: nothing, not a negative figure
  };
  for (const sCase& c : cases) {
    // Both start at -1, so a result of 0 must really have been written.
    SLONG used = -1, available = -1;
    nPlaybackFiles::DiskUsage(c.mFree, c.mUsed, used, available);
    EXPECT_EQ(used, SLONG(c.mUsed)) << c.mFree;
    EXPECT_EQ(available, c.mAvailable) << c.mFree << " " << c.mUsed;
  }
}

TEST(PlaybackFiles, WavHeaders) {
  // The duration is data size over byte rate: 64000 / 32000 = 2 would hold at 8000 Hz, and 576000
  // / 192000 = 3 in the first row. The cut at 40 bytes falls inside "fmt ", which runs from byte
  // 24 to 48 behind the RIFF header and the LIST chunk.
  struct sCase {
    QByteArray mBytes;
    ULONG mDuration, mRate;
  } cases[] = {
      {WavBytes(3, 48000), 3, 48000},
      {WavBytes(2, 44100), 2, 44100},
      {WavBytes(0, 8000), 0, 8000},
      {QByteArray("ID3\x04 not a wave file at all"), 0, 0},
      {WavBytes(3).left(40), 0, 0},  // cut inside "fmt "
  };
  for (const sCase& c : cases) {
    // QBuffer works on a byte array it does not own and needs a non-const one, so the case is
    // copied into a local that outlives it.
    QByteArray bytes = c.mBytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Neither value is a valid result here, so a bad file must set both to 0 and not just leave
    // them alone.
    ULONG duration = 99, rate = 99;
    nSimulatedPlayback::ReadWavHeader(buffer, duration, rate);
    EXPECT_EQ(duration, c.mDuration);
    EXPECT_EQ(rate, c.mRate);
  }
}

// ---------------------------------------------------------------- the object

class PlaybackManagerTest : public cRouterFixture, public cUnitFiles {
 protected:
  // Keeps the search path of the process, which the destructor puts back; otherwise the fake "df"
  // would stay in force for later tests.
  PlaybackManagerTest() : mPath(qgetenv("PATH")) {
    PrependShellSearchPath(Path("sim/bin"));
    // 3000000 KB free are the default for each test. A test that needs another figure writes the
    // file again before it calls Make.
    WriteFakeDf(Path("sim/bin"), 3000000);
  }
  ~PlaybackManagerTest() override {
    // The manager goes first, while the fake "df" can still be found and the storage of the base
    // fixture still exists.
    mManager.reset();
    qputenv("PATH", mPath);
  }
  QString AudioDirectory() const { return cFileLocations::AudioFileDirectory(); }
  QString AddTrack(int number, const QString& name, int seconds) {
    // Tests add tracks before Make, because nothing here tells a running manager about a new file.
    // At 8000 Hz a second takes 32000 bytes, so the files stay small.
    QDir().mkpath(AudioDirectory());
    const QString path = AudioDirectory() + "/" + TrackFileName(number, name);
    WriteAll(path, WavBytes(seconds, 8000));
    return path;
  }
  void Make(eZMXUnitType type = ZMX_64_VOSKER) {
    // The old manager must be gone before the new one is built. The reset below alone would
    // construct the new one first, and for a moment two would work on the same storage.
    mManager.reset();
    mManager.reset(new cSimManager(*mStorage, type));
    // Subscriptions belong to one manager, so they are made again for each new one. A test that
    // wants the other parameters informed subscribes to them itself.
    Subscribe(mManager.get(), cManager::P_CHANNEL_STATE);
    Subscribe(mManager.get(), cManager::P_TRACK_LIST);
    Subscribe(mManager.get(), cManager::P_DISK_USAGE);
  }
  // Pass an earlier StateCount() as from to see just the messages that came after it.
  std::vector<sChannelStateMessage> States(size_t from = 0) {
    std::vector<sChannelStateMessage> out;
    const auto received = Received(cManager::P_CHANNEL_STATE);
    for (size_t i = from; i < received.size(); ++i) out.push_back(DecodeChannelState(received[i].mPayload));
    return out;
  }
  size_t StateCount() { return Received(cManager::P_CHANNEL_STATE).size(); }
  // The reference points into the manager, so do not keep it across a call of Make.
  const cManager::sChannelState& State(eChannel channel) { return mManager->GetChannelState(channel); }
  void Play(int channel, int track, int mode) {
    // The full form of the request: channel, mode and a track word, 4 bytes. The mode stands
    // before the track.
    Send(mManager.get(), cManager::P_PLAY, Concat({Byte(channel), Byte(mode), Word(UWORD(track))}));
  }
  // The channels a start reached, in order.
  std::vector<std::pair<int, int>> Starts() {
    // Events pile up in the manager until ClearPlayerEvents is called or Make builds a new one.
    std::vector<std::pair<int, int>> out;
    for (const auto& e : mManager->GetPlayerEvents())
      if (e.mKind == cSimManager::sPlayerEvent::START) out.push_back({int(e.mChannel), int(e.mTrack)});
    return out;
  }

  QByteArray mPath;
  tOwned<cSimManager> mManager;
};

// Checks what a manager offers with no tracks and an untouched storage, then what it keeps over a
// restart.
TEST_F(PlaybackManagerTest, DefaultsAndStorage) {
  Make();
  EXPECT_TRUE(QFileInfo(AudioDirectory()).isDir());
  // The status is a version (3), a track word, the channel, the split-mono flag and the mode. The
  // scene track below has the same settings without version and flag.
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0, 0, cPlayback::MonoLeft, 0, 0}));
  EXPECT_EQ(SyncValue(mManager.get(), cManager::P_SPLIT_MONO), Byte(0));
  EXPECT_EQ(SyncValue(mManager.get(), cManager::P_SCENE_TRACK), Bytes({0, 0, cPlayback::MonoLeft, 0}));
  EXPECT_TRUE(DecodeTrackList(SyncValue(mManager.get(), cManager::P_TRACK_LIST)).empty());
  const tBytes usage = SyncValue(mManager.get(), cManager::P_DISK_USAGE);
  ASSERT_EQ(usage.size(), 8u);
  EXPECT_EQ(SLongAt(usage, 0), 0);
#ifndef ZMX_PC_BUILD
  // 3000000 KB free less the 500000 held back; with no tracks the limit on their total of 2621440
  // is not reached.
  EXPECT_EQ(SLongAt(usage, 4), 2500000);
#endif
  // Three channel states on one sync, all idle.
  cRecordingObject subscriber("Channel Probe");
  // A second subscriber asks for a sync, so what it receives is the answer to that alone and not
  // what the probe got earlier.
  Subscribe(mManager.get(), cManager::P_CHANNEL_STATE, &subscriber, true);
  const auto states = subscriber.Received(cManager::P_CHANNEL_STATE);
  ASSERT_EQ(states.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const sChannelStateMessage s = DecodeChannelState(states[i].mPayload);
    // The three channels have consecutive values starting at MonoLeft, and the sync sends them in
    // that order.
    EXPECT_EQ(s.mChannel, cPlayback::MonoLeft + i);
    EXPECT_EQ(s.mState, cPlayback::Idle);
    EXPECT_TRUE(s.mSplitMonoSupported);
  }
  // The split-mono flag survives a restart; wrong sentinels clear it.
  Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(1));
  ReopenStorage();
  Make();
  EXPECT_TRUE(mManager->IsSplitMono());
  // The manager must be gone before its file is changed, so that it cannot write its settings over
  // the zeros.
  mManager.reset();
  QFile file(StoragePath());
  // ReadWrite does not truncate: the first 64 bytes are overwritten, and the file keeps its
  // length.
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  file.write(QByteArray(64, '\0'));
  file.close();
  ReopenStorage();
  Make();
  EXPECT_FALSE(mManager->IsSplitMono());
}

TEST_F(PlaybackManagerTest, TrackListAndInfoFiles) {
  // The name passed in includes the extension, which the list splits into the name "Two" and the
  // type "WAV".
  AddTrack(2, "Two.wav", 3);
  AddTrack(9, "Nine.wav", 1);
  WriteAll(AudioDirectory() + "/notes.txt", "x");
  // An info file already there is believed.
  WriteAll(AudioDirectory() + "/track9.info", nPlaybackFiles::InfoFileBytes(77, 11025, 5));
  Make();
  const auto list = DecodeTrackList(SyncValue(mManager.get(), cManager::P_TRACK_LIST));
  // The text file and the info file lie in the same folder but are no tracks, so two entries
  // remain.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mNumber, 2);
  EXPECT_EQ(list[0].mName, QStringLiteral("Two"));
  EXPECT_EQ(list[0].mType, QStringLiteral("WAV"));
  EXPECT_EQ(list[0].mDuration, 3u);
  EXPECT_EQ(list[0].mSampleRate, 8000u);
  // The size is in whole KB, rounded down: 96056 bytes give 93.
  EXPECT_EQ(list[0].mSize, ULONG(WavBytes(3, 8000).size() / 1024));
  // The file itself lasts 1 second at 8000 Hz; 77 and 11025 can only come from the info file.
  EXPECT_EQ(list[1].mDuration, 77u);
  EXPECT_EQ(list[1].mSampleRate, 11025u);
  // Track 2 had no info file, so the manager measured the track and wrote one.
  EXPECT_EQ(ReadAll(AudioDirectory() + "/track2.info"),
            nPlaybackFiles::InfoFileBytes(3, 8000, ULONG(WavBytes(3, 8000).size() / 1024)));
  // The next number is one above the highest, 9 + 1; the gaps at 1 and 3 to 8 are not filled.
  EXPECT_EQ(mManager->GetNextFreeTrackNumber(), 10);
}

TEST_F(PlaybackManagerTest, DiskUsageOfSparseTracks) {
  SKIP_WITHOUT_SHELL();
  struct sCase {
    qint64 mFree;
    qint64 mTracksKB;
    SLONG mAvailable;
  } cases[] = {{400000, 0, 0}, {600000, 2000000, 100000}, {3000000, 2600000, 21440}};
  for (const sCase& c : cases) {
    // Each case starts from an empty folder, or the track and info file of the case before would
    // be counted again.
    RecursivelyRemoveDirectory(AudioDirectory());
    WriteFakeDf(Path("sim/bin"), c.mFree);
    if (c.mTracksKB) {
      QDir().mkpath(AudioDirectory());
      QFile sparse(AudioDirectory() + "/" + TrackFileName(1, "Big.raw"));
      ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
      // Sets the length without writing data, so a track of 2600000 KB costs hardly any disk
      // space. The usage checked below therefore goes by file length and not by blocks in use.
      ASSERT_TRUE(sparse.resize(c.mTracksKB * 1024));
    }
    Make();
    // Making the manager may already have sent usage messages, so only the difference is checked.
    const size_t before = Received(cManager::P_DISK_USAGE).size();
    mManager->InformDiskUsage();
    // The message is queued by the call above and reaches the probe only when the router is
    // drained.
    Drain();
    const auto usage = Received(cManager::P_DISK_USAGE);
    ASSERT_EQ(usage.size(), before + 1);
    EXPECT_EQ(SLongAt(usage.back().mPayload, 0), SLONG(c.mTracksKB));
    EXPECT_EQ(SLongAt(usage.back().mPayload, 4), c.mAvailable) << c.mFree;
  }
}

TEST_F(PlaybackManagerTest, ChannelSelectionWithSplitMono) {
  AddTrack(1, "One.wav", 5);
  // Declared before the first manager, so that the refusal on Stereo further down is caught.
  cTraceCapture traces;
  // Supported and off: everything acts on Stereo.
  Make(ZMX_64_VOSKER);
  // Asks for MonoLeft, yet the start, the pause for MonoRight and the toggle for MonoLeft all land
  // on Stereo.
  Play(cPlayback::MonoLeft, 1, cPlayback::SingleTrackOnce);
  EXPECT_EQ(Starts(), (std::vector<std::pair<int, int>>{{cPlayback::Stereo, 1}}));
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Playing);
  EXPECT_EQ(State(cPlayback::MonoLeft).mState, cPlayback::Idle);
  Send(mManager.get(), cManager::P_PLAYBACK_STATE, Bytes({cPlayback::MonoRight, cPlayback::Paused}));
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Paused);
  Send(mManager.get(), cManager::P_PLAYBACK_STATE, Bytes({cPlayback::MonoLeft, cPlayback::TogglePlayPause}));
  // The toggle came while the channel was paused, so it resumes playing.
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Playing);
  // On: Stereo is refused, the mono channels play side by side.
  Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(1));
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Idle);  // split mono stops everything
  // Drops the Stereo start from above, so that an empty list means the next request was refused.
  mManager->ClearPlayerEvents();
  Play(cPlayback::Stereo, 1, cPlayback::SingleTrackOnce);
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(traces.Contains("Incompatible playback mode - for split mono"));
  Play(cPlayback::MonoLeft, 1, cPlayback::SingleTrackOnce);
  // The second start must leave the first channel playing, although both use the same track.
  Play(cPlayback::MonoRight, 1, cPlayback::SingleTrackRepeat);
  EXPECT_EQ(State(cPlayback::MonoLeft).mState, cPlayback::Playing);
  EXPECT_EQ(State(cPlayback::MonoRight).mState, cPlayback::Playing);
  // Stopping Stereo stops both mono channels.
  Send(mManager.get(), cManager::P_PLAYBACK_STATE, Bytes({cPlayback::Stereo, cPlayback::Idle}));
  EXPECT_EQ(State(cPlayback::MonoLeft).mState, cPlayback::Idle);
  EXPECT_EQ(State(cPlayback::MonoRight).mState, cPlayback::Idle);
  // Unsupported: the channel asked for is the one that plays.
  Make(ZMX_32_BRINDEL);
  Play(cPlayback::MonoLeft, 1, cPlayback::SingleTrackOnce);
  EXPECT_EQ(Starts(), (std::vector<std::pair<int, int>>{{cPlayback::MonoLeft, 1}}));
  Play(cPlayback::Stereo, 1, cPlayback::SingleTrackOnce);
  EXPECT_EQ(State(cPlayback::MonoLeft).mState, cPlayback::Idle);  // Stereo stops the mono channels
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Playing);
  // The flag travels with every channel state, so a client can tell the unit types apart from that
  // message alone.
  EXPECT_FALSE(States().back().mSplitMonoSupported);
}

// Drives the end of a track directly and checks which track the manager starts next, with tracks
// 2, 5 and 9 in the list.
TEST_F(PlaybackManagerTest, EndOfTrackByMode) {
  for (int t : {2, 5, 9}) AddTrack(t, QString("T%1.wav").arg(t), 1);
  // Starting at 5, the order is 9, then round to 2. The next would be 5 again, where AllTracksOnce
  // stops because it is the start track, while AllTracksRepeat goes on.
  struct sCase {
    cPlayback::ePlaybackTrackMode mMode;
    int mFirst;
    std::vector<int> mThen;  // tracks started at each end; 0: idle
  } cases[] = {
      {cPlayback::SingleTrackOnce, 5, {0}},
      {cPlayback::SingleTrackRepeat, 5, {5, 5}},
      {cPlayback::AllTracksOnce, 5, {9, 2, 0}},
      {cPlayback::AllTracksRepeat, 5, {9, 2, 5, 9}},
  };
  for (const sCase& c : cases) {
    // A new manager for each case, so no track or mode is carried over.
    Make();
    Play(cPlayback::Stereo, c.mFirst, c.mMode);
    for (int expected : c.mThen) {
      // Calling the end by hand spares the test from waiting until each track has run out.
      mManager->PlaybackEnded(cPlayback::Stereo);
      const cManager::sChannelState& s = State(cPlayback::Stereo);
      if (expected == 0) {
        EXPECT_EQ(s.mState, cPlayback::Idle) << c.mMode;
        // Going idle also clears the track and the start track, not just the state.
        EXPECT_EQ(s.mTrack, 0);
        EXPECT_EQ(s.mStartTrack, 0);
      } else {
        EXPECT_EQ(s.mState, cPlayback::Playing) << c.mMode;
        EXPECT_EQ(s.mTrack, expected) << c.mMode;
        // The start track stays as first requested while the playing track moves on; AllTracksOnce
        // needs it to know where to stop.
        EXPECT_EQ(s.mStartTrack, c.mFirst) << c.mMode;
      }
    }
  }
  // Repeat restarts the start track, not the one playing.
  Make();
  // Plays 9 with 2 as the start track, a combination the play request cannot express.
  mManager->StartPlaying(cPlayback::Stereo, 9, cPlayback::SingleTrackRepeat, 2);
  mManager->PlaybackEnded(cPlayback::Stereo);
  EXPECT_EQ(State(cPlayback::Stereo).mTrack, 2);
  // 9 is the last track, so the next is the first one. A number not in the list, such as 3, also
  // gives the first track, not the next higher one, 5.
  EXPECT_EQ(mManager->GetNextAllTracks(9), 2);
  EXPECT_EQ(mManager->GetNextAllTracks(3), 2);  // not in the list
}

TEST_F(PlaybackManagerTest, ElapsedSecondsThenIdle) {
  AddTrack(4, "Three.wav", 3);
  Make();
  Play(cPlayback::MonoLeft, 4, cPlayback::SingleTrackOnce);
  // Taken after the start, so the state sent for the start itself, with nothing elapsed, is left
  // out.
  const size_t from = StateCount();
  // 50 ticks for each of the 3 seconds, and 100 more so that the end of the track falls inside the
  // run.
  RouterTick(50 * 3 + 100);
  std::vector<ULONG> elapsed;
  const auto states = States(from);
  for (const auto& s : states)
    if (s.mState == cPlayback::Playing) elapsed.push_back(s.mElapsed);
  // One message for each full second, including the last, before the channel goes idle.
  EXPECT_EQ(elapsed, (std::vector<ULONG>{1, 2, 3}));
  // Stops the test here if nothing came, since back() and the first element need a state.
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().mState, cPlayback::Idle);
  EXPECT_EQ(states[0].mName, QStringLiteral("Three"));
  EXPECT_EQ(states[0].mDuration, 3u);
}

TEST_F(PlaybackManagerTest, StatusSetAndRecall) {
  AddTrack(3, "Scene.wav", 10);
  cTraceCapture traces;
  Make(ZMX_32_BRINDEL);
  Subscribe(mManager.get(), cManager::P_SCENE_TRACK);
  // Version 1, old mono left: stereo on this unit, played on recall.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 0, 3, cPlayback::OldMonoLeft, 0}));
  // The old channel code is mapped when the status is read, so the start already goes to Stereo.
  EXPECT_EQ(Starts(), (std::vector<std::pair<int, int>>{{cPlayback::Stereo, 3}}));
  EXPECT_EQ(Received(cManager::P_SCENE_TRACK).size(), 1u);
  // The status is given back in the current form: version 3 with six bytes, the old channel code
  // replaced, and the missing mode filled in as 0.
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0, 3, cPlayback::Stereo, 0, 0}));
  // A full set starts nothing and takes the split-mono byte.
  mManager->ClearPlayerEvents();
  Make(ZMX_64_VOSKER);
  Subscribe(mManager.get(), cManager::P_SPLIT_MONO);
  // All six bytes are taken over: track 3, MonoRight, split mono on and the mode. Unlike the
  // recall above, this method only stores them.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, Bytes({3, 0, 3, cPlayback::MonoRight, 1, cPlayback::AllTracksOnce}));
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(mManager->IsSplitMono());
  EXPECT_EQ(Received(cManager::P_SPLIT_MONO).back().mPayload, Byte(1));
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0, 3, cPlayback::MonoRight, 1, cPlayback::AllTracksOnce}));
  // Version 2, old mono right without the flag: mono right.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, Bytes({1, 0, 3, cPlayback::OldMonoRight, 1}));
  // Byte 3 is the channel; the status never shows the old code again.
  EXPECT_EQ(Status(mManager.get())[3], cPlayback::MonoRight);
  // Refused whole: another version, or too short for its version.
  const tBytes before = Status(mManager.get());
  // Clears earlier lines, so the mismatch found below belongs to version 4.
  traces.Clear();
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({4, 0, 3, 2, 0, 0}));
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 4"));
  // Version 3 needs six bytes and gets five, version 2 gets four, and the empty one has not even a
  // version. Each must be refused before any field is stored.
  for (const tBytes& shortStatus : {Bytes({3, 0, 3, 2, 0}), Bytes({2, 0, 3, 2}), tBytes{}})
    Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, shortStatus);
  EXPECT_EQ(Status(mManager.get()), before);
  // This method is the one that plays on recall, so the empty list shows that no refused status
  // got that far.
  EXPECT_TRUE(Starts().empty());
  // 4100 stores the scene settings and sends nothing.
  const size_t informs = Received(cManager::P_SCENE_TRACK).size();
  Send(mManager.get(), cManager::P_SCENE_TRACK, Bytes({0, 9, cPlayback::MonoLeft, 3}));
  EXPECT_EQ(Received(cManager::P_SCENE_TRACK).size(), informs);
  // The scene message has no split-mono flag, so the 1 set earlier stays while track, channel and
  // mode change.
  EXPECT_EQ(Status(mManager.get()), Bytes({3, 0, 9, cPlayback::MonoLeft, 1, 3}));
}

// Sends bad requests one after the other and then checks once that none had an effect; after that
// come the short forms that are valid.
TEST_F(PlaybackManagerTest, RequestsOfOtherChannelsOrTooShortAreDropped) {
  AddTrack(1, "One.wav", 5);
  Make(ZMX_32_BRINDEL);
  cTraceCapture traces;
  // Each dropped request must leave this count alone, since any accepted change of a channel would
  // send a state.
  const size_t states = StateCount();
  // 7 is no channel, and neither are the 0 and 1 used in the next requests.
  Send(mManager.get(), cManager::P_CHANNEL_STATE, Byte(7));
  Send(mManager.get(), cManager::P_PLAYBACK_STATE, Bytes({0, cPlayback::Idle}));
  Play(1, 1, cPlayback::SingleTrackOnce);
  Play(7, 1, cPlayback::SingleTrackOnce);
  Play(cPlayback::MonoLeft, 1, 9);                                           // no such mode
  // The length decides the form: 4 bytes carry a mode, 3 bytes are the short form used below, and
  // 2 are refused.
  Send(mManager.get(), cManager::P_PLAY, Bytes({cPlayback::MonoLeft, 0}));  // 2 bytes
  // The track number is a word, so one byte is too short; track 1 must still be there afterwards.
  Send(mManager.get(), cManager::M_DELETE_TRACK, Byte(0));
  // Three bytes, where the scene track needs four.
  Send(mManager.get(), cManager::P_SCENE_TRACK, Bytes({0, 1, 2}));
  EXPECT_EQ(StateCount(), states);
  EXPECT_TRUE(Starts().empty());
  EXPECT_TRUE(QFileInfo::exists(mManager->GetFilePath(1)));
  // Dropping is not silent: the eight requests must leave seven trace lines or more.
  EXPECT_GE(traces.Lines().size(), 7u);
  // The short play form: channel and track.
  Send(mManager.get(), cManager::P_PLAY, Concat({Byte(cPlayback::MonoRight), Word(1)}));
  EXPECT_EQ(Starts(), (std::vector<std::pair<int, int>>{{cPlayback::MonoRight, 1}}));
  // The short form has no mode, and the track is played once.
  EXPECT_EQ(State(cPlayback::MonoRight).mMode, cPlayback::SingleTrackOnce);
  // A valid channel sent to this parameter asks for its state, which comes back as a single
  // message.
  Send(mManager.get(), cManager::P_CHANNEL_STATE, Byte(cPlayback::MonoRight));
  EXPECT_EQ(States().back().mChannel, cPlayback::MonoRight);
  EXPECT_EQ(States().back().mTrack, 1);
}

// Follows one upload through all its messages up to the finished track, then checks that the
// numbering starts over after everything is deleted.
TEST_F(PlaybackManagerTest, UploadOfANewTrack) {
  SKIP_WITHOUT_SHELL();
  AddTrack(11, "Eleven.wav", 1);
  Make();
  // The counts before the upload, so that exactly one list and one usage message can be checked
  // after it.
  const size_t lists = Received(cManager::P_TRACK_LIST).size();
  const size_t usages = Received(cManager::P_DISK_USAGE).size();
  const QByteArray wav = WavBytes(2, 8000);  // 64 KB: a header and two bodies
  const std::string name = "Intro.wav";
  const tBytes header = TransferHeader(name, ULONG(wav.size()));
  // The header message is full at 40000 bytes; less its 18 header bytes, that leaves 39982 bytes
  // of the file.
  const ULONG first = ULONG(header.size()) - ULONG(8 + name.size() + 1);
  ULONG offset = first;
  tBytes fileBytes(wav.begin(), wav.end());
  // The header carries the first bytes of the file.
  tBytes realHeader(header.begin(), header.end() - long(first));
  // Replaces the filler of TransferHeader with the real start of the file, or the comparison of
  // the stored bytes would fail.
  realHeader.insert(realHeader.end(), fileBytes.begin(), fileBytes.begin() + long(first));
  EXPECT_EQ(Request(mManager.get(), cManager::P_NEW_TRACK_START, realHeader).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_TRUE(QDir(AudioDirectory()).entryList({"TMP00012 - Intro.wav"}).isEmpty());  // not before it is complete
  while (offset < fileBytes.size()) {
    // Sends the rest in pieces of at most 40000 bytes; here 64056 - 39982 = 24074 are left. Each
    // reply is awaited before the next piece goes out, as the pieces carry no position of their
    // own.
    const ULONG size = std::min<ULONG>(40000, ULONG(fileBytes.size()) - offset);
    tBytes body(fileBytes.begin() + long(offset), fileBytes.begin() + long(offset + size));
    EXPECT_EQ(Request(mManager.get(), cManager::M_NEW_TRACK_BODY, body).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    offset += size;
  }
  // The sender gave just "Intro.wav"; the manager added the number, one above the existing 11.
  EXPECT_EQ(ReadAll(AudioDirectory() + "/00012 - Intro.wav"), wav);
  EXPECT_EQ(QDir(AudioDirectory()).entryList({"TMP*"}), QStringList());
  EXPECT_TRUE(QFileInfo::exists(AudioDirectory() + "/track12.info"));
  EXPECT_EQ(mManager->TrackName(12), QStringLiteral("Intro"));
  // 64000 data bytes at 32000 a second.
  EXPECT_EQ(mManager->GetTrackDuration(12), 2u);
  // The list and the usage are sent once for the whole upload, not for each message.
  EXPECT_EQ(Received(cManager::P_TRACK_LIST).size(), lists + 1);
  EXPECT_EQ(Received(cManager::P_DISK_USAGE).size(), usages + 1);
  // Deleting all and uploading again starts at 1.
  Send(mManager.get(), cManager::M_DELETE_ALL_TRACKS);
  EXPECT_TRUE(mManager->GetTracks().empty());
  EXPECT_EQ(Request(mManager.get(), cManager::P_NEW_TRACK_START, SingleMessageTransfer("Again.wav", WavBytes(0)))
                .mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  // The filter takes numbered names only, which keeps the info file of the new track out of the
  // comparison.
  EXPECT_EQ(QDir(AudioDirectory()).entryList({"0*"}), QStringList{"00001 - Again.wav"});
}

TEST_F(PlaybackManagerTest, UploadsRefusedOnTheirHeader) {
  SKIP_WITHOUT_SHELL();
  // The highest number a track can have, so there is none left for the next one.
  AddTrack(32767, "Last.wav", 0);
  // 500000 KB are held back, so 11 KB are refused below and 9 KB are accepted.
  WriteFakeDf(Path("sim/bin"), 500000 + 10);  // 10 KB available
  Make();
  // No number left for a new track.
  EXPECT_EQ(Request(mManager.get(), cManager::P_NEW_TRACK_START, SingleMessageTransfer("New.wav", WavBytes(0))).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_FAIL));
  // Larger than the space available.
  EXPECT_EQ(Request(mManager.get(), cManager::P_UPLOAD_START,
                    SingleMessageTransfer("00005 - Big.wav", QByteArray(11 * 1024, 'x')))
                .mMethod,
            VX_NET_DATA_SCALE(M_REPLY_FAIL));
  // A refusal must leave no file behind, not even a temporary one; the info file was written when
  // the manager read the folder.
  EXPECT_EQ(QDir(AudioDirectory()).entryList(QDir::Files), (QStringList{"32767 - Last.wav", "track32767.info"}));
  // A file that fits under its own name.
  EXPECT_EQ(Request(mManager.get(), cManager::P_UPLOAD_START,
                    SingleMessageTransfer("00005 - Small.wav", QByteArray(9 * 1024, 'x')))
                .mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  // This upload brings its own number, so the used-up numbering does not matter. The content is no
  // WAV data and is stored all the same.
  EXPECT_EQ(mManager->TrackName(5), QStringLiteral("Small"));
}

TEST_F(PlaybackManagerTest, UploadReplacesAnExistingFile) {
  SKIP_WITHOUT_SHELL();
  AddTrack(3, "Same.wav", 1);
  Make();
  // At 59 bytes it is much shorter than the 32056 of the old file, so any rest of the old content
  // would show in the comparison.
  const QByteArray replacement = WavBytes(0, 22050) + "new";
  EXPECT_EQ(Request(mManager.get(), cManager::P_UPLOAD_START, SingleMessageTransfer("00003 - Same.wav", replacement))
                .mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(ReadAll(AudioDirectory() + "/00003 - Same.wav"), replacement);
  // The temporary copy must be gone once it has taken the place of the old file.
  EXPECT_EQ(QDir(AudioDirectory()).entryList({"TMP*"}), QStringList());
}

// Starts an upload of several messages, lets it go quiet and checks that nothing of it is left.
TEST_F(PlaybackManagerTest, UploadAbandonedAfterItsTimeOut) {
  SKIP_WITHOUT_SHELL();
  Make();
  EXPECT_EQ(Request(mManager.get(), cManager::P_NEW_TRACK_START, TransferHeader("Slow.wav", 100000)).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  // Nothing arrives for the whole time-out, after which the manager gives up the upload.
  RouterTick(cManager::UPLOAD_TIMEOUT_TICKS);
  // The next message starts a new upload rather than continuing the old one.
  EXPECT_EQ(Request(mManager.get(), cManager::M_NEW_TRACK_BODY, tBytes(40000, 1)).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_FAIL));
  // Hidden files are listed too, so a partial file could not escape the check.
  EXPECT_EQ(QDir(AudioDirectory()).entryList(QDir::Files | QDir::Hidden), QStringList());
  // An empty message with no upload running is not answered.
  Send(mManager.get(), cManager::P_UPLOAD_BODY);
}

TEST_F(PlaybackManagerTest, DownloadAndDelete) {
  AddTrack(6, "Six.wav", 1);
  Make();
  // A track not in the list: an empty method-256 message.
  const size_t before = Probe()->ReceivedCount();
  // Only track 6 exists, and the answer for 7 is still one message, so the client is not left
  // waiting.
  Send(mManager.get(), cManager::P_DOWNLOAD, Word(7));
  auto got = Probe()->ReceivedSince(before);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mMethod, VX_NET_DATA_SCALE(NON_PARAMETER_BASE));
  EXPECT_TRUE(got[0].mPayload.empty());
  // An existing one comes from "Playback Manager File Sender".
  Send(mManager.get(), cManager::P_DOWNLOAD, Word(6));
  // The file is sent by an object of its own, which needs a few ticks to start and send its first
  // message.
  RouterTick(3);
  EXPECT_TRUE(Exists("Playback Manager File Sender"));
  got = Probe()->Received(NON_PARAMETER_BASE);
  ASSERT_GE(got.size(), 2u);
  // Entry 0 is the empty answer for track 7 from before; the file begins with entry 1.
  EXPECT_EQ(got[1].mSource, Handle("Playback Manager File Sender"));
  // Delete one: the file, its info file and its entry go; list and usage informed.
  const size_t lists = Received(cManager::P_TRACK_LIST).size();
  // Playing in repeat mode, so the delete has to stop the channel; otherwise it would go on with a
  // track that no longer exists.
  Play(cPlayback::Stereo, 6, cPlayback::SingleTrackRepeat);
  Send(mManager.get(), cManager::M_DELETE_TRACK, Word(6));
  EXPECT_EQ(State(cPlayback::Stereo).mState, cPlayback::Idle);
  EXPECT_EQ(QDir(AudioDirectory()).entryList(QDir::Files), QStringList());
  EXPECT_TRUE(mManager->GetTracks().empty());
  EXPECT_EQ(Received(cManager::P_TRACK_LIST).size(), lists + 1);
  // A track that is not there: nothing sent.
  Send(mManager.get(), cManager::M_DELETE_TRACK, Word(6));
  // The count is still the one reached by the first delete.
  EXPECT_EQ(Received(cManager::P_TRACK_LIST).size(), lists + 1);
}

}  // namespace
