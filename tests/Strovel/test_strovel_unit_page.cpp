// The unit page as a user meets it, against a real 16-channel unit program on this test's
// own loopback address: the unit renamed, its zone layout edited and applied, outputs'
// polarity chosen from the grid, the audio clock set, the clock-sync offer answered and
// the unit restarted. Clients of this process linked to the unit's objects watch what
// reaches the unit, and a second PC session watches what the unit reports back.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ObjectNames.h"
#include "ParamHub.h"
#include "ParamHubBoolDriver.h"
#include "ParamHubMultiValDriver.h"
#include "ParamHubUBYTEDriver.h"
#include "Projects.h"
#include "QtSwitchDrivers.h"
#include "SocketHubs.h"
#include "SocketRows.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/QmlPageHarness.h"
#include "Support/TestAddresses.h"
#include "RecentLists.h"
#include "Strovel.h"
#include "UnitConfigArchive.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitManager.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

// A client of this process linked to one object of the unit, as another program is.
struct sClient {
  sClient(const QString& address, const char* object, int parameters) {
    const QByteArray path = (address + QLatin1Char('/') + QLatin1String(object)).toLatin1();
    cSyscallLocker lock;
    mHub = new cParamHub((QByteArray("Page Probe ") + object).constData(), path.constData(), parameters);
  }
  ~sClient() { sRegistryDeleteLater()(mHub); }
  cParamHub* mHub = nullptr;
};

}  // namespace

class UnitPageOnAUnit : public nQmlHarness::tUnitTest<UnitPageOnAUnit> {
 public:
  static constexpr nConnectedPC::eBoard BOARD = nConnectedPC::ZMX_16;
  static constexpr int HOST = 14;
  static constexpr const char* PREFIX = "U";

 protected:
  // The unit's mirror built and its links made.
  static bool Ready(cUnitManager* unit) {
    return unit && WaitFor([&] { return unit->mirror()->zonesSlot()->present(); }) && nConnectedPC::LinksDone() &&
           nConnectedPC::RoundTrip(sUnit->Address());
  }
  static cZonesPage* Zones(cUnitManager* unit) { return unit->mirror()->zones(); }

  // Sets a spin box as a user's edit does.
  static void Spin(QQuickItem* box, int value) {
    box->setProperty("value", value);
    QMetaObject::invokeMethod(box, "valueModified");
  }
};

TEST_F(UnitPageOnAUnit, ZoneLayoutAppliedOnThePageKeepsItBusyUntilTheUnitSettlesIt) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(other));
  const int mixes = unit->mirror()->unitNumberOfMixes();
  ASSERT_GE(mixes, 4);
  sClient client(sUnit->Address(), nObjectNames::MIXER_CONFIGURATION, 4);
  cParamHubMultiValDriver* sent = client.mHub->UBYTEListDriverForParam(4096, 2 * mixes + 2);
  cParamHubMultiValDriver* status = client.mHub->UBYTEListDriverForParam(4097, 2 * mixes + 3);
  ASSERT_TRUE(nConnectedPC::LinksDone());

  cZonesPage* zones = Zones(unit);
  const int before = zones->numberOfZones();
  const QList<bool> stereoBefore = zones->zonesStereoConfig();
  const QList<int> waysBefore = zones->zonesXOverWaysConfig();
  const QList<bool> monoSubsBefore = zones->zonesXOverMonoSubsConfig();
  const int zoneCount = before == 3 ? 2 : 3;
  QQuickItem* count = page.WaitShown(QStringLiteral("zoneCountField"));
  ASSERT_NE(count, nullptr);
  Spin(count, zoneCount);
  QQuickItem* stereo = page.WaitShown(QStringLiteral("zoneStereo0"));
  ASSERT_NE(stereo, nullptr);
  if (stereo->property("checked").toBool()) ASSERT_TRUE(page.ClickShown(QStringLiteral("zoneStereo0")));
  QQuickItem* ways = page.WaitShown(QStringLiteral("zoneWays0"));
  ASSERT_NE(ways, nullptr);
  Spin(ways, 1);
  ASSERT_TRUE(page.ClickShown(QStringLiteral("zoneLayoutApply")));
  // Busy from the send until the settled report, then free again.
  EXPECT_TRUE(unit->isBusy());
  EXPECT_TRUE(mPC->Shell()->isBusy());
  EXPECT_TRUE(WaitFor([&] { return !unit->isBusy() && zones->numberOfZones() == zoneCount; }));
  const int used = zoneCount + 1;
  EXPECT_EQ(zones->numberOfSpareChannels(), mixes - used);
  EXPECT_TRUE(WaitFor([&] { return Zones(other)->numberOfZones() == zoneCount; }));
  EXPECT_EQ(Zones(other)->numberOfSpareChannels(), mixes - used);
  // What a client of the unit's object sees: the layout sent and the settled status.
  EXPECT_TRUE(WaitFor([&] { return sent->value().value(0) == zoneCount && sent->value().value(1) == 1; }));
  EXPECT_TRUE(WaitFor([&] {
    const QList<int> s = status->value();
    return s.value(0) == zoneCount && s.value(1) == 1 && s.value(s.size() - 1) == 1;
  }));
  // The edit starts again from the settled layout.
  EXPECT_EQ(count->property("value").toInt(), zoneCount);
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("unit_page.png"))), 8) << "blank screenshot";

  // Back to the unit's own layout for the next cases.
  zones->setZonesConfig(before, stereoBefore, waysBefore, monoSubsBefore);
  EXPECT_TRUE(WaitFor([&] { return !unit->isBusy() && zones->numberOfZones() == before; }));
  EXPECT_TRUE(page.NoWarnings());
}

