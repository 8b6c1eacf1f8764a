// Playback keys and LEDs made by the factory, linked by the system builder to a
// recording "Playback Manager" that the tests make report channel states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageReaderWriter.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "SoftControlSettings.h"
#include "SoftControls/PlaybackSoftControls.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

typedef cSoftControlSetting S;
const char* const OWNER = "Key Owner";
const VX_NET_DATA_SCALE LED_OUTPUT = 4100;
const VX_NET_DATA_SCALE START = 4101, CHANGE = 4102, CHANNEL_STATE = 4098;
const UBYTE PLAYING = cPlayback::Playing, PAUSED = cPlayback::Paused, IDLE = cPlayback::Idle,
            TOGGLE = cPlayback::TogglePlayPause;
const UBYTE MONO_LEFT = cPlayback::MonoLeft, STEREO = cPlayback::Stereo;

// The record holds the track low byte first: track 3 gives byte 4 = 3 and byte 5 = 0. The start
// requests checked below carry it high byte first.
cUnitSoftControlSetting Playback(int track, int channel, int type, int mode) {
  return Setting({{0, S::AUDIO_PLAYBACK}, {4, track & 0xFF}, {5, track >> 8}, {8, channel}, {12, type}, {16, mode}});
}

// The manager and the key's owner are recording objects made in SetUp, before the first key, so
// the builder has both ends to link when MakeKey runs. The manager plays nothing: a test that
// needs a channel to change state has to call Report.
class PlaybackSoftControls : public cRouterFixture {
protected:
  PlaybackSoftControls() : cRouterFixture(true) {}
  void SetUp() override {
    mManager.reset(new cRecordingObject(cPlaybackSoftControl::MANAGER, 11));
    mOwner.reset(new cRecordingObject(OWNER, 7));
    RunBuilder();
  }
  void TearDown() override {
    mLED.reset();
    mSwitch.reset();
    mOwner.reset();
    mManager.reset();
  }
  void MakeKey(const cUnitSoftControlSetting& setting, bool isPress = true) {
    // The old pair goes first, as the assignments below would otherwise build the new switch while
    // the old one still held the same name.
    mLED.reset();
    mSwitch.reset();
    mSwitch = setting.CreateSoftControl("Key Press", isPress, OWNER, mConfiguration, nullptr, nullptr, 255);
    mLED = setting.CreateSoftLED("Key LED", "Key Press", OWNER, LED_OUTPUT, mConfiguration);
    ASSERT_TRUE(mSwitch);
    ASSERT_TRUE(mLED);
    RunBuilder();
    Drain();
  }
  // The manager reports a channel's state to its subscribers.
  void Report(UWORD track, UBYTE channel, UBYTE state, bool splitSupported = false, bool splitOn = false) {
    cVIDurMessage message;
    sMessageWriter writer(message);
    writer.WriteUWORD(track);
    writer.WriteUBYTE(channel);
    writer.WriteUBYTE(state);
    writer.WriteQString(QStringLiteral("Track"));
    writer.WriteUWORD(track);
    writer.WriteUBYTE(0);
    writer.WriteULONG(0);
    writer.WriteULONG(10);
    writer.WriteBool(splitSupported);
    writer.WriteBool(splitOn);
    {
      cSyscallLocker lock;
      mManager->InformOwnValue(message, CHANNEL_STATE);
    }
    Drain();
  }
  // P press, R release, t an action tick.
  void Keys(const std::string& keys) {
    // Draining after each character lets a key's messages arrive before the next one is handled.
    for (char k : keys) {
      if (k == 'P' || k == 'R') {
        cSyscallLocker lock;
        mSwitch->SwitchStateChanged(k == 'P');
      }
      if (k == 't') RouterTick();
      Drain();
    }
  }
  // Requests the manager heard since the last call: 4101 and 4102 payloads in order.
  std::vector<tBytes> Requests() {
    std::vector<tBytes> out;
    const auto received = mManager->Received();
    for (size_t i = mSeen; i < received.size(); ++i)
      if (received[i].mMethod == START || received[i].mMethod == CHANGE) out.push_back(received[i].mPayload);
    // The mark moves past the whole list, so messages of other methods are not looked at again and
    // a second call with nothing new returns an empty list.
    mSeen = received.size();
    return out;
  }
  // MakeKey does not clear the owner's record, so until a new LED sends its first colour this
  // still gives the last one of the LED before it. Empty means that no colour was sent yet.
  tBytes Colour() {
    const auto heard = mOwner->Received(LED_OUTPUT);
    return heard.empty() ? tBytes() : heard.back().mPayload;
  }

