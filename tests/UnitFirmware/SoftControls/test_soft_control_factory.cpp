// The factory: which soft switch and soft LED every function gives, and the checks of
// channel, group and room numbers against the mixer configuration.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Expansion/FBAChannel.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "ProcessingBlocks/RoomDividerControls.h"
#include "SoftControlSettings.h"
#include "SoftControls/CustomMIDISoftControl.h"
#include "SoftControls/DeviceControlSoftControls.h"
#include "SoftControls/PlaybackSoftControls.h"
#include "SoftControls/PanelSoftControls.h"
#include "SoftControls/SoftControlFamily.h"
#include "SoftControls/SourceSelectionSoftControls.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

typedef cSoftControlSetting S;

// Inputs and zones have one stereo pair each, so a test can use its left member (4 or 6), which
// passes the checks, and its right member (5 or 7), which does not. Only 16 zones are in use,
// which puts the zone limit below the input limit of 32.
class cSoftControlFactoryTest : public cRouterFixture {
protected:
  cSoftControlFactoryTest() : cRouterFixture(true), mConfiguration(32, 32) {
    mConfiguration.SetZonesInUse(16);
    mConfiguration.SetInputPairStereo(2, true);  // inputs 4 and 5
    mConfiguration.SetZonePairStereo(3, true);   // zones 6 and 7
  }
  // Makes a press key with number 255 and no scene names; without a panel it stands for an owner
  // other than a front panel.
  tOwned<cSoftSwitchControl> Switch(const cUnitSoftControlSetting& s, cFrontPanel* panel = nullptr) {
    return s.CreateSoftControl("Key Press", true, "Owner", mConfiguration, panel, nullptr, 255);
  }
  tOwned<cSoftLEDControl> LED(const cUnitSoftControlSetting& s) {
    return s.CreateSoftLED("Key LED", "Key Press", "Owner", 4100, mConfiguration);
  }
  cMixerConfiguration mConfiguration;
};

// A panel's controls as the factory asks for them: each request is recorded, and a plain
// switch stands for the control.
class cRecordingPanelControls : public cPanelSoftControls {
public:
  class cControl : public cSoftSwitchControl {
  public:
    cControl(const char* name, bool isPress) : cSoftSwitchControl(name, 1, isPress, false) {}
  };
  // The panel pointer is left unnamed and unused, which is what lets the test pass the address of
  // something else. The request text reads function, channel, second channel, minimum, maximum,
  // minus-infinity flag and key, as in "level 20 2 3 300 400 0 key 3".
  tOwned<cSoftSwitchControl> NewLevelControl(const char* name, bool isPress, ULONG function,
                                             const cSoftControlSetting::sLevelData& data, cFrontPanel*, UBYTE key,
                                             cMixerConfigurationBase&) const override {
    mRequests.push_back("level " + std::to_string(function) + " " + std::to_string(data.mChannel) + " " +
                        std::to_string(data.mSecondChannel) + " " + std::to_string(data.mMinimum) + " " +
                        std::to_string(data.mMaximum) + " " + std::to_string(data.mMinusInfAtMinimum) + " key " +
                        std::to_string(key));
    return MakeOwned<cControl>(name, isPress);
  }
  tOwned<cSoftSwitchControl> NewSourceSelectControl(const char* name, bool isPress, ULONG function,
                                                    const cSoftControlSetting::sZoneControlSourceData& data,
                                                    cFrontPanel*, bool stereo) const override {
    mRequests.push_back("source " + std::to_string(function) + " " + std::to_string(data.mChannel) + " " +
                        std::to_string(data.mMinimum) + " " + std::to_string(data.mMaximum) +
                        (stereo ? " stereo" : " mono"));
    return MakeOwned<cControl>(name, isPress);
  }
  // The names pointer is only compared with null, as the test passes an address that is no scene
  // header getter.
  tOwned<cSoftSwitchControl> NewSceneSelectSwitch(const char* name, bool isPress, UWORD first, UWORD last,
                                                  cFrontPanel*, cVeltroSceneHeaderGetter* names) const override {
    mRequests.push_back("scenes " + std::to_string(first) + " " + std::to_string(last) +
                        (names ? " named" : " unnamed"));
    return MakeOwned<cControl>(name, isPress);
  }
  // Mutable because the provider's methods are const, and because the test clears the list between
  // cases through a const provider.
  mutable std::vector<std::string> mRequests;
};

