// The unit's scene files under a temporary data root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <memory>

#include "Scenes/UnitSceneStorageManager.h"
#include "Support/UnitFiles.h"
#include "TraceCapture.h"
#include "UnitScene.h"

namespace {

class SceneStorage : public ::testing::Test {
protected:
  SceneStorage() : mFiles(false) {}
  QString ScenePath(const char* file) const { return cFileLocations::ScenesDirectory() + file; }
  std::unique_ptr<cUnitScene> Named(const char* name) {
    std::unique_ptr<cUnitScene> scene(new cUnitScene());
    scene->mHeader.SetName(name);
    const UBYTE status[] = {4, 5};
    // One record gives the scene data besides its name, so a save has a data length that can be
    // compared after loading.
    scene->mData.AppendRecord("Mix Delay, Zone 01", status, 2);
    return scene;
  }

  // Declared before the storage manager, so the temporary root is set up before the manager is
  // constructed and outlives it. Swapping the two members would break that.
  cUnitFiles mFiles;
  cUnitSceneStorageManager mStorage;
};

TEST_F(SceneStorage, FileNamesAndWhichNumbersAreStored) {
  struct sCase {
    UWORD mScene;
    const char* mFile;  // nullptr: nothing stored
    bool mTraced;
  };
  // Scene numbers count from 0 and file names from 1, so 499 becomes "Scene 500.dat". Of the
  // numbers without a file, 65531, 65533 and 65534 are passed over silently, while 500 and 502 are
  // traced as unhandled.
  const sCase cases[] = {{0, "Scene 1.dat", false},         {499, "Scene 500.dat", false},
                         {501, "Scene 502.dat", false},     {65532, "Scene 65533.dat", false},
                         {65534, nullptr, false},           {65533, nullptr, false},
                         {65531, nullptr, false},           {500, nullptr, true},
                         {502, nullptr, true}};
  for (const sCase& c : cases) {
    cTraceCapture traces;
    std::unique_ptr<cUnitScene> scene = Named("Stored");
    mStorage.SaveScene(c.mScene, *scene);
    EXPECT_EQ(traces.Contains("SaveScene called with unhandled scene number: " + std::to_string(c.mScene)), c.mTraced)
        << c.mScene;
    if (c.mFile == nullptr) continue;
    EXPECT_TRUE(QFile::exists(ScenePath(c.mFile))) << c.mScene;
    // A fresh scene is loaded, so the name and length compared below can only have come from the
    // file.
    std::unique_ptr<cUnitScene> back(new cUnitScene());
    EXPECT_TRUE(mStorage.LoadScene(c.mScene, *back));
    EXPECT_STREQ(back->mHeader.name, "Stored");
    EXPECT_EQ(back->mData.len, scene->mData.len);
  }
  const QStringList files = QDir(cFileLocations::ScenesDirectory()).entryList(QDir::Files | QDir::Hidden);
  // Four of the nine numbers have a file. Counting the whole directory, hidden files included,
  // catches anything written under an unexpected name or left over from a save.
  EXPECT_EQ(files.size(), 4) << files.join(QStringLiteral(", ")).toStdString();
}

TEST_F(SceneStorage, EmptyScenesHaveNoFileAndLoadAsReset) {
  std::unique_ptr<cUnitScene> scene = Named("Four");
  mStorage.SaveScene(4, *scene);
  ASSERT_TRUE(QFile::exists(ScenePath("Scene 5.dat")));
  scene->Reset();
  // Saving an empty scene removes the file that was there. The repeat below finds nothing to
  // remove, which must pass without a trace.
  mStorage.SaveScene(4, *scene);
  EXPECT_FALSE(QFile::exists(ScenePath("Scene 5.dat")));
  cTraceCapture traces;
  mStorage.SaveScene(4, *scene);
  EXPECT_TRUE(traces.Lines().empty());

  // The target starts with a name, a record and cleared filters, so that a load which merely
  // returns false without resetting it is noticed.
  std::unique_ptr<cUnitScene> loaded = Named("Leftover");
  loaded->mRecallFilter.Clear();
  EXPECT_FALSE(mStorage.LoadScene(7, *loaded));
  EXPECT_TRUE(loaded->IsEmpty());
  // Reset means all filters set, not all cleared, so this differs from the state prepared above.
  EXPECT_TRUE(loaded->mRecallFilter.AreAllFiltersSet());
  cSceneHeader header;
  header.SetName("Leftover");
  EXPECT_FALSE(mStorage.LoadSceneHeader(7, header));
  EXPECT_TRUE(header.IsEmpty());
}

TEST_F(SceneStorage, HeaderOnlyReadsAndBadVersions) {
  std::unique_ptr<cUnitScene> scene = Named("Header");
  scene->mHeader.locked = true;
  mStorage.SaveScene(2, *scene);
  cSceneHeader header;
  EXPECT_TRUE(mStorage.LoadSceneHeader(2, header));
  EXPECT_STREQ(header.name, "Header");
  EXPECT_TRUE(header.locked);

  QByteArray bytes = ReadAll(ScenePath("Scene 3.dat"));
  // The first byte of the file is read as the version, and the trace below repeats the 2 written
  // here.
  bytes[0] = 2;
  ASSERT_TRUE(WriteAll(ScenePath("Scene 3.dat"), bytes));
  cTraceCapture traces;
  // The result is true because the file exists, even though its content is rejected. The header
  // still held "Header" from the read above and must come back empty.
  EXPECT_TRUE(mStorage.LoadSceneHeader(2, header));
  EXPECT_TRUE(traces.Contains("Invalid Scene Version: 2"));
  EXPECT_TRUE(header.IsEmpty());
}

// A file that exists but cannot be opened must not leave another scene's contents under
// its number, and is itself left alone.
TEST_F(SceneStorage, UnopenableFileResetsTheSceneAndStaysUntouched) {
  // A directory in the file's place exists but cannot be opened as a file. Scene number 8 maps to
  // this name.
  ASSERT_TRUE(QDir().mkpath(ScenePath("Scene 9.dat")));
  std::unique_ptr<cUnitScene> scene = Named("Previous");
  cTraceCapture traces;
  // As with a bad version, true says that something exists under the number, not that a scene was
  // read. The emptied scene shows the failure.
  EXPECT_TRUE(mStorage.LoadScene(8, *scene));
  EXPECT_TRUE(traces.Contains("Could not open file"));
  EXPECT_TRUE(scene->IsEmpty());

  // Saving over it fails without harm: the write goes to a temporary file first.
  std::unique_ptr<cUnitScene> other = Named("Other");
  EXPECT_FALSE(mStorage.SaveScene(8, *other));
  EXPECT_TRUE(QFileInfo(ScenePath("Scene 9.dat")).isDir());
  const QStringList files = QDir(cFileLocations::ScenesDirectory()).entryList(QDir::Files | QDir::Hidden);
  // The filter lists files only, so the directory itself does not count, and an empty list means
  // the failed save left no temporary file behind.
  EXPECT_TRUE(files.isEmpty()) << files.join(QStringLiteral(", ")).toStdString();
}

}  // namespace
