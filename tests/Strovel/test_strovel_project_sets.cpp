// A project carried as one archive (export, import) and its configuration sets: the
// folders below "Config", their names kept to one folder each, and the run that saves or
// restores every unit one after the other (units stood in for by fakes here).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <memory>
#include <vector>

#include "ArchiveManager.h"
#include "FileLocations.h"
#include "MultiConfigUnit.h"
#include "Projects.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/WaitFor.h"
#include "TraceCapture.h"
#include "UnitList.h"

namespace nProjectSetsTest {

using nTestWait::WaitFor;

void Write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

// Every file below folder, relative, sorted, with its content.
QStringList Tree(const QString& folder) {
  QStringList files;
  qint64 size = 0;
  for (const QString& path : cArchiveManager::GetRecursiveFilePathList(folder, size))
    if (QFileInfo(path).isFile())
      files << QDir(folder).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(Read(path));
  files.sort();
  return files;
}

// A unit's part in a run as the unit manager plays it: pending after its init, busy once
// it proceeds until the test finishes it.
class cFakeUnit : public iMultiConfigUnit {
 public:
  cFakeUnit(cProjects* projects, cStrovel* strovel, int id, std::vector<int>* proceeded)
      : mProjects(projects), mStrovel(strovel), mId(id), mProceeded(proceeded) {}
  int MultiConfigStatus() const override { return mStatus; }
  void MultiConfigWriteInit(const QString& folder) override {
    mFile = folder + QStringLiteral("/%1.cfg").arg(mId);
    Set(mTakesPart ? STATUS_WRITE_PENDING : STATUS_NONE);
  }
  void MultiConfigRestoreInit(const QString& folder) override {
    mFile = folder + QStringLiteral("/%1.cfg").arg(mId);
    if (!mTakesPart) Set(STATUS_NONE);
    else Set(QFileInfo::exists(mFile) ? STATUS_RESTORE_PENDING : STATUS_NO_CONFIG);
  }
  void MultiConfigProceed() override {
    if (mStatus != STATUS_WRITE_PENDING && mStatus != STATUS_RESTORE_PENDING) return;
    mProceeded->push_back(mId);
    mStrovel->setIsBusy(true);
    Set(mStatus == STATUS_WRITE_PENDING ? STATUS_WRITING : STATUS_RESTORING);
  }
  void MultiConfigCancel() override {
    if (mStatus == STATUS_RESTORE_PENDING) Set(STATUS_RESTORE_CANCELLED);
    else if (mStatus == STATUS_WRITE_PENDING) Set(STATUS_WRITE_CANCELLED);
  }
  // The save or restore ends.
  void Finish() {
    if (mStatus == STATUS_WRITING) Write(mFile, QByteArray::number(mId));
    Set(mStatus == STATUS_WRITING ? STATUS_WRITE_COMPLETE : STATUS_RESTORE_COMPLETE);
  }
  void Set(int status) {
    mStatus = status;
    mProjects->MultiConfigStatusChangedSlot();
  }
  bool mTakesPart = true;