TEST_F(UnitPageOnAUnit, RenamePolarityAndClockFromThePage) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  cUnitManager* other = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(other));
  sClient polarity(sUnit->Address(), sOutputPolarityRows::OBJECT_NAME, int(sOutputPolarityRows::NUMBER_OF_PARAMETERS));
  cParamHubBoolDriver* firstLocal = polarity.mHub->BoolDriverForParam(4096);
  cParamHubBoolDriver* secondLocal = polarity.mHub->BoolDriverForParam(4097);
  sClient clock(sUnit->Address(), nObjectNames::AUDIO_CLOCK_SOURCE, 2);
  cParamHubUBYTEDriver* source = clock.mHub->UBYTEDriverForParam(4096);
  cParamHubUBYTEDriver* jitter = clock.mHub->UBYTEDriverForParam(4097);
  ASSERT_TRUE(nConnectedPC::LinksDone());

  // A rename typed into the page: the unit keeps it.
  const QString original = sUnit->Name();
  const QString renamed = (QStringLiteral("P") + original).left(16);
  QQuickItem* name = page.WaitShown(QStringLiteral("unitNameField"));
  ASSERT_NE(name, nullptr);
  QQuickItem* rename = page.WaitShown(QStringLiteral("unitRenameButton"));
  ASSERT_NE(rename, nullptr);
  EXPECT_FALSE(rename->isEnabled()) << "the unit's own name";
  name->setProperty("text", QStringLiteral("bad/name"));
  EXPECT_FALSE(rename->isEnabled());
  name->setProperty("text", renamed);
  ASSERT_TRUE(page.ClickShown(QStringLiteral("unitRenameButton")));
  EXPECT_EQ(unit->unitName(), renamed);
  EXPECT_TRUE(WaitFor([&] { return sUnit->Process().FindFile(QStringLiteral("UnitName.dat")) == renamed.toLatin1(); }));
  unit->changeUnitName(original);
  EXPECT_TRUE(WaitFor([&] { return sUnit->Process().FindFile(QStringLiteral("UnitName.dat")) == original.toLatin1(); }));

  // The first local output ticked in the polarity grid.
  const bool wasInverted = firstLocal->value();
  QObject* popup = page.Object(QStringLiteral("outputPolarityPopup"));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(page.ClickShown(QStringLiteral("outputPolarityButton")));
  ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
  // The popup lies on a panel of its own: the page does not show through it.
  QQuickItem* panel = page.WaitShown(QStringLiteral("gridPopupBackground"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->property("color").value<QColor>().alpha(), 255);
  EXPECT_EQ(panel->width(), popup->property("width").toReal());
  EXPECT_EQ(panel->height(), popup->property("height").toReal());
  ASSERT_TRUE(page.ClickShown(QStringLiteral("gridCell0_0")));
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("unit_page_polarity.png"))), 8) << "blank screenshot";
  ASSERT_TRUE(page.ClickShown(QStringLiteral("gridOk")));
  // Closed, so that the page takes clicks again.
  ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));
  EXPECT_TRUE(WaitFor([&] { return firstLocal->value() != wasInverted; }));
  EXPECT_TRUE(WaitFor([&] { return other->mirror()->Sockets()->OutputPolarityDriver(4, 0)->value() != wasInverted; }));
  // The client's choice shows on the page's drivers.
  const bool secondWas = secondLocal->value();
  secondLocal->setValue(!secondWas);
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->Sockets()->OutputPolarityDriver(4, 1)->value() != secondWas; }));
  unit->mirror()->unitPage()->gridItemsChanged(0, {4, 0, 4, 1}, {wasInverted, secondWas});
  EXPECT_TRUE(WaitFor([&] { return firstLocal->value() == wasInverted && secondLocal->value() == secondWas; }));

  // Clock source and high-jitter mode chosen on the page.
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->unitPage()->clockSourceSelectorDriver() != nullptr; }));
  const int sourceWas = source->value();
  const int chosen = sourceWas == 1 ? 0 : 1;
  QQuickItem* selector = page.WaitShown(QStringLiteral("clockSourceSelector"));
  ASSERT_NE(selector, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(selector, "activated", Q_ARG(int, chosen)));
  EXPECT_TRUE(WaitFor([&] { return source->value() == chosen; })) << source->value();
  // The page shows the unit's mode before it is toggled.
  cParamHubBoolDriver* pageJitter = unit->mirror()->unitPage()->highJitterDriver();
  ASSERT_TRUE(WaitFor([&] { return pageJitter->value() == (jitter->value() != 0); }));
  const bool jitterWas = pageJitter->value();
  QQuickItem* toggle = page.WaitShown(QStringLiteral("highJitterToggle"));
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(WaitFor([&] { return toggle->property("checked").toBool() == jitterWas; }));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("highJitterToggle")));
  EXPECT_EQ(toggle->property("checked").toBool(), !jitterWas) << "the click did not toggle";
  EXPECT_TRUE(WaitFor([&] { return jitter->value() == (jitterWas ? 0 : 1); })) << int(jitter->value());
  EXPECT_TRUE(WaitFor([&] { return other->mirror()->unitPage()->highJitterDriver()->value() == !jitterWas; }));
  source->setValue(UBYTE(sourceWas));
  jitter->setValue(UBYTE(jitterWas));
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->unitPage()->clockSourceSelectorDriver()->value() == sourceWas; }));

  // The clock-sync offer: shown for a unit that needs it, gone once dismissed.
  unit->FlagUnitTimeSyncNeeded();
  ASSERT_NE(page.WaitShown(QStringLiteral("timeSyncBanner")), nullptr);
  ASSERT_TRUE(page.ClickShown(QStringLiteral("timeSyncDismiss")));
  EXPECT_TRUE(WaitFor([&] { return mPC->Shell()->unitList()->pendingUnitConfirmSyncTime() == nullptr; }));
  EXPECT_FALSE(unit->UnitTimeSyncNeeded());
  EXPECT_TRUE(page.NoWarnings());
}

