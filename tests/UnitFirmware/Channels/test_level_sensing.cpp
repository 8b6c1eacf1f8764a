// Level sensing: the manager's stored settings, the thirty controls and LEDs it makes from
// them, the LEDs' on, hold and off on meter messages, and the actions an entry's state
// change runs, on the real router and system builder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Metering/MeteringSources.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "ProcessingBlocks/LevelSensingSoftSwitches.h"
#include "Support/TestRouter.h"
#include "Support/UnitFiles.h"
#include "SoftControlStatusFields.h"
#include "TraceCapture.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

// Byte positions in the settings below are offsets within one S; the method numbers from 4096 up
// belong to M.
typedef cSoftControlSetting S;
typedef cLevelSensingSoftSwitches M;

// Names count entries from 1 and end in the two-digit code of the setting, so an entry given
// another code appears under another name.
const char* const LED_01 = "Level Sensing Mgr Soft LED 01 - Type = 08";

// The bytes a setting has on the wire, for sending to the manager and for comparing with what it
// reports.
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// Thresholds and hold are stored low byte first. An on-threshold of -4608 is 0xEE00, so byte 10
// holds 0x00 and byte 11 holds 0xEE; the mask after the shift drops the sign bits of a negative
// level.
cUnitSoftControlSetting Sensing(int type, int channel, SWORD on, SWORD off, UWORD hold) {
  return Setting({{0, S::LEVEL_SENSING}, {4, type}, {8, channel}, {10, on & 0xFF}, {11, (on >> 8) & 0xFF},
                  {12, off & 0xFF}, {13, (off >> 8) & 0xFF}, {14, hold & 0xFF}, {15, hold >> 8}});
}
// Levels are in 1/256 dB: -18 dB becomes -4608 and -30 dB becomes -7680, the two default
// thresholds.
SWORD Decibels(int dB) { return SWORD(dB * 256); }

class LevelSensingTest : public cRouterFixture, public cUnitFiles {
protected:
  LevelSensingTest() : cRouterFixture(true), mConfiguration(32, 32) { mConfiguration.SetZonesInUse(16); }
  void SetUp() override {
    mRepeater.reset(new cRecordingObject("Metering Repeater", 2000));
    mScenes.reset(new cRecordingObject("Unit Scene Manager", 2));
    Create();
  }
  // The manager goes first, as its controls are linked to the two recorders.
  void TearDown() override {
    mManager.reset();
    mScenes.reset();
    mRepeater.reset();
  }
  // The probe subscribes before the builder runs, so state reports sent while the LEDs are being
  // made are recorded too. Tests that restart empty mManager first, because reset() would build
  // the second manager while the first still existed.
  void Create() {
    mManager.reset(new M(M::OBJECT_NAME, *mStorage, mConfiguration));
    Subscribe(mManager.get(), M::METHOD_STATE);
    RunBuilder();
  }
  // The hold is counted in meter messages, not in time, so count sets exactly how far it runs
  // down.
  void Meter(const std::string& led, SWORD level, int count = 1) {
    for (int k = 0; k < count; ++k) SendTo(Handle(led), cLevelSensingSoftLED::METER_LEVEL, Word(UWORD(level)));
  }
  // The states entry 0 reported on 4126, oldest first.
  std::vector<int> States() {
    std::vector<int> out;
    for (const sRecordedMessage& m : Received(M::METHOD_STATE)) out.push_back(m.mPayload.at(0));
    return out;
  }
  // The scene numbers asked of the scene manager so far. The list grows through a test, so each
  // check repeats the earlier recalls.
  std::vector<int> Recalls() {
    std::vector<int> out;
    for (const sRecordedMessage& m : mScenes->Received(4096)) out.push_back(WordAt(m.mPayload, 0));
    return out;
  }
  // A status: version 1, per entry press and release, then the LEDs, packed as a run.
  static tBytes StatusOf(const cSoftControlSetting (&settings)[30]) {
    cVIDurMessage message;
    PackSoftControlSettings(message, 1, settings, 30);
    // The settings were packed from offset 1, which leaves byte 0 free for the version.
    message.SetDataBufferUBYTE(1, 0);
    return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  }
  // Presses and releases stay as default-constructed settings; LED i follows meter type 2 on
  // channel i, on at -18 dB, off below -30 dB, with a hold of 50.
  static void Defaults(cSoftControlSetting (&settings)[30]) {
    for (int i = 0; i < 10; ++i) settings[20 + i] = Sensing(2, i, -4608, -7680, 50);
  }
  tBytes DefaultStatus() {
    cSoftControlSetting settings[30];
    Defaults(settings);
    return StatusOf(settings);
  }

