// "Unit Front Panel" on the board model: stored settings, status, key events with a test
// clock, LED colours, the screen stream and the LCD.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "AXIToSPIVideoController.h"
#include "BoardWindowsFixture.h"
#include "FrontPanel.h"
#include "FrontPanelBrightness.h"
#include "FrontPanelDriver.h"
#include "FrontPanelLevelSoftControl.h"
#include "FrontPanelSceneSelectSwitch.h"
#include "FrontPanelScreenMeters.h"
#include "FrontPanelSourceSelectSoftControl.h"
#include "LinuxMemoryMapper.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "NonVolatileStorage.h"
#include "RGBLEDDriverBrindel.h"
#include "SimulatedBoardDrivers.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"
#include "Support/TestRouter.h"

namespace {

using F = cFrontPanel;
using tTime = std::chrono::steady_clock::time_point;

// Fixture that owns what a panel needs and can rebuild the panel in mid-test. Tests drive it
// through router messages (Key, Send), through the clock (Advance) and through ticks (RouterTick),
// then read the effects from a subscriber's record, from the panel's getters or from the modelled
// memory. gtest makes a new fixture for each test, so no settings carry over from one test to the
// next.
class FrontPanel : public BoardWindowsFixture, public cTestRouter {
protected:
  FrontPanel() : cTestRouter(true), mConfiguration(new cMixerConfiguration(32, 32)) {}
  // The order follows the dependencies: the video controller is built on the mapper, and Restart
  // hands both of them to the panel together with the configuration, whose zone count must be set
  // by then.
  void SetUp() override {
    BoardWindowsFixture::SetUp();
    mConfiguration->SetZonesInUse(32);
    mMapper.reset(new cLinuxMemoryMapper);
    mVideo.reset(new cAXIToSPIVideoController(*mMapper));
    Restart();
  }
  // The reverse of SetUp. The panel was given references to the storage, the video controller and
  // the mapper, so it has to go first, and the base fixture's board windows go after their last
  // user.
  void TearDown() override {
    mPanel.reset();
    mStorage.reset();
    mVideo.reset();
    mMapper.reset();
    BoardWindowsFixture::TearDown();
  }
  // A new panel on the same storage file, as after a restart.
  void Restart(bool sixteen = false) {
    // The old panel goes before the storage it was built on is replaced in the next statement.
    // Swapping the two would leave a live panel with a reference to a destroyed manager.
    mPanel.reset();
    // The path stays the same within one test, so a second call finds what the panel before it
    // stored. On the first call the temporary directory holds no such file yet, which is why a
    // test starts with the sentinel trace.
    mStorage.reset(new cNonVolatileStorageManager(mStore.path() + "/bb.bin", 0x4000, false, true));
    // The animation file named here does not exist. The panel must start all the same, and the
    // first test looks for the trace this causes.
    mPanel.reset(new F(*mStorage, *mConfiguration, 8, *mVideo, nullptr, &mGPIO, *mMapper, sixteen,
                       QStringList() << mStore.path() + "/missing.gif"));
    // The lambda reads mNow at each call instead of copying it, so Advance takes effect on the
    // running panel at once and timing tests need no real waiting. Restart leaves mNow as it is,
    // so time does not jump back for a new panel.
    mPanel->SetClock([this] { return mNow; });
    RunBuilder();
    RenewProbes();
  }
  void Advance(int ms) { mNow += std::chrono::milliseconds(ms); }
  // key counts from 0 here, while control names count from 1: Key(2, true) sends a single byte 1
  // to M_SOFT_KEY + 2, and the press control of that key is called "Press 03".
  void Key(UBYTE key, bool down) { Send(mPanel.get(), VX_NET_DATA_SCALE(F::M_SOFT_KEY + key), {UBYTE(down)}); }
  void Press(UBYTE key) {
    Key(key, true);
    Key(key, false);
  }
  // Events a control of key (0-7) gives on its output.
  size_t Events(const char* kind, UBYTE key, UBYTE function) {
    char name[64];
    std::snprintf(name, sizeof(name), "Unit Front Panel Soft Switch %s %02d - Type = %02d", kind, key + 1, function);
    cNetObject* control = Object(name);
    EXPECT_NE(control, nullptr) << name;
    if (!control) return 0;
    // The reference is to the slot in the map, which is empty on the first call. Filling it
    // through the reference keeps the probe for later calls, so the count goes on growing through
    // the test.
    auto& probe = mEventProbes[name];
    if (!probe) {
      probe.reset(new cRecordingObject((std::string("Events ") + std::to_string(mEventProbes.size())).c_str()));
      Subscribe(control, cSoftSwitchControl::OUTPUT, probe.get());
    }
    return probe->Received(cSoftSwitchControl::OUTPUT).size();
  }
  // Packs the settings one after another and then overwrites the leading version byte. That way a
  // status can carry a version the packer was not asked for, such as the 3 that has to be refused.
  static tBytes StatusBytes(UBYTE version, const std::vector<cSoftControlSetting>& settings) {
    cVIDurMessage message;
    PackSoftControlSettings(message, 1, settings.data(), int(settings.size()));
    message.GetDataBuffer()[0] = version;
    return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
  }
  // Reads the modelled memory by its physical address, past the firmware's own mapping, so a test
  // sees what really arrived in the register. A short read is reported as a failure.
  uint32_t Reg32(uint64_t physical) {
    uint32_t value = 0;
    EXPECT_EQ(4, pread(mModel->Memory().Descriptor(), &value, 4, off_t(physical)));
    return value;
  }