// While connecting the unit's actual address is not shown yet; once connected, its type
// is the unit's and a write of another type changes nothing.
TEST_F(UnitPageOnAUnit, AddressWhileConnectingAndTypeWhileConnected) {
  cUnitList* list = mPC->Shell()->unitList();
  QStringList whileConnecting;
  QObject scope;
  QObject::connect(list, &cUnitList::connectionStatusChanged, &scope, [&] {
    for (cUnitManager* unit : list->units()->toList())
      if (unit && unit->connectingToUnit()) whileConnecting << unit->identity()->connectedUnitIPAddressActual();
  });
  cUnitManager* unit = Connect();
  ASSERT_NE(unit, nullptr);
  ASSERT_FALSE(whileConnecting.isEmpty());
  for (const QString& address : whileConnecting) EXPECT_TRUE(address.isEmpty()) << address.toStdString();
  EXPECT_FALSE(unit->identity()->connectedUnitIPAddressActual().isEmpty());

  const int type = unit->unitType();
  QSignalSpy typeChanged(unit, &cUnitManager::unitTypeChanged);
  EXPECT_TRUE(unit->setProperty("connectedUnitType", type == 1 ? 2 : 1));
  EXPECT_EQ(unit->unitType(), type);
  EXPECT_EQ(typeChanged.count(), 0);
}

