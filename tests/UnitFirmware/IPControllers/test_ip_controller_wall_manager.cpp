// A wall-controller slot (KP6, KP8, KP1, KP4): its stored per-layer settings, the soft
// controls of the current layer, layers, paired rotary functions, statuses, screens and
// the brightness, dimming and identify counters, with the real mixers behind its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "IPControllers/IPCtlrLCDScreenManager.h"
#include "IPControllers/IPCtlrManager.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "IPControllers/IPCtlrSoftCCSettingManager.h"
#include "NonVolatileStorage.h"
#include "Scenes/VeltroSceneHeaderGetter.h"
#include "SoftSwitchControl.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

typedef cSoftControlSetting S;
typedef cIPCtlrManager W;
typedef cIPCtlrContinuousControllerSetting CC;

tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
tBytes Packed(const CC& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
cUnitSoftControlSetting UnusedLabel(const char* label) {
  cSoftControlSetting setting;
  setting.SetUnused(label);
  return setting;
}
CC Controller(UBYTE function, UBYTE channel = 0, UBYTE second = 0, UWORD minimum = 0, UWORD maximum = 0xFFFF) {
  return CC(function, channel, second, minimum, maximum, false, 0, false, false, false, "");
}
tBytes Word3(UWORD v) {
  const UBYTE h = UBYTE(v >> 8), l = UBYTE(v);
  return {h, l, h, l, h, l};
}

// Methods of the KP6 and KP4 blocks.
const VX_NET_DATA_SCALE KP6_KEYS = 4106, KP6_LEDS = 4125, KP6_PRESS = 4192, KP6_LED_SETTINGS = 4420,
                        KP6_CONTROLLERS = 4534, KP6_LATCHING = 4150;
const VX_NET_DATA_SCALE KP4_PRESS = 4114, KP4_LED_SETTINGS = 4122;

class cWallManagerTest : public cMixersFixture {
protected:
  cWallManagerTest() : cMixersFixture(true) {}
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    RunBuilder();
  }
  void TearDown() override {
    mSlot.reset();
    cMixersFixture::TearDown();
  }
  W* Make(eIPControllerManagerType type) {
    mSlot.reset();
    mFirst = mStorage->GetNextFreeAddress();
    const char* names[] = {"KP6 Manager 01", "KP8 Manager 01", "KP1 Manager 01", "", "KP4 Manager 01"};
    mSlot.reset(new W(nullptr, names[type], type, 0, *mStorage, nIPCtlrLayout::ParameterCount(type), *mConfiguration,
                      500, nullptr));
    RunBuilder();
    return mSlot.get();
  }
  void RestartAs(eIPControllerManagerType type) {
    mSlot.reset();
    Restart();
    RunBuilder();
    Make(type);
  }
  void Tick(int count = 1) {
    {
      cSyscallLocker lock;
      for (int k = 0; k < count; ++k) mSlot->ActionTick();
    }
    Drain();
  }
  // The slot's own stored bytes: its start sentinel, found after the slot base's target;
  // the storage places every allocation on 8 bytes.
  UBYTE* Stored(int offset) const {
    for (UBYTE* at = mFirst + 24; at < mFirst + 64; ++at)
      if ((at - mStorage->GetStartAddress()) % 8 == 0 && cNonVolatileStorageManager::ReadSentinel(at) == 0x826D)
        return at + offset;
    ADD_FAILURE() << "no start sentinel";
    return mFirst;
  }

  UBYTE* mFirst = nullptr;
  tOwned<W> mSlot;
};

