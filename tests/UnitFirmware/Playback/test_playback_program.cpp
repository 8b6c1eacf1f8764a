// "Playback Manager" in the unit programs on simulated boards, over TCP: defaults, uploads
// and downloads with the file transfer, deletes, play rules and scene recall. A fake "df"
// in the board's program folder reports the free space.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <set>

#include "FileLocations.h"
#include "Playback/PlaybackManager.h"
#include "PlaybackTestSupport.h"
#include "Support/UnitFiles.h"
#include "Support/UnitProgramClient.h"
#include "Support/WavFiles.h"
#include "VIDurFileTransfer.h"

namespace {

using namespace nUnitProgram;

const VX_NET_DATA_SCALE TRACK_LIST = 4096, SPLIT_MONO = 4097, CHANNEL_STATE = 4098, DISK_USAGE = 4099,
                        SCENE_TRACK = 4100, PLAY = 4101, DOWNLOAD = 4103, UPLOAD_BODY = 4104, UPLOAD_START = 4105,
                        NEW_TRACK_START = 4106, NEW_TRACK_BODY = 256, DELETE_ALL = 258;

// Keeps every message it receives.
class cRecorder : public cNetObject {
 public:
  cRecorder() : cNetObject("Playback Recorder", 0) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    mReceived.push_back(
        {message.mMethod, tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()), 0, message.mSource});
  }
  std::vector<sReceived> mReceived;
};

// Each case starts its unit once, with the files it needs already in place (the manager
// lists the track files at start).
class cPlaybackProgram : public cUnitProgramFixture {
 protected:
  bool StartInSetUp() const override { return false; }
  void Prepare(const QString& root) override {
    if (!mBoardProfile.isEmpty()) {
      ASSERT_TRUE(WriteAll(root + "/sim/board.json", mBoardProfile));
    }
    const QString audio = AudioDirectoryOf(root);
    QDir().mkpath(audio);
    for (const auto& f : mFilesAtStart) ASSERT_TRUE(WriteAll(audio + "/" + f.first, f.second));
    if (!mReadOnlyAtStart.isEmpty()) {
      ASSERT_TRUE(QFile::setPermissions(audio + "/" + mReadOnlyAtStart, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    }
  }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    ASSERT_TRUE(WriteFakeDf(mUnit->mRoot.path() + "/sim/bin", 3000000));
    mManager = Find("Playback Manager");
    ASSERT_NE(mManager, INVALID_HANDLE);
  }
  bool Vosker() const { return QByteArray(Board()) == "ZMX_64"; }
  QString AudioDirectoryOf(const QString& root) const {
    cFileLocations::SetUnitFamily(Vosker() ? UNIT_FAMILY_VOSKER : UNIT_FAMILY_BRINDEL);
    cFileLocations::SetDataRoot(root);
    const QString path = cFileLocations::AudioFileDirectory();
    cFileLocations::ResetConfiguration();
    return path;
  }
  QString AudioDirectory() const { return AudioDirectoryOf(mUnit->mRoot.path()); }
  QStringList AudioFiles() const { return QDir(AudioDirectory()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
  // Starts the unit with these tracks (number, seconds) in its audio directory.
  void StartWithTracks(const std::vector<std::pair<int, int>>& tracks) {
    for (const auto& t : tracks)
      mFilesAtStart.push_back({TrackFileName(t.first, QString("Track %1.wav").arg(t.first)), WavBytes(t.second, 48000)});
    Start();
  }
  // Runs the client with action ticks (its file senders need them) until condition holds.
  bool Ticking(const std::function<bool()>& condition, int timeoutMs = 60000) {
    return Spin(
        [&] {
          gRegistryRouter->PostLocalMessage(MakeMessage(LOCAL_CONNECTION_ID, 0, 0, M_REG_TICK));
          return condition();
        },
        timeoutMs);
  }
  // Sends a file with the transfer; true when every message was answered OK.
  bool Upload(const QString& path, VX_NET_DATA_SCALE start, VX_NET_DATA_SCALE body) {
    tOwned<cVIDurFileSender> sender;
    {
      cSyscallLocker lock;
      sender.reset(new cVIDurFileSender("Track Sender", "Unit/Playback Manager", UWORD(body)));
      sender->SetDualFileTransferParameter(UWORD(start), UWORD(body));
    }
    if (!Ticking([&] { return sender->IsReady() || sender->HasError(); })) return false;
    sender->SendFiles({path});
    Ticking([&] { return !sender->uploadingFiles(); });
    const bool ok = !sender->HasError() && !sender->uploadingFiles();
    Settle();  // what the manager informs as it takes the last message
    cSyscallLocker lock;
    sender.reset();
    return ok;
  }
  QString LocalFile(const QString& name, const QByteArray& content) {
    const QString path = mFiles.path() + "/" + name;
    WriteAll(path, content);
    return path;
  }
  std::vector<sChannelStateMessage> States(size_t from = 0) {
    std::vector<sChannelStateMessage> out;
    size_t k = 0;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == CHANNEL_STATE && k++ >= from) out.push_back(DecodeChannelState(r.mPayload));
    return out;
  }
  std::vector<sReceived> Informs(VX_NET_DATA_SCALE method) {
    std::vector<sReceived> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == method) out.push_back(r);
    return out;
  }
  tBytes Synced(VX_NET_DATA_SCALE method) {
    const size_t before = mClient->Count(method);
    Subscribe(mManager, method, true);
    if (!Spin([&] { return mClient->Count(method) > before; })) return {0xEE};
    return Informs(method).back().mPayload;
  }

  VX_NET_DATA_SCALE mManager = INVALID_HANDLE;
  QTemporaryDir mFiles;
  // What Prepare places before the start.
  QByteArray mBoardProfile;
  std::vector<std::pair<QString, QByteArray>> mFilesAtStart;
  QString mReadOnlyAtStart;
};

class cPlaybackProgram64 : public cPlaybackProgram {
 protected:
  const char* Board() const override { return "ZMX_64"; }
  const char* Program() const override { return ZMX_VOSKER_UNIT_PROGRAM; }
};

TEST_F(cPlaybackProgram, Defaults) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Request(mManager, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({3, 0, 0, 2, 0, 0}));
  EXPECT_EQ(Synced(SPLIT_MONO), tBytes{0});
  EXPECT_EQ(Synced(SCENE_TRACK), tBytes({0, 0, 2, 0}));
  EXPECT_EQ(Synced(TRACK_LIST), tBytes({2 ^ 0xAA, 0, 0}));
  const tBytes usage = Synced(DISK_USAGE);
  ASSERT_EQ(usage.size(), 8u);
  EXPECT_EQ(SLongAt(usage, 4), 2500000);
}