 private:
  cProjects* mProjects;
  cStrovel* mStrovel;
  int mId;
  std::vector<int>* mProceeded;
  int mStatus = STATUS_NONE;
  QString mFile;
};

class ProjectSets : public ::testing::Test {
 protected:
  void SetUp() override {
    nStrovelTest::WipeHome();
    cFileLocations::ResetConfiguration();
    mLocation = nStrovelTest::Home() + QStringLiteral("/projects");
    QDir().mkpath(mLocation);
    mStrovel = new cStrovel();
    mDialog = std::make_unique<QSignalSpy>(mStrovel, SIGNAL(showMainDialogSignal(QString, bool)));
  }
  void TearDown() override {
    mDialog.reset();
    delete mStrovel;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cProjects* Projects() { return mStrovel->projects(); }
  void NewProject(const QString& name = QStringLiteral("Show")) {
    Projects()->newProject(mLocation, name);
    ASSERT_TRUE(Projects()->inProjectMode());
    mDialog->clear();
  }
  QString Folder() const { return mLocation + QStringLiteral("/Show"); }
  QString Sets() const { return Folder() + QStringLiteral("/Config"); }
  // The texts the main dialog showed since the last call.
  QStringList Dialogs() {
    QStringList texts;
    for (const QList<QVariant>& call : *mDialog) {
      texts << call.at(0).toString();
      EXPECT_FALSE(call.at(1).toBool()) << "no jump to the unit tab";
    }
    mDialog->clear();
    return texts;
  }
  // Exports and waits for the dialog that ends it.
  QStringList Export(const QString& target) {
    Projects()->exportProject(QUrl::fromLocalFile(target));
    EXPECT_TRUE(mStrovel->isBusy());
    EXPECT_TRUE(WaitFor([&] { return mDialog->count() > 0; }));
    EXPECT_FALSE(mStrovel->isBusy());
    return Dialogs();
  }
  QStringList Import(const QString& source, const QString& folder, const QString& name) {
    Projects()->setImportSource(QUrl::fromLocalFile(source).toString());
    Projects()->importProject(folder, name);
    if (mStrovel->isBusy()) {
      EXPECT_TRUE(WaitFor([&] { return !mStrovel->isBusy(); }));
    }
    return Dialogs();
  }

  QString mLocation;
  cStrovel* mStrovel = nullptr;
  std::unique_ptr<QSignalSpy> mDialog;
};

}  // namespace nProjectSetsTest

using namespace nProjectSetsTest;

// Both are written as URLs; a folder (a file) that is not there keeps the old value and
// says so. The open project's location stays while it is open.
TEST_F(ProjectSets, LocationAndImportSourceTakeExistingPlacesOnly) {
  const QString file = mLocation + QStringLiteral("/show.exp");
  Write(file, "x");
  QSignalSpy location(Projects(), &cProjects::projectLocationChanged);
  QSignalSpy source(Projects(), &cProjects::importSourceChanged);

  Projects()->setProjectLocation(QUrl::fromLocalFile(mLocation).toString());
  EXPECT_EQ(Projects()->projectLocation(), mLocation);
  EXPECT_EQ(location.count(), 1);
  const QString missing = mLocation + QStringLiteral("/gone");
  Projects()->setProjectLocation(QUrl::fromLocalFile(missing).toString());
  Projects()->setProjectLocation(QUrl::fromLocalFile(file).toString());
  EXPECT_EQ(Projects()->projectLocation(), mLocation);
  EXPECT_EQ(location.count(), 1);
  EXPECT_EQ(Dialogs(), (QStringList{QStringLiteral("Project location '%1' does not exist").arg(missing),
                                    QStringLiteral("Project location '%1' does not exist").arg(file)}));

  Projects()->setImportSource(QUrl::fromLocalFile(file).toString());
  EXPECT_EQ(Projects()->importSource(), file);
  Projects()->setImportSource(QUrl::fromLocalFile(missing).toString());
  Projects()->setImportSource(QUrl::fromLocalFile(mLocation).toString());
  EXPECT_EQ(Projects()->importSource(), file);
  EXPECT_EQ(source.count(), 1);
  EXPECT_EQ(Dialogs(), (QStringList{QStringLiteral("Import source file '%1' does not exist").arg(missing),
                                    QStringLiteral("Import source file '%1' does not exist").arg(mLocation)}));

  NewProject();
  cTraceCapture traces;
  Projects()->setProjectLocation(QUrl::fromLocalFile(nStrovelTest::Home()).toString());
  EXPECT_EQ(Projects()->projectLocation(), mLocation);
  EXPECT_TRUE(traces.Contains("Project location not changed while a project is open"));
}

// The target gets ".exp" unless it ends so exactly; it is replaced whole; a temporary
// folder left over from an earlier run goes first; the archive holds the project's files
// without the project folder's own name.
TEST_F(ProjectSets, ExportNamesReplacesAndArchivesTheProjectFolder) {
  // Outside project mode nothing happens.
  Projects()->exportProject(QUrl::fromLocalFile(mLocation + QStringLiteral("/none")));
  EXPECT_FALSE(mStrovel->isBusy());
  QCoreApplication::processEvents();
  EXPECT_TRUE(Dialogs().isEmpty());

  NewProject();
  Write(Folder() + QStringLiteral("/Config/Gig/0.cfg"), "set");
  const QString temporary = QDir::tempPath() + QStringLiteral("/strovelexportprj");
  Write(temporary + QStringLiteral("/left-over"), "old");
  const QString out = nStrovelTest::Home() + QStringLiteral("/out");
  Write(out + QStringLiteral("/replaced.exp"), "older export");
  struct sCase {
    const char* target;
    const char* written;
  } const cases[] = {
      {"plain", "plain.exp"},
      {"upper.EXP", "upper.EXP.exp"},
      {"replaced.exp", "replaced.exp"},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(Export(out + QLatin1Char('/') + QLatin1String(c.target)), QStringList{QStringLiteral("Export complete")})
        << c.target;
    const QString written = out + QLatin1Char('/') + QLatin1String(c.written);
    QStringList members;
    for (const QString& member : cArchiveManager::GetFileList(written))
      members << (member.endsWith(QLatin1Char('/')) ? member.chopped(1) : member);
    members.sort();
    EXPECT_EQ(members, (QStringList{"Config", "Config/Gig", "Config/Gig/0.cfg", "zmx.prj"})) << c.target;
    EXPECT_FALSE(QFileInfo::exists(temporary)) << c.target;
  }
  QStringList files = QDir(out).entryList(QDir::Files);
  files.sort();
  EXPECT_EQ(files, (QStringList{"plain.exp", "replaced.exp", "upper.EXP.exp"}));
}

// A failed export says so and leaves an older file as it was.
TEST_F(ProjectSets, FailedExportShowsTheFailureAndKeepsTheOlderFile) {
  NewProject();
  EXPECT_EQ(Export(nStrovelTest::Home() + QStringLiteral("/no/such/folder/show")),
            QStringList{QStringLiteral("Unable to export project")});
  EXPECT_FALSE(QFileInfo::exists(nStrovelTest::Home() + QStringLiteral("/no")));

  // A name too long for an archive entry fails the archive.
  const QString older = nStrovelTest::Home() + QStringLiteral("/show.exp");
  Write(older, "older export");
  QString deep = Folder();
  for (int n = 0; n < 6; ++n) deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
  Write(deep + QStringLiteral("/file"), "x");
  EXPECT_EQ(Export(older), QStringList{QStringLiteral("Unable to export project")});
  EXPECT_EQ(Read(older), QByteArray("older export"));
  EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + QStringLiteral("/strovelexportprj")));
}

