// A GPIO box slot: its stored settings, the soft controls they make, the static-on
// outputs, its status and scene recall, with the real mixers behind its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "IPControllers/GPIOUnitManager.h"
#include "IPControllers/IPCtlrManagerHolder.h"
#include "NonVolatileStorage.h"
#include "SoftControls/SoftControlFamily.h"
#include "SoftControlStatusFields.h"
#include "SoftSwitchControl.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

typedef cSoftControlSetting S;
typedef cGPIOUnitManager G;

// Gives the bytes of a setting as they travel in a message. The tests use them both as a payload
// to send and as the expected value of a relay or a read.
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// The pairs are index and value: index 0 carries the function and index 4 the colour. Colour 1 is
// what the static-on parameter writes, and colour 0 ends that state.
cUnitSoftControlSetting StaticLED(int colour) { return Setting({{0, S::STATIC_LED}, {4, colour}}); }

// Puts one GPIO box slot on top of the real mixers, so that a key sent to the slot can be followed
// to a mixer parameter and back to an output state. Requests to the builder take effect in
// RunBuilder, so a test calls it before it looks for the soft controls a setting makes.
class cGPIOUnitManagerTest : public cMixersFixture {
protected:
  cGPIOUnitManagerTest() : cMixersFixture(true) {}
  // The mixers must exist and be built before the slot, because stored settings can make soft
  // controls that link to them.
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    RunBuilder();
    Make();
  }
  // The slot holds references to the fixture's storage and configuration, so it goes before the
  // base class takes those down.
  void TearDown() override {
    mBox.reset();
    cMixersFixture::TearDown();
  }
  // The first reset destroys the old slot before the new one is constructed. With the second reset
  // alone, the argument would be built first and two slots of one name would exist for a moment.
  void Make() {
    mBox.reset();
    mBox.reset(new G(nullptr, "KPGPIO Manager 01", IPCTLR_KPGPIO, 0, *mStorage, G::NUMBER_OF_PARAMETERS,
                     *mConfiguration, 500));
    RunBuilder();
  }
  // The stored record of a setting, found in the storage file; null when absent.
  UBYTE* StoredRecord(const cSoftControlSetting& setting) {
    // Searches the used part of the storage for the packed bytes and returns the first match, so
    // the setting looked for should be stored only once. The pointer leads into the storage
    // itself: writing through it changes what the next restart reads.
    UBYTE record[S::RECORD_SIZE];
    setting.ToRecord(record);
    UBYTE* begin = mStorage->GetStartAddress();
    UBYTE* end = mStorage->GetNextFreeAddress();
    UBYTE* found = std::search(begin, end, record, record + S::RECORD_SIZE);
    return found == end ? nullptr : found;
  }
  // A restart: everything made again over the re-opened storage file.
  void RestartAll() {
    // The slot is dropped before the storage is re-opened, since it refers to the old storage.
    mBox.reset();
    Restart();
    RunBuilder();
    Make();
  }

  tOwned<G> mBox;
};

