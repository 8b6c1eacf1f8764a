// "Room Combiner" and "Room Dividers" in a 32-channel unit's audio core on the simulated
// board: rooms fed by zones, groups behind open dividers with the mixers told of them,
// the group's gain and source with what goes to MIDI, and the zone table's rules.
#include <gtest/gtest.h>

#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "ProcessingBlocks/RoomCombiner.h"
#include "ProcessingBlocks/RoomDividerControls.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"
#include "Support/AudioCoreFixture.h"
#include "Support/MIDIFakes.h"
#include "TraceCapture.h"

namespace {

const int MIX_MIXER_COMBINING = 0x6000;

class RoomCombinerTest : public ::testing::Test, public cRouterAndStorage {
protected:
  void SetUp() override { Build(); }
  void TearDown() override {
    mMIDI.reset();
    mUnit.reset();
  }
  void Build(const std::function<void(cMixerConfiguration&)>& configure = nullptr) {
    mMIDI.reset();
    mUnit.reset();
    mUnit.reset(new cUnitUnderTest(*mStorage, ZMX_32_BRINDEL, 16, configure));
    RunBuilder();
    mMIDI.reset(new cMIDIListener(mUnit->mCore->GetUnitMIDIManager()));
  }
  cRoomCombinerController* Combiner() { return mUnit->mCore->GetRoomCombiner(); }
  cRoomDividers* Dividers() { return Combiner()->GetDividers(); }
  cMIDIListener* MIDI() { return mMIDI.get(); }
  // Rooms 0-15 fed by zones 0-15 (255 for none), layout all 7.
  tBytes Zones(std::vector<int> zones = {}) {
    tBytes bytes(272, 7);
    for (int r = 0; r < 16; ++r) bytes[size_t(r)] = UBYTE(r < int(zones.size()) ? zones[size_t(r)] : r);
    return bytes;
  }
  void Divider(int a, int b, bool closed) {
    Send(Dividers(), VX_NET_DATA_SCALE(4096 + 16 * a + b), Byte(closed ? 1 : 0));
  }
  tBytes Combined() { return SyncValue(Combiner(), 4913); }
  bool MixCombined(int zone) {
    const tBytes flag = SyncValue(Object("Mix Mixer"), VX_NET_DATA_SCALE(MIX_MIXER_COMBINING + zone));
    return !flag.empty() && flag[0] != 0;
  }

