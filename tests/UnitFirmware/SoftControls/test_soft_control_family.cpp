// Soft switches and LEDs made by the factory, driving and following the real "Mixer",
// "Mix Mixer" and "Unit Scene Manager" through the system builder.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Scenes/UnitSceneManager.h"
#include "Scenes/UnitSceneStorageManager.h"
#include "SoftControlSettings.h"
#include "SoftControls/SoftControlFamily.h"
#include "SoftControls/SourceSelectionSoftControls.h"
#include "SourceSelector/SourceSelectorController.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"

namespace {

// Tests here build a key from a setting with MakeKey, play presses, releases and ticks on it with
// Keys, and compare what came out. MakeKey runs the system builder, which makes the links the
// objects queued, so mixer, switch and LED talk through real messages and not through calls from
// the test. What the switch informs is caught by the fixture's second probe and read with Sent;
// the LED's colour goes to a recording object that plays the key's owner and is read with
// LastColour. Recorded messages pile up over a test, so tables of cases renew the probes before
// making the next key.
typedef cSoftControlSetting S;
// The recording object carries this name and the factory gets the same name as owner path, which
// is how the builder brings the two together.
const char* const OWNER = "Key Owner";
// The method on the owner that receives the LED's colour; MakeKey passes it to the LED and
// LastColour reads it back.
const VX_NET_DATA_SCALE LED_OUTPUT = 4100;

class cSoftControlFamilyTest : public cMixersFixture {
protected:
  cSoftControlFamilyTest() : cMixersFixture(true) {}
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    // Pair 4 covers inputs 8 and 9 (2 * 4 and 2 * 4 + 1). The tests rely on this: a mute key is
    // made for input 8 but refused for input 9.
    mConfiguration->SetInputPairStereo(4, true);
    // The owner has to exist before a key is built, since the key's links find it by name.
    mOwner.reset(new cRecordingObject(OWNER, 7));
    RunBuilder();
  }
  void TearDown() override {
    // The linked objects go before the base fixture is torn down. Left to the destructor they
    // would outlive everything that TearDown removes.
    mLED.reset();
    mSwitch.reset();
    mOwner.reset();
    cMixersFixture::TearDown();
  }
  // The press switch and LED of one key, linked.
  void MakeKey(const cUnitSoftControlSetting& setting) {
    // The old pair is released first. A plain assignment would create the new switch while the old
    // one of the same name still existed.
    mLED.reset();
    mSwitch.reset();
    // Null comes back when the setting has no switch, as for a static LED, an unused key or a
    // refused mute.
    mSwitch = setting.CreateSoftControl("Key Press", true, OWNER, *mConfiguration, nullptr, nullptr, 255);
    // The LED is given the switch's name because some functions, such as paging, light it from the
    // switch and not from a mixer.
    mLED = setting.CreateSoftLED("Key LED", "Key Press", OWNER, LED_OUTPUT, *mConfiguration);
    RunBuilder();
    // There may be no switch at all, and a switch may have no parameters, as the IP message switch
    // shows, so both are checked before subscribing to its output.
    if (mSwitch && mSwitch->GetNumberOfParameters() > 0) Subscribe(mSwitch.get(), cSoftSwitchControl::OUTPUT, Other());
  }
  // P press, R release, t an action tick.
  void Keys(const std::string& keys) {
    // Every character is followed by a drain, so a mixer's answer has reached the switch before
    // the next key step. Toggling with "PRPR" depends on that.
    for (char k : keys) {
      if (k == 'P') mSwitch->SwitchStateChanged(true);
      if (k == 'R') mSwitch->SwitchStateChanged(false);
      if (k == 't') RouterTick();
      Drain();
    }
  }
  // What the switch informed, oldest first.
  std::vector<tBytes> Sent() {
    std::vector<tBytes> out;
    // The list goes back to the last renewal of the probes, not to the last MakeKey. Tests that
    // compare all of it renew the probes first or have made just one key.
    for (const sRecordedMessage& m : Other()->Received(cSoftSwitchControl::OUTPUT)) out.push_back(m.mPayload);
    return out;
  }
  tBytes LastColour() {
    // The owner lives through the whole test, so the last colour may stem from an earlier key's
    // LED. Checks on the current LED therefore also ask GetLEDColour. Empty means no colour has
    // arrived yet.
    const auto heard = mOwner->Received(LED_OUTPUT);
    return heard.empty() ? tBytes() : heard.back().mPayload;
  }
  // The value a parameter of an object holds, as a new synced subscriber hears it.
  tBytes Value(cNetObject* object, VX_NET_DATA_SCALE method) { return SyncValue(object, method); }

