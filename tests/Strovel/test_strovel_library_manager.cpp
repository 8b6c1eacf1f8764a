// The library manager: the unit objects of each entry type, the entry lists, names,
// renames and deletes, and export and import of chosen entries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "FileLocations.h"
#include "LibraryEntry.h"
#include "LibraryEntryType.h"
#include "LibraryFolders.h"
#include "LibraryManager.h"
#include "Strovel.h"
#include "TraceCapture.h"

using namespace nLibraryEntryType;

namespace {
// Kind and name are joined into one string, so a single list comparison checks both along with the
// order of the objects.
QStringList Names(const QVector<nLibraryKinds::sKindObject>& objects) {
  QStringList names;
  for (const auto& object : objects) names.append(QString::number(object.kind) + QLatin1Char(' ') + object.name);
  return names;
}

// The suffix tells a user entry from a factory entry of the same name. The lists must hold
// cLibraryEntry objects only, as the cast is used directly.
QStringList Listed(const QList<QObject*>& entries) {
  QStringList names;
  for (QObject* object : entries) {
    auto* entry = qobject_cast<cLibraryEntry*>(object);
    names.append(entry->name() + (entry->isUserEntry() ? QStringLiteral(" (user)") : QString()));
  }
  return names;
}

// The entry gets one item of kind 6 whatever its type, which is enough here because these tests
// list, move and compare files but never recall them. The helper returns void because ASSERT_TRUE
// needs that; a failure leaves only the helper and not the calling test.
void Store(const QString& root, int type, const QString& name, const QByteArray& data) {
  ASSERT_TRUE(nLibraryFolders::WriteEntry(root, type, name, {{6, data}}));
}

QString UserFile(int type, const QString& name) {
  return QDir(cFileLocations::UserLibraryPath()).filePath(FolderForEntryType(type) + QLatin1Char('/') + name + ".lbf");
}

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test with empty user and factory folders.
class LibraryManager : public ::testing::Test {
 protected:
  // The application directory is a new temporary one for each test, while the user folder is
  // emptied explicitly, before and after.
  void SetUp() override {
    ASSERT_TRUE(mApplication.isValid());
    cFileLocations::SetApplicationDirectory(mApplication.path());
    QDir(cFileLocations::UserLibraryPath()).removeRecursively();
  }
  void TearDown() override {
    QDir(cFileLocations::UserLibraryPath()).removeRecursively();
    cFileLocations::SetApplicationDirectory(QString());
  }
  QTemporaryDir mApplication;
};
}  // namespace

