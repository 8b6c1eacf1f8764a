// Stored files replaced whole: modes, abandoned writes, a writer killed at random
// moments, and sets of files replaced together after a crash at each step.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>

#include "AtomicFile.h"

namespace {

typedef QFileDevice::Permissions tMode;

// In mode bits PRIVATE is 0600 and SHARED is 0644, the numbers the tests compare with ModeBits().
const tMode PRIVATE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const tMode SHARED = PRIVATE | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A file that cannot be opened gives the same empty array as an empty file, so this cannot prove
// that a file exists.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes with plain QFile, so the starting state of a test does not depend on the class being
// tested.
bool Plant(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Hidden names are included so that a leftover temporary file shows up even if its name starts
// with a dot. Sorting by name lets the tests compare with a fixed list.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The Unix mode bits the permissions stand for (owner, group, other).
int ModeBits(const QString& path) {
  const tMode mode = QFileInfo(path).permissions();
  int bits = 0;
  const QFileDevice::Permission order[] = {QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner,
                                           QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup,
                                           QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther};
  // Each permission shifts the earlier ones up, so the first in the list ends as the highest of
  // nine bits. Read and write for the owner and read for the others give 110 100 100, which is
  // 0644.
  for (QFileDevice::Permission p : order) bits = (bits << 1) | (mode.testFlag(p) ? 1 : 0);
  return bits;
}

TEST(AtomicFile, WriteReplacesTheWholeFileWithTheModeAsked) {
  QTemporaryDir temp;
  const QString folder = temp.path() + "/made/on/demand";
  const QString path = folder + "/settings.cfg";
  // None of the three nested folders exists yet, so this call has to create them.
  ASSERT_TRUE(cAtomicFile::Write(path, "first"));
  EXPECT_EQ(ReadAll(path), QByteArray("first"));

  // No mode asked: the replaced file's mode stays.
  ASSERT_TRUE(QFile::setPermissions(path, SHARED));
  ASSERT_TRUE(cAtomicFile::Write(path, "second, longer"));
  EXPECT_EQ(ReadAll(path), QByteArray("second, longer"));
  EXPECT_EQ(ModeBits(path), 0644);

  // A private file is private from its first byte, also over a shared one.
  ASSERT_TRUE(cAtomicFile::Write(path, "secret", PRIVATE));
  EXPECT_EQ(ModeBits(path), 0600);
  ASSERT_TRUE(cAtomicFile::Write(folder + "/new.key", "secret", PRIVATE));
  EXPECT_EQ(ModeBits(folder + "/new.key"), 0600);
  ASSERT_TRUE(cAtomicFile::Write(path, ""));
  // size() is 0 for a missing file too; the folder listing at the end shows that the file is
  // there.
  EXPECT_EQ(QFileInfo(path).size(), 0);

  // The exact list also shows that no write left a temporary file behind.
  EXPECT_EQ(Entries(folder), (QStringList{"new.key", "settings.cfg"}));
}

TEST(AtomicFile, UnfinishedOrFailedWritesLeaveTheTargetAlone) {
  QTemporaryDir temp;
  const QString path = temp.path() + "/name.dat";
  ASSERT_TRUE(Plant(path, "old"));
  {
    // Leaving the block without Commit() must drop the new content.
    cAtomicFile file(path);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("new, never committed")));
  }
  {
    cAtomicFile file(path);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write(QByteArray("new, cancelled")));
    file.Cancel();
    // After Cancel() a commit has to be refused, and must not put the cancelled content in place.
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadAll(path), QByteArray("old"));
  EXPECT_EQ(Entries(temp.path()), QStringList{"name.dat"});

  // A folder where the file should be, and a streamed write into a missing folder.
  ASSERT_TRUE(QDir().mkpath(temp.path() + "/taken"));
  EXPECT_FALSE(cAtomicFile::Write(temp.path() + "/taken", "x"));
  // Open() does not create missing folders, unlike the static Write() in the test above. Commit()
  // after the failed Open() has to report failure too.
  cAtomicFile missing(temp.path() + "/missing/file");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.Commit());
  EXPECT_FALSE(QFileInfo::exists(temp.path() + "/missing"));
  EXPECT_FALSE(cAtomicFile::SyncFolder(temp.path() + "/missing"));
  EXPECT_TRUE(cAtomicFile::SyncFolder(temp.path()));
}