TEST_F(cPlaybackProgram, UploadsOfTracks) {
  ASSERT_NO_FATAL_FAILURE(StartWithTracks({{11, 1}}));
  Subscribe(mManager, TRACK_LIST);
  Subscribe(mManager, DISK_USAGE);
  const QByteArray intro = WavBytes(2, 8000);  // three messages
  ASSERT_TRUE(Upload(LocalFile("Intro.wav", intro), NEW_TRACK_START, NEW_TRACK_BODY));
  ASSERT_TRUE(Spin([&] { return !Informs(TRACK_LIST).empty() && !Informs(DISK_USAGE).empty(); }));
  Settle();
  EXPECT_EQ(AudioFiles(), (QStringList{"00011 - Track 11.wav", "00012 - Intro.wav", "track11.info", "track12.info"}));
  EXPECT_EQ(ReadAll(AudioDirectory() + "/00012 - Intro.wav"), intro);
  ASSERT_EQ(Informs(TRACK_LIST).size(), 1u);
  EXPECT_EQ(Informs(DISK_USAGE).size(), 1u);
  const auto list = DecodeTrackList(Informs(TRACK_LIST).back().mPayload);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].mNumber, 12);
  EXPECT_EQ(list[1].mName, QStringLiteral("Intro"));
  EXPECT_EQ(list[1].mDuration, 2u);

  // Under its own name over an existing track file: replaced.
  const QByteArray other = WavBytes(1, 8000) + "other";
  ASSERT_TRUE(Upload(LocalFile("00012 - Intro.wav", other), UPLOAD_START, UPLOAD_BODY));
  EXPECT_EQ(ReadAll(AudioDirectory() + "/00012 - Intro.wav"), other);
  EXPECT_TRUE(QDir(AudioDirectory()).entryList({"TMP*"}).isEmpty());

  // Delete all; the next new track is 1.
  Send(mManager, DELETE_ALL);
  ASSERT_TRUE(Spin([&] { return AudioFiles().isEmpty(); }));
  ASSERT_TRUE(Upload(LocalFile("Again.wav", WavBytes(0)), NEW_TRACK_START, NEW_TRACK_BODY));
  EXPECT_EQ(AudioFiles(), (QStringList{"00001 - Again.wav", "track1.info"}));
}