TEST_F(cWallManagerTest, StorageLayoutIsFrozenAndPersists) {
  Make(IPCTLR_KP6);
  EXPECT_STREQ(mSlot->GetLabel(), "KP6 - 1");
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 9);
  EXPECT_EQ(mSlot->GetCurrentLayer(), 0);
  EXPECT_EQ(mSlot->GetPressSetting(5, 18).GetFunction(), ULONG(S::UNUSED));
  EXPECT_EQ(mSlot->GetControllerSetting(5, 11), CC());

  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {4});
  Send(mSlot.get(), W::PARAMETER_AUTOMATIC_DIMMING, {1});
  Send(mSlot.get(), W::PARAMETER_KEY_DISABLED, {1});
  // Layer 1 key 2 press and release, layer 0 LED 3, layer 0 controller 3.
  Send(mSlot.get(), KP6_PRESS + 19 + 2, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(mSlot.get(), 4306 + 19 + 2, Packed(Mute(S::INPUT_MUTE, 4, 0, S::MUTE_OFF)));
  Send(mSlot.get(), KP6_LED_SETTINGS + 3, Packed(Paging(2, {1})));
  Send(mSlot.get(), KP6_CONTROLLERS + 3, Packed(Controller(1, 7)));

  const int layer = 12 * 22 + 19 * 160 + 19 * 80;
  const int keys = 12 * 22;
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(Stored(0)), 0x826D);
  EXPECT_EQ(*Stored(8), 4);
  EXPECT_EQ(*Stored(9), 1);
  EXPECT_EQ(*Stored(10), 1);
  UBYTE record[S::RECORD_SIZE];
  Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE).ToRecord(record);
  EXPECT_EQ(0, std::memcmp(Stored(16 + layer + keys + 2 * 160), record, S::RECORD_SIZE));
  Mute(S::INPUT_MUTE, 4, 0, S::MUTE_OFF).ToRecord(record);
  EXPECT_EQ(0, std::memcmp(Stored(16 + layer + keys + 2 * 160 + 80), record, S::RECORD_SIZE));
  Paging(2, {1}).ToRecord(record);
  EXPECT_EQ(0, std::memcmp(Stored(16 + keys + 19 * 160 + 3 * 80), record, S::RECORD_SIZE));
  UBYTE cc[CC::RECORD_SIZE];
  Controller(1, 7).ToRecord(cc);
  EXPECT_EQ(0, std::memcmp(Stored(16 + 3 * 22), cc, CC::RECORD_SIZE));
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(Stored(16 + 6 * layer)), 0x7CA3);

  RestartAs(IPCTLR_KP6);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 4);
  EXPECT_TRUE(mSlot->IsAutomaticDimming());
  EXPECT_TRUE(mSlot->IsKeyDisabled());
  EXPECT_EQ(mSlot->GetReleaseSetting(1, 2), Mute(S::INPUT_MUTE, 4, 0, S::MUTE_OFF));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 3), Controller(1, 7));

  // A record of function 0 comes back unused; wrong sentinels bring back every default.
  std::memset(Stored(16 + layer + keys + 2 * 160), 0, S::RECORD_SIZE);
  RestartAs(IPCTLR_KP6);
  EXPECT_EQ(mSlot->GetPressSetting(1, 2).GetFunction(), ULONG(S::UNUSED));
  EXPECT_EQ(mSlot->GetReleaseSetting(1, 2), Mute(S::INPUT_MUTE, 4, 0, S::MUTE_OFF));
  cNonVolatileStorageManager::WriteSentinel(Stored(0), 0x1234);
  RestartAs(IPCTLR_KP6);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 9);
  EXPECT_FALSE(mSlot->IsKeyDisabled());
  EXPECT_EQ(mSlot->GetReleaseSetting(1, 2).GetFunction(), ULONG(S::UNUSED));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 3), CC());
}