  std::unique_ptr<cUnitUnderTest> mUnit;
  std::unique_ptr<cMIDIListener> mMIDI;
};

tBytes Labels(std::initializer_list<std::pair<int, int>> changes) {
  tBytes labels;
  for (int r = 0; r < 16; ++r) labels.push_back(UBYTE(r));
  for (const auto& c : changes) labels[size_t(c.first)] = UBYTE(c.second);
  return labels;
}

TEST_F(RoomCombinerTest, OpenDividersMakeGroupsTheMixersSee) {
  // No zones at first: every zone and layout byte 255.
  EXPECT_EQ(Status(Combiner()), Concat(Byte(1), tBytes(272, 255)));
  Send(Combiner(), 4096, Zones());
  RunBuilder();
  EXPECT_TRUE(Informs("Mixer", 28928 + 5, "Room Combiner", 4097 + 5));
  EXPECT_TRUE(Informs("Room Combiner", 4097 + 5, "Mixer", 28928 + 5));
  EXPECT_TRUE(Informs("Metering Repeater", 5064 + 5, "Room Combiner", 4129 + 5));
  EXPECT_TRUE(Informs("Zone Channel Name Colour Manager", 4096 + 5, "Room Combiner", 4161 + 5));
  EXPECT_TRUE(Informs("Source Select Controller 06", 4159, "Room Combiner", 4193 + 5));
  EXPECT_EQ(Combined(), Labels({}));

  Subscribe(Combiner(), 4913);
  MIDI()->Clear();
  Divider(2, 5, false);
  EXPECT_EQ(Combined(), Labels({{5, 2}}));
  ASSERT_FALSE(Received(4913).empty());
  EXPECT_EQ(Received(4913).back().mPayload, Labels({{5, 2}}));
  EXPECT_TRUE(MixCombined(5));
  EXPECT_FALSE(MixCombined(2));
  ASSERT_EQ(MIDI()->Sysex(14).size(), 1u);
  EXPECT_EQ(MIDI()->Sysex(14)[0][10], 2);
  EXPECT_EQ(MIDI()->Sysex(14)[0][11], 5);
  EXPECT_EQ(MIDI()->Sysex(14)[0][12], 127) << "127: open";

  // 0-1 and 1-2 join 0, 1, 2 (and 5 through 2) although 0-2 stays closed.
  Divider(0, 1, false);
  Divider(1, 2, false);
  EXPECT_EQ(Combined(), Labels({{1, 0}, {2, 0}, {5, 0}}));
  EXPECT_TRUE(MixCombined(2));
  Divider(1, 2, true);
  EXPECT_EQ(Combined(), Labels({{1, 0}, {5, 2}}));
  EXPECT_FALSE(MixCombined(2));

  // The status lists b = 1-15, a below b; a wrong-order divider is refused.
  tBytes status = Status(Dividers());
  ASSERT_EQ(status.size(), 121u);
  EXPECT_EQ(status[1], 0) << "0-1";
  EXPECT_EQ(status[2], 1) << "0-2";
  EXPECT_EQ(status[3], 1) << "1-2";
  EXPECT_EQ(status[1 + 10 + 2], 0) << "2-5";
  cTraceCapture traces;
  Send(Dividers(), 4096 + 16 * 5 + 2, Byte(0));
  EXPECT_TRUE(traces.Contains("Invalid room divider, RoomNumber1 = 5, RoomNumber2 = 2"));
  EXPECT_EQ(Status(Dividers()), status);
  tBytes allClosed(121, 1);
  Send(Dividers(), M_ALL_SET_CURRENT_STORE, allClosed);
  EXPECT_EQ(Combined(), Labels({}));
  allClosed[0] = 2;
  Send(Dividers(), M_ALL_SET_CURRENT_STORE, allClosed);
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 2"));
}

TEST_F(RoomCombinerTest, GroupsShareGainAndSourceAndSplitBack) {
  Send(Combiner(), 4096, Zones());
  RunBuilder();
  Send(Combiner(), 4097 + 5, Word(0x7000));  // room 5's own slot
  Divider(2, 5, false);
  for (VX_NET_DATA_SCALE m : {4097 + 2, 4097 + 5, 4113 + 2, 4113 + 5}) Subscribe(Combiner(), m, Other());
  const size_t heard = Other()->ReceivedCount();
  MIDI()->Clear();
  Send(Combiner(), 4113 + 5, Word(0x9000));
  std::vector<std::pair<VX_NET_DATA_SCALE, UWORD>> informed;
  for (const sRecordedMessage& m : Other()->ReceivedSince(heard)) informed.push_back({m.mMethod, WordAt(m.mPayload, 0)});
  EXPECT_EQ(informed, (std::vector<std::pair<VX_NET_DATA_SCALE, UWORD>>{
                          {4097 + 2, 0x9000}, {4113 + 2, 0x9000}, {4113 + 5, 0x9000}}));
  const auto gains = MIDI()->NRPN(3, 23);
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_EQ(gains[0][2], 5);
  EXPECT_EQ(gains[1][2], 2);
  EXPECT_EQ(Combiner()->GetGain(2), 0x9000);
  EXPECT_EQ(SyncValue(Combiner(), 4097 + 5), Word(0x9000));

  // MIDI changes go to every client and not back to MIDI.
  MIDI()->Clear();
  {
    cSyscallLocker lock;
    Combiner()->MIDISetRoomGain(5, 0x8800);
  }
  Drain();
  EXPECT_TRUE(MIDI()->NRPN(3, 23).empty());
  EXPECT_EQ(Combiner()->GetGain(2), 0x8800);

  // A selection follows the group; 20 or more is refused with the value held.
  Subscribe(Combiner(), 4865 + 5);
  Send(Combiner(), 4865 + 2, Byte(3));
  EXPECT_EQ(Combiner()->GetSelection(2), 3);
  EXPECT_EQ(Received(4865 + 5).back().mPayload, Byte(3));
  ASSERT_EQ(MIDI()->Sysex(13).size(), 2u);
  Send(Combiner(), 4865 + 5, Byte(20));
  EXPECT_EQ(Combiner()->GetSelection(2), 3);
  EXPECT_EQ(Received(4865 + 5).back().mPayload, Byte(3));

  // Split: room 5 gets back its own gain slot.
  const size_t before = Other()->ReceivedCount();
  Divider(2, 5, true);
  bool ownSlot = false;
  for (const sRecordedMessage& m : Other()->ReceivedSince(before))
    if (m.mMethod == 4097 + 5 && WordAt(m.mPayload, 0) == 0x7000) ownSlot = true;
  EXPECT_TRUE(ownSlot);
  EXPECT_FALSE(MixCombined(5));
  EXPECT_EQ(SyncValue(Combiner(), 4113 + 5), Word(0x7000));
}

TEST_F(RoomCombinerTest, ZoneTableRules) {
  Send(Combiner(), 4096, Zones());
  RunBuilder();
  Divider(3, 4, false);
  Subscribe(Dividers(), 4096 + 16 * 3 + 4);
  // A scene with the same zones leaves the dividers.
  Send(Combiner(), M_ALL_SET_CURRENT_STORE, Concat(Byte(1), Zones()));
  EXPECT_EQ(Combined(), Labels({{4, 3}}));
  // Another zone table closes every divider, each informed.
  Send(Combiner(), 4096, Zones({1, 0}));
  EXPECT_EQ(Combined(), Labels({}));
  ASSERT_FALSE(Received(4096 + 16 * 3 + 4).empty());
  EXPECT_EQ(Received(4096 + 16 * 3 + 4).back().mPayload, Byte(1));
  RunBuilder();
  EXPECT_TRUE(Informs("Mixer", 28928 + 1, "Room Combiner", 4097 + 0));
  EXPECT_FALSE(Informs("Mixer", 28928 + 0, "Room Combiner", 4097 + 0));

  // A zone beyond the configuration becomes none and the table is informed.
  Subscribe(Combiner(), 4096);
  Send(Combiner(), 4096, Zones({200}));
  EXPECT_EQ(Status(Combiner())[1], 255);
  ASSERT_FALSE(Received(4096).empty());
  EXPECT_EQ(Received(4096).back().mPayload.at(0), 255);
  RunBuilder();
  EXPECT_FALSE(Exists("Source Select Controller 201"));

  // The second zone of a stereo pair stays as sent through 4096, but a configuration
  // change (or a status) makes it none.
  mUnit->ChangeConfiguration([](cMixerConfiguration& c) { c.SetZonePairStereo(0, true); });
  RunBuilder();
  Send(Combiner(), 4096, Zones({0, 1}));
  EXPECT_EQ(Status(Combiner())[2], 1);
  mUnit->ChangeConfiguration([](cMixerConfiguration& c) { c.SetZonePairStereo(1, true); });
  RunBuilder();
  EXPECT_EQ(Status(Combiner())[2], 255);
  EXPECT_TRUE(Informs("Metering Repeater", 5065, "Room Combiner", 4145));
}

}  // namespace