  tOwned<cRecordingObject> mOwner;
  tOwned<cSoftSwitchControl> mSwitch;
  tOwned<cSoftLEDControl> mLED;
};

}  // namespace

// Each case starts unmuted, plays its keys and checks four places: the messages sent, the value
// the mixer holds, the colour sent to the owner and the colour the LED itself reports.
TEST_F(cSoftControlFamilyTest, MuteKeysDriveTheMixersAndTheirLEDsShowIt) {
  struct sCase {
    const char* mName;
    cUnitSoftControlSetting mSetting;
    // Picks the mixer that owns the crosspoint: input to zone is in the Mixer, zone to zone in the
    // Mix Mixer.
    bool mMixMixer;
    // The mute of input n is method 0x7080 + n, so input 3 gives 0x7083. A crosspoint is 0x4000 +
    // 64 * row + column, so input 2 to zone 5 gives 0x4085.
    VX_NET_DATA_SCALE mMethod;
    std::string mKeys;
    std::vector<tBytes> mSent;
    tBytes mColour;  // of the LED at the end
  };
  // Toggle sends the opposite of the state it last heard: 1 on the first press, 0 on the second.
  // On and off keys send their fixed value at each press even when nothing changes, hence two
  // equal messages for "PRPR" and "PRP". Releases send nothing. Inverting affects the LED and not
  // the message: the inverted group key still sends 1, but its LED is off while muted.
  const sCase cases[] = {
      {"toggle", Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), false, 0x7083, "PRPR", {Bytes({1}), Bytes({0})},
       Bytes({LED_OFF})},
      {"toggle once", Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE), false, 0x7083, "PR", {Bytes({1})},
       Bytes({LED_RED})},
      {"on", Mute(S::ZONE_MUTE, 2, 0, S::MUTE_ON), false, 0x71C2, "PRPR", {Bytes({1}), Bytes({1})},
       Bytes({LED_RED})},
      {"off when unmuted", Mute(S::INPUT_MUTE, 8, 0, S::MUTE_OFF), false, 0x7088, "PRP",
       {Bytes({0}), Bytes({0})}, Bytes({LED_OFF})},
      {"inverted", Mute(S::GROUP_MUTE, 31, 0, S::MUTE_ON, true), false, 0x72DF, "P", {Bytes({1})},
       Bytes({LED_OFF})},
      {"crosspoint", Mute(S::INPUT_CROSSPOINT_MUTE, 2, 5, S::MUTE_ON), false, 0x4000 + 2 * 64 + 5, "P",
       {Bytes({1})}, Bytes({LED_RED})},
      {"zone crosspoint", Mute(S::ZONE_CROSSPOINT_MUTE, 1, 3, S::MUTE_ON), true, 0x4000 + 1 * 64 + 3, "P",
       {Bytes({1})}, Bytes({LED_RED})},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    // Both pointers are cast because the conditional operator needs one common type for its two
    // branches.
    cNetObject* mixer = c.mMixMixer ? static_cast<cNetObject*>(MixMixer()) : static_cast<cNetObject*>(Mixer());
    // The mixers live on from case to case, so the mute is set to a known 0. Doing it before the
    // probes are renewed keeps this message out of the results.
    Send(mixer, c.mMethod, Bytes({0}));
    RenewProbes();
    MakeKey(c.mSetting);
    // Both directions matter. The mixer informs the switch so that a toggle knows the present
    // state, and the switch informs the mixer to change it.
    ASSERT_TRUE(Informs(mixer, c.mMethod, mSwitch.get(), cSoftSwitchControl::OUTPUT));
    ASSERT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, mixer, c.mMethod));
    Keys(c.mKeys);
    EXPECT_EQ(Sent(), c.mSent);
    // The mixer must hold the last value sent, which shows the message arrived and was accepted.
    EXPECT_EQ(Value(mixer, c.mMethod), c.mSent.back());
    EXPECT_EQ(LastColour(), c.mColour);
    EXPECT_EQ(mLED->GetLEDColour(), eRGBLEDColours(c.mColour[0]));
  }
  // An inverted LED is green while unmuted; the mute state follows changes made elsewhere.
  MakeKey(Mute(S::INPUT_MUTE, 10, 0, S::MUTE_TOGGLE, true));
  // Passing through muted makes the green that follows the result of a change and not just the
  // LED's starting colour.
  Send(Mixer(), 0x708A, Bytes({1}));
  Send(Mixer(), 0x708A, Bytes({0}));
  EXPECT_EQ(LastColour(), Bytes({LED_GREEN}));
  // The mute is set behind the key's back. The press must answer with 0; a switch still believing
  // in the earlier 0 would send 1.
  Send(Mixer(), 0x708A, Bytes({1}));
  Keys("P");
  EXPECT_EQ(Sent().back(), Bytes({0}));
  EXPECT_EQ(LastColour(), Bytes({LED_GREEN}));
}

