// "Playback Manager" of the 64-channel unit: each slot runs a real player through the
// shell helper, forked first in main with a program folder of its own at the head of
// PATH. The players are the simulated board's fake (links to it in that folder) or small
// scripts; their terminals are FIFOs in the test's simulation folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>

#include "Board/HardwareDevice.h"
#include "FileLocations.h"
#include "ShellCommand.h"
#include "SimulatedPlaybackManager.h"
#include "Support/Bytes.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"
#include "VoskerPlaybackManager.h"
#include "../Playback/PlaybackTestSupport.h"

namespace {

// Set in main before the helper is forked, so its PATH already names this folder. Tests swap the
// program inside the folder later; the path itself must not change after that.
QString gProgramFolder;

using cManager = cVoskerPlaybackManager;
// These also pick the log file: the tests read log 0 after playing on MonoLeft and log 2 after
// Stereo.
const cPlayback::eChannel MonoLeft = cPlayback::MonoLeft, MonoRight = cPlayback::MonoRight,
                          Stereo = cPlayback::Stereo;

// ---------------------------------------------------------------- texts

TEST(VoskerPlaybackTexts, ProbeOutput) {
  struct sCase {
    const char* mOutput;
    // A row expecting 99 or 7 says that the output left that value alone. Durations round to the
    // nearest second: 3 min 25.6 s gives 206, 2.5 s gives 3, one hour and 0.499999999 s gives
    // 3600. The largest that fits is 1193046 x 3600 + 28 x 60 + 15 = 4294967295.
    ULONG mDuration, mRate;
  } cases[] = {
      {"  Duration: 0:03:25.6\n", 206, 7},
      {"Duration: 3:25\n", 99, 7},  // two parts: unchanged
      {"Sample rate: 44100\n", 99, 44100},
      {"Properties:\n  Duration: 1:00:00.499999999\n  Sample rate: 48000\n  Depth: 24\n", 3600, 48000},
      {"  Duration: 0:00:02.500000000\n", 3, 7},
      {"Duration: a:b:c\nSample rate: lots\n", 99, 7},
      {"Duration: 1193046:28:16\n", 99, 7},  // 2^32 s: does not fit
      {"Duration: 1193046:28:15\n", 0xFFFFFFFF, 7},
      {"", 99, 7},
  };
  for (const sCase& c : cases) {
    // Preset anew for each row, so a value parsed from one output cannot pass for the next.
    ULONG duration = 99, rate = 7;
    nVoskerPlayback::ParseProbeOutput(QString::fromLatin1(c.mOutput), duration, rate);
    EXPECT_EQ(duration, c.mDuration) << c.mOutput;
    EXPECT_EQ(rate, c.mRate) << c.mOutput;
  }
}

TEST(VoskerPlaybackTexts, DevicesAndConfigurationOrder) {
  // Without split mono the left channel shares the stereo device. With it each side has its own,
  // and stereo has none: an empty name and a trace.
  EXPECT_EQ(cPlaybackSlot::AlsaPlugString(Stereo, false), "asrc");
  EXPECT_EQ(cPlaybackSlot::AlsaPlugString(MonoLeft, false), "asrc");
  EXPECT_EQ(cPlaybackSlot::AlsaPlugString(MonoLeft, true), "asrc_1");
  EXPECT_EQ(cPlaybackSlot::AlsaPlugString(MonoRight, true), "asrc_2");
  cTraceCapture traces;
  EXPECT_EQ(cPlaybackSlot::AlsaPlugString(Stereo, true), "");
  EXPECT_TRUE(traces.Contains("Unrecognised playback channel"));

  // The definitions of each text, in order.
  auto definitions = [](bool splitMono) {
    // Keeps lines that begin in the first column, other than closing braces. The empty check must
    // come first, because the next two read the first character.
    QStringList out;
    for (const QByteArray& line : nVoskerPlayback::AlsaConfiguration(splitMono).split('\n'))
      if (!line.isEmpty() && line[0] != ' ' && line[0] != '}') out << QString::fromLatin1(line);
    return out;
  };
  EXPECT_EQ(definitions(false), QStringList({"defaults.pcm.rate_converter \"asrcrate\"", "pcm.dmix_96000 {",
                                             "pcm.asrc {"}));
  EXPECT_EQ(definitions(true),
            QStringList({"defaults.pcm.rate_converter \"asrcrate\"", "pcm_slave.i2sdev {", "pcm.i2s_1 {",
                         "pcm.i2s_2 {", "pcm.dmix_96000 {", "pcm.mixmono_1 {", "pcm.mixmono_2 {", "pcm.asrc_1 {",
                         "pcm.asrc_2 {"}));
  // The helper above drops indented lines, so this part of a definition's body is checked as exact
  // text, blanks included.
  EXPECT_TRUE(nVoskerPlayback::AlsaConfiguration(true).contains(
      "    ttable {\n        # mix left and right channels = 2 mono channels\n        0.0 0.5\n"));
}

// ---------------------------------------------------------------- the manager

class VoskerPlaybackTest : public cRouterFixture, public cUnitFiles {
protected:
  VoskerPlaybackTest() {
    // The folder has to exist before the simulation is pointed at it, and all of this has to be in
    // place before Make builds a manager.
    QDir().mkpath(Path("sim"));
    nHardwareDevice::BeginSimulation();
    nHardwareDevice::SetSimulatedTerminalFolder(QDir(Path("sim")).absolutePath().toStdString());
    InstallFakePlayer();
  }
  ~VoskerPlaybackTest() override {
    // A test that fails before Make has no manager to stop.
    if (mManager) {
      // Players still running are told to quit and collected.
      for (auto channel : {MonoLeft, MonoRight, Stereo}) mManager->StopPlaying(channel);
      // StopPlaying only begins the stop; the slots reach STOPPED through the action ticks. The
      // wait gives up after 20 s, so a stuck player cannot hang the run.
      TickUntil([&] {
        for (auto channel : {MonoLeft, MonoRight, Stereo})
          if (mManager->Slot(channel).GetState() != cPlaybackSlot::STOPPED) return false;
        return true;
      });
    }
    // Reset by hand because members are destroyed after this body, which would leave the manager
    // alive past EndSimulation.
    mManager.reset();
    nHardwareDevice::EndSimulation();
  }
  static void InstallFakePlayer() {
    // Takes away whatever stands there, the fake or a script left by an earlier test. A failed
    // ASSERT returns from this function only, and the caller goes on.
    QFile::remove(gProgramFolder + "/gst-play-1.0");
    ASSERT_TRUE(nSimulatedPlayback::InstallPlayerPrograms(gProgramFolder, QString::fromUtf8(ZMX_SIM_PLAYER)));
  }
  // A player script in place of the fake.
  static void InstallPlayerScript(const QByteArray& body) {
    const QString path = gProgramFolder + "/gst-play-1.0";
    // The old entry can be a link to the fake. Writing without removing it would go through the
    // link and overwrite the fake program itself.
    QFile::remove(path);
    ASSERT_TRUE(WriteAll(path, "#!/bin/sh\n" + body + "\n"));
    // A newly written file is not executable, and the shell could not start it by name.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
  }
  // Writes a WAV file of the given length and returns its path for comparison with the player's
  // log. A manager that already exists learns of the track only after RefreshTrackList, so most
  // tests add their tracks before Make.
  QString AddTrack(int number, const QString& name, int seconds) {
    QDir().mkpath(cFileLocations::AudioFileDirectory());
    const QString path = cFileLocations::AudioFileDirectory() + "/" + TrackFileName(number, name);
    EXPECT_TRUE(WriteAll(path, WavBytes(seconds, 8000)));
    return path;
  }
  void Make(double playerSpeed = 1) {
    // The speed is written before the manager exists, so it is in place for the first player.
    // States() holds only what arrives after the subscription below.
    WriteAll(Path("sim/board.json"), QStringLiteral("{\"playerSpeed\": %1}").arg(playerSpeed).toLatin1());
    mManager.reset(new cManager(*mStorage));
    Subscribe(mManager.get(), cManager::P_CHANNEL_STATE);
  }
  // Action ticks (20 ms apart) until condition holds; false after 20 s.
  bool TickUntil(const std::function<bool()>& condition) {
    // 1000 rounds of 20 ms make the 20 s. The condition is tested before each tick, so one that
    // already holds costs no tick.
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      RouterTick();
      QThread::msleep(20);
    }
    // The last tick may have been the one that made it true.
    return condition();
  }
  QString Log(int slot) { return QString::fromUtf8(ReadAll(Path(QStringLiteral("sim/player-%1.log").arg(slot)))); }
  bool LogHas(int slot, const QString& text) {
    // The player is a separate process that writes its log in its own time, so the text is waited
    // for, not read once.
    return TickUntil([&] { return Log(slot).contains(text); });
  }
  std::vector<sChannelStateMessage> States() {
    // Decodes the whole history since Make, oldest first, so back() is the latest state.
    std::vector<sChannelStateMessage> out;
    for (const auto& m : Received(cManager::P_CHANNEL_STATE)) out.push_back(DecodeChannelState(m.mPayload));
    return out;
  }
  bool StateSeen(size_t from, int channel, int state, int track) {
    const auto states = States();
    // Searches the history instead of the current state, because a short state can come and go
    // between two polls.
    for (size_t i = from; i < states.size(); ++i)
      if (states[i].mChannel == channel && states[i].mState == state && states[i].mTrack == track) return true;
    return false;
  }
  QString AlsaFile() { return QString::fromLatin1(ReadAll(cFileLocations::RootedPath("/etc/asound.conf"))); }

