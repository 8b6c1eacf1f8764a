/*
 * Checks how a stored firmware version text is parsed and what the start-up compatibility check
 * keeps or deletes because of it. Each scenario seeds a temporary data root with configuration
 * files and, where wanted, a history file or reset flag, runs the check once, then looks at which
 * files are left. The root is shared by the whole suite through static file locations, so it has
 * to be emptied between scenarios.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Application.h"
#include "FileLocations.h"
#include "TraceCapture.h"

namespace {

// Creates the parent folders first, since every scenario starts from an emptied root. A failed
// open ends only this helper; the calling test runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The marker text keeps a file that can't be opened distinct from an empty one.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class FirmwareHistory : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sRoot = new QTemporaryDir();
    cFileLocations::SetUnitFamily(UNIT_FAMILY_VOSKER);
    cFileLocations::SetDataRoot(sRoot->path());
  }
  static void TearDownTestSuite() {
    delete sRoot;
    sRoot = nullptr;
  }
  void SetUp() override {
    // Only the contents go: the path must stay the same, because the file locations were pointed
    // at it once for the suite.
    QDir(sRoot->path()).removeRecursively();
    QDir().mkpath(sRoot->path());
  }
  // Leaves scenes, the three pre-update files and the storage file in place.
  void SeedConfiguration() {
    WriteFile(cFileLocations::ScenesDirectory() + "Scene 1.dat", "scene");
    WriteFile(cFileLocations::FirmwareUpdateMixerConfigFile(), "mixer");
    WriteFile(cFileLocations::FirmwareUpdateSettingsSceneFile(), "settings");
    WriteFile(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile(), "smtp");
    WriteFile(cFileLocations::NonVolatileFilePath(), "storage");
  }
  bool ScenesKept() { return QFile::exists(cFileLocations::ScenesDirectory() + "Scene 1.dat"); }
  bool PreUpdateKept() {
    return QFile::exists(cFileLocations::FirmwareUpdateMixerConfigFile()) &&
           QFile::exists(cFileLocations::FirmwareUpdateSettingsSceneFile()) &&
           QFile::exists(cFileLocations::FirmwareUpdateSMTPConnectionProfileFile());
  }
  bool StorageKept() { return QFile::exists(cFileLocations::NonVolatileFilePath()); }

  static QTemporaryDir* sRoot;
};
QTemporaryDir* FirmwareHistory::sRoot = nullptr;

}  // namespace

TEST(VersionText, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    int major, minor, third;
  } cases[] = {
      {"V1.61 - Rev. 94016", true, 1, 6, 1}, {"V1.70 - Rev. 1", true, 1, 7, 0}, {"V1.6", false, -1, -1, -1},
      {"v1.61 - Rev. 1", false, -1, -1, -1}, {"V1.6x", true, 1, 6, -1},        {"Vx.61", false, -1, 6, 1},
      {"", false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected result, so a parser that never sets it fails the row.
    bool ok = !c.ok;
    sVersionTriple t = parseVersionString(c.text, ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    // Numbers are skipped only for failing rows that expect no number at all; "Vx.61" fails too,
    // yet its 6 and 1 are still compared.
    if (c.ok || c.major != -1 || c.minor != -1) {
      EXPECT_EQ(t.major, c.major) << c.text;
      EXPECT_EQ(t.minor, c.minor) << c.text;
      EXPECT_EQ(t.third, c.third) << c.text;
    }
  }
}

TEST_F(FirmwareHistory, Rules) {
  // Has to match the version text the application itself writes, as most rows expect to find it in
  // the history file afterwards.
  const QByteArray current("V1.61 - Rev. 94016");
  // The explicit length, 18 characters of version, the NUL and 4 of junk, carries the bytes past
  // the NUL into the array.
  const QByteArray withJunk("V1.61 - Rev. 94016\0junk", 23);
  struct Case {
    const char* name;
    QByteArray stored;  // empty: no history file
    bool resetFlag;
    bool changed;
    bool scenesKept, preUpdateKept, storageKept;
    // Null means the trace output is not checked.
    const char* trace;
    QByteArray fileAfter;
  } cases[] = {
      {"first start", {}, false, true, false, false, false, "Could not parse previous version string: \t", current},
      {"same version", current, false, false, true, true, true, nullptr, current},
      {"revision only", "V1.61 - Rev. 12", false, false, true, true, true, nullptr, current},
      {"downgrade from 1.70", "V1.70 - Rev. 5", false, true, false, false, false, nullptr, current},
      {"upgrade from 1.52", "V1.52 - Rev. 5", false, true, true, true, false, nullptr, current},
      {"lower-case v", "v1.61 - Rev. 94016", false, true, false, false, false, "Could not parse previous", current},
      {"too short", "V1.6", false, true, false, false, false, "Could not parse previous", current},
      {"reset flag, same version", current, true, false, false, false, false, nullptr, current},
      {"bytes after a NUL ignored", withJunk, false, false, true, true, true, nullptr, withJunk},
  };
  for (const Case& c : cases) {
    // The framework runs this once per test, not per row, so files left by the previous row are
    // cleared here.
    SetUp();
    SeedConfiguration();
    if (!c.stored.isEmpty()) WriteFile(cFileLocations::FirmwareHistoryFilePath(), c.stored);
    if (c.resetFlag) WriteFile(cFileLocations::FirmwareUpdateResetConfigFlagFile(), "");
    cTraceCapture capture;
    EXPECT_EQ(cApplication::CheckFirmwareVersionCompatibility(), c.changed) << c.name;
    EXPECT_EQ(ScenesKept(), c.scenesKept) << c.name;
    EXPECT_EQ(PreUpdateKept(), c.preUpdateKept) << c.name;
    EXPECT_EQ(StorageKept(), c.storageKept) << c.name;
    EXPECT_FALSE(QFile::exists(cFileLocations::FirmwareUpdateResetConfigFlagFile())) << c.name;
    if (c.trace) {
      EXPECT_TRUE(capture.Contains(c.trace)) << c.name;
    }
    EXPECT_EQ(ReadFile(cFileLocations::FirmwareHistoryFilePath()), c.fileAfter) << c.name;
  }
}

// A history that exists but can't be opened ends like an unparsable one: reported as changed, with
// scenes and storage removed.
TEST_F(FirmwareHistory, UnreadableHistoryCountsAsChangedAndDowngraded) {
  SeedConfiguration();
  // A directory in place of the file cannot be opened.
  QDir().mkpath(cFileLocations::FirmwareHistoryFilePath());
  cTraceCapture capture;
  EXPECT_TRUE(cApplication::CheckFirmwareVersionCompatibility());
  EXPECT_TRUE(capture.Contains("ERROR: Couldn't open firmware history: "));
  EXPECT_FALSE(ScenesKept());
  EXPECT_FALSE(StorageKept());
}
