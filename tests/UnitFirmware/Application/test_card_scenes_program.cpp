// Scenes hold the objects of the fitted cards, over TCP on a simulated ZMX_32: a setting
// of each object is captured into a scene, changed, and restored by the scene's recall
// (the Dante card's remote preamps with the echo-canceller card's controller and channels;
// the Orvix card's remote inputs and outputs). The Waves card's bridge switch is no scene
// setting: a recall leaves it.
#include <gtest/gtest.h>

#include <QFile>
#include <string>
#include <vector>

#include "Conversions.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

struct sSetting {
  const char* mObject;
  VX_NET_DATA_SCALE mMethod;
  tBytes mCaptured;  // sent before the capture
  tBytes mChanged;   // sent after it
  size_t mCompared;  // leading bytes of the status compared (0: all)
};

tBytes Gain(int dB) {
  const UWORD code = GainToUWORD(GAIN(dB * 256));
  return {UBYTE(code >> 8), UBYTE(code)};
}

class CardScenesProgramTest : public cUnitProgramFixture {
protected:
  void RestartWithProfile(const QByteArray& profile) {
    Disconnect();
    ASSERT_TRUE(mUnit->Terminate());
    QFile file(mUnit->mRoot.path() + "/sim/board.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(profile);
    file.close();
    ASSERT_TRUE(mUnit->Restart());
    ASSERT_TRUE(mUnit->WaitForOutput("Booted in:  ", 120000)) << mUnit->mOutput.constData();
    Connect();
    mSimulator = INVALID_HANDLE;
    ASSERT_TRUE(LinksMade());
  }
  tBytes Status(VX_NET_DATA_SCALE object, size_t compared = 0) {
    tBytes status = Request(object, M_ALL_GET_CURRENT_STORE).mPayload;
    if (compared && status.size() > compared) status.resize(compared);
    return status;
  }
  // Captures scene 3 after the first values, changes them, recalls scene 3 and checks that
  // every object is back where the capture left it.
  void CaptureChangeAndRecall(const std::vector<sSetting>& settings) {
    const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
    ASSERT_NE(scenes, INVALID_HANDLE);
    std::vector<VX_NET_DATA_SCALE> objects;
    std::vector<tBytes> captured;
    for (const sSetting& s : settings) {
      objects.push_back(Find(s.mObject));
      ASSERT_NE(objects.back(), INVALID_HANDLE) << s.mObject;
      Send(objects.back(), s.mMethod, s.mCaptured);
    }
    for (size_t k = 0; k < settings.size(); ++k) captured.push_back(Status(objects[k], settings[k].mCompared));
    ASSERT_EQ(Request(scenes, 258, tBytes{0, 3}, 60000).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    for (size_t k = 0; k < settings.size(); ++k) {
      Send(objects[k], settings[k].mMethod, settings[k].mChanged);
      EXPECT_NE(Status(objects[k], settings[k].mCompared), captured[k]) << settings[k].mObject << " did not change";
    }
    Subscribe(scenes, 4099);
    const size_t completed = mClient->Count(4099);
    Send(scenes, 4096, tBytes{0, 3});
    ASSERT_TRUE(Spin([&] { return mClient->Count(4099) > completed; }, 60000)) << "the recall completes";
    for (size_t k = 0; k < settings.size(); ++k)
      EXPECT_EQ(Status(objects[k], settings[k].mCompared), captured[k]) << settings[k].mObject << " was not restored";
  }
};

}  // namespace

TEST_F(CardScenesProgramTest, DanteAndEchoCancellerCardObjectsAreRestored) {
  ASSERT_NO_FATAL_FAILURE(RestartWithProfile("{\"portB\": {\"cardId\": 37}, \"expansionModule\": {\"identity\": 1}}"));
  ASSERT_NE(Find("Port B Dante"), INVALID_HANDLE);
  CaptureChangeAndRecall({
      {"Port B Analogue Input, Number 01", 4098, Gain(20), Gain(40), 0},
      {"Port B Analogue Input, Number 128", 4100, {1}, {0}, 0},
      {"AEC Channel 1", 4097, Gain(-3), Gain(-9), 0},
      {"AEC Channel 12", 4096, {1}, {0}, 0},
      // The settings of a feedback suppressor, not the bands the card reports on its own.
      {"FBA Channel 1", 4104, {0, 4}, {0, 9}, 12},
      {"FBA Channel 8", 4096, {1}, {0}, 12},
  });
  // The remote preamp follows its restored input.
  tBytes gain;
  const VX_NET_DATA_SCALE dante = Find("Port B Dante");
  Subscribe(dante, 4097, true);
  ASSERT_TRUE(Spin([&] { return !(gain = mClient->Last(4097)).empty(); }));
  EXPECT_EQ(gain, Gain(20));
}

TEST_F(CardScenesProgramTest, OrvixCardRemoteInputsAndOutputsAreRestored) {
  ASSERT_NO_FATAL_FAILURE(RestartWithProfile("{\"portB\": {\"cardId\": 40, \"phy\": 34816, "
                                             "\"expanders\": [{\"board\": 4, \"cards\": [1, 3, 4, 2]}]}}"));
  CaptureChangeAndRecall({
      {"Port B Analogue Input, Number 03", 4098, Gain(30), Gain(10), 0},
      {"Port B Analogue Input, Number 04", 4099, {1}, {0}, 0},
      {"Port B Digital Input, Number 01", 4096, {1}, {0}, 0},
      {"Port B Digital Output, Number 01", 4096, {1}, {2}, 0},
  });
}

TEST_F(CardScenesProgramTest, WavesBridgeSwitchIsNoSceneSetting) {
  ASSERT_NO_FATAL_FAILURE(RestartWithProfile("{\"portB\": {\"cardId\": 33}}"));
  const VX_NET_DATA_SCALE waves = Find("Port B Waves3");
  const VX_NET_DATA_SCALE scenes = Find("Unit Scene Manager");
  ASSERT_NE(waves, INVALID_HANDLE);
  ASSERT_EQ(Request(scenes, 258, tBytes{0, 3}, 60000).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  Send(waves, 4096, tBytes{1});
  ASSERT_TRUE(Spin([&] { return mUnit->FindFile("PortBNetworkBridge.dat") == "Bridged"; }));
  Subscribe(scenes, 4099);
  const size_t completed = mClient->Count(4099);
  Send(scenes, 4096, tBytes{0, 3});
  ASSERT_TRUE(Spin([&] { return mClient->Count(4099) > completed; }, 60000));
  // A new subscriber is synced with the switch as it is.
  const size_t before = mClient->Count(4096);
  Subscribe(waves, 4096, true);
  ASSERT_TRUE(Spin([&] { return mClient->Count(4096) > before; }));
  EXPECT_EQ(mClient->Last(4096), tBytes{1});
  EXPECT_EQ(mUnit->FindFile("PortBNetworkBridge.dat"), "Bridged");
}
