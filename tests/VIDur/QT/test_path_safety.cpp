// Path safety: which names pass each rule, and where a name under a root may land when
// links lead elsewhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "PathSafety.h"

namespace {

using namespace nPathSafety;

// A single name may hold no separator, so "a/b" and "dir/" pass only as relative paths, as do "."
// and the backslash name. A ".." part is refused under both rules even where it would stay inside,
// as in "a/../b". The name with a null character is built from pieces because a plain literal
// would end at the null.
TEST(PathSafety, NamesPerRule) {
  struct sCase {
    QString mName;
    bool mSingle;
    bool mRelative;
  };
  const sCase cases[] = {
      {"a.txt", true, true},
      {"", false, false},
      {".", false, true},
      {"..", false, false},
      {"a/b", false, true},
      {"./a", false, true},
      {"dir/", false, true},
      {"a/../b", false, false},
      {"/abs", false, false},
      {"a\\b", false, true},
      {QString("a") + QChar(0) + "b", false, false},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(IsSafeName(c.mName, SINGLE_NAME), c.mSingle) << c.mName.toStdString();
    EXPECT_EQ(IsSafeName(c.mName, RELATIVE_PATH), c.mRelative) << c.mName.toStdString();
  }
}

TEST(PathSafety, LinksMayNotLeadOutOfTheRoot) {
  QTemporaryDir temp;
  // The temporary directory may itself be reached through a link. The expected paths are compared
  // as text with resolved ones, so the base must be free of links.
  const QString base = QFileInfo(temp.path()).canonicalFilePath();
  const QString root = base + "/root";
  ASSERT_TRUE(QDir().mkpath(root + "/sub"));
  ASSERT_TRUE(QDir().mkpath(base + "/outside"));
  ASSERT_TRUE(QFile(root + "/sub/file").open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile(base + "/outside/file").open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::link(root + "/sub/file", root + "/inlink"));
  ASSERT_TRUE(QFile::link(base + "/outside/file", root + "/outlink"));
  // A link to a directory covers the case where the last part of the name is an ordinary file and
  // only a middle part leads outside.
  ASSERT_TRUE(QFile::link(base + "/outside", root + "/outdir"));

  struct sCase {
    const char* mName;
    eLinkRule mLinks;
    bool mSafe;
    QString mPath;
  };
  // The path is reported for refused names too. Following "outlink" yields its target, while
  // refusing links yields the link's own place under the root.
  const sCase cases[] = {
      {"sub/file", FOLLOW_LINKS, true, root + "/sub/file"},
      {"new", REFUSE_LINKS, true, root + "/new"},
      {"inlink", FOLLOW_LINKS, true, root + "/sub/file"},
      {"inlink", REFUSE_LINKS, false, root + "/inlink"},
      {"outlink", FOLLOW_LINKS, false, base + "/outside/file"},
      {"outlink", REFUSE_LINKS, false, root + "/outlink"},
      {"outdir/file", FOLLOW_LINKS, false, base + "/outside/file"},
      {"sub/../../outside/file", FOLLOW_LINKS, false, base + "/outside/file"},
  };
  for (const sCase& c : cases) {
    QString path;
    EXPECT_EQ(ResolveUnderRoot(root, c.mName, RELATIVE_PATH, c.mLinks, path), c.mSafe) << c.mName;
    EXPECT_EQ(path, c.mPath) << c.mName;
  }

  // A missing root refuses every name.
  QString path;
  EXPECT_FALSE(ResolveUnderRoot(base + "/missing", "new", SINGLE_NAME, REFUSE_LINKS, path));
  // The missing root contributes nothing to the reported path, which leaves only the separator and
  // the name.
  EXPECT_EQ(path, "/new");
}

}  // namespace
