// The application object on the real object network: recent lists and settings in a
// fresh home folder, found units from real announcements, and its QML interface.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>
#include <QWindow>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>

#include "EventLogServer.h"
#include "FileLocations.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UnitFinder.h"

namespace {

quint16 FreeLoopbackUdpPort() {
  QUdpSocket socket;
  socket.bind(QHostAddress::LocalHost, 0);
  return socket.localPort();
}

// The messaging layer the application object needs: router and system builder, the
// syscall thread, the "Event Log Server" and a finder on a port of its own.
class cNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mSyscallThread = new cSyscallThread();
    {
      cSyscallLocker lock;
      mEventLogServer.reset(new cEventLogServer("Event Log Server"));
    }
    mSyscallThread->StartSyscall();
    sAnnouncePort = FreeLoopbackUdpPort();
    quint16 requestPort = FreeLoopbackUdpPort();
    while (requestPort == sAnnouncePort) requestPort = FreeLoopbackUdpPort();
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, sAnnouncePort, requestPort);
    gMultiUnitFinder->StartFindingUnits(QStringLiteral("Vosker Find"), false);
  }
  void TearDown() override {
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    mEventLogServer.reset();
    delete mSyscallThread;
    UninitialiseSyscall();
  }
  static quint16 sAnnouncePort;

 private:
  cSyscallThread* mSyscallThread = nullptr;
  tOwned<cEventLogServer> mEventLogServer;
};
quint16 cNetworkEnvironment::sAnnouncePort = 0;

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cNetworkEnvironment());

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

QString PersistentFolder() {
  return nStrovelTest::Home() + QStringLiteral("/Vexmor/ZMX V1.61/PersistentData/Unit/");
}

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

QStringList ProjectEntries(const cStrovel& strovel) {
  QStringList entries;
  for (cRecentProject* entry : strovel.recentProjects()->toList())
    entries.append(entry->name() + QLatin1Char('@') + entry->location());
  return entries;
}

class StrovelApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    nStrovelTest::WipeHome();
    cFileLocations::ResetConfiguration();
  }
  void TearDown() override {
    delete mStrovel;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cStrovel& Strovel() {
    if (mStrovel == nullptr) mStrovel = new cStrovel();
    return *mStrovel;
  }
  cStrovel* mStrovel = nullptr;
};

}  // namespace

TEST_F(StrovelApplication, FreshInstallationDefaultsAndInterfaceConstants) {
  cStrovel& strovel = Strovel();
  EXPECT_EQ(strovel.getLastConnectionUserName(), QStringLiteral("Admin"));
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(strovel.configDirectory(), documents);
  EXPECT_EQ(strovel.audioDirectory(), documents);
  EXPECT_TRUE(strovel.lastConnectedUnits().isEmpty());
  EXPECT_EQ(strovel.recentProjects()->count(), 0);

  struct sPropertyCase {
    const char* name;
    QVariant expected;
  };
  const sPropertyCase properties[] = {
      {"version", QStringLiteral("V1.61 - Rev. 94016")},
      {"maxChannelNameLength", 16},
      {"maxSocketNameLength", 16},
      {"showSplashScreen", true},
      {"runningOnWindows", true},
      {"isMac", false},
      {"isDebugApp", false},
      {"betaShowInfo", QString()},
      {"isBusy", false},
      {"connectionCompletionPercent", 0},
      {"configProgress", 100},
      {"mainUnitIndexInConnectedProjectUnits", -1},
      {"connectedToUnit", false},
      {"isMultiUnit", false},
      {"inProjectMode", false},
  };
  for (const sPropertyCase& c : properties) {
    const QVariant value = strovel.property(c.name);
    ASSERT_TRUE(value.isValid()) << c.name;
    if (value.metaType() == QMetaType::fromType<UBYTE>())
      EXPECT_EQ(value.toInt(), c.expected.toInt()) << c.name;
    else
      EXPECT_EQ(value.toString(), c.expected.toString()) << c.name;
  }
  EXPECT_EQ(strovel.property("mainUnit").value<QObject*>(), nullptr);
  cKeyring* keyring = strovel.property("keyring").value<cKeyring*>();
  ASSERT_NE(keyring, nullptr);
  EXPECT_EQ(keyring, strovel.keyring());
  EXPECT_EQ(keyring->parent(), &strovel);
  EXPECT_FALSE(keyring->active());
  EXPECT_TRUE(keyring->locked());
  // Nothing is written until a list changes.
  EXPECT_FALSE(QFile::exists(PersistentFolder() + QStringLiteral("RecentUnits.txt")));
}