  // Null until Make is called.
  tOwned<cManager> mManager;
};

TEST_F(VoskerPlaybackTest, ConfigurationFileFollowsSplitMono) {
  Make();
  EXPECT_EQ(ReadAll(cFileLocations::RootedPath("/etc/asound.conf")), nVoskerPlayback::AlsaConfiguration(false));
  // Each change replaces the whole file: switching back to 0 has to give the first text again,
  // byte for byte.
  Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(1));
  EXPECT_EQ(ReadAll(cFileLocations::RootedPath("/etc/asound.conf")), nVoskerPlayback::AlsaConfiguration(true));
  Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(0));
  EXPECT_EQ(ReadAll(cFileLocations::RootedPath("/etc/asound.conf")), nVoskerPlayback::AlsaConfiguration(false));
}

TEST_F(VoskerPlaybackTest, ProbeGivesTheTrackInfo) {
  AddTrack(1, "One.wav", 3);
  // Not a WAV file: the probe prints nothing.
  WriteAll(cFileLocations::AudioFileDirectory() + "/" + TrackFileName(2, "Two.mp3"), "ID3 something");
  Make();
  // The tracks were there before Make, so no refresh is needed for their durations to be known.
  EXPECT_EQ(mManager->GetTrackDuration(1), 3u);
  EXPECT_EQ(mManager->GetTracks().at(1).mSampleRate, 8000u);
  EXPECT_EQ(mManager->GetTrackDuration(2), 0u);
}

