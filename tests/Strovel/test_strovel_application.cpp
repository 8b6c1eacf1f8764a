// The application object on the real object network: recent lists and settings in a
// fresh home folder, found units from real announcements, and its QML interface.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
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
#include <ctime>

#include "EventLogServer.h"
#include "FileLocations.h"
#include "RegisterTypes.h"
#include "Keyring.h"
#include "Strovel.h"
#include "UnitManager.h"
#include "FoundUnits.h"
#include "InputsPage.h"
#include "OfflineRunner.h"
#include "ProjectUnit.h"
#include "Projects.h"
#include "RecentLists.h"
#include "SocketHubs.h"
#include "TextChecks.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitLogin.h"
#include "UnitMirror.h"
#include "UnitPage.h"
#include "ZonesPage.h"
#include "OwnedLater.h"
#include "StrovelTestSupport.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UnitFinder.h"
#include "Support/WaitFor.h"
#include "Support/QmlModule.h"

namespace {

// The messaging layer the application object needs: router and system builder, the
// syscall thread, the "Event Log Server" and a finder on a port of its own.
class cNetworkEnvironment : public ::testing::Environment {
 public:
  // Brings the messaging layer up from the bottom: types, router and builder, then the syscall
  // thread object. The event log server is made under the syscall lock before that thread starts,
  // and the finder comes last because it works on the running system.
  void SetUp() override {
    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    mSyscallThread = new cSyscallThread();
    {
      cSyscallLocker lock;
      mEventLogServer.reset(new cEventLogServer("Event Log Server"));
    }
    mSyscallThread->StartSyscall();
    // Kept in a static member because the tests send their announcements to this port. The finder
    // is given it together with a second port of its own, so units really present on the network's
    // usual ports do not get into the lists.
    sAnnouncePort = nTestAddresses::UdpPort();
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, sAnnouncePort, nTestAddresses::UdpPort());
    gMultiUnitFinder->StartFindingUnits(QStringLiteral("Vosker Find"), false);
  }
  // Takes down what SetUp() built in the opposite order: the finder, the event log server, the
  // syscall thread, and last the system they all used.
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

// Registration happens during static initialisation, but GoogleTest calls SetUp() from
// RUN_ALL_TESTS(). By then main() has set HOME and made the QApplication. GoogleTest owns the
// environment and deletes it, so nothing here does.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cNetworkEnvironment());

using nTestWait::WaitFor;

// Ends with a slash, so callers append a bare file name. The path contains the version text, so it
// has to follow when the program's persistent folder changes with a new version.
QString PersistentFolder() {
  return nStrovelTest::Home() + QStringLiteral("/Vexmor/ZMX V1.61/PersistentData/Unit/");
}

// Makes the parent folders as well, so a test can plant a file before the program has created
// anything. A failed ASSERT leaves just this helper: the failure is recorded, but the calling test
// goes on.
void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// A file that cannot be opened reads as "<missing>", which keeps it apart from an empty one. The
// tests depend on that difference, since a cleared list leaves an empty file while a list never
// saved leaves none.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

// Puts name and location into one text, in list order, so a single comparison checks content and
// order together. An entry without a location ends in the separator, as in "Odd@".
QStringList ProjectEntries(const cStrovel& strovel) {
  QStringList entries;
  for (cRecentProject* entry : strovel.recent()->recentProjects()->toList())
    entries.append(entry->name() + QLatin1Char('@') + entry->location());
  return entries;
}

class StrovelApplication : public ::testing::Test {
 protected:
  // The application object is not made here. HOME is emptied and the file locations are reset
  // first, and the test can then plant list files before its first call of Strovel().
  void SetUp() override {
    nStrovelTest::WipeHome();
    cFileLocations::ResetConfiguration();
  }
  void TearDown() override {
    delete mStrovel;
    // Objects handed to deleteLater() wait for an event loop, which these tests mostly do not run.
    // Sending the deferred deletes here ends them within the test that made them, not in a later
    // one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  cStrovel& Strovel() {
    // Built on first use, so files written before that call are what the object reads. A test that
    // deletes the object and sets the pointer to null gets a fresh one, as after a restart of the
    // program.
    if (mStrovel == nullptr) mStrovel = new cStrovel();
    return *mStrovel;
  }
  cStrovel* mStrovel = nullptr;
};

}  // namespace

TEST_F(StrovelApplication, FreshInstallationDefaultsAndInterfaceConstants) {
  cStrovel& strovel = Strovel();
  EXPECT_EQ(strovel.recent()->getLastConnectionUserName(), QStringLiteral("Admin"));
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(strovel.recent()->configDirectory(), documents);
  EXPECT_EQ(strovel.recent()->audioDirectory(), documents);
  EXPECT_TRUE(strovel.recent()->lastConnectedUnits().isEmpty());
  EXPECT_EQ(strovel.recent()->recentProjects()->count(), 0);

  // The interface constants on the application object, the units' state on the unit
  // list, the project's on the projects.
  struct sPropertyCase {
    const QObject* object;
    const char* name;
    QVariant expected;
  };
  const QObject* units = strovel.unitList();
  const QObject* projects = strovel.projects();
  const sPropertyCase properties[] = {
      {&strovel, "version", QStringLiteral("V1.61 - Rev. 94016")},
      {&strovel, "maxChannelNameLength", 16},
      {&strovel, "maxSocketNameLength", 16},
      {&strovel, "showSplashScreen", true},
      {&strovel, "runningOnWindows", true},
      {&strovel, "isMac", false},
      {&strovel, "isDebugApp", false},
      {&strovel, "betaShowInfo", QString()},
      {&strovel, "isBusy", false},
      {units, "connectionCompletionPercent", 0},
      {units, "configProgress", 100},
      {units, "mainUnitIndexInConnectedProjectUnits", -1},
      {units, "connectedToUnit", false},
      {units, "isMultiUnit", false},
      {projects, "inProjectMode", false},
  };
  for (const sPropertyCase& c : properties) {
    // Read by name through the meta-object, the way QML reads it. A property that was renamed or
    // dropped gives an invalid QVariant, and the assertion then names it.
    const QVariant value = c.object->property(c.name);
    ASSERT_TRUE(value.isValid()) << c.name;
    // UBYTE values are compared as numbers. The others are compared by their text, so an expected
    // int 100 matches whatever wider integer type the property has, and true matches "true".
    if (value.metaType() == QMetaType::fromType<UBYTE>()) {
      EXPECT_EQ(value.toInt(), c.expected.toInt()) << c.name;
    } else {
      EXPECT_EQ(value.toString(), c.expected.toString()) << c.name;
    }
  }
  EXPECT_EQ(units->property("mainUnit").value<QObject*>(), nullptr);
  cKeyring* keyring = strovel.property("keyring").value<cKeyring*>();
  ASSERT_NE(keyring, nullptr);
  EXPECT_EQ(keyring, strovel.keyring());
  // Being a child of the application object, the keyring is deleted along with it; the test must
  // not delete it.
  EXPECT_EQ(keyring->parent(), &strovel);
  EXPECT_FALSE(keyring->active());
  // A keyring that was never configured reports locked while it is not active, so callers that ask
  // just for locked() are refused as well.
  EXPECT_TRUE(keyring->locked());
  // Nothing is written until a list changes.
  EXPECT_FALSE(QFile::exists(PersistentFolder() + QStringLiteral("RecentUnits.txt")));
}