// The dynamic type is compared, since the factory returns base class pointers. Null is caught
// first because typeid of a dereferenced null pointer throws. The text is whatever the compiler
// gives, so it is compared with Name of a class and not with a literal.
template <class T>
std::string KindOf(const T* object) {
  return object ? typeid(*object).name() : "null";
}
template <class T>
std::string Name() {
  return typeid(T).name();
}

}  // namespace

// The settings here carry only a function code; the numbers are passed to ValidateSoftControl as
// arguments, so the check is tested apart from record decoding.
TEST_F(cSoftControlFactoryTest, ChannelsAreCheckedAgainstTheConfiguration) {
  struct sCase {
    int mCode;
    int mFirst;
    int mSecond;
    bool mValid;
  };
  // Limits are tried from both sides, such as input 31 and 32 or group 31 and 32. For the
  // crosspoints a bad number in either place is enough to refuse: 5, 6 fails on the input, 1, 7
  // and 2, 16 on the second number, 7, 2 on the first.
  const sCase cases[] = {
      // An input: below the input count and not the right side of a stereo pair.
      {S::INPUT_MUTE, 0, 0, true}, {S::INPUT_MUTE, 4, 0, true}, {S::INPUT_MUTE, 5, 0, false},
      {S::INPUT_LEVEL_UP, 31, 0, true}, {S::INPUT_LEVEL, 32, 0, false}, {S::UNUSED, 3, 0, true},
      // A zone: below the zones in use.
      {S::ZONE_MUTE, 6, 0, true}, {S::ZONE_MUTE, 7, 0, false}, {S::ZONE_LEVEL_DOWN, 15, 0, true},
      {S::ZONE_LEVEL, 16, 0, false},
      // Input and zone, zone and zone.
      {S::INPUT_CROSSPOINT_MUTE, 1, 6, true}, {S::INPUT_CROSSPOINT_LEVEL_UP, 5, 6, false},
      {S::INPUT_CROSSPOINT_LEVEL, 1, 7, false}, {S::ZONE_CROSSPOINT_MUTE, 2, 3, true},
      {S::ZONE_CROSSPOINT_LEVEL_DOWN, 2, 16, false}, {S::ZONE_CROSSPOINT_LEVEL, 7, 2, false},
      // Groups below 32, rooms below 16.
      {S::GROUP_MUTE, 31, 0, true}, {S::GROUP_MUTE, 32, 0, false}, {S::GROUP_LEVEL_UP, 64, 0, false},
      {S::GROUP_LEVEL, 0, 0, true}, {S::ROOM_LEVEL_UP, 15, 0, true}, {S::ROOM_LEVEL, 16, 0, false},
      // Paging takes the input rule.
      {S::PAGING, 3, 0, true}, {S::PAGING, 5, 0, false}, {S::PAGING, 192, 0, false},
      // Everything else always.
      {S::SCENE_RECALL, 200, 200, true}, {S::LAYER, 200, 0, true},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mCode) + " " + std::to_string(c.mFirst) + " " + std::to_string(c.mSecond));
    EXPECT_EQ(Setting({{0, c.mCode}}).ValidateSoftControl(mConfiguration, UBYTE(c.mFirst), UBYTE(c.mSecond)),
              c.mValid);
  }
  // A mono configuration accepts the odd members.
  cMixerConfiguration mono(32, 32);
  mono.SetZonesInUse(16);
  // The same counts without stereo pairs: input 5 and zone 7, refused above, now pass, so it was
  // the pair and not the number that refused them.
  EXPECT_TRUE(Setting({{0, S::INPUT_MUTE}}).ValidateSoftControl(mono, 5, 0));
  EXPECT_TRUE(Setting({{0, S::ZONE_MUTE}}).ValidateSoftControl(mono, 7, 0));
  // Fewer zones in use refuse more.
  mono.SetZonesInUse(4);
  EXPECT_FALSE(Setting({{0, S::ZONE_MUTE}}).ValidateSoftControl(mono, 4, 0));
}

