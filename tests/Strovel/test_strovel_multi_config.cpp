// Saving every unit of a project into a configuration set and restoring them from it,
// against a simulated 16-mix and 32-mix unit: the units' statuses, choices and files, the
// run one unit after the other in project order (as the units' scene managers are asked),
// the units' scenes back afterwards, and the same run from the project page.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ArchiveManager.h"
#include "ConfigArchive.h"
#include "Projects.h"
#include "SceneBackend.h"
#include "SceneManagerBackend.h"
#include "SceneRows.h"
#include "ScenesArchiverRestorer.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlPageHarness.h"
#include "Support/TestAddresses.h"
#include "Support/UnitObjectWatcher.h"
#include "Syscall.h"
#include "UnitConfigArchive.h"
#include "UnitLogin.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UserPermissionsQuery.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;
using namespace nConfigArchive;
using namespace nConfigOptionsNameSpace;
typedef cScenesArchiverRestorer A;

void WriteScene(const QString& path, const char* name) {
  QDir().mkpath(QFileInfo(path).path());
  cUnitScene scene;
  scene.mHeader.SetName(name);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file << scene;
}

class MultiConfigOnTwoUnits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s16 = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_16, nTestAddresses::UniqueName(QStringLiteral("MA")), 116);
    s32 = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("MB")), 117);
    sStarted = s16->WaitBooted() && s32->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete s16;
    delete s32;
    s16 = s32 = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << s16->Output().constData() << s32->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(s16->Name()));
    ASSERT_TRUE(mPC->WaitListed(s32->Name()));
  }
  void TearDown() override {
    mArchiver.reset();
    if (mPC) mPC->DisconnectAll();
    mPC.reset();
  }
  // The unit's scenes set from a folder (scene files or none).
  bool SetScenes(cUnitMirror* mirror, const QString& folder) {
    QDir().mkpath(folder);
    mArchiver.reset();
    {
      const QByteArray path = mirror->Naming().UnitPath(sSceneManagerRows::OBJECT_NAME).toLatin1();
      cSyscallLocker lock;
      mArchiver.reset(new A(mirror->Naming().LocalName("SV Test Scenes").constData(), path.constData(), folder,
                            A::RESTORE));
    }
    const bool done = WaitFor([&] { return !mArchiver->Busy(); });
    mArchiver.reset();
    return done;
  }
  static QString Scene7(cUnitMirror* mirror) {
    cSceneManagerBackend* scenes = mirror->sceneManager();
    return scenes ? scenes->sceneBackends()->at(6)->name() : QStringLiteral("<no scenes>");
  }

  static nConnectedPC::cSimulatedUnit* s16;
  static nConnectedPC::cSimulatedUnit* s32;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  tOwned<A> mArchiver;
};
nConnectedPC::cSimulatedUnit* MultiConfigOnTwoUnits::s16 = nullptr;
nConnectedPC::cSimulatedUnit* MultiConfigOnTwoUnits::s32 = nullptr;
bool MultiConfigOnTwoUnits::sStarted = false;

}  // namespace