// An existing destination, a name that is not one folder, and an archive that does not
// extract: each is refused with its text and leaves nothing behind.
TEST_F(ProjectSets, ImportRefusesTakenPlacesBadNamesAndBadArchives) {
  const QString corrupt = nStrovelTest::Home() + QStringLiteral("/corrupt.exp");
  Write(corrupt, QByteArray(600, '\x5a'));
  Write(mLocation + QStringLiteral("/Taken/keep"), "mine");
  const QStringList before = Tree(nStrovelTest::Home());
  struct sCase {
    QString name;
    QString text;
  } const cases[] = {
      {QStringLiteral("Taken"), QStringLiteral("Import location already exists")},
      {QStringLiteral(".."), QStringLiteral("Unable to create folder %1/..").arg(mLocation)},
      {QStringLiteral("a/b"), QStringLiteral("Unable to create folder %1/a/b").arg(mLocation)},
      {QString(), QStringLiteral("Unable to create folder %1/").arg(mLocation)},
      {QStringLiteral("New"), QStringLiteral("Invalid archive")},
  };
  for (const sCase& c : cases) {
    EXPECT_EQ(Import(corrupt, mLocation, c.name), QStringList{c.text}) << qPrintable(c.name);
    EXPECT_EQ(Tree(nStrovelTest::Home()), before) << qPrintable(c.name);
    EXPECT_FALSE(QFileInfo::exists(mLocation + QStringLiteral("/New"))) << qPrintable(c.name);
    EXPECT_FALSE(Projects()->inProjectMode());
    EXPECT_FALSE(mStrovel->isBusy());
  }
}