TEST_F(cWallManagerTest, SubObjectsAreNamedFromTheLabel) {
  Make(IPCTLR_KP8);
  EXPECT_TRUE(Exists("KP8 - 1 LCD Screen Manager 08"));
  EXPECT_FALSE(Exists("KP8 - 1 LCD Screen Manager 09"));
  EXPECT_TRUE(Exists("KP8 - 1 Continuous Controller Manager 08"));
  EXPECT_EQ(mSlot->GetShiftedControl(0), nullptr);  // no push switches
  Make(IPCTLR_KP6);
  EXPECT_EQ(mSlot->GetShiftedControl(2), mSlot->GetSettingManager(8));
  EXPECT_EQ(mSlot->GetNonShiftedControl(8), mSlot->GetSettingManager(2));
  EXPECT_EQ(mSlot->GetNonShiftedControl(2), nullptr);
  Send(mSlot.get(), KP6_PRESS + 4, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  RunBuilder();
  EXPECT_TRUE(Exists("KP6 - 1 Soft Switch Press 05 - Type = 01"));
}

// A key of the current layer drives "Mixer"; a setting of another layer acts only once
// that layer is selected; a layer the model lacks is refused.
TEST_F(cWallManagerTest, KeysActThroughTheCurrentLayer) {
  Make(IPCTLR_KP6);
  Send(mSlot.get(), KP6_PRESS + 2 * 19 + 0, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  RunBuilder();
  EXPECT_EQ(mSlot->GetPressObject(0), nullptr);
  Send(Mixer(), 0x7083, {0});
  Subscribe(Mixer(), 0x7083);
  Send(mSlot.get(), KP6_KEYS, {1});
  EXPECT_TRUE(Received(0x7083).empty());

  Subscribe(mSlot.get(), W::PARAMETER_LAYER, Other());
  Send(mSlot.get(), W::PARAMETER_LAYER, {2});
  RunBuilder();
  EXPECT_EQ(mSlot->GetCurrentLayer(), 2);
  EXPECT_EQ(Other()->Received(W::PARAMETER_LAYER).back().mPayload, tBytes{2});
  ASSERT_TRUE(Exists("KP6 - 1 Soft Switch Press 01 - Type = 01"));
  Subscribe(mSlot.get(), KP6_KEYS, Other());
  Send(mSlot.get(), KP6_KEYS, {1});
  Send(mSlot.get(), KP6_KEYS, {0});
  ASSERT_FALSE(Received(0x7083).empty());
  EXPECT_EQ(Received(0x7083).back().mPayload, tBytes{1});
  EXPECT_EQ(Other()->Received(KP6_KEYS).size(), 2u);  // relayed

  // Layer 6 does not exist on a KP6: refused and the current layer informed unchanged.
  cTraceCapture traces;
  const size_t before = Other()->Received(W::PARAMETER_LAYER).size();
  Send(mSlot.get(), W::PARAMETER_LAYER, {6});
  EXPECT_EQ(mSlot->GetCurrentLayer(), 2);
  ASSERT_EQ(Other()->Received(W::PARAMETER_LAYER).size(), before + 1);
  EXPECT_EQ(Other()->Received(W::PARAMETER_LAYER).back().mPayload, tBytes{2});
  EXPECT_EQ(traces.Count("layer 6 refused"), 1);
}

TEST_F(cWallManagerTest, ControllerSettingsMapByLayerAndController) {
  Make(IPCTLR_KP6);
  Send(mSlot.get(), 4605, Packed(Controller(5, 3)));
  EXPECT_EQ(mSlot->GetControllerSetting(5, 11), Controller(5, 3));
  EXPECT_EQ(SyncValue(mSlot.get(), 4605), Packed(Controller(5, 3)));
  // 4606 is beyond the last block: nothing stored anywhere, nothing answered.
  Send(mSlot.get(), 4606, Packed(Controller(5, 4)));
  EXPECT_TRUE(SyncValue(mSlot.get(), 4606).empty());
  // The current layer's controller reaches its setting manager.
  Send(mSlot.get(), KP6_CONTROLLERS + 1, Packed(Controller(2, 4)));
  EXPECT_EQ(mSlot->GetSettingManager(1)->GetSetting(), Controller(2, 4));
  // A short block is refused.
  tBytes shortBlock = Packed(Controller(2, 9));
  shortBlock.resize(10);
  Send(mSlot.get(), KP6_CONTROLLERS + 1, shortBlock);
  EXPECT_EQ(mSlot->GetControllerSetting(0, 1), Controller(2, 4));
}

// Function 10 (crosspoint input select) on a second-row controller pairs with function 11
// (its level) on the first-row partner of the same column.
TEST_F(cWallManagerTest, PairedCrosspointFunctions) {
  Make(IPCTLR_KP6);
  Subscribe(mSlot.get(), KP6_CONTROLLERS + 8, Other());
  Subscribe(mSlot.get(), KP6_CONTROLLERS + 2, Other());

  // Rule 2: function 11 on first-row controller 2 turns controller 8 into function 10.
  Send(mSlot.get(), KP6_CONTROLLERS + 2, Packed(Controller(11, 5, 7)));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 8), CC(10, 0, 7, 500, 500, false, 0, false, false, false, ""));
  EXPECT_EQ(mSlot->GetSettingManager(8)->GetSetting().mFunction, 10);
  ASSERT_FALSE(Other()->Received(KP6_CONTROLLERS + 8).empty());
  EXPECT_TRUE(mSlot->GetLatchingState(2));

  // Rule 1: a new function 10 on controller 8 sets the partner's channel and zone only.
  Send(mSlot.get(), KP6_CONTROLLERS + 8, Packed(CC(10, 0, 9, 1500, 2000, false, 0, false, false, false, "")));
  CC partner = mSlot->GetControllerSetting(0, 2);
  EXPECT_EQ(partner.mFunction, 11);
  EXPECT_EQ(partner.mChannel, 15);
  EXPECT_EQ(partner.mSecondChannel, 9);
  EXPECT_EQ(partner.mMinimum, 0);  // kept from the partner's own setting

  // Rule 3: replacing function 11 by function 1 resets controller 8.
  Send(mSlot.get(), KP6_CONTROLLERS + 2, Packed(Controller(1, 4)));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 8), CC());
  EXPECT_EQ(mSlot->GetSettingManager(8)->GetSetting(), CC());
  EXPECT_EQ(Other()->Received(KP6_CONTROLLERS + 8).back().mPayload, Packed(CC()));
  EXPECT_FALSE(mSlot->GetLatchingState(2));

  // A partner made from scratch takes the fixed level range; a channel beyond 255 stays
  // invalid instead of wrapping onto input 0.
  Send(mSlot.get(), KP6_CONTROLLERS + 9, Packed(CC(10, 0, 3, 30000, 30000, false, 0, false, false, false, "")));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 3), CC(11, 255, 3, 0x4500, 0x8A00, true, 0, true, false, false, ""));

  // In the other row they pair nothing.
  Send(mSlot.get(), KP6_CONTROLLERS + 4, Packed(Controller(10, 0, 1, 700, 700)));
  Send(mSlot.get(), KP6_CONTROLLERS + 11, Packed(Controller(11, 6, 2)));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 10), CC());
  EXPECT_EQ(mSlot->GetControllerSetting(0, 5), CC());
  EXPECT_EQ(mSlot->GetControllerSetting(0, 4), Controller(10, 0, 1, 700, 700));
  EXPECT_EQ(mSlot->GetControllerSetting(0, 11), Controller(11, 6, 2));

  // On another layer the same rules apply to that layer's records only.
  Send(mSlot.get(), KP6_CONTROLLERS + 12 * 3 + 0, Packed(Controller(11, 2, 4)));
  EXPECT_EQ(mSlot->GetControllerSetting(3, 6).mFunction, 10);
  EXPECT_EQ(mSlot->GetSettingManager(6)->GetSetting(), CC());
}