// Both units saved into "Gig" one after the other in project order, both changed, both
// restored from "Gig" in the same order: each unit's scene 7 is back. On the way, the moves
// a unit's part makes on its own: no connection or no permission takes no part, a missing
// file, proceeding twice, cancelling a pending and a running part, the choices' options.
TEST_F(MultiConfigOnTwoUnits, SavesAndRestoresEveryUnitOfTheProject) {
  cStrovel* shell = mPC->Shell();
  cProjects* projects = shell->projects();
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location);
  projects->newProject(location, QStringLiteral("Show"));
  ASSERT_TRUE(projects->inProjectMode()) << mPC->Dialogs().join(' ').toStdString();
  cUnitManager* first = mPC->Connect(s16->Name());
  ASSERT_NE(first, nullptr) << mPC->Dialogs().join(' ').toStdString();
  cUnitManager* second = mPC->ConnectAnother(s32->Name());
  ASSERT_NE(second, nullptr) << mPC->Dialogs().join(' ').toStdString();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(WaitFor([&] { return first->mirror()->sceneManager() && second->mirror()->sceneManager(); }));
  cUnitConfigArchive* configs[2] = {first->config(), second->config()};
  cUnitMirror* mirrors[2] = {first->mirror(), second->mirror()};
  const char* names[2] = {"Sixteen", "ThirtyTwo"};
  QTemporaryDir work;
  for (int u = 0; u < 2; ++u) {
    WriteScene(work.filePath(QStringLiteral("scenes%1/Scene7.dat").arg(u)), names[u]);
    ASSERT_TRUE(SetScenes(mirrors[u], work.filePath(QStringLiteral("scenes%1").arg(u))));
    ASSERT_TRUE(WaitFor([&] { return Scene7(mirrors[u]) == names[u]; })) << Scene7(mirrors[u]).toStdString();
  }

  // Each unit's statuses as they changed; the first unit's status when the second began.
  std::vector<int> moves[2];
  int firstWhenSecondBegan = -1;
  QObject watching;
  for (int u = 0; u < 2; ++u)
    QObject::connect(configs[u], &cUnitConfigArchive::multiConfigStatusChanged, &watching, [&, u] {
      const int status = configs[u]->multiConfigStatus();
      if (!moves[u].empty() && moves[u].back() == status) return;
      moves[u].push_back(status);
      if (u == 1 && (status == MULTI_SAVING || status == MULTI_RESTORING))
        firstWhenSecondBegan = configs[0]->multiConfigStatus();
    });

  // A unit without a connection, and a user without the configuration permission, take no part.
  {
    std::unique_ptr<cUnitManager> owned(new cUnitManager(shell, 900, QStringLiteral("Nowhere"), QStringLiteral("Admin"), 0));
    cUnitManager& idle = *owned;
    idle.config()->SetMultiConfigStatus(MULTI_SAVE_COMPLETE);
    idle.config()->MultiConfigWriteInit(work.path());
    EXPECT_EQ(idle.config()->multiConfigStatus(), MULTI_NONE);
    EXPECT_EQ(idle.config()->multiConfigStatusString(), "");
    cUserPermissionsQuery* permissions = first->login()->Permissions();
    ASSERT_TRUE(permissions->hasPermission(cUserPermissionsEnum::CONFIG_PERMISSION));
    QList<bool> held;
    for (int p = 0; p < cUserProfile::NUMBER_OF_PERMISSIONS; ++p) held << permissions->hasPermission(p);
    QList<bool> without = held;
    without[cUserPermissionsEnum::CONFIG_PERMISSION] = false;
    permissions->SetPermissions(without);
    configs[0]->MultiConfigRestoreInit(work.path());
    EXPECT_EQ(configs[0]->multiConfigStatus(), MULTI_NONE);
    EXPECT_FALSE(configs[0]->restoringConfig());
    permissions->SetPermissions(held);
  }

  // Both units' scene managers as the units get their requests.
  nConnectedPC::cUnitObjectWatcher watcher;
  for (cUnitMirror* mirror : mirrors) ASSERT_TRUE(watcher.Watch(mirror->Naming().UnitPath(sSceneManagerRows::OBJECT_NAME)));
  // Where in the watched messages of method set each unit's first and last are.
  auto span = [&](size_t unit, std::set<VX_NET_DATA_SCALE> methods) {
    const std::vector<nConnectedPC::cUnitObjectWatcher::sSent> sent = watcher.Sent();
    std::pair<long, long> at{-1, -1};
    for (size_t k = 0; k < sent.size(); ++k) {
      if (sent[k].mObject != unit || !methods.count(sent[k].mMethod)) continue;
      if (at.first < 0) at.first = long(k);
      at.second = long(k);
    }
    return at;
  };
  const std::set<VX_NET_DATA_SCALE> download{sSceneManagerRows::METHOD_DOWNLOAD};
  const std::set<VX_NET_DATA_SCALE> restore{sSceneManagerRows::METHOD_DELETE, sSceneManagerRows::METHOD_UPLOAD,
                                            sSceneManagerRows::METHOD_UPLOAD_MESSAGE};

  // Prepared: both pending, offering what they can save, nothing chosen; a second
  // proceed while the run goes on changes nothing.
  QSignalSpy userChosen(configs[0], &cUnitConfigArchive::multiConfigOptionsUserChanged);
  projects->multiConfigWriteInit(QStringLiteral("Gig"));
  ASSERT_TRUE(projects->multiConfigPrepared());
  for (cUnitConfigArchive* config : configs) {
    EXPECT_EQ(config->multiConfigStatus(), MULTI_SAVE_PENDING);
    EXPECT_EQ(config->multiConfigStatusString(), "Pending...");
    EXPECT_EQ(config->multiConfigOptions() & CONFIG_OPTIONS_USERS, int(CONFIG_OPTIONS_USERS));
    EXPECT_FALSE(config->multiConfigOptionsUser() || config->multiConfigOptionsAudio() || config->multiConfigOptionsCC());
  }
  watcher.Clear();
  userChosen.clear();
  configs[0]->setMultiConfigOptionsUser(true);
  configs[0]->setMultiConfigOptionsUser(true);
  EXPECT_EQ(userChosen.count(), 1);
  moves[0].clear();
  moves[1].clear();
  projects->multiConfigProceed();
  EXPECT_TRUE(projects->multiConfigActiveWriting());
  EXPECT_EQ(configs[0]->multiConfigStatus(), MULTI_SAVING);
  EXPECT_EQ(configs[0]->configOptions(), int(CONFIG_OPTIONS_USERS));
  EXPECT_EQ(configs[1]->multiConfigStatus(), MULTI_SAVE_PENDING);
  // A running part is not cancelled, and does not start again.
  configs[0]->MultiConfigCancel();
  configs[0]->MultiConfigProceed();
  EXPECT_EQ(configs[0]->multiConfigStatus(), MULTI_SAVING);
  ASSERT_TRUE(WaitFor([&] { return !projects->multiConfigActiveWriting(); }, 240000));
  EXPECT_FALSE(shell->isBusy());
  for (const std::vector<int>& unit : moves) EXPECT_EQ(unit, (std::vector<int>{MULTI_SAVING, MULTI_SAVE_COMPLETE}));
  EXPECT_EQ(firstWhenSecondBegan, MULTI_SAVE_COMPLETE);
  // The second unit's scene manager is first asked after the first unit's was last asked;
  // each is asked for the current settings and every scene.
  for (size_t u = 0; u < 2; ++u) EXPECT_EQ(watcher.Sent(u, sSceneManagerRows::METHOD_DOWNLOAD).size(), size_t(501)) << u;
  EXPECT_GE(span(0, download).second, 0);
  EXPECT_LT(span(0, download).second, span(1, download).first);
  const QString gig = projects->ConfigSetsFolder() + QStringLiteral("/Gig");
  for (cUnitManager* unit : {first, second})
    EXPECT_TRUE(QFileInfo(QStringLiteral("%1/%2.cfg").arg(gig).arg(unit->uniqueId())).isFile()) << unit->uniqueId();
  EXPECT_EQ(QDir(gig).entryList(QDir::Files).size(), 2);
  configs[1]->MultiConfigProceed();
  EXPECT_FALSE(configs[1]->writingConfig());
  EXPECT_EQ(configs[1]->multiConfigStatusString(), "Save complete");

  // Both changed.
  for (int u = 0; u < 2; ++u) {
    ASSERT_TRUE(SetScenes(mirrors[u], work.filePath(QStringLiteral("none%1").arg(u))));
    ASSERT_TRUE(WaitFor([&] { return Scene7(mirrors[u]) != names[u]; }));
  }

  // A set without the units' files: no config, and proceeding does nothing for them.
  QDir().mkpath(projects->ConfigSetsFolder() + QStringLiteral("/Empty"));
  projects->multiConfigRestoreInit(QStringLiteral("Empty"));
  for (cUnitConfigArchive* config : configs) {
    EXPECT_EQ(config->multiConfigStatus(), MULTI_NO_CONFIG);
    EXPECT_TRUE(config->multiConfigStatusNoConfig());
    EXPECT_EQ(config->multiConfigStatusString(), "No config found for unit");
    config->MultiConfigProceed();
    EXPECT_FALSE(config->restoringConfig());
  }
  projects->multiConfigCancel();

  // A prepared restore cancelled drops its archive; a prepared save cancelled ends there.
  projects->multiConfigRestoreInit(QStringLiteral("Gig"));
  ASSERT_EQ(configs[0]->multiConfigStatus(), MULTI_RESTORE_PENDING);
  EXPECT_TRUE(configs[0]->restoringConfig());
  projects->multiConfigCancel();
  EXPECT_EQ(configs[0]->multiConfigStatus(), MULTI_RESTORE_CANCELLED);
  EXPECT_EQ(configs[0]->multiConfigStatusString(), "Cancelled");
  EXPECT_FALSE(configs[0]->restoringConfig());
  EXPECT_TRUE(configs[0]->ArchiveFolder().isEmpty());
  EXPECT_EQ(configs[0]->Step(), cUnitConfigArchive::STEP_FINISHED);
  configs[1]->SetMultiConfigStatus(MULTI_SAVE_PENDING);
  configs[1]->MultiConfigCancel();
  EXPECT_EQ(configs[1]->multiConfigStatus(), MULTI_SAVE_CANCELLED);

  // Restored from "Gig" in project order; the user profiles offered where they were saved;
  // audio chosen always clears the unit's audio first.
  projects->multiConfigRestoreInit(QStringLiteral("Gig"));
  for (cUnitConfigArchive* config : configs) EXPECT_EQ(config->multiConfigStatus(), MULTI_RESTORE_PENDING);
  EXPECT_EQ(configs[0]->multiConfigOptions(), int(CONFIG_OPTIONS_USERS));
  EXPECT_EQ(configs[1]->multiConfigOptions(), 0);
  configs[0]->setMultiConfigOptionsUser(true);
  configs[1]->setMultiConfigOptionsAudio(true);
  moves[0].clear();
  moves[1].clear();
  firstWhenSecondBegan = -1;
  watcher.Clear();
  projects->multiConfigProceed();
  EXPECT_EQ(configs[0]->configOptions(), int(CONFIG_OPTIONS_USERS));
  EXPECT_EQ(configs[0]->multiConfigStatus(), MULTI_RESTORING);
  EXPECT_EQ(configs[1]->multiConfigStatus(), MULTI_RESTORE_PENDING);
  ASSERT_TRUE(WaitFor([&] { return configs[1]->multiConfigStatus() == MULTI_RESTORING; }, 240000))
      << mPC->Dialogs().join(' ').toStdString();
  EXPECT_EQ(configs[1]->configOptions(), int(CONFIG_OPTIONS_AUDIO | CONFIG_OPTIONS_CLEAR_AUDIO_ON_RESTORE));
  ASSERT_TRUE(WaitFor([&] { return !projects->multiConfigActiveRestoring() && !first->isBusy() && !second->isBusy(); },
                      240000))
      << mPC->Dialogs().join(' ').toStdString();
  EXPECT_FALSE(shell->isBusy());
  for (const std::vector<int>& unit : moves)
    EXPECT_EQ(unit, (std::vector<int>{MULTI_RESTORING, MULTI_RESTORE_COMPLETE}));
  EXPECT_EQ(firstWhenSecondBegan, MULTI_RESTORE_COMPLETE);
  // The second unit's scenes go out after the first unit's last.
  EXPECT_GE(span(0, restore).second, 0);
  EXPECT_LT(span(0, restore).second, span(1, restore).first);
  for (int u = 0; u < 2; ++u) {
    EXPECT_EQ(configs[u]->multiConfigStatusString(), "Restore complete");
    EXPECT_TRUE(WaitFor([&] { return Scene7(mirrors[u]) == names[u]; })) << u << Scene7(mirrors[u]).toStdString();
  }
}