// Exported with an offline unit's data and a set, imported under another name elsewhere:
// the same project file, units, files and sets.
TEST_F(ProjectSets, ExportedProjectImportsAsTheSameProject) {
  NewProject();
  Projects()->addUnitToProject(QStringLiteral("Stage"), 1);
  Projects()->addUnitToProject(QStringLiteral("Bar"), 3);
  Write(Folder() + QStringLiteral("/Offline/1/Data/settings.bin"), "offline data");
  Write(Sets() + QStringLiteral("/Gig/0.cfg"), "zero");
  Write(Sets() + QStringLiteral("/Gig/1.cfg"), "one");
  const QByteArray project = Read(Folder() + QStringLiteral("/zmx.prj"));
  const QStringList files = Tree(Folder());
  const QString archive = nStrovelTest::Home() + QStringLiteral("/show");
  ASSERT_EQ(Export(archive), QStringList{QStringLiteral("Export complete")});
  Projects()->closeProject();
  ASSERT_FALSE(Projects()->inProjectMode());

  const QString elsewhere = nStrovelTest::Home() + QStringLiteral("/elsewhere");
  QDir().mkpath(elsewhere);
  EXPECT_EQ(Import(archive + QStringLiteral(".exp"), elsewhere, QStringLiteral("Copy")), QStringList());
  ASSERT_TRUE(Projects()->inProjectMode());
  EXPECT_EQ(Projects()->projectName(), QStringLiteral("Copy"));
  EXPECT_EQ(Projects()->projectLocation(), elsewhere);
  EXPECT_EQ(Read(elsewhere + QStringLiteral("/Copy/zmx.prj")), project);
  EXPECT_EQ(Tree(elsewhere + QStringLiteral("/Copy")), files);
  EXPECT_EQ(Projects()->multiConfigEntries(), QStringList{QStringLiteral("Gig")});
  QStringList units;
  for (cUnitManager* unit : mStrovel->unitList()->units()->toList()) units << unit->unitName();
  EXPECT_EQ(units, (QStringList{"Stage", "Bar"}));

  // Imported while a project is open (the project page's import): the open one is closed
  // and the import opened.
  QSignalSpy modes(Projects(), &cProjects::inProjectModeChanged);
  EXPECT_EQ(Import(archive + QStringLiteral(".exp"), elsewhere, QStringLiteral("Again")), QStringList());
  ASSERT_TRUE(Projects()->inProjectMode());
  EXPECT_EQ(modes.count(), 2);
  EXPECT_EQ(Projects()->projectName(), QStringLiteral("Again"));
  EXPECT_EQ(Read(elsewhere + QStringLiteral("/Again/zmx.prj")), project);
  EXPECT_EQ(mStrovel->unitList()->units()->toList().size(), 2);
}

// Sets are the readable folders below "Config", in code-point order; a name is one folder.
TEST_F(ProjectSets, SetsAreListedNamedRenamedAndDeleted) {
  EXPECT_TRUE(Projects()->multiConfigEntries().isEmpty());
  NewProject();
  EXPECT_TRUE(Projects()->multiConfigEntries().isEmpty());
  for (const char* name : {"a", "b", "A"}) QDir().mkpath(Sets() + QLatin1Char('/') + QLatin1String(name));
  Write(Sets() + QStringLiteral("/loose.cfg"), "not a set");
  EXPECT_EQ(Projects()->multiConfigEntries(), (QStringList{"A", "a", "b"}));

  struct sName {
    QString name;
    const char* answer;
  } const names[] = {
      {QStringLiteral("A"), "Name already in use"}, {QStringLiteral("a"), "Name already in use"},
      {QStringLiteral("B"), ""}, {QStringLiteral("Gig 2"), ""},
      {QString(), "Invalid name"}, {QStringLiteral("."), "Invalid name"}, {QStringLiteral(".."), "Invalid name"},
      {QStringLiteral("a/b"), "Invalid name"}, {QStringLiteral("a\\b"), "Invalid name"},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), "Invalid name"},
  };
  for (const sName& n : names)
    EXPECT_EQ(Projects()->multiConfigNameValid(n.name), QString::fromLatin1(n.answer)) << qPrintable(n.name);

  QSignalSpy changed(Projects(), &cProjects::multiConfigEntriesChanged);
  Projects()->renameMultiConfig(QStringLiteral("b"), QStringLiteral("c"));
  EXPECT_EQ(Projects()->multiConfigEntries(), (QStringList{"A", "a", "c"}));
  // Never over another set; a failed rename only signals.
  Write(Sets() + QStringLiteral("/a/0.cfg"), "kept");
  Projects()->renameMultiConfig(QStringLiteral("c"), QStringLiteral("a"));
  Projects()->renameMultiConfig(QStringLiteral("missing"), QStringLiteral("d"));
  EXPECT_EQ(Read(Sets() + QStringLiteral("/a/0.cfg")), QByteArray("kept"));
  EXPECT_EQ(Projects()->multiConfigEntries(), (QStringList{"A", "a", "c"}));
  EXPECT_EQ(changed.count(), 3);

  Projects()->deleteMultiConfig(QStringLiteral("missing"));
  EXPECT_EQ(changed.count(), 4);
  Projects()->deleteMultiConfig(QStringLiteral("a"));
  EXPECT_EQ(changed.count(), 5);
  EXPECT_EQ(Projects()->multiConfigEntries(), (QStringList{"A", "c"}));
}