TEST_F(cWallManagerTest, StatusRoundTripsAndKeepsItsSizes) {
  Make(IPCTLR_KP4);
  Send(mSlot.get(), KP4_PRESS + 1, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(mSlot.get(), KP4_LED_SETTINGS + 3, Packed(Paging(2, {1, 5})));
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {6});
  const tBytes status = Status(mSlot.get());
  // Header, then per key press and release, then the LEDs, each sized by its block.
  size_t size = 5;
  for (int k = 0; k < 4; ++k)
    size += mSlot->GetPressSetting(0, k).GetStatusLength() + mSlot->GetReleaseSetting(0, k).GetStatusLength() +
            mSlot->GetLEDSetting(0, k).GetStatusLength();
  ASSERT_EQ(status.size(), size);
  EXPECT_EQ(tBytes(status.begin(), status.begin() + 5), (tBytes{3, 0, 6, 0, 0}));
  const tBytes press = Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  EXPECT_NE(std::search(status.begin() + 5, status.end(), press.begin(), press.end()), status.end());

  // Into a fresh slot: every differing record applied and informed.
  RestartAs(IPCTLR_KP4);
  Send(mSlot.get(), KP4_PRESS + 1, Packed(UnusedLabel("")));
  Send(mSlot.get(), KP4_LED_SETTINGS + 3, Packed(UnusedLabel("")));
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {9});
  Subscribe(mSlot.get(), KP4_PRESS + 1, Other());
  Subscribe(mSlot.get(), KP4_PRESS + 2, Other());
  Subscribe(mSlot.get(), W::PARAMETER_BRIGHTNESS_VALUE, Other());
  Send(mSlot.get(), M_ALL_SET_CURRENT_STORE, status);
  RunBuilder();
  EXPECT_EQ(Status(mSlot.get()), status);
  EXPECT_EQ(Other()->Received(KP4_PRESS + 1).size(), 1u);
  EXPECT_TRUE(Other()->Received(KP4_PRESS + 2).empty());
  EXPECT_EQ(Other()->Received(W::PARAMETER_BRIGHTNESS_VALUE).back().mPayload, Word3(6 * 102));
  EXPECT_TRUE(Exists("KP4 - 1 Soft Switch Press 02 - Type = 01"));

  // Versions 1 and 2 lack the trailing header bytes; a version 4 and a bad block change
  // nothing.
  struct sCase {
    tBytes mHeader;
    int mLevel;
    bool mDimming;
    bool mKeyDisabled;
  };
  const tBytes body(status.begin() + 5, status.end());
  const sCase cases[] = {{{1, 0, 2}, 2, false, false}, {{2, 0, 3, 1}, 3, true, false}, {{3, 0, 4, 1, 1}, 4, true, true},
                         {{4, 0, 5, 0, 0}, 4, true, true}};
  cTraceCapture traces;
  for (const sCase& c : cases) {
    tBytes message = c.mHeader;
    message.insert(message.end(), body.begin(), body.end());
    Send(mSlot.get(), M_ALL_SET_CURRENT_STORE, message);
    EXPECT_EQ(mSlot->GetBrightnessLevel(), c.mLevel) << int(c.mHeader[0]);
    EXPECT_EQ(mSlot->IsAutomaticDimming(), c.mDimming) << int(c.mHeader[0]);
    EXPECT_EQ(mSlot->IsKeyDisabled(), c.mKeyDisabled) << int(c.mHeader[0]);
  }
  EXPECT_EQ(traces.Count("Version number mismatch, Version  = 4"), 1);
  tBytes bad = status;
  bad[5] = 200;  // no such function
  Send(mSlot.get(), M_ALL_SET_CURRENT_STORE, bad);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 4);
  EXPECT_EQ(mSlot->GetPressSetting(0, 1), Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
}