TEST_F(cSoftControlFamilyTest, LevelKeysStepAndRepeat) {
  const UWORD minimum = 0x1000, maximum = 0x2000;
  struct sCase {
    const char* mName;
    cUnitSoftControlSetting mSetting;
    UWORD mStart;
    std::string mKeys;
    std::vector<tBytes> mSent;
  };
  // A press moves the level by 0x100. Up from off jumps to the minimum, 0x1000. Capped: 0x1FF6 +
  // 0x100 = 0x20F6, which becomes 0x2000. Down from the minimum goes to 0 if the last argument of
  // Level is true; if it is false the minimum is sent again. Up at the maximum and down at off
  // send nothing.
  const sCase cases[] = {
      {"up from off", Level(S::INPUT_LEVEL_UP, 3, 0, minimum, maximum, true), 0, "PR", {Word(minimum)}},
      {"up at the maximum", Level(S::INPUT_LEVEL_UP, 3, 0, minimum, maximum, true), maximum, "PRPR", {}},
      {"up capped", Level(S::ZONE_LEVEL_UP, 2, 0, minimum, maximum, true), maximum - 10, "PR", {Word(maximum)}},
      {"down to off", Level(S::INPUT_LEVEL_DOWN, 3, 0, minimum, maximum, true), minimum, "PR", {Word(0)}},
      {"down to the minimum", Level(S::GROUP_LEVEL_DOWN, 3, 0, minimum, maximum, false), minimum, "PR",
       {Word(minimum)}},
      {"down at off", Level(S::INPUT_LEVEL_DOWN, 3, 0, minimum, maximum, true), 0, "PRPR", {}},
      // 100 ms held: 256 at once, 76 on each following tick; nothing after the release.
      {"held", Level(S::INPUT_CROSSPOINT_LEVEL_UP, 1, 2, minimum, maximum, true), 0x1800, "PttttRtt",
       {Word(0x1900), Word(0x194C), Word(0x1998), Word(0x19E4), Word(0x1A30)}},
      {"absolute keys ignore the key state", Level(S::INPUT_LEVEL, 3, 0, minimum, maximum, true), 0x1800, "PtR",
       {}},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    RenewProbes();
    MakeKey(c.mSetting);
    // Keys uses the switch without checking it, so a refused setting has to stop the test here.
    ASSERT_NE(mSwitch, nullptr);
    // The start level goes in the way a mixer would report it. It is not informed onwards, which
    // is why the cases that send nothing can expect an empty list.
    Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, Word(c.mStart));
    Keys(c.mKeys);
    EXPECT_EQ(Sent(), c.mSent);
  }

  // Absolute functions step through their up and down keys.
  RenewProbes();
  MakeKey(Level(S::ZONE_CROSSPOINT_LEVEL, 1, 2, minimum, maximum, true));
  Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, Word(0x1800));
  mSwitch->UpSwitchStateChanged(true);
  RouterTick();
  mSwitch->UpSwitchStateChanged(false);
  // This tick comes after the release and must not repeat the step. The list below has one repeat,
  // 0x1900 + 0x4C = 0x194C, and then the down press, 0x194C - 0x100 = 0x184C.
  RouterTick();
  mSwitch->DownSwitchStateChanged(true);
  mSwitch->DownSwitchStateChanged(false);
  Drain();
  EXPECT_EQ(Sent(), (std::vector<tBytes>{Word(0x1900), Word(0x194C), Word(0x184C)}));
  EXPECT_EQ(Value(MixMixer(), 0x2000 + 1 * 64 + 2), Word(0x184C));

  // The mixer's level reaches the key both ways.
  MakeKey(Level(S::INPUT_LEVEL_UP, 6, 0, minimum, maximum, true));
  // The key has to count from the mixer's level: 0x1100 + 0x100 = 0x1200. From its own starting
  // level it would end elsewhere.
  Send(Mixer(), 0x7006, Word(0x1100));
  Keys("PR");
  EXPECT_EQ(Value(Mixer(), 0x7006), Word(0x1200));
}

