// Disk utilities: recursive removal (order, hidden entries, links, parents kept) and
// free space.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "DiskUtilities.h"
#include "ServicesTestSupport.h"
#include "TraceCapture.h"

// Builds small trees in a temporary directory, runs the removal or the free-space query on them,
// and checks the disk and the captured traces. Each test owns its QTemporaryDir, so trees are not
// shared. A cTraceCapture has to exist before the call whose traces it judges.
TEST(DiskUtilities, RemovesTheWholeTreeWithHiddenEntriesButNeverItsParents) {
  QTemporaryDir root;
  const QString parent = root.path() + "/P";
  const QString target = parent + "/D";
  for (const char* file : {"/a", "/.hidden", "/sub/b", "/sub/.h2", "/.dir/c", "/sub/deeper/d"})
    ASSERT_TRUE(WriteAll(target + file, "x"));
  QDir().mkpath(target + "/empty");

  cTraceCapture traces;
  RecursivelyRemoveDirectory(target);
  EXPECT_FALSE(QFileInfo::exists(target));
  // The parent is left empty, and stays.
  EXPECT_TRUE(QFileInfo(parent).isDir());
  // Hidden has to be asked for, or a leftover dot file would go unnoticed and the parent would
  // look empty.
  EXPECT_TRUE(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(traces.Contains("Unable to remove"));
}

TEST(DiskUtilities, SymbolicLinksAreRemovedNeverFollowed) {
  QTemporaryDir root;
  const QString outside = root.path() + "/outside";
  ASSERT_TRUE(WriteAll(outside + "/keep", "precious"));
  const QString target = root.path() + "/D";
  ASSERT_TRUE(WriteAll(target + "/own", "x"));
  ASSERT_TRUE(QFile::link(outside, target + "/dirlink"));
  ASSERT_TRUE(QFile::link(outside + "/keep", target + "/filelink"));
  // This link points at nothing, so QFileInfo::exists reports it as absent. The removal has to
  // delete it all the same, or the directory is not empty and stays.
  ASSERT_TRUE(QFile::link(root.path() + "/missing", target + "/dangling"));

  RecursivelyRemoveDirectory(target);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(ReadAll(outside + "/keep"), QByteArray("precious"));

  // A link given as the directory itself: only the link goes.
  ASSERT_TRUE(QFile::link(outside, root.path() + "/toplink"));
  RecursivelyRemoveDirectory(root.path() + "/toplink");
  // isSymLink examines the link itself, whether or not its target exists.
  EXPECT_FALSE(QFileInfo(root.path() + "/toplink").isSymLink());
  EXPECT_EQ(ReadAll(outside + "/keep"), QByteArray("precious"));
}

TEST(DiskUtilities, MissingDirectoryIsQuietAndFreeSpaceIsKnown) {
  QTemporaryDir root;
  cTraceCapture traces;
  RecursivelyRemoveDirectory(root.path() + "/nothing/here");
  EXPECT_TRUE(traces.Lines().empty());
  EXPECT_TRUE(QFileInfo(root.path()).isDir());

  EXPECT_GT(DetermineFreeDiskSpace(root.path()), 0);
  // A path that does not exist gives -1, which cannot be mistaken for a full disk with 0 bytes.
  EXPECT_EQ(DetermineFreeDiskSpace(root.path() + "/nothing/here"), -1);
}