// Damages the stored records in two ways and restarts after each: one zeroed record costs only
// that setting, while a wrong sentinel costs all of them.
TEST_F(cGPIOUnitManagerTest, StoredRecordsStartUnusedAndOnlyFunctionZeroIsReset) {
  EXPECT_STREQ(mBox->GetLabel(), "GPIO - 1");
  for (UBYTE n = 0; n < G::IO; ++n) {
    EXPECT_EQ(mBox->GetPressSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(mBox->GetReleaseSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(mBox->GetOutputSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_STREQ(mBox->GetPressSetting(n).GetUnusedData().mDisplayText, "");
    // Unused settings make no switches.
    EXPECT_EQ(mBox->GetPressObject(n), nullptr);
    EXPECT_EQ(mBox->GetReleaseObject(n), nullptr);
  }
  // One setting goes into each of the three groups, so that the checks after a restart can tell a
  // single lost record from a lost group.
  Send(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 1, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(mBox.get(), G::PARAMETER_RELEASE_SETTINGS + 2, Packed(Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF)));
  Send(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 4, Packed(StaticLED(1)));
  RestartAll();
  EXPECT_EQ(mBox->GetReleaseSetting(2), Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF));
  // A record of function 0 becomes unused; the others stay.
  UBYTE* release = StoredRecord(Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF));
  // The search gives null for a missing record, and the memset below would then write through it.
  ASSERT_NE(release, nullptr);
  std::memset(release, 0, S::RECORD_SIZE);
  RestartAll();
  EXPECT_EQ(mBox->GetPressSetting(1), Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  EXPECT_TRUE(mBox->IsStaticOnLED(4));
  EXPECT_EQ(mBox->GetReleaseSetting(2).GetFunction(), ULONG(S::UNUSED));
  // Wrong sentinels: everything unused again.
  UBYTE* records = StoredRecord(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)) - S::RECORD_SIZE;
  bool damaged = false;
  // The record found was press setting 1, so one record back is press setting 0, the start of the
  // group. The sentinel lies a little before that; offsets 2 to 8 are tried because padding may
  // separate the two.
  for (int back = 2; back <= 8 && !damaged; ++back)
    if (cNonVolatileStorageManager::ReadSentinel(records - back) == 0xAA43) {
      cNonVolatileStorageManager::WriteSentinel(records - back, 0x1234);
      damaged = true;
    }
  // Without a damaged sentinel the last restart would prove nothing.
  ASSERT_TRUE(damaged);
  RestartAll();
  EXPECT_EQ(mBox->GetPressSetting(1).GetFunction(), ULONG(S::UNUSED));
  EXPECT_FALSE(mBox->IsStaticOnLED(4));
}

// Follows one press setting the whole way: relay to a subscriber, the switch made from it, the
// key's effect on the mixer, an LED on the same mute, and the restart.
TEST_F(cGPIOUnitManagerTest, APressSettingMakesItsSwitchAndTheKeyMutesAnInput) {
  Subscribe(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 2, Other());
  Send(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 2, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  RunBuilder();
  EXPECT_EQ(Other()->Received(G::PARAMETER_PRESS_SETTINGS + 2).size(), 1u);  // relayed
  // Names count from one, so index 2 appears as 03.
  EXPECT_TRUE(Exists("GPIO - 1 Soft Switch Press 03 - Type = 01"));
  ASSERT_NE(mBox->GetPressObject(2), nullptr);
  EXPECT_EQ(SyncValue(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 2), Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));

  // The box's key: press toggles the input's mute in "Mixer"; the state is relayed.
  Send(Mixer(), 0x7083, {0});
  Subscribe(mBox.get(), G::PARAMETER_INPUT_STATES + 2, Other());
  // 0x7083 is the mute of input 3, at 0x7080 + 3. It was cleared above, so a single toggle must
  // leave it at 1.
  Subscribe(Mixer(), 0x7083);
  Send(mBox.get(), G::PARAMETER_INPUT_STATES + 2, {1});
  Send(mBox.get(), G::PARAMETER_INPUT_STATES + 2, {0});
  ASSERT_FALSE(Received(0x7083).empty());
  // Press and release were both sent and the mute stays 1: only the press acts, as this input has
  // no release setting.
  EXPECT_EQ(Received(0x7083).back().mPayload, tBytes{1});
  // The relay carries the key's raw state, so press and release count as two messages.
  EXPECT_EQ(Other()->Received(G::PARAMETER_INPUT_STATES + 2).size(), 2u);

  // An LED on output 3 follows the same mute through the slot's output state.
  Send(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 2, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  RunBuilder();
  EXPECT_TRUE(Exists("GPIO - 1 Soft LED 03 - Type = 01"));
  // The mute was already on when the LED was made, so the LED must pick up the present value and
  // not wait for the next change.
  EXPECT_EQ(SyncValue(mBox.get(), G::PARAMETER_OUTPUT_STATES + 2), tBytes{1});

  // It persists across a restart.
  RestartAll();
  EXPECT_TRUE(Exists("GPIO - 1 Soft Switch Press 03 - Type = 01"));
  // A mute of an unknown type and a static LED of an unknown colour from a peer.
  Send(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 4, Packed(Mute(S::INPUT_MUTE, 3, 0, 59)));
  Send(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 4, Packed(StaticLED(200)));
  RunBuilder();
  Send(mBox.get(), G::PARAMETER_INPUT_STATES + 4, {1});
  // The unknown colour 200 still reads as lit. For the unknown mute type 59 the key is only
  // required to be handled without harm to what follows.
  EXPECT_EQ(SyncValue(mBox.get(), G::PARAMETER_OUTPUT_STATES + 4), tBytes{1});
  // A setting the factory refuses makes no object and a key on it does nothing.
  Send(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 5, Packed(StaticLED(1)));
  EXPECT_EQ(mBox->GetPressObject(5), nullptr);
  Send(mBox.get(), G::PARAMETER_INPUT_STATES + 5, {1});
}

// Static-on and the output setting are two views of one state. Writing 1 to static-on stores a
// static LED of colour 1 as the setting, and a setting that is no longer such an LED turns
// static-on to 0; subscribers of the other view are told in both directions.
TEST_F(cGPIOUnitManagerTest, StaticOnTurnsAnOutputIntoALitStaticLED) {
  Subscribe(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 2, Other());
  Subscribe(mBox.get(), G::PARAMETER_STATIC_ON + 2, Other());
  Send(mBox.get(), G::PARAMETER_STATIC_ON + 2, {1});
  EXPECT_TRUE(mBox->IsStaticOnLED(2));
  EXPECT_EQ(mBox->GetOutputSetting(2), StaticLED(1));
  // The write went to the static-on parameter, yet the subscriber of the output setting gets the
  // new setting.
  ASSERT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 2).size(), 1u);
  EXPECT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 2).back().mPayload, Packed(StaticLED(1)));
  EXPECT_EQ(SyncValue(mBox.get(), G::PARAMETER_STATIC_ON + 2), tBytes{1});
  EXPECT_EQ(SyncValue(mBox.get(), G::PARAMETER_OUTPUT_STATES + 2), tBytes{1});
  // Again: nothing changes.
  Send(mBox.get(), G::PARAMETER_STATIC_ON + 2, {1});
  EXPECT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 2).size(), 1u);
  // A setting that ends the static-on state informs 4140.
  Send(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 2, Packed(StaticLED(0)));
  ASSERT_FALSE(Other()->Received(G::PARAMETER_STATIC_ON + 2).empty());
  EXPECT_EQ(Other()->Received(G::PARAMETER_STATIC_ON + 2).back().mPayload, tBytes{0});
  EXPECT_FALSE(mBox->IsStaticOnLED(2));
}

