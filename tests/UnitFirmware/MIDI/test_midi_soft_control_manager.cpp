// "MIDI Soft Control Manager" on the real router, system builder, mixers and storage:
// its stored settings, the soft controls made from them, its status and the presses
// MIDI peers make.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "MIDI/MIDIManager.h"
#include "MIDI/MIDISoftControlManager.h"
#include "NonVolatileStorage.h"
#include "SoftControlStatusFields.h"
#include "SoftControls/SoftControlFamily.h"
#include "Support/MixerFixture.h"
#include "TraceCapture.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

typedef cSoftControlSetting S;
const VX_NET_DATA_SCALE FIRST = cMIDISoftControlManager::FIRST_SETTING;

tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
// Version 1 and the settings packed one after the other, sized by their message lengths.
tBytes StatusOf(const std::vector<cUnitSoftControlSetting>& settings, int* blockOffset = nullptr, int block = 0) {
  std::vector<cSoftControlSetting> plain(settings.begin(), settings.end());
  cVIDurMessage message;
  PackSoftControlSettings(message, 1, plain.data(), int(plain.size()));
  // Byte 0 holds the version, which is why the packing starts at offset 1.
  message.SetDataBufferUBYTE(1, 0);
  // Packing the first block settings into a scratch message gives the offset at which setting
  // number block starts. It is found this way because the blocks are sized by their message
  // lengths and not by a fixed stride.
  if (blockOffset) {
    cVIDurMessage first;
    *blockOffset = PackSoftControlSettings(first, 1, plain.data(), block);
  }
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
std::vector<cUnitSoftControlSetting> Unused() { return std::vector<cUnitSoftControlSetting>(20); }

class cMIDISoftControlManagerTest : public cMixersFixture {
protected:
  cMIDISoftControlManagerTest() : cMixersFixture(true) {}
  void SetUp() override {
    SetUpMixers(32, 32, 16);
    MakeManager();
  }
  void MakeManager() {
    // Asking for 0 bytes takes nothing but tells where the next allocation begins. It has to come
    // directly before the manager is constructed, so that mStart is the address of the manager's
    // first sentinel.
    mStart = mStorage->AllocateBBSRAM(0);
    mManager.reset(new cMIDISoftControlManager(cMIDISoftControlManager::OBJECT_NAME, *mStorage, *mConfiguration));
    RunBuilder();
  }
  // The manager goes before the restart and a new one is then constructed over the same stored
  // bytes, which is how a test sees what was really saved. Pointers to controls taken earlier are
  // dead afterwards.
  void RestartManager() {
    mManager.reset();
    Restart();
    MakeManager();
  }
  void TearDown() override {
    mManager.reset();
    cMixersFixture::TearDown();
  }
  std::string ControlName(int n) {
    cSoftSwitchControl* control = mManager->GetSoftControl(n);
    return control ? control->GetName() : "";
  }
  // Where the storage keeps setting n.
  UBYTE* Record(int n) { return mStart + 8 + n * S::RECORD_SIZE; }

  UBYTE* mStart = nullptr;
  tOwned<cMIDISoftControlManager> mManager;
};

}  // namespace

TEST_F(cMIDISoftControlManagerTest, ColdStartLeavesTwentyUnusedSettingsBetweenItsSentinels) {
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(mStart), 5034);
  // The closing sentinel sits behind the 8 bytes that precede the records and the 1600 bytes of
  // the twenty records.
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(mStart + 8 + 1600), 5195);
  EXPECT_EQ(Status(mManager.get()), StatusOf(Unused()));
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(mManager->GetSetting(n).GetFunction(), ULONG(S::UNUSED));
    EXPECT_EQ(mManager->GetSoftControl(n), nullptr);
  }

  // A written setting is stored: it and its control come back after a restart; a stored
  // record of no function comes back UNUSED with an empty text.
  Send(mManager.get(), FIRST + 4, Packed(Scene(12)));
  // The name counts from 1, so setting 4 is control 05; the type is the function number, 03 for a
  // scene recall.
  EXPECT_EQ(ControlName(4), "MIDI Soft Control 05 - Type = 03");
  // The record is changed in the storage itself, behind the running manager, so it takes
  // RestartManager to have it read. Byte 0 is the function, and the x is a leftover that must not
  // come back with it.
  Record(7)[0] = 0;
  Record(7)[4] = 'x';
  RestartManager();
  EXPECT_EQ(ControlName(4), "MIDI Soft Control 05 - Type = 03");
  EXPECT_TRUE(mManager->GetSetting(4) == Scene(12));
  EXPECT_TRUE(mManager->GetSetting(7) == cUnitSoftControlSetting());
  EXPECT_EQ(SyncValue(mManager.get(), FIRST + 4), Packed(Scene(12)));

  // Wrong sentinels reset every setting.
  cNonVolatileStorageManager::WriteSentinel(mStart + 8 + 1600, 0x1234);
  // One wrong sentinel is enough: the first is still 5034, yet even the valid scene in setting 4
  // is given up, and the closing sentinel is written anew.
  RestartManager();
  EXPECT_EQ(Status(mManager.get()), StatusOf(Unused()));
  EXPECT_EQ(cNonVolatileStorageManager::ReadSentinel(mStart + 8 + 1600), 5195);
}

