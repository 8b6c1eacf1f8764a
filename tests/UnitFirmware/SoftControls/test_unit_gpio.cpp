// The unit's two inputs and two outputs: the line drivers, "GPIO Manager" with its stored
// settings, soft controls, static-on outputs and status, with the real mixers behind
// the keys and the recording board GPIO driver as the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "NonVolatileStorage.h"
#include "Simulation/SimulatedBoardDrivers.h"
#include "SoftControlStatusFields.h"
#include "SoftControls/GPIOManager.h"
#include "SoftControls/UnitGPIODriver.h"
#include "SoftSwitchControl.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

// Tests here send packed settings to the manager, move lines on the simulated board and check
// mixers, output lines and stored memory. A closing input pulls its line low; the input object
// samples it on a tick, the manager relays the state and works the press or release switch, and a
// mixer's answer comes back through the LED to an output line. New links need a run of the builder
// before they carry anything. Storage tests change records in place and then restart, because the
// settings are read back when a new driver is made.
typedef cSoftControlSetting S;
typedef cGPIOManager G;

// Uses the setting's own packing, so the bytes sent to the manager and those expected back from it
// have the same form.
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// Colours 1 and 7 are used below. Both light the output line, but just colour 1 counts as static
// on.
cUnitSoftControlSetting StaticLED(int colour) { return Setting({{0, S::STATIC_LED}, {4, colour}}); }

// The base's bits, set by the test.
class cBitsDriver : public cGPIODriver {
public:
  // The base keeps its input bits for derived classes, so this setter is the test's way in.
  void SetInputBits(UBYTE bits) { mInputBits = bits; }
};

TEST(UnitGPIODriver, BaseKeepsInputsActiveLowAndOutputsAsBits) {
  cBitsDriver driver;
  // 0xFE has bit 0 clear and bit 1 set: input 0 reads as closed and input 1 as open.
  driver.SetInputBits(0xFE);
  EXPECT_TRUE(driver.GetSwitchState(0));
  EXPECT_FALSE(driver.GetSwitchState(1));
  // Output 1 is set first so that clearing output 0 can be seen to leave it alone: 0x02, then
  // 0x03, then 0x02.
  driver.SetGPOState(1, true);
  driver.SetGPOState(0, true);
  driver.SetGPOState(0, false);
  EXPECT_EQ(driver.GetOutputBits(), 0x02);
}

class cUnitGPIOTest : public cMixersFixture {
protected:
  cUnitGPIOTest() : cMixersFixture(true) {}
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    RunBuilder();
    Make();
  }
  void TearDown() override {
    // The driver was built on the fixture's storage and configuration, so it goes before the base
    // is torn down.
    mDriver.reset();
    cMixersFixture::TearDown();
  }
  void Make() {
    // The old driver goes first, so its named objects are gone when the new ones are created.
    mDriver.reset();
    // Both inputs open (lines high).
    mBoard.SetGPIState(eHWGPIOIdents(8), true);
    mBoard.SetGPIState(eHWGPIOIdents(9), true);
    mDriver.reset(new cExtGPIODriver(*mStorage, *mConfiguration, mBoard));
    RunBuilder();
  }
  void RestartAll() {
    // Released before the restart because it works on the storage and configuration it was given.
    // Make then builds a new driver, which loads its settings from storage.
    mDriver.reset();
    Restart();
    RunBuilder();
    Make();
  }
  G* Manager() { return mDriver->GetManager(); }
  bool Line(ULONG line) {
    const auto states = mBoard.GetGPOStates();
    const auto it = states.find(line);
    // A line that was never written has no entry and counts as off.
    return it != states.end() && it->second;
  }
  // The input's line moves and its switch object samples it on a tick.
  void SetInput(int line, bool closed) {
    // The lines are active low, so a closed input is a low line.
    mBoard.SetGPIState(eHWGPIOIdents(line), !closed);
    {
      // The tick is called by hand, under the system lock, so the input takes exactly one sample.
      // The inner block ends the lock before Drain delivers the messages.
      cSyscallLocker lock;
      mDriver->GetInputObject(UBYTE(line - 8))->ActionTick();
    }
    Drain();
  }
  // Finds a setting by its stored bytes and returns a pointer into the live storage, so a test can
  // damage it there. The first match wins, so the setting looked for must differ from others
  // stored earlier. Null if it is not found.
  UBYTE* StoredRecord(const cSoftControlSetting& setting) {
    UBYTE record[S::RECORD_SIZE];
    setting.ToRecord(record);
    UBYTE* begin = mStorage->GetStartAddress();
    UBYTE* end = mStorage->GetNextFreeAddress();
    UBYTE* found = std::search(begin, end, record, record + S::RECORD_SIZE);
    return found == end ? nullptr : found;
  }

  // Declared before the driver, which holds on to it, so it is destroyed after it. It also stays
  // through a restart, as the wiring outside the unit would.
  cSimulatedGPIODriver mBoard;
  tOwned<cExtGPIODriver> mDriver;
};