TEST_F(StrovelApplication, SettingsLiveInTheHomeConfigFolderAndFallBack) {
  cStrovel& strovel = Strovel();
  EXPECT_EQ(QSettings().fileName(), nStrovelTest::Home() + QStringLiteral("/.config/Vexmor/ZMX.conf"));

  const QString configs = nStrovelTest::Home() + QStringLiteral("/configs");
  QDir().mkpath(configs);
  // The setters take the path of a file and keep its folder: ".../configs/unit.cfg" is stored as
  // ".../configs".
  strovel.recent()->SetConfigDirectory(configs + QStringLiteral("/unit.cfg"));
  strovel.recent()->SetAudioDirectory(configs + QStringLiteral("/track.wav"));
  strovel.recent()->SetLastConnectionUserName(QStringLiteral("Operator"));
  EXPECT_EQ(strovel.recent()->configDirectory(), configs);
  EXPECT_EQ(strovel.recent()->audioDirectory(), configs);
  EXPECT_EQ(strovel.recent()->getLastConnectionUserName(), QStringLiteral("Operator"));

  // The getters look at the folder when they are asked. With it gone they answer with the
  // documents folder, while the stored setting keeps the old path, so a folder that comes back is
  // used again.
  QDir(configs).removeRecursively();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  EXPECT_EQ(strovel.recent()->configDirectory(), documents);
  EXPECT_EQ(strovel.recent()->audioDirectory(), documents);
  EXPECT_EQ(QSettings().value(QStringLiteral("LastConfigDir")).toString(), configs);  // not rewritten
}

TEST_F(StrovelApplication, RecentUnitsMoveToTheFrontAndStopAtTen) {
  const QString file = PersistentFolder() + QStringLiteral("RecentUnits.txt");
  WriteFile(file, "A\nB\nC\n");
  cStrovel& strovel = Strovel();
  EXPECT_EQ(strovel.recent()->lastConnectedUnits(), (QStringList{"A", "B", "C"}));

  // The spy starts after the list was read, so it counts just the changes made by the calls below.
  QSignalSpy changed(strovel.recent(), &cRecentLists::lastConnectedUnitsChanged);
  strovel.recent()->AddToRecentUnits(QStringLiteral("B"));
  EXPECT_EQ(strovel.recent()->lastConnectedUnits(), (QStringList{"B", "A", "C"}));
  EXPECT_EQ(ReadFile(file), QByteArray("B\nA\nC\n"));
  EXPECT_EQ(changed.count(), 1);

  // With the file gone, the next check can pass only if AddToRecentUnits() writes even when the
  // order does not change; otherwise ReadFile() would give "<missing>".
  QFile::remove(file);
  strovel.recent()->AddToRecentUnits(QStringLiteral("B"));  // same first entry: only the file is written
  EXPECT_EQ(ReadFile(file), QByteArray("B\nA\nC\n"));
  EXPECT_EQ(changed.count(), 1);

  // The second half needs an object that has not read the list yet, so the first one goes before
  // the new file is planted.
  delete mStrovel;
  mStrovel = nullptr;
  QByteArray fifteen;
  // Fifteen lines of which the seventh is empty: U1 to U6, an empty name, then U8 to U15.
  for (int n = 1; n <= 15; ++n) fifteen += (n == 7 ? QByteArray() : "U" + QByteArray::number(n)) + "\n";
  WriteFile(file, fifteen);
  cStrovel& reread = Strovel();
  ASSERT_EQ(reread.recent()->lastConnectedUnits().size(), 15);  // read whole, empty line kept
  EXPECT_EQ(reread.recent()->lastConnectedUnits().at(6), QString());
  // The limit of ten applies when a unit is added, not when the file is read. "New" and the first
  // nine of the fifteen entries remain, the empty one counted among them, so U10 to U15 fall off.
  reread.recent()->AddToRecentUnits(QStringLiteral("New"));
  EXPECT_EQ(reread.recent()->lastConnectedUnits(),
            (QStringList{"New", "U1", "U2", "U3", "U4", "U5", "U6", "", "U8", "U9"}));
  EXPECT_EQ(ReadFile(file), QByteArray("New\nU1\nU2\nU3\nU4\nU5\nU6\n\nU8\nU9\n"));
}

TEST_F(StrovelApplication, RecentListsAreWrittenOnAFreshMachine) {
  cStrovel& strovel = Strovel();
  cTraceCapture capture;
  strovel.recent()->AddToRecentUnits(QStringLiteral("Unit 1"));
  strovel.recent()->AddToRecentProjects(QStringLiteral("/projects/a"), QStringLiteral("Alpha"));
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray("Unit 1\n"));
  // A project takes two lines in the file, the name first and then the location, although
  // AddToRecentProjects() is given them the other way round.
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
  // Made before the application object, because the trace about a damaged file comes from reading
  // the lists.
  cTraceCapture capture;
  cStrovel& strovel = Strovel();
  // The whole list is dropped, not just the broken line: "Alpha" was complete and still does not
  // come back.
  EXPECT_TRUE(strovel.recent()->lastConnectedUnits().isEmpty());
  EXPECT_EQ(strovel.recent()->recentProjects()->count(), 0);
  EXPECT_TRUE(capture.Contains("RecentUnits.txt is damaged, its list is dropped"));
  EXPECT_TRUE(capture.Contains("RecentProjects.txt is damaged, its list is dropped"));
}

TEST_F(StrovelApplication, UnwritableListKeepsMemoryAndTraces) {
  // A file where the persistent folder should be: nothing can be created under it.
  WriteFile(nStrovelTest::Home() + QStringLiteral("/Vexmor/ZMX V1.61/PersistentData/Unit"), "blocked");
  cStrovel& strovel = Strovel();
  cTraceCapture capture;
  strovel.recent()->AddToRecentUnits(QStringLiteral("Kept"));
  // The failed write does not undo the change: the unit stays in the list for this session, and
  // the trace names the file that could not be opened.
  EXPECT_EQ(strovel.recent()->lastConnectedUnits(), QStringList{"Kept"});
  EXPECT_TRUE(capture.Contains("ERROR: Could not open file " +
                               (PersistentFolder() + QStringLiteral("RecentUnits.txt")).toStdString()));
}