TEST_F(cWallManagerTest, LayerStatusesAndTheRecallFilter) {
  Make(IPCTLR_KP4);
  cTraceCapture traces;
  const sRecordedMessage refused = Request(mSlot.get(), 257);
  EXPECT_EQ(refused.mMethod, VX_NET_DATA_SCALE(M_REPLY_FAIL));
  EXPECT_EQ(traces.Count("cIPCtlrManager::GetLayerStatus index out of bounds (1) - ignoring"), 1);

  // A layer status with a mute on key 1: the press parameter is informed and it persists.
  const tBytes layer = Request(mSlot.get(), 256).mPayload;
  const tBytes mute = Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  Send(mSlot.get(), KP4_PRESS, mute);
  const tBytes withMute = Request(mSlot.get(), 256).mPayload;
  Send(mSlot.get(), KP4_PRESS, Packed(UnusedLabel("")));
  ASSERT_EQ(Request(mSlot.get(), 256).mPayload, layer);
  Subscribe(mSlot.get(), KP4_PRESS, Other());
  Send(mSlot.get(), 262, withMute);
  ASSERT_EQ(Other()->Received(KP4_PRESS).size(), 1u);
  EXPECT_EQ(Other()->Received(KP4_PRESS).back().mPayload, mute);
  Send(mSlot.get(), 263, withMute);
  EXPECT_EQ(traces.Count("cIPCtlrManager::SetLayerStatus index out of bounds (1) - ignoring"), 1);
  RestartAs(IPCTLR_KP4);
  EXPECT_EQ(mSlot->GetPressSetting(0, 0), Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  EXPECT_EQ(Request(mSlot.get(), 256).mPayload, withMute);

  // With its recall filter set the slot ignores a recall (14) but takes a set (10).
  tBytes status = Status(mSlot.get());
  status[2] = 3;
  mSlot->SetRecallFilter(true);
  Send(mSlot.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 9);
  Send(mSlot.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 3);
  mSlot->SetRecallFilter(false);
  status[2] = 5;
  Send(mSlot.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 5);
}

TEST_F(cWallManagerTest, BrightnessLevelKeyAndDimming) {
  Make(IPCTLR_KP6);
  Subscribe(mSlot.get(), W::PARAMETER_BRIGHTNESS_VALUE, Other());
  Subscribe(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, Other());
  auto value = [this] { return Other()->Received(W::PARAMETER_BRIGHTNESS_VALUE).back().mPayload; };
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {5});
  EXPECT_EQ(value(), Word3(510));
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {11});  // ignored
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 5);
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {10});
  // The brightness key: 10 wraps to 0, then 1; the level is informed; not relayed.
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_KEY, {1});
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 0);
  EXPECT_EQ(value(), Word3(0));
  EXPECT_EQ(Other()->Received(W::PARAMETER_BRIGHTNESS_LEVEL).back().mPayload, tBytes{0});
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_KEY, {0});
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_KEY, {1});
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 1);
  Send(mSlot.get(), W::PARAMETER_KEY_DISABLED, {1});
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_KEY, {1});
  EXPECT_EQ(mSlot->GetBrightnessLevel(), 1);
  Send(mSlot.get(), W::PARAMETER_KEY_DISABLED, {0});

  // Automatic dimming: 500 idle ticks, then 50; a key press brings it back at the next tick.
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {7});
  Send(mSlot.get(), W::PARAMETER_AUTOMATIC_DIMMING, {1});
  Tick(500);
  EXPECT_FALSE(mSlot->IsDimmed());
  Tick();
  EXPECT_TRUE(mSlot->IsDimmed());
  EXPECT_EQ(value(), Word3(50));
  Send(mSlot.get(), KP6_KEYS + 3, {1});
  EXPECT_EQ(value(), Word3(50));
  Tick();
  EXPECT_EQ(value(), Word3(714));
  // Turning dimming off while dimmed restores at once; level 0 stays dark when dimmed.
  Tick(501);
  EXPECT_TRUE(mSlot->IsDimmed());
  Send(mSlot.get(), W::PARAMETER_AUTOMATIC_DIMMING, {0});
  EXPECT_EQ(value(), Word3(714));
  Send(mSlot.get(), W::PARAMETER_BRIGHTNESS_LEVEL, {0});
  Send(mSlot.get(), W::PARAMETER_AUTOMATIC_DIMMING, {1});
  Tick(501);
  EXPECT_TRUE(mSlot->IsDimmed());
  EXPECT_EQ(mSlot->GetBrightnessValue(), 0);
}