TEST_F(StrovelApplication, SettingsLiveInTheHomeConfigFolderAndFallBack) {
  cStrovel& strovel = Strovel();
  EXPECT_EQ(QSettings().fileName(), nStrovelTest::Home() + QStringLiteral("/.config/Vexmor/ZMX.conf"));

  const QString configs = nStrovelTest::Home() + QStringLiteral("/configs");
  QDir().mkpath(configs);
  strovel.SetConfigDirectory(configs + QStringLiteral("/unit.cfg"));
  strovel.SetAudioDirectory(configs + QStringLiteral("/track.wav"));
  strovel.SetLastConnectionUserName(QStringLiteral("Operator"));
  EXPECT_EQ(strovel.configDirectory(), configs);
  EXPECT_EQ(strovel.audioDirectory(), configs);
  EXPECT_EQ(strovel.getLastConnectionUserName(), QStringLiteral("Operator"));

  QDir(configs).removeRecursively();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(strovel.configDirectory(), documents);
  EXPECT_EQ(strovel.audioDirectory(), documents);
  EXPECT_EQ(QSettings().value(QStringLiteral("LastConfigDir")).toString(), configs);  // not rewritten
}

TEST_F(StrovelApplication, RecentUnitsMoveToTheFrontAndStopAtTen) {
  const QString file = PersistentFolder() + QStringLiteral("RecentUnits.txt");
  WriteFile(file, "A\nB\nC\n");
  cStrovel& strovel = Strovel();
  EXPECT_EQ(strovel.lastConnectedUnits(), (QStringList{"A", "B", "C"}));

  QSignalSpy changed(&strovel, &cStrovel::lastConnectedUnitsChanged);
  strovel.AddToRecentUnits(QStringLiteral("B"));
  EXPECT_EQ(strovel.lastConnectedUnits(), (QStringList{"B", "A", "C"}));
  EXPECT_EQ(ReadFile(file), QByteArray("B\nA\nC\n"));
  EXPECT_EQ(changed.count(), 1);

  QFile::remove(file);
  strovel.AddToRecentUnits(QStringLiteral("B"));  // same first entry: only the file is written
  EXPECT_EQ(ReadFile(file), QByteArray("B\nA\nC\n"));
  EXPECT_EQ(changed.count(), 1);

  delete mStrovel;
  mStrovel = nullptr;
  QByteArray fifteen;
  for (int n = 1; n <= 15; ++n) fifteen += (n == 7 ? QByteArray() : "U" + QByteArray::number(n)) + "\n";
  WriteFile(file, fifteen);
  cStrovel& reread = Strovel();
  ASSERT_EQ(reread.lastConnectedUnits().size(), 15);  // read whole, empty line kept
  EXPECT_EQ(reread.lastConnectedUnits().at(6), QString());
  reread.AddToRecentUnits(QStringLiteral("New"));
  EXPECT_EQ(reread.lastConnectedUnits(),
            (QStringList{"New", "U1", "U2", "U3", "U4", "U5", "U6", "", "U8", "U9"}));
  EXPECT_EQ(ReadFile(file), QByteArray("New\nU1\nU2\nU3\nU4\nU5\nU6\n\nU8\nU9\n"));
}

TEST_F(StrovelApplication, RecentListsAreWrittenOnAFreshMachine) {
  cStrovel& strovel = Strovel();
  cTraceCapture capture;
  strovel.AddToRecentUnits(QStringLiteral("Unit 1"));
  strovel.AddToRecentProjects(QStringLiteral("/projects/a"), QStringLiteral("Alpha"));
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray("Unit 1\n"));
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentProjects.txt")), QByteArray("Alpha\n/projects/a\n"));
  EXPECT_FALSE(capture.Contains("ERROR:"));
  // The save file leaves nothing beside the lists.
  EXPECT_EQ(QDir(PersistentFolder()).entryList(QDir::Files),
            (QStringList{"RecentProjects.txt", "RecentUnits.txt"}));
}