  cMixerConfiguration mConfiguration;
  std::unique_ptr<cRecordingObject> mRepeater;
  std::unique_ptr<cRecordingObject> mScenes;
  tOwned<M> mManager;
};

// Methods run in blocks of ten: presses from 4096, releases from 4106, LEDs from 4116 and states
// from 4126. Unused presses and releases get no control object, so their getters return null.
TEST_F(LevelSensingTest, DefaultsMakeTenMeterLEDsAndNoSwitches) {
  EXPECT_EQ(Status(mManager.get()), DefaultStatus());
  EXPECT_EQ(SyncValue(mManager.get(), 4116), Packed(Sensing(2, 0, -4608, -7680, 50)));
  EXPECT_EQ(SyncValue(mManager.get(), 4125), Packed(Sensing(2, 9, -4608, -7680, 50)));
  EXPECT_EQ(SyncValue(mManager.get(), 4096), Packed(cSoftControlSetting()));
  for (int i = 0; i < 10; ++i) {
    char name[64];
    snprintf(name, sizeof(name), "Level Sensing Mgr Soft LED %02d - Type = 08", i + 1);
    auto* led = dynamic_cast<cLevelSensingSoftLED*>(Object(name));
    ASSERT_NE(led, nullptr) << name;
    EXPECT_EQ(led->GetMeterParameter(), GetMeteringParameter(eMeterType(2), UBYTE(i)));
    // Both links of the chain are checked: the repeater feeds the LED's level method, and the
    // LED's state goes to the manager's state method for the same entry.
    EXPECT_TRUE(Informs(mRepeater.get(), led->GetMeterParameter(), led, 4097));
    EXPECT_TRUE(Informs(led, 4096, mManager.get(), VX_NET_DATA_SCALE(4126 + i)));
    EXPECT_EQ(mManager->GetPressControl(i), nullptr);
    EXPECT_EQ(mManager->GetReleaseControl(i), nullptr);
  }
  // State reports are allowed during creation, but only with the value 0.
  EXPECT_TRUE(States().empty() || States() == std::vector<int>(States().size(), 0));

  // Stored between 9146 and 13675; a stored code 0 comes back as 38 with its data cleared.
  mManager.reset();
  mStorage.reset(NewStorage());
  // A request for 0 bytes gives the address where the manager's block starts without using any of
  // it, so Create() below finds its block at the same place.
  UBYTE* start = mStorage->AllocateBBSRAM(0);
  UWORD sentinel = 0;
  std::memcpy(&sentinel, start, 2);
  EXPECT_EQ(sentinel, 9146);
  // Thirty settings of 80 bytes make 2400, and they start 8 bytes into the block, which puts the
  // closing mark at 2408.
  std::memcpy(&sentinel, start + 8 + 2400, 2);
  EXPECT_EQ(sentinel, 13675);
  // Storage holds the ten presses first, so the release of entry 3 is slot 10 + 2 = 12, the same
  // offset as method 4108 from 4096. In the status layout its index would be 5.
  UBYTE* release3 = start + 8 + 80 * 12;
  std::memset(release3, 0, 80);
  release3[4] = 7;
  release3[20] = 9;
  Create();
  EXPECT_EQ(SyncValue(mManager.get(), 4108), Packed(cSoftControlSetting()));
  EXPECT_EQ(release3[0], S::UNUSED);
  EXPECT_EQ(release3[4], 0);
}