TEST_F(StrovelApplication, RecentProjectsMoveRemoveAndClear) {
  const QString projectsFile = PersistentFolder() + QStringLiteral("RecentProjects.txt");
  // Five lines make two pairs and a name without a location. The last line has its end, so this
  // does not count as a file cut short, and "Odd" is kept with an empty location.
  WriteFile(projectsFile, "One\n/p/one\nTwo\n/p/two\nOdd\n");
  cStrovel& strovel = Strovel();
  EXPECT_EQ(ProjectEntries(strovel), (QStringList{"One@/p/one", "Two@/p/two", "Odd@"}));

  strovel.recent()->AddToRecentProjects(QStringLiteral("/p/two"), QStringLiteral("Two"));
  // An entry is identified by name and location together. "Two" in another folder is therefore a
  // new entry in front, while the call before it moved the existing "Two" to the front.
  strovel.recent()->AddToRecentProjects(QStringLiteral("/elsewhere"), QStringLiteral("Two"));
  EXPECT_EQ(ProjectEntries(strovel), (QStringList{"Two@/elsewhere", "Two@/p/two", "One@/p/one", "Odd@"}));

  // Four entries plus eight new ones make twelve, cut to ten: N from /n/7 down to /n/0, then both
  // entries called "Two". "One" and "Odd" have fallen off the end.
  for (int n = 0; n < 8; ++n) strovel.recent()->AddToRecentProjects(QStringLiteral("/n/%1").arg(n), QStringLiteral("N"));
  ASSERT_EQ(strovel.recent()->recentProjects()->count(), 10);
  EXPECT_EQ(ProjectEntries(strovel).first(), QStringLiteral("N@/n/7"));
  EXPECT_EQ(ProjectEntries(strovel).last(), QStringLiteral("Two@/p/two"));

  // The list gives its entry to deleteLater() on removal, so QML may still hold it for the moment.
  // The guarded pointer becomes null once the deferred deletes are sent below.
  QPointer<cRecentProject> removed = strovel.recent()->recentProjects()->at(0);
  strovel.recent()->removeProjectFromRecent(QStringLiteral("/n/7"), QStringLiteral("N"));
  EXPECT_EQ(strovel.recent()->recentProjects()->count(), 9);
  EXPECT_FALSE(ReadFile(projectsFile).contains("/n/7"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(removed.isNull());

  strovel.recent()->AddToRecentUnits(QStringLiteral("U"));
  strovel.recent()->clearRecentLists();
  EXPECT_EQ(strovel.recent()->recentProjects()->count(), 0);
  EXPECT_TRUE(strovel.recent()->lastConnectedUnits().isEmpty());
  // Clearing writes empty files and does not delete them; a deleted file would read as "<missing>"
  // here.
  EXPECT_EQ(ReadFile(projectsFile), QByteArray());
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray());
}

TEST_F(StrovelApplication, FoundUnitsSplitIntoRecentAndOthers) {
  WriteFile(PersistentFolder() + QStringLiteral("RecentUnits.txt"), "Alpha\nGone\n");
  cStrovel& strovel = Strovel();
  // Before an announcement has come in for them, both remembered names count as unavailable.
  EXPECT_EQ(strovel.unitList()->found()->unavailableRecentUnits(), (QStringList{"Alpha", "Gone"}));

  QUdpSocket sender;
  for (const char* name : {"Alpha", "Beta"}) {
    const QByteArray info =
        "{\"V\":[\"1\",\"6\",\"1\"], \"N\":\"ZMX-16\", \"REV\":\" - Rev. 94016\", \"T\":\"ZMX-16-Unit\"}";
    // Four fields, each ended by a zero byte: the message tag, the finder's name, the unit's name
    // and its details as JSON. The second field is the text that SetUp() gave to
    // StartFindingUnits().
    const QByteArray datagram = QByteArray("VX_UFV2") + '\0' + "Vosker Find" + '\0' + name + '\0' + info + '\0';
    // The finder listens on the loopback broadcast address, as units announce.
    sender.writeDatagram(datagram, QHostAddress(QStringLiteral("127.255.255.255")), cNetworkEnvironment::sAnnouncePort);
  }
  ASSERT_TRUE(WaitFor([&] { return strovel.unitList()->found()->availableUnitsForConnection()->count() == 2; }));
  ASSERT_EQ(strovel.unitList()->found()->availableRecentUnits()->count(), 1);
  EXPECT_EQ(strovel.unitList()->found()->availableRecentUnits()->at(0)->unitName(), QStringLiteral("Alpha"));
  ASSERT_EQ(strovel.unitList()->found()->availableUnitsExcludingRecent()->count(), 1);
  // The label joins the unit's name with "N", the digits of "V" and "REV": "1", "6", "1" gives
  // V1.61, and "REV" brings its own leading " - ".
  EXPECT_EQ(strovel.unitList()->found()->availableUnitsExcludingRecent()->at(0)->unitNameAndVersion(),
            QStringLiteral("Beta (ZMX-16  V1.61 - Rev. 94016)"));
  // No project is open, so both units count as outside it.
  EXPECT_EQ(strovel.unitList()->found()->availableUnitsNotInProject()->count(), 2);
  EXPECT_EQ(strovel.unitList()->found()->unavailableRecentUnits(), QStringList{"Gone"});
  // Only the first list owns the items.
  EXPECT_EQ(strovel.unitList()->found()->availableRecentUnits()->at(0)->parent(), strovel.unitList()->found()->availableUnitsForConnection());

  QSignalSpy unavailable(strovel.unitList()->found(), &cFoundUnits::unavailableRecentUnitsChanged);
  // Forgetting "Gone" must reach the found lists as well: its name leaves the unavailable ones
  // with a single signal, while "Alpha" stays in the file and among the available recent units.
  strovel.recent()->removeUnitFromRecent(QStringLiteral("Gone"));
  EXPECT_TRUE(strovel.unitList()->found()->unavailableRecentUnits().isEmpty());
  EXPECT_EQ(unavailable.count(), 1);
  EXPECT_EQ(ReadFile(PersistentFolder() + QStringLiteral("RecentUnits.txt")), QByteArray("Alpha\n"));
  EXPECT_EQ(strovel.unitList()->found()->availableRecentUnits()->count(), 1);
}

// The connect page's list of found units scrolls, and a unit coming or going leaves the
// user's place and selection as they were.
TEST_F(StrovelApplication, FoundUnitsListKeepsItsPlaceAndSelection) {
  cStrovel& strovel = Strovel();
  gThemeColours = new cThemeColours();
  {
    // The block ends the view, and the QML objects in it, before the theme colours are deleted at
    // the end of the test.
    QQuickView view;
    nTestQml::ShowShell(view.engine(), &strovel);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 500);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitConnect.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    QUdpSocket sender;
    // Announces the units first to last, both included, so (0, 11) sends twelve datagrams. Names
    // are padded to two digits, from "Unit00" to "Unit13".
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
      // The list is fetched anew on each call, since an index is valid just until the next unit
      // comes or goes. A name that is not listed gives -1, which the waits use to tell when a unit
      // has arrived.
      const QList<cAvailableUnit*> units = strovel.unitList()->found()->availableUnitsExcludingRecent()->toList();
      for (int i = 0; i < units.size(); ++i)
        if (units[i]->unitName() == name) return i;
      return -1;
    };
    announce(0, 11);
    ASSERT_TRUE(WaitFor([&] { return indexOf(QStringLiteral("Unit00")) >= 0 && indexOf(QStringLiteral("Unit11")) >= 0; }));
    QQuickItem* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("foundUnitsView"));
    ASSERT_NE(list, nullptr);
    // The rows must be taller than the view; otherwise the wheel below would have nothing to
    // scroll and contentY would stay 0.
    ASSERT_TRUE(WaitFor([&] { return list->property("contentHeight").toReal() > list->height(); }));
    // The user scrolls down with the wheel and picks a unit.
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    for (int i = 0; i < 6; ++i) {
      // An angle of -120 is one notch of a usual mouse wheel towards the user, so the loop turns
      // it six notches down with the pointer over the middle of the list.
      QWheelEvent wheel(centre, view.mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(&view, &wheel);
    }
    // The view may still be gliding after the wheel. Its position is noted when it has come to
    // rest, because the last checks compare against this value.
    ASSERT_TRUE(WaitFor([&] { return !list->property("moving").toBool(); }));
    const qreal scrolled = list->property("contentY").toReal();
    ASSERT_GT(scrolled, 0.0);
    // Name, address and index are set together, so the selection is the same unit whether it is
    // looked up by its identity or by its row.
    list->setProperty("selectedName", QStringLiteral("Unit10"));
    list->setProperty("selectedAddress", strovel.unitList()->found()->availableUnitsExcludingRecent()
                                             ->at(indexOf(QStringLiteral("Unit10")))->address());
    list->setProperty("currentIndex", indexOf(QStringLiteral("Unit10")));
    // The user presses on another unit's row; a unit appears before the button comes up.
    QQuickItem* row = nullptr;
    // itemAt() expects content coordinates, so the scrolled distance is added to half the height
    // to hit the row in the middle of the visible part. It gives null where no row lies.
    QMetaObject::invokeMethod(list, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(qreal, list->width() / 2),
                              Q_ARG(qreal, scrolled + list->height() / 2));
    ASSERT_NE(row, nullptr);
    const QString pressedName = row->property("unitName").toString();
    cAvailableUnit* pressedUnit =
        strovel.unitList()->found()->availableUnitsExcludingRecent()->at(indexOf(pressedName));
    // Becomes null if the view destroys the row while the button is down, which is how the test
    // notices that the list was rebuilt instead of extended.
    const QPointer<QQuickItem> pressedRow(row);
    const QPoint onRow = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, onRow);
    // Sent between press and release: the new unit changes the model while the mouse button is
    // held on a row.
    announce(12, 12);
    ASSERT_TRUE(WaitFor([&] { return indexOf(QStringLiteral("Unit12")) >= 0; }));
    // The view has taken the new list in when it shows every row.
    ASSERT_TRUE(WaitFor([&] {
      return list->property("count").toInt() == strovel.unitList()->found()->availableUnitsExcludingRecent()->count();
    }));
    // Rows of units that stayed are the same rows: the press is not lost.
    EXPECT_EQ(strovel.unitList()->found()->availableUnitsExcludingRecent()->at(indexOf(pressedName)), pressedUnit);
    ASSERT_FALSE(pressedRow.isNull());
    // The release completes the click only if the same row is still there. The click then puts the
    // unit's name into the address field and moves the current index to it.
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, onRow);
    QQuickItem* field = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("addressField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), pressedName);
    EXPECT_EQ(list->property("currentIndex").toInt(), indexOf(pressedName));
    // The click has moved the selection, so "Unit10" is selected again before the second unit
    // appears.
    list->setProperty("selectedName", QStringLiteral("Unit10"));
    list->setProperty("selectedAddress", strovel.unitList()->found()->availableUnitsExcludingRecent()
                                             ->at(indexOf(QStringLiteral("Unit10")))->address());
    list->setProperty("currentIndex", indexOf(QStringLiteral("Unit10")));
    // Another unit appears: the place and the selection stay.
    announce(13, 13);
    ASSERT_TRUE(WaitFor([&] { return indexOf(QStringLiteral("Unit13")) >= 0; }));
    ASSERT_TRUE(WaitFor([&] {
      return list->property("count").toInt() == strovel.unitList()->found()->availableUnitsExcludingRecent()->count();
    }));
    // A tolerance of one pixel covers rounding when the view lays its rows out again.
    EXPECT_NEAR(list->property("contentY").toReal(), scrolled, 1.0);
    // The expected index is looked up again, because a new unit may be sorted in before the
    // selected one and shift its row.
    EXPECT_EQ(list->property("currentIndex").toInt(), indexOf(QStringLiteral("Unit10")));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

TEST_F(StrovelApplication, DialogNavigationAndBusySignals) {
  cStrovel& strovel = Strovel();
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));
  strovel.showMainDialog(QStringLiteral("Message"), true);
  // Called by name with one argument, as QML can do it; the left-out flag then arrives as false in
  // the second recorded signal.
  QMetaObject::invokeMethod(&strovel, "showMainDialog", Q_ARG(QString, QStringLiteral("Short")));
  ASSERT_EQ(dialog.count(), 2);
  EXPECT_EQ(dialog.at(0), (QVariantList{QStringLiteral("Message"), true}));
  EXPECT_EQ(dialog.at(1), (QVariantList{QStringLiteral("Short"), false}));

  QSignalSpy zones(&strovel, &cStrovel::jumpToZonesConfigSignal);
  QMetaObject::invokeMethod(&strovel, "jumpToZonesConfig");
  EXPECT_EQ(zones.count(), 1);

  QSignalSpy busy(&strovel, &cStrovel::isBusyChanged);
  EXPECT_TRUE(strovel.setProperty("isBusy", true));
  // Setting the same value again succeeds as a property write but sends no signal, so the count
  // stays at one. groupSelected() below is held to the same rule.
  EXPECT_TRUE(strovel.setProperty("isBusy", true));
  EXPECT_TRUE(strovel.isBusy());
  EXPECT_EQ(busy.count(), 1);

  QSignalSpy group(&strovel, &cStrovel::selectedGroupChanged);
  strovel.groupSelected(4);
  strovel.groupSelected(4);
  EXPECT_EQ(strovel.selectedGroup(), 4);
  EXPECT_EQ(group.count(), 1);

  EXPECT_EQ(strovel.texts()->fileNameForQUrl(QUrl(QStringLiteral("file:///tmp/a b.prj"))), QStringLiteral("/tmp/a b.prj"));
  // A day the target month does not have is cut back to its last day: 31 January 2024 plus a month
  // is 29 February, and 29 February 2024 plus a year is 28 February 2025.
  EXPECT_EQ(strovel.texts()->addMonthsToDate(QDate(2024, 1, 31), 1), QDate(2024, 2, 29));
  EXPECT_EQ(strovel.texts()->addYearsToDate(QDate(2024, 2, 29), 1), QDate(2025, 2, 28));

  // A keyring not set up or locked connects nothing; an unlocked one only a stored pair.
  auto connectWithKeyring = [&strovel](const char* user) {
    QMetaObject::invokeMethod(strovel.unitList(), "connectToUnitWithKeyring", Q_ARG(QString, QStringLiteral("Unit")),
                              Q_ARG(QString, QString::fromLatin1(user)));
  };
  connectWithKeyring("Admin");
  EXPECT_EQ(strovel.unitList()->units()->count(), 0);
  cKeyring* keyring = strovel.keyring();
  keyring->configure(QStringLiteral("master"));
  // Stored while the keyring is still open. The attempt after lock() then fails because of the
  // lock and not because the pair is missing.
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), 77u);
  ASSERT_TRUE(keyring->lock());
  connectWithKeyring("Admin");
  EXPECT_EQ(strovel.unitList()->units()->count(), 0);
  ASSERT_TRUE(keyring->unlock(QStringLiteral("master")));
  // User names are compared with their case: "admin" finds nothing although "Admin" is stored, and
  // no unit is added.
  connectWithKeyring("admin");
  EXPECT_EQ(strovel.unitList()->units()->count(), 0);
  connectWithKeyring("Admin");
  ASSERT_EQ(strovel.unitList()->units()->count(), 1);
  EXPECT_EQ(strovel.unitList()->units()->at(0)->connectedUserName(), QStringLiteral("Admin"));
  // Takes away the unit that was just added, so the rest of the test runs without a connection
  // being tried in the background.
  strovel.unitList()->disconnectFromUnits();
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
  nTestQml::ShowShell(view.engine(), &strovel);
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1200, 800);
  view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Root.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
  view.show();
  QObject* root = view.rootObject();
  // Finds the QML items by objectName anywhere below the root. A name that no longer exists gives
  // null, so the results are asserted before use.
  auto find = [root](const char* name) { return root->findChild<QObject*>(QString::fromLatin1(name)); };
  QObject* state = find("keyringStateText");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Not Active"));
  keyring->configure(QStringLiteral("master"));
  // Configuring a keyring also opens it, so the text goes straight from not active to unlocked
  // without a call of unlock().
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
  // The limit is far above the second the button really waits, so that a slow machine does not
  // fail the test; qWaitFor() returns as soon as the button is enabled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return unlockButton->property("enabled").toBool(); }, 60000));
  password->setProperty("text", QStringLiteral("master"));
  ASSERT_TRUE(QMetaObject::invokeMethod(dialogs, "manageUnlock"));
  EXPECT_FALSE(keyring->locked());
  // A password that was accepted must not stay in the field after the popup has used it.
  EXPECT_TRUE(password->property("text").toString().isEmpty());
  EXPECT_EQ(state->property("text").toString(), QStringLiteral("Keyring Unlocked"));

  // The login dialog lists the users stored for its unit.
  QObject* text = find("loginKeyringText");
  QObject* users = find("loginKeyringUsers");
  ASSERT_TRUE(text && users);
  // Emitting the signal opens the dialog for a unit name of the test's choice, without a unit that
  // asks for a login.
  emit strovel.showUserLoginDialogSignal(QStringLiteral("Unit"), QStringLiteral("Admin"));
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("No credentials stored for this unit"));
  EXPECT_EQ(users->property("count").toInt(), 0);
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Admin"), 1u);
  keyring->setUnitUserHashedPassword(QStringLiteral("Unit"), QStringLiteral("Bob"), 2u);
  // Stored for another unit, so it must not show: three pairs are stored and the dialog lists two.
  // The dialog is already open, so this also checks that it follows changes.
  keyring->setUnitUserHashedPassword(QStringLiteral("Other"), QStringLiteral("Carl"), 3u);
  EXPECT_EQ(text->property("text").toString(), QStringLiteral("Stored credentials for this unit - click to connect"));
  EXPECT_EQ(users->property("count").toInt(), 2);
  keyring->reset();
}

