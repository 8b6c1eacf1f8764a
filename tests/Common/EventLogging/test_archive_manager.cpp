// Archive manager: suffixes and name fitting, archives read back by the system's tar,
// progress in 8192-byte pieces, and extraction that never leaves its folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ArchiveManager.h"
#include "EventLogTestSupport.h"
#include "TraceCapture.h"

namespace {

// Keeps the progress calls in order, so a test can compare the whole sequence, and counts the
// finish calls so that a repeated one is noticed.
class cRecordingListener : public cArchiveProgressListener {
public:
  void ArchiveProgress(qint64 bytesDone, qint64 totalBytes) override { mCalls.push_back({bytesDone, totalBytes}); }
  void ArchiveFinished() override { ++mFinished; }
  std::vector<std::pair<qint64, qint64>> mCalls;
  int mFinished = 0;
};

// Writes a tar (gzip unless told) with entries as given: regular files with contents,
// symbolic links and hard links, under any name.
struct sEntry {
  enum eKind { FILE, SYMLINK, HARDLINK };
  eKind mKind;
  std::string mName;
  std::string mData;    // contents, or the link target
  // Permission bits as stored in the archive; a test can add set-id bits here, as in 06755.
  int mMode = 0644;
};

// Uses libarchive directly, because names such as "../x" have to reach the file unaltered. The
// function returns void since ASSERT_EQ leaves it with a plain return; that ends only this helper,
// not the test that called it.
void WriteHostileArchive(const QString& path, const std::vector<sEntry>& entries,
                         int (*addFilter)(struct archive*) = archive_write_add_filter_gzip) {
  struct archive* a = archive_write_new();
  addFilter(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
  for (const sEntry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.mName.c_str());
    archive_entry_set_perm(entry, mode_t(e.mMode));
    if (e.mKind == sEntry::FILE) {
      archive_entry_set_filetype(entry, AE_IFREG);
      // A tar header comes before the data and carries its length, so the size has to be set
      // before the header is written.
      archive_entry_set_size(entry, la_int64_t(e.mData.size()));
    } else if (e.mKind == sEntry::SYMLINK) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.mData.c_str());
      archive_entry_set_size(entry, 0);
    } else {
      // The link target is what makes this entry a hard link; the file type stays regular, and no
      // data follows.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.mData.c_str());
      archive_entry_set_size(entry, 0);
    }
    archive_write_header(a, entry);
    if (e.mKind == sEntry::FILE && !e.mData.empty()) archive_write_data(a, e.mData.data(), e.mData.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the compressor, so the file is complete only
  // after this call.
  archive_write_close(a);
  archive_write_free(a);
}

// Every file and folder below root, relative, sorted.
QStringList Tree(const QString& root) {
  QStringList names;
  // Hidden is needed for names such as ".hidden", and System also lists links whose target is
  // missing. Links to folders are listed but not entered, so a link leading outside adds only its
  // own name. A root that does not exist gives an empty list.
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) names << QDir(root).relativeFilePath(it.next());
  names.sort();
  return names;
}

// Gives each test a fresh temporary folder with a small tree: two levels of subfolders, a hidden
// file, and a 10000-byte file that needs more than one 8192-byte piece. QTemporaryDir removes it
// all when the test ends.
class ArchiveManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(mTemp.isValid());
    mFixture = mTemp.path() + "/Fixture";
    ASSERT_TRUE(QDir().mkpath(mFixture + "/sub/deeper"));
    ASSERT_TRUE(WriteAll(mFixture + "/a.txt", "alpha"));
    ASSERT_TRUE(WriteAll(mFixture + "/sub/b.log", QByteArray(10000, 'b')));
    ASSERT_TRUE(WriteAll(mFixture + "/sub/deeper/.hidden", "h"));
  }
  QTemporaryDir mTemp;
  QString mFixture;
};