TEST(LibraryKinds, ObjectsOfEachTypeAndChannel) {
  // Index and way count from zero, ways is a number of ways, and way -1 means the channel itself:
  // index 0, way 2 of 3 gives "XOver Zone 01 Way 03 - 03".
  struct sCase {
    int type;
    bool input;
    int index, way, ways;
    bool primary;
    QStringList expected;
  };
  // For a zone's PEQ entry, primary chooses between "Parametric EQ" and "GEQ-PEQ", and the kind
  // stays 6 for both. An input gives its parametric EQ even when primary is false. A zone's
  // compressor has no object per way, so way 1 of 2 still gives "Compressor, Zone 01". The
  // crossover entry lists both ways although way 1 is passed.
  const sCase cases[] = {
      {LIBRARY_ENTRY_INPUT, true, 0, -1, 0, true,
       {"0 Delay, Input Channel 01", "1 Gate Input Channel 01", "2 SCF Gate, Input Channel 01",
        "3 Compressor Input Channel 01", "6 Parametric EQ, Input Channel 01"}},
      {LIBRARY_ENTRY_ZONE, false, 2, -1, 0, false,
       {"0 Mix Delay, Zone 03", "3 Compressor, Zone 03", "6 Parametric EQ, Zone 03", "5 GEQ, Zone 03",
        "7 GEQ-PEQ, Zone 03", "8 Limiter, Zone 03", "9 Source Select Controller 03",
        "10 Ambient Noise Compensator 03"}},
      {LIBRARY_ENTRY_XOVER_2WAY, false, 0, 1, 2, false,
       {"11 XOver Levels 01", "6 Parametric EQ, XOver Zone 01 Way 01 - 02", "0 Mix Delay, XOver Zone 01 Way 01 - 02",
        "5 GEQ, XOver Zone 01 Way 01 - 02", "7 GEQ-PEQ, XOver Zone 01 Way 01 - 02",
        "8 Limiter, XOver Zone 01 Way 01 - 02", "12 Allpass EQ, XOver Zone 01 Way 01 - 02",
        "6 Parametric EQ, XOver Zone 01 Way 02 - 02", "0 Mix Delay, XOver Zone 01 Way 02 - 02",
        "5 GEQ, XOver Zone 01 Way 02 - 02", "7 GEQ-PEQ, XOver Zone 01 Way 02 - 02",
        "8 Limiter, XOver Zone 01 Way 02 - 02", "12 Allpass EQ, XOver Zone 01 Way 02 - 02"}},
      {LIBRARY_ENTRY_PEQ, true, 11, -1, 0, false, {"6 Parametric EQ, Input Channel 12"}},
      {LIBRARY_ENTRY_PEQ, false, 0, -1, 0, true, {"6 Parametric EQ, Zone 01"}},
      {LIBRARY_ENTRY_PEQ, false, 0, -1, 0, false, {"6 GEQ-PEQ, Zone 01"}},
      {LIBRARY_ENTRY_PEQ, false, 0, 2, 3, true, {"6 GEQ-PEQ, XOver Zone 01 Way 03 - 03"}},
      {LIBRARY_ENTRY_GEQ, false, 4, 0, 2, true, {"5 GEQ, XOver Zone 05 Way 01 - 02"}},
      {LIBRARY_ENTRY_GATE, true, 0, -1, 0, true, {"1 Gate Input Channel 01", "2 SCF Gate, Input Channel 01"}},
      {LIBRARY_ENTRY_COMP, false, 0, 1, 2, true, {"3 Compressor, Zone 01"}},
      {LIBRARY_ENTRY_COMP, true, 0, -1, 0, true, {"3 Compressor Input Channel 01"}},
      {LIBRARY_ENTRY_DELAY, false, 0, 0, 1, true, {"0 Mix Delay, XOver Zone 01 Way 01 - 01"}},
      {LIBRARY_ENTRY_LIMITER, false, 0, -1, 0, true, {"8 Limiter, Zone 01"}},
      {LIBRARY_ENTRY_ANC, false, 0, -1, 0, true, {"10 Ambient Noise Compensator 01"}},
      {LIBRARY_ENTRY_SOURCE_SELECT, false, 0, -1, 0, true, {"9 Source Select Controller 01"}},
      // A type the channel kind does not have, or no type at all, gives nothing.
      {LIBRARY_ENTRY_GEQ, true, 0, -1, 0, true, {}},
      {LIBRARY_ENTRY_XOVER_1WAY, true, 0, -1, 0, true, {}},
      {LIBRARY_ENTRY_INPUT, false, 0, -1, 0, true, {}},
      {NUMBER_OF_LIBRARY_ENTRY_TYPES, true, 0, -1, 0, true, {}},
  };
  for (const sCase& c : cases)
    EXPECT_EQ(Names(nLibraryKinds::ObjectsOfType(c.type, c.input, c.index, c.way, c.ways, c.primary)), c.expected)
        << "type " << c.type;
  // One levels object and six objects for each of the four ways make 25; the two-way case above
  // has 1 + 2 x 6 = 13.
  EXPECT_EQ(nLibraryKinds::ObjectsOfType(LIBRARY_ENTRY_XOVER_4WAY, false, 0, -1, 4, true).size(), 1 + 4 * 6);
}

