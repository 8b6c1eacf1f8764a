// Keys set to a custom MIDI string, sending through a real "MIDI Manager" (a plain MIDI
// manager on a fake link) to its link and its other subscribers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MixerConfiguration/MixerConfiguration.h"
#include "SoftControls/CustomMIDISoftControl.h"
#include "SoftControls/UnitSoftControlSetting.h"
#include "Support/MIDIFakes.h"
#include "Support/TestRouter.h"

namespace {

// count bytes of running-status note data after a note-on status.
tBytes NoteString(size_t count) {
  tBytes out;
  for (size_t i = 0; i < count; ++i) out.push_back(i == 0 ? 0x90 : UBYTE(i));
  return out;
}

class cMIDIStringTest : public cRouterFixture {
protected:
  cMIDIStringTest() : cRouterFixture(true) {}
  void SetUp() override {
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
  const sCase cases[] = {{0, true, 0}, {3, true, 3}, {49, true, 49}, {50, true, 50}, {51, true, 0}, {3, false, 3}};
  const tBytes bytes = NoteString(51);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.mLength);
    Other()->Clear();
    mLink.mSent.clear();
    mKey.reset();
    mKey.reset(new cCustomMIDISoftControl("MIDI Key", c.mIsPress, UBYTE(c.mLength), bytes.data()));
    RunBuilder();
    ASSERT_TRUE(Informs(mKey.get(), cSoftSwitchControl::OUTPUT, mMIDIManager.get(), cMIDIManager::MIDI_DATA));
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
    EXPECT_EQ(Heard(), std::vector<tBytes>({expected, expected}));
    // "MIDI Manager" takes nothing: the complete note-ons go to its link.
    const size_t parsed = c.mSent == 0 ? 0 : 1 + 2 * ((c.mSent - 1) / 2);
    EXPECT_EQ(mLink.mSent.size(), 2 * parsed);
  }
}

TEST_F(cMIDIStringTest, FactoryMakesTheKeyFromItsSetting) {
  tBytes record(cSoftControlSetting::RECORD_SIZE, 0);
  record[0] = cSoftControlSetting::CUSTOM_MIDI_STRING;
  record[4] = 50;
  const tBytes bytes = NoteString(50);
  std::copy(bytes.begin(), bytes.end(), record.begin() + 5);
  cUnitSoftControlSetting setting;
  ASSERT_TRUE(setting.FromRecord(record.data()));
  cMixerConfiguration configuration(32, 32);
  mKey.reset(setting.CreateSoftControl("MIDI Key", true, "Owner", configuration, nullptr, nullptr, 255));
  ASSERT_NE(dynamic_cast<cCustomMIDISoftControl*>(mKey.get()), nullptr);
  RunBuilder();
  mKey->SwitchStateChanged(true);
  Drain();
  EXPECT_EQ(Heard(), std::vector<tBytes>({bytes}));
}