  // Declared first and therefore destroyed last, so the directory outlives the storage manager
  // that keeps its file there.
  QTemporaryDir mStore;
  cSimulatedGPIODriver mGPIO;
  // As the unit object does: the panel's own controls for its keys.
  cPanelSoftControls::cRegistration mPanelControls{F::SoftControls()};
  std::unique_ptr<cMixerConfiguration> mConfiguration;
  std::unique_ptr<cLinuxMemoryMapper> mMapper;
  std::unique_ptr<cAXIToSPIVideoController> mVideo;
  std::unique_ptr<cNonVolatileStorageManager> mStorage;
  tOwned<F> mPanel;
  tTime mNow = tTime(std::chrono::hours(1));
  std::map<std::string, std::unique_ptr<cRecordingObject>> mEventProbes;
};

// Follows one setting through its whole life: sent by message, published, stored, read back after
// a restart, and lost when a sentinel is damaged. The five kinds with 8 keys each make the forty
// settings of the name.
TEST_F(FrontPanel, SettingsSurviveARestartAndADamagedSentinelResetsAllForty) {
  EXPECT_TRUE(mTraces.Contains("sentinels incorrect"));
  EXPECT_TRUE(mTraces.Contains("Not a valid movie: "));
  for (int kind = F::PRESS; kind < F::SETTING_KINDS; ++kind)
    for (UBYTE key = 0; key < 8; ++key)
      EXPECT_EQ(ULONG(cSoftControlSetting::UNUSED), mPanel->GetSetting(F::eSetting(kind), key).GetFunction());

  // Subscribed before the send, so that the publication caused by the change is caught. The
  // payload must come back byte for byte as it was sent.
  Subscribe(mPanel.get(), F::M_PRESS_SETTING + 2, Other());
  cVIDurMessage packed;
  Scene(12).SetLengthAndPackMessage(packed);
  const tBytes scene12(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength());
  Send(mPanel.get(), F::M_PRESS_SETTING + 2, scene12);
  Send(mPanel.get(), F::M_HOLD_SETTING + 7, scene12);
  ASSERT_EQ(1u, Other()->Received(F::M_PRESS_SETTING + 2).size());
  EXPECT_EQ(scene12, Other()->Received(F::M_PRESS_SETTING + 2)[0].mPayload);
  EXPECT_TRUE(Exists("Unit Front Panel Soft Switch Press 03 - Type = 03"));
  EXPECT_FALSE(Exists("Unit Front Panel Soft Switch Press 03 - Type = 38"));
  // A subscriber that arrives after the change gets the setting as well, so the panel answers from
  // what it holds and does not depend on the message being repeated.
  EXPECT_EQ(scene12, SyncValue(mPanel.get(), F::M_PRESS_SETTING + 2));

  // The first start has already left a sentinel trace. Without clearing, the check after the
  // restart would find that old one.
  mTraces.Clear();
  Restart();
  EXPECT_FALSE(mTraces.Contains("sentinels incorrect"));
  EXPECT_TRUE(mPanel->GetSetting(F::PRESS, 2) == Scene(12));
  EXPECT_TRUE(mPanel->GetSetting(F::HOLD, 7) == Scene(12));
  EXPECT_TRUE(Exists("Unit Front Panel Soft Switch Hold Press 08 - Type = 03"));

  // The end sentinel follows the five arrays of 8 x 80 bytes after the padded first one.
  mPanel.reset();
  // The offset is 8 bytes for the padded first sentinel plus 5 * 8 * 80 = 3200 bytes of settings,
  // so 3208. It moves when a kind, a key or the size of a setting changes. The panel is already
  // gone, so it cannot write over the damage.
  cNonVolatileStorageManager::WriteSentinel(mStorage->GetStartAddress() + 8 + 5 * 8 * 80, 1);
  Restart();
  EXPECT_TRUE(mTraces.Contains("sentinels incorrect"));
  // Only the end sentinel was touched, yet settings of two different arrays are back to unused: a
  // single bad sentinel discards the whole block and not just the part next to it.
  EXPECT_EQ(ULONG(cSoftControlSetting::UNUSED), mPanel->GetSetting(F::PRESS, 2).GetFunction());
  EXPECT_EQ(ULONG(cSoftControlSetting::UNUSED), mPanel->GetSetting(F::HOLD, 7).GetFunction());
  // A second restart with nothing damaged in between shows that the reset also wrote good
  // sentinels to storage, and did not just set defaults in memory.
  mTraces.Clear();
  Restart();
  EXPECT_FALSE(mTraces.Contains("sentinels incorrect")) << "the sentinels are repaired";
}

TEST_F(FrontPanel, StatusVersionsSafesAndRefusals) {
  const cSoftControlSetting unused = mPanel->GetSetting(F::PRESS, 0);
  // Order of a version 1 status: entries 0 to 15 hold press and release in turn for the 8 keys, so
  // key k (from 0) has its press at 2 * k and its release at 2 * k + 1; entries 16 to 23 hold the
  // LEDs. Key 4 release is therefore 2 * 3 + 1 = 7.
  std::vector<cSoftControlSetting> v1(24, unused);
  v1[2 * 2] = Scene(3);      // key 3 press
  v1[2 * 3 + 1] = Scene(4);  // key 4 release
  v1[16 + 5] = Scene(5);     // LED 6 (no LED of its own for a scene: stored all the same)
  std::vector<cSoftControlSetting> v2 = v1;
  // Version 2 appends 16 entries for hold and double press, again in pairs per key: key 4 double
  // press is 24 + 2 * 3 + 1 = 31. The first 24 entries keep their places.
  v2.resize(40, unused);
  v2[24 + 2 * 2] = Scene(6);  // key 3 hold
  v2[24 + 2 * 3 + 1] = Scene(7);  // key 4 double press

  // Every key safe but 4: method 14 applies key 4 only.
  bool switchSafes[8] = {true, true, true, true, true, true, true, true};
  bool ledSafes[8] = {true, true, true, true, true, true, true, true};
  // Index 3 is key 4. True means protected, and the LEDs have flags of their own, which all stay
  // true here, so the LED setting in the same status must not get through.
  switchSafes[3] = false;
  mPanel->SetSceneFilters(switchSafes, ledSafes);
  Subscribe(mPanel.get(), F::M_RELEASE_SETTING + 3, Other());
  Send(mPanel.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusBytes(2, v2));
  EXPECT_TRUE(mPanel->GetSetting(F::PRESS, 2) == unused);
  EXPECT_TRUE(mPanel->GetSetting(F::HOLD, 2) == unused);
  // One flag covers all the switch kinds of a key: release comes from the first 24 entries and
  // double press from the appended ones, and both are applied for key 4.
  EXPECT_TRUE(mPanel->GetSetting(F::RELEASE, 3) == Scene(4));
  EXPECT_TRUE(mPanel->GetSetting(F::DOUBLE_PRESS, 3) == Scene(7));
  EXPECT_TRUE(mPanel->GetSetting(F::LED, 5) == unused);
  EXPECT_EQ(1u, Other()->Received(F::M_RELEASE_SETTING + 3).size());

  // Method 10 applies everything; equal settings are neither changed nor published.
  Send(mPanel.get(), M_ALL_SET_CURRENT_STORE, StatusBytes(2, v2));
  EXPECT_TRUE(mPanel->GetSetting(F::PRESS, 2) == Scene(3));
  EXPECT_TRUE(mPanel->GetSetting(F::HOLD, 2) == Scene(6));
  EXPECT_TRUE(mPanel->GetSetting(F::LED, 5) == Scene(5));
  // Key 4 release already had this value from the filtered store, so the count stays at 1. A
  // client that sends the same status again causes no new publication for it.
  EXPECT_EQ(1u, Other()->Received(F::M_RELEASE_SETTING + 3).size());
  // The panel's own status is a version 2 one and equals the bytes just applied, so a status that
  // was read can be stored again without loss.
  EXPECT_EQ(StatusBytes(2, v2), Status(mPanel.get()));

  // Version 1 leaves hold and double press alone.
  std::vector<cSoftControlSetting> cleared(24, unused);
  Send(mPanel.get(), M_ALL_SET_CURRENT_STORE, StatusBytes(1, cleared));
  EXPECT_TRUE(mPanel->GetSetting(F::PRESS, 2) == unused);
  EXPECT_TRUE(mPanel->GetSetting(F::HOLD, 2) == Scene(6));

  // Refused whole: wrong version, cut short, a bad block in the middle.
  const tBytes before = Status(mPanel.get());
  tBytes cut = StatusBytes(2, v2);
  // 1 version byte, four whole blocks (press and release of keys 1 and 2) and 2 bytes more. The
  // arithmetic holds because these four entries are all unused ones, whose length is the one taken
  // here.
  cut.resize(1 + 4 * unused.GetMessageLength() + 2);  // inside key 3's press block
  tBytes bad = StatusBytes(2, v2);
  // The function is the first byte of a block, and the second block starts after the version byte
  // and one whole block. The blocks that follow are well formed, but none of them may be applied.
  bad[1 + unused.GetMessageLength()] = 99;  // key 1 release: no such function
  const struct {
    tBytes mStatus;
    const char* mTrace;
  } refused[] = {
      {StatusBytes(3, v2), "Version number mismatch, Version = 3"},
      {cut, "Unit Front Panel"},
      {bad, "Unit Front Panel"},
      {{}, "Unit Front Panel"},
  };
  for (const auto& r : refused) {
    // Cleared for each case, because several cases look for the same text and would otherwise be
    // satisfied by the trace of the case before.
    mTraces.Clear();
    Send(mPanel.get(), M_ALL_SET_CURRENT_STORE, r.mStatus);
    EXPECT_TRUE(mTraces.Contains(r.mTrace)) << r.mTrace;
    EXPECT_EQ(before, Status(mPanel.get()));
  }
}

TEST_F(FrontPanel, DoublePressAndHoldFollowTheLastPressOfAnyKey) {
  // Sent as one version 2 status, where hold of key k is entry 24 + 2 * k and double press is the
  // one after it. The entries not set here are copies of an unused setting, so no other control
  // takes part.
  Send(mPanel.get(), M_ALL_SET_CURRENT_STORE,
       [&] {
         std::vector<cSoftControlSetting> s(40, mPanel->GetSetting(F::PRESS, 0));
         s[24 + 0] = Scene(1);      // key 1 hold
         s[24 + 1] = Scene(2);      // key 1 double press
         s[24 + 2 * 1 + 1] = Scene(3);  // key 2 double press
         return StatusBytes(2, s);
       }());
  auto doubles = [&] { return Events("Double Press", 0, 3); };
  auto holds = [&] { return Events("Hold Press", 0, 3); };
  // Besides checking for zero, these two calls subscribe the probes, so the key events that follow
  // are counted from the start.
  ASSERT_EQ(0u, doubles());
  ASSERT_EQ(0u, holds());

  Advance(1000);
  Press(0);
  Advance(249);
  // 249 ms after the first press is just inside the limit. The double press uses up the first
  // press, so the press 100 ms later finds nothing armed and counts as a first one; the press 250
  // ms after that is already outside, which makes the limit exclusive.
  Press(0);
  EXPECT_EQ(1u, doubles()) << "second press within 250 ms";
  Advance(100);
  Press(0);
  EXPECT_EQ(1u, doubles()) << "a third press only arms again";
  Advance(250);
  Press(0);
  EXPECT_EQ(1u, doubles()) << "250 ms is too late";

  // Key 2 between two presses of key 1: measured from key 2's press.
  Advance(1000);
  Press(0);
  Advance(200);
  Press(1);
  Advance(200);
  // 400 ms have passed since key 1 was last pressed, but only 200 ms since key 2 was. The double
  // press still counts, so there is one press time shared by the keys, while being armed belongs
  // to the single key.
  Press(0);
  EXPECT_EQ(2u, doubles());
  EXPECT_EQ(0u, Events("Double Press", 1, 3)) << "key 2 was not armed before";

  // Hold: once after more than 1 s, measured from the last press of any key.
  Advance(1000);
  Key(0, true);
  // The hold is looked for on a tick, not when the time passes. At 999 ms a tick finds nothing;
  // the clock then reaches 1299 ms without a tick, and the press of key 2 starts the time again
  // before a hold is seen.
  Advance(999);
  RouterTick();
  EXPECT_EQ(0u, holds());
  Advance(300);
  Press(1);  // another key restarts the second
  Advance(800);
  RouterTick();
  EXPECT_EQ(0u, holds());
  // 800 + 201 = 1001 ms since key 2 was pressed, the first tick past the limit, although key 1 has
  // been down for 2300 ms. The release of key 2 in between has not ended the hold of key 1.
  Advance(201);
  RouterTick();
  EXPECT_EQ(1u, holds());
  Advance(3000);
  RouterTick();
  EXPECT_EQ(1u, holds()) << "once per press";
  // Releasing and pressing again arms a new hold. This one is released after 500 ms, so the tick
  // at 1500 ms must find nothing to report.
  Key(0, false);
  Key(0, true);
  Advance(500);
  Key(0, false);
  Advance(1000);
  RouterTick();
  EXPECT_EQ(1u, holds()) << "released before the second";
}

TEST_F(FrontPanel, KeysAreForwardedAndNewSubscribersGetCurrentValues) {
  Subscribe(mPanel.get(), F::M_SOFT_KEY + 4, Other());
  Press(4);
  ASSERT_EQ(2u, Other()->Received(F::M_SOFT_KEY + 4).size());
  EXPECT_EQ((tBytes{1}), Other()->Received(F::M_SOFT_KEY + 4)[0].mPayload);
  EXPECT_EQ((tBytes{0}), Other()->Received(F::M_SOFT_KEY + 4)[1].mPayload);
  // The last value sent was the release, so a late subscriber sees the key as up. The LED in the
  // next line was never set and still answers, with 0.
  EXPECT_EQ((tBytes{0}), SyncValue(mPanel.get(), F::M_SOFT_KEY + 4));
  EXPECT_EQ((tBytes{0}), SyncValue(mPanel.get(), F::M_LED_COLOUR + 2));

  // Empty key messages are dropped with a trace.
  mTraces.Clear();
  Send(mPanel.get(), F::M_SOFT_KEY + 4, {});
  Send(mPanel.get(), F::M_UP, {});
  EXPECT_EQ(2u, Other()->Received(F::M_SOFT_KEY + 4).size());
  EXPECT_GE(mTraces.Count("Unit Front Panel"), 2);

  // A poke of the key register reaches the subscriber through the switch object.
  const uint64_t keys = cFrontPanelDriver::REGISTERS + cFrontPanelDriver::KEY_STATES;
  // A set bit means the key is up. The first tick lets the switch object take in the state with
  // all keys up, so that the cleared bit on the second tick is a change and not the initial state.
  uint32_t up = 0xFFFF;
  ASSERT_EQ(4, pwrite(mModel->Memory().Descriptor(), &up, 4, off_t(keys)));
  RouterTick();
  // Clears bit 12 alone, giving 0xEFFF. That bit belongs to key 5, which is index 4 in the
  // methods, so the bits are not in the order of the key numbers.
  uint32_t down = 0xFFFF & ~0x1000u;  // key 5
  ASSERT_EQ(4, pwrite(mModel->Memory().Descriptor(), &down, 4, off_t(keys)));
  RouterTick();
  ASSERT_EQ(3u, Other()->Received(F::M_SOFT_KEY + 4).size());
  EXPECT_EQ((tBytes{1}), Other()->Received(F::M_SOFT_KEY + 4)[2].mPayload);
}

TEST_F(FrontPanel, LEDColourReachesTheLEDRegistersAtTheBrightness) {
  // Works on the driver that belongs to the panel, so the panel has to outlive it. It is an object
  // on the stack and is unregistered at the end of the test, before the scope destroys it.
  cFrontPanelBrightness brightness(nullptr, mPanel->GetFrontPanelDriver(), *mStorage);
  Send(mPanel.get(), F::M_LED_COLOUR + 0, {LED_YELLOW});
  // The LED has three registers 8 bytes apart, one for each colour part. Yellow leaves the first
  // at 0 and lights the other two at the full 255.
  const uint64_t led1 = cFrontPanelDriver::REGISTERS + cFrontPanelDriver::LEDS_32;
  EXPECT_EQ(0u, Reg32(led1));
  EXPECT_EQ(255u, Reg32(led1 + 8));
  EXPECT_EQ(255u, Reg32(led1 + 16));
  // No colour is sent again: the brightness alone rewrites the register, and a part that was at
  // 255 now reads 100.
  Send(&brightness, cFrontPanelBrightness::M_LED, {100, 0});
  EXPECT_EQ(100u, Reg32(led1 + 8));
  brightness.Unregister();
}

TEST_F(FrontPanel, ScreenSubscribersGetTheWholeScreenOnTheNextTick) {
  Subscribe(mPanel.get(), F::M_SCREEN_UPPER_HALF, Other());
  Subscribe(mPanel.get(), F::M_SCREEN, Other(), true);
  // Subscribing draws nothing by itself. The screen is owed until the next tick, so the two
  // subscriptions are served by one pass, upper half first.
  EXPECT_TRUE(Other()->Received().empty());
  RouterTick();
  std::vector<sRecordedMessage> stream = Other()->Received();
  ASSERT_EQ(2u, stream.size());
  EXPECT_EQ(F::M_SCREEN_UPPER_HALF, stream[0].mMethod);
  // A screen message starts with x, y, width and height in one byte each, followed by the pixels
  // at 3 bytes each: 4 + 160 * 64 * 3 = 30724 bytes for half of the 160 x 128 screen.
  EXPECT_EQ((tBytes{0, 0, 160, 64}), tBytes(stream[0].mPayload.begin(), stream[0].mPayload.begin() + 4));
  EXPECT_EQ(30724u, stream[0].mPayload.size());
  EXPECT_EQ(F::M_SCREEN, stream[1].mMethod);
  EXPECT_EQ((tBytes{0, 64, 160, 64}), tBytes(stream[1].mPayload.begin(), stream[1].mPayload.begin() + 4));
  RouterTick();
  EXPECT_EQ(2u, Other()->Received().size()) << "once";

  // The status LED's colour circle shows only on the diagnostics screen; the stream
  // and the LCD agree.
  tOwned<cRGBLEDDriverBrindel> led(new cRGBLEDDriverBrindel(mPanel.get()));
  led->SetRGBLED(255, 0, 0);
  Drain();
  EXPECT_EQ(2u, Other()->Received().size());
  Send(mPanel.get(), F::M_UP, {1});  // animation -> diagnostics
  EXPECT_EQ(F::SCREEN_DIAGNOSTICS, mPanel->GetScreen());
  // Counted after the change of screen, because the new screen is sent too and only the circle is
  // wanted below.
  const size_t before = Other()->Received().size();
  led->SetRGBLED(0, 0, 255);
  Drain();
  const auto circle = Other()->ReceivedSince(before);
  ASSERT_EQ(1u, circle.size());
  // A square of 20 x 20 from (70, 100), so its centre is (80, 110), the pixel compared on the LCD
  // and in the screen copy.
  EXPECT_EQ((tBytes{70, 100, 20, 20}), tBytes(circle[0].mPayload.begin(), circle[0].mPayload.begin() + 4));
  const std::vector<uint32_t> lcd = mModel->GetLCDImage();
  // The LCD image is stored row by row with 160 pixels each. The mask drops the top byte, so only
  // the colour is compared.
  EXPECT_EQ(0x0000FFu, lcd[110 * 160 + 80] & 0xFFFFFF);
  EXPECT_EQ(qRgb(0, 0, 255), mPanel->GetScreenCopy().pixel(80, 110));
  led.reset();
}

TEST_F(FrontPanel, HeartbeatOnLineTwelveEveryTwentyFifthTick) {
  // Collects the levels written to this one line in order, leaving out the other outputs, so its
  // size counts the changes and its last entry is the present level.
  auto line12 = [&] {
    std::vector<bool> levels;
    for (const auto& change : mGPIO.GetGPOHistory())
      if (change.first == HW_GPIO_12) levels.push_back(change.second);
    return levels;
  };
  // Start-up has run some ticks already: find the next change, then count from it.
  const size_t start = line12().size();
  // The phase is not known at this point, but a change must come within 25 ticks. Stopping right
  // at it puts the following rounds in step: 24 ticks with no change, then one on the 25th.
  for (int k = 0; k < 25 && line12().size() == start; ++k) RouterTick();
  ASSERT_EQ(start + 1, line12().size());
  for (int round = 0; round < 2; ++round) {
    const bool level = line12().back();
    RouterTick(24);
    EXPECT_EQ(start + 1 + size_t(round), line12().size());
    RouterTick();
    ASSERT_EQ(start + 2 + size_t(round), line12().size());
    EXPECT_EQ(!level, line12().back());
  }
}

TEST_F(FrontPanel, UpAndDownWalkTheScreens) {
  // The screens form a ring. Each started group of 16 inputs or zones gives one meter page, so a
  // 32 x 32 unit has two pages of each kind and a 16 x 16 unit one. The lists start one step below
  // the IP settings and end there again.
  const struct {
    UBYTE mInputs;
    UBYTE mZones;
    std::vector<std::string> mDown;  // from the IP settings
  } units[] = {
      {32, 32, {"diag", "anim", "vers", "in0", "in1", "zone0", "zone1", "ip"}},
      {16, 16, {"diag", "anim", "vers", "in0", "zone0", "ip"}},
  };
  auto where = [&] {
    switch (mPanel->GetScreen()) {
      case F::SCREEN_IP_SETTINGS: return std::string("ip");
      case F::SCREEN_DIAGNOSTICS: return std::string("diag");
      case F::SCREEN_ANIMATION: return std::string("anim");
      case F::SCREEN_VERSIONS: return std::string("vers");
      case F::SCREEN_METERS:
        return std::string(mPanel->IsZoneMeters() ? "zone" : "in") + std::to_string(mPanel->GetMeterPage());
      default: return std::string("?");
    }
  };
  for (const auto& u : units) {
    // The panel holds on to the configuration it was built with, so it must go before that object
    // is replaced. Restart then builds a new one on the new configuration.
    mPanel.reset();
    mConfiguration.reset(new cMixerConfiguration(u.mInputs, u.mZones));
    mConfiguration->SetZonesInUse(u.mZones);
    Restart();
    // A new panel starts on the animation. Two steps up lead over the diagnostics to the IP
    // settings, where the lists begin.
    Send(mPanel.get(), F::M_UP, {1});
    Send(mPanel.get(), F::M_UP, {1});
    ASSERT_EQ("ip", where());
    std::vector<std::string> visited;
    for (size_t k = 0; k < u.mDown.size(); ++k) {
      Send(mPanel.get(), F::M_DOWN, {1});
      // The release must not move the screen. If it did, each step would skip an entry and the
      // list would not match.
      Send(mPanel.get(), F::M_DOWN, {0});
      visited.push_back(where());
    }
    EXPECT_EQ(u.mDown, visited) << int(u.mInputs);
    // And back up the same way.
    std::vector<std::string> back;
    for (size_t k = 0; k < u.mDown.size(); ++k) {
      // The screen is noted before the step and put in front, so walking upwards yields a list in
      // downward order that can be compared with the same table row.
      back.insert(back.begin(), where());
      Send(mPanel.get(), F::M_UP, {1});
    }
    EXPECT_EQ(u.mDown, back) << int(u.mInputs);
  }
  // Up from the IP settings with 12 zones: zone meters page 0.
  mConfiguration->SetZonesInUse(12);
  while (mPanel->GetScreen() != F::SCREEN_IP_SETTINGS) Send(mPanel.get(), F::M_DOWN, {1});
  Send(mPanel.get(), F::M_UP, {1});
  EXPECT_EQ("zone0", where());
}

TEST_F(FrontPanel, MeterScreenLinksOneMeterPerSlotUpToTheConfiguredZones) {
  cRecordingObject repeater("Metering Repeater", 1100);
  // Zone pages link only the zones in use from the page's first one on: 20 in use from 16 gives 20
  // - 16 = 4. Input pages take no notice of the zone count, so 2 zones in use still leave 16
  // links. The subtitle of the first zone page stays 1-16 even with 10 zones.
  const struct {
    bool mZones;
    UBYTE mFirst;
    UBYTE mZonesInUse;
    int mLinks;
    const char* mSubtitle;
  } cases[] = {
      {true, 16, 20, 4, "Zone Meters (17-20)"},
      {true, 0, 10, 10, "Zone Meters (1-16)"},
      {true, 16, 32, 16, "Zone Meters (17-32)"},
      {false, 16, 2, 16, "Input Meters (17-32)"},
      {false, 0, 2, 16, "Input Meters (1-16)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mSubtitle);
    mConfiguration->SetZonesInUse(c.mZonesInUse);
    tOwned<cFrontPanelScreenMeters> meters(
        new cFrontPanelScreenMeters("Meters Under Test", mPanel.get(), *mConfiguration, c.mZones, c.mFirst));
    RunBuilder();
    // Slot s listens with its own method 256 + s to the channel base + first + s. For slot 3 of
    // the zone page from 16 that is 5064 + 16 + 3 = 5083 into 259.
    const VX_NET_DATA_SCALE base = c.mZones ? 5064 : 4104;
    for (int s = 0; s < 16; ++s)
      EXPECT_EQ(s < c.mLinks, Informs(&repeater, VX_NET_DATA_SCALE(base + c.mFirst + s), meters.get(),
                                      VX_NET_DATA_SCALE(256 + s)))
          << s;
    EXPECT_EQ(c.mSubtitle, meters->Subtitle().toStdString());
    // No value has arrived, so no bar has a height yet. This differs from a height of 0, which is
    // a drawn but unlit bar.
    for (int s = 0; s < 16; ++s) EXPECT_EQ(cFrontPanelScreenMeters::NOT_DRAWN, meters->GetMeterPixels(UBYTE(s)));
    // The object goes before the next case makes another of the same name, and the builder runs
    // again so that the next checks see only the links of their own case.
    meters.reset();
    RunBuilder();
  }
}

TEST_F(FrontPanel, MeterScreenRedrawsABarOnlyWhenItsHeightChanges) {
  mConfiguration->SetInputPairStereo(0, true);
  tOwned<cFrontPanelScreenMeters> meters(
      new cFrontPanelScreenMeters("Meters Under Test", mPanel.get(), *mConfiguration, false, 0));
  RunBuilder();
  // Slots are 9 pixels apart from x 12 on: 12, 21, 30, 39. The right channel of a stereo pair
  // moves 3 pixels closer to its partner, from 21 to 18; the slots after the pair keep their
  // places.
  EXPECT_EQ(12, meters->BarX(0));
  EXPECT_EQ(18, meters->BarX(1)) << "right of a stereo pair";
  EXPECT_EQ(30, meters->BarX(2));
  EXPECT_EQ(39, meters->BarX(3));
  Subscribe(mPanel.get(), F::M_SCREEN, Other());
  auto bars = [&] { return Other()->Received(F::M_SCREEN); };
  // Method 257 is slot 1. The bar is 5 wide and 80 high from y 20, so it covers the rows 20 to 99,
  // with the red end on top and the green one at the bottom.
  Send(meters.get(), 257, Word(0));  // 0 dB: full height
  ASSERT_EQ(1u, bars().size());
  const tBytes bar = bars()[0].mPayload;
  EXPECT_EQ((tBytes{18, 20, 5, 80}), tBytes(bar.begin(), bar.begin() + 4));
  EXPECT_EQ(80, meters->GetMeterPixels(1));
  EXPECT_EQ(QColor(Qt::green).rgb(), mPanel->GetScreenCopy().pixel(18, 99));
  EXPECT_EQ(QColor(Qt::red).rgb(), mPanel->GetScreenCopy().pixel(18, 20));
  const std::vector<uint32_t> lcd = mModel->GetLCDImage();
  EXPECT_EQ(QColor(Qt::green).rgb() & 0xFFFFFF, lcd[99 * 160 + 18] & 0xFFFFFF);
  // Only the first two bytes are the value. The height comes out at 80 again, so nothing is drawn
  // or sent.
  Send(meters.get(), 257, tBytes{0, 0, 9, 9});  // same height, more after the value
  EXPECT_EQ(1u, bars().size());
  // The value is signed and travels as its two's complement, 0xD000. It gives height 0, and the
  // bar is then repainted with its unlit colours, dark green at the bottom.
  Send(meters.get(), 257, Word(UWORD(SWORD(-12288))));
  ASSERT_EQ(2u, bars().size());
  EXPECT_EQ(0, meters->GetMeterPixels(1));
  EXPECT_EQ(QColor(Qt::darkGreen).rgb(), mPanel->GetScreenCopy().pixel(18, 99));
  // A value short of two bytes is dropped.
  mTraces.Clear();
  Send(meters.get(), 258, {0});
  EXPECT_EQ(2u, bars().size());
  EXPECT_EQ(cFrontPanelScreenMeters::NOT_DRAWN, meters->GetMeterPixels(2));
  EXPECT_TRUE(mTraces.Contains("message 0x102 dropped"));
  meters.reset();
  RunBuilder();
}

TEST_F(FrontPanel, MeterScreenObjectLivesOnlyWhileTheMetersShow) {
  // Asks the panel anew at each use. The panel destroys and remakes this object as screens change,
  // so a pointer kept from an earlier step could be stale.
  auto meters = [&] { return mPanel->GetScreenMeters(); };
  EXPECT_EQ(nullptr, meters());
  Send(mPanel.get(), F::M_DOWN, {1});  // animation -> versions
  EXPECT_EQ(nullptr, meters());
  Send(mPanel.get(), F::M_DOWN, {1});  // input meters 1-16
  ASSERT_NE(nullptr, meters());
  EXPECT_TRUE(Exists("Unit Front Panel Meters"));
  EXPECT_EQ("Input Meters (1-16)", meters()->Subtitle().toStdString());
  Send(mPanel.get(), F::M_DOWN, {1});
  Send(mPanel.get(), F::M_DOWN, {1});
  // Three steps from the first input page: second input page, zones 1-16, zones 17-32. The pointer
  // is not null again after each change of page, and the subtitle shows that the page is the new
  // one.
  Send(mPanel.get(), F::M_DOWN, {1});  // zone meters 17-32
  ASSERT_NE(nullptr, meters());
  EXPECT_EQ("Zone Meters (17-32)", meters()->Subtitle().toStdString());
  // A new configuration with the page still there makes the object again.
  mConfiguration->SetZonesInUse(24);
  // Changing the zone count alone does not reach the meter object, whose range is fixed when it is
  // made. This call makes the panel compare the page with the configuration, and the range shrinks
  // to 17-24.
  mPanel->NewMixerConfiguration();
  RunBuilder();
  ASSERT_NE(nullptr, meters());
  EXPECT_EQ("Zone Meters (17-24)", meters()->Subtitle().toStdString());
  // Without it the animation shows and the object is gone.
  mConfiguration->SetZonesInUse(12);
  mPanel->NewMixerConfiguration();
  // With 12 zones the page from 17 on has nothing to show, so the panel leaves it. The following
  // three steps up run from the animation over diagnostics and IP settings to zones 1-16.
  EXPECT_EQ(F::SCREEN_ANIMATION, mPanel->GetScreen());
  EXPECT_EQ(nullptr, meters());
  EXPECT_FALSE(Exists("Unit Front Panel Meters"));
  Send(mPanel.get(), F::M_UP, {1});
  Send(mPanel.get(), F::M_UP, {1});
  Send(mPanel.get(), F::M_UP, {1});  // zone meters 1-16
  ASSERT_NE(nullptr, meters());
  Send(mPanel.get(), F::M_DOWN, {1});  // IP settings
  EXPECT_EQ(F::SCREEN_IP_SETTINGS, mPanel->GetScreen());
  EXPECT_EQ(nullptr, meters());
  EXPECT_FALSE(Exists("Unit Front Panel Meters"));
}

// A scripted "Unit Scene Manager" answering the first header requests with "Scene n".
class FrontPanelSceneSelect : public FrontPanel {
protected:
  void SetUp() override {
    FrontPanel::SetUp();
    mManager.reset(new cRecordingObject("Unit Scene Manager", 13));
    mGetter.reset(new cVeltroSceneHeaderGetter("Test Scene Header Getter", "", false));
    RunBuilder();
    Drain();
    // Each round answers the newest request, and that answer brings the next one, which is why the
    // last entry is read and the router is drained at the end of a round. Scenes after these
    // twelve answers stay without a header.
    for (int n = 0; n < 12; ++n) {
      const auto requests = mManager->Received(cVeltroSceneHeaderGetter::METHOD_GET_HEADER);
      ASSERT_FALSE(requests.empty());
      // The scene number arrives with the high byte first: bytes 1 and 245 are 1 * 256 + 245 =
      // 501.
      const UWORD scene = UWORD(requests.back().mPayload[0] << 8 | requests.back().mPayload[1]);
      cSceneHeader header;
      header.SetName(("Scene " + std::to_string(scene)).c_str());
      cVIDurMessage message;
      header.CreateVIDurMessage(message);
      // The reply goes from the manager's handle to the getter's own handle, as an answer to its
      // request and not as a published value.
      Post(MakeMessage(LOCAL_CONNECTION_ID, mGetter->GetHandle(), mManager->GetHandle(), M_REPLY_OK,
                       tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength())));
      Drain();
    }
    Subscribe(mPanel.get(), F::M_SCREEN, Other());
  }
  // The switch holds pointers to the getter and the panel, so it goes first, and the base fixture
  // with the panel goes last.
  void TearDown() override {
    mSwitch.reset();
    mGetter.reset();
    mManager.reset();
    FrontPanel::TearDown();
  }
  void Make(UWORD first, UWORD last) {
    mSwitch.reset(new cFrontPanelSceneSelectSwitch("Scene Key", true, first, last, mPanel.get(), mGetter.get()));
    RunBuilder();
  }
  // Drains before counting, so that drawings still on their way are included. A count taken
  // without this could be too low and show up in a later check.
  size_t Draws() {
    Drain();
    return Other()->Received(F::M_SCREEN).size();
  }
  std::vector<std::string> Lines() {
    const auto lines = mSwitch->Lines();
    return {lines.mPrevious.toStdString(), lines.mCurrent.toStdString(), lines.mNext.toStdString()};
  }
  std::vector<tBytes> Recalls() {
    std::vector<tBytes> out;
    for (const auto& m : mManager->Received(4096)) out.push_back(m.mPayload);
    return out;
  }

  tOwned<cRecordingObject> mManager;
  tOwned<cVeltroSceneHeaderGetter> mGetter;
  tOwned<cFrontPanelSceneSelectSwitch> mSwitch;
};

TEST_F(FrontPanelSceneSelect, StepsThroughTheRangeAndRecallsTheSceneChosen) {
  Make(1, 10);
  EXPECT_TRUE(Informs(mManager.get(), 4096, mSwitch.get(), 4096));
  EXPECT_TRUE(Informs(mSwitch.get(), 4096, mManager.get(), 4096));
  EXPECT_TRUE(mSwitch->ScreenControl(true));
  // The press starts the choice and the release changes nothing, so a single drawing is counted
  // below. The line for the previous scene is empty because 1 is the first of the range.
  mSwitch->SwitchStateChanged(true);
  mSwitch->SwitchStateChanged(false);
  EXPECT_TRUE(mSwitch->IsSelecting());
  EXPECT_EQ((std::vector<std::string>{"", "Scene 1", "Scene 2"}), Lines());
  EXPECT_EQ(1u, Draws());
  mSwitch->UpSwitchStateChanged(true);
  EXPECT_EQ(1, mSwitch->GetSelection()) << "Up at the first scene";
  EXPECT_EQ(1u, Draws());
  // Six presses without releases in between, each moving one scene: 1 + 6 = 7. The names of both
  // neighbours show that the lines follow the cursor.
  for (int k = 0; k < 6; ++k) mSwitch->DownSwitchStateChanged(true);
  EXPECT_EQ(7, mSwitch->GetSelection());
  EXPECT_EQ((std::vector<std::string>{"Scene 6", "Scene 7", "Scene 8"}), Lines());
  // Select ends the choice, sends one recall and makes the chosen scene the current one. The
  // neighbours vanish from the lines, as these are shown only while choosing.
  EXPECT_FALSE(mSwitch->SelSwitchStateChanged(true));
  Drain();
  EXPECT_EQ((std::vector<tBytes>{Word(7)}), Recalls());
  EXPECT_FALSE(mSwitch->IsSelecting());
  EXPECT_EQ(7, mSwitch->GetCurrentScene());
  EXPECT_EQ((std::vector<std::string>{"", "Scene 7", ""}), Lines());
  EXPECT_TRUE(mSwitch->SelSwitchStateChanged(false)) << "a release gives the screen back";
  // Recalls made elsewhere: outside the range ignored, inside shown.
  Send(mSwitch.get(), 4096, Word(12));
  EXPECT_EQ(7, mSwitch->GetCurrentScene());
  // The recall outside the range has been dealt with by now, so the difference measured from here
  // belongs to the recall of scene 3 alone.
  const size_t draws = Draws();
  Send(mSwitch.get(), 4096, Word(3));
  EXPECT_EQ(3, mSwitch->GetCurrentScene());
  EXPECT_EQ(draws + 1, Draws());
  Send(mSwitch.get(), 4096, {3});  // short: dropped
  EXPECT_EQ(3, mSwitch->GetCurrentScene());
  // Select while showing selects again from where the cursor was.
  EXPECT_FALSE(mSwitch->SelSwitchStateChanged(true));
  EXPECT_TRUE(mSwitch->IsSelecting());
  EXPECT_EQ(7, mSwitch->GetSelection());
  // Without the screen nothing is drawn.
  mSwitch->ScreenControl(false);
  const size_t before = Draws();
  mSwitch->NewSceneHeader(3);
  mSwitch->DownSwitchStateChanged(true);
  Send(mSwitch.get(), 4096, Word(4));
  EXPECT_EQ(before, Draws());
  mSwitch->ScreenControl(true);
  mSwitch->NewSceneHeader(11);
  EXPECT_EQ(before, Draws()) << "outside the range";
  mSwitch->NewSceneHeader(5);
  EXPECT_EQ(before + 1, Draws());
}

TEST_F(FrontPanelSceneSelect, ScenesWithoutHeadersShowEmptyNames) {
  // The range runs to the largest 16-bit number, far beyond the scenes that have headers. 498 and
  // three steps make 501.
  Make(498, 65535);
  mSwitch->ScreenControl(true);
  mSwitch->SwitchStateChanged(true);
  for (int k = 0; k < 3; ++k) mSwitch->DownSwitchStateChanged(true);
  EXPECT_EQ(501, mSwitch->GetSelection());
  EXPECT_EQ((std::vector<std::string>{"", "", ""}), Lines());
  // A missing name does not block the recall, because it is sent by number.
  EXPECT_FALSE(mSwitch->SelSwitchStateChanged(true));
  Drain();
  EXPECT_EQ((std::vector<tBytes>{Word(501)}), Recalls());
}

TEST_F(FrontPanelSceneSelect, PanelKeyTakesTheScreenAndSelectRecalls) {
  ASSERT_NE(nullptr, mPanel->GetSceneHeaderGetter());
  EXPECT_TRUE(Exists("Front Panel Scene Header Getter"));
  // The pairs are byte offset and value in the setting. The range starts at the 2 in byte 4, so
  // one step down and Select recall scene 3.
  mPanel->NewSetting(F::PRESS, 0, Setting({{0, cSoftControlSetting::SCENE_SELECT}, {4, 2}, {6, 9}}));
  RunBuilder();
  // The cast shows that the setting made the right kind of control. The panel keeps ownership, so
  // the pointer is good only until this key gets another setting.
  auto* control = dynamic_cast<cFrontPanelSceneSelectSwitch*>(mPanel->GetControl(F::PRESS, 0));
  ASSERT_NE(nullptr, control);
  EXPECT_TRUE(Informs(mManager.get(), 4096, control, 4096));
  Key(0, true);
  EXPECT_EQ(0, mPanel->GetScreenOwner());
  EXPECT_TRUE(control->IsSelecting());
  Key(0, false);
  Send(mPanel.get(), F::M_DOWN, {1});
  Send(mPanel.get(), F::M_DOWN, {0});
  Send(mPanel.get(), F::M_SELECT, {1});
  Send(mPanel.get(), F::M_SELECT, {0});
  Drain();
  EXPECT_EQ((std::vector<tBytes>{Word(3)}), Recalls());
  EXPECT_EQ(0, mPanel->GetScreenOwner()) << "the control keeps the screen";
  // The key again hands the screen back to the animation.
  Key(0, true);
  EXPECT_EQ(int(F::NO_OWNER), mPanel->GetScreenOwner());
  EXPECT_EQ(F::SCREEN_ANIMATION, mPanel->GetScreen());
}

TEST_F(FrontPanel, LevelScreenControlLinksNamesColoursAndMetersByFunction) {
  typedef cFrontPanelLevelSoftControl L;
  cRecordingObject inputs("Input Channel Name Colour Manager", 128);
  cRecordingObject zones("Zone Channel Name Colour Manager", 128);
  cRecordingObject groups("Group Channel Name Colour Manager", 128);
  cRecordingObject meters("Metering Repeater", 1100);
  cRecordingObject rooms("Room Combiner", 1024);
  // Pairs count from 0 and cover two channels each: zone pair 1 is zones 2 and 3, input pair 0 is
  // inputs 0 and 1. These are the channels for which a right meter is expected below.
  mConfiguration->SetZonePairStereo(1, true);
  mConfiguration->SetInputPairStereo(0, true);
  struct sLink {
    cNetObject* mSource;
    VX_NET_DATA_SCALE mParameter;
    VX_NET_DATA_SCALE mOwn;
  };
  // The function number decides who supplies names, colours and meters, and mA and mB are the
  // channels from 0. Zone 2 with function 25 takes its name from 4096 + 2 and its colour from 4160
  // + 2. A mono channel has no right meter, groups have no meters, and the functions with two
  // channels fill the second name and colour instead of the meters.
  const struct {
    int mFunction;
    UBYTE mA, mB;
    std::vector<sLink> mLinks;
    std::vector<sLink> mAbsent;
  } cases[] = {
      {25, 2, 0, {{&zones, 4098, L::NAME_1}, {&zones, 4162, L::COLOUR_1}, {&meters, 5130, L::METER_LEFT},
                  {&meters, 5131, L::METER_RIGHT}}, {}},
      {13, 4, 0, {{&zones, 4100, L::NAME_1}, {&zones, 4164, L::COLOUR_1}, {&meters, 5132, L::METER_LEFT}},
       {{&meters, 5133, L::METER_RIGHT}}},
      {24, 0, 0, {{&inputs, 4096, L::NAME_1}, {&inputs, 4160, L::COLOUR_1}, {&meters, 4680, L::METER_LEFT},
                  {&meters, 4681, L::METER_RIGHT}}, {}},
      {12, 5, 0, {{&inputs, 4101, L::NAME_1}, {&meters, 4685, L::METER_LEFT}}, {{&meters, 4686, L::METER_RIGHT}}},
      {26, 5, 0, {{&groups, 4101, L::NAME_1}, {&groups, 4133, L::COLOUR_1}}, {{&meters, 4685, L::METER_LEFT}}},
      {27, 1, 3, {{&inputs, 4097, L::NAME_1}, {&inputs, 4161, L::COLOUR_1}, {&zones, 4099, L::NAME_2},
                  {&zones, 4163, L::COLOUR_2}}, {{&meters, 4681, L::METER_LEFT}}},
      {20, 1, 6, {{&zones, 4097, L::NAME_1}, {&zones, 4161, L::COLOUR_1}, {&zones, 4102, L::NAME_2},
                  {&zones, 4166, L::COLOUR_2}}, {}},
      {35, 2, 0, {{&rooms, 4163, L::NAME_1}, {&rooms, 4179, L::COLOUR_1}, {&rooms, 4131, L::METER_LEFT},
                  {&rooms, 4147, L::METER_RIGHT}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mFunction);
    tOwned<L> control(new L("Level Under Test", true, ULONG(c.mFunction), c.mA, c.mB, 0x4400, 0x8A00, true,
                            mPanel.get(), 0, *mConfiguration));
    RunBuilder();
    EXPECT_EQ(7, int(control->GetNumberOfParameters()));
    for (const sLink& link : c.mLinks)
      EXPECT_TRUE(Informs(link.mSource, link.mParameter, control.get(), link.mOwn)) << link.mParameter;
    for (const sLink& link : c.mAbsent)
      EXPECT_FALSE(Informs(link.mSource, link.mParameter, control.get(), link.mOwn)) << link.mParameter;
    control.reset();
    RunBuilder();
  }
  mTraces.Clear();
  // A function that is no level function still gives an object, with a trace in place of links, so
  // a wrong setting does not stop the panel.
  tOwned<L> unknown(new L("Level Under Test", true, cSoftControlSetting::PAGING, 1, 0, 0x4400, 0x8A00, true,
                          mPanel.get(), 0, *mConfiguration));
  EXPECT_TRUE(mTraces.Contains("Unknown mLevelFunctionType = 21"));
  unknown.reset();
  RunBuilder();
}

TEST_F(FrontPanel, LevelScreenShowsTheChannelAndFollowsUpDownAndMeters) {
  typedef cFrontPanelLevelSoftControl L;
  mPanel->NewSetting(F::PRESS, 0, Level(cSoftControlSetting::ZONE_LEVEL, 0, 0, 0x4400, 0x8A00, true));
  RunBuilder();
  auto* control = dynamic_cast<L*>(mPanel->GetControl(F::PRESS, 0));
  ASSERT_NE(nullptr, control);
  EXPECT_TRUE(Exists("Unit Front Panel Soft Switch Press 01 - Type = 25"));
  Subscribe(mPanel.get(), F::M_SCREEN, Other());
  Subscribe(mPanel.get(), F::M_SCREEN_UPPER_HALF, Other());
  auto heard = [&] { return Other()->Received(); };
  // A colour before the screen is taken draws nothing, and shows once it is.
  Send(control, L::COLOUR_1, {1});
  Send(control, L::METER_LEFT, Word(0));
  EXPECT_TRUE(heard().empty());
  Key(0, true);
  Key(0, false);
  EXPECT_EQ(0, mPanel->GetScreenOwner());
  ASSERT_EQ(3u, heard().size()) << "whole screen in two halves, then the level bar";
  EXPECT_EQ(F::M_SCREEN_UPPER_HALF, heard()[0].mMethod);
  const tBytes levelBar = heard()[2].mPayload;
  EXPECT_EQ((tBytes{132, 20, 5, 80}), tBytes(levelBar.begin(), levelBar.begin() + 4));
  EXPECT_EQ(QColor(Qt::red).rgb(), mPanel->GetScreenCopy().pixel(1, 64)) << "outer frame in colour 1";
  // Up from off: the lowest level, then 256 per press; each change redraws the bar.
  Send(mPanel.get(), F::M_UP, {1});
  Send(mPanel.get(), F::M_UP, {0});
  // Off counts as below the range, so the first step up lands on the lowest level itself and the
  // second adds 256: 0x4400, then 0x4500. With the three messages from taking the screen, the two
  // bars make five.
  EXPECT_EQ(0x4400, control->GetLevel());
  Send(mPanel.get(), F::M_UP, {1});
  Send(mPanel.get(), F::M_UP, {0});
  EXPECT_EQ(0x4500, control->GetLevel());
  EXPECT_EQ(5u, heard().size());
  // Meters while owning: left at x 140, right at 148; short ones dropped.
  Send(control, L::METER_LEFT, Word(0));
  Send(control, L::METER_RIGHT, Word(0));
  ASSERT_EQ(7u, heard().size());
  EXPECT_EQ(140, heard()[5].mPayload[0]);
  EXPECT_EQ(148, heard()[6].mPayload[0]);
  mTraces.Clear();
  Send(control, L::METER_LEFT, {1});
  EXPECT_EQ(7u, heard().size());
  EXPECT_TRUE(mTraces.Contains("message 0x1005 dropped"));
  // A name without a terminator: 16 bytes kept, terminated.
  Send(control, L::NAME_1, tBytes(40, 'N'));
  EXPECT_EQ(std::string(16, 'N'), control->GetChannelName1());
  Send(control, L::NAME_2, tBytes{'H', 'a', 'l', 'l', 0, 'j'});
  EXPECT_STREQ("Hall", control->GetChannelName2());
  Send(control, L::NAME_2, {});
  EXPECT_STREQ("", control->GetChannelName2());
  // Select gives the screen back to the animation.
  Send(mPanel.get(), F::M_SELECT, {1});
  EXPECT_EQ(int(F::NO_OWNER), mPanel->GetScreenOwner());
  EXPECT_EQ(F::SCREEN_ANIMATION, mPanel->GetScreen());
  EXPECT_FALSE(control->HasScreen());
  // After the screen is given back, meter and colour messages must not reach it, or they would
  // paint over the animation.
  const size_t before = heard().size();
  Send(control, L::METER_LEFT, Word(0));
  Send(control, L::COLOUR_1, {2});
  EXPECT_EQ(before, heard().size());
}

typedef cFrontPanelSourceSelectSoftControl SS;

// Builds the setting by byte offset. The two levels are 16 bits with the low byte first, so 0x8A00
// is stored as 00 8A. The highest level lies before the lowest in the setting, the other way round
// from the parameters.
inline cUnitSoftControlSetting SourceKey(int function, int zone, UWORD lowest, UWORD highest, bool off) {
  return Setting({{0, function},
                  {4, zone},
                  {6, highest & 0xFF},
                  {7, highest >> 8},
                  {8, lowest & 0xFF},
                  {9, lowest >> 8},
                  {10, off ? 1 : 0}});
}

TEST_F(FrontPanel, SourceSelectLevelStepsStayInRangeAndGoOffAtTheLowest) {
  const UWORD L = 0x4400, H = 0x8A00;
  // A step is 256 and the result is kept inside L to H. With off allowed, reaching L means 0, and
  // stepping up from 0 starts at L, giving L + 256; without off, L is the floor. A step at the end
  // of the range sends the same value again. Holding adds 76 per tick: 0x6100, 0x614C, 0x6198.
  const struct {
    bool mOff;
    UWORD mStart;
    std::string mKeys;  // U up, D down (press and release), t an action tick while held
    std::vector<UWORD> mSent;
  } cases[] = {
      {true, 0, "U", {L + 256}},
      {true, L + 256, "DD", {0, 0}},
      {true, L + 100, "D", {0}},
      {false, L + 256, "DD", {L, L}},
      {false, 0, "D", {L}},
      {true, H - 100, "UU", {H, H}},
      {true, 0x6000, "u", {0x6100}},
      {true, 0x6000, "utt", {0x6100, 0x614C, 0x6198}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mKeys + (c.mOff ? " off" : ""));
    tOwned<SS> control(new SS("Source Key", true, cSoftControlSetting::ZONE_CONTROL_SOURCE, 0, L, H, c.mOff,
                              mPanel.get(), false));
    RunBuilder();
    // Each case needs an empty record, because the whole list of sent levels is compared with its
    // own row.
    RenewProbes();
    Subscribe(control.get(), SS::LEVEL, Other());
    Send(control.get(), SS::LEVEL, Word(c.mStart));
    for (char k : c.mKeys) {
      if (k == 'U' || k == 'u') control->UpSwitchStateChanged(true);
      if (k == 'D') control->DownSwitchStateChanged(true);
      if (k == 't') RouterTick();
      if (k == 'U') control->UpSwitchStateChanged(false);
      if (k == 'D') control->DownSwitchStateChanged(false);
      Drain();
    }
    // Releases the key for the rows that left it down. The ticks after it would add more levels to
    // the list if the repetition went on after the release.
    control->UpSwitchStateChanged(false);
    RouterTick(3);
    std::vector<UWORD> sent;
    for (const auto& m : Other()->Received(SS::LEVEL)) sent.push_back(UWORD(m.mPayload[0] << 8 | m.mPayload[1]));
    EXPECT_EQ(c.mSent, sent);
    control.reset();
    RunBuilder();
  }
}

TEST_F(FrontPanel, SourceSelectLinksItsSelectorAndKeepsTwentySources) {
  cRecordingObject selector("Source Select Controller 03", 90);
  cRecordingObject meters("Metering Repeater", 1100);
  cRecordingObject mixer("Mixer", 24900);
  cRecordingObject zones("Zone Channel Name Colour Manager", 128);
  cRecordingObject rooms("Room Combiner", 1024);
  tOwned<SS> control(new SS("Source Key", true, cSoftControlSetting::ZONE_CONTROL_SOURCE, 2, 0x4400, 0x8A00, true,
                            mPanel.get(), true));
  RunBuilder();
  // 20 names and 20 colours, plus count, selected source, zone name, zone colour, level and two
  // meters: 47. The number is fixed, however many sources are linked later.
  EXPECT_EQ(47, int(control->GetNumberOfParameters()));
  EXPECT_TRUE(Informs(&selector, 4159, control.get(), SS::NUMBER_OF_SOURCES));
  EXPECT_TRUE(Informs(&meters, 5130, control.get(), SS::METER_LEFT));
  EXPECT_TRUE(Informs(&meters, 5131, control.get(), SS::METER_RIGHT));
  EXPECT_TRUE(Informs(&mixer, 28930, control.get(), SS::LEVEL));
  EXPECT_TRUE(Informs(control.get(), SS::LEVEL, &mixer, 28930));
  // The name and colour links depend on this count, so they are made only after it arrives and the
  // builder has run. Four sources link 4117 to 4120 for the names; 4121 must stay free.
  Send(control.get(), SS::NUMBER_OF_SOURCES, {4});
  RunBuilder();
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Informs(&selector, VX_NET_DATA_SCALE(4117 + i), control.get(), VX_NET_DATA_SCALE(SS::SOURCE_NAME + i)));
    EXPECT_TRUE(Informs(&selector, VX_NET_DATA_SCALE(4137 + i), control.get(), VX_NET_DATA_SCALE(SS::SOURCE_COLOUR + i)));
  }
  EXPECT_FALSE(Informs(&selector, 4121, control.get(), SS::SOURCE_NAME + 4));
  EXPECT_TRUE(Informs(&selector, 4160, control.get(), SS::SELECTED_SOURCE));
  EXPECT_TRUE(Informs(control.get(), SS::SELECTED_SOURCE, &selector, 4160));
  EXPECT_TRUE(Informs(&zones, 4098, control.get(), SS::ZONE_NAME));
  EXPECT_TRUE(Informs(&zones, 4162, control.get(), SS::ZONE_COLOUR));
  // A client writing 200 sources and source 50: 20 kept, nothing linked past 4137, an
  // empty name shown.
  Send(control.get(), SS::NUMBER_OF_SOURCES, {200});
  RunBuilder();
  EXPECT_EQ(20, control->GetNumberOfSources());
  EXPECT_TRUE(Informs(&selector, 4136, control.get(), SS::SOURCE_NAME + 19));
  EXPECT_TRUE(Informs(&selector, 4156, control.get(), SS::SOURCE_COLOUR + 19));
  EXPECT_FALSE(Informs(&selector, 4157, control.get(), SS::METER_LEFT));
  EXPECT_FALSE(Informs(&selector, 4158, control.get(), SS::METER_RIGHT));
  control->ScreenControl(true);
  Send(control.get(), SS::SELECTED_SOURCE, {50});
  // The selected source is kept as it was received, but the browse position is limited to the last
  // source, 20 - 1 = 19. An index outside the names must give an empty string and not read past
  // them.
  EXPECT_EQ(50, control->GetCurrentSource());
  EXPECT_EQ(19, control->GetBrowseSource());
  EXPECT_TRUE(control->SourceName(50).isEmpty());
  control->SwitchStateChanged(true);
  EXPECT_FALSE(control->SelSwitchStateChanged(true));
  control->DownSwitchStateChanged(true);
  EXPECT_EQ(19, control->GetBrowseSource());
  // Names: 16 bytes kept, terminated.
  Send(control.get(), SS::ZONE_NAME, tBytes(40, 'Z'));
  EXPECT_EQ(std::string(16, 'Z'), control->GetZoneName());
  Send(control.get(), SS::SOURCE_NAME + 3, tBytes(40, 'S'));
  EXPECT_EQ(std::string(16, 'S'), control->SourceName(3).toStdString());
  control.reset();
  RunBuilder();