// Factory and user entries of one name both listed, the user one first; the name is then
// refused. A stored entry appears only once the queued slot has run.
TEST_F(LibraryManager, ListsAndStoreCompleteThroughTheQueue) {
  Store(cFileLocations::FactoryLibraryPath(), LIBRARY_ENTRY_GATE, QStringLiteral("Vocal"), "f");
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_GATE, QStringLiteral("Vocal"), "u");
  Store(cFileLocations::FactoryLibraryPath(), LIBRARY_ENTRY_GATE, QStringLiteral("Drums"), "f");
  // The manager is built after the files are written, so its first reading finds them without an
  // update call.
  tOwned<cLibraryManager> owned(new cLibraryManager(nullptr));
  cLibraryManager& manager = *owned;
  manager.setSelectedType(LIBRARY_ENTRY_GATE);
  // The list is sorted by name and not by time of storing: "Drums" was written last and comes
  // first.
  EXPECT_EQ(Listed(manager.libraryEntriesForSelectedType()),
            QStringList({"Drums", "Vocal (user)", "Vocal"}));
  EXPECT_EQ(Listed(manager.userLibraryEntries()), QStringList({"Vocal (user)"}));
  // A name has to be unique only within its type: "Vocal" is taken for gates and free for
  // compressors, where the empty text means valid.
  EXPECT_EQ(manager.newNameValid(LIBRARY_ENTRY_GATE, QStringLiteral("Vocal")), QStringLiteral("Name already in use"));
  EXPECT_EQ(manager.newNameValid(LIBRARY_ENTRY_COMP, QStringLiteral("Vocal")), QString());

  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_INPUT, QStringLiteral("Lead"), "x");
  QSignalSpy users(&manager, &cLibraryManager::userLibraryEntriesChanged);
  // The signal is emitted by hand in place of a finished store. No change is counted directly
  // afterwards because the slot is queued and needs the event loop that wait() runs.
  emit manager.StoreCompleteSignal(LIBRARY_ENTRY_INPUT);
  EXPECT_EQ(users.count(), 0);
  ASSERT_TRUE(users.wait());
  // The user list covers all types: "Lead" is an input entry and appears although gates are still
  // selected.
  EXPECT_EQ(Listed(manager.userLibraryEntries()), QStringList({"Lead (user)", "Vocal (user)"}));

  {
    cTraceCapture trace;
    QSignalSpy changed(&manager, &cLibraryManager::libraryEntriesChanged);
    // Both ends of the range are tried. Each refusal leaves one trace line, sends no change signal
    // and keeps the earlier selection.
    manager.setSelectedType(NUMBER_OF_LIBRARY_ENTRY_TYPES);
    manager.setSelectedType(-1);
    EXPECT_EQ(trace.Count("Unhandled eLibraryEntryType"), 2);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(manager.selectedType(), LIBRARY_ENTRY_GATE);
  }
  // The list holds "Lead" and "Vocal" at this point, so the loops do check entries.
  manager.selectAllUserLibraries();
  for (QObject* entry : manager.userLibraryEntries()) EXPECT_TRUE(qobject_cast<cLibraryEntry*>(entry)->selected());
  manager.deselectAllUserLibraries();
  for (QObject* entry : manager.userLibraryEntries()) EXPECT_FALSE(qobject_cast<cLibraryEntry*>(entry)->selected());
}