TEST_F(cSoftControlFamilyTest, LevelArithmeticStaysInRangeAndShortMessagesAreDropped) {
  struct sCase {
    const char* mName;
    int mCode;
    UWORD mMinimum, mMaximum;
    bool mMinusInf;
    UWORD mStart;
    tBytes mSent;
  };
  // Levels are 16 bits wide, so a plain sum would wrap: 0xFFF0 + 0x100 leaves 0x00F0, and 0x0010 -
  // 0x100 leaves 0xFF10. The limit must be sent instead. With the minimum above the maximum the
  // maximum wins: up from off would give 0x3000 and is cut to 0x2000.
  const sCase cases[] = {
      {"near the top", S::ROOM_LEVEL_UP, 0xFF00, 0xFFFF, false, 0xFFF0, Word(0xFFFF)},
      {"near the bottom", S::ROOM_LEVEL_DOWN, 0x0008, 0x2000, false, 0x0010, Word(0x0008)},
      {"near the bottom to off", S::ROOM_LEVEL_DOWN, 0x0000, 0x2000, true, 0x0010, Word(0x0000)},
      {"minimum above maximum", S::ROOM_LEVEL_UP, 0x3000, 0x2000, true, 0x0000, Word(0x2000)},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    RenewProbes();
    MakeKey(Level(c.mCode, 1, 0, c.mMinimum, c.mMaximum, c.mMinusInf));
    Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, Word(c.mStart));
    Keys("PR");
    // Stops the case if the count is wrong, because the next line indexes the list.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], c.mSent);
  }
  // One byte where a level is read: dropped, the level kept.
  RenewProbes();
  MakeKey(Level(S::ROOM_LEVEL_UP, 1, 0, 0x1000, 0x2000, true));
  Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, Word(0x1100));
  cTraceCapture traces;
  // Had this byte been taken as level 0, the press below would send the minimum, 0x1000. Sending
  // 0x1200 shows that 0x1100 was kept.
  Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, Bytes({0}));
  EXPECT_TRUE(traces.Contains("dropped"));
  Keys("PR");
  EXPECT_EQ(Sent().back(), Word(0x1200));
  // The same for the mute switch and an LED's input.
  MakeKey(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  traces.Clear();
  Send(mSwitch.get(), cSoftSwitchControl::OUTPUT, {});
  Send(mLED.get(), cSoftLEDControl::INPUT, {});
  // One trace from the switch and one from the LED.
  EXPECT_EQ(traces.Count("dropped"), 2);
  MakeKey(Scene(3));
  traces.Clear();
  // A scene number takes two bytes, so one byte is too short here although it would do for a mute.
  Send(mLED.get(), cSoftLEDControl::INPUT, Bytes({3}));
  EXPECT_EQ(traces.Count("dropped"), 1);
}