// A name the shell would act on reaches the player as one argument, and runs nothing.
TEST_F(VoskerPlaybackTest, HostileNamesReachThePlayerAsOneArgument) {
  // The helper runs commands in the test's working folder.
  const QString markerName = QStringLiteral("zmx-playback-name-ran");
  // A file name cannot hold a slash, so the names below can only touch a file relative to the
  // helper's working folder.
  const QString marker = QDir::current().filePath(markerName);
  // A marker left by an earlier run would fail the test wrongly.
  QFile::remove(marker);
  // Between them: both kinds of quote, command substitution in both spellings, a command
  // separator, leading and double blanks, a variable and a backslash.
  const QString names[] = {
      QStringLiteral("it's a \"song\".wav"),
      QStringLiteral("$(touch %1).wav").arg(markerName),
      QStringLiteral("`touch %1` and ; touch %1 .wav").arg(markerName),
      QStringLiteral("  blanks  '$HOME' \\ end.wav"),
  };
  Make();
  for (int i = 0; i < 4; ++i) {
    const QString path = AddTrack(i + 1, names[i], 5);
    mManager->RefreshTrackList();
    mManager->StartPlaying(Stereo, UWORD(i + 1), cPlayback::SingleTrackOnce, UWORD(i + 1));
    // The prefix and the newline make this a match of a whole log line, so a name that was split,
    // cut or expanded would not fit.
    ASSERT_TRUE(LogHas(2, "arg " + path + "\n")) << Log(2).toStdString();
    mManager->StopPlaying(Stereo);
    // Without this wait the next start would meet a player still running and become a pending
    // restart.
    ASSERT_TRUE(TickUntil([&] { return mManager->Slot(Stereo).GetState() == cPlaybackSlot::STOPPED; }));
  }
  EXPECT_FALSE(QFile::exists(marker));
  const QString log = Log(2);
  EXPECT_EQ(log.count("start 3\n"), 4) << log.toStdString();  // -v, file, sink
  EXPECT_EQ(log.count("arg --audiosink=alsasink device=\"plug:asrc\"\n"), 4);
}