// In a project the connected units are tabs above the page: a tab makes its unit the main
// unit, counted among the connected units only. With one connected unit listed before the
// main unit, the main unit's index is 1 and the first tab makes the other unit the main unit.
TEST_F(UnitPageOnAUnit, ConnectedUnitTabsChooseTheMainUnit) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  const QString location = QDir::homePath() + QStringLiteral("/Projects");
  ASSERT_TRUE(QDir().mkpath(location));
  mPC->Shell()->projects()->newProject(location, QStringLiteral("Show"));
  ASSERT_TRUE(mPC->Shell()->projects()->inProjectMode());
  cUnitList* list = mPC->Shell()->unitList();
  // Two sessions of the one unit, by its name and by its address: two connected units.
  cUnitManager* first = mPC->ConnectAnother(sUnit->Name());
  ASSERT_TRUE(Ready(first));
  cUnitManager* second = mPC->ConnectAnother(sUnit->Address());
  ASSERT_TRUE(Ready(second));
  ASSERT_EQ(list->connectedProjectUnitNames().size(), 2);

  QQuickItem* tabs = page.WaitShown(QStringLiteral("connectedUnitTabs"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_TRUE(page.ClickShown(QStringLiteral("connectedUnitTab1")));
  ASSERT_TRUE(WaitFor([&] { return list->mainUnit() == second; }));
  EXPECT_EQ(list->mainUnitIndexInConnectedProjectUnits(), 1);
  EXPECT_TRUE(second->isMainUnit());
  EXPECT_EQ(tabs->property("currentIndex").toInt(), 1);

  ASSERT_TRUE(page.ClickShown(QStringLiteral("connectedUnitTab0")));
  ASSERT_TRUE(WaitFor([&] { return list->mainUnit() == first; }));
  EXPECT_FALSE(second->isMainUnit());
  EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);

  // Chosen from elsewhere, the tabs follow; out of range nothing changes.
  list->setMainUnitByIndexInConnectedProjectUnits(1);
  EXPECT_EQ(list->mainUnit(), second);
  EXPECT_TRUE(WaitFor([&] { return tabs->property("currentIndex").toInt() == 1; }));
  list->setMainUnitByIndexInConnectedProjectUnits(2);
  list->setMainUnitByIndexInConnectedProjectUnits(-1);
  EXPECT_EQ(list->mainUnit(), second);
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("unit_page_project_tabs.png"))), 8) << "blank screenshot";
  EXPECT_TRUE(page.NoWarnings());
  ASSERT_TRUE(mPC->DisconnectAll());
  mPC->Shell()->projects()->closeProject();
}