TEST_F(cWallManagerTest, IdentifyOnADisconnectedSlotEndsAtTheNextTick) {
  Make(IPCTLR_KP6);
  Subscribe(mSlot.get(), W::PARAMETER_IDENTIFY, Other());
  Send(mSlot.get(), W::PARAMETER_IDENTIFY, {1});
  EXPECT_TRUE(mSlot->IsIdentifying());
  Tick();
  EXPECT_FALSE(mSlot->IsIdentifying());
  EXPECT_EQ(Other()->Received(W::PARAMETER_IDENTIFY).back().mPayload, tBytes{0});
}

// Screens: LED n draws the north widget of screen n, LED n + count the south widget of
// screen n; what it shows follows the LED's function.
TEST_F(cWallManagerTest, LEDSettingsDrawTheScreens) {
  Make(IPCTLR_KP6);
  cIPCtlrLCDScreenManager* first = mSlot->GetScreen(0);
  cIPCtlrLCDScreenManager* second = mSlot->GetScreen(1);
  Send(mSlot.get(), KP6_LED_SETTINGS + 0, Packed(UnusedLabel("Lobby")));
  EXPECT_EQ(first->GetNorthWidgetType(), LCD_NORTH_TEXT);
  EXPECT_EQ(first->GetNorthWidgetText(), "Lobby");
  Send(mSlot.get(), KP6_LED_SETTINGS + 7, Packed(Paging(2, {1})));
  EXPECT_EQ(second->GetSouthWidgetType(), LCD_SOUTH_BUTTON);
  EXPECT_EQ(second->GetSouthWidgetText(), "Page");
  EXPECT_EQ(second->GetSouthWidgetImage(), LCD_IMAGE_GREEN);
  Send(mSlot.get(), KP6_LED_SETTINGS + 1, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  EXPECT_EQ(second->GetNorthWidgetText(), "Mute");
  EXPECT_EQ(second->GetNorthWidgetImage(), LCD_IMAGE_RED);
  Send(mSlot.get(), KP6_LED_SETTINGS + 2, Packed(Mute(S::ZONE_MUTE, 1, 0, S::MUTE_ON)));
  EXPECT_EQ(mSlot->GetScreen(2)->GetNorthWidgetText(), "On");
  EXPECT_EQ(mSlot->GetScreen(2)->GetNorthWidgetImage(), LCD_IMAGE_GREEN);
  Send(mSlot.get(), KP6_LED_SETTINGS + 3, Packed(Scene(4)));  // no cache: no name
  EXPECT_EQ(mSlot->GetScreen(3)->GetNorthWidgetType(), LCD_NORTH_BUTTON);
  EXPECT_EQ(mSlot->GetScreen(3)->GetNorthWidgetText(), "");
  // The mute LED's state reaches the widget; LED 12 has no screen.
  Send(mSlot.get(), KP6_LEDS + 1, {1});
  EXPECT_TRUE(second->GetNorthWidgetState());
  Send(mSlot.get(), KP6_LEDS + 12, {1});
  // A layer change redraws from that layer's LEDs.
  Send(mSlot.get(), W::PARAMETER_LAYER, {1});
  EXPECT_EQ(first->GetNorthWidgetText(), "");
  EXPECT_EQ(second->GetSouthWidgetType(), LCD_SOUTH_TEXT);
}

TEST_F(cWallManagerTest, SyncsOfTheFixedAndControllerParameters) {
  Make(IPCTLR_KP6);
  const struct {
    VX_NET_DATA_SCALE mMethod;
    tBytes mValue;
  } cases[] = {
      {4096, {0}},  // the slot base's unit name
      {W::PARAMETER_BRIGHTNESS_VALUE, Word3(918)},
      {W::PARAMETER_BRIGHTNESS_LEVEL, {9}},
      {W::PARAMETER_LAYER, {0}},
      {W::PARAMETER_IDENTIFY, {0}},
      {KP6_LEDS, {0}},
      {4156, {0, 0}},                   // controller value 0
      {4180, {0, 0, 0xFF, 0xFF, 0}},    // controller range 0
      {KP6_LATCHING, {0}},
      {4098, {}},                        // reserved
      {4168, {}},                        // reserved block
  };
  for (const auto& c : cases) EXPECT_EQ(SyncValue(mSlot.get(), c.mMethod), c.mValue) << c.mMethod;
  EXPECT_EQ(SyncValue(mSlot.get(), 4097).size(), 14u);
  // The setting managers' calls reach the controller's parameters.
  Subscribe(mSlot.get(), 4180 + 3, Other());
  Subscribe(mSlot.get(), 4156 + 3, Other());
  {
    cSyscallLocker lock;
    mSlot->SetContinuousControllerRange(3, 10, 200, true);
    mSlot->SetContinuousControllerValue(3, 77);
  }
  Drain();
  EXPECT_EQ(Other()->Received(4180 + 3).back().mPayload, (tBytes{0, 10, 0, 200, 1}));
  EXPECT_EQ(Other()->Received(4156 + 3).back().mPayload, (tBytes{0, 77}));
  // Short payloads are dropped.
  Send(mSlot.get(), 4156 + 3, {1});
  EXPECT_EQ(SyncValue(mSlot.get(), 4156 + 3), (tBytes{0, 77}));
}

// Answers every header request with a name of its own: "Scene <n>", or the long name of
// the renamed scene.
class cNamingSceneManager : public cNetObject {
public:
  cNamingSceneManager() : cNetObject("Unit Scene Manager", 13) {}
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod != cVeltroSceneHeaderGetter::METHOD_GET_HEADER || message.GetLength() < 2) {
      cNetObject::EntrypointMessage(message);
      return;
    }
    const UWORD scene = message.GetDataBufferUWORD(0);
    cSceneHeader header;
    header.SetName(scene == mRenamed ? "Grand Ballroom" : ("Scene " + std::to_string(scene)).c_str());
    header.hasData = true;
    cVIDurMessage reply;
    header.CreateVIDurMessage(reply);
    ReplyMessage(message, reply, M_REPLY_OK);
  }
  UWORD mRenamed = NO_SCENE;
};