TEST_F(VoskerPlaybackTest, PauseResumeAndStopReportNoEnd) {
  AddTrack(1, "One.wav", 60);
  Make();
  // Repeated: an end of playback would start the track again.
  mManager->StartPlaying(Stereo, 1, cPlayback::SingleTrackRepeat, 1);
  // Waits until the player runs, so that the pause goes to a live process. The 60 s track will not
  // end by itself meanwhile.
  ASSERT_TRUE(LogHas(2, "start"));
  mManager->Pause(Stereo);
  ASSERT_TRUE(LogHas(2, "pause\n"));
  EXPECT_EQ(mManager->Slot(Stereo).GetState(), cPlaybackSlot::PAUSED);
  mManager->Unpause(Stereo);
  ASSERT_TRUE(LogHas(2, "resume\n"));
  mManager->Pause(Stereo);
  // The first pause is still in the log, so LogHas would return at once; only the count shows the
  // second.
  ASSERT_TRUE(TickUntil([&] { return Log(2).count("pause\n") == 2; }));
  // Stopped while paused: the quit reaches the player, no end of playback follows.
  mManager->StopPlaying(Stereo);
  ASSERT_TRUE(LogHas(2, "quit\n"));
  ASSERT_TRUE(TickUntil([&] { return mManager->Slot(Stereo).GetState() == cPlaybackSlot::STOPPED; }));
  // Gives a late end of playback time to show itself. In repeat mode it would bring a second
  // start, which the checks below exclude.
  RouterTick(50);
  EXPECT_EQ(States().back().mState, cPlayback::Idle);
  EXPECT_EQ(mManager->GetChannelState(Stereo).mState, cPlayback::Idle);
  EXPECT_EQ(Log(2).count("start"), 1);
  EXPECT_FALSE(Log(2).contains("end\n"));
}

TEST_F(VoskerPlaybackTest, PlayerEndingByItselfFollowsTheTrackMode) {
  AddTrack(1, "One.wav", 2);
  AddTrack(2, "Two.wav", 2);
  Make(4);
  mManager->StartPlaying(Stereo, 1, cPlayback::AllTracksOnce, 1);
  // Track 1 ends, track 2 starts on its own and ends, then the channel is idle.
  ASSERT_TRUE(TickUntil([&] { return StateSeen(0, Stereo, cPlayback::Playing, 2); }));
  // Waited for only after track 2 was seen playing, so an idle state from before then cannot
  // satisfy it.
  ASSERT_TRUE(TickUntil([&] { return States().back().mState == cPlayback::Idle; }));
  // Two ends and no quit: both players finished by themselves and the manager stopped neither.
  EXPECT_EQ(Log(2).count("end\n"), 2);
  EXPECT_EQ(Log(2).count("quit\n"), 0);
}

TEST_F(VoskerPlaybackTest, RestartWaitsForThePlayerAndKeepsThePauseAsked) {
  AddTrack(1, "One.wav", 60);
  AddTrack(3, "Three.wav", 60);
  Make();
  Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(1));
  mManager->StartPlaying(MonoLeft, 1, cPlayback::SingleTrackOnce, 1);
  // The first player must be running, or the second start would have nothing to wait for.
  ASSERT_TRUE(LogHas(0, "device=\"plug:asrc_1\""));
  mManager->StartPlaying(MonoLeft, 3, cPlayback::SingleTrackOnce, 3);
  EXPECT_TRUE(mManager->Slot(MonoLeft).RestartPending());
  // Asked while the first player is still on its way out, so the slot has to remember it and pause
  // the second one.
  mManager->Pause(MonoLeft);
  ASSERT_TRUE(TickUntil([&] { return Log(0).count("start") == 2 && Log(0).contains("Three.wav\n") &&
                                      Log(0).endsWith("pause\n"); }))
      << Log(0).toStdString();
  EXPECT_EQ(mManager->Slot(MonoLeft).GetState(), cPlaybackSlot::PAUSED);
  EXPECT_EQ(mManager->Slot(MonoLeft).GetTrack(), 3);
  // The first player quit; the second was paused and never told to quit.
  EXPECT_EQ(Log(0).count("quit\n"), 1);
}