// The project page's run over both units: a set named and saved, the first unit's users
// ticked, proceeding; each unit's status text follows its save to "Save complete", and the
// first unit's archive holds the user profiles. Then a project imported from the page while
// this one is open and its units connected: this one is closed and the import opened.
TEST_F(MultiConfigOnTwoUnits, ProjectPageSavesBothUnitsIntoASet) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  cProjects* projects = mPC->Shell()->projects();
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location);
  projects->newProject(location, QStringLiteral("Tour"));
  ASSERT_TRUE(projects->inProjectMode());
  cUnitManager* first = mPC->Connect(s16->Name());
  ASSERT_NE(first, nullptr) << mPC->Dialogs().join(' ').toStdString();
  cUnitManager* second = mPC->ConnectAnother(s32->Name());
  ASSERT_NE(second, nullptr) << mPC->Dialogs().join(' ').toStdString();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  QQuickItem* section = page.WaitShown(QStringLiteral("configSetsSection"));
  ASSERT_NE(section, nullptr);
  ASSERT_TRUE(WaitFor([&] { return section->isEnabled(); }));

  QQuickItem* name = page.WaitShown(QStringLiteral("configSetName"));
  ASSERT_NE(name, nullptr);
  name->setProperty("text", QStringLiteral("Gig"));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetSave")));
  ASSERT_TRUE(projects->multiConfigPrepared());
  QQuickItem* statuses[2] = {page.WaitShown(QStringLiteral("multiUnitStatus0")),
                             page.WaitShown(QStringLiteral("multiUnitStatus1"))};
  ASSERT_TRUE(statuses[0] && statuses[1]);
  // Every text each row showed, as it is drawn.
  QStringList shown[2];
  auto look = [&] {
    for (int u = 0; u < 2; ++u) {
      const QString text = statuses[u]->property("text").toString();
      if (shown[u].isEmpty() || shown[u].last() != text) shown[u] << text;
    }
  };
  look();
  EXPECT_EQ(shown[0], QStringList{"Pending..."});
  EXPECT_EQ(shown[1], QStringList{"Pending..."});
  ASSERT_TRUE(page.ClickShown(QStringLiteral("multiUnitUsers0")));
  EXPECT_TRUE(first->config()->multiConfigOptionsUser());
  EXPECT_FALSE(second->config()->multiConfigOptionsUser());
  QQuickItem* otherUsers = page.WaitShown(QStringLiteral("multiUnitUsers1"));
  ASSERT_NE(otherUsers, nullptr);
  EXPECT_FALSE(otherUsers->property("checked").toBool());
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("project_page_set_prepared.png"))), 8) << "blank screenshot";
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetProceed")));
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents();
    look();
    return shown[1].last() == "Save complete";
  }, 240000)) << shown[0].join('|').toStdString() << " / " << shown[1].join('|').toStdString();
  ASSERT_TRUE(WaitFor([&] { return !mPC->Shell()->isBusy(); }));
  for (int u = 0; u < 2; ++u) {
    SCOPED_TRACE(u);
    // The outcome stays shown after the run.
    EXPECT_TRUE(WaitFor([&] { return nQmlHarness::Shown(statuses[u]); }));
    EXPECT_EQ(shown[u].first(), "Pending...");
    EXPECT_EQ(shown[u].last(), "Save complete");
    EXPECT_TRUE(std::any_of(shown[u].begin(), shown[u].end(), [](const QString& t) { return t.startsWith("Saving: "); }))
        << shown[u].join('|').toStdString();
  }
  const QString gig = projects->ConfigSetsFolder() + QStringLiteral("/Gig");
  QTemporaryDir work;
  ASSERT_TRUE(cArchiveManager::Extract(QStringLiteral("%1/%2.cfg").arg(gig).arg(first->uniqueId()), work.filePath("0")));
  ASSERT_TRUE(cArchiveManager::Extract(QStringLiteral("%1/%2.cfg").arg(gig).arg(second->uniqueId()), work.filePath("1")));
  EXPECT_TRUE(QFileInfo(work.filePath("0/archive/UserProfiles")).isDir());
  EXPECT_FALSE(QFileInfo::exists(work.filePath("1/archive/UserProfiles")));
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("project_page_set_saved.png"))), 8) << "blank screenshot";

  // An import from the page while this project is open with its units connected.
  QSignalSpy dialogs(mPC->Shell(), SIGNAL(showMainDialogSignal(QString, bool)));
  const QString exported = location + QStringLiteral("/tour.exp");
  QQuickItem* form = page.Find(QStringLiteral("projectForm"));
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "exportTo", Q_ARG(QUrl, QUrl::fromLocalFile(exported))));
  ASSERT_TRUE(WaitFor([&] { return dialogs.count() == 1 && !mPC->Shell()->isBusy(); }));
  ASSERT_EQ(dialogs.at(0).at(0).toString(), QStringLiteral("Export complete"));
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "importFrom", Q_ARG(QUrl, QUrl::fromLocalFile(exported)),
                                        Q_ARG(QString, location), Q_ARG(QString, QStringLiteral("Imported"))));
  ASSERT_TRUE(WaitFor([&] { return projects->inProjectMode() && projects->projectName() == "Imported"; }))
      << mPC->Dialogs().join(' ').toStdString();
  EXPECT_FALSE(mPC->Shell()->unitList()->connectedToUnit());
  EXPECT_EQ(projects->multiConfigEntries(), QStringList{QStringLiteral("Gig")});
  ASSERT_TRUE(WaitFor([&] { return !mPC->Shell()->isBusy(); }));
  EXPECT_EQ(dialogs.count(), 1);
  EXPECT_NE(page.WaitShown(QStringLiteral("projectForm")), nullptr);
  EXPECT_TRUE(page.NoWarnings());
  projects->closeProject();
}