TEST_F(cSoftControlFamilyTest, PagingLatchesOrWorksPushToTalk) {
  // Zones 1 and 3 of input 2; zone 20 is beyond the zones in use and is left alone.
  MakeKey(Paging(2, {1, 3, 20}));
  const VX_NET_DATA_SCALE zone1 = 0x4000 + 2 * 64 + 1, zone3 = 0x4000 + 2 * 64 + 3, zone20 = 0x4000 + 2 * 64 + 20;
  // One switch output serves all zones of the page, linked both ways with each crosspoint mute in
  // use. The LED follows the switch itself, so it shows paging and not the mute of a single zone.
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, Mixer(), zone1));
  EXPECT_TRUE(Informs(Mixer(), zone3, mSwitch.get(), cSoftSwitchControl::OUTPUT));
  EXPECT_FALSE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, Mixer(), zone20));
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, mLED.get(), cSoftLEDControl::INPUT));
  // Both crosspoints start muted. Paging opens them by sending 0, and ending it sends 1.
  Send(Mixer(), zone1, Bytes({1}));
  Send(Mixer(), zone3, Bytes({1}));

  // A short press latches.
  Keys("PtttR");
  // A single message opens both zones, and the release after three ticks sends nothing because the
  // key has latched.
  EXPECT_EQ(Sent(), (std::vector<tBytes>{Bytes({0})}));
  EXPECT_EQ(Value(Mixer(), zone1), Bytes({0}));
  EXPECT_EQ(Value(Mixer(), zone3), Bytes({0}));
  EXPECT_EQ(LastColour(), Bytes({LED_GREEN}));
  // Muted elsewhere while paging: unmuted again.
  Send(Mixer(), zone3, Bytes({1}));
  EXPECT_EQ(Value(Mixer(), zone3), Bytes({0}));
  // The next press ends it; its release does nothing.
  Keys("PR");
  EXPECT_EQ(Value(Mixer(), zone1), Bytes({1}));
  EXPECT_EQ(LastColour(), Bytes({LED_OFF}));
  // Counted at this point because opening zone 3 again and ending the page have already added
  // messages.
  const size_t sent = Sent().size();
  // A long press works while held.
  Keys("P" + std::string(16, 't'));
  EXPECT_EQ(Value(Mixer(), zone1), Bytes({0}));
  Keys("R");
  EXPECT_EQ(Value(Mixer(), zone1), Bytes({1}));
  // One message for the press and one for the release; the sixteen ticks in between add none.
  EXPECT_EQ(Sent().size(), sent + 2);
  // Not paging: a mute made elsewhere stays.
  Send(Mixer(), zone3, Bytes({0}));
  // The same message that was undone while paging must now stand, so the switch may only reopen a
  // zone while a page is on.
  Send(Mixer(), zone3, Bytes({1}));
  EXPECT_EQ(Value(Mixer(), zone3), Bytes({1}));
  // A new subscriber hears the crosspoint mute the switch asks for.
  EXPECT_EQ(Value(mSwitch.get(), cSoftSwitchControl::OUTPUT), Bytes({1}));
}

TEST_F(cSoftControlFamilyTest, LayerKeysSwitchTheOwnerAndTheirLEDsShowTheLayer) {
  MakeKey(Setting({{0, S::LAYER}, {4, 2}}));
  // The link runs one way. The switch orders a layer but does not follow the owner's present one;
  // the LED does that.
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, mOwner.get(), cLayerSoftControl::OWNER_LAYER));
  EXPECT_FALSE(Informs(mOwner.get(), cLayerSoftControl::OWNER_LAYER, mSwitch.get(), cSoftSwitchControl::OUTPUT));
  Keys("PR");
  const auto layers = mOwner->Received(cLayerSoftControl::OWNER_LAYER);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].mPayload, Bytes({2}));
  // Layer 2 comes twice, so the LED is seen going on, off for another layer and on again.
  for (int layer : {0, 2, 3, 2}) {
    mOwner->InformOwnUBYTE(cLayerSoftControl::OWNER_LAYER, UBYTE(layer));
    Drain();
    EXPECT_EQ(LastColour(), Bytes({layer == 2 ? LED_WHITE : LED_OFF})) << layer;
  }
  // The owner path is kept to 63 characters.
  const std::string longPath(80, 'x');
  tOwned<cLayerSoftControl> layer(new cLayerSoftControl("Long Owner Key", true, longPath.c_str(), 1));
  EXPECT_EQ(std::string(layer->GetOwnerPath()), longPath.substr(0, 63));
  RunBuilder();
}