namespace {
// Counts the presses that arrive, which shows whether the event filter lets them through to the
// window.
class cPressCountingWindow : public QWindow {
 public:
  int mPresses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++mPresses; }
};
}  // namespace

TEST_F(StrovelApplication, EventFilterFollowsShiftAndControlWithoutConsuming) {
  cStrovel& strovel = Strovel();
  // Installed on the application object, the filter sees events before the object they are meant
  // for, so the test window needs no filter of its own.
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
  // Shift stays down while Control joins it: Control is reported and Shift sends no second signal,
  // because its state did not change.
  QTest::mouseRelease(&window, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(10, 10));
  EXPECT_TRUE(strovel.controlKeyDown());
  EXPECT_EQ(control.count(), 1);
  EXPECT_EQ(shift.count(), 1);
  // An event without modifiers clears both states, even though no key release was seen. Each of
  // the two signals has then been sent twice, once for down and once for up.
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
  const QList<QColor> colours = cTextChecks::availableLEDColours();
  ASSERT_EQ(colours.size(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(colours[i], cTextChecks::colourForIndex(UBYTE(i)));
    EXPECT_EQ(cTextChecks::contrastColourForIndex(UBYTE(i)), i == 7 ? QColor(Qt::black) : QColor(Qt::white));
  }
  EXPECT_EQ(cTextChecks::colourForIndex(4), QColor(0, 99, 150));
  cTraceCapture traces;
  for (UBYTE index : {UBYTE(8), UBYTE(255)}) {
    EXPECT_EQ(cTextChecks::colourForIndex(index), QColor(50, 50, 50));
    EXPECT_EQ(cTextChecks::contrastColourForIndex(index), QColor(Qt::white));
  }
  // Two indices outside the range, each asked for its colour and its contrast colour, make four
  // traces.
  EXPECT_EQ(traces.Count("Invalid colour index requested"), 4);
}

// --- Projects

namespace {

// A missing or unreadable file ends up as an empty object, because "<missing>" is not JSON.
// Comparisons then fail with a readable difference and need no check of their own.
QJsonObject ProjectFileObject(const QString& path) {
  return QJsonDocument::fromJson(ReadFile(path)).object();
}

// Turns each unit into one line, such as "0 Stage ZMX-64 #dddddd Admin ''". The five texts go in
// through a single arg() call, so a percent sign in a name or description is not taken for a place
// marker.
QStringList UnitSummaries(const QJsonObject& project) {
  QStringList units;
  for (const QJsonValue& value : project.value(QStringLiteral("units")).toArray()) {
    const QJsonObject unit = value.toObject();
    units.append(QStringLiteral("%1 %2 %3 %4 %5 '%6'")
                     .arg(unit.value(QStringLiteral("uniqueId")).toInt())
                     .arg(unit.value(QStringLiteral("unitName")).toString(),
                          unit.value(QStringLiteral("unitType")).toString(),
                          unit.value(QStringLiteral("unitColour")).toString(),
                          unit.value(QStringLiteral("userName")).toString(),
                          unit.value(QStringLiteral("unitDescription")).toString()));
  }
  return units;
}

}  // namespace

TEST_F(StrovelApplication, NewProjectRefusesBadPlacesAndWritesItsFile) {
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location + QStringLiteral("/Taken"));
  cStrovel& strovel = Strovel();
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));
  struct sCase {
    QString location;
    QString name;
    // The cases fail in turn for a missing location, a folder that already exists, and a name that
    // would need a folder "a" that is not there. The texts are compared whole, line breaks
    // included.
    QString message;
  } const refused[] = {
      {location + QStringLiteral("/missing"), QStringLiteral("P"),
       QStringLiteral("Location does not exist:\n") + location + QStringLiteral("/missing")},
      {location, QStringLiteral("Taken"), QStringLiteral("Project directory already exists:\nTaken")},
      {location, QStringLiteral("a/b"), QStringLiteral("Unable to create Project directory:\na/b")},
  };
  for (const sCase& c : refused) {
    dialog.clear();
    strovel.projects()->newProject(c.location, c.name);
    ASSERT_EQ(dialog.count(), 1) << qPrintable(c.name);
    EXPECT_EQ(dialog.at(0), (QVariantList{c.message, true}));
    EXPECT_FALSE(strovel.projects()->inProjectMode());
  }

  dialog.clear();
  QSignalSpy mode(strovel.projects(), &cProjects::inProjectModeChanged);
  strovel.projects()->newProject(location, QStringLiteral("Show"));
  EXPECT_EQ(dialog.count(), 0);
  EXPECT_TRUE(strovel.projects()->inProjectMode());
  EXPECT_EQ(mode.count(), 1);
  EXPECT_EQ(strovel.projects()->projectName(), QStringLiteral("Show"));
  EXPECT_EQ(strovel.projects()->projectLocation(), location);
  const QString file = location + QStringLiteral("/Show/zmx.prj");
  const QByteArray bytes = ReadFile(file);
  EXPECT_TRUE(bytes.contains("\n    \"")) << "indented: " << bytes.constData();
  // Compared as a whole object, so this also checks that a new project has no "units" key until a
  // unit is added.
  EXPECT_EQ(ProjectFileObject(file),
            (QJsonObject{{"version", 1}, {"description", QString()}, {"notes", QString()}}));
  EXPECT_EQ(ProjectEntries(strovel).first(), QStringLiteral("Show@") + location);

  // Nothing while a project is open, not even the checks.
  dialog.clear();
  // The missing location would bring up a message if it were looked at. No dialog therefore shows
  // that both calls return before their checks while a project is open.
  strovel.projects()->newProject(location + QStringLiteral("/missing"), QStringLiteral("Other"));
  strovel.projects()->openProject(location + QStringLiteral("/missing"), QStringLiteral("Other"));
  EXPECT_EQ(dialog.count(), 0);
  EXPECT_EQ(strovel.projects()->projectName(), QStringLiteral("Show"));
}