// The LED goes on at a level equal to the on-threshold. It goes off only after the level has first
// dropped below the off-threshold and then stayed below the on-threshold for the hold.
TEST_F(LevelSensingTest, LEDGoesOnAtOnceAndOffAfterTheHold) {
  Received(M::METHOD_STATE);
  // Reports from creation are removed, so the lists below hold only what the meter messages cause.
  Probe()->Clear();
  Meter(LED_01, Decibels(-18));
  EXPECT_EQ(States(), std::vector<int>{1});
  Meter(LED_01, Decibels(-25), 80);  // between the thresholds: never armed
  EXPECT_EQ(States(), std::vector<int>{1});
  // Below -30 dB arms; the 51st message below the on-threshold from there switches off.
  Meter(LED_01, Decibels(-31));
  // The message at -31 dB is the first counted and these 49 bring it to 50, still on. The next one
  // is the 51st and switches off.
  Meter(LED_01, Decibels(-25), 49);
  EXPECT_EQ(States(), std::vector<int>{1});
  Meter(LED_01, Decibels(-25));
  EXPECT_EQ(States(), (std::vector<int>{1, 0}));
  // Further low levels must not report off again.
  Meter(LED_01, Decibels(-40), 5);
  EXPECT_EQ(States(), (std::vector<int>{1, 0}));

  // A level at the on-threshold reloads the hold.
  Meter(LED_01, Decibels(-18));
  // 40 messages before the reload and 50 after make 90, well past the hold, so the LED can only
  // still be on if the -18 dB message between them started the count again.
  Meter(LED_01, Decibels(-31), 40);
  Meter(LED_01, Decibels(-18));
  Meter(LED_01, Decibels(-31), 50);
  EXPECT_EQ(States(), (std::vector<int>{1, 0, 1}));
  Meter(LED_01, Decibels(-31));
  EXPECT_EQ(States(), (std::vector<int>{1, 0, 1, 0}));
  cTraceCapture traces;
  SendTo(Handle(LED_01), 4097, Byte(0x7F));
  EXPECT_TRUE(traces.Contains("1 bytes where 2 are needed"));
}

// An action runs when the state changes, not whenever a state arrives. Making the controls must
// not run one either, hence the empty recall list before the first level.
TEST_F(LevelSensingTest, StateChangesRunThePressAndReleaseActionsOnce) {
  Send(mManager.get(), 4096, Packed(Scene(4)));   // entry 1 press: scene 5
  Send(mManager.get(), 4106, Packed(Scene(6)));   // entry 1 release: scene 7
  RunBuilder();
  ASSERT_TRUE(Exists("Level Sensing Mgr Soft Switch Press 01 - Type = 03"));
  ASSERT_TRUE(Exists("Level Sensing Mgr Soft Switch Release 01 - Type = 03"));
  EXPECT_TRUE(Recalls().empty());
  Meter(LED_01, Decibels(-10));
  EXPECT_EQ(Recalls(), std::vector<int>{4});
  Send(mManager.get(), 4126, Byte(1));  // the same state again: no action
  // 51 messages are the fewest that switch off with a hold of 50, and the release then recalls
  // scene 6.
  Meter(LED_01, Decibels(-60), 51);
  EXPECT_EQ(Recalls(), (std::vector<int>{4, 6}));

  // On again, then a configuration change and a restart: the new LEDs' syncs (state 0)
  // run no release action.
  Meter(LED_01, Decibels(-10));
  EXPECT_EQ(Recalls(), (std::vector<int>{4, 6, 4}));
  mManager->NewMixerConfiguration();
  RunBuilder();
  mManager.reset();
  // The manager is gone before its storage is replaced; the actions found afterwards come from the
  // stored settings.
  mStorage.reset(NewStorage());
  Create();
  ASSERT_TRUE(Exists("Level Sensing Mgr Soft Switch Release 01 - Type = 03"));
  EXPECT_EQ(Recalls(), (std::vector<int>{4, 6, 4}));
  // The restarted entry begins at state 0, so this level is a real change and the press must run
  // again.
  Meter(LED_01, Decibels(-10));
  EXPECT_EQ(Recalls(), (std::vector<int>{4, 6, 4, 4}));
}