TEST_F(cSoftControlFamilyTest, SceneKeysRecallAndTheirLEDsShowTheCurrentScene) {
  cUnitSceneStorageManager sceneStorage;
  tOwned<cUnitSceneManager> manager(new cUnitSceneManager(cUnitSceneManager::OBJECT_NAME, nullptr, &sceneStorage,
                                                          *mStorage, *mConfiguration, 0, 0, ZMX_32_BRINDEL, 1, false));
  Drain();
  // Both scenes are captured first, so that the recalls below have something stored to work on.
  for (UWORD scene : {UWORD(4), UWORD(5)}) {
    // Replies are searched from this count on, so the answer to the first capture cannot pass for
    // the second.
    const size_t before = Probe()->ReceivedCount();
    Send(manager.get(), cSceneManager::M_CAPTURE, Word(scene));
    RouterTick(30);
    bool ok = false;
    for (const sRecordedMessage& m : Probe()->ReceivedSince(before)) ok = ok || m.mMethod == M_REPLY_OK;
    ASSERT_TRUE(ok) << scene;
  }
  MakeKey(Scene(4));
  // A second LED for scene 5 shows that the light moves from one key to the other as the current
  // scene changes.
  tOwned<cSoftLEDControl> other(Scene(5).CreateSoftLED("Other LED", "", "Other Probe", 4100,
                                                                *mConfiguration));
  RunBuilder();
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, manager.get(), cSceneManager::RECALL));
  Subscribe(manager.get(), cSceneManager::CURRENT_SCENE);
  Keys("PR");
  RouterTick(30);
  ASSERT_FALSE(Received(cSceneManager::CURRENT_SCENE).empty());
  EXPECT_EQ(Received(cSceneManager::CURRENT_SCENE).back().mPayload, Word(4));
  EXPECT_EQ(Sent(), (std::vector<tBytes>{Word(4)}));
  EXPECT_EQ(LastColour(), Bytes({LED_GREEN}));
  EXPECT_EQ(other->GetLEDColour(), LED_OFF);
  // This recall comes from the probe and not from a key, so the LEDs must be following the
  // manager's current scene.
  Send(manager.get(), cSceneManager::RECALL, Word(5));
  RouterTick(30);
  EXPECT_EQ(LastColour(), Bytes({LED_OFF}));
  EXPECT_EQ(other->GetLEDColour(), LED_GREEN);
  // The LEDs and the switch are linked to the manager, a local that ends with this test, while the
  // fixture's members would live until TearDown. They are released before it goes.
  other.reset();
  mLED.reset();
  mSwitch.reset();
  RunBuilder();
}