TEST_F(VoskerPlaybackTest, RefusalsLeaveTheSlotStopped) {
  AddTrack(1, "One.wav", 5);
  // Quoted, a name of apostrophes grows fourfold: the line passes 1022 bytes.
  const QString longName = QString(230, QLatin1Char('\'')) + ".wav";
  // 230 apostrophes become 920 bytes when quoted, and the folder and the command come on top.
  // Unquoted, the name still fits the 255 bytes a Linux file name may have.
  AddTrack(2, longName, 5);
  // Capturing starts before Make because the probe's refusal is traced there.
  cTraceCapture traces;
  Make();
  EXPECT_EQ(mManager->GetTrackDuration(2), 0u);  // the probe is refused too
  EXPECT_TRUE(traces.Contains("Probe command of "));
  struct sCase {
    cPlayback::eChannel mChannel;
    UWORD mTrack;
    bool mSplitMono;
    const char* mTrace;
  } cases[] = {
      {Stereo, 1, true, "Incompatible playback mode - for split mono"},
      {MonoLeft, 9, true, "Could not find filename for track 9"},
      {Stereo, 2, false, "Play command of "},
  };
  for (const sCase& c : cases) {
    Send(mManager.get(), cManager::P_SPLIT_MONO, Byte(c.mSplitMono ? 1 : 0));
    traces.Clear();
    // Called directly instead of through StartPlaying, so that the result can be seen.
    EXPECT_FALSE(mManager->UnitStartPlaying(c.mChannel, c.mTrack)) << c.mTrace;
    EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mTrace;
    EXPECT_EQ(mManager->Slot(c.mChannel).GetState(), cPlaybackSlot::STOPPED);
  }
  // No terminal: the slot stays stopped with the open's error.
  nHardwareDevice::SetSimulatedTerminalFolder("");
  traces.Clear();
  EXPECT_FALSE(mManager->UnitStartPlaying(Stereo, 1));
  EXPECT_TRUE(traces.Contains("openpty returned -1. Error 2: No such file or directory"));
  EXPECT_EQ(mManager->Slot(Stereo).GetState(), cPlaybackSlot::STOPPED);
  RouterTick(3);
  // Neither the refused stereo cases nor the failed open started a player on this slot.
  EXPECT_FALSE(QFile::exists(Path("sim/player-2.log")));
}

// A player that ignores "q": the key is resent 25 times, then its input is closed.
TEST_F(VoskerPlaybackTest, PlayerThatDoesNotQuitLosesItsInput) {
  // od reads until its input is closed and writes what it got beside the FIFO it reads from. It
  // prints 16 bytes a line and folds repeated lines into an asterisk; 26 keys make one full line
  // and one of 10, so each q can be counted.
  InstallPlayerScript("od -An -c > \"$(dirname \"$(readlink /proc/self/fd/0)\")/keys\"");
  AddTrack(1, "One.wav", 5);
  cTraceCapture traces;
  Make();
  ASSERT_TRUE(mManager->UnitStartPlaying(Stereo, 1));
  mManager->UnitStopPlaying(Stereo);
  // Action ticks counted here: 1 + 20 x 25 before the input is closed.
  int ticks = 0;
  // Ticks the manager itself, not the router, so that the count is exact. The bound of 3000 ends
  // the loop if the slot never stops.
  for (; ticks < 3000 && mManager->Slot(Stereo).GetState() != cPlaybackSlot::STOPPED; ++ticks) {
    mManager->ActionTick();
    QThread::msleep(2);
  }
  ASSERT_EQ(mManager->Slot(Stereo).GetState(), cPlaybackSlot::STOPPED);
  EXPECT_GT(ticks, 1 + cPlaybackSlot::QUIT_RESEND_TICKS * cPlaybackSlot::QUIT_RESEND_LIMIT);
  EXPECT_EQ(traces.Count("Player did not quit"), 1);
  const QString keys = QString::fromLatin1(ReadAll(Path("sim/keys")));
  // The first q and its 25 resends make 26.
  EXPECT_EQ(keys.count('q'), 1 + cPlaybackSlot::QUIT_RESEND_LIMIT) << keys.toStdString();
  // A failed ASSERT above skips this, but the next test's constructor installs the fake again as
  // well.
  InstallFakePlayer();
}

}  // namespace

int main(int argc, char** argv) {
  // The helper's PATH starts with a folder of the test's players.
  QTemporaryDir programs;
  gProgramFolder = programs.path();
  // The child gets a copy of the environment at the fork, so a later change of PATH would not
  // reach it.
  PrependShellSearchPath(gProgramFolder);
  // Forked before the application object is made, so the child carries no Qt application. Without
  // the helper no player could start, hence the early exit.
  if (!StartRunShellCommandChildProcess()) {
    fprintf(stderr, "shell helper did not start\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
