// The recursive delete's answer: a file or a missing path counts as removed, and a
// folder goes with everything below it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "DirectoryRemoval.h"
#include "TraceCapture.h"

TEST(DirectoryRemoval, FilesFoldersAndMissingPathsAreGoneAfterwards) {
  QTemporaryDir root;
  const QString file = root.path() + "/file";
  const QString folder = root.path() + "/folder";
  ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
  ASSERT_TRUE(QDir().mkpath(folder + "/deeper"));
  ASSERT_TRUE(QFile(folder + "/deeper/.hidden").open(QIODevice::WriteOnly));

  cTraceCapture traces;
  for (const QString& path : {file, folder, root.path() + "/missing"}) {
    EXPECT_TRUE(RecursivelyRemoveDirectory(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
  }
  EXPECT_TRUE(traces.Lines().empty());
  EXPECT_TRUE(QFileInfo(root.path()).isDir());
}