namespace {

// Divider switches and LEDs hosted by the level-sensing manager (entry 1's press setting,
// switched through 4126), on the dividers of the audio core.
class RoomDividerControlTest : public RoomCombinerTest {
protected:
  void SetUp() override {
    RoomCombinerTest::SetUp();
    Send(Combiner(), 4096, Zones());
    mManager.reset(new cLevelSensingSoftSwitches(cLevelSensingSoftSwitches::OBJECT_NAME, *mStorage,
                                                 *mUnit->mConfiguration));
    RunBuilder();
  }
  void TearDown() override {
    mManager.reset();
    RoomCombinerTest::TearDown();
  }
  // A divider setting: rooms, toggle, scene when closed, scene when open, LED invert.
  static tBytes DividerSetting(int a, int b, bool toggle, UWORD closed, UWORD open, bool invert) {
    cVIDurMessage message;
    Setting({{0, cSoftControlSetting::ROOM_DIVIDER},
             {4, a},
             {5, b},
             {6, toggle ? 1 : 0},
             {8, closed & 0xFF},
             {9, closed >> 8},
             {10, open & 0xFF},
             {11, open >> 8},
             {12, invert ? 1 : 0}})
        .SetLengthAndPackMessage(message);
    return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  }
  void Press(bool down) { Send(mManager.get(), 4126, Byte(down ? 1 : 0)); }
  cRoomDividerControl* Switch() { return dynamic_cast<cRoomDividerControl*>(mManager->GetPressControl(0)); }
  std::vector<int> Scenes() {
    std::vector<int> out;
    for (const sRecordedMessage& m : Other()->Received(4097)) out.push_back(WordAt(m.mPayload, 0));
    return out;
  }