// A changed setting replaces just its own control and is reported once; an equal one does neither.
TEST_F(LevelSensingTest, SettingsRecreateOnlyWhatChangedAndNameTheirCodes) {
  Subscribe(mManager.get(), 4108, Other());
  size_t heard = Other()->ReceivedCount();
  Send(mManager.get(), 4108, Packed(Setting({{0, S::LAYER}, {4, 2}})));
  EXPECT_TRUE(Exists("Level Sensing Mgr Soft Switch Release 03 - Type = 05"));
  EXPECT_EQ(Other()->ReceivedSince(heard).size(), 1u);
  // Kept only to compare addresses while the control exists. The change to another code below
  // removes the object, so the pointer must not be used after it.
  const cSoftSwitchControl* release = mManager->GetReleaseControl(2);
  ASSERT_NE(release, nullptr);
  // Equal: nothing made, nobody informed.
  Send(mManager.get(), 4108, Packed(Setting({{0, S::LAYER}, {4, 2}})));
  EXPECT_EQ(mManager->GetReleaseControl(2), release);
  EXPECT_EQ(Other()->ReceivedSince(heard).size(), 1u);
  // Another code: the old object goes, the new one carries its own code.
  Send(mManager.get(), 4108, Packed(Scene(1)));
  EXPECT_FALSE(Exists("Level Sensing Mgr Soft Switch Release 03 - Type = 05"));
  EXPECT_TRUE(Exists("Level Sensing Mgr Soft Switch Release 03 - Type = 03"));
  // An LED of another code replaces the meter LED.
  Send(mManager.get(), 4117, Packed(Setting({{0, S::STATIC_LED}, {4, LED_BLUE}})));
  EXPECT_FALSE(Exists("Level Sensing Mgr Soft LED 02 - Type = 08"));
  EXPECT_TRUE(Exists("Level Sensing Mgr Soft LED 02 - Type = 22"));

  // What does not fit is dropped.
  cTraceCapture traces;
  // One byte short of the packed length, and then a message with nothing but the code: both are
  // refused whole, with a trace naming method 0x100C (4108). The control and the count of two
  // reports stay as they were.
  tBytes truncated = Packed(Scene(9));
  truncated.pop_back();
  Send(mManager.get(), 4108, truncated);
  Send(mManager.get(), 4108, Byte(S::SCENE_RECALL));
  EXPECT_EQ(traces.Count("setting 0x100C of"), 2);
  EXPECT_TRUE(Exists("Level Sensing Mgr Soft Switch Release 03 - Type = 03"));
  EXPECT_EQ(Other()->ReceivedSince(heard).size(), 2u);
}