  cMixerConfiguration mConfiguration{32, 16};
  tOwned<cRecordingObject> mManager;
  tOwned<cRecordingObject> mOwner;
  tOwned<cSoftSwitchControl> mSwitch;
  tOwned<cSoftLEDControl> mLED;
  size_t mSeen = 0;
};

TEST_F(PlaybackSoftControls, ComboKeyStartsTogglesOrStartsAgain) {
  MakeKey(Playback(3, STEREO, cPlayback::PlaybackControlCombo, cPlayback::AllTracksRepeat));
  Requests();
  Keys("PR");
  // A start request is channel, mode, then the track high byte first: here the first 3 is the
  // repeat mode and 0, 3 is track 3. With mode 0 the same key sends STEREO, 0, 0, 3.
  EXPECT_EQ((std::vector<tBytes>{{STEREO, 3, 0, 3}}), Requests());
  Report(3, STEREO, PLAYING);
  Keys("PR");
  EXPECT_EQ((std::vector<tBytes>{{STEREO, TOGGLE}}), Requests());
  Report(5, STEREO, PLAYING);  // another track on the channel: start this one
  Keys("PR");
  EXPECT_EQ((std::vector<tBytes>{{STEREO, 3, 0, 3}}), Requests());
  Report(3, MONO_LEFT, PAUSED);  // another channel changes nothing
  Keys("P");
  // The last state on STEREO is still track 5; had the paused report for MONO_LEFT counted, this
  // would be a toggle.
  EXPECT_EQ((std::vector<tBytes>{{STEREO, 3, 0, 3}}), Requests());
}

