// Library entries: the type names and folders, and the entry file's bytes, read back and
// refused when damaged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "LibraryEntry.h"
#include "LibraryEntryType.h"
#include "LibraryFile.h"
#include "LibraryFolders.h"
#include "LibraryArchive.h"
#include "TraceCapture.h"

using nLibraryFile::sItem;

namespace {
// Also the answer for a file that cannot be opened, as the last check of the damaged files test
// shows.
const QString VERSION_TEXT = QStringLiteral("Library file version is not supported");
const QString READ_TEXT = QStringLiteral("Error while reading library file");
}  // namespace

TEST(LibraryEntryTypes, FolderAndNameOfEveryTypeAndErrorOutside) {
  // The position in this table is the type number stored in entry files, so the order matters:
  // Gate is 7 and XOver1Way, though a crossover, comes last as 13.
  const char* const expected[] = {"Input", "Zone",  "XOver2Way", "XOver3Way", "XOver4Way",
                                  "PEQ",   "GEQ",   "Gate",      "Comp",      "Delay",
                                  "Limiter", "ANC", "Selector",  "XOver1Way"};
  for (int type = 0; type < nLibraryEntryType::NUMBER_OF_LIBRARY_ENTRY_TYPES; ++type) {
    EXPECT_EQ(nLibraryEntryType::FolderForEntryType(type), QLatin1String(expected[type]));
    EXPECT_EQ(nLibraryEntryType::NameForEntryType(type), QLatin1String(expected[type]));
  }
  // The values just below and just above the valid range 0 to 13, and the largest a single byte
  // can hold.
  for (int type : {-1, 14, 255}) {
    cTraceCapture trace;
    EXPECT_EQ(nLibraryEntryType::FolderForEntryType(type), QStringLiteral("ERROR"));
    EXPECT_EQ(nLibraryEntryType::NameForEntryType(type), QStringLiteral("ERROR"));
    // One trace from each of the two calls; the capture is new in each round.
    EXPECT_EQ(trace.Count("Unhandled eLibraryEntryType"), 2);
  }
}