TEST_F(cGPIOUnitManagerTest, StatusPacksInterleavedInputsThenOutputs) {
  Send(mBox.get(), G::PARAMETER_RELEASE_SETTINGS + 0, Packed(Mute(S::INPUT_MUTE, 1, 0, S::MUTE_ON)));
  Send(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 7, Packed(Mute(S::INPUT_MUTE, 2, 0, S::MUTE_ON)));
  Send(mBox.get(), G::PARAMETER_OUTPUT_SETTINGS + 0, Packed(StaticLED(1)));
  // Version 1; press and release of input 1, of input 2 ...; then the outputs.
  cSoftControlSetting expected[G::SETTINGS];
  // Press n sits at 2n, release n at 2n + 1 and output n at 2 * IO + n. Release 0 is thus entry 1,
  // press 7 entry 14 and, with eight inputs, output 0 entry 16.
  expected[1] = Mute(S::INPUT_MUTE, 1, 0, S::MUTE_ON);
  expected[14] = Mute(S::INPUT_MUTE, 2, 0, S::MUTE_ON);
  expected[16] = StaticLED(1);
  // Press setting 0 was not sent, so it is an unused setting exactly as the slot holds it; it
  // fills the entries this test left alone.
  for (cSoftControlSetting& e : expected)
    if (e.GetFunction() == ULONG(S::UNUSED)) e = mBox->GetPressSetting(0);
  cVIDurMessage message;
  // Packing starts at offset 1, which leaves byte 0 for the version set next.
  PackSoftControlSettings(message, 1, expected, G::SETTINGS);
  message.SetDataBufferUBYTE(1, 0);
  EXPECT_EQ(Status(mBox.get()), tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength()));
}