// The child of the kill test: replaces one file in a loop with 1 MiB of one letter,
// the letter changing each time, until it is killed.
TEST(AtomicFile, WriterChild) {
  // The loop below never ends by itself, so it runs only when the parent test has set this
  // variable. In an ordinary run the test is skipped.
  const QString path = qEnvironmentVariable("ZMX_ATOMIC_WRITER_TARGET");
  if (path.isEmpty()) GTEST_SKIP() << "runs as the child of KilledWriterLeavesOldOrNew";
  for (char letter = 'A';; letter = letter == 'Z' ? 'A' : char(letter + 1)) {
    // A single repeated letter makes a mixture of two writes easy to see. If a write fails, the
    // assertion returns and ends the child.
    ASSERT_TRUE(cAtomicFile::Write(path, QByteArray(1 << 20, letter)));
    printf("written %c\n", letter);
    // Output to a pipe is held in a buffer, so without the flush the parent could wait a long time
    // for the word it looks for.
    fflush(stdout);
  }
}

TEST(AtomicFile, KilledWriterLeavesOldOrNew) {
  QTemporaryDir temp;
  const QString path = temp.path() + "/big.dat";
  // The variable can raise the number of rounds; unset, zero, negative or unreadable values give
  // 8.
  const int kills = qEnvironmentVariableIntValue("ZMX_ATOMIC_FILE_KILLS") > 0
                        ? qEnvironmentVariableIntValue("ZMX_ATOMIC_FILE_KILLS")
                        : 8;
  for (int round = 0; round < kills; ++round) {
    QProcess writer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZMX_ATOMIC_WRITER_TARGET", path);
    writer.setProcessEnvironment(environment);
    // Starts this same test program again, limited by the filter to the one test that writes.
    writer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=AtomicFile.WriterChild"});
    ASSERT_TRUE(writer.waitForStarted());
    // After at least one whole write, at a random moment in the next ones.
    QByteArray output;
    while (!output.contains("written") && writer.waitForReadyRead(20000)) output += writer.readAllStandardOutput();
    ASSERT_TRUE(output.contains("written")) << round;
    // The upper bound is exclusive, so the pause is 1 to 59 ms.
    QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
    ::kill(pid_t(writer.processId()), SIGKILL);
    // The child must be gone before the file is read, or the content could still change.
    ASSERT_TRUE(writer.waitForFinished(20000));

    const QByteArray content = ReadAll(path);
    // Checked with ASSERT because content.at(0) below needs a file that is not empty.
    ASSERT_EQ(content.size(), 1 << 20) << round;
    // If every byte equals the first one, the file comes from a single write. Only the target is
    // examined, not what the killed child may have left beside it.
    EXPECT_EQ(content.count(content.at(0)), content.size()) << round;
  }
}

// --- Sets replaced together: key.key and key.pem of one folder.