// An input store of five objects, the second unanswered: 3 + 5 x 3 header bytes plus the
// data, the unanswered item with length 00 00.
TEST(LibraryFile, InputStoreBytesAndReadBack) {
  // Lengths are given explicitly because the data may contain zero bytes, which would end a C
  // string. The jump from kind 3 to 6 shows that kinds need not be consecutive.
  const std::vector<sItem> items{{0, QByteArray("\x01\x02", 2)},
                                 {1, QByteArray()},
                                 {2, QByteArray(300, '\x7f')},
                                 {3, QByteArray("\x00", 1)},
                                 {6, QByteArray("\xff\xfe\xfd", 3)}};
  QByteArray bytes;
  ASSERT_TRUE(nLibraryFile::Encode(0, items, bytes));
  ASSERT_EQ(bytes.size(), 3 + 5 * 3 + 2 + 300 + 1 + 3);
  // Type 0, version 1 and count 5, then the first item: kind 0, length 00 02 and its two bytes.
  EXPECT_EQ(bytes.left(8), QByteArray("\x00\x01\x05\x00\x00\x02\x01\x02", 8));
  // The second item starts at 3 + 3 + 2 = 8. It has no data, so the third follows three bytes
  // later, at 11.
  EXPECT_EQ(bytes.mid(8, 3), QByteArray("\x01\x00\x00", 3));
  EXPECT_EQ(bytes.mid(11, 3), QByteArray("\x02\x01\x2c", 3));  // 300 big-endian

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("Mine.lbf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  // Closing flushes the buffered bytes; reading the path before that could find a shorter file.
  file.close();
  // Both outputs start with values the file doesn't contain, so a read that appended to the list
  // or left the type alone would fail.
  std::vector<sItem> read{{9, QByteArray("old")}};
  int type = 14;
  EXPECT_EQ(nLibraryFile::Read(path, read, type), QString());
  EXPECT_EQ(type, 0);
  ASSERT_EQ(read.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(read[i].kind, items[i].kind);
    EXPECT_EQ(read[i].data, items[i].data);
  }
}

TEST(LibraryFile, DamagedFilesGiveTheirTextsAndNoItems) {
  // A file is type, version and item count, then for each item its kind, a two-byte length and the
  // data. In "data short" the length says 4 but three bytes follow. The type is looked at before
  // the version: type 14 with version 7 gives an empty result, not the version text.
  const struct {
    const char* what;
    QByteArray bytes;
    QString result;
  } cases[] = {
      {"empty", QByteArray(), READ_TEXT},
      {"type only", QByteArray("\x00", 1), READ_TEXT},
      {"version 2", QByteArray("\x00\x02\x00", 3), VERSION_TEXT},
      {"version 0", QByteArray("\x00\x00\x00", 3), VERSION_TEXT},
      {"no count", QByteArray("\x05\x01", 2), READ_TEXT},
      {"item missing", QByteArray("\x05\x01\x01", 3), READ_TEXT},
      {"length cut", QByteArray("\x05\x01\x01\x06\x00", 5), READ_TEXT},
      {"data short", QByteArray("\x05\x01\x01\x06\x00\x04\x01\x02\x03", 9), READ_TEXT},
      {"second item missing", QByteArray("\x05\x01\x02\x06\x00\x01\x01", 7), READ_TEXT},
      {"type 14 reads as nothing", QByteArray("\x0e\x07", 2), QString()},
      {"type 255 reads as nothing", QByteArray("\xff", 1), QString()},
  };
  for (const auto& c : cases) {
    // The old item must be gone even after an error, while the type keeps the caller's value. A
    // caller can thus recognise by 14 that nothing was read, also where the result text is empty.
    std::vector<sItem> items{{9, QByteArray("old")}};
    int type = 14;
    EXPECT_EQ(nLibraryFile::Decode(c.bytes, items, type), c.result) << c.what;
    EXPECT_TRUE(items.empty()) << c.what;
    EXPECT_EQ(type, 14) << c.what;
  }
  std::vector<sItem> items;
  int type = 14;
  EXPECT_EQ(nLibraryFile::Read(QStringLiteral("/nonexistent/none.lbf"), items, type), VERSION_TEXT);
}

TEST(LibraryFile, TrailingBytesAreIgnoredAndOversizeRefusedOnWrite) {
  std::vector<sItem> items;
  int type = 14;
  // The count is 1 and the item's length is 1, so decoding ends after 2a and the two 55 bytes are
  // left over without an error.
  EXPECT_EQ(nLibraryFile::Decode(QByteArray("\x09\x01\x01\x09\x00\x01\x2a\x55\x55", 9), items, type), QString());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, QByteArray("\x2a"));
  EXPECT_EQ(type, 9);

  QByteArray bytes;
  // 0x10000 is 65536, one more than the two length bytes can express.
  EXPECT_FALSE(nLibraryFile::Encode(0, {{0, QByteArray(0x10000, 'a')}}, bytes));
  // 256 items don't fit the single count byte, whose largest value is 255.
  EXPECT_FALSE(nLibraryFile::Encode(0, std::vector<sItem>(256), bytes));
  EXPECT_FALSE(nLibraryFile::Encode(14, {}, bytes));
}