// The project page's configuration sets and export: a set named, saved (every unit
// prepared, then proceeding), renamed and deleted from the page; a name that is no folder
// or is taken is shown as such; the project exported through the page's dialog.
TEST_F(UnitPageOnAUnit, ProjectPageKeepsConfigurationSetsAndExports) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  cProjects* projects = mPC->Shell()->projects();
  const QString location = QDir::homePath() + QStringLiteral("/SetProjects");
  ASSERT_TRUE(QDir().mkpath(location));
  projects->newProject(location, QStringLiteral("Tour"));
  ASSERT_TRUE(projects->inProjectMode());
  QQuickItem* section = page.WaitShown(QStringLiteral("configSetsSection"));
  ASSERT_NE(section, nullptr);
  EXPECT_FALSE(section->isEnabled()) << "no unit connected";
  ASSERT_TRUE(Ready(mPC->ConnectAnother(sUnit->Name())));
  ASSERT_TRUE(WaitFor([&] { return section->isEnabled(); }));

  QQuickItem* name = page.WaitShown(QStringLiteral("configSetName"));
  QQuickItem* check = page.Find(QStringLiteral("configSetNameCheck"));
  QQuickItem* save = page.Find(QStringLiteral("configSetSave"));
  ASSERT_TRUE(name && check && save);
  name->setProperty("text", QStringLiteral("a/b"));
  EXPECT_EQ(check->property("text").toString(), QStringLiteral("Invalid name"));
  EXPECT_FALSE(save->isEnabled());
  name->setProperty("text", QStringLiteral("Gig"));
  EXPECT_EQ(check->property("text").toString(), QString());
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetSave")));
  EXPECT_TRUE(projects->multiConfigPrepared());
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetProceed")));
  ASSERT_TRUE(WaitFor([&] { return !projects->multiConfigPrepared() && !projects->multiConfigActiveWriting(); }));
  EXPECT_EQ(projects->multiConfigEntries(), QStringList{QStringLiteral("Gig")});
  EXPECT_EQ(check->property("text").toString(), QStringLiteral("Name already in use"));
  EXPECT_FALSE(save->isEnabled());

  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSet0")));
  name->setProperty("text", QStringLiteral("Encore"));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetRename")));
  EXPECT_EQ(projects->multiConfigEntries(), QStringList{QStringLiteral("Encore")});
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("project_page_sets.png"))), 8) << "blank screenshot";
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSet0")));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("configSetDelete")));
  EXPECT_TRUE(projects->multiConfigEntries().isEmpty());

  // The dialog asks for the target; the test names it as the dialog's choice does.
  QSignalSpy dialog(mPC->Shell(), SIGNAL(showMainDialogSignal(QString, bool)));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("exportProjectButton")));
  QObject* exportDialog = page.Object(QStringLiteral("exportProjectDialog"));
  ASSERT_NE(exportDialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return exportDialog->property("visible").toBool(); }));
  ASSERT_TRUE(QMetaObject::invokeMethod(exportDialog, "reject"));
  QQuickItem* form = page.Find(QStringLiteral("projectForm"));
  ASSERT_NE(form, nullptr);
  const QString target = location + QStringLiteral("/tour");
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "exportTo", Q_ARG(QUrl, QUrl::fromLocalFile(target))));
  ASSERT_TRUE(WaitFor([&] { return dialog.count() == 1; }));
  EXPECT_EQ(dialog.at(0).at(0).toString(), QStringLiteral("Export complete"));
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".exp")));
  EXPECT_FALSE(mPC->Shell()->isBusy());
  ASSERT_TRUE(page.ClickShown(QStringLiteral("importProjectButton")));
  QObject* importPopup = page.Object(QStringLiteral("importProjectPopup"));
  ASSERT_NE(importPopup, nullptr);
  ASSERT_TRUE(WaitFor([&] { return importPopup->property("opened").toBool(); }));
  ASSERT_TRUE(page.NextFrame());
  page.Save(QStringLiteral("project_page_import.png"));
  ASSERT_TRUE(QMetaObject::invokeMethod(importPopup, "reject"));
  EXPECT_TRUE(page.NoWarnings());
  ASSERT_TRUE(mPC->DisconnectAll());
  projects->closeProject();
}

// Last of the suite: the unit program goes through its simulated reboot.
TEST_F(UnitPageOnAUnit, RestartFromThePageRebootsTheUnitAndDisconnects) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  QPointer<cUnitManager> session(unit);
  ASSERT_TRUE(window->ClickShown(QStringLiteral("unitRestartButton")));
  EXPECT_TRUE(WaitFor([&] { return sUnit->Process().FindFile(QStringLiteral(".simulated_reboot")).startsWith("reboot"); }));
  EXPECT_TRUE(WaitFor([&] { return session.isNull() || !session->connectedToUnit(); }));
  EXPECT_TRUE(window->NoWarnings());
}