// A function without a switch, a number out of range and a panel control with no provider
// registered all give null, so the kind alone does not tell them apart; for the invalid function
// the trace does.
TEST_F(cSoftControlFactoryTest, EveryFunctionGivesItsSwitch) {
  struct sCase {
    cUnitSoftControlSetting mSetting;
    std::string mKind;
    const char* mLog;  // nullptr: no log
  };
  // Unused and static LED give no switch and no invalid-function trace, while level sensing is
  // traced as invalid. The room divider with rooms 3 and 1 is traced as invalid but still made, so
  // getting a switch is no proof that its numbers were good.
  const sCase cases[] = {
      {Setting({{0, S::UNUSED}}), "null", nullptr},
      {Setting({{0, S::STATIC_LED}, {4, 3}}), "null", nullptr},
      {Setting({{0, S::LEVEL_SENSING}}), "null", "Invalid Soft Control Function = 8"},
      {Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), Name<cMuteSoftControl>(), nullptr},
      {Mute(S::INPUT_MUTE, 5, 0, S::MUTE_TOGGLE), "null", nullptr},
      {Mute(S::ZONE_MUTE, 2, 0, S::MUTE_ON), Name<cMuteSoftControl>(), nullptr},
      {Mute(S::GROUP_MUTE, 64, 0, S::MUTE_ON), "null", nullptr},
      {Mute(S::INPUT_CROSSPOINT_MUTE, 1, 2, S::MUTE_OFF), Name<cMuteSoftControl>(), nullptr},
      {Mute(S::ZONE_CROSSPOINT_MUTE, 1, 16, S::MUTE_OFF), "null", nullptr},
      {Scene(7), Name<cSceneRecallSoftControl>(), nullptr},
      {Setting({{0, S::CUSTOM_MIDI_STRING}, {4, 1}, {5, 0x90}}), Name<cCustomMIDISoftControl>(), nullptr},
      {Setting({{0, S::LAYER}, {4, 2}}), Name<cLayerSoftControl>(), nullptr},
      {Setting({{0, S::AUDIO_PLAYBACK}, {4, 3}}), Name<cPlaybackSoftControl>(), nullptr},
      {Level(S::INPUT_LEVEL_UP, 1, 0, 10, 20, true), Name<cLevelSoftControl>(), nullptr},
      {Level(S::ZONE_CROSSPOINT_LEVEL, 1, 2, 10, 20, true), Name<cLevelSoftControl>(), nullptr},
      {Level(S::ROOM_LEVEL_DOWN, 16, 0, 10, 20, true), "null", nullptr},
      {Level(S::GROUP_LEVEL, 31, 0, 10, 20, true), Name<cLevelSoftControl>(), nullptr},
      {Paging(3, {1}), Name<cPagingSoftControl>(), nullptr},
      {Paging(192, {1}), "null", nullptr},
      {Setting({{0, S::CUSTOM_IP}, {26, 1}}), Name<cCustomIPMessageSoftSwitch>(), nullptr},
      // Source and scene selection are a panel family's controls: none registered here.
      {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 6}}), "null", nullptr},
      {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 7}}), "null", nullptr},
      {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 16}}), "null", nullptr},
      {Setting({{0, S::SCENE_SELECT}}), "null", nullptr},
      {Setting({{0, S::ROOM_DIVIDER}, {4, 1}, {5, 3}}), Name<cRoomDividerControl>(), nullptr},
      {Setting({{0, S::ROOM_DIVIDER}, {4, 3}, {5, 1}}), Name<cRoomDividerControl>(),
       "Invalid room divider, RoomNumber1 = 3, RoomNumber2 = 1"},
      {Setting({{0, S::ROOM_CONTROL_SOURCE}, {4, 7}}), "null", nullptr},
      {Setting({{0, S::ZONE_CONTROL_SOURCE_SELECTION}}), Name<cSourceSelectSelectionSoftControl>(), nullptr},
      {Setting({{0, S::ROOM_CONTROL_SOURCE_SELECTION}}), Name<cSourceSelectSelectionSoftControl>(), nullptr},
      {Setting({{0, S::DEVICE_CONTROL}}), Name<cDeviceControlBoolSoftControl>(), nullptr},
      {Setting({{0, S::RESET_FBA}, {4, 3}}), Name<cResetFBASoftControl>(), nullptr},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mSetting.GetFunction());
    cTraceCapture traces;
    tOwned<cSoftSwitchControl> made = Switch(c.mSetting);
    EXPECT_EQ(KindOf(made.get()), c.mKind);
    if (c.mLog)
      EXPECT_TRUE(traces.Contains(c.mLog));
    else
      EXPECT_FALSE(traces.Contains("Invalid Soft Control Function"));
    if (made) {
      EXPECT_TRUE(Exists("Key Press"));
    }
    // The switch goes before the builder runs, so the next row can use the same name.
    made.reset();
    RunBuilder();
  }
}

