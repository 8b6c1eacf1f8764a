// Keys set to a custom MIDI string and "Scene Custom MIDI", sending through a real
// "MIDI Manager" (a plain MIDI manager on a fake link) to its link and its other subscribers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MixerConfiguration/MixerConfiguration.h"
#include "MIDI/SceneCustomMIDI.h"
#include "SoftControls/CustomMIDISoftControl.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "Support/MIDIFakes.h"
#include "Support/TestRouter.h"
#include "TraceCapture.h"

namespace {

// count bytes of running-status note data after a note-on status.
tBytes NoteString(size_t count) {
  // The count bytes are the status 0x90 and then the index of each place, so NoteString(3) is 90
  // 01 02 and NoteString(0) is empty. Keep count at 128 or less: from index 128 on the value would
  // be 0x80 or more and would read as a status byte.
  tBytes out;
  for (size_t i = 0; i < count; ++i) out.push_back(i == 0 ? 0x90 : UBYTE(i));
  return out;
}

tBytes Join(const tBytes& first, const tBytes& second) {
  tBytes out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

class cMIDIStringTest : public cRouterFixture {
protected:
  cMIDIStringTest() : cRouterFixture(true) {}
  void SetUp() override {
    // The manager keeps sending to &mLink, and Other() is the subscriber that Heard() reads. The
    // subscription comes last because it needs the manager to exist.
    mMIDIManager.reset(new cMIDIManager("MIDI Manager", &mLink, 1));
    RenewProbes();
    Subscribe(mMIDIManager.get(), cMIDIManager::MIDI_DATA, Other());
  }
  void TearDown() override {
    mKey.reset();
    mMIDIManager.reset();
  }
  // What reached the peers of "MIDI Manager", one payload per message.
  std::vector<tBytes> Heard() {
    std::vector<tBytes> out;
    for (const sRecordedMessage& m : Other()->Received(cMIDIManager::MIDI_DATA)) out.push_back(m.mPayload);
    return out;
  }

  // Declared before the manager that is given its address, so it is also destroyed after it.
  cFakeMIDILink mLink;
  tOwned<cMIDIManager> mMIDIManager;
  tOwned<cSoftSwitchControl> mKey;
};

}  // namespace

TEST_F(cMIDIStringTest, CustomMIDIKeySendsItsBytesOnItsActingState) {
  struct sCase {
    size_t mLength;
    bool mIsPress;
    size_t mSent;
  };
  // 50 is the longest string a key sends; 51 is refused as a whole, not cut to 50. The last case
  // acts on release instead of press.
  const sCase cases[] = {{0, true, 0}, {3, true, 3}, {49, true, 49}, {50, true, 50}, {51, true, 0}, {3, false, 3}};
  const tBytes bytes = NoteString(51);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mLength);
    Other()->Clear();
    mLink.mSent.clear();
    // The old key goes first. With the next line alone, the new key would be constructed while
    // another of the same name still existed.
    mKey.reset();
    mKey.reset(new cCustomMIDISoftControl("MIDI Key", c.mIsPress, UBYTE(c.mLength), bytes.data()));
    RunBuilder();
    ASSERT_TRUE(Informs(mKey.get(), cSoftSwitchControl::OUTPUT, mMIDIManager.get(), cMIDIManager::MIDI_DATA));
    // The connection must run one way, from key to manager, or whatever the manager passes on
    // would come back to the key.
    ASSERT_FALSE(Informs(mMIDIManager.get(), cMIDIManager::MIDI_DATA, mKey.get(), cSoftSwitchControl::OUTPUT));
    // The other state sends nothing; the acting one sends each time.
    mKey->SwitchStateChanged(!c.mIsPress);
    Drain();
    EXPECT_TRUE(Heard().empty());
    mKey->SwitchStateChanged(c.mIsPress);
    Drain();
    mKey->SwitchStateChanged(c.mIsPress);
    Drain();
    const tBytes expected(bytes.begin(), bytes.begin() + long(c.mSent));
    // An mSent of 0 does not mean silence: for lengths 0 and 51 two messages with empty payloads
    // are expected, one for each acting change.
    EXPECT_EQ(Heard(), std::vector<tBytes>({expected, expected}));
    // "MIDI Manager" takes nothing: the complete note-ons go to its link.
    const size_t parsed = c.mSent == 0 ? 0 : 1 + 2 * ((c.mSent - 1) / 2);
    // A note-on needs two data bytes, so a string of 50 gives 1 + 2 * (49 / 2) = 49 bytes: the
    // last one has no partner and stays off the link. A string of 49 arrives whole. The factor 2
    // stands for the two acting changes.
    EXPECT_EQ(mLink.mSent.size(), 2 * parsed);
  }
}