// Rename and delete reach user files only, and refuse names that would leave the type
// folder; nothing appears outside it.
TEST_F(LibraryManager, RenameAndDeleteUserFilesOnly) {
  Store(cFileLocations::FactoryLibraryPath(), LIBRARY_ENTRY_COMP, QStringLiteral("Factory"), "f");
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_COMP, QStringLiteral("Mine"), "u");
  tOwned<cLibraryManager> owned(new cLibraryManager(nullptr));
  cLibraryManager& manager = *owned;
  manager.setSelectedType(LIBRARY_ENTRY_COMP);
  {
    cTraceCapture trace;
    // Each bad name is tried as the new name of a rename and as the name to delete.
    for (const char* bad : {"../Mine", "a/b", "a\\b", "tab\there", "", "  "}) {
      manager.renameLibraryEntry(LIBRARY_ENTRY_COMP, QStringLiteral("Mine"), QString::fromUtf8(bad));
      manager.deleteLibraryEntry(LIBRARY_ENTRY_COMP, QString::fromUtf8(bad));
    }
    // This old name leads back to the existing "Mine" file, so it has to be refused for its text
    // and not for where it ends up.
    manager.renameLibraryEntry(LIBRARY_ENTRY_COMP, QStringLiteral("../Comp/Mine"), QStringLiteral("Other"));
    // Six bad names, each refused by a rename and a delete, make 12, and the bad old name makes
    // 13.
    EXPECT_EQ(trace.Count("Library entry name refused"), 13);
  }
  EXPECT_TRUE(QFile::exists(UserFile(LIBRARY_ENTRY_COMP, QStringLiteral("Mine"))));
  // A rename to "../Mine" that got through would have put a file next to the type folder, where
  // this listing would show it.
  EXPECT_EQ(QDir(cFileLocations::UserLibraryPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"Comp"}));
  // The folder name is appended without a separator, so the user library path has to end with one.
  EXPECT_EQ(QDir(cFileLocations::UserLibraryPath() + "Comp").entryList(QDir::Files), QStringList({"Mine.lbf"}));

  manager.renameLibraryEntry(LIBRARY_ENTRY_COMP, QStringLiteral("Mine"), QStringLiteral("Yours"));
  // The list is already up to date when the rename returns; unlike after a store, no event loop
  // has to run.
  EXPECT_EQ(Listed(manager.libraryEntriesForSelectedType()), QStringList({"Factory", "Yours (user)"}));
  manager.deleteLibraryEntry(LIBRARY_ENTRY_COMP, QStringLiteral("Factory"));  // factory files are never removed
  manager.deleteLibraryEntry(LIBRARY_ENTRY_COMP, QStringLiteral("Yours"));
  EXPECT_EQ(Listed(manager.libraryEntriesForSelectedType()), QStringList({"Factory"}));
  EXPECT_TRUE(manager.userLibraryEntries().isEmpty());
}

// Export of a chosen entry and its import back: the collision is reported (also against a
// factory name), the user file is replaced, and the archive list is cleared.
TEST_F(LibraryManager, ExportAndImportBack) {
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_DELAY, QStringLiteral("Hall"), "first");
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_PEQ, QStringLiteral("Bright"), "bright");
  Store(cFileLocations::FactoryLibraryPath(), LIBRARY_ENTRY_PEQ, QStringLiteral("Bright"), "factory");
  tOwned<cLibraryManager> owned(new cLibraryManager(nullptr));
  cLibraryManager& manager = *owned;
  // The bytes are kept from before the export, as the user file is overwritten further down and
  // the import has to bring exactly these back.
  const QByteArray exported = Bytes(UserFile(LIBRARY_ENTRY_DELAY, QStringLiteral("Hall")));

  QTemporaryDir target;
  // "Bright" stays unselected, so it must not turn up in the archive's list below.
  for (QObject* object : manager.userLibraryEntries()) {
    auto* entry = qobject_cast<cLibraryEntry*>(object);
    entry->setSelected(entry->name() == QStringLiteral("Hall"));
  }
  manager.exportUserLibraries(QUrl::fromLocalFile(target.filePath(QStringLiteral("mine.LBA"))));
  // The ending in capitals does not count as the archive ending, so ".lba" is added after it. The
  // plain name "peq" further down becomes "peq.lba".
  const QString archive = target.filePath(QStringLiteral("mine.LBA.lba"));
  ASSERT_TRUE(QFile::exists(archive));
  // The working folder in the temporary directory must be gone once the export has ended.
  EXPECT_FALSE(QDir(QDir::temp().filePath(QStringLiteral("strovelexportlib"))).exists());

  // With other contents in the user file, the comparison after the import can succeed only if the
  // file was really replaced.
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_DELAY, QStringLiteral("Hall"), "changed");
  manager.setImportArchive(QUrl::fromLocalFile(archive));
  ASSERT_EQ(Listed(manager.archiveLibraryEntries()), QStringList({"Hall (user)"}));
  EXPECT_FALSE(manager.importArchiveLibrariesCollide());  // nothing selected
  manager.selectAllArchiveLibraries();
  // The collision check only reports. The import that follows does not refuse the entry but
  // replaces the user file.
  EXPECT_TRUE(manager.importArchiveLibrariesCollide());
  manager.importArchiveLibraries();
  EXPECT_EQ(Bytes(UserFile(LIBRARY_ENTRY_DELAY, QStringLiteral("Hall"))), exported);
  EXPECT_TRUE(manager.archiveLibraryEntries().isEmpty());

  // A second archive holding only the PEQ entry collides with its factory name too.
  QDir(cFileLocations::UserLibraryPath()).removeRecursively();
  Store(cFileLocations::UserLibraryPath(), LIBRARY_ENTRY_PEQ, QStringLiteral("Bright"), "bright");
  // The folder was removed and refilled without the manager's knowledge, so its lists have to be
  // read again before entries can be selected.
  manager.updateAll();
  manager.selectAllUserLibraries();
  manager.exportUserLibraries(QUrl::fromLocalFile(target.filePath(QStringLiteral("peq"))));
  // The user list is emptied before the archive is opened. The factory "Bright" from the start of
  // the test is still on disk, as only the user folder was removed.
  manager.clearUserLibraries();
  EXPECT_TRUE(manager.userLibraryEntries().isEmpty());
  manager.setImportArchive(QUrl::fromLocalFile(target.filePath(QStringLiteral("peq.lba"))));
  manager.selectAllArchiveLibraries();
  EXPECT_TRUE(manager.importArchiveLibrariesCollide());
  // The entries stay in the archive list and only lose their selection; that alone ends the
  // collision, since unselected entries are not compared.
  manager.deselectAllArchiveLibraries();
  EXPECT_FALSE(manager.importArchiveLibrariesCollide());
  manager.clearImportArchive();
  EXPECT_TRUE(manager.archiveLibraryEntries().isEmpty());
}