TEST_F(cUnitGPIOTest, LinesMapToInputsAndOutputsAndOthersAreRefused) {
  for (int line : {8, 9}) {
    SCOPED_TRACE(line);
    mBoard.SetGPIState(eHWGPIOIdents(line), false);
    EXPECT_TRUE(mDriver->GetSwitchState(UBYTE(line - 8))) << "active low";
    mBoard.SetGPIState(eHWGPIOIdents(line), true);
    EXPECT_FALSE(mDriver->GetSwitchState(UBYTE(line - 8)));
  }
  for (int line : {10, 11}) {
    SCOPED_TRACE(line);
    mDriver->SetGPOState(UBYTE(line - 10), true);
    EXPECT_TRUE(Line(ULONG(line))) << "not inverted";
    mDriver->SetGPOState(UBYTE(line - 10), false);
    EXPECT_FALSE(Line(ULONG(line)));
  }
  const auto before = mBoard.GetGPOHistory().size();
  cTraceCapture traces;
  // Index 2 is the first one past the two inputs and outputs. It reads as open, leaves one trace
  // and must not reach the board.
  EXPECT_FALSE(mDriver->GetSwitchState(2));
  mDriver->SetGPOState(2, true);
  EXPECT_EQ(traces.Count("Unhandled GPI Id"), 1);
  EXPECT_EQ(traces.Count("Unhandled GPOId"), 1);
  EXPECT_EQ(mBoard.GetGPOHistory().size(), before);
}