// Names that are not one folder, and a link in place of a set, are ignored by every
// operation: the project folder and what lies beside it stay.
TEST_F(ProjectSets, UnsafeSetNamesAreIgnoredEverywhere) {
  NewProject();
  QDir().mkpath(Sets() + QStringLiteral("/Gig"));
  Write(mLocation + QStringLiteral("/Other/keep"), "beside");
  ASSERT_TRUE(QFile::link(mLocation + QStringLiteral("/Other"), Sets() + QStringLiteral("/Link")));
  std::vector<int> proceeded;
  cFakeUnit unit(Projects(), mStrovel, 0, &proceeded);
  Projects()->SetMultiConfigUnits([&] { return QList<iMultiConfigUnit*>{&unit}; });
  const QStringList before = Tree(mLocation);
  QSignalSpy changed(Projects(), &cProjects::multiConfigEntriesChanged);
  cTraceCapture traces;
  for (const QString& name : {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("../Other"),
                              QStringLiteral("Gig/.."), QStringLiteral("Link")}) {
    Projects()->deleteMultiConfig(name);
    Projects()->renameMultiConfig(name, QStringLiteral("x"));
    Projects()->renameMultiConfig(QStringLiteral("Gig"), name);
    Projects()->multiConfigWriteInit(name);
    Projects()->multiConfigProceed();
    Projects()->multiConfigRestoreInit(name);
    Projects()->multiConfigProceed();
    EXPECT_EQ(unit.MultiConfigStatus(), iMultiConfigUnit::STATUS_NONE) << qPrintable(name);
    EXPECT_FALSE(Projects()->multiConfigPrepared()) << qPrintable(name);
  }
  EXPECT_EQ(Tree(mLocation), before);
  EXPECT_TRUE(QFileInfo(Sets() + QStringLiteral("/Gig")).isDir());
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(proceeded.empty());
  EXPECT_TRUE(traces.Contains("is not one folder name, ignored"));
  EXPECT_TRUE(traces.Contains("Configuration set 'Link' is a link, ignored"));
}