TEST_F(cSoftControlFamilyTest, SourceSelectionKeysSelectTheirSourceAndTheirLEDsShowIt) {
  // The name counts from 1 and the setting from 0: controller 12 is index 11 in the key settings
  // below.
  tOwned<cSourceSelectorController> selector(
      new cSourceSelectorController("Source Select Controller 12", *mStorage, 11, *mConfiguration));
  const auto sources = [&](int count) {
    tBytes table(80, 0);
    // An entry takes four bytes: the first marks it as in use and the fourth holds the source
    // number. Source 2 thus sets byte 8 to 1 and byte 11 to 2; the 80 bytes have room for 20
    // entries.
    for (int s = 0; s < count; ++s) table[size_t(4 * s)] = 1, table[size_t(4 * s + 3)] = UBYTE(s);
    Send(selector.get(), cSourceSelectorController::SOURCES, table);
  };
  const auto selected = [&] { return Value(selector.get(), cSourceSelectorController::SELECTED); };
  sources(4);
  Send(selector.get(), cSourceSelectorController::SELECTED, Bytes({2}));
  ASSERT_EQ(selected(), Bytes({2}));
  // Synced links: the LED of the selected source is lit as soon as it is linked.
  const cUnitSoftControlSetting two = Setting({{0, S::ZONE_CONTROL_SOURCE_SELECTION}, {4, 11}, {5, 2}});
  MakeKey(two);
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, selector.get(), 4160));
  // The LED needs two inputs: the gate, which falls when no sources are in use, and the selected
  // source, which must equal its own.
  EXPECT_TRUE(Informs(selector.get(), 4159, mLED.get(), cSourceSelectSelectionSoftLED::GATE));
  EXPECT_TRUE(Informs(selector.get(), 4160, mLED.get(), cSourceSelectSelectionSoftLED::SELECTED));
  EXPECT_EQ(mLED->GetLEDColour(), LED_WHITE);
  EXPECT_EQ(LastColour(), Bytes({LED_WHITE}));
  // A release control of source 3 acts on the release only.
  tOwned<cSoftSwitchControl> release(Setting({{0, S::ZONE_CONTROL_SOURCE_SELECTION}, {4, 11}, {5,
                                     3}}) .CreateSoftControl("Key Release", false, OWNER, *mConfiguration, nullptr,
                                     nullptr, 255));
  RunBuilder();
  release->SwitchStateChanged(true);
  Drain();
  EXPECT_EQ(selected(), Bytes({2}));
  release->SwitchStateChanged(false);
  Drain();
  EXPECT_EQ(selected(), Bytes({3}));
  EXPECT_EQ(LastColour(), Bytes({LED_OFF}));
  // The press control acts on the press only.
  Keys("P");
  EXPECT_EQ(selected(), Bytes({2}));
  EXPECT_EQ(LastColour(), Bytes({LED_WHITE}));
  Keys("R");
  // One entry proves that the release sent nothing and that selecting source 3 through the other
  // control was not passed on by this switch.
  EXPECT_EQ(Sent(), (std::vector<tBytes>{Bytes({2})}));
  // No sources in use: the LED stays dark whatever is selected.
  sources(0);
  EXPECT_EQ(LastColour(), Bytes({LED_OFF}));
  EXPECT_EQ(mLED->GetLEDColour(), LED_OFF);
  // A short message is dropped.
  Send(mLED.get(), cSourceSelectSelectionSoftLED::GATE, {});
  EXPECT_EQ(mLED->GetLEDColour(), LED_OFF);
  // Switches and LED go before the selector they are linked to, as two of them are fixture members
  // that would outlive it.
  release.reset();
  mLED.reset();
  mSwitch.reset();
  RunBuilder();
  selector.reset();
}

TEST_F(cSoftControlFamilyTest, RoomSourceSelectionLinksToItsRoomAndOtherFunctionsLinkNothing) {
  // A recording object takes the place of the room combiner. It is registered under that name
  // before the key is made, so the builder can find it.
  tOwned<cRecordingObject> combiner(new cRecordingObject("Room Combiner", 1024));
  RunBuilder();
  MakeKey(Setting({{0, S::ROOM_CONTROL_SOURCE_SELECTION}, {4, 2}, {5, 5}}));
  EXPECT_TRUE(Informs(mSwitch.get(), cSoftSwitchControl::OUTPUT, combiner.get(), 4867));
  EXPECT_TRUE(Informs(combiner.get(), 4195, mLED.get(), cSourceSelectSelectionSoftLED::GATE));
  EXPECT_TRUE(Informs(combiner.get(), 4867, mLED.get(), cSourceSelectSelectionSoftLED::SELECTED));
  Keys("PR");
  ASSERT_FALSE(combiner->Received(4867).empty());
  EXPECT_EQ(combiner->Received(4867).back().mPayload, Bytes({5}));
  // Colour 7 only with a gate and the LED's own source.
  const struct {
    int mGate, mSelected, mColour;
  } table[] = {{1, 5, LED_WHITE}, {0, 5, LED_OFF}, {3, 4, LED_OFF}, {3, 5, LED_WHITE}};
  // Gates 1 and 3 both light the LED, so a gate counts as open when it is not 0. Source 4 leaves
  // it dark because this LED belongs to source 5.
  for (const auto& c : table) {
    combiner->InformOwnUBYTE(4195, UBYTE(c.mGate));
    combiner->InformOwnUBYTE(4867, UBYTE(c.mSelected));
    Drain();
    EXPECT_EQ(LastColour(), Bytes({c.mColour})) << c.mGate << " " << c.mSelected;
  }
  mLED.reset();
  mSwitch.reset();
  RunBuilder();
  // Any other function queues no link.
  const int queued = gSystemBuilder->GetQueuedCount();
  tOwned<cSourceSelectSelectionSoftControl> key(
      new cSourceSelectSelectionSoftControl("Other Key", true, S::ZONE_CONTROL_SOURCE, 2, 5));
  tOwned<cSourceSelectSelectionSoftLED> led(
      new cSourceSelectSelectionSoftLED("Other LED", OWNER, LED_OUTPUT, S::ZONE_CONTROL_SOURCE, 2, 5));
  EXPECT_EQ(gSystemBuilder->GetQueuedCount(), queued + 1);  // the LED's output only
  RunBuilder();
  key.reset();
  led.reset();
  combiner.reset();
  RunBuilder();
}