TEST_F(cWallManagerTest, SceneRecallLEDsShowTheCachedName) {
  tOwned<cNamingSceneManager> scenes(new cNamingSceneManager);
  tOwned<cVeltroSceneHeaderGetter> cache(new cVeltroSceneHeaderGetter("Test Scene Header Getter", "", false));
  RunBuilder();
  ASSERT_TRUE(cache->IsFilled());
  mSlot.reset();
  mFirst = mStorage->GetNextFreeAddress();
  mSlot.reset(new W(nullptr, "KP6 Manager 01", IPCTLR_KP6, 0, *mStorage, 510, *mConfiguration, 500, cache.get()));
  RunBuilder();
  cRecordingObject screen("Screen Client");
  Subscribe(mSlot->GetScreen(2), cIPCtlrLCDScreenManager::PARAMETER_SOUTH_WIDGET, &screen, true);
  Send(mSlot.get(), KP6_LED_SETTINGS + 8, Packed(Scene(4)));
  EXPECT_EQ(screen.Received(cIPCtlrLCDScreenManager::PARAMETER_SOUTH_WIDGET).back().mPayload,
            (tBytes{1, 0, 2, 0, 'S', 'c', 'e', 'n', 'e', ' ', '4', 0}));
  // A rename is fetched again and the LED showing that scene redrawn, cut to 10 characters.
  scenes->mRenamed = 4;
  Send(cache.get(), cVeltroSceneHeaderGetter::PARAMETER_HEADER_CHANGED, {0, 4});
  {
    cSyscallLocker lock;
    mSlot->NewSceneHeader(4);
    mSlot->NewSceneHeader(5);
  }
  Drain();
  EXPECT_EQ(mSlot->GetScreen(2)->GetSouthWidgetText(), "Grand Ball");
  mSlot.reset();
  cache.reset();
  scenes.reset();
}

}  // namespace