// The unit's configuration saved from the page with its user profiles into the file the
// test names, then restored from it: the options dialog offers the profiles, OK runs the
// restore while the progress bar moves, and the session is free again at its end.
TEST_F(UnitPageOnAUnit, ConfigurationSavedAndRestoredFromThePage) {
  std::unique_ptr<nQmlHarness::cWindow> window = nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("unit"));
  ASSERT_TRUE(window && window->Window());
  nQmlHarness::cWindow& page = *window;
  cUnitManager* unit = Connect();
  ASSERT_TRUE(Ready(unit));
  cUnitConfigArchive* config = unit->config();
  QTemporaryDir work;
  const QString target = work.filePath(QStringLiteral("page-save"));

  ASSERT_TRUE(page.ClickShown(QStringLiteral("saveConfigButton")));
  QObject* options = page.Object(QStringLiteral("saveConfigOptions"));
  ASSERT_NE(options, nullptr);
  ASSERT_TRUE(WaitFor([&] { return options->property("opened").toBool(); }));
  ASSERT_TRUE(page.ClickShown(QStringLiteral("saveOptionUsers")));
  ASSERT_TRUE(page.NextFrame());
  page.Save(QStringLiteral("config_save_options.png"));
  ASSERT_TRUE(QMetaObject::invokeMethod(options, "accept"));
  // The file dialog asks for the file; the test names it as the dialog's choice does.
  QObject* saveDialog = page.Object(QStringLiteral("saveConfigDialog"));
  ASSERT_NE(saveDialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return saveDialog->property("visible").toBool(); }));
  ASSERT_TRUE(QMetaObject::invokeMethod(saveDialog, "reject"));
  QQuickItem* panel = page.Find(QStringLiteral("configArchivePanel"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, "saveTo", Q_ARG(QUrl, QUrl::fromLocalFile(target))));
  EXPECT_TRUE(config->writingConfig());
  ASSERT_TRUE(WaitFor([&] { return !config->writingConfig() && !unit->isBusy(); }, 180000));
  const QString saved = target + QStringLiteral(".cfg");
  ASSERT_TRUE(QFileInfo::exists(saved)) << QDir(work.path()).entryList().join(' ').toStdString();
  EXPECT_EQ(mPC->Shell()->recent()->configDirectory(), work.path());

  ASSERT_TRUE(page.ClickShown(QStringLiteral("restoreConfigButton")));
  QObject* openDialog = page.Object(QStringLiteral("openConfigDialog"));
  ASSERT_NE(openDialog, nullptr);
  ASSERT_TRUE(WaitFor([&] { return openDialog->property("visible").toBool(); }));
  ASSERT_TRUE(QMetaObject::invokeMethod(openDialog, "reject"));
  ASSERT_TRUE(QMetaObject::invokeMethod(panel, "restoreFrom", Q_ARG(QUrl, QUrl::fromLocalFile(saved))));
  QObject* restoreOptions = page.Object(QStringLiteral("restoreOptionsDialog"));
  ASSERT_NE(restoreOptions, nullptr);
  ASSERT_TRUE(WaitFor([&] { return restoreOptions->property("opened").toBool(); }));
  ASSERT_NE(page.WaitShown(QStringLiteral("restoreOptionUsers")), nullptr);
  ASSERT_TRUE(page.NextFrame());
  page.Save(QStringLiteral("config_restore_options.png"));
  QQuickItem* bar = page.Find(QStringLiteral("configProgressBar"));
  ASSERT_NE(bar, nullptr);
  double highest = 0;
  QObject::connect(config, &cUnitConfigArchive::configProgressChanged, config,
                   [&] { highest = std::max(highest, bar->property("value").toDouble()); });
  ASSERT_TRUE(QMetaObject::invokeMethod(restoreOptions, "accept"));
  EXPECT_TRUE(config->restoringConfig());
  EXPECT_TRUE(unit->isBusy());
  ASSERT_TRUE(WaitFor([&] { return !config->restoringConfig() && !unit->isBusy(); }, 180000));
  EXPECT_GT(highest, 0.0);
  ASSERT_TRUE(page.NextFrame());
  EXPECT_GT(nQmlHarness::Colours(page.Save(QStringLiteral("config_restored.png"))), 8) << "blank screenshot";
  EXPECT_TRUE(page.NoWarnings());
}