TEST_F(cMIDISoftControlManagerTest, ParameterWritesReplaceOnlyDifferingControlsAndGoOnToTheOthers) {
  Subscribe(mManager.get(), FIRST + 2, Other());
  Subscribe(mManager.get(), FIRST + 2);
  const tBytes mute = Packed(Mute(S::INPUT_MUTE, 3, 0, S::MUTE_TOGGLE));
  Send(mManager.get(), FIRST + 2, mute);
  cSoftSwitchControl* first = mManager->GetSoftControl(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ControlName(2), "MIDI Soft Control 03 - Type = 01");
  Send(mManager.get(), FIRST + 2, mute);
  EXPECT_EQ(mManager->GetSoftControl(2), first) << "an equal setting keeps the control";
  // The equal second write is forwarded as well, although it left the control alone.
  ASSERT_EQ(Other()->Received(FIRST + 2).size(), 2u);
  EXPECT_EQ(Other()->Received(FIRST + 2)[0].mPayload, mute);
  EXPECT_TRUE(Received(FIRST + 2).empty()) << "no echo to the writer";

  // A refused block changes nothing and goes nowhere.
  cTraceCapture traces;
  Send(mManager.get(), FIRST + 2, Bytes({S::SCENE_RECALL}));
  EXPECT_EQ(mManager->GetSoftControl(2), first);
  EXPECT_EQ(Other()->Received(FIRST + 2).size(), 2u);
  EXPECT_FALSE(traces.Lines().empty());
}

TEST_F(cMIDISoftControlManagerTest, StatusReplacesDifferingControlsAndInformsEachParameterOnce) {
  for (int n = 0; n < 20; ++n) Subscribe(mManager.get(), FIRST + VX_NET_DATA_SCALE(n), Other());
  std::vector<cUnitSoftControlSetting> scenes;
  // Scenes 100 to 119 differ from each other and from the unused start, so each control has to
  // change and a mixed-up index would show.
  for (int n = 0; n < 20; ++n) scenes.push_back(Scene(UWORD(100 + n)));
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE, StatusOf(scenes));
  for (int n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    char name[48];
    snprintf(name, sizeof(name), "MIDI Soft Control %02d - Type = 03", n + 1);
    EXPECT_EQ(ControlName(n), name);
    const auto heard = Other()->Received(FIRST + VX_NET_DATA_SCALE(n));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].mPayload, Packed(scenes[size_t(n)]));
  }
  EXPECT_EQ(Status(mManager.get()), StatusOf(scenes));

  // The same status again (unless safed) changes and informs nothing.
  std::vector<cSoftSwitchControl*> controls;
  for (int n = 0; n < 20; ++n) controls.push_back(mManager->GetSoftControl(n));
  Other()->Clear();
  Send(mManager.get(), M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, StatusOf(scenes));
  EXPECT_TRUE(Other()->Received().empty());
  for (int n = 0; n < 20; ++n) EXPECT_EQ(mManager->GetSoftControl(n), controls[size_t(n)]);

  // Refused whole: another version, a status cut short, a bad block among good ones.
  tBytes cut = StatusOf(Unused());
  cut.resize(cut.size() / 2);
  int eleventh = 0;
  tBytes badBlock = StatusOf(Unused(), &eleventh, 11);
  // eleventh is the offset of the block with index 11, counted from 0, and its first byte is the
  // function. Blocks 0 to 10 before it stay valid.
  badBlock[size_t(eleventh)] = 99;
  tBytes otherVersion = StatusOf(Unused());
  otherVersion[0] = 2;
  struct sCase {
    const char* mName;
    tBytes mStatus;
    const char* mTrace;
  };
  const sCase refused[] = {{"version", otherVersion, "Version number mismatch, Version  = 2"},
                           {"cut short", cut, "MIDI Soft Control Manager"},
                           {"bad block", badBlock, "soft-control setting block 11"},
                           {"empty", {}, "MIDI Soft Control Manager"}};
  // The first three statuses carry unused settings, so applying even the good blocks ahead of the
  // bad one would change the scenes that are compared at the end of each pass.
  for (const sCase& c : refused) {
    SCOPED_TRACE(c.mName);
    cTraceCapture traces;
    Send(mManager.get(), M_ALL_SET_CURRENT_STORE, c.mStatus);
    EXPECT_EQ(traces.Count(c.mTrace), 1);
    EXPECT_TRUE(Other()->Received().empty());
    EXPECT_EQ(Status(mManager.get()), StatusOf(scenes));
  }
}