TEST_F(cUnitGPIOTest, StoredSettingsStartUnusedAndFunctionZeroReadsBackUnused) {
  for (UBYTE n = 0; n < G::IO; ++n) {
    EXPECT_EQ(Manager()->GetPressSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(Manager()->GetReleaseSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(Manager()->GetLEDSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(Manager()->GetPressObject(n), nullptr);
  }
  Send(Manager(), G::PARAMETER_PRESS_SETTINGS + 1, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  // Input 29 appears in no other setting here, which lets StoredRecord find exactly this record.
  Send(Manager(), G::PARAMETER_RELEASE_SETTINGS + 0, Packed(Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF)));
  Send(Manager(), G::PARAMETER_OUTPUT_SETTINGS + 1, Packed(StaticLED(1)));
  RestartAll();
  EXPECT_EQ(Manager()->GetReleaseSetting(0), Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF));
  UBYTE* release = StoredRecord(Mute(S::INPUT_MUTE, 29, 0, S::MUTE_OFF));
  ASSERT_NE(release, nullptr);
  // Clears one record in place. Function 0 must load as unused, while the neighbouring records for
  // input 1 and output 1 keep their settings.
  std::memset(release, 0, S::RECORD_SIZE);
  RestartAll();
  EXPECT_EQ(Manager()->GetReleaseSetting(0).GetFunction(), ULONG(S::UNUSED));
  EXPECT_EQ(Manager()->GetPressSetting(1), Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  EXPECT_TRUE(Manager()->IsStaticOnLED(1));
  EXPECT_TRUE(Line(11)) << "the stored static LED lights its output after the restart";
  // Wrong start sentinel (5034, just before the first record): all unused again.
  UBYTE* records = StoredRecord(Manager()->GetPressSetting(0));
  ASSERT_NE(records, nullptr);
  bool damaged = false;
  // The gap between sentinel and first record is not taken for granted: offsets of 2 to 8 bytes
  // are tried, and the first that reads as the sentinel is overwritten.
  for (int back = 2; back <= 8 && !damaged; ++back)
    if (cNonVolatileStorageManager::ReadSentinel(records - back) == G::START_SENTINEL) {
      cNonVolatileStorageManager::WriteSentinel(records - back, 0x1234);
      damaged = true;
    }
  ASSERT_TRUE(damaged);
  RestartAll();
  // This record is itself intact. It is given up because a wrong sentinel makes the whole block
  // count as invalid.
  EXPECT_EQ(Manager()->GetPressSetting(1).GetFunction(), ULONG(S::UNUSED));
  EXPECT_FALSE(Manager()->IsStaticOnLED(1));
}

TEST_F(cUnitGPIOTest, ClosingAnInputWithAMutePressSettingMutesTheInputAndLightsItsLED) {
  Send(Manager(), G::PARAMETER_PRESS_SETTINGS + 0, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  Send(Manager(), G::PARAMETER_OUTPUT_SETTINGS + 0, Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE)));
  RunBuilder();
  // Object names count from 1 while the parameters count from 0, so input 0 is "01" here and
  // output 1 is "GPO 02" further down.
  EXPECT_TRUE(Exists("GPIO Mgr Soft Switch Press 01 - Type = 01"));
  EXPECT_TRUE(Exists("GPIO Mgr Soft LED 01 - Type = 01"));
  Send(Mixer(), 0x7083, {0});
  Subscribe(Mixer(), 0x7083);
  Subscribe(Manager(), G::PARAMETER_INPUT_STATES + 0, Other());
  EXPECT_TRUE(Informs("GPI 01", 4096, "GPIO Manager", G::PARAMETER_INPUT_STATES));
  EXPECT_TRUE(Informs("GPIO Manager", G::PARAMETER_OUTPUT_STATES + 1, "GPO 02", 4096));
  SetInput(8, false);  // the first sample only sets the reference

  SetInput(8, true);
  ASSERT_FALSE(Received(0x7083).empty());
  EXPECT_EQ(Received(0x7083).back().mPayload, tBytes{1});
  // One message for two samples: the first sample set the reference and was not reported.
  EXPECT_EQ(Other()->Received(G::PARAMETER_INPUT_STATES + 0).size(), 1u) << "relayed";
  // The line follows the mixer's mute through the LED and not the input directly, which is why it
  // stays lit when the input opens again.
  EXPECT_TRUE(Line(10));
  EXPECT_EQ(SyncValue(Manager(), G::PARAMETER_OUTPUT_STATES + 0), tBytes{1});
  // Opening it does nothing without a release setting; closing it again unmutes.
  const size_t mutes = Received(0x7083).size();
  SetInput(8, false);
  EXPECT_EQ(Received(0x7083).size(), mutes);
  EXPECT_TRUE(Line(10));
  SetInput(8, true);
  EXPECT_EQ(Received(0x7083).back().mPayload, tBytes{0});
  EXPECT_FALSE(Line(10));
  // A setting the factory refuses makes no switch; its input does nothing.
  Send(Manager(), G::PARAMETER_PRESS_SETTINGS + 1, Packed(StaticLED(1)));
  // A static LED setting is valid for an output but not for a key, so no switch exists and closing
  // this input has nothing to work on.
  EXPECT_EQ(Manager()->GetPressObject(1), nullptr);
  SetInput(9, false);
  SetInput(9, true);
}

TEST_F(cUnitGPIOTest, StaticOnMakesALitStaticLEDOnceAndColourSevenIsOnButNotStaticOn) {
  Subscribe(Manager(), G::PARAMETER_OUTPUT_SETTINGS + 1, Other());
  Subscribe(Manager(), G::PARAMETER_STATIC_ON + 1, Other());
  // Writing static on replaces the output's setting with a static LED of colour 1, and subscribers
  // hear the new setting as well as the flag.
  Send(Manager(), G::PARAMETER_STATIC_ON + 1, {1});
  RunBuilder();
  EXPECT_EQ(Manager()->GetLEDSetting(1), StaticLED(1));
  EXPECT_TRUE(Line(11));
  ASSERT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 1).size(), 1u);
  EXPECT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 1).back().mPayload, Packed(StaticLED(1)));
  EXPECT_EQ(Other()->Received(G::PARAMETER_STATIC_ON + 1).size(), 1u);
  EXPECT_EQ(SyncValue(Manager(), G::PARAMETER_STATIC_ON + 1), tBytes{1});
  Send(Manager(), G::PARAMETER_STATIC_ON + 1, {1});
  EXPECT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 1).size(), 1u) << "again: nothing changes";

  Send(Manager(), G::PARAMETER_OUTPUT_SETTINGS + 1, Packed(StaticLED(7)));
  RunBuilder();
  EXPECT_TRUE(Line(11));
  // Colour 7 lights the output, so its state is 1, yet static on reads 0 because it stands for
  // colour 1 alone. Subscribers are told of that change.
  EXPECT_EQ(SyncValue(Manager(), G::PARAMETER_STATIC_ON + 1), tBytes{0});
  EXPECT_EQ(SyncValue(Manager(), G::PARAMETER_OUTPUT_STATES + 1), tBytes{1});
  EXPECT_EQ(Other()->Received(G::PARAMETER_STATIC_ON + 1).back().mPayload, tBytes{0});

  // Messages without their byte are dropped with a trace.
  cTraceCapture traces;
  const size_t settings = Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 1).size();
  for (VX_NET_DATA_SCALE method : {4096, 4097, 4106, 4107, 4104}) Send(Manager(), method, {});
  EXPECT_GE(traces.Lines().size(), 5u);
  // The count was taken before the empty messages, so an equal count shows that none of them
  // changed and announced this output's setting.
  EXPECT_EQ(Other()->Received(G::PARAMETER_OUTPUT_SETTINGS + 1).size(), settings);
  EXPECT_EQ(Manager()->GetLEDSetting(1), StaticLED(7));
}