TEST_F(StrovelApplication, ProjectUnitsTakeFreeColoursAndIdsAndAreWrittenOnlyWhenChanged) {
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location);
  cStrovel& strovel = Strovel();
  strovel.projects()->newProject(location, QStringLiteral("Show"));
  const QString file = location + QStringLiteral("/Show/zmx.prj");
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));

  strovel.projects()->addUnitToProject(QStringLiteral("Stage"), 0);
  strovel.projects()->addUnitToProject(QStringLiteral("Bar"), 2);
  strovel.projects()->addUnitToProject(QStringLiteral("Foyer"), 3);
  // Types 0, 2 and 3 are written as ZMX-64, ZMX-32 and ZMX-16. Ids count up from 0, and each unit
  // takes a colour that no other unit has.
  EXPECT_EQ(UnitSummaries(ProjectFileObject(file)),
            (QStringList{"0 Stage ZMX-64 #dddddd Admin ''", "1 Bar ZMX-32 #f00080 Admin ''",
                         "2 Foyer ZMX-16 #50be50 Admin ''"}));
  // The name alone decides: a second "Bar" is refused although its type differs. This dialog
  // carries false, while the refusals of a whole project carry true.
  strovel.projects()->addUnitToProject(QStringLiteral("Bar"), 1);
  ASSERT_EQ(dialog.count(), 1);
  EXPECT_EQ(dialog.at(0), (QVariantList{QStringLiteral("Unit name 'Bar' already in project"), false}));

  strovel.projects()->removeUnitFromProject(QStringLiteral("Bar"));
  // "Bar" gave back its colour #f00080, and "Lobby" takes it. Its id 1 is not used again: "Lobby"
  // gets 3, so data kept under an old id cannot pass to a new unit.
  strovel.projects()->addUnitToProject(QStringLiteral("Lobby"), 2);
  strovel.unitList()->FindUnitManagerByName(QStringLiteral("Lobby"))->project()->setUnitDescription(QStringLiteral("by the door"));
  EXPECT_EQ(UnitSummaries(ProjectFileObject(file)),
            (QStringList{"0 Stage ZMX-64 #dddddd Admin ''", "2 Foyer ZMX-16 #50be50 Admin ''",
                         "3 Lobby ZMX-32 #f00080 Admin 'by the door'"}));

  // Unchanged units are not written; keys the program does not know survive a rewrite.
  ASSERT_TRUE(QFile::remove(file));
  strovel.projects()->UpdateProjectUnits();
  EXPECT_FALSE(QFile::exists(file));
  QJsonObject document = strovel.projects()->ProjectDocument();
  // Stands for a key from some other program version. It is planted in the file, read with the
  // project, and must still be there after the colour change below has rewritten the file.
  document.insert(QStringLiteral("futureKey"), QStringLiteral("kept"));
  WriteFile(file, QJsonDocument(document).toJson());
  strovel.projects()->closeProject();
  EXPECT_FALSE(strovel.projects()->inProjectMode());
  EXPECT_EQ(strovel.unitList()->units()->count(), 0);
  strovel.projects()->openProject(location, QStringLiteral("Show"));
  ASSERT_EQ(strovel.unitList()->units()->count(), 3);
  EXPECT_EQ(strovel.unitList()->units()->at(2)->project()->unitColour(), QColor(QStringLiteral("#F00080")));
  EXPECT_EQ(strovel.unitList()->units()->at(2)->project()->unitDescription(), QStringLiteral("by the door"));
  // Setting the colour is enough to save the project. The file holds colours in lower case, hence
  // #abcdef.
  strovel.unitList()->FindUnitManagerByName(QStringLiteral("Stage"))->project()->setUnitColour(QColor(QStringLiteral("#ABCDEF")));
  EXPECT_EQ(ProjectFileObject(file).value(QStringLiteral("futureKey")).toString(), QStringLiteral("kept"));
  EXPECT_EQ(UnitSummaries(ProjectFileObject(file)).first(), QStringLiteral("0 Stage ZMX-64 #abcdef Admin ''"));

  // A unit of no valid type is left out with a trace; the rest is written.
  cTraceCapture traces;
  // Type 7 has no text for the file. The unit is in the list but not in the file, which keeps its
  // three units.
  strovel.unitList()->AddUnitManager(new cUnitManager(&strovel, 9, QStringLiteral("Odd"), QStringLiteral("Admin"), 7), true);
  EXPECT_EQ(traces.Count("NOT A VALID UNIT TYPE 7, ignoring"), 1);
  EXPECT_EQ(UnitSummaries(ProjectFileObject(file)).size(), 3);

  // A file that cannot be written is reported.
  ASSERT_TRUE(QFile::remove(file));
  // A folder with the file's name makes opening it for writing fail for certain, even for a user
  // whom file permissions do not stop.
  ASSERT_TRUE(QDir().mkdir(file));
  dialog.clear();
  strovel.projects()->addUnitToProject(QStringLiteral("Attic"), 2);
  ASSERT_EQ(dialog.count(), 1);
  EXPECT_EQ(dialog.at(0).at(0).toString(), QStringLiteral("Unable to open zmx.prj for write"));
}