TEST(ArchiveNameTest, SuffixesAndFitting) {
  EXPECT_EQ(cArchiveManager::GetCompleteSuffix(cArchiveManager::NONE), "tar");
  EXPECT_EQ(cArchiveManager::GetCompleteSuffix(cArchiveManager::BZIP2), "tar.bz2");
  EXPECT_EQ(cArchiveManager::GetCompleteSuffix(cArchiveManager::GZIP), "tar.gz");
  // A value outside the enum gives an empty suffix rather than falling back to one of the known
  // types.
  EXPECT_EQ(cArchiveManager::GetCompleteSuffix(cArchiveManager::eCompressionType(7)), "");

  struct sCase {
    const char* path;
    cArchiveManager::eCompressionType type;
    const char* fitted;
  };
  // Only the suffix of the last path component may change: "zip" inside a folder name, or as a
  // whole file name, stays. A compound suffix is replaced as a unit, so "b.tar.gz" without
  // compression becomes "b.tar" and not "b.tar.tar". Backslashes come back as forward slashes.
  const std::vector<sCase> cases = {
      {"/tmp/out.zip", cArchiveManager::GZIP, "/tmp/out.tar.gz"},
      {"/tmp/out.tar.gz", cArchiveManager::GZIP, "/tmp/out.tar.gz"},
      {"/home/zipper/out.zip", cArchiveManager::GZIP, "/home/zipper/out.tar.gz"},
      {"/srv/zip.d/zip", cArchiveManager::BZIP2, "/srv/zip.d/zip.tar.bz2"},
      {"logs", cArchiveManager::GZIP, "logs.tar.gz"},
      {"logs.", cArchiveManager::NONE, "logs.tar"},
      {"/a/b.tar.gz", cArchiveManager::NONE, "/a/b.tar"},
      {"C:\\exports\\logs.zip", cArchiveManager::GZIP, "C:/exports/logs.tar.gz"},
  };
  for (const sCase& c : cases) EXPECT_EQ(cArchiveManager::FitArchiveName(c.path, c.type), c.fitted) << c.path;
}

TEST_F(ArchiveManagerTest, DirectoryArchivesListWithTheSystemTar) {
  const QString withTop = mTemp.path() + "/out/with.zip";
  // The "out" folder does not exist yet, so archiving has to create it. The trailing slash on the
  // input must not lose the top name "Fixture", which the last argument asks to put before each
  // entry.
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(mFixture + "/", withTop, cArchiveManager::GZIP, nullptr, true));
  EXPECT_FALSE(QFile::exists(withTop));
  const QStringList expectedWithTop = {"Fixture/a.txt", "Fixture/sub/", "Fixture/sub/b.log", "Fixture/sub/deeper/",
                                       "Fixture/sub/deeper/.hidden"};
  EXPECT_EQ(TarList(mTemp.path() + "/out/with.tar.gz"), expectedWithTop);
  // TarList sorts its names but this result is compared as returned, so GetFileList itself has to
  // deliver them in this order.
  EXPECT_EQ(cArchiveManager::GetFileList(mTemp.path() + "/out/with.tar.gz"), expectedWithTop);

  const QString plain = mTemp.path() + "/plain.tar";
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(mFixture, plain, cArchiveManager::NONE, nullptr, false));
  EXPECT_EQ(TarList(plain, "-tf"), (QStringList{"a.txt", "sub/", "sub/b.log", "sub/deeper/", "sub/deeper/.hidden"}));

  const QString bzip = mTemp.path() + "/b.tar.bz2";
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(mFixture, bzip, cArchiveManager::BZIP2, nullptr, false));
  EXPECT_EQ(TarList(bzip, "-tjf").size(), 5);

  // What comes out is what went in.
  const QString out = mTemp.path() + "/extracted";
  // The working directory belongs to the whole process, so an extraction that changed it would
  // break relative paths elsewhere in the program.
  const QString workingDirectory = QDir::currentPath();
  ASSERT_TRUE(cArchiveManager::Extract(mTemp.path() + "/out/with.tar.gz", out));
  EXPECT_EQ(QDir::currentPath(), workingDirectory);
  EXPECT_EQ(Tree(out + "/Fixture"), Tree(mFixture));
  EXPECT_EQ(ReadAll(out + "/Fixture/sub/b.log"), ReadAll(mFixture + "/sub/b.log"));
}

TEST_F(ArchiveManagerTest, ProgressAfterEachPieceOf8192Bytes) {
  const QString dir = mTemp.path() + "/one";
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(WriteAll(dir + "/big.bin", QByteArray(20000, 'q')));
  cRecordingListener listener;
  ASSERT_TRUE(cArchiveManager::ArchiveDirectory(dir, mTemp.path() + "/one.tar", cArchiveManager::NONE, &listener,
                                                false));
  // The first call reports 0 before any data. Then 20000 bytes make two full pieces, ending at
  // 8192 and 16384, and a last one of 3616. The total counts file contents only, not tar headers
  // or padding.
  EXPECT_EQ(listener.mCalls, (std::vector<std::pair<qint64, qint64>>{{0, 20000}, {8192, 20000}, {16384, 20000},
                                                                      {20000, 20000}}));
  EXPECT_EQ(listener.mFinished, 1);
}