TEST_F(cUnitGPIOTest, StatusPacksBothInputsThenOutputsAndRecallKeepsSafedOnes) {
  Send(Manager(), G::PARAMETER_RELEASE_SETTINGS + 0, Packed(Mute(S::INPUT_MUTE, 1, 0, S::MUTE_ON)));
  Send(Manager(), G::PARAMETER_OUTPUT_SETTINGS + 1, Packed(StaticLED(1)));
  cSoftControlSetting expected[G::SETTINGS];
  // Starts with the unused setting throughout; the two entries that were set are then put in their
  // places.
  for (cSoftControlSetting& e : expected) e = Manager()->GetPressSetting(0);
  expected[1] = Mute(S::INPUT_MUTE, 1, 0, S::MUTE_ON);
  expected[5] = StaticLED(1);
  cVIDurMessage packed;
  // The settings are packed from byte 1 on, which leaves byte 0 for the version, 1. The order is
  // press and release of input 0, press and release of input 1, then the two outputs, so index 1
  // is the first release and index 5 the second output.
  PackSoftControlSettings(packed, 1, expected, G::SETTINGS);
  packed.SetDataBufferUBYTE(1, 0);
  const tBytes status = Status(Manager());
  EXPECT_EQ(status, tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));

  // A status where every input and output has a setting of its own.
  tBytes wanted{1};
  cSoftControlSetting settings[G::SETTINGS];
  for (int n = 0; n < G::IO; ++n) {
    // On, off and toggle tell press, release and output apart, and inputs 4 and 5 tell the
    // channels apart, so a swapped entry would show.
    settings[2 * n] = Mute(S::INPUT_MUTE, n + 4, 0, S::MUTE_ON);
    settings[2 * n + 1] = Mute(S::INPUT_MUTE, n + 4, 0, S::MUTE_OFF);
    settings[2 * G::IO + n] = Mute(S::INPUT_MUTE, n + 4, 0, S::MUTE_TOGGLE);
  }
  for (const cSoftControlSetting& s : settings) {
    const tBytes p = Packed(s);
    wanted.insert(wanted.end(), p.begin(), p.end());
  }
  cTraceCapture traces;
  tBytes wrongVersion = wanted;
  // A status with another version is refused as a whole, and the status read back stays as it was.
  wrongVersion[0] = 2;
  Send(Manager(), M_ALL_SET_CURRENT_STORE, wrongVersion);
  EXPECT_TRUE(traces.Contains("Version number mismatch, Version  = 2"));
  EXPECT_EQ(Status(Manager()), status);

  // Input 1 and output 2 safed: a recall that is not forced leaves them.
  const bool inputSafes[2] = {true, false};
  const bool outputSafes[2] = {false, true};
  mDriver->SetSceneFilters(inputSafes, outputSafes);
  Send(Manager(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, wanted);
  // Press and release of a safed input are both kept. Input 1 and output 0 are not safed and take
  // entries 2, 3 and 4.
  EXPECT_EQ(Manager()->GetPressSetting(0).GetFunction(), ULONG(S::UNUSED));
  EXPECT_EQ(Manager()->GetReleaseSetting(0), Mute(S::INPUT_MUTE, 1, 0, S::MUTE_ON));
  EXPECT_EQ(Manager()->GetPressSetting(1), settings[2]);
  EXPECT_EQ(Manager()->GetReleaseSetting(1), settings[3]);
  EXPECT_EQ(Manager()->GetLEDSetting(0), settings[4]);
  EXPECT_EQ(Manager()->GetLEDSetting(1), StaticLED(1));
  // The forced form ignores the safes, so the entries held back before are now taken over.
  Send(Manager(), M_ALL_SET_CURRENT_STORE, wanted);
  EXPECT_EQ(Manager()->GetPressSetting(0), settings[0]);
  EXPECT_EQ(Manager()->GetLEDSetting(1), settings[5]);
  // The static LED that lit this line has been replaced by one that follows a mute, so the line
  // goes dark.
  EXPECT_FALSE(Line(11));
}

}  // namespace