TEST_F(cGPIOUnitManagerTest, StatusRecallKeepsSafedInputsUnlessForced) {
  // A status where every input and output has a mute of its own.
  cGPIOUnitManager::sStatus wanted;
  // Uses the same interleaved order as the status. The mutes differ in input or in type, so a
  // setting recalled to the wrong place would not compare equal.
  for (int n = 0; n < G::IO; ++n) {
    wanted.mSettings[2 * n] = Mute(S::INPUT_MUTE, n, 0, S::MUTE_ON);
    wanted.mSettings[2 * n + 1] = Mute(S::INPUT_MUTE, n, 0, S::MUTE_OFF);
    wanted.mSettings[2 * G::IO + n] = Mute(S::INPUT_MUTE, n, 0, S::MUTE_TOGGLE);
  }
  // The status is built by hand: the version byte first, then the packed settings in order.
  tBytes status{1};
  for (const cSoftControlSetting& s : wanted.mSettings) {
    const tBytes p = Packed(s);
    status.insert(status.end(), p.begin(), p.end());
  }
  sGPIOControllerSceneSafeRecallFilter safes;
  safes.SetAll(false);
  // One input flag covers both the press and the release setting of that input; outputs have flags
  // of their own.
  safes.mInputs[4] = true;
  safes.mOutputs[6] = true;
  mBox->SetRecallFilters(safes);
  Subscribe(mBox.get(), G::PARAMETER_PRESS_SETTINGS + 0, Other());
  Subscribe(mBox.get(), G::PARAMETER_STATIC_ON + 0, Other());

  cTraceCapture traces;
  tBytes wrongVersion = status;
  wrongVersion[0] = 2;
  Send(mBox.get(), M_ALL_SET_CURRENT_STORE, wrongVersion);
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 2"));
  tBytes cut = status;
  cut.resize(cut.size() - 1);
  Send(mBox.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, cut);
  // Checked after both bad messages: neither the wrong version nor the status that is one byte
  // short may apply even its first setting.
  EXPECT_EQ(mBox->GetPressSetting(0).GetFunction(), ULONG(S::UNUSED));

  Send(mBox.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  for (UBYTE n = 0; n < G::IO; ++n) {
    SCOPED_TRACE(n);
    // The comparison must be true for all inputs but the safed one, so the loop also proves that
    // input 4 was left as it was.
    EXPECT_EQ(mBox->GetPressSetting(n) == wanted.mSettings[2 * n], n != 4);
    EXPECT_EQ(mBox->GetReleaseSetting(n) == wanted.mSettings[2 * n + 1], n != 4);
    EXPECT_EQ(mBox->GetOutputSetting(n) == wanted.mSettings[2 * G::IO + n], n != 6);
  }
  EXPECT_EQ(Other()->Received(G::PARAMETER_PRESS_SETTINGS + 0).size(), 1u);
  EXPECT_EQ(Other()->Received(G::PARAMETER_STATIC_ON + 0).size(), 1u);
  // This method ignores the filters, so the two safed entries, 2 * 4 = 8 and output 6, now arrive
  // as well.
  Send(mBox.get(), M_ALL_SET_CURRENT_STORE, status);
  EXPECT_EQ(mBox->GetPressSetting(4), wanted.mSettings[8]);
  EXPECT_EQ(mBox->GetOutputSetting(6), wanted.mSettings[2 * G::IO + 6]);
  // Applied again: nothing differs, nobody is told.
  Send(mBox.get(), M_ALL_SET_CURRENT_STORE, status);
  // The count covers both forced recalls: press setting 0 already had its value at the first of
  // them.
  EXPECT_EQ(Other()->Received(G::PARAMETER_PRESS_SETTINGS + 0).size(), 1u);
}

TEST_F(cGPIOUnitManagerTest, TheHolderHandsOnGPIOFilters) {
  // The holder makes its own box slots, so the fixture's slot is removed first.
  mBox.reset();
  tOwned<cIPCtlrManagerHolderBase> holder(
      new cIPCtlrManagerHolderBase(cIPCtlrManagerHolderBase::OBJECT_NAME, *mStorage, *mConfiguration, ZMX_64_VOSKER));
  // The cast gives null for a missing slot and for a manager of another kind. The holder keeps
  // ownership, so the pointer is good only while the holder lives.
  G* box = dynamic_cast<G*>(holder->GetManager(IPCTLR_KPGPIO, 2));
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->GetLabel(), "GPIO - 3");
  EXPECT_EQ(box->GetNumberOfParameters(), 50u);
  sGPIOControllerSceneSafeRecallFilter safes;
  safes.SetAll(false);
  safes.mInputs[0] = true;
  // The index here must match the one given to GetManager, as each slot has its own filters.
  holder->SetRecallFilters(2, safes);
  Send(box, G::PARAMETER_PRESS_SETTINGS, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  tBytes status = Status(box);
  // The setting is moved on to input 4 after the status was taken. A recall that missed the filter
  // would bring input 3 back.
  Send(box, G::PARAMETER_PRESS_SETTINGS, Packed(Mute(S::INPUT_MUTE, 4, 0, S::MUTE_TOGGLE)));
  Send(box, M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, status);
  EXPECT_EQ(box->GetPressSetting(0), Mute(S::INPUT_MUTE, 4, 0, S::MUTE_TOGGLE));
  holder.reset();
}

}  // namespace
