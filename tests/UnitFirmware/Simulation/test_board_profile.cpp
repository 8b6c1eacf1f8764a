// The board profile: family defaults, overridden key by key from board.json.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Simulation/SimulatedBoardProfile.h"
#include "TraceCapture.h"

namespace {

// These tests check how a simulated board's profile is put together from defaults for the unit
// type and from a JSON text laid over them. Read takes both steps for a directory, while Defaults
// and Apply take them one at a time, so bad texts can be tried without files. A key that is absent
// or has an unusable value leaves its default standing.
TEST(SimulatedBoardProfile, FamilyDefaultsWithoutAFile) {
  QTemporaryDir dir;
  const struct {
    eZMXUnitType mType;
    UBYTE mGiven;
    UBYTE mBoardId;
  } cases[] = {{ZMX_32_BRINDEL, 0, 16}, {ZMX_16_QUENDLE, 0, 24}, {ZMX_64_VOSKER, 0, 1}, {ZMX_32_BRINDEL, 40, 40}};
  for (const auto& c : cases) {
    const sSimulatedBoardProfile p = sSimulatedBoardProfile::Read(dir.path() + "/", c.mType, c.mGiven);
    EXPECT_EQ(c.mBoardId, p.mBoardId);
    EXPECT_EQ(0x619A1A40u, p.mBuildStamp);  // 12/03/2013 - 01:41
    // The raw default is 2626, and 2626 * 0.12304077 - 273.15 is about 49.96 degrees Celsius.
    EXPECT_NEAR(50.0, p.mTemperatureRaw * 0.12304077 - 273.15, 0.2);
    EXPECT_EQ(QByteArray("Version 1.3"), p.mControllerVersion);
    EXPECT_EQ(3, p.mPLLByte);
    EXPECT_TRUE(p.mPinLevels[72] && p.mPinLevels[76]);
    EXPECT_FALSE(p.mPinLevels[73]);
    EXPECT_EQ(0xFF, p.mGPIOInput);
    EXPECT_EQ(0x02, p.mMAC[0] & 0x03);  // locally administered, unicast
    // The unit's own Ethernet port has one of the maker's addresses, as a real board.
    EXPECT_EQ(0x00, p.mEthernetMAC[0]);
    EXPECT_EQ(0x0E, p.mEthernetMAC[1]);
    EXPECT_EQ(0xDD, p.mEthernetMAC[2]);
    EXPECT_TRUE(p.mMissingDevices.empty());
  }
}

TEST(SimulatedBoardProfile, FileOverridesKeysItHolds) {
  QTemporaryDir dir;
  QFile file(dir.path() + "/board.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"boardId": 2, "missingDevices": ["/dev/mem"], "spiBusyStuck": true, "videoTransferMs": 30,
                 "controllerVersion": "Version 9.9", "pinLevels": {"72": false, "5": true, "300": true},
                 "mac": "02:00:00:00:00:07", "ethernetMac": "00:0e:dd:12:34:56", "failDone": [false, true],
                 "stallAfterFrames": 12,
                 "temperatureRaw": 9999, "portB": {"identifier": 63}})");
  // Closing writes out the buffered text, which Read then opens by path.
  file.close();
  const sSimulatedBoardProfile p = sSimulatedBoardProfile::Read(dir.path() + "/", ZMX_64_VOSKER, 1);
  // The file wins over the id of 1 passed to Read.
  EXPECT_EQ(2, p.mBoardId);
  EXPECT_TRUE(p.IsDeviceMissing("/dev/mem"));
  EXPECT_FALSE(p.IsDeviceMissing("/dev/vx_mix_rack"));
  EXPECT_TRUE(p.mSPIBusyStuck);
  EXPECT_EQ(30u, p.mVideoTransferMs);
  EXPECT_EQ(QByteArray("Version 9.9"), p.mControllerVersion);
  EXPECT_FALSE(p.mPinLevels[72]);
  EXPECT_TRUE(p.mPinLevels[5]);
  // Pin 76 is not named in the file and stays high, so pin levels are merged one by one and not
  // replaced as a set.
  EXPECT_TRUE(p.mPinLevels[76]);
  EXPECT_EQ(7, p.mMAC[5]);
  EXPECT_EQ(0x56, p.mEthernetMAC[5]);
  EXPECT_FALSE(p.mFailDone[0]);
  EXPECT_TRUE(p.mFailDone[1]);
  EXPECT_EQ(12u, p.mStallAfterFrames);
  EXPECT_EQ(2626, p.mTemperatureRaw);  // out of range: default kept
  // Nested objects are handed out as JSON for others to read; a section that is not there comes
  // back empty, not as an error.
  EXPECT_EQ(63, p.Section("portB").value("identifier").toInt());
  EXPECT_TRUE(p.Section("absent").isEmpty());
}

TEST(SimulatedBoardProfile, BadFilesKeepTheDefaults) {
  const struct {
    const char* mText;
    // What Apply returns: whether the text was a JSON object at all. The last three texts are
    // objects with unusable values, so they return true and change nothing that is checked here.
    bool mObject;
  } cases[] = {{"", false},
               {"not json", false},
               {"[1, 2]", false},
               {"{\"boardId\": ", false},
               {"{\"boardId\": \"7\", \"mac\": \"zz\", \"ethernetMac\": \"00:0E:DD\"}", true},
               {"{\"boardId\": -1, \"controllerVersion\": \"far longer than twelve\"}", true},
               {"{\"boardId\": 1.5}", true}};
  for (const auto& c : cases) {
    const char* text = c.mText;
    cTraceCapture traces;
    // Fresh defaults for each text, so one case cannot hide what another changed.
    sSimulatedBoardProfile p = sSimulatedBoardProfile::Defaults(ZMX_32_BRINDEL, 16);
    EXPECT_EQ(c.mObject, p.Apply(text)) << text;
    EXPECT_EQ(!c.mObject, traces.Contains("profile is not a JSON object")) << text;
    EXPECT_EQ(16, p.mBoardId) << text;
    EXPECT_EQ(QByteArray("Version 1.3"), p.mControllerVersion) << text;
    EXPECT_EQ(0x02, p.mMAC[0]) << text;
    EXPECT_EQ(0xDD, p.mEthernetMAC[2]) << text;
  }
}

}  // namespace
