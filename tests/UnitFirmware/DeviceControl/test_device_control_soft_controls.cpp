// Keys and LEDs of function 39, made by the soft-control factory and linked to a real
// device slot with a scripted driver.
#include <gtest/gtest.h>

#include "DeviceControlTestSupport.h"
#include "MixerConfiguration/MixerConfiguration.h"
#include "SoftControls/DeviceControlSoftControls.h"
#include "SoftControls/UnitSoftControlSetting.h"

namespace {

typedef cSoftControlSetting S;
const VX_NET_DATA_SCALE OUTPUT_METHOD = 4100;

// Builds a setting the way a stored one is loaded: the fields go into a raw record, which
// FromRecord then reads.
cUnitSoftControlSetting DeviceSetting(int deviceId, int variableId, int mode, int on = LED_GREEN, int off = LED_RED,
                                      int notHealthy = LED_BLUE) {
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  // Writes the low byte first: 0x1004 with width 2 is stored as 04 10.
  const auto put = [&record](int offset, int value, int width) {
    for (int k = 0; k < width; ++k) record[offset + k] = UBYTE(value >> (8 * k));
  };
  put(0, S::DEVICE_CONTROL, 4);
  put(4, deviceId, 2);
  put(6, variableId, 2);
  put(8, mode, 4);
  put(12, on, 4);
  put(16, off, 4);
  put(20, notHealthy, 4);
  cUnitSoftControlSetting setting;
  // EXPECT is needed here, as the ASSERT macros return without a value and so work only in void
  // functions.
  EXPECT_TRUE(setting.FromRecord(record.data()));
  return setting;
}

class cDeviceControlSoftControlsTest : public cDeviceControlFixture {
protected:
  cDeviceControlSoftControlsTest() : cDeviceControlFixture(true), mConfiguration(32, 32), mOwner("Owner", 8) {}
  ~cDeviceControlSoftControlsTest() override {
    // The key and LED are released, and the builder run, while the configuration, the owner and
    // the device slot they were made with still exist.
    mKey.reset();
    mLED.reset();
    RunBuilder();
  }

  cScriptedDeviceDriver* Driver() {
    // The position in this list is the variable id the tests use: 0 is the bool, 1 the number, 2
    // the string.
    return InstallScripted({BoolVar(false, "power"), NumVar(2, "level"), StringVar("a", "input")});
  }
  void MakeKey(int variableId, int mode) {
    // The old key goes before its successor is created, so two keys with the same name never exist
    // together.
    mKey.reset();
    mKey = DeviceSetting(0, variableId, mode).CreateSoftControl("Key Press", true, "Owner", mConfiguration, nullptr,
                                                                nullptr, 255);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_NE(dynamic_cast<cDeviceControlBoolSoftControl*>(mKey.get()), nullptr);
    RunBuilder();
    Pump();
  }
  void MakeLED(int variableId) {
    mLED.reset();
    mLED = DeviceSetting(0, variableId, 0).CreateSoftLED("Key LED", "Key Press", "Owner", OUTPUT_METHOD,
                                                         mConfiguration);
    ASSERT_NE(dynamic_cast<cDeviceControlBoolSoftLED*>(mLED.get()), nullptr);
    RunBuilder();
    Pump();
  }
  void Press(bool state = true) {
    {
      // The inner block ends the lock before Pump runs.
      cSyscallLocker lock;
      mKey->SwitchStateChanged(state);
    }
    Pump();
  }
  void Report(const sDeviceControlVar* current, const sDeviceControlVar* target) {
    // A null current stands for a failed read. A null target reports a value without naming a new
    // target.
    mControl->UpdateVarFromImpl(0, current, target);
    Pump();
  }
  std::vector<int> Colours() {
    std::vector<int> colours;
    // The first payload byte is the colour; at() throws if a message arrives empty.
    for (const auto& m : mOwner.Received(OUTPUT_METHOD)) colours.push_back(m.mPayload.at(0));
    return colours;
  }
  int LastColour() { return Colours().empty() ? -1 : Colours().back(); }

  cMixerConfiguration mConfiguration;
  cRecordingObject mOwner;
  tOwned<cSoftSwitchControl> mKey;
  tOwned<cSoftLEDControl> mLED;
};

}  // namespace

TEST_F(cDeviceControlSoftControlsTest, ToggleInvertsItsOwnTargetOnEveryPress) {
  auto* driver = Driver();
  MakeKey(0, S::DEVICE_CONTROL_TOGGLE);
  {
    cSyscallLocker lock;
    // Both presses happen before any Pump, so no answer from the slot can come between them. The
    // second must invert the target the key set itself, giving true and then false.
    mKey->SwitchStateChanged(true);
    mKey->SwitchStateChanged(true);
  }
  Pump();
  ASSERT_EQ(driver->mSets.size(), 2u);
  EXPECT_EQ(driver->mSets[0].second, BoolVar(true));
  EXPECT_EQ(driver->mSets[1].second, BoolVar(false));
  // A release does nothing.
  Press(false);
  EXPECT_EQ(driver->mSets.size(), 2u);
}