TEST_F(cPlaybackProgram, UploadsRefusedOnTheirHeader) {
  ASSERT_NO_FATAL_FAILURE(StartWithTracks({{32767, 0}}));
  EXPECT_FALSE(Upload(LocalFile("New.wav", WavBytes(0)), NEW_TRACK_START, NEW_TRACK_BODY));
  ASSERT_TRUE(WriteFakeDf(mUnit->mRoot.path() + "/sim/bin", 500000 + 4));  // 4 KB left
  EXPECT_FALSE(Upload(LocalFile("00002 - Big.wav", QByteArray(5 * 1024, 'b')), UPLOAD_START, UPLOAD_BODY));
  EXPECT_EQ(AudioFiles(), (QStringList{"32767 - Track 32767.wav", "track32767.info"}));
}

TEST_F(cPlaybackProgram, DownloadsOfTracks) {
  ASSERT_NO_FATAL_FAILURE(StartWithTracks({{4, 1}}));
  const QString in = mFiles.path() + "/in";
  QDir().mkpath(in);
  tOwned<cVIDurFileReceiver> receiver;
  {
    cSyscallLocker lock;
    receiver.reset(new cVIDurFileReceiver("Track Receiver", in));
  }
  auto request = [&](UWORD track) {
    cVIDurMessage m(2);
    m.SetDataBufferUWORD(track, 0);
    m.mConnectionId = mConnection;
    m.mDestination = mManager;
    m.mSource = receiver->GetHandle();
    m.mMethod = DOWNLOAD;
    cSyscallLocker lock;
    SyscallSendMessage(m);
  };
  request(4);
  ASSERT_TRUE(Ticking([&] { return QFile::exists(in + "/00004 - Track 4.wav"); }));
  EXPECT_EQ(ReadAll(in + "/00004 - Track 4.wav"), WavBytes(1, 48000));
  // A missing track: one empty message of method 256.
  tOwned<cRecorder> recorder;
  {
    cSyscallLocker lock;
    recorder.reset(new cRecorder);
  }
  cVIDurMessage m(2);
  m.SetDataBufferUWORD(9, 0);
  m.mConnectionId = mConnection;
  m.mDestination = mManager;
  m.mSource = recorder->GetHandle();
  m.mMethod = DOWNLOAD;
  {
    cSyscallLocker lock;
    SyscallSendMessage(m);
  }
  ASSERT_TRUE(Spin([&] { return !recorder->mReceived.empty(); }));
  Settle();
  ASSERT_EQ(recorder->mReceived.size(), 1u);
  EXPECT_EQ(recorder->mReceived[0].mMethod, NEW_TRACK_BODY);
  EXPECT_TRUE(recorder->mReceived[0].mPayload.empty());
  cSyscallLocker lock;
  receiver.reset();
  recorder.reset();
}

TEST_F(cPlaybackProgram, SceneRecallOfAnOldStatusPlaysOnStereo) {
  ASSERT_NO_FATAL_FAILURE(StartWithTracks({{3, 5}}));
  Subscribe(mManager, CHANNEL_STATE);
  Send(mManager, CHANNEL_STATE, {7});
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_TRUE(States().empty());
  Send(mManager, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, {1, 0, 3, 0, 0});
  ASSERT_TRUE(Spin([&] { return !States().empty(); }));
  EXPECT_EQ(States()[0].mChannel, 4);
  EXPECT_EQ(States()[0].mState, 0);
  EXPECT_EQ(States()[0].mTrack, 3);
  EXPECT_FALSE(States()[0].mSplitMonoSupported);
}