TEST_F(cSoftControlFamilyTest, StaticAndUnusedLEDsShowFixedColours) {
  MakeKey(Setting({{0, S::STATIC_LED}, {4, LED_MAGENTA}}));
  EXPECT_EQ(mSwitch, nullptr);
  EXPECT_EQ(LastColour(), Bytes({LED_MAGENTA}));
  EXPECT_EQ(mLED->GetLEDColour(), LED_MAGENTA);
  RenewProbes();
  MakeKey(Setting({{0, S::UNUSED}}));
  EXPECT_EQ(mSwitch, nullptr);
  EXPECT_EQ(LastColour(), Bytes({LED_OFF}));
  EXPECT_EQ(mLED->GetLEDColour(), LED_OFF);
  // A refused mute leaves its LED dark and following nothing.
  MakeKey(Mute(S::INPUT_MUTE, 9, 0, S::MUTE_TOGGLE));
  EXPECT_EQ(mSwitch, nullptr);
  // The one parameter left is the output to the owner; without an input the LED cannot follow a
  // mixer.
  EXPECT_EQ(mLED->GetNumberOfParameters(), 1u);
}

TEST_F(cSoftControlFamilyTest, CustomIPKeyHasFiveSenders) {
  // Declared first and so destroyed last: the listening peer stays up while the key and its
  // senders exist. Port 0 lets the system choose a free port, which is read back below.
  QTcpServer peer;
  ASSERT_TRUE(peer.listen(QHostAddress("127.0.0.1"), 0));
  sCustomIPMessage message;
  memset(&message, 0, sizeof(message));
  message.mSendType = CUSTOM_IP_TCP;
  strcpy(message.mIPAddress, "127.0.0.1");
  message.mPort = peer.serverPort();
  message.mLength = 3;
  memcpy(message.mData, "abc", 3);
  tOwned<cCustomIPMessageSoftSwitch> key(new cCustomIPMessageSoftSwitch("IP Key", true, message));
  EXPECT_EQ(key->GetNumberOfParameters(), 0u);
  cTraceCapture traces;
  key->SwitchStateChanged(false);
  EXPECT_EQ(key->GetRunningCount(), 0);
  // Each press takes one sender. The check relies on all five still being busy when the sixth
  // press comes, which then finds no room and leaves a trace.
  for (int k = 0; k < 5; ++k) key->SwitchStateChanged(true);
  EXPECT_FALSE(traces.Contains("No room for IP Message Sender"));
  key->SwitchStateChanged(true);
  EXPECT_TRUE(traces.Contains("No room for IP Message Sender"));
  // Running senders outlive the key.
  key.reset();
  EXPECT_TRUE(cIPMessageSenderReaper::Instance().Shutdown());
  // An empty message sends nothing.
  message.mLength = 0;
  tOwned<cCustomIPMessageSoftSwitch> empty(new cCustomIPMessageSoftSwitch("Empty IP Key", true, message));
  empty->SwitchStateChanged(true);
  EXPECT_EQ(empty->GetRunningCount(), 0);
}