TEST_F(StrovelApplication, OpenProjectReadsUnitsAndRefusesBadFiles) {
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  const QString folder = location + QStringLiteral("/Show");
  QDir().mkpath(folder + QStringLiteral("/Empty"));
  cStrovel& strovel = Strovel();
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));
  struct sCase {
    const char* content;  // null: no file
    QString location;
    QString name;
    QString message;
  } const refused[] = {
      {nullptr, location + QStringLiteral("/gone"), QStringLiteral("Show"),
       QStringLiteral("Project location does not exist:\n") + location + QStringLiteral("/gone")},
      {nullptr, location, QStringLiteral("Nope"),
       QStringLiteral("Project directory 'Nope' does not exist in\n") + location},
      {nullptr, location, QStringLiteral("Show"), QStringLiteral("Unable to open zmx.prj")},
      {"{\"version\": 1,", location, QStringLiteral("Show"), QStringLiteral("Unable to read zmx.prj")},
      {"{\"version\": 1, \"notes\": \"\", \"units\": []}", location, QStringLiteral("Show"),
       QStringLiteral("Invalid zmx.prj")},
  };
  for (const sCase& c : refused) {
    // Removes what the case before left, so a case without content really runs without a file.
    QFile::remove(folder + QStringLiteral("/zmx.prj"));
    if (c.content) WriteFile(folder + QStringLiteral("/zmx.prj"), c.content);
    dialog.clear();
    strovel.projects()->openProject(c.location, c.name);
    ASSERT_EQ(dialog.count(), 1) << qPrintable(c.message);
    EXPECT_EQ(dialog.at(0), (QVariantList{c.message, true}));
    EXPECT_FALSE(strovel.projects()->inProjectMode());
  }

  // Three incomplete units: one without an id, one with an unknown type and an unusable colour,
  // and one with neither colour nor user. Such gaps do not make the project invalid; the checks
  // below show the values used instead.
  WriteFile(folder + QStringLiteral("/zmx.prj"), R"({"version": 1, "description": "", "notes": "", "units": [
      {"unitName": "NoId", "unitType": "ZMX-64", "unitColour": "#102030", "userName": "Op"},
      {"uniqueId": 5, "unitName": "Future", "unitType": "ZMX-99", "unitColour": "not a colour"},
      {"uniqueId": 6, "unitName": "Small", "unitType": "ZMX-32"}]})");
  dialog.clear();
  // The file form: the project is the folder that holds the file.
  strovel.projects()->openProject(QUrl::fromLocalFile(folder + QStringLiteral("/zmx.prj")));
  EXPECT_EQ(dialog.count(), 0);
  ASSERT_TRUE(strovel.projects()->inProjectMode());
  EXPECT_EQ(strovel.projects()->projectName(), QStringLiteral("Show"));
  EXPECT_EQ(strovel.projects()->projectLocation(), location);
  ASSERT_EQ(strovel.unitList()->units()->count(), 3);
  const cUnitManager* noId = strovel.unitList()->units()->at(0);
  // A missing id reads as 0, and "ZMX-64" reads as type 1.
  EXPECT_EQ(noId->uniqueId(), 0);
  EXPECT_EQ(noId->unitType(), 1);
  EXPECT_EQ(noId->userName(), QStringLiteral("Op"));
  EXPECT_EQ(noId->project()->unitColour(), QColor(QStringLiteral("#102030")));
  EXPECT_EQ(strovel.unitList()->units()->at(1)->unitType(), 3) << "an unknown type text reads as a 16-channel unit";
  // The unusable colour stays invalid and is not replaced by one of the free colours.
  EXPECT_FALSE(strovel.unitList()->units()->at(1)->project()->unitColour().isValid());
  EXPECT_EQ(strovel.unitList()->units()->at(2)->unitType(), 2);
  EXPECT_EQ(ProjectEntries(strovel).first(), QStringLiteral("Show@") + location);
}