TEST_F(StrovelApplication, ListsCutShortAreDropped) {
  // What a crash during a write of earlier versions left: the last line without its end.
  WriteFile(PersistentFolder() + QStringLiteral("RecentUnits.txt"), "Alpha\nBet");
  WriteFile(PersistentFolder() + QStringLiteral("RecentProjects.txt"), "One\n/p/one\nTwo\n/p/t");
  cTraceCapture capture;
  cStrovel& strovel = Strovel();
  EXPECT_TRUE(strovel.lastConnectedUnits().isEmpty());
  EXPECT_EQ(strovel.recentProjects()->count(), 0);
  EXPECT_TRUE(capture.Contains("RecentUnits.txt is damaged, its list is dropped"));
  EXPECT_TRUE(capture.Contains("RecentProjects.txt is damaged, its list is dropped"));
}

TEST_F(StrovelApplication, UnwritableListKeepsMemoryAndTraces) {
  // A file where the persistent folder should be: nothing can be created under it.
  WriteFile(nStrovelTest::Home() + QStringLiteral("/Vexmor/ZMX V1.61/PersistentData/Unit"), "blocked");
  cStrovel& strovel = Strovel();
  cTraceCapture capture;
  strovel.AddToRecentUnits(QStringLiteral("Kept"));
  EXPECT_EQ(strovel.lastConnectedUnits(), QStringList{"Kept"});
  EXPECT_TRUE(capture.Contains("ERROR: Could not open file " +
                               (PersistentFolder() + QStringLiteral("RecentUnits.txt")).toStdString()));
}

TEST_F(StrovelApplication, RecentProjectsMoveRemoveAndClear) {
  const QString projectsFile = PersistentFolder() + QStringLiteral("RecentProjects.txt");
  WriteFile(projectsFile, "One\n/p/one\nTwo\n/p/two\nOdd\n");
  cStrovel& strovel = Strovel();
  EXPECT_EQ(ProjectEntries(strovel), (QStringList{"One@/p/one", "Two@/p/two", "Odd@"}));

  strovel.AddToRecentProjects(QStringLiteral("/p/two"), QStringLiteral("Two"));
  strovel.AddToRecentProjects(QStringLiteral("/elsewhere"), QStringLiteral("Two"));
  EXPECT_EQ(ProjectEntries(strovel), (QStringList{"Two@/elsewhere", "Two@/p/two", "One@/p/one", "Odd@"}));

  for (int n = 0; n < 8; ++n) strovel.AddToRecentProjects(QStringLiteral("/n/%1").arg(n), QStringLiteral("N"));
  ASSERT_EQ(strovel.recentProjects()->count(), 10);
  EXPECT_EQ(ProjectEntries(strovel).first(), QStringLiteral("N@/n/7"));
  EXPECT_EQ(ProjectEntries(strovel).last(), QStringLiteral("Two@/p/two"));

  QPointer<cRecentProject> removed = strovel.recentProjects()->at(0);
  strovel.removeProjectFromRecent(QStringLiteral("/n/7"), QStringLiteral("N"));
  EXPECT_EQ(strovel.recentProjects()->count(), 9);
  EXPECT_FALSE(ReadFile(projectsFile).contains("/n/7"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(removed.isNull());

  strovel.AddToRecentUnits(QStringLiteral("U"));
  strovel.clearRecentLists();
  EXPECT_EQ(strovel.recentProjects()->count(), 0);
  EXPECT_TRUE(strovel.lastConnectedUnits().isEmpty());
  EXPECT_EQ(ReadFile(projectsFile), QByteArray());
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray());
}

TEST_F(StrovelApplication, FoundUnitsSplitIntoRecentAndOthers) {
  WriteFile(PersistentFolder() + QStringLiteral("RecentUnits.txt"), "Alpha\nGone\n");
  cStrovel& strovel = Strovel();
  EXPECT_EQ(strovel.unavailableRecentUnits(), (QStringList{"Alpha", "Gone"}));

  QUdpSocket sender;
  for (const char* name : {"Alpha", "Beta"}) {
    const QByteArray info =
        "{\"V\":[\"1\",\"6\",\"1\"], \"N\":\"ZMX-16\", \"REV\":\" - Rev. 94016\", \"T\":\"ZMX-16-Unit\"}";
    const QByteArray datagram = QByteArray("VX_UFV2") + '\0' + "Vosker Find" + '\0' + name + '\0' + info + '\0';
    // The finder listens on the loopback broadcast address, as units announce.
    sender.writeDatagram(datagram, QHostAddress(QStringLiteral("127.255.255.255")), cNetworkEnvironment::sAnnouncePort);
  }
  ASSERT_TRUE(WaitFor([&] { return strovel.availableUnitsForConnection()->count() == 2; }));
  ASSERT_EQ(strovel.availableRecentUnits()->count(), 1);
  EXPECT_EQ(strovel.availableRecentUnits()->at(0)->unitName(), QStringLiteral("Alpha"));
  ASSERT_EQ(strovel.availableUnitsExcludingRecent()->count(), 1);
  EXPECT_EQ(strovel.availableUnitsExcludingRecent()->at(0)->unitNameAndVersion(),
            QStringLiteral("Beta (ZMX-16  V1.61 - Rev. 94016)"));
  EXPECT_EQ(strovel.availableUnitsNotInProject()->count(), 2);
  EXPECT_EQ(strovel.unavailableRecentUnits(), QStringList{"Gone"});
  // Only the first list owns the items.
  EXPECT_EQ(strovel.availableRecentUnits()->at(0)->parent(), strovel.availableUnitsForConnection());

  QSignalSpy unavailable(&strovel, &cStrovel::unavailableRecentUnitsChanged);
  strovel.removeUnitFromRecent(QStringLiteral("Gone"));
  EXPECT_TRUE(strovel.unavailableRecentUnits().isEmpty());
  EXPECT_EQ(unavailable.count(), 1);
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray("Alpha\n"));
  EXPECT_EQ(strovel.availableRecentUnits()->count(), 1);
}