TEST_F(cMIDISoftControlManagerTest, MIDIPressesActOncePerCall) {
  Send(mManager.get(), FIRST + 3, Packed(Mute(S::INPUT_MUTE, 2, 0, S::MUTE_TOGGLE)));
  Send(mManager.get(), FIRST + 5, Packed(Level(S::INPUT_LEVEL_UP, 6, 0, 0x1000, 0x4000, true)));
  Send(Mixer(), 0x7082, Bytes({0}));
  Send(Mixer(), 0x7006, Word(0x2000));
  // MIDISoftControlRxed is called directly, so the lock is taken around it; Drain comes after the
  // inner block, when the lock is released, to let the resulting messages be delivered.
  const auto press = [this](UBYTE n) {
    {
      cSyscallLocker lock;
      mManager->MIDISoftControlRxed(n);
    }
    Drain();
  };
  press(3);
  EXPECT_EQ(SyncValue(Mixer(), 0x7082), Bytes({1}));
  press(3);
  EXPECT_EQ(SyncValue(Mixer(), 0x7082), Bytes({0})) << "a second press toggles back";

  // A level key makes one step of 256 and does not repeat.
  press(5);
  // Thirty ticks leave time for a repeat to show. A single step adds 0x100 to the starting 0x2000,
  // giving 0x2100.
  RouterTick(30);
  EXPECT_EQ(SyncValue(Mixer(), 0x7006), Word(0x2100));
  press(5);
  RouterTick(5);
  EXPECT_EQ(SyncValue(Mixer(), 0x7006), Word(0x2200));

  // Numbers without a control are ignored.
  press(0);
  // Setting 0 is in range but has no control behind it, 20 is the first number past the last
  // setting, and 255 is the largest a UBYTE holds.
  press(20);
  press(255);
  EXPECT_EQ(SyncValue(Mixer(), 0x7082), Bytes({0}));
}

TEST_F(cMIDISoftControlManagerTest, NewMixerConfigurationRemakesTheControls) {
  Send(mManager.get(), FIRST + 0, Packed(Mute(S::ZONE_MUTE, 10, 0, S::MUTE_ON)));
  ASSERT_NE(mManager->GetSoftControl(0), nullptr);
  // The new zone count reaches the control when NewMixerConfiguration is called. The setting
  // itself outlives the control, so raising the count to 16 brings the control back without a new
  // write.
  mConfiguration->SetZonesInUse(8);
  {
    cSyscallLocker lock;
    mManager->NewMixerConfiguration();
  }
  EXPECT_EQ(mManager->GetSoftControl(0), nullptr) << "zone 10 is no longer in use";
  mConfiguration->SetZonesInUse(16);
  {
    cSyscallLocker lock;
    mManager->NewMixerConfiguration();
  }
  EXPECT_NE(mManager->GetSoftControl(0), nullptr);
}

TEST_F(cMIDISoftControlManagerTest, CustomMIDIKeySendsItsBytesToMIDIPeersOnEachPress) {
  tOwned<cMIDIManager> midi(new cMIDIManager("MIDI Manager", nullptr, 1));
  Subscribe(midi.get(), cMIDIManager::MIDI_DATA, Other());
  // Byte 4 is the length of the string, 3, and bytes 5 to 7 are the string itself: B0 7 100.
  Send(mManager.get(), FIRST + 6, Packed(Setting({{0, S::CUSTOM_MIDI_STRING}, {4, 3}, {5, 0xB0}, {6, 7}, {7, 100}})));
  EXPECT_EQ(ControlName(6), "MIDI Soft Control 07 - Type = 04");
  RunBuilder();
  for (int press = 0; press < 2; ++press) {
    cSyscallLocker lock;
    mManager->MIDISoftControlRxed(6);
  }
  Drain();
  std::vector<tBytes> heard;
  for (const sRecordedMessage& m : Other()->Received(cMIDIManager::MIDI_DATA)) heard.push_back(m.mPayload);
  // Two presses give two messages of their own, not one batch of six bytes.
  EXPECT_EQ(heard, std::vector<tBytes>({Bytes({0xB0, 7, 100}), Bytes({0xB0, 7, 100})}));
  midi.reset();
}
