// File locations: the getter table of both unit families, the PC build's choices and
// the data-root override.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "FileLocations.h"
#include "TraceCapture.h"

namespace {

// Each test fixes a configuration of cFileLocations and then compares the paths its static getters
// return with literal text. That configuration is shared by the whole process, so the fixture
// clears it around every test, and the setters have to run before the getters they influence.
// ZMX_PC_BUILD decides which half is compiled: a table with one column per unit family, or the PC
// build's rows, which depend on unit type, application directory and offline folder. The data-root
// tests at the end belong to both builds.
class FileLocationsTest : public ::testing::Test {
 protected:
  // Resetting before as well as after keeps a test independent of what ran earlier in the process.
  // The last test relies on it: its first SetDataRoot must count as coming before any path was
  // read.
  void SetUp() override { cFileLocations::ResetConfiguration(); }
  void TearDown() override { cFileLocations::ResetConfiguration(); }
};

// The getters are static and take no arguments, so a plain function pointer is enough to put them
// in a table.
typedef QString (*tGetter)();

#ifndef ZMX_PC_BUILD

// Both expectations are written without a data root; the test puts the root in front when mRooted
// is set.
struct sUnitRow {
  const char* mName;
  tGetter mGetter;
  QString mBrindel;
  QString mVosker;
  bool mRooted;  // moves under the data root
};

// Holds both columns whatever family is configured, so the caller chooses the column. Nothing here
// asks cFileLocations for a path, which keeps the expectations independent of the code under test.
std::vector<sUnitRow> UnitTable() {
  const QString H = QDir::homePath();
  // The prefixes end in a slash so that file names can be appended directly: BP + "UnitName.dat"
  // gives /mnt/user/PersistentData/Unit/UnitName.dat. B marks the Brindel value and V the Vosker
  // one.
  const QString BD = "/mnt/user/Data/Unit/", VD = H + "/Data/Unit/";
  const QString BP = "/mnt/user/PersistentData/Unit/", VP = H + "/PersistentData/Unit/";
  const QString BN = "/mnt/user/config/", VN = H + "/config/";
  // VU is a literal home folder and not H, so the Vosker update paths are expected to stay the
  // same whichever user runs the test.
  const QString BU = "/mnt/user/", VU = "/home/vosker/";
  const QString BI = "/mnt/user/IPController/", VI = "/usr/share/IPController/";
// The getter's name is used both as text and as address, so the name in a failure message cannot
// drift from the function that was called.
#define ROW(getter, brindel, vosker) \
  { #getter, &cFileLocations::getter, brindel, vosker, true }
// For results that are the same in both families and must not move under the data root: bare file
// names, a program name and the system's zone folder.
#define FIXED(getter, text) \
  { #getter, &cFileLocations::getter, text, text, false }
  // The comparison is exact, so the trailing slash is part of the contract: DataDirectory ends in
  // one, while AudioFileDirectory, DeviceControlDirectory and GIFsAndImagesPath do not, and code
  // appending a file name to those has to add it.
  return {
      ROW(DataDirectory, BD, VD),
      ROW(PersistentDataDirectory, BP, VP),
      ROW(UnitNameFilePath, BP + "UnitName.dat", VP + "UnitName.dat"),
      ROW(ExpansionModeFilePath, BP + "ExpansionMode.dat", VP + "ExpansionMode.dat"),
      ROW(PortBNetworkBridgeFilePath, BP + "PortBNetworkBridge.dat", VP + "PortBNetworkBridge.dat"),
      ROW(NetworkSettingsDirectory, BN, VN),
      ROW(NetworkSettingsFilePath, BN + "networking.sh", VN + "networking.sh"),
      ROW(TempNetworkSettingsFilePath, BN + "tempnetworking.sh", VN + "tempnetworking.sh"),
      ROW(DNSSettingsFilePath, BN + "DNSSettings", VN + "DNSSettings"),
      ROW(NetworkSecuritySettingsFilePath, BN + "Network Security.cfg", VN + "Network Security.cfg"),
      ROW(TLSKeyFilePath, BN + "key.key", VN + "key.key"),
      ROW(TLSCertificateFilePath, BN + "key.pem", VN + "key.pem"),
      ROW(ScenesDirectory, "/mnt/user/Data/Unit/Scenes/", H + "/Data/Unit/Scenes/"),
      ROW(NonVolatileFilePath, "/mnt/user/Data/Unit/NonVolatile/NonVolatileRamFile",
          H + "/Data/Unit/NonVolatile/NonVolatileRamFile"),
      ROW(FirmwareHistoryFilePath, BP + "UnitFirmwareHistory.dat", VP + "UnitFirmwareHistory.dat"),
      ROW(UserProfilesDirectory, BP + "UserProfiles/", VP + "UserProfiles/"),
      ROW(EventLogDirectory, BP + "EventLogs/", VP + "EventLogs/"),
      FIXED(UnitEventLogFileName, "UnitEventLog.log"),
      FIXED(StrovelEventLogFileName, "StrovelEventLog.log"),
      ROW(EventExportDirectory, H + "/ExportedEventLogs/", H + "/ExportedEventLogs/"),
      ROW(EventLogsTarTempFilePath, H + "/ExportedEventLogs.tar.gz", H + "/ExportedEventLogs.tar.gz"),
      ROW(KP6FirmwarePath, BI + "KP6Firmware.bin", VI + "KP6Firmware.bin"),
      ROW(KP8FirmwarePath, BI + "KP8Firmware.bin", VI + "KP8Firmware.bin"),
      ROW(KP1FirmwarePath, BI + "KP1Firmware.bin", VI + "KP1Firmware.bin"),
      ROW(KP4FirmwarePath, BI + "KP4Firmware.bin", VI + "KP4Firmware.bin"),
      ROW(KPG8FirmwarePath, BI + "KPG8Firmware.bin", VI + "KPG8Firmware.bin"),
      ROW(KP6FirmwareVersionPath, BI + "KP6FirmwareVersion.txt", VI + "KP6FirmwareVersion.txt"),
      ROW(KP8FirmwareVersionPath, BI + "KP8FirmwareVersion.txt", VI + "KP8FirmwareVersion.txt"),
      ROW(KP4FirmwareVersionPath, BI + "KP4FirmwareVersion.txt", VI + "KP4FirmwareVersion.txt"),
      ROW(KP1FirmwareVersionPath, BI + "KP1FirmwareVersion.txt", VI + "KP1FirmwareVersion.txt"),
      ROW(KPG8FirmwareVersionPath, BI + "KPG8FirmwareVersion.txt", VI + "KPG8FirmwareVersion.txt"),
      ROW(CustomControllerConfigPath, BD + "CustomControllerConfig.xml", VD + "CustomControllerConfig.xml"),
      FIXED(CustomControllerConfigFilename, "CustomControllerConfig.xml"),
      ROW(AudioFileDirectory, "/mnt/user/PersistentData/Unit/AudioFiles", H + "/PersistentData/Unit/AudioFiles"),
      ROW(DeviceControlDirectory, "/mnt/user/PersistentData/Unit/DeviceControl",
          H + "/PersistentData/Unit/DeviceControl"),
      ROW(FirmwareUpdateBase, BU, VU),
      ROW(FirmwareUpdateMixerConfigFile, BU + ".pre_update_mixer_config", VU + ".pre_update_mixer_config"),
      ROW(FirmwareUpdateSettingsSceneFile, BU + ".pre_update_settings_scene", VU + ".pre_update_settings_scene"),
      ROW(FirmwareUpdateSMTPConnectionProfileFile, BU + ".smtp_profile", VU + ".smtp_profile"),
      ROW(FirmwareUpdateResetConfigFlagFile, BU + ".reset_config_flag", VU + ".reset_config_flag"),
      ROW(GIFsAndImagesPath, "/mnt/user/GIFsAndImages", H + "/GIFsAndImages"),
      FIXED(ZoneInfoDirectory, "/usr/share/zoneinfo"),
      ROW(NTPConfFilePath, "/mnt/user/config/ntp.conf", H + "/config/ntp.conf"),
      ROW(UserLibraryPath, BP + "Libraries/", VP + "Libraries/"),
      ROW(FactoryLibraryPath, H + "/FactoryLibraries/", H + "/FactoryLibraries/"),
      ROW(HelpFilePath, H + "/Help/", H + "/Help/"),
      ROW(TemplateShowPath, H + "/FactoryConfigs/", H + "/FactoryConfigs/"),
      FIXED(QtAssistantApp, "assistant"),
  };
#undef ROW
#undef FIXED
}

TEST_F(FileLocationsTest, EveryGetterOfBothFamiliesWithAndWithoutDataRoot) {
  const QString root = "/tmp/zmx-data-root";
  for (eUnitFamily family : {UNIT_FAMILY_BRINDEL, UNIT_FAMILY_VOSKER}) {
    for (bool withRoot : {false, true}) {
      // The passes run Brindel, Brindel with root, Vosker, Vosker with root. Without this reset
      // the third pass would still carry the root set in the second.
      cFileLocations::ResetConfiguration();
      cFileLocations::SetUnitFamily(family);
      if (withRoot) cFileLocations::SetDataRoot(root);
      for (const sUnitRow& row : UnitTable()) {
        QString expected = family == UNIT_FAMILY_BRINDEL ? row.mBrindel : row.mVosker;
        // Rooted paths are absolute, so the root goes in front without a separator:
        // "/tmp/zmx-data-root" and "/mnt/user/Data/Unit/" give
        // "/tmp/zmx-data-root/mnt/user/Data/Unit/".
        if (withRoot && row.mRooted) expected = root + expected;
        // Compared as std::string so that a failure prints both paths as readable text.
        EXPECT_EQ(row.mGetter().toStdString(), expected.toStdString())
            << row.mName << (family == UNIT_FAMILY_BRINDEL ? " (Brindel" : " (Vosker")
            << (withRoot ? ", data root)" : ")");
      }
    }
  }
}

#else  // ZMX_PC_BUILD

// The number c ties everything together: it indexes configs, D, P and the folder names inside the
// lambdas, so a new configuration has to be added at the same position in each of them.
TEST_F(FileLocationsTest, PCBuildFollowsUnitTypeAndOfflineFolder) {
  const QString H = QDir::homePath();
  const QString A = "/opt/zmx-app";
  // Keeps the part of the version text before the first " - ": "1.2 - beta" would give the folder
  // "ZMX 1.2", and a text without the separator is used whole.
  const QString base = H + "/Vexmor/ZMX " + QString(ZMX_VERSION_TEXT).section(" - ", 0, 0) + "/";
  QTemporaryDir offline;
  // This folder does not exist yet; only its temporary parent does. That is what gives the
  // directory checks at the end of the test their meaning.
  const QString O = offline.path() + "/Offline";

  struct sConfig {
    eZMXUnitType mType;
    QString mOfflineFolder;
  };
  // The second and fourth entries share a unit type, so a difference between their expected paths
  // comes from the offline folder alone.
  const std::vector<sConfig> configs = {
      {ZMX_64_VOSKER, ""}, {ZMX_32_BRINDEL, ""}, {ZMX_16_QUENDLE, ""}, {ZMX_32_BRINDEL, O}};
  // With an offline folder the data lies directly in its Data folder, without the Unit, Unit32 or
  // Unit16 level that the other three configurations use.
  const QString D[] = {base + "Data/Unit/", base + "Data/Unit32/", base + "Data/Unit16/", O + "/Data/"};
  const QString P[] = {base + "PersistentData/Unit/", base + "PersistentData/Unit32/", base + "PersistentData/Unit16/",
                       O + "/PersistentData/"};
  struct sRow {
    const char* mName;
    tGetter mGetter;
    // A std::function is needed because the lambdas capture the locals above by reference, which a
    // plain function pointer cannot do. The rows must therefore not outlive this test body.
    std::function<QString(int)> mExpected;
  };
  const QString pkg64 = A + "/PackagedFirmware", pkg32 = A + "/PackagedFirmware32";
  // Only configuration 0, the 64-channel unit, uses PackagedFirmware; the 32, the 16 and the
  // offline configuration share PackagedFirmware32. The KP firmware rows do not go through this
  // helper, since they expect PackagedFirmware in every configuration.
  auto pkg = [&](int c) { return c == 0 ? pkg64 : pkg32; };
  // A lambda that ignores its argument states that the path is the same in all four
  // configurations. NetworkSettingsDirectory, for example, stays in Data/Unit/ even for a
  // 32-channel unit or with an offline folder.
  const std::vector<sRow> rows = {
      {"DataDirectory", &cFileLocations::DataDirectory, [&](int c) { return D[c]; }},
      {"PersistentDataDirectory", &cFileLocations::PersistentDataDirectory, [&](int c) { return P[c]; }},
      {"ScenesDirectory", &cFileLocations::ScenesDirectory, [&](int c) { return D[c] + "Scenes/"; }},
      {"UnitNameFilePath", &cFileLocations::UnitNameFilePath, [&](int c) { return P[c] + "UnitName.dat"; }},
      {"NetworkSettingsDirectory", &cFileLocations::NetworkSettingsDirectory, [&](int) { return base + "Data/Unit/"; }},
      {"NetworkSettingsFilePath", &cFileLocations::NetworkSettingsFilePath,
       [&](int) { return base + "Data/Unit/networking.sh"; }},
      {"GIFsAndImagesPath", &cFileLocations::GIFsAndImagesPath, [&](int) { return A + "/GIFsAndImages"; }},
      {"HelpFilePath", &cFileLocations::HelpFilePath, [&](int) { return A + "/Help"; }},
      {"ZoneInfoDirectory", &cFileLocations::ZoneInfoDirectory, [&](int c) { return pkg(c) + "/zoneinfo"; }},
      {"NTPConfFilePath", &cFileLocations::NTPConfFilePath, [&](int c) { return P[c] + "ntp.conf"; }},
      {"PackagedNTPConfFilePath", &cFileLocations::PackagedNTPConfFilePath,
       [&](int c) { return pkg(c) + "/ntp.conf"; }},
      {"TemplateShowPath", &cFileLocations::TemplateShowPath,
       [&](int c) {
         // The last entry repeats FactoryConfigs32 because the offline configuration has the
         // 32-channel unit type; the offline folder does not change where the templates come from.
         const char* folder[] = {"FactoryConfigs", "FactoryConfigs32", "FactoryConfigs16", "FactoryConfigs32"};
         return A + "/" + folder[c] + "/";
       }},
      {"FactoryLibraryPath", &cFileLocations::FactoryLibraryPath, [&](int) { return A + "/FactoryLibraries/"; }},
      {"KP6FirmwarePath", &cFileLocations::KP6FirmwarePath,
       [&](int) { return A + "/PackagedFirmware/KP6Firmware.bin"; }},
      {"KPG8FirmwareVersionPath", &cFileLocations::KPG8FirmwareVersionPath,
       [&](int) { return A + "/PackagedFirmware/KPG8FirmwareVersion.txt"; }},
      {"UserLibraryPath", &cFileLocations::UserLibraryPath, [&](int) { return H + "/Vexmor/ZMX/Libraries/"; }},
      {"FirmwareUpdateBase", &cFileLocations::FirmwareUpdateBase, [&](int) { return A + "/"; }},
      {"FirmwareUpdateResetConfigFlagFile", &cFileLocations::FirmwareUpdateResetConfigFlagFile,
       [&](int) { return A + "/.reset_config_flag"; }},
      {"RecentUnitsFilePath", &cFileLocations::RecentUnitsFilePath, [&](int c) { return P[c] + "RecentUnits.txt"; }},
      {"RecentProjectsFilePath", &cFileLocations::RecentProjectsFilePath,
       [&](int c) { return P[c] + "RecentProjects.txt"; }},
      {"UIConfigFilePath", &cFileLocations::UIConfigFilePath,
       [&](int) { return base + "PersistentData/UIConfig.json"; }},
      {"EventExportDirectory", &cFileLocations::EventExportDirectory, [&](int) { return H + "/ExportedEventLogs/"; }},
      {"AudioFileDirectory", &cFileLocations::AudioFileDirectory, [&](int c) { return P[c] + "AudioFiles"; }},
  };

  for (size_t c = 0; c < configs.size(); ++c) {
    // Drops the previous pass's settings and lets the three setters run before any path of this
    // pass is read.
    cFileLocations::ResetConfiguration();
    cFileLocations::SetApplicationDirectory(A);
    cFileLocations::SetUnitType(configs[c].mType);
    cFileLocations::SetOfflineFolder(configs[c].mOfflineFolder);
    for (const sRow& row : rows)
      EXPECT_EQ(row.mGetter().toStdString(), row.mExpected(int(c)).toStdString()) << row.mName << " config " << c;
  }
  // The offline folder's two directories are made when it is set.
  EXPECT_TRUE(QDir(O + "/Data").exists());
  EXPECT_TRUE(QDir(O + "/PersistentData").exists());
}

TEST_F(FileLocationsTest, PCBuildWithoutUnitTypeIsThe64ChannelUnit) {
  cFileLocations::SetUnitType(ZMX_REAL_HW);
  // Only the end is compared, because the beginning depends on the home folder and the version
  // text. The closing slash after Unit rules out Unit32 and Unit16.
  EXPECT_TRUE(cFileLocations::DataDirectory().endsWith("/Data/Unit/"));
}

#endif  // ZMX_PC_BUILD

TEST_F(FileLocationsTest, DataRootIsAbsoluteAndCoversOtherSystemPaths) {
  QTemporaryDir work;
  const QString previous = QDir::currentPath();
  // The relative root is given while the temporary folder is current, and the old folder is
  // restored before anything is checked. The expectations hold only if the root was made absolute
  // at the call and not on a later read.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  cFileLocations::SetDataRoot("run-data/");
  QDir::setCurrent(previous);

  // The temporary path may lead through a symbolic link, while the current folder is reported with
  // links resolved, so the expectation is resolved too. The slash at the end of "run-data/" is
  // expected to be dropped.
  const QString root = QDir(work.path()).canonicalPath() + "/run-data";
  EXPECT_EQ(cFileLocations::DataRoot().toStdString(), root.toStdString());
  EXPECT_EQ(cFileLocations::RootedPath("/mnt/eMMC/").toStdString(), (root + "/mnt/eMMC/").toStdString());
  EXPECT_EQ(cFileLocations::RootedPath("/sys/class/gpio/export").toStdString(),
            (root + "/sys/class/gpio/export").toStdString());
  EXPECT_EQ(cFileLocations::SimulationDirectory().toStdString(), (root + "/sim/").toStdString());
  // The home folder is appended as an absolute path, so it appears complete below the root.
  EXPECT_TRUE(cFileLocations::EventExportDirectory().startsWith(root + QDir::homePath() + "/"));

  // Without a root, system paths stay as they are.
  cFileLocations::SetDataRoot(QString());
  EXPECT_EQ(cFileLocations::RootedPath("/mnt/eMMC/").toStdString(), "/mnt/eMMC/");
}

TEST_F(FileLocationsTest, ChangingTheRootsAfterAPathWasReadIsReported) {
  cTraceCapture traces;
  cFileLocations::SetDataRoot("/tmp/a");
  EXPECT_FALSE(traces.Contains("changed after paths were read"));
  // The result is dropped on purpose: the call is here only so that a path has been read before
  // the root changes again.
  cFileLocations::DataDirectory();
  cFileLocations::SetDataRoot("/tmp/b");
  EXPECT_TRUE(traces.Contains("data root changed after paths were read"));
  // The late change is reported but still takes effect, so paths read from now on lie under the
  // new root.
  EXPECT_TRUE(cFileLocations::EventLogDirectory().startsWith("/tmp/b"));
}

}  // namespace