// The panel's screen controls come from the provider the panel family registered, after
// the same checks: the level controls for the panel's own keys, source and scene selection
// for every owner (the panel and scene names only passed on).
TEST_F(cSoftControlFactoryTest, PanelControlsComeFromTheRegisteredProvider) {
  // A non-null address is enough here, since the factory only passes the pointer on and the
  // recording provider ignores it. It must not be used as a real panel.
  cFrontPanel* const panel = reinterpret_cast<cFrontPanel*>(&mConfiguration);
  {
    cTraceCapture traces;
    EXPECT_EQ(Switch(Level(S::INPUT_LEVEL_UP, 1, 0, 10, 20, true), panel).get(), nullptr);
    EXPECT_TRUE(traces.Contains("ERROR: No front-panel control for Soft Control Function = 11"));
    // Scene selection asked for with no panel gives null without a trace. The capture still holds
    // the trace for function 11, so the check below names function 30.
    EXPECT_EQ(Switch(Setting({{0, S::SCENE_SELECT}})).get(), nullptr);
    EXPECT_FALSE(traces.Contains("ERROR: No front-panel control for Soft Control Function = 30"))
        << "a unit without a panel has no such control";
  }
  const cRecordingPanelControls provider;
  cVeltroSceneHeaderGetter* const names = reinterpret_cast<cVeltroSceneHeaderGetter*>(&mConfiguration);
  {
    // The registration lives in this block only, and the provider is declared outside it, so the
    // provider outlives its registration.
    cPanelSoftControls::cRegistration registration(provider);
    ASSERT_EQ(cPanelSoftControls::Current(), &provider);
    struct sCase {
      cUnitSoftControlSetting mSetting;
      bool mPanel;
      const char* mRequest;  // nullptr: none; "plain": the plain control any owner gets
    };
    // Expected numbers come from the record's low-byte-first words: 9 and 1 in bytes 6 and 7 give
    // scene 1 * 256 + 9 = 265, and 0x8A00 and 0x4400 give a maximum of 35328 and a minimum of
    // 17408. Zone 6 is stereo as the left side of pair 3; room 7 falls into the same pair, as 7 /
    // 2 = 3. One level setting is asked for with and without a panel, because only the panel's own
    // level keys go to the provider.
    const sCase cases[] = {
        {Level(S::INPUT_LEVEL_UP, 1, 0, 10, 20, true), true, "level 11 1 0 10 20 1 key 3"},
        {Level(S::INPUT_LEVEL_UP, 1, 0, 10, 20, true), false, "plain"},
        {Level(S::ZONE_CROSSPOINT_LEVEL_DOWN, 2, 3, 300, 400, false), true, "level 20 2 3 300 400 0 key 3"},
        {Level(S::GROUP_LEVEL, 31, 0, 1, 2, false), true, "level 26 31 0 1 2 0 key 3"},
        {Level(S::ROOM_LEVEL, 15, 0, 1, 2, true), true, "level 35 15 0 1 2 1 key 3"},
        {Level(S::INPUT_LEVEL, 5, 0, 10, 20, true), true, nullptr},  // right side of a stereo pair
        {Level(S::ROOM_LEVEL_UP, 16, 0, 10, 20, true), true, nullptr},
        {Level(S::ZONE_LEVEL, 6, 0, 0x4400, 0x8A00, false), true, "level 25 6 0 17408 35328 0 key 3"},
        {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 6}, {6, 0x00}, {7, 0x8A}, {8, 0x00}, {9, 0x44}}), true,
         "source 29 6 17408 35328 stereo"},
        {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 2}}), false, "source 29 2 0 0 mono"},
        {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 7}}), true, nullptr},
        {Setting({{0, S::ZONE_CONTROL_SOURCE}, {4, 16}}), false, nullptr},
        // A room is not checked; it takes the stereo flag of the zone pair of its number.
        {Setting({{0, S::ROOM_CONTROL_SOURCE}, {4, 7}}), false, "source 32 7 0 0 stereo"},
        {Setting({{0, S::ROOM_CONTROL_SOURCE}, {4, 200}}), true, "source 32 200 0 0 mono"},
        {Setting({{0, S::SCENE_SELECT}, {4, 2}, {6, 9}, {7, 1}}), true, "scenes 2 265 named"},
        {Setting({{0, S::SCENE_SELECT}, {4, 2}, {6, 9}, {7, 1}}), false, "scenes 2 265 named"},
    };
    for (const sCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.mSetting.GetFunction()) + (c.mPanel ? " panel" : " other owner"));
      provider.mRequests.clear();
      tOwned<cSoftSwitchControl> made(c.mSetting.CreateSoftControl("Key Press", true, "Owner", mConfiguration,
                                      c.mPanel ? panel : nullptr, names, 3));
      if (!c.mRequest) {
        EXPECT_EQ(made.get(), nullptr);
        // A refused number must be caught before the provider is asked, so no request may be
        // recorded.
        EXPECT_TRUE(provider.mRequests.empty());
      } else if (std::string(c.mRequest) == "plain") {
        // A provider is registered, yet a level key of another owner must get the plain control
        // without the provider being asked.
        EXPECT_EQ(KindOf(made.get()), Name<cLevelSoftControl>());
        EXPECT_TRUE(provider.mRequests.empty());
      } else {
        EXPECT_NE(made.get(), nullptr);
        EXPECT_EQ(provider.mRequests, std::vector<std::string>{c.mRequest});
      }
      made.reset();
      RunBuilder();
    }
    // Every other function makes the control any owner gets.
    EXPECT_EQ(KindOf(Switch(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), panel).get()), Name<cMuteSoftControl>());
    RunBuilder();
  }
  EXPECT_EQ(cPanelSoftControls::Current(), nullptr) << "the registration ended with its scope";
}