  // A room: names of room 2 from 4265 on.
  control.reset(new SS("Room Key", true, cSoftControlSetting::ROOM_CONTROL_SOURCE, 2, 0x4400, 0x8A00, true,
                       mPanel.get(), false));
  RunBuilder();
  EXPECT_TRUE(Informs(&rooms, 4195, control.get(), SS::NUMBER_OF_SOURCES));
  EXPECT_TRUE(Informs(&rooms, 4131, control.get(), SS::METER_LEFT));
  EXPECT_TRUE(Informs(&rooms, 4147, control.get(), SS::METER_RIGHT));
  EXPECT_TRUE(Informs(&rooms, 4115, control.get(), SS::LEVEL));
  EXPECT_TRUE(Informs(control.get(), SS::LEVEL, &rooms, 4115));
  Send(control.get(), SS::NUMBER_OF_SOURCES, {3});
  RunBuilder();
  // The links run on from the room's first entry: the third source has its name at 4265 + 2 =
  // 4267.
  EXPECT_TRUE(Informs(&rooms, 4265, control.get(), SS::SOURCE_NAME));
  EXPECT_TRUE(Informs(&rooms, 4267, control.get(), SS::SOURCE_NAME + 2));
  EXPECT_TRUE(Informs(&rooms, 4585, control.get(), SS::SOURCE_COLOUR));
  EXPECT_TRUE(Informs(control.get(), SS::SELECTED_SOURCE, &rooms, 4867));
  EXPECT_TRUE(Informs(&rooms, 4163, control.get(), SS::ZONE_NAME));
  EXPECT_TRUE(Informs(&rooms, 4179, control.get(), SS::ZONE_COLOUR));
  control.reset();
  RunBuilder();
}