class AtomicFileSet : public ::testing::Test {
 protected:
  // Each test starts with both old files in place, so a set that is half replaced shows as one old
  // and one new text.
  void SetUp() override {
    mFolder = mTemp.path();
    ASSERT_TRUE(Plant(Path("key.key"), "old key"));
    ASSERT_TRUE(Plant(Path("key.pem"), "old certificate"));
  }
  QString Path(const QString& name) const { return mFolder + "/" + name; }
  std::vector<cAtomicFile::sMember> NewPair() const {
    std::vector<cAtomicFile::sMember> pair(2);
    pair[0] = {"key.key", "new key", PRIVATE};
    pair[1] = {"key.pem", "new certificate", tMode()};
    return pair;
  }
  // The listing must hold the two files and nothing else, so this also checks that the set folder
  // is gone. The last argument names the case in a failure message.
  void ExpectPair(const char* key, const char* certificate, const char* what) {
    EXPECT_EQ(ReadAll(Path("key.key")), QByteArray(key)) << what;
    EXPECT_EQ(ReadAll(Path("key.pem")), QByteArray(certificate)) << what;
    EXPECT_EQ(Entries(mFolder), (QStringList{"key.key", "key.pem"})) << what;
  }

  QTemporaryDir mTemp;
  QString mFolder;
};

TEST_F(AtomicFileSet, ReplacesBothWithTheirModes) {
  ASSERT_TRUE(cAtomicFile::ReplaceTogether(mFolder, "tls", NewPair()));
  ExpectPair("new key", "new certificate", "replaced");
  EXPECT_EQ(ModeBits(Path("key.key")), 0600);
}

// The name of the set folder decides the outcome: files under tls.staging are dropped, even if the
// set is complete, and files under tls.pending are moved into place. The rename between the two
// names is the point from which the new pair counts.
TEST_F(AtomicFileSet, ACrashAtEachStepEndsWithBothOldOrBothNew) {
  struct sCase {
    const char* mWhat;
    const char* mSetFolder;               // the set folder the crash left
    std::vector<const char*> mLeftInSet;  // the new files still in it
    bool mKeyInPlace;                     // the new key already moved
    bool mCertificateInPlace;             // the new certificate already moved
    bool mNew;                            // both new afterwards, else both old
  } cases[] = {
      {"before the set was complete", "tls.staging", {"key.key"}, false, false, false},
      {"with the set written, before its rename", "tls.staging", {"key.key", "key.pem"}, false, false, false},
      {"after the rename, nothing moved", "tls.pending", {"key.key", "key.pem"}, false, false, true},
      {"after the key moved", "tls.pending", {"key.pem"}, true, false, true},
      {"after both moved", "tls.pending", {}, true, true, true},
  };
  // All cases share one folder. That works because each one plants both files afresh and the check
  // before it has shown that no set folder remains.
  for (const sCase& c : cases) {
    ASSERT_TRUE(Plant(Path("key.key"), c.mKeyInPlace ? "new key" : "old key"));
    ASSERT_TRUE(Plant(Path("key.pem"), c.mCertificateInPlace ? "new certificate" : "old certificate"));
    const QString set = Path(c.mSetFolder);
    ASSERT_TRUE(QDir().mkpath(set));
    for (const char* name : c.mLeftInSet)
      ASSERT_TRUE(Plant(set + "/" + name, QByteArray(name) == "key.key" ? "new key" : "new certificate"));

    // Stands for the next start after the crash. In the case "after the key moved" only key.pem is
    // still pending, so the call has to move that one and accept that key.key is already in place.
    cAtomicFile::CompleteReplacement(mFolder, "tls");
    if (c.mNew)
      ExpectPair("new key", "new certificate", c.mWhat);
    else
      ExpectPair("old key", "old certificate", c.mWhat);
  }
}

TEST_F(AtomicFileSet, ANewSetAfterAnInterruptedOneWins) {
  ASSERT_TRUE(QDir().mkpath(Path("tls.staging")));
  // The leftover holds only a key, with a text of its own, so any of it surviving into the result
  // would fail the comparison.
  ASSERT_TRUE(Plant(Path("tls.staging/key.key"), "half of an earlier set"));
  std::vector<cAtomicFile::sMember> pair = NewPair();
  ASSERT_TRUE(cAtomicFile::ReplaceTogether(mFolder, "tls", pair));
  ExpectPair("new key", "new certificate", "after a dropped set");
}

}  // namespace