// Unlike the switch side, a refused channel or group gives the unused LED and not null; null is
// left for the functions in the second loop.
TEST_F(cSoftControlFactoryTest, EveryFunctionGivesItsLED) {
  const std::string unused = Name<cUnusedSoftLED>();
  struct sCase {
    cUnitSoftControlSetting mSetting;
    std::string mKind;
    int mParameters;
  };
  // Some functions with a switch have no LED of their own (custom MIDI, custom IP, FBA reset),
  // while level sensing and the static LED have an LED but no switch. The unused and static LEDs
  // have one parameter, the two source selection LEDs three and the others two.
  const sCase cases[] = {
      {Setting({{0, S::UNUSED}}), unused, 1},
      {Setting({{0, S::CUSTOM_MIDI_STRING}}), unused, 1},
      {Setting({{0, S::CUSTOM_IP}}), unused, 1},
      {Setting({{0, S::RESET_FBA}}), unused, 1},
      {Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), Name<cMuteSoftLED>(), 2},
      {Mute(S::INPUT_MUTE, 5, 0, S::MUTE_TOGGLE), unused, 1},
      {Mute(S::GROUP_MUTE, 32, 0, S::MUTE_TOGGLE), unused, 1},
      {Scene(2), Name<cSceneSoftLED>(), 2},
      {Setting({{0, S::LAYER}, {4, 2}}), Name<cLayerSoftLED>(), 2},
      {Setting({{0, S::AUDIO_PLAYBACK}, {4, 3}}), Name<cPlaybackSoftLED>(), 2},
      {Setting({{0, S::LEVEL_SENSING}}), Name<cLevelSensingSoftLED>(), 2},
      {Paging(3, {1}), Name<cPagingSoftLED>(), 2},
      {Setting({{0, S::STATIC_LED}, {4, LED_BLUE}}), Name<cStaticSoftLED>(), 1},
      {Setting({{0, S::ROOM_DIVIDER}, {4, 1}, {5, 3}}), Name<cRoomDividerLED>(), 2},
      {Setting({{0, S::ZONE_CONTROL_SOURCE_SELECTION}}), Name<cSourceSelectSelectionSoftLED>(), 3},
      {Setting({{0, S::ROOM_CONTROL_SOURCE_SELECTION}}), Name<cSourceSelectSelectionSoftLED>(), 3},
      {Setting({{0, S::DEVICE_CONTROL}}), Name<cDeviceControlBoolSoftLED>(), 2},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mSetting.GetFunction());
    tOwned<cSoftLEDControl> made = LED(c.mSetting);
    EXPECT_EQ(KindOf(made.get()), c.mKind);
    if (made) {
      EXPECT_EQ(int(made->GetNumberOfParameters()), c.mParameters);
    }
    made.reset();
    RunBuilder();
  }
  // These codes include level, source and scene selection functions, such as 11, 29 and 30, which
  // have no LED: the result is null with a trace, not the unused LED. The rest of the record is
  // zero, and number 0 passes the input and group checks above, so it is the function that is
  // refused and not a channel.
  for (int code : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35}) {
    SCOPED_TRACE(code);
    cTraceCapture traces;
    EXPECT_EQ(LED(Setting({{0, code}})).get(), nullptr);
    EXPECT_TRUE(traces.Contains("Invalid Soft LED Function = " + std::to_string(code)));
  }
}