TEST_F(cPlaybackProgram64, PlayRules) {
  // The board's player at half speed.
  mBoardProfile = "{\"playerSpeed\": 0.5}";
  ASSERT_NO_FATAL_FAILURE(StartWithTracks({{1, 1}, {2, 1}, {5, 3}}));
  Subscribe(mManager, CHANNEL_STATE);
  // Split mono off: MonoLeft plays on Stereo, one state a second, then Idle.
  Send(mManager, PLAY, {2, 0, 0, 5});
  ASSERT_TRUE(Spin([&] { return !States().empty() && States().back().mState == 2 && States().back().mTrack == 0; }));
  // The seconds are counted on the unit's ticks while the player keeps real time: how
  // many come before it ends is counted in process (PlaybackManagerTest); here, in order.
  std::vector<ULONG> elapsed;
  for (const auto& s : States()) {
    EXPECT_EQ(s.mChannel, 4);
    if (s.mState == 0) elapsed.push_back(s.mElapsed);
  }
  ASSERT_FALSE(elapsed.empty());
  EXPECT_LE(elapsed.size(), 4u);
  for (size_t k = 0; k < elapsed.size(); ++k) EXPECT_EQ(elapsed[k], ULONG(k));
  // All tracks once from track 1: 1, 2, 5.
  const size_t from = States().size();
  Send(mManager, PLAY, {4, 1, 0, 1});
  ASSERT_TRUE(Spin(
      [&] { return States().size() > from && States().back().mState == 2 && States().back().mTrack == 0; }));
  std::vector<int> started;
  for (const auto& s : States(from))
    if (s.mState == 0 && s.mElapsed == 0) started.push_back(s.mTrack);
  EXPECT_EQ(started, (std::vector<int>{1, 2, 5}));
  // Split mono on: Stereo refused with the notification (a state of its own would follow
  // with the manager's tick).
  Send(mManager, SPLIT_MONO, {1});
  const size_t before = States().size();
  Send(mManager, PLAY, {4, 0, 0, 1});
  EXPECT_TRUE(mUnit->WaitForOutput("Incompatible playback mode - for split mono"));
  ASSERT_TRUE(TicksPassed(2));
  for (const auto& s : States(before)) EXPECT_NE(s.mState, 0);
}

// The 64-channel unit runs its board's player: an uploaded name with a quote and blanks
// is one argument, the keys pause, resume and stop it, and a player ending by itself
// follows the track mode.
TEST_F(cPlaybackProgram64, TracksPlayThroughThePlayer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const VX_NET_DATA_SCALE PLAYBACK_STATE = 4102;
  const QString log = mUnit->mRoot.path() + "/sim/player-2.log";
  auto Log = [&] { return QString::fromUtf8(ReadAll(log)); };
  ASSERT_TRUE(Upload(LocalFile("It's a \"song\" $(x).wav", WavBytes(8, 8000)), NEW_TRACK_START, NEW_TRACK_BODY));
  ASSERT_TRUE(Upload(LocalFile("End.wav", WavBytes(1, 8000)), NEW_TRACK_START, NEW_TRACK_BODY));
  Subscribe(mManager, CHANNEL_STATE);
  Send(mManager, PLAY, {4, 0, 0, 1});
  const QString path = AudioDirectory() + "/00001 - It's a \"song\" $(x).wav";
  ASSERT_TRUE(Spin([&] { return Log().contains("arg " + path + "\n"); })) << Log().toStdString();
  EXPECT_TRUE(Log().contains("arg --audiosink=alsasink device=\"plug:asrc\"\n"));
  Send(mManager, PLAYBACK_STATE, {4, 1});
  EXPECT_TRUE(Spin([&] { return Log().contains("pause\n"); }));
  Send(mManager, PLAYBACK_STATE, {4, 0});
  EXPECT_TRUE(Spin([&] { return Log().contains("resume\n"); }));
  Send(mManager, PLAYBACK_STATE, {4, 2});
  ASSERT_TRUE(Spin([&] { return Log().contains("quit\n"); }));
  // A second of the manager's ticks: no new start, and the player's end is not followed.
  ASSERT_TRUE(TicksPassed(50));
  EXPECT_EQ(Log().count("start "), 1);
  EXPECT_FALSE(Log().contains("end\n"));
  EXPECT_EQ(States().back().mState, 2);

  // Repeated: the one-second track ends and starts again.
  Send(mManager, PLAY, {4, 2, 0, 2});
  EXPECT_TRUE(Spin([&] { return Log().count("start ") >= 3 && Log().contains("end\n"); })) << Log().toStdString();
  EXPECT_EQ(States().back().mTrack, 2);
  Send(mManager, PLAYBACK_STATE, {4, 2});
  EXPECT_TRUE(Spin([&] { return !States().empty() && States().back().mState == 2; }));
}