TEST_F(cDeviceControlSoftControlsTest, OnSendsAgainOnATrueVariableAndTheSlotIgnoresIt) {
  auto* driver = Driver();
  const sDeviceControlVar on = BoolVar(true, "power");
  // Current and target are both true, so the slot already has what the ON key is going to ask for.
  Report(&on, &on);
  MakeKey(0, S::DEVICE_CONTROL_ON);
  Subscribe(mKey.get(), cSoftSwitchControl::OUTPUT);
  EXPECT_TRUE(static_cast<cDeviceControlBoolSoftControl*>(mKey.get())->GetTarget());
  Press();
  // The press does leave the key, as a type byte followed by the bool, while the driver below sees
  // no set.
  ASSERT_EQ(Received(cSoftSwitchControl::OUTPUT).size(), 1u);
  EXPECT_EQ(Received(cSoftSwitchControl::OUTPUT)[0].mPayload, Typed([](sMessageWriter& w) {
              w.WriteUBYTE(DEVICE_CONTROL_VAR_BOOL);
              w.WriteBool(true);
            }));
  EXPECT_TRUE(driver->mSets.empty());
  // OFF then sets false.
  MakeKey(0, S::DEVICE_CONTROL_OFF);
  Press();
  ASSERT_EQ(driver->mSets.size(), 1u);
  EXPECT_EQ(driver->mSets[0].second, BoolVar(false));
}

TEST_F(cDeviceControlSoftControlsTest, LedIgnoresRecordsOfOtherTypesAndSlotsWithoutADriver) {
  MakeLED(0);  // no driver yet: an empty record
  EXPECT_EQ(Colours(), std::vector<int>{LED_OFF});
  mLED.reset();
  RunBuilder();
  Driver();
  mOwner.Clear();
  // Variable 1 is a number, 2 is a string and 5 lies beyond the three the driver has. Each must
  // give one LED_OFF and not the not-healthy colour.
  for (int variable : {1, 2, 5}) {
    MakeLED(variable);
    EXPECT_EQ(Colours(), std::vector<int>{LED_OFF}) << variable;
    mLED.reset();
    RunBuilder();
    // Clearing after each round lets the next one compare the whole list of colours.
    mOwner.Clear();
  }
}

TEST_F(cDeviceControlSoftControlsTest, LedFlashesWhileASetIsOnItsWayOrTheVariableIsNotHealthy) {
  Driver();
  MakeLED(0);
  MakeKey(0, S::DEVICE_CONTROL_TOGGLE);
  auto* led = static_cast<cDeviceControlBoolSoftLED*>(mLED.get());
  // Never healthy: the not-healthy colour, flashing.
  EXPECT_EQ(LastColour(), LED_BLUE);
  EXPECT_TRUE(led->IsFlashing());

  const sDeviceControlVar off = BoolVar(false, "power");
  const sDeviceControlVar on = BoolVar(true, "power");
  Report(&off, &off);
  EXPECT_EQ(LastColour(), LED_RED);
  EXPECT_FALSE(led->IsFlashing());

  // A set on its way: the colour of the current value, flashing; it stops after the set.
  Press();
  EXPECT_EQ(LastColour(), LED_RED);
  EXPECT_TRUE(led->IsFlashing());
  // The current value catches up with the target set by the press, which ends the flashing.
  Report(&on, nullptr);
  EXPECT_EQ(LastColour(), LED_GREEN);
  EXPECT_FALSE(led->IsFlashing());
  const size_t steady = Colours().size();
  // 120 ticks cover more than two phases of 50, so an LED that still flashed would have sent
  // another colour.
  RouterTick(120);
  EXPECT_EQ(Colours().size(), steady);

  // A failed read: the not-healthy colour flashing, 50 ticks lit, 50 dark.
  Report(nullptr, nullptr);
  EXPECT_EQ(LastColour(), LED_BLUE);
  const size_t before = Colours().size();
  // 49 ticks must change nothing and the 50th switches, which pins the length of the phase
  // exactly.
  RouterTick(49);
  EXPECT_EQ(Colours().size(), before);
  RouterTick(1);
  EXPECT_EQ(LastColour(), LED_OFF);
  // Flashing changes only what is sent: in the dark phase the LED still holds blue as its colour.
  EXPECT_EQ(led->GetLEDColour(), LED_BLUE);
  RouterTick(49);
  EXPECT_EQ(LastColour(), LED_OFF);
  RouterTick(1);
  EXPECT_EQ(LastColour(), LED_BLUE);
  // A good reading ends it.
  Report(&on, nullptr);
  EXPECT_EQ(LastColour(), LED_GREEN);
  EXPECT_FALSE(led->IsFlashing());
}