// The application object owns one manager: it shows the export outcome and clears the
// busy flag, and hands the manager over for deletion when it goes.
TEST(LibraryManagerOfApplication, ExportOutcomeAndShutDown) {
  // This test has no fixture, so it clears the user folder itself.
  QDir(cFileLocations::UserLibraryPath()).removeRecursively();
  // A plain pointer, because the test deletes the application object midway to watch what happens
  // to the manager.
  auto* strovel = new cStrovel();
  EXPECT_FALSE(cStrovel::PendingConstructionSteps().contains(QStringLiteral("library manager")));
  // The guarded pointer turns null when the manager is destroyed, which the last check relies on.
  QPointer<cLibraryManager> manager = strovel->libraryManager();
  ASSERT_NE(manager, nullptr);
  QSignalSpy dialogs(strovel, &cStrovel::showMainDialogSignal);

  QTemporaryDir target;
  const QString blocker = target.filePath(QStringLiteral("file"));
  // Opening for writing creates an empty file, which closes as the temporary goes. No folder can
  // be made beneath a regular file, so the second export has to fail.
  QFile(blocker).open(QIODevice::WriteOnly);
  struct sCase {
    QString location;
    QString dialog;
  };
  // The first case exports with no user entries at all, and this still counts as complete and
  // writes an archive.
  const sCase cases[] = {{target.filePath(QStringLiteral("none")), QStringLiteral("Export complete")},
                         {blocker + QStringLiteral("/x"), QStringLiteral("Unable to export libraries")}};
  for (const sCase& c : cases) {
    cTraceCapture trace;
    // Cleared for each case, so that the count of one and the text belong to this export alone.
    dialogs.clear();
    // Busy is set by hand so that its clearing can be seen, after a success as well as after a
    // failure. The dialog has already been asked for when the export returns.
    strovel->setIsBusy(true);
    manager->exportUserLibraries(QUrl::fromLocalFile(c.location));
    ASSERT_EQ(dialogs.count(), 1);
    EXPECT_EQ(dialogs.at(0).at(0).toString(), c.dialog);
    EXPECT_FALSE(strovel->isBusy());
  }
  EXPECT_TRUE(QFile::exists(target.filePath(QStringLiteral("none.lba"))));

  // The spy is an object of its own, so its count can still be read after the application object
  // is deleted.
  QSignalSpy changed(strovel, &cStrovel::libraryManagerChanged);
  delete strovel;
  EXPECT_EQ(changed.count(), 1);
  // The manager is deleted through a deferred event. No event loop is running here, so these
  // events are sent explicitly, with a null receiver meaning all objects.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(manager.isNull());
}