// The 32-channel unit plays through its engine into the board model's ring; the model
// captures what its reader passes.
class cBrindelPlaybackProgram : public cPlaybackProgram {
 protected:
  static const uint64_t CLOCK_CONTROL = 0x80280000;
  // Restarts with capture on and the given track files in the audio directory: the
  // capture runs on a unit past its first start (whose work would stall the engine).
  void StartWith(const std::vector<std::pair<QString, QByteArray>>& files, const QString& readOnly = {}) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WriteAll(mUnit->mRoot.path() + "/sim/board.json", "{\"capturePlayback\": true}"));
    QDir().mkpath(AudioDirectory());
    for (const auto& f : files) ASSERT_TRUE(WriteAll(AudioDirectory() + "/" + f.first, f.second));
    if (!readOnly.isEmpty()) {
      ASSERT_TRUE(QFile::setPermissions(AudioDirectory() + "/" + readOnly, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    }
    RestartUnit();
    mManager = Find("Playback Manager");
    ASSERT_NE(mManager, INVALID_HANDLE);
  }
  uint32_t Peek32(uint64_t physical) {
    QFile file(mUnit->mRoot.path() + "/sim/physmem.bin");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(physical))) return 0xDEADBEEF;
    const QByteArray b = file.read(4);
    if (b.size() != 4) return 0xDEADBEEF;
    return uint32_t(UBYTE(b[0])) | uint32_t(UBYTE(b[1])) << 8 | uint32_t(UBYTE(b[2])) << 16 | uint32_t(UBYTE(b[3])) << 24;
  }
  // Left and right of every captured frame.
  std::vector<std::pair<int32_t, int32_t>> Captured() {
    const QByteArray wav = ReadAll(mUnit->mRoot.path() + "/sim/playback.wav");
    std::vector<std::pair<int32_t, int32_t>> frames;
    for (int at = 44; at + 8 <= wav.size(); at += 8) {
      int32_t left, right;
      memcpy(&left, wav.constData() + at, 4);
      memcpy(&right, wav.constData() + at + 4, 4);
      frames.push_back({left, right});
    }
    return frames;
  }
  bool StateSeen(size_t from, UBYTE channel, UBYTE state, UWORD track) {
    for (const auto& s : States(from))
      if (s.mChannel == channel && s.mState == state && s.mTrack == track) return true;
    return false;
  }
  static QByteArray Wav(uint32_t rate, uint16_t channels, uint16_t bits, int frames) {
    sWavFile wav;
    wav.mSampleRate = rate;
    wav.mChannels = channels;
    wav.mBitsPerSample = bits;
    wav.mData = QByteArray(frames * std::max(1, channels * bits / 8), '\x11');
    return wav.Bytes();
  }
};

TEST_F(cBrindelPlaybackProgram, AnUploadedTrackPlaysIntoTheRing) {
  ASSERT_NO_FATAL_FAILURE(StartWith({}));
  // One second of 48 kHz 16-bit stereo, never silent.
  const int frames = 48000;
  std::vector<int32_t> samples;
  for (int i = 0; i < frames; ++i) samples.insert(samples.end(), {i % 3000 + 1, -(i % 1000) - 1});
  sWavFile wav;
  wav.mData = sWavFile::Samples(samples, 2);
  const QByteArray bytes = wav.Bytes();
  ASSERT_TRUE(Upload(LocalFile("Ramp.wav", bytes), NEW_TRACK_START, NEW_TRACK_BODY));
  EXPECT_EQ(ReadAll(AudioDirectory() + "/track1.info"), nPlaybackFiles::InfoFileBytes(1, 48000, ULONG(bytes.size() / 1024)));

  Subscribe(mManager, CHANNEL_STATE);
  Send(mManager, PLAY, {4, 0, 0, 1});
  EXPECT_TRUE(Spin([&] { return Peek32(CLOCK_CONTROL + 0x50) == 0x800000 && Peek32(CLOCK_CONTROL + 0x68) == 0; }));
  ASSERT_TRUE(Spin([&] { return StateSeen(0, 4, 0, 1); }));
  ASSERT_TRUE(Spin([&] { return StateSeen(0, 4, 2, 0) || StateSeen(0, 4, 2, 1); })) << "the track ended";

  // The reader passes the last frames a ring's length after the engine wrote them. Every
  // frame of the file comes in order; a reader overtaking an engine stalled by a loaded
  // machine plays the ring's older contents in between, which are counted apart.
  std::vector<std::pair<int32_t, int32_t>> captured;
  size_t next = 0, replayed = 0, end = 0;
  ASSERT_TRUE(Spin([&] {
    captured = Captured();
    size_t at = 0;
    while (at < captured.size() && captured[at] == std::make_pair(0, 0)) ++at;
    next = 0;
    replayed = 0;
    for (; at < captured.size() && next < size_t(frames); ++at) {
      if (captured[at] == std::make_pair(samples[2 * next] * 256, samples[2 * next + 1] * 256))
        ++next;
      else
        ++replayed;
    }
    end = at;
    return next == size_t(frames) && captured.size() >= end + 4096;
  })) << next << " of " << frames << " frames, " << replayed << " others";
  RecordProperty("replayed_frames", int(replayed));
  // After the end, silence, or the ring's older contents where the reader overtook an
  // engine stalled after its last frames.
  std::set<std::pair<int32_t, int32_t>> played;
  for (int i = 0; i < frames; ++i) played.insert({samples[2 * i] * 256, samples[2 * i + 1] * 256});
  for (size_t i = end; i < captured.size(); ++i) {
    if (captured[i] != std::make_pair(0, 0)) {
      ASSERT_TRUE(played.count(captured[i])) << i;
    }
  }
}