// The connect page's list of found units scrolls, and a unit coming or going leaves the
// user's place and selection as they were.
TEST_F(StrovelApplication, FoundUnitsListKeepsItsPlaceAndSelection) {
  cStrovel& strovel = Strovel();
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(ZMX_QML_FOLDER));
    view.rootContext()->setContextProperty(QStringLiteral("strovel"), &strovel);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 500);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(ZMX_QML_FOLDER "/UnitConnect.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    QUdpSocket sender;
    auto announce = [&](int first, int last) {
      for (int i = first; i <= last; ++i) {
        const QByteArray name = "Unit" + QByteArray::number(i).rightJustified(2, '0');
        const QByteArray info =
            "{\"V\":[\"1\",\"6\",\"1\"], \"N\":\"ZMX-64\", \"REV\":\" - Rev. 94016\", \"T\":\"ZMX-64-Unit\"}";
        const QByteArray datagram = QByteArray("VX_UFV2") + '\0' + "Vosker Find" + '\0' + name + '\0' + info + '\0';
        sender.writeDatagram(datagram, QHostAddress(QStringLiteral("127.255.255.255")), cNetworkEnvironment::sAnnouncePort);
      }
    };
    // Units of earlier tests may still be listed: positions are looked up by name.
    auto indexOf = [&](const QString& name) {
      const QList<cAvailableUnit*> units = strovel.availableUnitsExcludingRecent()->toList();
      for (int i = 0; i < units.size(); ++i)
        if (units[i]->unitName() == name) return i;
      return -1;
    };
    announce(0, 11);
    ASSERT_TRUE(WaitFor([&] { return indexOf(QStringLiteral("Unit00")) >= 0 && indexOf(QStringLiteral("Unit11")) >= 0; }));
    QQuickItem* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("foundUnitsView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->property("contentHeight").toReal() > list->height(); }));
    // The user scrolls down with the wheel and picks a unit.
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (int i = 0; i < 6; ++i) {
      QWheelEvent wheel(centre, view.mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&view, &wheel);
      QTest::qWait(50);
    }
    ASSERT_TRUE(WaitFor([&] { return !list->property("moving").toBool(); }));
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_GT(scrolled, 0.0);
    list->setProperty("selectedName", QStringLiteral("Unit10"));
    list->setProperty("currentIndex", indexOf(QStringLiteral("Unit10")));
    // Another unit appears: the list is rebuilt.
    announce(12, 12);
    ASSERT_TRUE(WaitFor([&] { return indexOf(QStringLiteral("Unit12")) >= 0; }));
    QTest::qWait(100);
    EXPECT_NEAR(list->property("contentY").toReal(), scrolled, 1.0);
    EXPECT_EQ(list->property("currentIndex").toInt(), indexOf(QStringLiteral("Unit10")));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

TEST_F(StrovelApplication, DialogNavigationAndBusySignals) {
  cStrovel& strovel = Strovel();
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));
  strovel.showMainDialog(QStringLiteral("Message"), true);
  QMetaObject::invokeMethod(&strovel, "showMainDialog", Q_ARG(QString, QStringLiteral("Short")));
  ASSERT_EQ(dialog.count(), 2);
  EXPECT_EQ(dialog.at(0), (QVariantList{QStringLiteral("Message"), true}));
  EXPECT_EQ(dialog.at(1), (QVariantList{QStringLiteral("Short"), false}));

  QSignalSpy zones(&strovel, &cStrovel::jumpToZonesConfigSignal);
  QMetaObject::invokeMethod(&strovel, "jumpToZonesConfig");
  EXPECT_EQ(zones.count(), 1);

  QSignalSpy busy(&strovel, &cStrovel::isBusyChanged);
  EXPECT_TRUE(strovel.setProperty("isBusy", true));
  EXPECT_TRUE(strovel.setProperty("isBusy", true));
  EXPECT_TRUE(strovel.isBusy());
  EXPECT_EQ(busy.count(), 1);

  QSignalSpy group(&strovel, &cStrovel::selectedGroupChanged);
  strovel.groupSelected(4);
  strovel.groupSelected(4);
  EXPECT_EQ(strovel.selectedGroup(), 4);
  EXPECT_EQ(group.count(), 1);

  EXPECT_EQ(strovel.fileNameForQUrl(QUrl(QStringLiteral("file:///tmp/a b.prj"))), QStringLiteral("/tmp/a b.prj"));
  EXPECT_EQ(strovel.addMonthsToDate(QDate(2024, 1, 31), 1), QDate(2024, 2, 29));
  EXPECT_EQ(strovel.addYearsToDate(QDate(2024, 2, 29), 1), QDate(2025, 2, 28));

  // A keyring not set up or locked connects nothing; an unlocked one only a stored pair.
  auto connectWithKeyring = [&strovel](const char* user) {
    QMetaObject::invokeMethod(&strovel, "connectToUnitWithKeyring", Q_ARG(QString, QStringLiteral("Unit")),
                              Q_ARG(QString, QString::fromLatin1(user)));
  };
  connectWithKeyring("Admin");
  EXPECT_EQ(strovel.units()->count(), 0);
  cKeyring* keyring = strovel.keyring();
  keyring->configure(QStringLiteral("master"));
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), 77u);
  ASSERT_TRUE(keyring->lock());
  connectWithKeyring("Admin");
  EXPECT_EQ(strovel.units()->count(), 0);
  ASSERT_TRUE(keyring->unlock(QStringLiteral("master")));
  connectWithKeyring("admin");
  EXPECT_EQ(strovel.units()->count(), 0);
  connectWithKeyring("Admin");
  ASSERT_EQ(strovel.units()->count(), 1);
  EXPECT_EQ(strovel.units()->at(0)->connectedUserName(), QStringLiteral("Admin"));
  strovel.disconnectFromUnits();
  keyring->reset();

  QSignalSpy closing(&strovel, &cStrovel::closingMainWindowSignal);
  strovel.closingMainWindow();
  EXPECT_EQ(closing.count(), 1);
}