TEST_F(StrovelApplication, OfflineDataIsRemovedOnlyInsideTheOpenProject) {
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location);
  const QString outside = nStrovelTest::Home() + QStringLiteral("/precious");
  WriteFile(outside + QStringLiteral("/keep.txt"), "x");
  cStrovel& strovel = Strovel();
  strovel.projects()->newProject(location, QStringLiteral("Show"));
  // The four units get the ids 0 to 3, which name their folders under Offline. The folders made
  // next belong to A, B and C.
  for (const char* name : {"A", "B", "C", "D"}) strovel.projects()->addUnitToProject(QString::fromLatin1(name), 2);
  const QString offline = location + QStringLiteral("/Show/Offline/");
  for (const char* id : {"0", "1", "2"}) WriteFile(offline + id + QStringLiteral("/Data/file"), "x");
  // The folder of unit 3 is a link out of the project.
  ASSERT_TRUE(QFile::link(outside, offline + QStringLiteral("3")));

  cUnitManager* a = strovel.unitList()->FindUnitManagerByName(QStringLiteral("A"));
  EXPECT_EQ(a->offline()->DataFolder(), offline + QStringLiteral("0"));
  EXPECT_TRUE(a->offline()->hasOfflineUnitData());
  strovel.projects()->removeUnitFromProject(QStringLiteral("A"));
  EXPECT_FALSE(QFileInfo::exists(offline + QStringLiteral("0")));
  // A type change of a unit that is not connected drops its data.
  strovel.unitList()->FindUnitManagerByName(QStringLiteral("B"))->setProperty("connectedUnitType", 3);
  EXPECT_FALSE(QFileInfo::exists(offline + QStringLiteral("1")));
  EXPECT_EQ(UnitSummaries(ProjectFileObject(location + QStringLiteral("/Show/zmx.prj"))).first(),
            QStringLiteral("1 B ZMX-16 #f00080 Admin ''"));
  // Deleting D must not follow its link: the file outside the project has to survive.
  strovel.unitList()->FindUnitManagerByName(QStringLiteral("D"))->deleteUnit();
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));

  // Outside project mode no unit has offline data, and nothing is removed.
  QPointer<cUnitManager> c = strovel.unitList()->FindUnitManagerByName(QStringLiteral("C"));
  strovel.projects()->closeProject();
  ASSERT_FALSE(strovel.projects()->inProjectMode());
  // Has the same id as C, whose folder is still on the disk. If the check for an open project were
  // missing, deleting this unit or changing its type would remove that folder.
  cUnitManager stray(&strovel, 2, QStringLiteral("C"), QStringLiteral("Admin"), 2);
  EXPECT_EQ(stray.offline()->DataFolder(), QString());
  EXPECT_FALSE(stray.offline()->hasOfflineUnitData());
  stray.deleteUnit();
  stray.setConnectedUnitType(1);
  EXPECT_TRUE(QFileInfo::exists(offline + QStringLiteral("2/Data/file")));
  // Nothing is started either.
  stray.offline()->connectToOffline();
  EXPECT_EQ(stray.offline()->Process(), nullptr);
  EXPECT_FALSE(stray.isBusy());
}

TEST(StrovelOfflineLock, FolderKeysKeepOnlyLettersAndDigits) {
  const struct {
    QString folder;
    QString key;
  } cases[] = {
      {QStringLiteral("C:\\Projects\\Show\\Offline\\4"), QStringLiteral("C__Projects_Show_Offline_4")},
      {QStringLiteral("/home/a b/Sh\u00f6w-1/Offline/12"), QStringLiteral("_home_a_b_Sh\u00f6w_1_Offline_12")},
      {QStringLiteral("/p/\u0661\u00b2\u20ac\u4e2d"), QStringLiteral("_p_\u0661\u00b2_\u4e2d")},
  };
  // Each character that is not a letter or number becomes one underscore, so "C:\\" gives "C__".
  // Letters and numbers of other scripts stay, such as the Arabic digit and the superscript two,
  // while the euro sign is replaced.
  for (const auto& c : cases) EXPECT_EQ(cOfflineRunner::LockKey(c.folder), c.key) << qPrintable(c.folder);
}

// Run by the test below as a second process: holds the lock of one offline unit type
// until its standard input closes.
TEST(StrovelOfflineLock, HolderProcess) {
  const QByteArray type = qgetenv("ZMX_TEST_HOLD_OFFLINE_TYPE");
  // In a normal run the variable is not set and the test is skipped, since it would otherwise wait
  // for its input to close.
  if (type.isEmpty()) {
    GTEST_SKIP() << "started by OneOfflineUnitPerTypeAcrossProcesses";
  }
  // The starter's temporary folder, where the locks' key files lie.
  qputenv("TMPDIR", qgetenv("ZMX_TEST_HOLD_TMPDIR"));
  cStrovel strovel;
  ASSERT_TRUE(strovel.projects()->TryLockOfflineUnitType(type.toInt()));
  // Printed once the lock is held, so the starter can rely on it. Output to a pipe is buffered, so
  // without the flush the line would not arrive while this process waits.
  printf("HOLDING\n");
  fflush(stdout);
  char buffer[16];
  // Blocks until the starter closes the input or ends. The application object, and the lock with
  // it, lives until the test returns.
  while (fread(buffer, 1, sizeof(buffer), stdin) > 0) {
  }
}