TEST_F(cBrindelPlaybackProgram, RefusedTracksLeaveTheUnitRunning) {
  ASSERT_NO_FATAL_FAILURE(StartWith({{"00001 - song.Wav", Wav(48000, 2, 16, 100)},
                                     {"00002 - Other rate.wav", Wav(44100, 2, 16, 48000)},
                                     {"00003 - Long.wav", Wav(48000, 2, 16, 5 * 48000)},
                                     {"00004 - Eight.wav", Wav(48000, 2, 8, 100)},
                                     {"00005 - Twelve.wav", Wav(48000, 1, 12, 100)},
                                     {"00006 - None.wav", Wav(48000, 0, 16, 100)},
                                     {"00007 - Read only.wav", Wav(48000, 2, 16, 4800)}},
                                    "00007 - Read only.wav"));
  Subscribe(mManager, CHANNEL_STATE);
  Send(mManager, PLAY, {4, 0, 0, 1});
  EXPECT_TRUE(mUnit->WaitForOutput("Unsupported Audio File Type - 00001 - song.Wav"));

  Send(mManager, PLAY, {3, 0, 0, 3});
  ASSERT_TRUE(Spin([&] { return StateSeen(0, 3, 0, 3); }));
  const size_t before = States().size();
  Send(mManager, PLAY, {2, 0, 0, 2});
  EXPECT_TRUE(mUnit->WaitForOutput("Two tracks have different sample rates - will not play"));
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_FALSE(StateSeen(before, 2, 0, 2));
  EXPECT_FALSE(StateSeen(before, 3, 2, 0));
  EXPECT_EQ(0x800000u, Peek32(CLOCK_CONTROL + 0x50));

  for (UBYTE track : {4, 5, 6}) {
    mUnit->mOutput.clear();
    Send(mManager, PLAY, {4, 0, 0, track});
    EXPECT_TRUE(mUnit->WaitForOutput("Unsupported audio file format")) << int(track);
  }
  const size_t readOnly = States().size();
  Send(mManager, PLAY, {4, 0, 0, 7});
  EXPECT_TRUE(Spin([&] { return StateSeen(readOnly, 4, 0, 7); }));
  EXPECT_NE(Find("Playback Manager"), INVALID_HANDLE);
}

// A client that never answers the unit's keep-alive supervision.
class cPlaybackProgramSilentClient : public cPlaybackProgram {
 protected:
  bool KeepAlive() const override { return false; }
};

// An upload that stops for 35 s leaves nothing behind.
TEST_F(cPlaybackProgramSilentClient, SlowAbandonedUploadLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Send(mManager, NEW_TRACK_START, TransferHeader("Slow.wav", 100000));
  // The client sends no keep-alives: the unit drops it after 30 s; the upload it left is
  // given up.
  EXPECT_TRUE(Spin([&] { return cNetworkConnection::Instance()->GetNumberOfConnections() == 0; }, 120000));
  Disconnect();
  Connect();
  mManager = Find("Playback Manager");
  ASSERT_NE(mManager, INVALID_HANDLE);
  EXPECT_EQ(AudioFiles(), QStringList());
  // The next header starts afresh.
  EXPECT_EQ(Request(mManager, NEW_TRACK_START, SingleMessageTransfer("Quick.wav", WavBytes(0))).mMethod,
            VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_TRUE(Spin([&] { return AudioFiles().contains("00001 - Quick.wav"); }));
}

}  // namespace