TEST_F(PlaybackSoftControls, HeldComboKeyStopsAfterFiftyTicksUntilIdle) {
  MakeKey(Playback(3, STEREO, cPlayback::PlaybackControlCombo, 0));
  Report(3, STEREO, PLAYING);
  Requests();
  Keys("P");
  EXPECT_EQ((std::vector<tBytes>{{STEREO, TOGGLE}}), Requests());
  Keys(std::string(50, 't'));
  EXPECT_TRUE(Requests().empty());
  Keys("t");  // the 51st
  EXPECT_EQ((std::vector<tBytes>{{STEREO, IDLE}}), Requests());
  Keys("tt");
  // The recording manager does not go idle by itself, so each further tick asks again until the
  // idle report below.
  EXPECT_EQ((std::vector<tBytes>{{STEREO, IDLE}, {STEREO, IDLE}}), Requests());
  Report(3, STEREO, IDLE);
  Keys("ttR");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(PlaybackSoftControls, ReleaseActingComboKey) {
  MakeKey(Playback(3, STEREO, cPlayback::PlaybackControlCombo, 0), false);
  Report(3, STEREO, PLAYING);
  Requests();
  Keys("P");
  EXPECT_TRUE(Requests().empty());
  Keys("R");
  EXPECT_EQ((std::vector<tBytes>{{STEREO, TOGGLE}}), Requests());
  Report(3, STEREO, PAUSED);
  // A new press restarts the count; held past it the channel stops, and the release
  // that ends the hold starts nothing.
  Keys("P" + std::string(30, 't') + "R");
  // 30 ticks are short of the 51 that stop the channel, so the release still toggles.
  EXPECT_EQ((std::vector<tBytes>{{STEREO, TOGGLE}}), Requests());
  Report(3, STEREO, PLAYING);
  Keys("P" + std::string(51, 't'));
  // Had the 30 ticks of the earlier hold been kept, the stop would come at tick 21 and be asked
  // for 31 times, not once.
  EXPECT_EQ((std::vector<tBytes>{{STEREO, IDLE}}), Requests());
  Report(3, STEREO, IDLE);
  Keys("R");
  EXPECT_TRUE(Requests().empty());
  Keys("PR");
  EXPECT_EQ((std::vector<tBytes>{{STEREO, 0, 0, 3}}), Requests());
}

TEST_F(PlaybackSoftControls, PauseAndStopKeysActOnTheirEdgeOnly) {
  const struct {
    int mType;
    bool mPress;
    UBYTE mState;
  } cases[] = {
      {cPlayback::PlaybackControlPause, true, TOGGLE},
      {cPlayback::PlaybackControlPause, false, TOGGLE},
      {cPlayback::PlaybackControlStop, true, IDLE},
      {7, true, IDLE},
  };
  // The test reports no state beforehand, so these keys act without being told what plays, and
  // their request names no track. Type 7 is expected to act like the stop key.
  for (const auto& c : cases) {
    MakeKey(Playback(1, MONO_LEFT, c.mType, 0), c.mPress);
    Requests();
    Keys(c.mPress ? "P" : "PR");
    EXPECT_EQ((std::vector<tBytes>{{MONO_LEFT, c.mState}}), Requests()) << c.mType;
    Keys(c.mPress ? "Rtt" : "tP");
    EXPECT_TRUE(Requests().empty()) << c.mType;
  }
}

TEST_F(PlaybackSoftControls, LEDShowsTheTrackState) {
  const struct {
    int mType;
    UWORD mTrack;
    UBYTE mChannel, mState;
    UBYTE mColour;
  } steps[] = {
      {cPlayback::PlaybackControlCombo, 5, STEREO, PLAYING, LED_OFF},   // another track
      {cPlayback::PlaybackControlCombo, 3, STEREO, PLAYING, LED_BLUE},
      {cPlayback::PlaybackControlCombo, 3, STEREO, PAUSED, LED_WHITE},
      {cPlayback::PlaybackControlCombo, 3, MONO_LEFT, IDLE, LED_WHITE},  // another channel
      {cPlayback::PlaybackControlCombo, 3, STEREO, IDLE, LED_OFF},
      {cPlayback::PlaybackControlPause, 5, STEREO, PLAYING, LED_BLUE},  // any track
      {cPlayback::PlaybackControlStop, 9, STEREO, PAUSED, LED_WHITE},
  };
  int type = -1;
  for (const auto& s : steps) {
    // One LED serves the consecutive steps of a type, so their order matters: the white expected
    // after the idle MONO_LEFT report is left over from the paused step before it.
    if (s.mType != type) MakeKey(Playback(3, STEREO, s.mType, 0));
    type = s.mType;
    Report(s.mTrack, s.mChannel, s.mState);
    EXPECT_EQ(tBytes{s.mColour}, Colour()) << s.mTrack << " " << int(s.mState);
  }
  cTraceCapture traces;
  Report(3, STEREO, 9);
  EXPECT_TRUE(traces.Contains("Unknown Playback State"));
  EXPECT_EQ(tBytes{LED_WHITE}, Colour());
}

// A mono control follows STEREO when split mono is supported but off, and its own channel when
// split mono is unsupported or on.
TEST_F(PlaybackSoftControls, MonoControlsFollowStereoWhileSplitMonoIsOff) {
  const struct {
    bool mSupported, mOn;
    UBYTE mReported;
    bool mFollowed;
  } cases[] = {
      {true, false, STEREO, true}, {true, false, MONO_LEFT, false},
      {false, false, MONO_LEFT, true}, {false, false, STEREO, false},
      {true, true, MONO_LEFT, true},
  };
  for (const auto& c : cases) {
    MakeKey(Playback(3, MONO_LEFT, cPlayback::PlaybackControlCombo, 0));
    Report(3, c.mReported, PLAYING, c.mSupported, c.mOn);
    EXPECT_EQ(tBytes{UBYTE(c.mFollowed ? LED_BLUE : LED_OFF)}, Colour());
    Requests();
    Keys("PR");
    // Even when it follows STEREO the key sends its own channel. A report it does not follow
    // leaves it with no playing track, so it sends a start with mode 0 for track 3.
    const tBytes expected = c.mFollowed ? tBytes{MONO_LEFT, TOGGLE} : tBytes{MONO_LEFT, 0, 0, 3};
    EXPECT_EQ(std::vector<tBytes>{expected}, Requests());
  }
}

TEST_F(PlaybackSoftControls, ShortStatesAreDroppedAndTrackZeroLinksNothing) {
  MakeKey(Playback(3, MONO_LEFT, cPlayback::PlaybackControlCombo, 0));
  Report(3, MONO_LEFT, PLAYING);
  cTraceCapture traces;
  // A state without the split-mono flags a mono control must read.
  cVIDurMessage message;
  sMessageWriter writer(message);
  writer.WriteUWORD(4);
  writer.WriteUBYTE(MONO_LEFT);
  writer.WriteUBYTE(PAUSED);
  {
    cSyscallLocker lock;
    mManager->InformOwnValue(message, CHANNEL_STATE);
  }
  Drain();
  EXPECT_EQ(2, traces.Count("Playback channel state of"));
  // Had track 4 been taken, the LED would be off and the key would start track 3 instead of
  // toggling.
  EXPECT_EQ(tBytes{LED_BLUE}, Colour());
  Requests();
  Keys("PR");
  EXPECT_EQ((std::vector<tBytes>{{MONO_LEFT, TOGGLE}}), Requests());

  MakeKey(Playback(0, STEREO, cPlayback::PlaybackControlCombo, 0));
  Keys("PR");
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