TEST_F(ArchiveManagerTest, FailuresAreTracedAndReported) {
  cTraceCapture capture;
  const QString missing = mTemp.path() + "/missing";
  EXPECT_FALSE(cArchiveManager::ArchiveDirectory(missing, mTemp.path() + "/m.tar.gz", cArchiveManager::GZIP, nullptr,
                                                 true));
  // A missing input folder must not leave an empty archive behind.
  EXPECT_FALSE(QFile::exists(mTemp.path() + "/m.tar.gz"));
  EXPECT_TRUE(capture.Contains("ERROR: Input directory " + missing.toStdString() + " does not exist"));

  // An entry name too long is skipped, the others are written, the result is false.
  const QString longName = QString(1100, 'n');
  const QString archive = mTemp.path() + "/long.tar";
  // The total passed in, 10005, is the 5 bytes of a.txt plus the 10000 of b.log. False therefore
  // does not mean that no archive was written: b.log is still in it.
  EXPECT_FALSE(cArchiveManager::Archive({mFixture + "/a.txt", mFixture + "/sub/b.log"}, 10005,
                                        {longName, "b.log"}, archive, cArchiveManager::NONE, nullptr));
  // The trace line itself is cut, so only its start is compared.
  EXPECT_TRUE(capture.Contains("ERROR: Path too long '" + longName.left(400).toStdString()));
  EXPECT_EQ(TarList(archive, "-tf"), QStringList{"b.log"});

  // The two lists are matched by position, so one input file without an archive name is refused.
  EXPECT_FALSE(cArchiveManager::Archive({mFixture + "/a.txt"}, 5, {}, archive, cArchiveManager::NONE, nullptr));
  EXPECT_TRUE(capture.Contains("ERROR: InputFilePathList count 1 does not match ArchiveFilePathList count 0"));

  EXPECT_FALSE(cArchiveManager::Extract(mTemp.path() + "/none.tar", mTemp.path() + "/x"));
  EXPECT_TRUE(capture.Contains("ERROR: Could not open tar file " + mTemp.path().toStdString() + "/none.tar"));
  // A file that cannot be opened gives an empty list, which looks the same as an archive without
  // entries.
  EXPECT_TRUE(cArchiveManager::GetFileList(mTemp.path() + "/none.tar").isEmpty());
}

TEST_F(ArchiveManagerTest, SingleFileIsArchivedBesideItself) {
  ASSERT_TRUE(cArchiveManager::ArchiveFile(mFixture + "/sub/b.log", cArchiveManager::GZIP));
  // The archive name replaces ".log" instead of extending it, and the entry carries the bare file
  // name without its folders.
  EXPECT_EQ(TarList(mFixture + "/sub/b.tar.gz"), QStringList{"b.log"});
}