// The keyring texts of the connect page, the manage popup and the login dialog follow
// the keyring's state.
TEST_F(StrovelApplication, KeyringDialogsFollowTheKeyring) {
  cStrovel& strovel = Strovel();
  gThemeColours = new cThemeColours();
  cKeyring* keyring = strovel.keyring();
  QQuickView view;
  view.engine()->addImportPath(QStringLiteral(ZMX_QML_FOLDER));
  view.rootContext()->setContextProperty(QStringLiteral("strovel"), &strovel);
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1200, 800);
  view.setSource(QUrl::fromLocalFile(QStringLiteral(ZMX_QML_FOLDER "/Root.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
  view.show();
  QObject* root = view.rootObject();
  auto find = [root](const char* name) { return root->findChild<QObject*>(QString::fromLatin1(name)); };
  QObject* state = find("keyringStateText");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Not Active"));
  keyring->configure(QStringLiteral("master"));
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Unlocked"));
  ASSERT_TRUE(keyring->lock());
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Locked"));

  // A wrong password in the manage popup: the note, and the button waits a second.
  QObject* dialogs = find("keyringDialogs");
  ASSERT_NE(dialogs, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(dialogs, "openManageKeyringPopup"));
  QObject* password = find("keyringManagePassword");
  QObject* unlockButton = find("keyringUnlockButton");
  QObject* invalid = find("keyringInvalidPassword");
  ASSERT_TRUE(password && unlockButton && invalid);
  password->setProperty("text", QStringLiteral("wrong"));
  ASSERT_TRUE(QMetaObject::invokeMethod(dialogs, "manageUnlock"));
  EXPECT_TRUE(invalid->property("visible").toBool());
  EXPECT_EQ(invalid->property("text").toString(), QStringLiteral("Invalid Keyring password..."));
  EXPECT_FALSE(unlockButton->property("enabled").toBool());
  ASSERT_TRUE(QTest::qWaitFor([&] { return unlockButton->property("enabled").toBool(); }, 5000));
  password->setProperty("text", QStringLiteral("master"));
  ASSERT_TRUE(QMetaObject::invokeMethod(dialogs, "manageUnlock"));
  EXPECT_FALSE(keyring->locked());
  EXPECT_TRUE(password->property("text").toString().isEmpty());
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Unlocked"));

  // The login dialog lists the users stored for its unit.
  QObject* text = find("loginKeyringText");
  QObject* users = find("loginKeyringUsers");
  ASSERT_TRUE(text && users);
  emit strovel.showUserLoginDialogSignal(QStringLiteral("Unit"), QStringLiteral("Admin"));
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("No credentials stored for this unit"));
  EXPECT_EQ(users->property("count").toInt(), 0);
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), 1u);
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Bob"), 2u);
  keyring->setUnitUserHashedPassword(QStringLiteral("Other"), QStringLiteral("Carl"), 3u);
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("Stored credentials for this unit - click to connect"));
  EXPECT_EQ(users->property("count").toInt(), 2);
  keyring->reset();
}