TEST_F(cMIDIStringTest, FactoryMakesTheKeyFromItsSetting) {
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  // In the record, byte 0 is the type, byte 4 the string length and the string starts at byte 5,
  // so 50 bytes fill places 5 to 54.
  record[0] = cSoftControlSetting::CUSTOM_MIDI_STRING;
  record[4] = 50;
  const tBytes bytes = NoteString(50);
  std::copy(bytes.begin(), bytes.end(), record.begin() + 5);
  cUnitSoftControlSetting setting;
  ASSERT_TRUE(setting.FromRecord(record.data()));
  cMixerConfiguration configuration(32, 32);
  mKey = setting.CreateSoftControl("MIDI Key", true, "Owner", configuration, nullptr, nullptr, 255);
  ASSERT_NE(dynamic_cast<cCustomMIDISoftControl*>(mKey.get()), nullptr);
  RunBuilder();
  mKey->SwitchStateChanged(true);
  Drain();
  EXPECT_EQ(Heard(), std::vector<tBytes>({bytes}));
}

TEST_F(cMIDIStringTest, SceneCustomMIDISendsItsStringWhenItsStatusIsSet) {
  tOwned<cSceneCustomMIDI> scene(new cSceneCustomMIDI(cSceneCustomMIDI::OBJECT_NAME, "MIDI Manager"));
  RunBuilder();
  ASSERT_TRUE(Informs(scene.get(), cSceneCustomMIDI::MIDI_DATA, mMIDIManager.get(), cMIDIManager::MIDI_DATA));
  // The scene's limit is 49 bytes, one less than the 50 a key may send.
  const tBytes longest = NoteString(49);
  struct sCase {
    const char* mName;
    VX_NET_DATA_SCALE mMethod;
    tBytes mPayload;
    std::vector<tBytes> mSent;
    tBytes mStatus;
    const char* mTrace;  // nullptr: none expected
  };
  // The cases share one scene object, so their order matters: each refused message must leave the
  // status of the last accepted one, here 1, 1, 0xF8 from "set unless safed". The two set methods
  // carry version, length and bytes; M_SET_STRING has no version byte, yet the status shows
  // version 1 in front.
  const sCase cases[] = {
      {"set", M_ALL_SET_CURRENT_STORE, Bytes({1, 3, 0x90, 0x3C, 0x7F}), {Bytes({0x90, 0x3C, 0x7F})},
       Bytes({1, 3, 0x90, 0x3C, 0x7F}), nullptr},
      {"stored only", cSceneCustomMIDI::M_SET_STRING, Bytes({2, 0xC0, 0x05}), {}, Bytes({1, 2, 0xC0, 0x05}), nullptr},
      {"set unless safed", M_ALL_SET_CURRENT_STORE_IF_NOT_SAFED, Bytes({1, 1, 0xF8}), {Bytes({0xF8})},
       Bytes({1, 1, 0xF8}), nullptr},
      {"wrong version", M_ALL_SET_CURRENT_STORE, Bytes({2, 1, 0xFA}), {}, Bytes({1, 1, 0xF8}),
       "Mismatched version numbers: 2"},
      {"too long", M_ALL_SET_CURRENT_STORE, Bytes({1, 50, 0x90}), {}, Bytes({1, 1, 0xF8}),
       "Length 50 greater max allowed MIDI string length"},
      {"too long stored", cSceneCustomMIDI::M_SET_STRING, Bytes({200, 0x90}), {}, Bytes({1, 1, 0xF8}),
       "Length 200 greater max allowed MIDI string length"},
      {"status cut short", M_ALL_SET_CURRENT_STORE, Bytes({1, 3, 0x90, 0x3C}), {}, Bytes({1, 1, 0xF8}), ""},
      {"string cut short", cSceneCustomMIDI::M_SET_STRING, Bytes({3, 0x90}), {}, Bytes({1, 1, 0xF8}), ""},
      {"empty", M_ALL_SET_CURRENT_STORE, {}, {}, Bytes({1, 1, 0xF8}), ""},
      {"length 0 sends nothing", M_ALL_SET_CURRENT_STORE, Bytes({1, 0}), {}, Bytes({1, 0}), nullptr},
      {"longest", M_ALL_SET_CURRENT_STORE, Join(Bytes({1, 49}), longest), {longest}, Join(Bytes({1, 49}), longest),
       nullptr},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mName);
    Other()->Clear();
    cTraceCapture traces;
    Send(scene.get(), c.mMethod, c.mPayload);
    EXPECT_EQ(Heard(), c.mSent);
    EXPECT_EQ(Status(scene.get()), c.mStatus);
    // With nullptr the message must leave no trace line at all, so an accepted string that starts
    // to trace also fails.
    if (c.mTrace)
      EXPECT_TRUE(traces.Contains(c.mTrace)) << c.mTrace;
    else
      EXPECT_TRUE(traces.Lines().empty());
  }
  scene.reset();
}