  tOwned<cLevelSensingSoftSwitches> mManager;
};

}  // namespace

TEST_F(RoomDividerControlTest, ToggleOpensAndClosesOnPressesAndRecallsTheOpenScene) {
  Send(mManager.get(), 4096, DividerSetting(1, 3, true, 0xFFFF, 12, false));
  RunBuilder();
  ASSERT_NE(Switch(), nullptr);
  EXPECT_TRUE(Exists("Level Sensing Mgr Soft Switch Press 01 - Type = 31"));
  EXPECT_TRUE(Informs(Switch(), 4097, Object("Unit Scene Manager"), 4096));
  Subscribe(Switch(), 4097, Other());
  Press(true);
  EXPECT_FALSE(Dividers()->IsClosed(1, 3));
  EXPECT_EQ(Combined(), Labels({{3, 1}}));
  Press(false);
  EXPECT_FALSE(Dividers()->IsClosed(1, 3)) << "a release changes nothing";
  Press(true);
  EXPECT_TRUE(Dividers()->IsClosed(1, 3));
  EXPECT_EQ(Scenes(), std::vector<int>{12}) << "open recalls 12, closed recalls nothing";
  // Another client opens it: a toggling switch takes the new state.
  Divider(1, 3, false);
  EXPECT_FALSE(Switch()->IsClosed());
}

TEST_F(RoomDividerControlTest, FollowingSwitchSendsItsStateBackWithoutAScene) {
  Divider(2, 4, false);
  Send(mManager.get(), 4096, DividerSetting(2, 4, false, 5, 6, false));
  Subscribe(mManager->GetPressControl(0), 4097, Other());
  RunBuilder();
  // Its sync puts the divider back to the switch's state (closed), recalling nothing.
  EXPECT_TRUE(Dividers()->IsClosed(2, 4));
  EXPECT_TRUE(Scenes().empty());
  Press(true);
  EXPECT_TRUE(Dividers()->IsClosed(2, 4));
  Press(false);
  EXPECT_FALSE(Dividers()->IsClosed(2, 4));
  EXPECT_EQ(Scenes(), (std::vector<int>{5, 6}));
  Divider(2, 4, true);
  EXPECT_FALSE(Dividers()->IsClosed(2, 4)) << "sent back at once";
  EXPECT_EQ(Scenes(), (std::vector<int>{5, 6}));
}

TEST_F(RoomDividerControlTest, LEDShowsTheDividerAndBadRoomsMakeNoLink) {
  struct sCase {
    bool invert;
    UBYTE closedColour;
    UBYTE openColour;
  };
  for (const sCase& c : {sCase{false, 0, 7}, sCase{true, 7, 0}}) {
    Send(mManager.get(), 4116, DividerSetting(0, 15, false, 0xFFFF, 0xFFFF, c.invert));
    {
      tOwned<cRoomDividerLED> alone(new cRoomDividerLED("Divider LED", "Nowhere", 4096, 0, 15, c.invert));
      EXPECT_EQ(int(alone->GetLEDColour()), c.invert ? 0 : 7) << "before the first state";
    }
    RunBuilder();
    cSoftLEDControl* led = mManager->GetLED(0);
    ASSERT_NE(led, nullptr);
    EXPECT_EQ(int(led->GetLEDColour()), c.closedColour);
    Divider(0, 15, false);
    EXPECT_EQ(int(led->GetLEDColour()), c.openColour);
    Divider(0, 15, true);
    EXPECT_EQ(int(led->GetLEDColour()), c.closedColour);
  }
  // b beyond the last room would be another divider: no link for either control.
  cTraceCapture traces;
  Send(mManager.get(), 4117, DividerSetting(0, 20, false, 0xFFFF, 0xFFFF, false));
  Send(mManager.get(), 4097, DividerSetting(0, 20, false, 0xFFFF, 0xFFFF, false));
  RunBuilder();
  EXPECT_TRUE(traces.Contains("Invalid Room divider LED"));
  EXPECT_TRUE(traces.Contains("Invalid room divider, RoomNumber1 = 0, RoomNumber2 = 20"));
  EXPECT_FALSE(Informs(Dividers(), 4096 + 20, mManager->GetLED(1), 4097));
  EXPECT_FALSE(Informs(Dividers(), 4096 + 20, mManager->GetPressControl(1), 4096));
}