TEST(LibraryNames, NewNameCheck) {
  const QStringList names{QStringLiteral("Vocal"), QStringLiteral("Band A")};
  // An empty result means the name may be used. A blank name gives a single space instead, so
  // callers must test for emptiness and not trim first. The comparison with existing names is
  // case-sensitive, which is why "vocal" passes beside "Vocal".
  const struct {
    QString name;
    QString result;
  } cases[] = {
      {QStringLiteral("Vocal"), QStringLiteral("Name already in use")},
      {QStringLiteral("vocal"), QString()},
      {QStringLiteral(""), QStringLiteral(" ")},
      {QStringLiteral("   "), QStringLiteral(" ")},
      {QStringLiteral("a\tb"), QStringLiteral("Invalid file name")},
      {QStringLiteral("x\x1f"), QStringLiteral("Invalid file name")},
      {QStringLiteral("../up"), QStringLiteral("Invalid file name")},
      {QStringLiteral("a\\b"), QStringLiteral("Invalid file name")},
      {QStringLiteral("<>:\"|?*"), QStringLiteral("Invalid file name")},
      {QStringLiteral(" Lead 2 "), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(nLibraryNames::NewNameValid(c.name, names), c.result) << c.name.toStdString();
  // This check looks at the form of the name alone: "Vocal" passes here although it is in the list
  // above.
  EXPECT_FALSE(nLibraryNames::IsEntryName(QStringLiteral("a/b")));
  EXPECT_FALSE(nLibraryNames::IsEntryName(QStringLiteral(" ")));
  EXPECT_TRUE(nLibraryNames::IsEntryName(QStringLiteral("Vocal")));
}

TEST(LibraryEntries, SelectedSignalsOnlyOnAChange) {
  cLibraryEntry entry(QStringLiteral("Mine"), true, nLibraryEntryType::LIBRARY_ENTRY_GATE);
  EXPECT_EQ(entry.libraryType(), QStringLiteral("Gate"));
  EXPECT_EQ(entry.libraryTypeInt(), 7);
  int changes = 0;
  QObject::connect(&entry, &cLibraryEntry::selectedChanged, [&changes] { ++changes; });
  // A new entry is unselected, so this call changes nothing. Of the four calls, the second and the
  // fourth change the value, which makes 2 signals.
  entry.setSelected(false);
  entry.setSelected(true);
  entry.setSelected(true);
  entry.setSelected(false);
  EXPECT_EQ(changes, 2);
}

// Entries on disk: written and listed, factory and user entries of one name both listed
// (user first), names that would leave the type folder refused with nothing written.
TEST(LibraryFolders, WriteListAndRefuseUnsafeNames) {
  QTemporaryDir folder;
  const QString factory = folder.filePath(QStringLiteral("factory"));
  const QString user = folder.filePath(QStringLiteral("user"));
  const std::vector<sItem> items{{5, QByteArray("\x01\x02", 2)}};
  // The factory side is set up by hand; the user's type folder is left for WriteEntry to create.
  ASSERT_TRUE(QDir().mkpath(factory + QStringLiteral("/PEQ")));
  for (const char* name : {"Same", "B.lbf.txt", "Zed"}) {
    // A name with a dot is used as it stands, giving B.lbf.txt, which must not be listed; the
    // others get the .lbf ending. The files stay empty, as listing doesn't depend on their
    // contents.
    QFile file(factory + QStringLiteral("/PEQ/") + QLatin1String(name) +
               (QByteArray(name).contains('.') ? QString() : QStringLiteral(".lbf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A folder with the right ending must not be taken for an entry.
  ASSERT_TRUE(QDir().mkpath(factory + QStringLiteral("/PEQ/dir.lbf")));
  // "Alpha" and "alpha" are two files, so this test needs a case-sensitive file system. "X.LBF" is
  // a full entry name and keeps its ending in the list.
  for (const char* name : {"Same", "Alpha", "alpha", "X.LBF"}) {
    EXPECT_TRUE(nLibraryFolders::WriteEntry(user, 5, QLatin1String(name), items)) << name;
  }
  const QVector<nLibraryFolders::sListed> listed = nLibraryFolders::ListEntries(factory, user, 5);
  QStringList shown;
  for (const auto& e : listed) shown << e.name + (e.isUserEntry ? QStringLiteral("(u)") : QString());
  // Capitals sort before small letters, so "alpha" comes after "Zed".
  EXPECT_EQ(shown.join(QLatin1Char(',')), QStringLiteral("Alpha(u),Same(u),Same,X.LBF(u),Zed,alpha(u)"));

  std::vector<sItem> read;
  int type = 14;
  EXPECT_EQ(nLibraryFile::Read(user + QStringLiteral("/PEQ/Same.lbf"), read, type), QString());
  EXPECT_EQ(type, 5);

  // Parent folders with either slash, a control character, blank names and an absolute path: each
  // has to be refused and traced.
  for (const char* name : {"../Gate/evil", "..\\evil", "a\x01", "", " ", "/tmp/evil"}) {
    cTraceCapture trace;
    EXPECT_FALSE(nLibraryFolders::WriteEntry(user, 5, QLatin1String(name), items)) << name;
    EXPECT_TRUE(trace.Contains("Library entry name refused")) << name;
  }
  EXPECT_FALSE(nLibraryFolders::WriteEntry(user, 14, QStringLiteral("ok"), items));
  // This is where "../Gate/evil" would have ended up, seen from the PEQ folder.
  EXPECT_FALSE(QFile::exists(user + QStringLiteral("/Gate")));
  EXPECT_EQ(QDir(user).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("PEQ")});
  // Exactly the four names accepted above; a refused name that was written under some altered form
  // would raise the count.
  EXPECT_EQ(QDir(user + QStringLiteral("/PEQ")).entryList(QDir::Files).size(), 4);
}

// An export of chosen entries read back by an import; nothing chosen still exports; a
// target that cannot be written is reported and the folder is cleaned.
TEST(LibraryArchives, ExportAndUnpack) {
  QTemporaryDir folder;
  const QString temp = folder.filePath(QStringLiteral("tmp"));
  const QString user = folder.filePath(QStringLiteral("user"));
  // The temporary folder is created first, since export and unpack both work in subfolders of it.
  ASSERT_TRUE(QDir().mkpath(temp));
  const std::vector<sItem> items{{7, QByteArray("gate")}};
  ASSERT_TRUE(nLibraryFolders::WriteEntry(user, 7, QStringLiteral("Drums"), items));
  ASSERT_TRUE(nLibraryFolders::WriteEntry(user, 0, QStringLiteral("Vox"), items));
  ASSERT_TRUE(nLibraryFolders::WriteEntry(user, 0, QStringLiteral("Left out"), items));

  // The ending is compared case-sensitively, so .LBA doesn't count and .lba is appended.
  EXPECT_EQ(nLibraryArchive::ExportTarget(QStringLiteral("/a/b.LBA")), QStringLiteral("/a/b.LBA.lba"));
  EXPECT_EQ(nLibraryArchive::ExportTarget(QStringLiteral("/a/b.lba")), QStringLiteral("/a/b.lba"));

  const QString target = folder.filePath(QStringLiteral("out.lba"));
  ASSERT_TRUE(nLibraryArchive::Export(temp, user, {{7, QStringLiteral("Drums")}, {0, QStringLiteral("Vox")}}, target));
  // The export gathers its files in this folder and must remove it once the archive is written.
  EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/strovelexportlib")));
  QString unpacked;
  ASSERT_TRUE(nLibraryArchive::Unpack(temp, target, unpacked));
  EXPECT_EQ(unpacked, temp + QStringLiteral("/strovelimportlib"));
  const QVector<nLibraryArchive::sEntry> entries = nLibraryArchive::ListUnpacked(unpacked);
  ASSERT_EQ(entries.size(), 2);
  // Vox comes first although Drums was chosen first: the unpacked entries are listed by type
  // number, not in the order of the export.
  EXPECT_EQ(entries[0].type, 0);
  EXPECT_EQ(entries[0].name, QStringLiteral("Vox"));
  EXPECT_EQ(entries[1].type, 7);
  std::vector<sItem> read;
  int type = 14;
  EXPECT_EQ(nLibraryFile::Read(unpacked + QStringLiteral("/Libraries/Gate/Drums.lbf"), read, type), QString());
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].data, QByteArray("gate"));

  const QString empty = folder.filePath(QStringLiteral("empty.lba"));
  EXPECT_TRUE(nLibraryArchive::Export(temp, user, {}, empty));
  // Unpacks into the same folder as before. The empty list below therefore also shows that Drums
  // and Vox from the first import are gone.
  ASSERT_TRUE(nLibraryArchive::Unpack(temp, empty, unpacked));
  EXPECT_TRUE(nLibraryArchive::ListUnpacked(unpacked).isEmpty());

  cTraceCapture trace;
  // The target's parent is a regular file, so the archive cannot be created there, whatever rights
  // the user running the test has.
  EXPECT_FALSE(nLibraryArchive::Export(temp, user, {}, user + QStringLiteral("/Input/Vox.lbf/x.lba")));
  EXPECT_TRUE(trace.Contains("Library export to"));
  // The working folder has to go on the failing path too, not just after a successful export.
  EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/strovelexportlib")));
}