TEST_F(ArchiveManagerTest, HostileArchivesWriteNothingOutsideTheOutputFolder) {
  // This folder lies next to the output folders, so "../outside" in an entry name or link target
  // really leads here from any of them. An escape would hit existing files instead of failing for
  // lack of a folder.
  const QString outside = mTemp.path() + "/outside";
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(WriteAll(outside + "/victim.txt", "original"));
  const QString absolute = outside + "/absolute.txt";

  struct sCase {
    const char* name;
    std::vector<sEntry> entries;
    // When true, Extract has to return false and trace a fatal error; when false, it has to
    // succeed without that trace.
    bool refused;
  };
  // In "a/../../outside" the first ".." only cancels "a" and the second one leaves the folder, so
  // looking at the start of a name is not enough. The symlink cases need two entries: the first
  // plants the link, and the second tries to write through it.
  const std::vector<sCase> cases = {
      {"dot dot", {{sEntry::FILE, "../outside/dotdot.txt", "x"}}, true},
      {"dot dot inside", {{sEntry::FILE, "a/../../outside/dotdot2.txt", "x"}}, true},
      {"absolute", {{sEntry::FILE, absolute.toStdString(), "x"}}, true},
      {"through a symlink", {{sEntry::SYMLINK, "link", "../outside"}, {sEntry::FILE, "link/through.txt", "x"}}, true},
      {"absolute symlink",
       {{sEntry::SYMLINK, "abslink", outside.toStdString()}, {sEntry::FILE, "abslink/abs2.txt", "x"}},
       true},
      {"hard link out", {{sEntry::HARDLINK, "hard", "../outside/victim.txt"}}, true},
      // Entries standing for the output folder itself may not replace it.
      {"file as the folder", {{sEntry::FILE, ".", "x"}}, true},
      {"file as the folder with a slash", {{sEntry::FILE, "./", "x"}}, true},
      {"symlink as the folder", {{sEntry::SYMLINK, ".", "../outside"}, {sEntry::FILE, "moved.txt", "x"}}, true},
      {"hard link as the folder", {{sEntry::FILE, "a", "x"}, {sEntry::HARDLINK, "./", "a"}}, true},
      // The link itself is replaced by the file, which stays inside.
      {"over a symlink to a file",
       {{sEntry::SYMLINK, "victimlink", "../outside/victim.txt"}, {sEntry::FILE, "victimlink", "overwritten"}},
       false},
  };
  for (const sCase& c : cases) {
    const QString archive = mTemp.path() + "/hostile.tar.gz";
    WriteHostileArchive(archive, c.entries);
    // Each case gets its own output folder, so links left by one cannot affect the next. The case
    // name becomes part of the path, and the check after the loop relies on that spelling.
    const QString out = mTemp.path() + "/out-" + QString(c.name).replace(' ', '-');
    cTraceCapture capture;
    EXPECT_EQ(cArchiveManager::Extract(archive, out), !c.refused) << c.name << ": " << Tree(out).join(",").toStdString();
    EXPECT_EQ(capture.Contains("ERROR: Fatal error"), c.refused) << c.name;
    // Catches new files appearing outside, whichever name they were given.
    EXPECT_EQ(Tree(outside), QStringList{"victim.txt"}) << c.name;
    // isDir follows links, so the second test is needed to notice an output folder swapped for a
    // link to another folder.
    EXPECT_TRUE(QFileInfo(out).isDir() && !QFileInfo(out).isSymLink()) << c.name;
    // Catches a write through a link into the existing file, which would leave the list of names
    // unchanged.
    EXPECT_EQ(ReadAll(outside + "/victim.txt"), "original") << c.name;
    // A hard link would share the victim's inode.
    struct stat status;
    ASSERT_EQ(stat(QFile::encodeName(outside + "/victim.txt").constData(), &status), 0);
    // A hard link created inside the output folder would raise this count to 2, while the victim's
    // name and contents stayed the same.
    EXPECT_EQ(status.st_nlink, 1u) << c.name;
  }
  // Reading follows links, but the loop has shown that the victim still holds "original", so this
  // text can only come from a new file that took the link's place.
  EXPECT_EQ(ReadAll(mTemp.path() + "/out-over-a-symlink-to-a-file/victimlink"), "overwritten");
}

TEST_F(ArchiveManagerTest, OtherCompressionsAreNotRead) {
  // Only tar without compression, with gzip or with bzip2 is read: other decoders take
  // memory as the file's header asks.
  const QString archive = mTemp.path() + "/other.tar.xz";
  WriteHostileArchive(archive, {{sEntry::FILE, "inside.txt", "x"}}, archive_write_add_filter_xz);
  const QString out = mTemp.path() + "/out-xz";
  cTraceCapture capture;
  EXPECT_TRUE(cArchiveManager::GetFileList(archive).isEmpty());
  EXPECT_FALSE(cArchiveManager::Extract(archive, out));
  // Holds whether the output folder was left empty or never created.
  EXPECT_EQ(Tree(out), QStringList());
}

TEST_F(ArchiveManagerTest, ExtractRestoresNoSetIdBits) {
  const QString archive = mTemp.path() + "/setid.tar.gz";
  // 06755 is set-user-ID (04000) and set-group-ID (02000) on top of 0755. "inner/file" has no
  // entry for its folder, so extraction has to create "inner" itself.
  WriteHostileArchive(archive, {{sEntry::FILE, "tool", "#!/bin/sh\n", 06755}, {sEntry::FILE, "inner/file", "f"}});
  // Reached through a symbolic link: the real folder is used, the link does not count
  // as an escape.
  ASSERT_TRUE(QFile::link(mTemp.path(), mTemp.path() + "/alias"));
  const QString out = mTemp.path() + "/alias/setid";
  ASSERT_TRUE(cArchiveManager::Extract(archive, out));
  struct stat status;
  ASSERT_EQ(stat(QFile::encodeName(out + "/tool").constData(), &status), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a surviving 04000 or
  // 02000 would fail the comparison.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(ReadAll(out + "/inner/file"), "f");
}

}  // namespace
