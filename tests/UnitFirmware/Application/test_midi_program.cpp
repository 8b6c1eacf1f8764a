// "Scene Custom MIDI" and "MIDI Soft Control Manager" of a unit program on the simulated
// board, over TCP, with the client subscribed to "MIDI Manager" 4096.
#include <gtest/gtest.h>

#include "Support/UnitProgramClient.h"
#include "UnitFirmware/SoftControls/SoftControlSettings.h"

namespace {

using namespace nUnitProgram;

class MIDIProgramTest : public cUnitProgramFixture {
protected:
  void SubscribeToMIDI() {
    mMIDIManager = Find("MIDI Manager");
    ASSERT_NE(mMIDIManager, INVALID_HANDLE);
    Subscribe(mMIDIManager, 4096);
  }
  std::vector<tBytes> HeardMIDI() {
    std::vector<tBytes> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4096) out.push_back(r.mPayload);
    return out;
  }
  VX_NET_DATA_SCALE mMIDIManager = INVALID_HANDLE;
};

TEST_F(MIDIProgramTest, SceneCustomMIDIStoresAndSendsItsString) {
  SubscribeToMIDI();
  const VX_NET_DATA_SCALE scene = Find("Scene Custom MIDI");
  ASSERT_NE(scene, INVALID_HANDLE);

  // 256 stores without sending ("MIDI Manager" passes MIDI on with its tick); the status
  // answers it.
  Send(scene, 256, {3, 0x90, 0x3C, 0x7F});
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_TRUE(HeardMIDI().empty());
  sReceived status = Request(scene, M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(status.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  EXPECT_EQ(status.mPayload, tBytes({1, 3, 0x90, 0x3C, 0x7F}));

  // An over-long string is refused and the stored one stays.
  tBytes tooLong{50};
  tooLong.resize(51, 0x10);
  Send(scene, 256, tooLong);
  status = Request(scene, M_ALL_GET_CURRENT_STORE);
  EXPECT_EQ(status.mPayload, tBytes({1, 3, 0x90, 0x3C, 0x7F}));

  // A set status (a scene recall) sends its string through "MIDI Manager". The program
  // change is on a channel other than the unit's own: on its own channel it would also
  // recall a scene here, which answers with its own bank and program.
  Send(scene, M_ALL_SET_CURRENT_STORE, {1, 2, 0xC3, 0x05});
  ASSERT_TRUE(Spin([&] { return !HeardMIDI().empty(); }));
  ASSERT_TRUE(TicksPassed(2));
  EXPECT_EQ(HeardMIDI(), std::vector<tBytes>({tBytes({0xC3, 0x05})}));
  EXPECT_EQ(Request(scene, M_ALL_GET_CURRENT_STORE).mPayload, tBytes({1, 2, 0xC3, 0x05}));
}

TEST_F(MIDIProgramTest, MIDISoftControlSettingMakesItsControlAndSurvivesARestart) {
  VX_NET_DATA_SCALE manager = Find("MIDI Soft Control Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  const sReceived fresh = Request(manager, M_ALL_GET_CURRENT_STORE);
  ASSERT_EQ(fresh.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  ASSERT_GT(fresh.mPayload.size(), 20u);
  EXPECT_EQ(fresh.mPayload[0], 1);
  EXPECT_EQ(fresh.mPayload[1], 38) << "UNUSED first";
  EXPECT_EQ(Find("MIDI Soft Control 04 - Type = 04"), INVALID_HANDLE);

  // Custom MIDI string of three bytes on control 4.
  cVIDurMessage packed;
  Setting({{0, cSoftControlSetting::CUSTOM_MIDI_STRING}, {4, 3}, {5, 0x90}, {6, 0x3C}, {7, 0x7F}})
      .SetLengthAndPackMessage(packed);
  Send(manager, 4096 + 3, tBytes(packed.GetDataBuffer(), packed.GetDataBuffer() + packed.GetLength()));
  // Made as the manager takes the setting.
  ASSERT_NE(Find("MIDI Soft Control 04 - Type = 04"), INVALID_HANDLE);
  const tBytes written = Request(manager, M_ALL_GET_CURRENT_STORE).mPayload;
  EXPECT_NE(written, fresh.mPayload);

  RestartUnit();
  manager = Find("MIDI Soft Control Manager");
  ASSERT_NE(manager, INVALID_HANDLE);
  EXPECT_NE(Find("MIDI Soft Control 04 - Type = 04"), INVALID_HANDLE);
  EXPECT_EQ(Request(manager, M_ALL_GET_CURRENT_STORE).mPayload, written);
}

}  // namespace