// A save of three units: the set emptied first, the units saved one after the other in
// list order, one left out by its init skipped, and everything free after the last.
TEST_F(ProjectSets, SaveRunsTheUnitsOneAfterTheOtherInListOrder) {
  NewProject();
  Write(Sets() + QStringLiteral("/Gig/old.cfg"), "old");
  std::vector<int> proceeded;
  std::vector<std::unique_ptr<cFakeUnit>> units;
  for (int id = 0; id < 3; ++id) units.push_back(std::make_unique<cFakeUnit>(Projects(), mStrovel, id, &proceeded));
  units[1]->mTakesPart = false;
  Projects()->SetMultiConfigUnits([&] {
    QList<iMultiConfigUnit*> list;
    for (auto& unit : units) list << unit.get();
    return list;
  });
  QSignalSpy changed(Projects(), &cProjects::multiConfigEntriesChanged);

  Projects()->multiConfigWriteInit(QStringLiteral("Gig"));
  EXPECT_TRUE(Projects()->multiConfigPrepared());
  EXPECT_FALSE(Projects()->multiConfigActiveWriting());
  EXPECT_EQ(units[0]->MultiConfigStatus(), iMultiConfigUnit::STATUS_WRITE_PENDING);
  EXPECT_EQ(units[1]->MultiConfigStatus(), iMultiConfigUnit::STATUS_NONE);
  // Ignored while a run is under way.
  Projects()->multiConfigRestoreInit(QStringLiteral("Gig"));
  Projects()->multiConfigWriteInit(QStringLiteral("Other"));
  EXPECT_EQ(Projects()->MultiConfigName(), QStringLiteral("Gig"));
  EXPECT_EQ(Read(Sets() + QStringLiteral("/Gig/old.cfg")), QByteArray("old"));

  Projects()->multiConfigProceed();
  EXPECT_FALSE(QFileInfo::exists(Sets() + QStringLiteral("/Gig/old.cfg")));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(Projects()->multiConfigActiveWriting());
  EXPECT_FALSE(Projects()->multiConfigActiveRestoring());
  EXPECT_EQ(proceeded, std::vector<int>{0});
  EXPECT_EQ(units[2]->MultiConfigStatus(), iMultiConfigUnit::STATUS_WRITE_PENDING);
  // Proceeding again changes nothing: the set keeps what is written.
  units[0]->Finish();
  Projects()->multiConfigProceed();
  EXPECT_EQ(proceeded, (std::vector<int>{0, 2}));
  EXPECT_TRUE(QFileInfo::exists(Sets() + QStringLiteral("/Gig/0.cfg")));
  EXPECT_TRUE(mStrovel->isBusy());
  units[2]->Finish();
  EXPECT_EQ(proceeded, (std::vector<int>{0, 2}));
  EXPECT_FALSE(mStrovel->isBusy());
  EXPECT_FALSE(Projects()->multiConfigActiveWriting());
  EXPECT_FALSE(Projects()->multiConfigPrepared());
  EXPECT_EQ(Tree(Sets()), (QStringList{"Gig/0.cfg=0", "Gig/2.cfg=2"}));
}

// A restore skips a unit without its file; a cancel of a prepared restore cancels every
// unit and ends the run, and a cancel while a unit runs leaves that unit running.
TEST_F(ProjectSets, RestoreSkipsMissingFilesAndCancelEndsTheRun) {
  NewProject();
  Write(Sets() + QStringLiteral("/Gig/0.cfg"), "0");
  Write(Sets() + QStringLiteral("/Gig/2.cfg"), "2");
  std::vector<int> proceeded;
  std::vector<std::unique_ptr<cFakeUnit>> units;
  for (int id = 0; id < 3; ++id) units.push_back(std::make_unique<cFakeUnit>(Projects(), mStrovel, id, &proceeded));
  Projects()->SetMultiConfigUnits([&] {
    QList<iMultiConfigUnit*> list;
    for (auto& unit : units) list << unit.get();
    return list;
  });
  QSignalSpy changed(Projects(), &cProjects::multiConfigEntriesChanged);

  Projects()->multiConfigRestoreInit(QStringLiteral("Gig"));
  EXPECT_EQ(units[1]->MultiConfigStatus(), iMultiConfigUnit::STATUS_NO_CONFIG);
  Projects()->multiConfigCancel();
  for (int id : {0, 2}) EXPECT_EQ(units[id]->MultiConfigStatus(), iMultiConfigUnit::STATUS_RESTORE_CANCELLED);
  EXPECT_EQ(units[1]->MultiConfigStatus(), iMultiConfigUnit::STATUS_NO_CONFIG);
  EXPECT_FALSE(Projects()->multiConfigPrepared());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(proceeded.empty());

  Projects()->multiConfigRestoreInit(QStringLiteral("Gig"));
  Projects()->multiConfigProceed();
  EXPECT_TRUE(Projects()->multiConfigActiveRestoring());
  EXPECT_EQ(proceeded, std::vector<int>{0});
  units[0]->Finish();
  EXPECT_EQ(proceeded, (std::vector<int>{0, 2}));
  // Cancelled while unit 2 restores: it goes on; nothing else proceeds after it.
  Projects()->multiConfigCancel();
  EXPECT_EQ(units[2]->MultiConfigStatus(), iMultiConfigUnit::STATUS_RESTORING);
  EXPECT_FALSE(Projects()->multiConfigActiveRestoring());
  EXPECT_FALSE(mStrovel->isBusy());
  units[2]->Finish();
  EXPECT_EQ(proceeded, (std::vector<int>{0, 2}));
  // A proceed with nothing prepared does nothing.
  Projects()->multiConfigProceed();
  EXPECT_FALSE(Projects()->multiConfigActiveRestoring());
  EXPECT_EQ(changed.count(), 2);
}