TEST_F(FrontPanel, SourceSelectKeyBrowsesAndSelectsOnTheScreen) {
  cRecordingObject selector("Source Select Controller 01", 90);
  mPanel->NewSetting(F::PRESS, 1, SourceKey(cSoftControlSetting::ZONE_CONTROL_SOURCE, 40, 0x4400, 0x8A00, true));
  EXPECT_EQ(nullptr, mPanel->GetControl(F::PRESS, 1)) << "zone beyond those in use";
  mPanel->NewSetting(F::PRESS, 0, SourceKey(cSoftControlSetting::ZONE_CONTROL_SOURCE, 0, 0x4400, 0x8A00, true));
  RunBuilder();
  auto* control = dynamic_cast<SS*>(mPanel->GetControl(F::PRESS, 0));
  ASSERT_NE(nullptr, control);
  // The recording selector sends nothing by itself, so the test supplies the count and the
  // selected source. The builder then links the four sources.
  Send(control, SS::NUMBER_OF_SOURCES, {4});
  Send(control, SS::SELECTED_SOURCE, {0});
  RunBuilder();
  Subscribe(mPanel.get(), F::M_SCREEN, Other());
  auto draws = [&] { return Other()->Received(F::M_SCREEN).size(); };
  auto key = [&](VX_NET_DATA_SCALE method) {
    Send(mPanel.get(), method, {1});
    Send(mPanel.get(), method, {0});
  };
  Key(0, true);
  Key(0, false);
  EXPECT_EQ(0, mPanel->GetScreenOwner());
  EXPECT_TRUE(control->HasScreen());
  // Only M_SCREEN is subscribed, so the upper half of the new screen is not in this count: one
  // message is the lower half and the other the bar.
  EXPECT_EQ(2u, draws()) << "selected screen and level bar";
  key(F::M_SELECT);
  EXPECT_TRUE(control->IsSelecting());
  key(F::M_UP);
  EXPECT_EQ(0, control->GetBrowseSource()) << "Up at the first";
  key(F::M_DOWN);
  key(F::M_DOWN);
  // Taken after the steps, which draw too. A meter value must not add to it, as the bars have no
  // place on the browsing screen.
  const size_t browsing = draws();
  Send(control, SS::METER_LEFT, Word(0));
  EXPECT_EQ(browsing, draws()) << "no meters while browsing";
  key(F::M_SELECT);
  EXPECT_FALSE(control->IsSelecting());
  // From source 0 two steps down lead to 2. Browsing alone sent nothing that counts as a choice;
  // Select sends the source to the selector and ends the browsing.
  EXPECT_EQ(2, control->GetCurrentSource());
  ASSERT_FALSE(selector.Received(4160).empty());
  EXPECT_EQ(Bytes({2}), selector.Received(4160).back().mPayload);
  EXPECT_EQ(0, mPanel->GetScreenOwner()) << "Select keeps the screen";
  key(F::M_SELECT);
  for (int k = 0; k < 5; ++k) key(F::M_DOWN);
  // Browsing starts again from source 2, and five steps stop at 4 - 1 = 3 instead of wrapping
  // round to the first.
  EXPECT_EQ(3, control->GetBrowseSource()) << "Down at the last";
  // No sources: browsing shows "No Sources" and Up and Down do nothing.
  Send(control, SS::NUMBER_OF_SOURCES, {0});
  // The position falls back to 0 when the sources vanish, so it does not become 0 - 1. Select
  // still sends a 0 to the selector.
  EXPECT_EQ(0, control->GetBrowseSource());
  key(F::M_DOWN);
  EXPECT_EQ(0, control->GetBrowseSource());
  key(F::M_SELECT);
  EXPECT_EQ(Bytes({0}), selector.Received(4160).back().mPayload);
  // The key again gives the screen back.
  Key(0, true);
  EXPECT_EQ(int(F::NO_OWNER), mPanel->GetScreenOwner());
  EXPECT_FALSE(control->HasScreen());
}

}  // namespace