TEST_F(StrovelApplication, OneOfflineUnitPerTypeAcrossProcesses) {
  QProcess holder;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZMX_TEST_HOLD_OFFLINE_TYPE"), QStringLiteral("2"));
  // The second process makes a temporary folder of its own in main(). It is handed this one's
  // path, since locks with their key files in different folders would not meet.
  environment.insert(QStringLiteral("ZMX_TEST_HOLD_TMPDIR"), QDir::tempPath());
  holder.setProcessEnvironment(environment);
  // Starts this same test program again, limited by the filter to the one test that holds the
  // lock.
  holder.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=StrovelOfflineLock.HolderProcess")});
  ASSERT_TRUE(WaitFor([&holder] {
    holder.waitForReadyRead(50);
    // Ends the wait as well when the process has died, so the next assertion fails at once instead
    // of after the time limit. peek() leaves the output in place for that assertion to read.
    return holder.peek(4096).contains("HOLDING") || holder.state() == QProcess::NotRunning;
  }));
  ASSERT_TRUE(holder.readAllStandardOutput().contains("HOLDING"));

  cStrovel& strovel = Strovel();
  // Type 2 is held by the other process, type 3 is free, and type 0 succeeds without a lock.
  EXPECT_FALSE(strovel.projects()->TryLockOfflineUnitType(2));
  EXPECT_TRUE(strovel.projects()->TryLockOfflineUnitType(3));
  EXPECT_TRUE(strovel.projects()->TryLockOfflineUnitType(0)) << "no lock for other types";
  // The refusal, after every unit was disconnected.
  QSignalSpy dialog(&strovel, SIGNAL(showMainDialogSignal(QString, bool)));
  // The message shows that this call runs the ZMX-32 unit, whose type 2 is locked by the holder.
  strovel.projects()->runOfflineBrindel();
  ASSERT_EQ(dialog.count(), 1);
  EXPECT_EQ(dialog.at(0), (QVariantList{QStringLiteral("Unable to run offline unit of type ZMX-32\nAnother instance "
                                                       "of that offline unit type is already running."),
                                        false}));
  EXPECT_EQ(strovel.unitList()->units()->count(), 0);

  // A holder that dies without letting go no longer counts.
  holder.kill();
  ASSERT_TRUE(holder.waitForFinished(10000));
  EXPECT_TRUE(strovel.projects()->TryLockOfflineUnitType(2));
  // A second object of this process sees the lock taken.
  cStrovel other;
  EXPECT_FALSE(other.projects()->TryLockOfflineUnitType(2));

  // In project mode no offline unit runs in this process.
  const QString location = nStrovelTest::Home() + QStringLiteral("/projects");
  QDir().mkpath(location);
  other.projects()->newProject(location, QStringLiteral("Show"));
  other.projects()->runOfflineQuendle();
  EXPECT_EQ(other.unitList()->units()->count(), 0);
}

// Units whose clocks need setting are offered one at a time, in list order; a dismissed
// one makes way for the next at once.
TEST_F(StrovelApplication, UnitsNeedingTheirClockSetAreOfferedOneAtATime) {
  cStrovel& strovel = Strovel();
  cUnitList* list = strovel.unitList();
  auto* first = new cUnitManager(&strovel, 0, QStringLiteral("Clock A"), QStringLiteral("admin"), 0);
  auto* second = new cUnitManager(&strovel, 1, QStringLiteral("Clock B"), QStringLiteral("admin"), 0);
  list->AddUnitManager(first, false);
  list->AddUnitManager(second, false);
  QSignalSpy pending(list, &cUnitList::pendingUnitConfirmSyncTimeChanged);

  // B is flagged before A, yet A is offered first: the order in the list decides, not the order of
  // the flags.
  second->FlagUnitTimeSyncNeeded();
  first->FlagUnitTimeSyncNeeded();
  EXPECT_EQ(list->pendingUnitConfirmSyncTime(), first);
  EXPECT_GE(pending.count(), 1);

  // Dismissing also clears the unit's own flag, so the search for the next one does not find it
  // again.
  list->dismissPendingUnitConfirmSyncTime();
  EXPECT_FALSE(first->UnitTimeSyncNeeded());
  EXPECT_EQ(list->pendingUnitConfirmSyncTime(), second);
  list->dismissPendingUnitConfirmSyncTime();
  EXPECT_EQ(list->pendingUnitConfirmSyncTime(), nullptr);

  // The periodic check forgets a unit whose flag went some other way.
  first->FlagUnitTimeSyncNeeded();
  ASSERT_EQ(list->pendingUnitConfirmSyncTime(), first);
  // Clears the flag behind the list's back, so the list still offers the unit until its own check
  // comes round.
  first->ClearUnitTimeSyncNeeded();
  pending.clear();
  // wait() runs the event loop, without which the list's timer could not fire, and gives the check
  // two seconds to send its signal.
  ASSERT_TRUE(pending.wait(2000));
  EXPECT_EQ(list->pendingUnitConfirmSyncTime(), nullptr);

  // Setting the main unit pending with no main unit leaves none.
  list->setMainUnitConfirmSyncTime();
  EXPECT_EQ(list->pendingUnitConfirmSyncTime(), nullptr);
  // Out of range, or with no connected unit, nothing changes.
  list->setMainUnitByIndexInConnectedProjectUnits(0);
  list->setMainUnitByIndexInConnectedProjectUnits(-1);
  EXPECT_EQ(list->mainUnit(), nullptr);
}

// A unit that uses a time zone gets the PC's UTC fields; otherwise the PC's local ones.
TEST(UnitClockSync, UTCForAUnitWithATimeZoneElseLocalTime) {
  const QByteArray oldZone = qgetenv("TZ");
  // The sign in a POSIX zone is reversed: "UTC-3" is three hours ahead of UTC. tzset() makes the C
  // library take the new value.
  qputenv("TZ", "UTC-3");
  tzset();
  // Chosen so that the three hours cross midnight and New Year: 22:30:15 on 31 December 2026 in
  // UTC is 01:30:15 on 1 January 2027 in local time. A mix-up shows in year, month, day and hour.
  const QDateTime fixed(QDate(2026, 12, 31), QTime(22, 30, 15), Qt::UTC);
  struct sCase {
    bool usesZone;
    int year, month, day, hour;
  };
  const sCase cases[] = {{true, 2026, 12, 31, 22}, {false, 2027, 1, 1, 1}};
  for (const sCase& c : cases) {
    const cUnitManager::sClockFields f = cUnitManager::UnitClockFields(c.usesZone, fixed);
    EXPECT_EQ(f.year, c.year) << c.usesZone;
    EXPECT_EQ(f.month, c.month) << c.usesZone;
    EXPECT_EQ(f.day, c.day) << c.usesZone;
    EXPECT_EQ(f.hour, c.hour) << c.usesZone;
    // The offset is whole hours, so minute and second are the same in both cases.
    EXPECT_EQ(f.minute, 30);
    EXPECT_EQ(f.second, 15);
  }
  // A null value means TZ was not set at all, which differs from set but empty, so it is removed
  // again rather than set to an empty text. Later tests then see the zone they started with.
  if (oldZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", oldZone);
  tzset();
}