// A true filter guards its entry. Filters apply to method 14 only; method 10 overwrites guarded
// entries as well.
TEST_F(LevelSensingTest, RecallFiltersGuardEntriesOnFourteenOnly) {
  tBytes status = DefaultStatus();
  // Entries 1 and 2 get a press action in the status.
  cSoftControlSetting settings[30];
  Defaults(settings);
  // Indexes 0 and 2 are the presses of entries 1 and 2, since index 1 is the release of entry 1.
  settings[0] = Scene(0);
  settings[2] = Scene(2);
  const tBytes changed = StatusOf(settings);
  for (VX_NET_DATA_SCALE m : {4096, 4097}) Subscribe(mManager.get(), m);
  size_t heard = Probe()->ReceivedCount();

  // Every entry is guarded until the filters come.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, changed);
  EXPECT_EQ(Status(mManager.get()), status);
  bool filters[10];
  for (bool& f : filters) f = true;
  // Only entry 2 is opened, so the same block must now change its press and leave entry 1 alone.
  filters[1] = false;
  mManager->SetPresetFilters(filters);
  filters[1] = true;  // a copy is kept
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, changed);
  EXPECT_EQ(mManager->GetPressSetting(0), cSoftControlSetting());
  EXPECT_EQ(mManager->GetPressSetting(1), cSoftControlSetting(Scene(2)));
  std::vector<VX_NET_DATA_SCALE> informed;
  for (const sRecordedMessage& m : Probe()->ReceivedSince(heard))
    if (m.mMethod >= 4096) informed.push_back(m.mMethod);
  EXPECT_EQ(informed, std::vector<VX_NET_DATA_SCALE>{4097});
  // 10 applies everything.
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, changed);
  EXPECT_EQ(Status(mManager.get()), changed);

  cTraceCapture traces;
  // A wrong version, a block cut to 20 bytes and an unknown method must each leave the status
  // applied above untouched.
  tBytes wrong = status;
  wrong[0] = 2;
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, wrong);
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 2"));
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, tBytes(status.begin(), status.begin() + 20));
  EXPECT_TRUE(traces.Contains("status refused"));
  Send(mManager.get(), M_ALL_COPY_DEFAULT_TO_CURRENT_STORE);
  EXPECT_TRUE(traces.Contains("Unknown Method: 0xC"));
  EXPECT_EQ(Status(mManager.get()), changed);
}

TEST_F(LevelSensingTest, NumbersTheUnitDoesNotKnowInASettingAreHarmless) {
  // A mute type beyond off acts as off; an LED colour beyond white is passed on as it is.
  Send(mManager.get(), 4096, Packed(Mute(S::INPUT_MUTE, 0, 0, 181)));
  Send(mManager.get(), 4117, Packed(Setting({{0, S::STATIC_LED}, {4, 9}})));
  RunBuilder();
  cSoftSwitchControl* press = mManager->GetPressControl(0);
  ASSERT_NE(press, nullptr);
  Subscribe(press, 4096, Other());
  // The state is sent straight to the manager in place of an LED, which runs the press action
  // without any meter levels.
  Send(mManager.get(), 4126, Byte(1));
  ASSERT_EQ(Other()->Received(4096).size(), 1u);
  EXPECT_EQ(Other()->Received(4096).back().mPayload, Byte(0));
  ASSERT_NE(mManager->GetLED(1), nullptr);
  EXPECT_EQ(int(mManager->GetLED(1)->GetLEDColour()), 9);
}

// A parameter of 0 means no link. Each meter type has its own channel limit, so channel 31 of type
// 2 is linked and 32 is not, while type 9 already ends at 15.
TEST(LevelSensingLED, MeterLinksOnlyToMetersThatExist) {
  struct sCase {
    ULONG type;
    int channel;
    bool linked;
  };
  // Type 258 is 0x102, whose low byte is 2: it would pass as type 2 if the type were cut to a byte
  // before the check.
  const sCase cases[] = {
      {2, 0, true},    {2, 31, true},  {2, 32, false}, {2, 200, false}, {8, 31, true},   {20, 31, true},
      {20, 32, false}, {9, 15, true},  {9, 16, false}, {18, 0, true},   {19, 7, true},   {19, 8, false},
      {0, 0, false},   {21, 0, false}, {258, 0, false},
  };
  for (const sCase& c : cases) {
    const UWORD parameter = cLevelSensingSoftLED::MeterParameter(c.type, UBYTE(c.channel), 16, 32);
    EXPECT_EQ(parameter != 0, c.linked) << c.type << " " << c.channel;
    if (c.linked) {
      EXPECT_EQ(parameter, GetMeteringParameter(eMeterType(c.type), UBYTE(c.channel)));
    }
  }
}

}  // namespace