namespace {
class cPressCountingWindow : public QWindow {
 public:
  int mPresses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++mPresses; }
};
}  // namespace

TEST_F(StrovelApplication, EventFilterFollowsShiftAndControlWithoutConsuming) {
  cStrovel& strovel = Strovel();
  qApp->installEventFilter(&strovel);
  cPressCountingWindow window;
  window.resize(100, 100);
  window.show();
  QSignalSpy shift(&strovel, &cStrovel::shiftKeyDownChanged);
  QSignalSpy control(&strovel, &cStrovel::controlKeyDownChanged);

  // Input events carry the modifiers held at the time.
  QTest::mousePress(&window, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 10));
  EXPECT_TRUE(strovel.shiftKeyDown());
  EXPECT_FALSE(strovel.controlKeyDown());
  EXPECT_EQ(shift.count(), 1);
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(10, 10));
  EXPECT_TRUE(strovel.controlKeyDown());
  EXPECT_EQ(control.count(), 1);
  EXPECT_EQ(shift.count(), 1);
  QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_FALSE(strovel.shiftKeyDown());
  EXPECT_FALSE(strovel.controlKeyDown());
  EXPECT_EQ(shift.count(), 2);
  EXPECT_EQ(control.count(), 2);
  EXPECT_EQ(window.mPresses, 2);  // the events still reach the window
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  qApp->removeEventFilter(&strovel);
}

// The channel colours: index 7 alone is light with black text; an index beyond the eight
// gives index 0's colour and white text, with one trace per call.
TEST(StrovelPalette, ColoursContrastAndFallback) {
  const QList<QColor> colours = cStrovel::availableLEDColours();
  ASSERT_EQ(colours.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(colours[i], cStrovel::colourForIndex(UBYTE(i)));
    EXPECT_EQ(cStrovel::contrastColourForIndex(UBYTE(i)), i == 7 ? QColor(Qt::black) : QColor(Qt::white));
  }
  EXPECT_EQ(cStrovel::colourForIndex(4), QColor(0, 99, 150));
  cTraceCapture traces;
  for (UBYTE index : {UBYTE(8), UBYTE(255)}) {
    EXPECT_EQ(cStrovel::colourForIndex(index), QColor(50, 50, 50));
    EXPECT_EQ(cStrovel::contrastColourForIndex(index), QColor(Qt::white));
  }
  EXPECT_EQ(traces.Count("Invalid colour index requested"), 4);
}
