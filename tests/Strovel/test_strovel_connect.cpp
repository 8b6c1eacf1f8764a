// The application object finding, identifying and logging in to real unit programs,
// each on its own loopback address at the unit port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSharedMemory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>

#include "ActionTickDriver.h"
#include "AssignsHub.h"
#include "ChannelMapperManager.h"
#include "ChannelStatusBackend.h"
#include "MADIBackend.h"
#include "PortBBackend.h"
#include "TerrixStatusBackend.h"
#include "DirectOutFormBackend.h"
#include "DynamicsBackends.h"
#include "EventLogServer.h"
#include "GraphPaths.h"
#include "IOGridBackend.h"
#include "Keyring.h"
#include "InputChannelBackend.h"
#include "Metering/MeterLevelLookup.h"
#include "RegistryRouter.h"
#include "SimulatedMeteringDriver.h"
#include "DSP/FDSPDriver.h"
#include "DSP/FPGAInputProc.h"
#include "PEQQmlBackEnd.h"
#include "ProcessingBlocks/ParametricEQBand.h"
#include "FileLocations.h"
#include "NetworkConnection.h"
#include "OfflineUnit.h"
#include "ParamHub.h"
#include "RegisterTypes.h"
#include "SourceSelectorBackend.h"
#include "Strovel.h"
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
#include "StrovelMixerConfigurationDiscovery.h"
#include "QMLFactoryImageProvider.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "ThemeColours.h"
#include "TraceCapture.h"
#include "UIUserProfileManager.h"
#include "UnitFinder.h"
#include "UserPermissionsQuery.h"
#include "ZoneChannelBackend.h"
#include "ZoneExpanderCrossBackend.h"
#include "Support/QmlModule.h"

namespace {

// Registered while the program's statics are set up, ahead of main. Googletest owns the
// environment and tears environments down in reverse order of registration, so the shared units
// registered further down are stopped before the network they use goes.
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::ADMIN_PASSWORD;
using nConnectedPC::WaitFor;
using nConnectedPC::WriteFile;

// The first item below from with a matching object name, or one for which match holds.
// Popups and delegates hang outside the QObject tree: the items are searched.
QQuickItem* FindQuickItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match) {
  // The search is depth first with the parent before its children, so of several matches the one
  // highest on the first matching branch wins. The starting item must not be null.
  if (match(from)) return from;
  for (QQuickItem* child : from->childItems())
    if (QQuickItem* found = FindQuickItem(child, match)) return found;
  return nullptr;
}
// Starts at the window's content item, which lies above the root object, so popups shown over the
// page are found too. Hidden items match as well; callers that need a visible one test for that
// themselves.
QQuickItem* FindQuickItem(QQuickView& view, const QString& name) {
  return FindQuickItem(view.contentItem(), [&](QQuickItem* item) { return item->objectName() == name; });
}
// The scene point at the given fractions of an item's width and height, once the item has
// stopped moving (layouts settle and popups open over a few frames).
// The item is found again on every look: a list that refreshes makes its delegates anew.
QPointF SteadyPoint(const std::function<QQuickItem*()>& find, double x = 0.5, double y = 0.5) {
  // No item lies at this start value, so the first look counts as a move. Three further looks at
  // the same place are needed, which makes four looks the least for an item that stands still.
  QPointF point(-1e9, -1e9);
  int steady = 0;
  const bool settled = WaitFor([&] {
    QQuickItem* item = find();
    // A delegate that has just been removed starts the count afresh, so its replacement has to
    // stand still for the whole number of looks as well.
    if (item == nullptr) return (steady = 0, false);
    const QPointF now = item->mapToScene(QPointF(item->width() * x, item->height() * y));
    steady = now == point ? steady + 1 : 0;
    point = now;
    return steady >= 3;
  });
  // Not fatal: the caller goes on with the last point seen, and the click then misses or hits,
  // with this message explaining why.
  EXPECT_TRUE(settled) << "the item to click did not settle";
  return point;
}
QPointF SteadyPoint(QQuickItem* item, double x = 0.5, double y = 0.5) {
  // The guarded pointer turns null when the item is destroyed during the wait. The wait then fails
  // in an orderly way and no dangling pointer is read.
  QPointer<QQuickItem> held(item);
  return SteadyPoint([held] { return held.data(); }, x, y);
}
void ClickQuickItem(QQuickView& view, const std::function<QQuickItem*()>& find, double x = 0.5, double y = 0.5) {
  // Takes a way to find the item and not the item itself, for rows of a list that is refreshed
  // while the click is prepared.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, SteadyPoint(find, x, y).toPoint());
}
void ClickQuickItem(QQuickView& view, QQuickItem* item, double x = 0.5, double y = 0.5) {
  // For items that stay the same object until they are clicked; x and y are fractions of the
  // item's size, so 0.75 hits a slider at three quarters.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, SteadyPoint(item, x, y).toPoint());
}

// Names no other test program on this host uses.
QString UniqueName(const char* prefix) { return nTestAddresses::UniqueName(QString::fromLatin1(prefix)); }

// A ZMX-64 at host 2 and a ZMX-32 at host 4 that the suites which leave them as they found
// them share: each started by the first case that uses it, stopped when the program ends.
// A booted unit costs a steady share of a core while it idles: a case starts only those it
// uses.
class cSharedUnits : public ::testing::Environment {
 public:
  // Runs once after the last test of the program. A unit that no case asked for is a null pointer
  // here and needs nothing.
  void TearDown() override {
    mLeft.reset();
    mRight.reset();
  }
  // The units asked for have booted (started now if they were not yet).
  static bool Start(bool left, bool right) {
    // Boot stands on the left of && so that the right unit is started even when the left one has
    // failed; the other order would skip it and hide its output.
    bool booted = true;
    if (left) booted = Boot(sInstance->mLeft, sInstance->mLeftBooted, nConnectedPC::ZMX_64, LeftName(), 2) && booted;
    if (right) booted = Boot(sInstance->mRight, sInstance->mRightBooted, nConnectedPC::ZMX_32, RightName(), 4) && booted;
    return booted;
  }
  // Null until a case has asked for this unit through Start, so a case that left it out of its
  // request must not use it.
  static nConnectedPC::cSimulatedUnit* Left() { return sInstance->mLeft.get(); }
  static nConnectedPC::cSimulatedUnit* Right() { return sInstance->mRight.get(); }
  static const QString& LeftName() {
    // The name is made on first use and kept, so that it can be asked for before the unit runs and
    // the unit is later started under that same name.
    if (sInstance->mLeftName.isEmpty()) sInstance->mLeftName = UniqueName("L");
    return sInstance->mLeftName;
  }
  static const QString& RightName() {
    if (sInstance->mRightName.isEmpty()) sInstance->mRightName = UniqueName("R");
    return sInstance->mRightName;
  }
  // What the started units have written (why one did not boot).
  static std::string Output() {
    QByteArray output;
    // Called for failure messages, when one unit or both may not exist, so each is checked first.
    for (nConnectedPC::cSimulatedUnit* unit : {Left(), Right()})
      if (unit) output += unit->Output();
    return output.toStdString();
  }

  static cSharedUnits* sInstance;

 private:
  // Starts a unit once and remembers how that went. A unit that did not boot is not started again:
  // later cases get the stored false at once and do not wait out the boot time again.
  static bool Boot(std::unique_ptr<nConnectedPC::cSimulatedUnit>& unit, bool& booted, nConnectedPC::eBoard board,
                   const QString& name, int host) {
    if (!unit) {
      unit.reset(new nConnectedPC::cSimulatedUnit(board, name, host));
      booted = unit->WaitBooted();
    }
    return booted;
  }

  // Each unit has its own result flag, since a unit that exists may still have failed to boot.
  std::unique_ptr<nConnectedPC::cSimulatedUnit> mLeft;
  std::unique_ptr<nConnectedPC::cSimulatedUnit> mRight;
  bool mLeftBooted = false;
  bool mRightBooted = false;
  QString mLeftName;
  QString mRightName;
};
// Googletest takes ownership of the object, and this pointer is how the static functions reach it.
// It is set during static initialisation, so it is valid before any suite's SetUpTestSuite runs.
cSharedUnits* cSharedUnits::sInstance =
    static_cast<cSharedUnits*>(::testing::AddGlobalTestEnvironment(new cSharedUnits()));

// A PC session logged in to a fixture's unit as Admin, kept for the fixture's next case: one
// login per fixture. A case gets it back only as a fresh one would be: the main unit
// connected, no other unit manager, no dialog; a case that failed, or left it otherwise,
// ends it and the next case logs in afresh.
class cSharedSession {
 public:
  // The session and its main unit, connected by name; null when it did not connect (the
  // session's dialogs say why).
  cUnitManager* Take(const QString& unit) {
    // A kept session is checked again here and not just in Return, because its connection may have
    // dropped between two cases.
    if (mPC && !Reusable()) mPC.reset();
    if (!mPC) {
      mPC.reset(new nConnectedPC::cPCSession());
      // The session object stays in place although nothing is returned, so that the caller can
      // still print its dialogs through PC().
      if (!mPC->WaitListed(unit)) return nullptr;
      return mPC->Connect(unit);
    }
    // The case must see its own dialogs only; counts and texts left over from an earlier case
    // would satisfy a wait too early.
    mPC->DialogSpy().clear();
    return mPC->MainUnit();
  }
  // Valid after Take even when Take gave null, and null again once the session has been ended.
  nConnectedPC::cPCSession* PC() const { return mPC.get(); }
  // After a case: unit managers the case added are disconnected and gone; the session ends
  // when the case failed or the main unit did not stay connected.
  void Return(bool failed) {
    if (!mPC) return;
    cUnitManager* main = mPC->MainUnit();
    // The other managers are gathered first, because disconnecting them takes them off the very
    // list being walked. Guarded pointers are used since each may be deleted while the loop below
    // still runs.
    QList<QPointer<cUnitManager>> others;
    for (cUnitManager* unit : mPC->Shell()->unitList()->units()->toList())
      if (unit && unit != main) others.append(unit);
    for (const QPointer<cUnitManager>& other : others)
      if (other) other->disconnectFromUnit();
    // Waits for the objects to be deleted, not just taken off the list, so that no leftover
    // manager answers signals during the next case.
    const bool gone = WaitFor([&] {
      for (const QPointer<cUnitManager>& other : others)
        if (!other.isNull()) return false;
      return true;
    });
    // Dropping the session costs the next case a new login, but it keeps a failure from spreading.
    // A manager that would not go away counts as a failure too.
    if (failed || !gone || !Reusable()) mPC.reset();
  }
  // The fixture calls this before it deletes its unit, so that the session closes while the unit
  // still runs and no loss of connection is reported.
  void End() { mPC.reset(); }

 private:
  // Needs a session: both callers check mPC first. One entry in the unit list means the main unit
  // alone, so a manager left over by a case makes the session unusable.
  bool Reusable() const {
    cUnitManager* main = mPC->MainUnit();
    return main && main->connectedToUnit() && mPC->Shell()->unitList()->units()->count() == 1 &&
           mPC->Dialogs().isEmpty();
  }

  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};

// The shared units a case of StrovelConnectTest talks to; a case not named here uses both.
struct sSharedUse {
  // Compared with the full name of the running test. A case that is renamed without changing this
  // entry falls back to both units, which costs time but does not fail.
  const char* mCase;
  bool mLeft;
  bool mRight;
};
// The two flags are the ZMX-64 and the ZMX-32. An entry must be true for each unit the case talks
// to, since SetUp neither starts nor waits for the others.
const sSharedUse SHARED_USE[] = {
    // Units of their own, or none.
    {"AHardwareFailureIsReportedWithItsText", false, false},
    {"AUnitThatGoesAwayIsReported", false, false},
    {"AnAddressWithoutAUnitTimesOut", false, false},
    {"InProcessOfflineUnitsRunOneAtATimeAndMoveTheTypeLock", false, false},
    {"OfflineChildFailuresAreShownAndTheChildIsStopped", false, false},
    {"OptionCardsOfTheBoardProfileReachThePageAndTheCardObjects", false, false},
    {"ProjectUnitRunsAsAnOfflineChildInItsProjectFolder", false, false},
    {"TwoUnitsOfOneNameAreToldApartByTheirAddresses", false, false},
    {"UnitPageRunsOfflineUnitsAndShowsTheProject", false, false},
    {"ZonesFollowTheUnitAndAnotherClient", false, false},
    // The ZMX-64 alone.
    {"ConnectsByAddressAndKeepsTheAddress", true, false},
    {"WrongCredentialsAreRefused", true, false},
    // The ZMX-32 alone.
    {"AFindSentToTheUnitsOwnAddressIsAnswered", false, true},
    {"AssignsAndCrosspointGroupsFollowTheUnitAndAnotherClient", false, true},
    {"ConnectsByNameLogsInShowsTheIdentityAndDisconnects", false, true},
    {"InputDynamicsPageDrivesTheUnitForEveryClient", false, true},
    {"InputDynamicsReachTheUnitAndAnotherClient", false, true},
    {"InputEqBandsReachTheUnitTheDSPAndAnotherClient", false, true},
    {"InputEqPageDragReachesTheUnitAndTheDSP", false, true},
    {"InputsPageEditsReachTheUnitAndAnotherClient", false, true},
    {"InputsPageStripDrivesTheUnitForEveryClient", false, true},
    {"MirrorsTheUnitsChannelsBothWays", false, true},
    {"PagePopupsCloseWithEscapeAndTheirButtonAndFitTheWindow", false, true},
    {"PatchTablesFollowTheUnitAndAnotherClient", false, true},
    {"TypedValuesReachTheUnitAndReadoutsShowTheirFormats", false, true},
};

// Each case gets a PC session of its own, while the units behind it are shared and stay booted.
// Cases therefore have to put back whatever they change on a unit, or later ones start from
// different values.
class StrovelConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only the names are fixed here. No unit is started yet, because which ones are needed is
    // known per case.
    sLeftName = cSharedUnits::LeftName();
    sRightName = cSharedUnits::RightName();
  }
  void SetUp() override {
    // Both units are the default, for cases that the table does not name.
    bool left = true, right = true;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const sSharedUse& use : SHARED_USE)
      if (name == use.mCase) left = use.mLeft, right = use.mRight;
    // A shared unit that is already booted makes this return at once, so only the first case that
    // needs it pays for the boot.
    ASSERT_TRUE(cSharedUnits::Start(left, right)) << cSharedUnits::Output();
    // Either pointer stays null as long as no case has asked for that unit.
    sLeft = cSharedUnits::Left();
    sRight = cSharedUnits::Right();
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    mDialogs = &mPC->DialogSpy();
    // Waits only for the units the case asked for; asking for the other would wait for a program
    // that may never have been started.
    ASSERT_TRUE(WaitFor([&] { return (!left || Listed(sLeftName)) && (!right || Listed(sRightName)); }))
        << FoundNames().toStdString();
  }
  void TearDown() override {
    // The session goes before the runner's settings are reset, so that an offline child is stopped
    // under the settings it was started with.
    mPC.reset();
    // These settings are static and outlive a case. Putting them back here covers cases that stop
    // at a failed assertion before their own clean-up.
    cOfflineRunner::SetProgram(QString());
    cOfflineRunner::SetStartPolls(0);
  }

  bool Listed(const QString& name) const { return mPC->Listed(name); }
  static QString FoundNames() {
    QStringList names;
    // Used for failure messages: it lists what the finder knows as name@address, which shows
    // whether a unit is missing or announces itself differently.
    for (const sUnit& unit : gMultiUnitFinder->GetFoundUnitsOfFindString(QStringLiteral("Vosker Find")))
      names.append(unit.unitName + QLatin1Char('@') + unit.address.toString());
    return names.join(QLatin1Char(' '));
  }
  QStringList Dialogs() const { return mPC->Dialogs(); }
  bool WaitConnected() { return mPC->WaitMainConnected(); }
  bool WaitDialog(int count = 1, int timeoutMs = 30000) { return mPC->WaitDialog(count, timeoutMs); }

  static nConnectedPC::cSimulatedUnit* sLeft;
  static nConnectedPC::cSimulatedUnit* sRight;
  static QString sLeftName;
  static QString sRightName;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
  QSignalSpy* mDialogs = nullptr;
};
nConnectedPC::cSimulatedUnit* StrovelConnectTest::sLeft = nullptr;
nConnectedPC::cSimulatedUnit* StrovelConnectTest::sRight = nullptr;
QString StrovelConnectTest::sLeftName;
QString StrovelConnectTest::sRightName;

TEST_F(StrovelConnectTest, UnitsAnnounceFromTheirOwnAddresses) {
  // Both outputs are filled by the finder from what the units announced. The expected hosts, 2 and
  // 4, are the ones cSharedUnits::Start gives the two boards.
  QHostAddress left, right;
  quint16 port = 0;
  ASSERT_TRUE(gMultiUnitFinder->FindUnitAddress(sLeftName, left, port));
  EXPECT_EQ(left, QHostAddress(nTestAddresses::Host(2)));
  EXPECT_EQ(port, 51321);
  ASSERT_TRUE(gMultiUnitFinder->FindUnitAddress(sRightName, right, port));
  EXPECT_EQ(right, QHostAddress(nTestAddresses::Host(4)));
  for (cAvailableUnit* unit : mStrovel->unitList()->found()->availableUnitsForConnection()->toList()) {
    if (unit->unitName() != sRightName) continue;
    EXPECT_EQ(unit->unitNameAndVersion(), sRightName + QStringLiteral(" (ZMX-32  V1.61 - Rev. 94016)"));
    EXPECT_FALSE(unit->requiresUpdate());
  }
}

TEST_F(StrovelConnectTest, AFindSentToTheUnitsOwnAddressIsAnswered) {
  QUdpSocket probe;
  // Port 0 lets the system pick a free port, and the unit's answer comes back to that port. The
  // probe thus works beside the application's own finder without sharing a socket.
  ASSERT_TRUE(probe.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  QByteArray reply;
  ASSERT_TRUE(WaitFor([&] {
    // A datagram may be lost, so the request is sent again on every look until an answer has been
    // taken, for a minute at most.
    probe.writeDatagram("Vosker Find", QHostAddress(nTestAddresses::Host(4)), DISCOVERY_REQUEST_PORT);
    probe.waitForReadyRead(200);
    // Several answers may have gathered from repeated requests, so the queue is emptied on each
    // look.
    while (probe.hasPendingDatagrams()) {
      QByteArray datagram(int(probe.pendingDatagramSize()), '\0');
      QHostAddress sender;
      probe.readDatagram(datagram.data(), datagram.size(), &sender);
      // An answer is the unit's name with a closing zero byte, one byte longer than the name. The
      // sender is compared too, since an answer from another address would not show that the unit
      // replies from its own.
      if (datagram == sRightName.toLatin1() + '\0' && sender == QHostAddress(nTestAddresses::Host(4)))
        reply = datagram;
    }
    return !reply.isEmpty();
  }, 60000));
}

TEST_F(StrovelConnectTest, ConnectsByNameLogsInShowsTheIdentityAndDisconnects) {
  cTraceCapture trace;
  // The login runs asynchronously; WaitConnected below tells when it is complete, and a failure
  // would show up as a dialog, whose text is printed.
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  EXPECT_EQ(unit->unitName(), sRightName);
  // The board is told by a number as well as by its text: the ZMX-32 is type 2 here and the ZMX-64
  // in ConnectsByAddressAndKeepsTheAddress is type 1.
  EXPECT_EQ(unit->unitType(), 2);
  EXPECT_EQ(unit->unitTypeString(), QStringLiteral("ZMX-32"));
  EXPECT_EQ(unit->connectionStatusString(), QStringLiteral("Connected"));
  EXPECT_EQ(unit->identity()->connectedUnitFirmwareVersion(), QStringLiteral("V1.61 - Rev. 94016"));
  EXPECT_EQ(unit->mirror()->unitNumberOfInputs(), 32);
  EXPECT_EQ(unit->mirror()->unitNumberOfMicPres(), 12);
  EXPECT_EQ(unit->mirror()->unitNumberOfFBAChannels(), 8);
  EXPECT_EQ(unit->connectedUserName(), QStringLiteral("Admin"));
  EXPECT_EQ(unit->connectionCompletionPercent(), 100);
  // The login hands the manager out as a general object for the user interface, so the test has to
  // cast it to reach the profiles.
  auto* profiles = qobject_cast<cUIUserProfileManager*>(unit->login()->userProfileManager());
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(profiles->userProfiles()->count(), 16);
  EXPECT_TRUE(qobject_cast<cUserPermissionsQuery*>(unit->currentUserPermissions())->hasPermission(cUserProfile::ADMIN_PERMISSION));
  EXPECT_EQ(mStrovel->texts()->UnitLocationText(unit), QStringLiteral("at ") + unit->identity()->connectedUnitIPAddressActual());
  EXPECT_TRUE(mStrovel->recent()->lastConnectedUnits().contains(sRightName));
  EXPECT_TRUE(trace.Contains("Attempting connection to " + sRightName.toStdString() + "..."));
  EXPECT_TRUE(trace.Contains("Connection successful"));
  // Neither the password nor its value reaches a trace line.
  const std::string value = std::to_string(cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)));
  // Every captured line is searched twice, for the typed password and for the decimal form of its
  // hash, since either would be enough to log in with.
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(ADMIN_PASSWORD), std::string::npos) << line;
    EXPECT_EQ(line.find(value), std::string::npos) << line;
  }

  // The session handles its own disconnection (or goes) after any dialog it would show.
  QPointer<cUnitManager> session(unit);
  // The spy keeps its count after the session object has been deleted, and the guarded pointer
  // covers the case where it goes without a signal, so the two together cover both endings.
  QSignalSpy handled(unit, &cUnitManager::hostDisconnected);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  EXPECT_EQ(mStrovel->unitList()->mainUnit(), nullptr);
  EXPECT_TRUE(trace.Contains("Disconnecting from " + sRightName.toStdString()));
  ASSERT_TRUE(WaitFor([&] { return handled.count() > 0 || session.isNull(); }));
  EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QLatin1Char('|')).toStdString();
  // Disconnecting ends the session on the PC only; the unit's program goes on, which the later
  // cases on this unit rely on.
  EXPECT_TRUE(sRight->Running());
}

// After login the unit's objects are mirrored: the supplies, the zone layout and every
// input's name and fader; a change on one side reaches the unit and another client.
TEST_F(StrovelConnectTest, MirrorsTheUnitsChannelsBothWays) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  EXPECT_EQ(unit->connectionCompletionPercent(), 100);
  // Power supply states are pushed by the unit after the login, so the first one is waited for and
  // the second can then be read directly.
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->unitPage()->psu1Good(); }));
  EXPECT_FALSE(unit->mirror()->unitPage()->psu2Good());
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->zones()->numberOfZones() > 0; }));
  // The spare channels are the mixes that remain when the zones and their crossover ways have
  // taken theirs, computed here from the zone count and the list of ways.
  EXPECT_EQ(unit->mirror()->zones()->numberOfSpareChannels(),
            unit->mirror()->unitNumberOfMixes() - cStrovelMixerConfigurationDiscovery::MixChannelsUsed(
                                            unit->mirror()->zones()->numberOfZones(), unit->mirror()->MixerConfiguration()->ZoneXOverWaysList()));
  ASSERT_EQ(unit->mirror()->inputs()->inputChannelBackends()->count(), 32);
  EXPECT_EQ(unit->mirror()->inputs()->inputChannelBackendsNoRHS().size(), 32);
  // Indexes run from 0 to 31 on this unit, so 32 is the first one past the end; it and -1 give
  // null and do not reach outside the list.
  EXPECT_EQ(unit->mirror()->inputs()->inputChannelBackend(32), nullptr);
  EXPECT_EQ(unit->mirror()->inputs()->inputChannelBackend(-1), nullptr);
  EXPECT_EQ(unit->mirror()->zones()->groupBackend(0), nullptr);
  // Index 2 is the third input, which is why its numbered name starts with 3 further down.
  auto* channel = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(2));
  ASSERT_NE(channel, nullptr);
  auto* name = qobject_cast<cParamHubStringDriver*>(channel->name());
  auto* level = qobject_cast<cParamHubCCDriver*>(channel->level());
  ASSERT_TRUE(name && level);
  EXPECT_TRUE(WaitFor([&] { return !name->value().isEmpty(); })) << "the unit pushes the current name";

  // A second client of the same unit objects.
  const QByteArray names = (sRightName + QStringLiteral("/Input Channel Name Colour Manager")).toLatin1();
  const QByteArray mixer = (sRightName + QStringLiteral("/Mixer")).toLatin1();
  cParamHub* otherNames = nullptr;
  cParamHub* otherMixer = nullptr;
  {
    // Network objects are created with the syscall lock held, because the syscall thread may
    // deliver messages to them as soon as they are registered.
    cSyscallLocker lock;
    otherNames = new cParamHub("Second Client Names", names.constData(), 128);
    otherMixer = new cParamHub("Second Client Mixer", mixer.constData(), 33505);
  }
  // The parameter number is the base plus the channel index, so both clients look at the same
  // entry of the unit's name table.
  cParamHubStringDriver* otherName = otherNames->StringDriverForParam(cInputChannelBackend::NAME_BASE + 2);
  cParamHubCCDriver* otherLevel = otherMixer->CCDriverForParam(cInputChannelBackend::MIXER_FADER_BASE + 2,
                                                               cInputChannelBackend::FADER_MIN,
                                                               cInputChannelBackend::FADER_MAX, true);
  // Both sides must hold the unit's current name before the edits start. An initial value arriving
  // later could otherwise undo an edit on the second client's side.
  ASSERT_TRUE(WaitFor([&] { return otherName->value() == name->value(); }));

  // From here the path is PC driver, unit object, second client; each wait below proves the whole
  // of it, because the two clients share no state in between.
  name->setValue(QStringLiteral("Lectern"));
  level->setValueUWORD(0x6000);
  EXPECT_TRUE(WaitFor([&] { return otherName->value() == QStringLiteral("Lectern"); }));
  EXPECT_TRUE(WaitFor([&] { return otherLevel->valueUWORD() == 0x6000; }));
  EXPECT_EQ(channel->numberedName(), QStringLiteral("3: Lectern"));

  // The same path the other way round. A value different from the one just sent is used, so that
  // the wait cannot succeed on the old one.
  otherLevel->setValueUWORD(0x7000);
  EXPECT_TRUE(WaitFor([&] { return level->valueUWORD() == 0x7000; }));
  // This also puts the default name back for the cases that use this shared unit later.
  otherName->setValue(QStringLiteral("Input 3"));
  EXPECT_TRUE(WaitFor([&] { return name->value() == QStringLiteral("Input 3"); }));
  // The hubs are handed over for deferred deletion and not deleted on the spot, since a message
  // for them may still be under way.
  sRegistryDeleteLater()(otherNames);
  sRegistryDeleteLater()(otherMixer);

  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The inputs page: a name typed and a fader dragged in one client reach the unit and a
// second client; the second client's changes show on the page.
TEST_F(StrovelConnectTest, InputsPageEditsReachTheUnitAndAnotherClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  // The second client reaches the same tables as the page but shares nothing with it, so a value
  // seen there has gone through the unit.
  const QByteArray names = (sRightName + QStringLiteral("/Input Channel Name Colour Manager")).toLatin1();
  const QByteArray mixer = (sRightName + QStringLiteral("/Mixer")).toLatin1();
  cParamHub* otherNames = nullptr;
  cParamHub* otherMixer = nullptr;
  {
    cSyscallLocker lock;
    otherNames = new cParamHub("Second Page Names", names.constData(), 128);
    otherMixer = new cParamHub("Second Page Mixer", mixer.constData(), 33505);
  }
  // Index 1 is the second strip, so the page items looked up below end in 1 as well.
  cParamHubStringDriver* otherName = otherNames->StringDriverForParam(cInputChannelBackend::NAME_BASE + 1);
  cParamHubUBYTEDriver* otherColour = otherNames->UBYTEDriverForParam(cInputChannelBackend::COLOUR_BASE + 1);
  cParamHubCCDriver* otherLevel = otherMixer->CCDriverForParam(cInputChannelBackend::MIXER_FADER_BASE + 1,
                                                               cInputChannelBackend::FADER_MIN,
                                                               cInputChannelBackend::FADER_MAX, true);
  // The colours object is created before the view and deleted after the block below has destroyed
  // the view, so that it exists for as long as any QML item does.
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    // The engine takes ownership of the image provider, so nothing here deletes it.
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    // Initial properties have to be set before setSource, which creates the root object with them.
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1400, 600);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    // Loading from a local file is complete when setSource returns, so the status can be checked
    // at once, and the first error is printed if the page did not load.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // Delegates hang below the list's content item, outside the QObject tree.
    auto item = [&](const QString& name) {
      return FindQuickItem(view.rootObject(), [&](QQuickItem* i) { return i->objectName() == name; });
    };
    // The list may rebuild its delegates, which destroys these items. Guarded pointers turn null
    // then, and the checks further down catch that before the items are used.
    QPointer<QQuickItem> nameField;
    QPointer<QQuickItem> fader;
    const bool shown = WaitFor([&] {
      nameField = item(QStringLiteral("channelName1"));
      fader = item(QStringLiteral("channelFader1"));
      // A filled name means that the unit's first values have reached the page. Typing before that
      // could be overwritten by the arriving name.
      return nameField && fader && !nameField->property("text").toString().isEmpty();
    });
    // The picture is saved before the assertion, so that a page that did not come up can still be
    // looked at.
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/inputs_page.png"));
    ASSERT_TRUE(shown);

    // Selecting everything first makes the typed text replace the old name instead of joining it,
    // and Return is what commits it.
    nameField->forceActiveFocus();
    QMetaObject::invokeMethod(nameField, "selectAll");
    for (char key : std::string("Choir")) QTest::keyClick(&view, key);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return otherName->value() == QStringLiteral("Choir"); })) << otherName->value().toStdString();
    // A lost connection takes the strip with it.
    ASSERT_TRUE(nameField && fader);

    // A click at three quarters of the fader's travel.
    const QPointF point = fader->mapToScene(QPointF(fader->width() * 0.75, fader->height() / 2));
    // Press and release are sent at the same point, so the fader has to jump to the clicked place
    // without any movement of the mouse.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, point.toPoint());
    // The bound lies well below three quarters of the travel. It leaves room for the slider's
    // margins while still excluding a fader that did not move up.
    EXPECT_TRUE(WaitFor([&] { return otherLevel->valueUWORD() > 0x6800; })) << otherLevel->valueUWORD();

    auto* strip = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(1));
    ASSERT_NE(strip, nullptr);
    // The colour index is kept so that the end of the block can wait for the default to come back
    // as well.
    auto* colourIndex = qobject_cast<cParamHubUBYTEDriver*>(strip->colourIndex());
    ASSERT_NE(colourIndex, nullptr);
    otherColour->setValue(4);
    otherName->setValue(QStringLiteral("Pulpit"));
    EXPECT_TRUE(WaitFor([&] { return nameField->property("text").toString() == QStringLiteral("Pulpit"); }));
    // The swatch is looked up by name after the change, and its colour is compared with the
    // palette entry that index 4 stands for on the page.
    QQuickItem* swatch = item(QStringLiteral("colourSwatch1"));
    ASSERT_NE(swatch, nullptr);
    EXPECT_TRUE(WaitFor([&] { return swatch->property("color").value<QColor>() == QColor(0, 99, 150); }));
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/inputs_page.png"));
    otherName->setValue(QStringLiteral("Input 2"));
    otherColour->setValue(0);
    // Waiting until the page shows the defaults means that they have passed through the unit, so
    // the next case finds the unit unchanged.
    EXPECT_TRUE(WaitFor([&] {
      return nameField->property("text").toString() == QStringLiteral("Input 2") && colourIndex->value() == 0;
    })) << nameField->property("text").toString().toStdString() << " " << int(colourIndex->value());
  }
  // The view ended with the block above, so nothing uses the colours any more.
  delete gThemeColours;
  gThemeColours = nullptr;
  sRegistryDeleteLater()(otherNames);
  sRegistryDeleteLater()(otherMixer);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The patch tables: the mirror fills at connection, a second client's re-patch shows as the
// input strip's source, and the PC's own re-patch reaches the unit and the second client.
TEST_F(StrovelConnectTest, PatchTablesFollowTheUnitAndAnotherClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  cChannelMapperManager* mapper = unit->mirror()->ChannelMapperManager();
  ASSERT_NE(mapper, nullptr);
  using T = cChannelMapperDiscovery;
  // By default local output 4 carries zone 4, both with index 3. Seeing that entry shows that the
  // unit's tables have replaced the empty ones the mirror starts with.
  EXPECT_TRUE(WaitFor([&] {
    const sAudioSource local = mapper->GetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 3);
    return local.mSourceType == AUDIO_SOURCE_ZONE_OUTPUT && local.mSourceNumber == 3;
  })) << "the unit's tables arrive with the links";
  auto* channel = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(2));
  ASSERT_NE(channel, nullptr);
  // Source numbers count from 0 and texts from 1, so analogue source 2 reads "Local Input 3".
  EXPECT_TRUE(WaitFor([&] { return channel->sourceString() == QStringLiteral("Local Input 3"); }))
      << channel->sourceString().toStdString();

  const QByteArray path = (sRightName + QStringLiteral("/Channel Mapper")).toLatin1();
  cChannelMapperManager* other = nullptr;
  {
    cSyscallLocker lock;
    // A mapper sizes its tables from the numbers of inputs, mixes and mic pres. The second client
    // takes them from the mirror so that both sides cover the same patch points.
    other = new cChannelMapperManager("Second Client Channel Mapper", path.constData(),
                                      {unit->mirror()->unitNumberOfInputs(), unit->mirror()->unitNumberOfMixes(),
                                       unit->mirror()->unitNumberOfMicPres()},
                                      nullptr);
  }
  // The second client has to hold the unit's table before it edits it; agreement on one entry
  // shows that the table has arrived.
  ASSERT_TRUE(WaitFor([&] {
    return other->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2) == mapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2);
  }));
  // Set up after both sides have settled, so that it counts the change made below and not the
  // first filling of the tables.
  QSignalSpy combined(mapper, &cChannelMapperManager::combinedChanged);
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.resize(1000, 600);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // The search climbs down the visual tree, since list delegates are not QObject children of the
    // page and findChild would miss them.
    std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* from) -> QQuickItem* {
      if (from->objectName() == QStringLiteral("inputSource2")) return from;
      for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    QQuickItem* source = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (source = search(view.rootObject())) != nullptr; }));
    EXPECT_EQ(source->property("text").toString(), QStringLiteral("Local Input 3"));
    // Analogue source 5 has to show as "Local Input 6". The change travels from the second client
    // through the unit to the mapper, the strip and the page.
    other->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2, AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 5));
    EXPECT_TRUE(WaitFor([&] { return source->property("text").toString() == QStringLiteral("Local Input 6"); }))
        << source->property("text").toString().toStdString();
    EXPECT_EQ(channel->sourceString(), QStringLiteral("Local Input 6"));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  // One re-patch by the other client gives exactly one combined signal, so views that refresh on
  // it do so once.
  EXPECT_TRUE(WaitFor([&] { return combined.count() == 1; }));

  // Two tables are changed in a row, an input's and an output's, to see that the PC sends each to
  // the unit.
  mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2, AudioSource(AUDIO_SOURCE_SERIAL_IO, 1));
  mapper->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 11, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 1));
  EXPECT_TRUE(WaitFor([&] {
    return other->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2) == AudioSource(AUDIO_SOURCE_SERIAL_IO, 1) &&
           other->GetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 11) == AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 1);
  })) << "the unit stores the PC's tables and sends them on";
  // Serial source 1 is the second playback channel: the number is raised by one here as well.
  EXPECT_TRUE(WaitFor([&] { return channel->sourceString() == QStringLiteral("Playback 2"); }))
      << channel->sourceString().toStdString();
  // The whole input table is compared, so that a re-patch of one entry that disturbed a neighbour
  // would show.
  for (int i = 0; i < unit->mirror()->unitNumberOfInputs(); ++i)
    EXPECT_EQ(other->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, UWORD(i)),
              mapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, UWORD(i)))
        << i;

  // Back to the unit's defaults for the other tests of this suite.
  mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 2, AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 2));
  // Waiting for the last of the two resets suffices for the later cases, as both were sent one
  // after the other by the same mapper.
  mapper->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 11, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 11));
  EXPECT_TRUE(WaitFor([&] {
    return other->GetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 11) == AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 11);
  }));
  sRegistryDeleteLater()(other);

  // Names of sources and sockets; a patch point without an output socket takes its source's.
  const int mixes = unit->mirror()->unitNumberOfMixes();
  // The crossover number packs two values: 1 * 256 + 0 is zone index 1, way index 0, and reads
  // "Zone 2, X1". For the monitor source, 0 is left and 3 still reads as right. A zone one past
  // the last mix is named by its number all the same.
  const struct {
    int type;
    int number;
    QString text;
  } sources[] = {{11, 0, QStringLiteral("Monitor Out L")},
                 {11, 3, QStringLiteral("Monitor Out R")},
                 {15, 0, QStringLiteral("Source Type 15")},
                 {16, 4, QStringLiteral("Source Type 16")},
                 {9, mixes, QStringLiteral("Zone %1").arg(mixes + 1)},
                 {10, 1 * 256 + 0, QStringLiteral("Zone 2, X1")},
                 {5, 7, QStringLiteral("SigGen 8")},
                 {1, 0, QStringLiteral("No Source")}};
  for (const auto& c : sources)
    EXPECT_EQ(cSocketHubs::SourceName(unit->mirror(), AudioSource(eAudioSourceType(c.type), UWORD(c.number))), c.text) << c.type;
  // The I/O port's fourth input has a socket name of its own, which the comparisons below use as
  // the reference.
  const sAudioSource ioPortInput = AudioSource(AUDIO_SOURCE_PORT_B, 3);
  ASSERT_NE(unit->mirror()->Sockets()->InputSocketNameDriver(ioPortInput), nullptr);
  // This patch type has no output socket, so the name comes from the source. A local output has
  // one, and there the output's own name is used and the source is ignored.
  EXPECT_EQ(unit->mirror()->Sockets()->SocketNameDriver(T::PATCH_IMX6_CHANNEL, 0, ioPortInput), unit->mirror()->Sockets()->InputSocketNameDriver(ioPortInput));
  EXPECT_EQ(unit->mirror()->Sockets()->SocketNameDriver(T::PATCH_LOCAL_OUTPUT, 2, ioPortInput), unit->mirror()->Sockets()->OutputSocketNameDriver(4, 2));
  // The unit has 12 mic pres with indexes 0 to 11, so analogue source 12 has no socket and no name
  // driver.
  EXPECT_EQ(unit->mirror()->Sockets()->InputSocketNameDriver(AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 12)), nullptr);
  EXPECT_EQ(unit->mirror()->Sockets()->OutputPolarityDriver(T::PATCH_IMX6_CHANNEL, 0), nullptr);
  cParamHubBoolDriver* polarity = unit->mirror()->Sockets()->OutputPolarityDriver(T::PATCH_IO_PORT_OUTPUT, 5);
  ASSERT_NE(polarity, nullptr);
  const QByteArray polarityPath = (sRightName + QStringLiteral("/Output Socket Polarity")).toLatin1();
  cParamHub* otherPolarity = nullptr;
  {
    cSyscallLocker lock;
    otherPolarity = new cParamHub("Second Client Polarity", polarityPath.constData(), 268);
  }
  // The polarity switches of the I/O port outputs start at parameter 4236 in this object, so 4236
  // + 5 is the sixth output, the same one the PC's driver stands for.
  cParamHubBoolDriver* otherInverted = otherPolarity->BoolDriverForParam(4236 + 5);
  // Both must show the unit's state before it is inverted; otherwise the first value still on its
  // way could look like the change.
  ASSERT_TRUE(WaitFor([&] { return otherInverted->value() == polarity->value(); }));
  const bool was = polarity->value();
  polarity->setValue(!was);
  EXPECT_TRUE(WaitFor([&] { return otherInverted->value() == !was; }));
  // Inverting and putting back tests both directions of the switch and leaves the shared unit
  // unchanged.
  polarity->setValue(was);
  EXPECT_TRUE(WaitFor([&] { return otherInverted->value() == was; }));
  sRegistryDeleteLater()(otherPolarity);

  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The assign switches and crosspoint control groups: a change made on one client reaches
// the unit's mixers and a second client's assigns hub, and back.
TEST_F(StrovelConnectTest, AssignsAndCrosspointGroupsFollowTheUnitAndAnotherClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  cAssignsHub* hub = unit->mirror()->AssignsHub();
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->NumberOfInputs(), 32);
  EXPECT_EQ(hub->NumberOfExpanderReturns(), 12);
  // Builds a full list of group flags from the few that are set: flags({7}) has GROUPS entries
  // with only entry 7 true, and flags({}) means no group at all.
  auto flags = [](std::initializer_list<int> groups) {
    QList<bool> list;
    for (int g = 0; g < cAssignsHub::GROUPS; ++g) list.append(false);
    for (int g : groups) list[g] = true;
    return list;
  };

  const QByteArray mixer = (sRightName + QStringLiteral("/Mixer")).toLatin1();
  const QByteArray mixMixer = (sRightName + QStringLiteral("/Mix Mixer")).toLatin1();
  const QByteArray returns = (sRightName + QStringLiteral("/Expander Return Mixer")).toLatin1();
  // The assigns live in three mixer objects of the unit, and the hub is built on one parameter hub
  // for each, in the order inputs, mixes, expander returns.
  cParamHub* otherHubs[3] = {};
  cAssignsHub* other = nullptr;
  {
    cSyscallLocker lock;
    otherHubs[0] = new cParamHub("Second Client Mixer", mixer.constData(), 33505);
    otherHubs[1] = new cParamHub("Second Client Mix Mixer", mixMixer.constData(), 20544);
    otherHubs[2] = new cParamHub("Second Client Returns", returns.constData(), 10240);
    // The sizes must match the unit: 32 inputs and 12 expander returns, as the PC's own hub has
    // just confirmed above.
    other = new cAssignsHub("Second Client Assigns Hub", mixer.constData(), {32, 32, 12},
                            {otherHubs[0], otherHubs[1], otherHubs[2]});
  }

  // Adds the crosspoint of input 4 and zone 6 to a single group. The second client compares the
  // whole set, so a group set by mistake would fail the test too.
  hub->SetCrosspointGroup(3, 5, 7, true);
  EXPECT_TRUE(WaitFor([&] { return other->CrosspointGroups(3, 5) == flags({7}); }));
  // This call replaces the set and does not add to it: group 7 from above must be gone and groups
  // 1 and 30 must remain.
  other->SetCrosspointGroups(3, 5, flags({1, 30}));
  EXPECT_TRUE(WaitFor([&] { return hub->CrosspointGroups(3, 5) == flags({1, 30}); }));
  // A group of -1 asks whether the crosspoint is in any group.
  EXPECT_TRUE(hub->CrosspointInGroup(3, 5, -1));

  hub->SetInputToZone(2, 4, true);
  EXPECT_TRUE(WaitFor([&] { return other->InputToZone(2, 4); }));
  // The calls alternate between the two hubs, so that each kind of assign crosses the unit and
  // both directions are covered.
  other->SetExpanderToZone(5, 0, true);
  EXPECT_TRUE(WaitFor([&] { return hub->ExpanderToZone(5, 0); }));
  other->SetInputToGroup(6, 31, true);
  EXPECT_TRUE(WaitFor([&] { return hub->InputToGroup(6, 31); }));

  // The unit is shared by the tests: leave it as found.
  hub->SetCrosspointGroups(3, 5, flags({}));
  hub->SetInputToZone(2, 4, false);
  hub->SetExpanderToZone(5, 0, false);
  hub->SetInputToGroup(6, 31, false);
  // Cleared through the PC's hub and waited for on the other one, so the unit itself has taken the
  // values before the case ends.
  EXPECT_TRUE(WaitFor([&] {
    return !other->CrosspointInGroup(3, 5, -1) && !other->InputToZone(2, 4) && !other->ExpanderToZone(5, 0) &&
           !other->InputToGroup(6, 31);
  }));
  // The assigns hub was built on the three parameter hubs, so it is handed over for deletion
  // before them.
  sRegistryDeleteLater()(other);
  for (cParamHub* h : otherHubs) sRegistryDeleteLater()(h);

  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

TEST_F(StrovelConnectTest, WrongCredentialsAreRefused) {
  struct sCase {
    const char* user;
    const char* password;
  };
  // The second case differs from the Admin in one letter's case and is refused, so user names are
  // compared exactly. The third has an empty password.
  for (const sCase& c : {sCase{"Admin", "wrong"}, sCase{"admin", ADMIN_PASSWORD}, sCase{"User 2", ""}}) {
    SCOPED_TRACE(c.user);
    // Each round waits for one dialog, and one left from the round before would end that wait at
    // once.
    mDialogs->clear();
    mStrovel->unitList()->connectToUnit(sLeftName, QString::fromLatin1(c.user), QString::fromLatin1(c.password));
    ASSERT_TRUE(WaitDialog());
    EXPECT_EQ(Dialogs().value(0), QStringLiteral("Unable to connect to %1\n(Invalid user name or password)").arg(sLeftName));
    EXPECT_TRUE(mDialogs->at(0).at(1).toBool());
    // The refused manager leaves the list by itself; the next round would otherwise start with two
    // units.
    ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
    EXPECT_FALSE(mStrovel->unitList()->connectedToUnit());
  }
  // Only a completed login makes a unit a recent one, so three refusals leave no trace in the
  // list.
  EXPECT_FALSE(mStrovel->recent()->lastConnectedUnits().contains(sLeftName));
}

TEST_F(StrovelConnectTest, AnUnlockedKeyringLearnsGoodLoginsAndServesThem) {
  cTraceCapture trace;
  cKeyring* keyring = mStrovel->keyring();
  // Configuring sets the master password and leaves the keyring unlocked, which is the state in
  // which it learns logins.
  keyring->configure(QStringLiteral("master"));
  // The keyring stores the hash, so the expected value is computed with the same function the
  // login uses.
  const ULONG hash = cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD));
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  ULONG stored = 0;
  // Filed under the unit's name and the user's name together, which is why the lookup needs both.
  ASSERT_TRUE(keyring->GetUnitUserHashedPassword(sRightName, QStringLiteral("Admin"), stored));
  EXPECT_EQ(stored, hash);
  // The event log holds entries of earlier cases on this shared unit. The count from before is
  // kept, and the wait below looks for an increase and not for a fixed number.
  const int drops0 = sRight->EventLogCount("Disconnected (VIDur)");
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return sRight->EventLogCount("Disconnected (VIDur)") > drops0; }));  // the unit dropped the old connection

  // The unit manager asks for the login when the keyring has none, else connects with it.
  QSignalSpy loginDialogs(mStrovel, &cStrovel::showUserLoginDialogSignal);
  // The manager is made by hand to call the keyring login directly, with a user for whom nothing
  // was stored.
  auto* unit = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), sRightName, QStringLiteral("User 2"), 0);
  mStrovel->unitList()->AddUnitManager(unit, true);
  unit->connectToUnitWithKeyring();
  // Checked without a wait: the request for a login comes out within the call itself, before any
  // connection attempt.
  ASSERT_EQ(loginDialogs.count(), 1);
  EXPECT_EQ(loginDialogs.at(0).at(0).toString(), sRightName);
  EXPECT_EQ(loginDialogs.at(0).at(1).toString(), QStringLiteral("User 2"));
  EXPECT_FALSE(unit->connectingToUnit());
  mStrovel->unitList()->disconnectFromUnits();  // nothing was connected
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  // The login stored at the start is enough here: no password is passed.
  mStrovel->unitList()->connectToUnitWithKeyring(sRightName, QStringLiteral("Admin"));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  const int drops2 = sRight->EventLogCount("Disconnected (VIDur)");
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return sRight->EventLogCount("Disconnected (VIDur)") > drops2; }));  // the unit dropped the old connection

  // A stored login the unit refuses says where it came from; a locked keyring learns nothing.
  keyring->setUnitUserHashedPassword(sLeftName, QStringLiteral("Admin"), hash ^ 1u);
  // Flipping the lowest bit gives a hash that is surely wrong while every other bit stays as it
  // was.
  mDialogs->clear();
  mStrovel->unitList()->connectToUnitWithKeyring(sLeftName, QStringLiteral("Admin"));
  ASSERT_TRUE(WaitDialog());
  EXPECT_EQ(Dialogs().value(0),
            QStringLiteral("Unable to connect to %1\n(Invalid user name or password)"
                           "\n\nNOTE: Credentials were from Keyring - consider updating your Keyring content")
                .arg(sLeftName));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  // The connection below uses the right password while the keyring is locked. If it learned
  // anything then, the wrong hash stored above would be replaced.
  ASSERT_TRUE(keyring->lock());
  mStrovel->unitList()->connectToUnit(sLeftName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(keyring->unlock(QStringLiteral("master")));
  ASSERT_TRUE(keyring->GetUnitUserHashedPassword(sLeftName, QStringLiteral("Admin"), stored));
  // Still the damaged hash, so the good login made while the keyring was locked was not stored.
  EXPECT_EQ(stored, hash ^ 1u);

  const std::string value = std::to_string(hash);
  // The check covers the whole case, including the refused login and the unlocking: neither the
  // hash nor the master password may appear in any line.
  for (const std::string& line : trace.Lines()) {
    EXPECT_EQ(line.find(value), std::string::npos) << line;
    EXPECT_EQ(line.find("master"), std::string::npos) << line;
  }
}

// A unit reached by its address is a recent unit by that address, kept in the recent
// units' file and listed among the recent units while it announces itself; the keyring
// learns the login under the unit's own name.
TEST_F(StrovelConnectTest, ConnectsByAddressAndKeepsTheAddress) {
  // The ZMX-64 runs at host 2. Connecting by address leaves its name unknown until the unit has
  // reported it.
  const QString address = nTestAddresses::Host(2);
  cKeyring* keyring = mStrovel->keyring();
  keyring->configure(QStringLiteral("master"));
  mStrovel->unitList()->connectToUnit(address, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  EXPECT_EQ(unit->unitName(), sLeftName);
  // Two names are kept: what the unit calls itself and what the user typed. Reconnecting uses the
  // second one.
  EXPECT_EQ(unit->connectedUnitNameOrAddress(), address);
  EXPECT_EQ(unit->unitType(), 1);
  EXPECT_EQ(unit->mirror()->unitNumberOfInputs(), 64);
  EXPECT_EQ(mStrovel->recent()->lastConnectedUnits(), QStringList{address});
  EXPECT_EQ(cRecentLists(nullptr).lastConnectedUnits(), QStringList{address});  // read again from its file

  cFoundUnits* found = mStrovel->unitList()->found();
  // A recent unit is listed either as available or as unavailable, depending on whether it is
  // being announced. The shared unit is announcing, so it has to be in the first list.
  EXPECT_FALSE(found->unavailableRecentUnits().contains(address));
  cAvailableUnit* recent = nullptr;
  // The entry is found by its address, since the list may also hold units of other programs on
  // this host.
  for (cAvailableUnit* item : found->availableRecentUnits()->toList())
    if (item->address() == address) recent = item;
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->unitName(), sLeftName);
  EXPECT_EQ(recent->connectName(), address);

  ULONG stored = 0;
  EXPECT_TRUE(keyring->GetUnitUserHashedPassword(sLeftName, QStringLiteral("Admin"), stored));
  // The typed address must not become a second entry. Otherwise a changed login would have to be
  // updated in two places.
  EXPECT_FALSE(keyring->GetUnitUserHashedPassword(address, QStringLiteral("Admin"), stored));
}

// Two units of one name: the connect page lists each with its address, a click puts the
// address in the unit field, and Connect reaches that unit; the address becomes a recent
// unit.
TEST_F(StrovelConnectTest, TwoUnitsOfOneNameAreToldApartByTheirAddresses) {
  const QString name = UniqueName("T");
  // Two programs announce the same name from hosts 51 and 52, so the name alone cannot tell them
  // apart.
  nConnectedPC::cSimulatedUnit first(nConnectedPC::ZMX_32, name, 51);
  nConnectedPC::cSimulatedUnit second(nConnectedPC::ZMX_32, name, 52);
  ASSERT_TRUE(first.WaitBooted()) << first.Output().constData();
  ASSERT_TRUE(second.WaitBooted()) << second.Output().constData();
  // Collects the entries again on every call, as the list is refreshed with each announcement and
  // pointers from an earlier look may be gone.
  auto namesakes = [&] {
    QList<cAvailableUnit*> items;
    for (cAvailableUnit* item : mStrovel->unitList()->found()->availableUnitsForConnection()->toList())
      if (item->unitName() == name) items.append(item);
    return items;
  };
  ASSERT_TRUE(WaitFor([&] { return namesakes().size() == 2; }, 60000)) << FoundNames().toStdString();
  // For a name that is used once the connect name is the name; here it has to be the address, or a
  // connection could reach the wrong unit.
  for (cAvailableUnit* item : namesakes()) EXPECT_EQ(item->connectName(), item->address());

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitConnect.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // The row of the unit at address in a list of the page, brought into view: units of
    // other test programs may be listed too.
    auto shownRow = [&](const QString& listName, const QString& address) {
      // Looks only at rows that exist at the moment; a list view creates delegates for the part in
      // sight, so a row further down is not found here.
      QQuickItem* list = FindQuickItem(view, listName);
      return list == nullptr ? nullptr : FindQuickItem(list, [&](QQuickItem* item) {
        // The name and the address are both tested, since the lists may show units of other
        // programs.
        return item->property("unitName").toString() == name &&
               item->property("text").toString().endsWith(QStringLiteral(" at ") + address);
      });
    };
    auto row = [&](const QString& listName, QQmlObjectListModel<cAvailableUnit>* model, const QString& address) {
      int index = -1;
      // The model knows every entry even when its row is out of sight, so the index is taken from
      // there and used to scroll.
      for (int i = 0; i < model->count(); ++i)
        if (model->at(i)->unitName() == name && model->at(i)->address() == address) index = i;
      QQuickItem* list = FindQuickItem(view, listName);
      // The cast gives both return statements the same type, which a lambda without a declared
      // return type needs.
      if (index < 0 || list == nullptr) return static_cast<QQuickItem*>(nullptr);
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4 /* Contain */));
      QQuickItem* shown = nullptr;
      // After scrolling, the view creates the delegate a little later, so the row is waited for.
      WaitFor([&] { return (shown = shownRow(listName, address)) != nullptr; });
      return shown;
    };
    cFoundUnits* found = mStrovel->unitList()->found();
    const QString firstAddress = nTestAddresses::Host(51);
    const QString secondAddress = nTestAddresses::Host(52);
    ASSERT_NE(row(QStringLiteral("foundUnitsView"), found->availableUnitsExcludingRecent(), firstAddress), nullptr);
    QQuickItem* secondRow = row(QStringLiteral("foundUnitsView"), found->availableUnitsExcludingRecent(), secondAddress);
    ASSERT_NE(secondRow, nullptr);
    EXPECT_TRUE(secondRow->property("text").toString().startsWith(name + QStringLiteral(" (ZMX-32  V1.61")));
    // The row is found anew on every look, because an announcement arriving now refreshes the list
    // and replaces its delegates.
    ClickQuickItem(view, [&] { return shownRow(QStringLiteral("foundUnitsView"), secondAddress); });
    QQuickItem* field = FindQuickItem(view, QStringLiteral("addressField"));
    ASSERT_NE(field, nullptr);
    // The row's click has filled the field with the address and not with the shared name, so
    // Connect can tell the two units apart.
    EXPECT_EQ(field->property("text").toString(), secondAddress);
    FindQuickItem(view, QStringLiteral("passwordField"))->setProperty("text", QString::fromLatin1(ADMIN_PASSWORD));
    ClickQuickItem(view, FindQuickItem(view, QStringLiteral("connectButton")));
    ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(mStrovel->unitList()->mainUnit()->connectedUnitNameOrAddress(), secondAddress);
    // Which unit was reached is read from the units' own event logs, because the PC shows the same
    // name for both.
    EXPECT_TRUE(WaitFor([&] { return second.EventLogCount("Connection made from") > 0; }));
    EXPECT_EQ(first.EventLogCount("Connection made from"), 0);

    // The recent units hold the address: the second unit is listed there, the first is not.
    EXPECT_EQ(mStrovel->recent()->lastConnectedUnits(), QStringList{secondAddress});
    EXPECT_NE(row(QStringLiteral("recentUnitsView"), found->availableRecentUnits(), secondAddress), nullptr);
    // One entry although two units bear the name: recent units are matched by the stored address
    // here.
    EXPECT_EQ(found->availableRecentUnits()->count(), 1);
    EXPECT_NE(row(QStringLiteral("foundUnitsView"), found->availableUnitsExcludingRecent(), firstAddress), nullptr);
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/connect_page_namesakes.png"));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

TEST_F(StrovelConnectTest, AnAddressWithoutAUnitTimesOut) {
  QElapsedTimer timer;
  timer.start();
  // Host 9 belongs to the test network but no unit runs there, so the attempt ends at the limit
  // for connecting.
  mStrovel->unitList()->connectToUnit(nTestAddresses::Host(9), QStringLiteral("Admin"), QString());
  EXPECT_TRUE(mStrovel->unitList()->connectingToUnit());
  // The wait is longer than the limit under test, and the check below it makes sure that the
  // dialog did not come too early.
  ASSERT_TRUE(WaitDialog(1, 15000));
  EXPECT_GE(timer.elapsed(), 2000);  // the time limit, not the refusal
  EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("Unable to connect to %1 (Timed out)").arg(nTestAddresses::Host(9))});
  EXPECT_EQ(mStrovel->unitList()->units()->count(), 0);
}

TEST_F(StrovelConnectTest, AUnitThatGoesAwayIsReported) {
  const QString name = UniqueName("D");
  // A unit of its own, since it is killed below and a shared one would be lost for the other
  // cases.
  nConnectedPC::cSimulatedUnit doomed(nConnectedPC::ZMX_64, name, 5);
  ASSERT_TRUE(doomed.WaitBooted()) << doomed.Output().constData();
  ASSERT_TRUE(WaitFor([&] { return Listed(name); }));
  mStrovel->unitList()->connectToUnit(name, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected());
  // The process is killed outright and has no chance to close the connection in an orderly way or
  // to say goodbye.
  doomed.Process().Kill();
  ASSERT_TRUE(WaitDialog());
  const QString text = Dialogs().value(0);
  // Two texts are accepted, because the PC may notice the end of the connection in more than one
  // way.
  EXPECT_TRUE(text == QStringLiteral("Unexpected disconnection from %1").arg(name) ||
              text == QStringLiteral("Lost connection to %1").arg(name))
      << text.toStdString();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

TEST_F(StrovelConnectTest, AHardwareFailureIsReportedWithItsText) {
  const QString name = UniqueName("F");
  // The unit still boots and announces itself with the simulated failure, so the PC can find it
  // and gets the failure as an answer to its connection attempt.
  nConnectedPC::cSimulatedUnit failing(nConnectedPC::ZMX_64, name, 3, {"--simulate-hw-failure", "2"});
  ASSERT_TRUE(failing.WaitBooted()) << failing.Output().constData();
  ASSERT_TRUE(WaitFor([&] { return Listed(name); }));
  mStrovel->unitList()->connectToUnit(name, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitDialog(1, 60000));
  EXPECT_EQ(Dialogs().value(0),
            QStringLiteral("Error connecting to %1...\nHardware failure: Failed to program Mixer FPGA").arg(name));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

}  // namespace

// --- Offline units

namespace {

QString ProjectLocation() { return nStrovelTest::Home() + QStringLiteral("/projects"); }

// Signal 0 is not delivered; the call only tests whether the process exists. A pid of 0 or less
// counts as not gone, as kill would address a whole process group with it.
bool ProcessGone(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0; }

}  // namespace

TEST_F(StrovelConnectTest, InProcessOfflineUnitsRunOneAtATimeAndMoveTheTypeLock) {
  cTraceCapture trace;
  // Starts the 32-channel unit inside this process, without a child program or a login by hand.
  mStrovel->projects()->runOfflineBrindel();
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  EXPECT_EQ(unit->unitName(), QStringLiteral("Offline ZMX-32"));
  EXPECT_EQ(unit->uniqueId(), 0);
  EXPECT_EQ(unit->connectedUserName(), QStringLiteral("Admin"));
  EXPECT_TRUE(unit->isConnectedOffline());
  EXPECT_TRUE(mStrovel->unitList()->AnyUnitConnectedOffline());
  EXPECT_EQ(unit->connectionStatusString(), QStringLiteral("Connected to Offline"));
  EXPECT_EQ(unit->mirror()->unitNumberOfInputs(), 32);
  EXPECT_EQ(mStrovel->texts()->UnitLocationText(unit), QStringLiteral("(Simulated)"));
  EXPECT_TRUE(trace.Contains("Running Offline... 2"));
  EXPECT_TRUE(trace.Contains("Connecting to Offline ZMX-32..."));
  // An offline unit is not on the network, so it must not be offered as a recent unit.
  EXPECT_FALSE(mStrovel->recent()->lastConnectedUnits().contains(QStringLiteral("Offline ZMX-32")));

  // While it is connected no other offline unit starts.
  mStrovel->projects()->runOfflineQuendle();
  ASSERT_EQ(mStrovel->unitList()->units()->count(), 1);
  EXPECT_EQ(mStrovel->unitList()->units()->at(0), unit);

  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  EXPECT_TRUE(trace.Contains("Disconnecting from in-app Offline unit"));
  EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QLatin1Char('|')).toStdString();

  // The 32-channel lock stays held until another type runs.
  QSharedMemory probe32(QStringLiteral("ZMX32OfflineRunning"));
  // Attaching works only while the segment exists, so a successful attach shows that the type's
  // lock is held although the unit has been disconnected.
  EXPECT_TRUE(probe32.attach(QSharedMemory::ReadOnly));
  // The probe lets go at once, because its own attachment would keep the segment alive and the
  // later check would find the lock still held.
  probe32.detach();
  mStrovel->projects()->runOfflineQuendle();
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(mStrovel->unitList()->mainUnit()->mirror()->unitNumberOfInputs(), 16);
  // The lock moved when the 16-channel unit started: the old segment is gone and the new one
  // exists.
  EXPECT_FALSE(probe32.attach(QSharedMemory::ReadOnly));
  QSharedMemory probe16(QStringLiteral("ZMX16OfflineRunning"));
  EXPECT_TRUE(probe16.attach(QSharedMemory::ReadOnly));
  probe16.detach();
  // The recent lists now live in the 16-channel unit's folder.
  EXPECT_TRUE(cFileLocations::RecentUnitsFilePath().contains(QStringLiteral("/Unit16/")))
      << qPrintable(cFileLocations::RecentUnitsFilePath());
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  // The unit type decides which folder the program's files live in and outlasts the case, so it is
  // set back for the tests that follow.
  cFileLocations::SetUnitType(ZMX_64_VOSKER);
}

TEST_F(StrovelConnectTest, ProjectUnitRunsAsAnOfflineChildInItsProjectFolder) {
  // Without a program set here the runner would not start the real application as its child.
  // TearDown clears the setting again.
  cOfflineRunner::SetProgram(nStrovelTest::StrovelProgram());
  // The sanitized child may take longer than five seconds to report its port on a busy host.
  cOfflineRunner::SetStartPolls(2400);
  QDir().mkpath(ProjectLocation());
  mStrovel->projects()->newProject(ProjectLocation(), QStringLiteral("Show"));
  // Offline children announce their names: another run's child must not be taken for this one.
  const QString name = UniqueName("Desk ");
  mStrovel->projects()->addUnitToProject(name, 2);
  cUnitManager* unit = mStrovel->unitList()->FindUnitManagerByName(name);
  // The first unit of the project gets the folder numbered 0 below the project's "Offline" folder,
  // and that folder's path is also what the lock is derived from.
  const QString folder = ProjectLocation() + QStringLiteral("/Show/Offline/0");
  ASSERT_EQ(unit->offline()->DataFolder(), folder);

  // Another holder of the folder: nothing starts.
  QSharedMemory holder;
  // The test plays a second program that already uses the folder, by holding the same lock the
  // runner would take.
  ASSERT_TRUE(cOfflineUnit::TryHoldLock(holder, cOfflineRunner::LockKey(folder)));
  unit->offline()->connectToOffline();
  EXPECT_EQ(Dialogs(), QStringList{QStringLiteral("Offline unit for '%1' already in use").arg(name)});
  EXPECT_EQ(unit->offline()->Process(), nullptr);
  // The refusal must also clear the busy state, or the unit could not be started again later.
  EXPECT_FALSE(unit->isBusy());
  // Released before the real start below, which needs this very lock.
  holder.detach();
  mDialogs->clear();

  // Connecting the project starts the unit that is not on the network as a child.
  mStrovel->projects()->projectUnitsConnect();
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  ASSERT_NE(unit->offline()->Process(), nullptr);
  // The process object goes with the disconnection, so its number is remembered for the check that
  // follows.
  const qint64 pid = unit->offline()->Process()->processId();
  EXPECT_TRUE(unit->isConnectedOffline());
  EXPECT_EQ(unit->connectionStatusString(), QStringLiteral("Connected to Offline"));
  EXPECT_EQ(unit->mirror()->unitNumberOfInputs(), 32);
  EXPECT_TRUE(WaitFor([&] { return !mStrovel->projects()->projectAutoConnecting(); }));
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/PersistentData/ntp.conf")));
  EXPECT_TRUE(unit->offline()->hasOfflineUnitData());
  // The lock can no longer be taken from here, so the running child side holds the folder.
  EXPECT_FALSE(cOfflineUnit::TryHoldLock(holder, cOfflineRunner::LockKey(folder)));

  // Disconnecting the project stops the child and lets go of its folder.
  mStrovel->projects()->projectUnitsDisconnect();
  // Both conditions are needed: the connection may be gone before the child has ended, and the
  // folder stays locked until then.
  ASSERT_TRUE(WaitFor([&] { return !unit->connectedToUnit() && ProcessGone(pid); }));
  ASSERT_TRUE(WaitFor([&] { return !mStrovel->isBusy(); }));
  // A project keeps its units in the list when they are disconnected, unlike a unit that was
  // connected by hand.
  EXPECT_EQ(mStrovel->unitList()->units()->count(), 1);
  EXPECT_TRUE(cOfflineUnit::TryHoldLock(holder, cOfflineRunner::LockKey(folder)));
  holder.detach();
  EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QLatin1Char('|')).toStdString();

  // A child whose client drops leaves its event loop and ends normally.
  unit->offline()->connectToOffline();
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  // A guarded pointer, because the unit may let go of its process object while the test still
  // watches it.
  QPointer<QProcess> child = unit->offline()->Process();
  ASSERT_FALSE(child.isNull());
  // As when the GUI process dies: this side does not stop the child itself.
  QObject::disconnect(cNetworkConnection::Instance(), nullptr, unit, nullptr);
  cNetworkConnection::Instance()->DisconnectFromHost(name.toStdString());
  ASSERT_TRUE(WaitFor([&] { return child->state() == QProcess::NotRunning; }));
  // A normal exit with code 0 shows that the child left its event loop by itself; a killed child
  // would report a crash.
  EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child->exitCode(), 0);
  mStrovel->projects()->closeProject();
  cOfflineRunner::SetProgram(QString());
}

TEST_F(StrovelConnectTest, OfflineChildFailuresAreShownAndTheChildIsStopped) {
  QTemporaryDir scripts;
  QDir().mkpath(ProjectLocation());
  mStrovel->projects()->newProject(ProjectLocation(), QStringLiteral("Show"));
  mStrovel->projects()->addUnitToProject(QStringLiteral("Desk"), 3);
  cUnitManager* unit = mStrovel->unitList()->FindUnitManagerByName(QStringLiteral("Desk"));
  // Shell scripts stand in for the child and print the lines a real one reports with. Ports 0 and
  // 70000 lie outside 1 to 65535, and spaces round a line are trimmed before it is quoted. "exit
  // 3" ends without any report, and the last script reports nothing until the time limit.
  const struct {
    const char* body;
    QString message;
  } cases[] = {
      {"echo '[OFFLINE INIT] Path x'; echo '[OFFLINE PORT]0'; sleep 30",
       QStringLiteral("Error starting offline unit\nFailed to parse Port: [OFFLINE PORT]0")},
      {"echo '[OFFLINE PORT] 70000 '; sleep 30",
       QStringLiteral("Error starting offline unit\nFailed to parse Port: [OFFLINE PORT] 70000")},
      {"echo ' [OFFLINE FAILED]Invalid path /x '; sleep 30",
       QStringLiteral("Error starting offline unit\nInvalid path /x")},
      {"exit 3", QStringLiteral("Unable to start offline unit")},
      {"echo starting; sleep 30", QStringLiteral("Timed out waiting for offline unit")},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // A new file per case, so that a script still being run is not overwritten.
    const QString script = scripts.filePath(QStringLiteral("child%1.sh").arg(index++));
    ASSERT_TRUE(WriteFile(script, QByteArray("#!/bin/sh\n") + c.body + "\n"));
    // The file needs the execute right, since it is started as a program and not passed to a
    // shell.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    cOfflineRunner::SetProgram(script);
    mDialogs->clear();
    unit->offline()->connectToOffline();
    ASSERT_NE(unit->offline()->Process(), nullptr);
    // The number may be 0 when the script has ended already, as with "exit 3"; the last check of
    // the round allows for that.
    const qint64 pid = unit->offline()->Process()->processId();
    EXPECT_TRUE(unit->isBusy());
    // The scripts that sleep do so for 30 seconds and this wait ends after 20, so a child that is
    // gone afterwards was stopped by the runner and did not run out.
    ASSERT_TRUE(WaitDialog(1, 20000));
    EXPECT_EQ(Dialogs(), QStringList{c.message});
    EXPECT_EQ(unit->offline()->Process(), nullptr);
    // Each failure has to leave the unit free again, since the next round starts the same unit
    // with another script.
    EXPECT_FALSE(unit->isBusy());
    EXPECT_FALSE(unit->connectedToUnit());
    EXPECT_TRUE(pid == 0 || ProcessGone(pid)) << "the child does not keep its folder";
  }
  cOfflineRunner::SetProgram(QString());
}

// The unit page: the offline buttons run an in-process unit shown as connected offline,
// and a project lists its units.
TEST_F(StrovelConnectTest, UnitPageRunsOfflineUnitsAndShowsTheProject) {
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 900);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // A recursive lambda needs a declared std::function type, as it refers to itself.
    std::function<QQuickItem*(QQuickItem*, const std::function<bool(QQuickItem*)>&)> search =
        [&](QQuickItem* from, const std::function<bool(QQuickItem*)>& match) -> QQuickItem* {
      if (match(from)) return from;
      for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = search(child, match)) return found;
      return nullptr;
    };
    auto named = [&](const QString& name) {
      return search(view.rootObject(), [&](QQuickItem* item) { return item->objectName() == name; });
    };
    // Counts an item only when it is visible and its text is exactly the one asked for, so a
    // hidden status line with the same text does not count.
    auto showing = [&](const QString& text) {
      return search(view.rootObject(), [&](QQuickItem* item) {
               return item->isVisible() && item->property("text").toString() == text;
             }) != nullptr;
    };

    QQuickItem* button = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (button = named(QStringLiteral("runOfflineZMX-16"))) != nullptr; }));
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Run Offline ZMX-16"));
    EXPECT_TRUE(showing(QStringLiteral("No unit connected")));
    // The signal is raised directly and not by a mouse click, so the test does not depend on where
    // the button lies on the page.
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(WaitFor([&] { return showing(QStringLiteral("Connected to Offline")); }));
    EXPECT_TRUE(showing(mStrovel->unitList()->mainUnit()->unitName()));
    EXPECT_FALSE(showing(QStringLiteral("No unit connected")));
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/offline_unit_page.png"));
    mStrovel->unitList()->disconnectFromUnits();
    ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
    // Running the 16-channel unit changed the type and with it the folders; this sets them back
    // before the project part starts.
    cFileLocations::SetUnitType(ZMX_64_VOSKER);

    QDir().mkpath(ProjectLocation());
    mStrovel->projects()->newProject(ProjectLocation(), QStringLiteral("Show"));
    mStrovel->projects()->addUnitToProject(QStringLiteral("Stage Left"), 2);
    EXPECT_TRUE(WaitFor([&] { return showing(QStringLiteral("Stage Left")) && showing(QStringLiteral("Not Connected")); }));
    // No offline unit runs in this process while a project is open.
    EXPECT_TRUE(WaitFor([&] { return named(QStringLiteral("runOfflineZMX-16")) == nullptr; }));
    // With a project open the call does nothing. The one unit counted is the project's own, which
    // stays in the list unconnected.
    mStrovel->projects()->runOfflineQuendle();
    EXPECT_EQ(mStrovel->unitList()->units()->count(), 1);
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/project_page.png"));
    QQuickItem* close = named(QStringLiteral("closeProjectButton"));
    ASSERT_NE(close, nullptr);
    QMetaObject::invokeMethod(close, "clicked");
    EXPECT_FALSE(mStrovel->projects()->inProjectMode());
    // The button for a new project is back only when the page has left project mode, so its
    // appearance closes the circle.
    EXPECT_TRUE(WaitFor([&] { return named(QStringLiteral("newProjectButton")) != nullptr; }));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

namespace {

// Reads words of the simulated DSP through the unit's "DSP Simulator" (method 256).
class cDSPReader : public cNetObject {
 public:
  // A client of its own on the network, separate from the PC's mirror, so what it reads is the
  // DSP's memory and not a copy held by the application.
  cDSPReader() : cNetObject("PEQ Test DSP Reader", 0) {}
  ~cDSPReader() override {
    // Taken off the network with the lock held, so that no further message can reach the object
    // while it is being destroyed.
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    // Other messages are ignored, so that every entry in mReplies is an answer to a request and
    // the counting in Request holds.
    if (message.mMethod != M_REPLY_OK && message.mMethod != M_REPLY_FAIL) return;
    // Replies arrive outside the test's own code path while Request polls the same list, so both
    // sides lock mMutex for each access.
    QMutexLocker locker(&mMutex);
    mReplies.push_back({message.mMethod, message.mConnectionId,
                        std::vector<UBYTE>(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength())});
  }
  // A copy of what matters of a reply, since the message itself belongs to the caller and is gone
  // after the handler returns.
  struct sReply {
    VX_NET_DATA_SCALE mMethod;
    UWORD mConnectionId;
    std::vector<UBYTE> mPayload;
  };
  // One request and its reply (method 0 when none came).
  sReply Request(UWORD connection, VX_NET_DATA_SCALE destination, VX_NET_DATA_SCALE method,
                 const std::vector<UBYTE>& payload) {
    // Replies carry no mark of their request. The number of replies before sending is the index of
    // the answer, which holds as long as one request is under way at a time.
    size_t before;
    {
      QMutexLocker locker(&mMutex);
      before = mReplies.size();
    }
    cVIDurMessage m(VX_NET_DATA_SCALE(payload.size()));
    // The payload is copied byte by byte into the message, so the caller decides on the byte
    // order.
    for (size_t k = 0; k < payload.size(); ++k) m.SetDataBufferUBYTE(payload[k], VX_NET_DATA_SCALE(k));
    m.mConnectionId = connection;
    m.mDestination = destination;
    m.mSource = GetHandle();
    m.mMethod = method;
    {
      // mMutex is not held while sending, so a reply that is delivered straight away can still be
      // stored.
      cSyscallLocker lock;
      SyscallSendMessage(m);
    }
    // This value with method 0 is returned when the wait runs out, so callers test for M_REPLY_OK
    // before they look at the payload.
    sReply reply{0, 0, {}};
    WaitFor([&] {
      QMutexLocker locker(&mMutex);
      if (mReplies.size() <= before) return false;
      reply = mReplies[before];
      return true;
    });
    return reply;
  }
  bool Find(const QString& unitName) {
    const QByteArray path = (unitName + QStringLiteral("/DSP Simulator")).toLatin1();
    std::vector<UBYTE> payload(path.begin(), path.end());
    // The object's path is sent with a closing zero byte.
    payload.push_back(0);
    const sReply r = Request(LOCAL_CONNECTION_ID, 0, M_REG_FIND_OBJECT, payload);
    // A found object answers with its handle in exactly four bytes; anything else counts as not
    // found and leaves the stored address alone.
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 4) return false;
    // The reply came over the connection to the unit, so later requests use that connection. Band
    // and SetRawMeters thus need a successful Find first.
    mConnection = r.mConnectionId;
    // The highest byte comes first: the bytes 00 01 02 03 give the handle 0x00010203.
    mSimulator = ULONG(r.mPayload[0]) << 24 | ULONG(r.mPayload[1]) << 16 | ULONG(r.mPayload[2]) << 8 | r.mPayload[3];
    return true;
  }
  // Raw meter values of the simulated board from index on.
  bool SetRawMeters(int index, const std::vector<UWORD>& values) {
    // Index and values are sent as 16-bit words, high byte first. The raw level 12000, which is
    // 0x2EE0, goes out as 2E and then E0.
    std::vector<UBYTE> payload{UBYTE(index >> 8), UBYTE(index)};
    for (UWORD v : values) {
      payload.push_back(UBYTE(v >> 8));
      payload.push_back(UBYTE(v));
    }
    return Request(mConnection, mSimulator, 259, payload).mMethod == M_REPLY_OK;
  }
  // The five words of a band of input channel 1's EQ as they lie in coefficient memory.
  std::vector<ULONG> Band(int band) {
    // Each band takes five words, so band 4 begins 20 words after the channel's base address.
    const UWORD address = UWORD(cFPGAInputProc::GetPEQCoeffBase(0) + 5 * band);
    const sReply r = Request(mConnection, mSimulator, 256,
                             {UBYTE(FDSP_INPUT_PROCESSOR), UBYTE(address >> 8), UBYTE(address), 0, 5});
    std::vector<ULONG> out;
    // The answer for five words is 25 bytes, five for each word. A list shorter than expected
    // would compare unequal, so failure is reported as an empty one.
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 25) return out;
    for (size_t i = 0; i < 5; ++i) {
      // The first of each five bytes is skipped and the other four form the word. Word 2 is
      // therefore read from bytes 11 to 14.
      const size_t at = i * 5 + 1;
      out.push_back(ULONG(r.mPayload[at]) << 24 | ULONG(r.mPayload[at + 1]) << 16 | ULONG(r.mPayload[at + 2]) << 8 |
                    r.mPayload[at + 3]);
    }
    return out;
  }

 private:
  QMutex mMutex;
  // Grows for the life of the object; Request remembers positions in it, so entries must not be
  // removed.
  std::vector<sReply> mReplies;
  UWORD mConnection = 0;
  VX_NET_DATA_SCALE mSimulator = INVALID_HANDLE;
};

// The words the unit's coefficient library gives for a band of an input channel's EQ, as
// a biquad command leaves them in memory (b2 first, low bits masked).
std::vector<ULONG> ExpectedWords(int band, UWORD freq, GAIN gain, UWORD width, UBYTE type, bool bypass) {
  // Uses the unit's own coefficient library, so the test compares what lies in memory with what
  // the settings ask for and does not repeat the filter formulas.
  nParametricEQ::sBand settings;
  settings.mFrequency = freq;
  settings.mGain = gain;
  settings.mQ = width;
  settings.mType = type;
  settings.mBypass = bypass ? 1 : 0;
  // The sample rate of 96000 appears as itself and as its reciprocal, so both have to change
  // together.
  const nParametricEQ::sFilterSetup setup{1.0, 1.0 / 96000.0, 96000.0, double(0x10000000), false};
  ULONG w[nParametricEQ::WORDS];
  nParametricEQ::ComputeBandWords(setup, band, settings, false, w);
  // The memory order differs from the library's, and the lowest four bits are cleared. The first
  // word has bit 0 set in addition: 0x0123456F becomes 0x01234561 there and 0x01234560 in the
  // other places.
  return {(w[2] & ~0xFu) | 1u, w[1] & ~0xFu, w[0] & ~0xFu, w[4] & ~0xFu, w[3] & ~0xFu};
}

// Input channel 1's EQ: the band interface against the unit's intermediate, the DSP words
// that follow, a second client both ways, reset, and a graph bound to the interface.
TEST_F(StrovelConnectTest, InputEqBandsReachTheUnitTheDSPAndAnotherClient) {
  const QByteArray intermediate =
      (sRightName + QStringLiteral("/Parametric EQ, Input Channel 01 - Intermediate")).toLatin1();
  cParamHub* other = nullptr;
  {
    cSyscallLocker lock;
    // The second client is made before the PC connects, so that it holds the unit's values and can
    // see whether the login alone changes any.
    other = new cParamHub("Second Client EQ", intermediate.constData(), 62);
  }
  std::vector<cParamHubCCDriver*> otherFreq, otherWidth, otherGain;
  // The object keeps each property in a run of eight, one per band: gains from 6, frequencies from
  // 14, widths from 22, types from 30 and bypasses from 54, all counted from PARAMETER_BASE.
  for (int b = 0; b < 8; ++b) {
    otherGain.push_back(other->CCDriverForParam(PARAMETER_BASE + 6 + b, 0, 0xFFFF, false));
    otherFreq.push_back(other->CCDriverForParam(PARAMETER_BASE + 14 + b, 0, 0xFFFF, false));
    otherWidth.push_back(other->CCDriverForParam(PARAMETER_BASE + 22 + b, 0, 0xFFFF, false));
  }
  cParamHubUBYTEDriver* otherType = other->UBYTEDriverForParam(PARAMETER_BASE + 30 + 4);
  cParamHubBoolDriver* otherBypass = other->BoolDriverForParam(PARAMETER_BASE + 54 + 4);
  // No band has a frequency or width of 0, so a value other than 0 means that the unit's answer
  // has arrived.
  ASSERT_TRUE(WaitFor([&] {
    for (int b = 0; b < 8; ++b)
      if (otherFreq[size_t(b)]->valueUWORD() == 0 || otherWidth[size_t(b)]->valueUWORD() == 0) return false;
    return true;
  }));
  std::vector<int> startFreq, startWidth;
  std::vector<std::unique_ptr<QSignalSpy>> changes;
  for (int b = 0; b < 8; ++b) {
    startFreq.push_back(otherFreq[size_t(b)]->valueUWORD());
    startWidth.push_back(otherWidth[size_t(b)]->valueUWORD());
    // The spies are in place before the PC logs in. A PC that wrote its own defaults back to the
    // unit when linking would be caught by them.
    changes.emplace_back(new QSignalSpy(otherFreq[size_t(b)], &cParamHubCCDriver::valueChanged));
    changes.emplace_back(new QSignalSpy(otherWidth[size_t(b)], &cParamHubCCDriver::valueChanged));
  }

  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  auto* channel = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(0));
  ASSERT_NE(channel, nullptr);
  cPEQBandDriverInterface* eq = channel->bandDriverInterface();
  ASSERT_NE(eq, nullptr);
  // The equaliser is linked on request and not at login, so the band values below would not arrive
  // without this call.
  channel->linkEqualiser();
  ASSERT_TRUE(WaitFor([&] {
    for (int b = 0; b < 8; ++b)
      if (eq->GetBandFreq(uint(b)) != startFreq[size_t(b)] || eq->GetBandQualityFactor(uint(b)) != startWidth[size_t(b)])
        return false;
    // Besides the values, the interface needs its connection to the DSP object, which is made
    // separately and may come later.
    return eq->DSPConnectionId() != INVALID_CONNECTION_ID;
  })) << "the unit's band values reach the interface";
  // A count of zero means something only after everything sent so far has been handled. Waiting
  // for the links and then for a round trip to the unit gives that certainty.
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sRightName));
  for (const auto& spy : changes) EXPECT_EQ(spy->count(), 0) << "no band frequency or width changed at connection";

  // A graph bound to the interface.
  cPEQQmlBackEnd2 graph;
  std::vector<cPEQQmlBand2*> bands;
  for (int b = 0; b < 8; ++b) {
    bands.push_back(new cPEQQmlBand2(&graph));
    graph.AppendBand(bands.back());
  }
  // Binding the driver fills the graph's bands from the interface, which the comparison of band
  // 5's frequency checks.
  graph.setDriver(eq);
  graph.setQMLPEQObjectAndStart(nullptr);
  EXPECT_EQ(bands[4]->Frequency(), startFreq[4]);

  std::unique_ptr<cDSPReader> readerObject;
  {
    cSyscallLocker lock;
    readerObject.reset(new cDSPReader());
  }
  cDSPReader& reader = *readerObject;
  ASSERT_TRUE(reader.Find(sRightName));
  // Kept from before the first edit, so that the reset at the end can be compared with real memory
  // content and not with a calculation.
  const std::vector<ULONG> defaults = reader.Band(4);
  ASSERT_EQ(defaults.size(), 5u);
  // The expected words are computed anew on each look from what the interface holds at that
  // moment, so the same check serves after every edit.
  auto dspMatches = [&](int band) {
    return WaitFor([&] {
      return reader.Band(band) == ExpectedWords(band, eq->GetBandFreq(uint(band)), eq->GetBandGain(uint(band)),
                                                eq->GetBandQualityFactor(uint(band)), eq->GetBandType(uint(band)),
                                                eq->GetBandBypassed(uint(band)));
    });
  };

  // Through the interface: to the intermediate, the other client and the DSP.
  eq->SetBandType(4, nPEQ::PEQ_BELL);
  // 36706 is the word for 1 kHz, as the typed "1k" in
  // TypedValuesReachTheUnitAndReadoutsShowTheirFormats shows.
  eq->SetBandFreq(4, 36706);
  // A gain has 256 steps per dB. +6 dB is 1536, which the unit's 16-bit form holds as 0x8000 +
  // 0x0600 = 0x8600.
  eq->SetBandGain(4, 6 * 256);
  eq->SetBandQualityFactor(4, 512);
  EXPECT_TRUE(WaitFor([&] {
    return otherFreq[4]->valueUWORD() == 36706 && otherGain[4]->valueUWORD() == 0x8600 &&
           otherWidth[4]->valueUWORD() == 512 && otherType->value() == 0;
  }));
  EXPECT_TRUE(dspMatches(4)) << "the DSP has the bell of the stored band";
  // Taken before the band is bypassed, to show below that the bypass has really changed the words
  // in memory.
  const std::vector<ULONG> bell = reader.Band(4);

  // A drag on the graph goes the same way.
  bands[4]->setDragPos(300, 100);
  // The position is turned into a frequency by the graph; the test reads it back and follows that
  // value, so it does not depend on the graph's scale.
  const UWORD dragged = bands[4]->Frequency();
  EXPECT_TRUE(WaitFor([&] { return otherFreq[4]->valueUWORD() == dragged; }));
  EXPECT_TRUE(dspMatches(4));

  // Band bypass: the flat section of its type.
  eq->SetBandBypassed(4, true);
  EXPECT_TRUE(WaitFor([&] { return otherBypass->value(); }));
  EXPECT_TRUE(dspMatches(4));
  // A bypassed band must not still hold the bell it had before the drag.
  EXPECT_NE(reader.Band(4), bell);
  eq->SetBandBypassed(4, false);
  EXPECT_TRUE(WaitFor([&] { return !otherBypass->value(); }));

  // Another client's change reaches the interface and the graph band.
  QSignalSpy gains(eq, &cPEQDriverInterface::GainChanged);
  // 0x7D00 lies 0x300 = 768 steps below 0x8000, and 768 / 256 is 3, so the interface has to report
  // a gain of -768.
  otherGain[4]->setValueUWORD(0x7D00);  // -3 dB
  EXPECT_TRUE(WaitFor([&] { return eq->GetBandGain(4) == -768 && bands[4]->Gain() == -768; }));
  EXPECT_GE(gains.count(), 1);
  EXPECT_TRUE(dspMatches(4));

  // Reset: the unit's defaults come back everywhere.
  eq->reset();
  EXPECT_TRUE(WaitFor([&] { return otherFreq[4]->valueUWORD() == startFreq[4] && eq->GetBandFreq(4) == startFreq[4]; }));
  EXPECT_TRUE(WaitFor([&] { return reader.Band(4) == defaults; })) << "the default words are back in the DSP";

  // The graph outlives the unit's objects in this test, so it lets go of the interface before the
  // disconnection deletes it.
  graph.setDriver(nullptr);
  sRegistryDeleteLater()(other);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The EQ page opened from the inputs page: band 5's handle dragged with the mouse reaches
// the intermediate (seen by a second client) and the DSP; the page is drawn.
TEST_F(StrovelConnectTest, InputEqPageDragReachesTheUnitAndTheDSP) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  auto* channel = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(0));
  ASSERT_NE(channel, nullptr);
  cPEQBandDriverInterface* eq = channel->bandDriverInterface();
  channel->linkEqualiser();
  // A frequency other than 0 shows that band 5 has its first value; otherwise the value remembered
  // next would be worthless for the check after the reset.
  ASSERT_TRUE(WaitFor([&] { return eq->DSPConnectionId() != INVALID_CONNECTION_ID && eq->GetBandFreq(4) != 0; }));
  const int freqBefore = eq->GetBandFreq(4);
  // A bell has a gain, so the vertical part of the drag below can be seen in the band's gain
  // parameter.
  eq->SetBandType(4, nPEQ::PEQ_BELL);
  const QByteArray intermediate =
      (sRightName + QStringLiteral("/Parametric EQ, Input Channel 01 - Intermediate")).toLatin1();
  cParamHub* other = nullptr;
  std::unique_ptr<cDSPReader> reader;
  {
    // One lock covers both new network objects, the second client's hub and the reader of the
    // DSP's memory.
    cSyscallLocker lock;
    other = new cParamHub("Second Page EQ", intermediate.constData(), 62);
    reader.reset(new cDSPReader());
  }
  cParamHubCCDriver* otherFreq = other->CCDriverForParam(PARAMETER_BASE + 14 + 4, 0, 0xFFFF, false);
  cParamHubCCDriver* otherGain = other->CCDriverForParam(PARAMETER_BASE + 6 + 4, 0, 0xFFFF, false);
  cParamHubUBYTEDriver* otherType = other->UBYTEDriverForParam(PARAMETER_BASE + 30 + 4);
  // The client has to agree on frequency and type before the drag, so that what it sees afterwards
  // comes from the drag.
  ASSERT_TRUE(WaitFor([&] { return otherFreq->valueUWORD() == eq->GetBandFreq(4) && otherType->value() == 0; }));
  ASSERT_TRUE(reader->Find(sRightName));

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1700, 800);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // Searches from the content item, because the EQ page opens as a popup beside the inputs page
    // and not inside it.
    auto item = [&](const QString& name) { return FindQuickItem(view, name); };
    QQuickItem* button = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (button = item(QStringLiteral("channelEQ0"))) != nullptr; }));
    ClickQuickItem(view, button);
    QQuickItem* handle = nullptr;
    QQuickItem* graph = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      graph = item(QStringLiteral("peqGraph"));
      handle = item(QStringLiteral("peqBandHandle4"));
      // The popup's items exist before it has its final size, so a graph with a real width is
      // waited for before points on it are computed.
      return item(QStringLiteral("inputEQPage")) && graph && handle && graph->width() > 100;
    }));
    for (const char* name : {"peqBandType4", "peqBandBypass4", "peqEqBypass", "peqReset"})
      EXPECT_NE(item(QString::fromLatin1(name)), nullptr) << name;

    // Press the handle and move it to a third of the width, a quarter of the height.
    const QPointF from = SteadyPoint(handle);
    // The graph spans +20 to -20 dB, so a quarter of the height down from the top is 20 - 40 / 4 =
    // +10 dB.
    const QPointF to = graph->mapToScene(QPointF(graph->width() / 3, graph->height() / 4));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    // The movement is cut into ten steps. A single jump from press to release would not pass
    // through the handle's drag handling the way a hand does.
    for (int step = 1; step <= 10; ++step)
      QTest::mouseMove(&view, (from + (to - from) * step / 10.0).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    // The bound is 256, which is +1 dB. It proves that the gain rose without tying the test to the
    // pixel the handle was caught at.
    EXPECT_TRUE(WaitFor([&] { return UWORDToGain(UWORD(otherGain->valueUWORD())) > 256; }))
        << "a quarter down from +20 dB is about +10 dB: " << otherGain->valueUWORD();
    // The client and the PC must agree, so the value they show is the one the unit holds and not
    // just the PC's local one.
    EXPECT_TRUE(WaitFor([&] { return otherFreq->valueUWORD() == eq->GetBandFreq(4) && eq->GetBandFreq(4) > 20000; }));
    EXPECT_TRUE(WaitFor([&] {
      return reader->Band(4) == ExpectedWords(4, eq->GetBandFreq(4), eq->GetBandGain(4), eq->GetBandQualityFactor(4),
                                              eq->GetBandType(4), eq->GetBandBypassed(4));
    }));
    const QImage shot = view.grabWindow();
    shot.save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/input_eq_page.png"));
    QSet<QRgb> colours;
    // Every seventh pixel in both directions is enough to tell a drawn page from an empty one,
    // which would give a handful of colours.
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the page is not blank";
    eq->reset();
    // Waiting for the client to see the old frequency makes sure that the reset has reached the
    // unit before the connection ends.
    EXPECT_TRUE(WaitFor([&] { return otherFreq->valueUWORD() == freqBefore; })) << "the unit has reset the band";
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  sRegistryDeleteLater()(other);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// Text typed into the value edits reaches the unit as the words of the parse rules, and a
// value another client sends shows in its format.
TEST_F(StrovelConnectTest, TypedValuesReachTheUnitAndReadoutsShowTheirFormats) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  auto* channel = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(0));
  ASSERT_NE(channel, nullptr);
  cPEQBandDriverInterface* eq = channel->bandDriverInterface();
  const QByteArray intermediate =
      (sRightName + QStringLiteral("/Parametric EQ, Input Channel 01 - Intermediate")).toLatin1();
  const QByteArray mixer = (sRightName + QStringLiteral("/Mixer")).toLatin1();
  cParamHub* otherEq = nullptr;
  cParamHub* otherMixer = nullptr;
  {
    cSyscallLocker lock;
    otherEq = new cParamHub("Typed Values EQ", intermediate.constData(), 62);
    otherMixer = new cParamHub("Typed Values Mixer", mixer.constData(), 33505);
  }
  const int band = 1;  // the second band
  // The client's drivers span the whole 16-bit range, so that they show what the unit holds
  // without limiting it themselves.
  cParamHubCCDriver* otherFreq = otherEq->CCDriverForParam(PARAMETER_BASE + 14 + band, 0, 0xFFFF, false);
  cParamHubCCDriver* otherGain = otherEq->CCDriverForParam(PARAMETER_BASE + 6 + band, 0, 0xFFFF, false);
  cParamHubCCDriver* otherLevel = otherMixer->CCDriverForParam(cInputChannelBackend::MIXER_FADER_BASE + 0, 0, 0xFFFF,
                                                               false);

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1700, 800);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) { return FindQuickItem(view, name); };
    // The text field of a value edit, and typing into it.
    auto field = [&](const char* name) -> QQuickItem* {
      QQuickItem* edit = item(QString::fromLatin1(name));
      return edit && !edit->childItems().isEmpty() ? edit->childItems().at(0) : nullptr;
    };
    auto shown = [&](const char* name) {
      QQuickItem* text = field(name);
      return text ? text->property("text").toString() : QString();
    };
    auto type = [&](const char* name, const char* text) {
      QQuickItem* target = field(name);
      ASSERT_NE(target, nullptr) << name;
      // The field needs the focus for key events, and the old text is selected so that typing
      // replaces it. Return makes the edit parse the text.
      target->forceActiveFocus();
      QMetaObject::invokeMethod(target, "selectAll");
      for (char key : std::string(text)) QTest::keyClick(&view, key);
      QTest::keyClick(&view, Qt::Key_Return);
    };

    // The unit at the end of the text shows that the field has a value and is not just empty after
    // being created.
    ASSERT_TRUE(WaitFor([&] { return shown("inputFaderEdit1").endsWith(QStringLiteral(" dB")); }))
        << shown("inputFaderEdit1").toStdString();
    type("inputFaderEdit1", "-6");
    // The typed -6 is parsed to 1539 steps below 0x8000 and not to 6 * 256 = 1536. At 256 steps
    // per dB that is 6.01 dB, which reads as -6.0 with one decimal.
    EXPECT_TRUE(WaitFor([&] { return otherLevel->valueUWORD() == 0x8000 - 1539; })) << otherLevel->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return shown("inputFaderEdit1") == QStringLiteral("-6.0 dB"); }))
        << shown("inputFaderEdit1").toStdString();
    type("inputFaderEdit1", "loud");  // refused: the value is shown again, nothing is sent
    EXPECT_TRUE(WaitFor([&] { return shown("inputFaderEdit1") == QStringLiteral("-6.0 dB"); }));
    // 3 * 256 steps above 0x8000 is +3 dB, sent by the other client, so the text must change
    // without anyone typing.
    otherLevel->setValueUWORD(0x8000 + 3 * 256);
    EXPECT_TRUE(WaitFor([&] { return shown("inputFaderEdit1") == QStringLiteral("3.0 dB"); }))
        << shown("inputFaderEdit1").toStdString();

    // The EQ page of the first input, its second band selected by its handle.
    QQuickItem* button = item(QStringLiteral("channelEQ0"));
    ASSERT_NE(button, nullptr);
    ClickQuickItem(view, button);
    QQuickItem* handle = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      handle = item(QStringLiteral("peqBandHandle1"));
      return handle && eq->DSPConnectionId() != INVALID_CONNECTION_ID && eq->GetBandFreq(band) != 0;
    }));
    // The band's frequency before typing is kept for the check that the reset has brought it back.
    const int freqBefore = eq->GetBandFreq(band);
    const QPoint centre = SteadyPoint(handle).toPoint();
    // Press and release without a movement select the band but leave its values alone; a drag
    // would change them.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(WaitFor([&] { return shown("peqBandFrequencyEdit").endsWith(QStringLiteral("Hz")); }))
        << shown("peqBandFrequencyEdit").toStdString();

    type("peqBandFrequencyEdit", "1k");
    // 1 kHz is 36706 and the 128 Hz used below is 23040. The two lie 13666 apart for 2.966
    // octaves, which makes about 4608 steps per octave.
    EXPECT_TRUE(WaitFor([&] { return otherFreq->valueUWORD() == 36706; })) << otherFreq->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return shown("peqBandFrequencyEdit") == QStringLiteral("1000 Hz"); }))
        << shown("peqBandFrequencyEdit").toStdString();
    type("peqBandGainEdit", "-6");
    EXPECT_TRUE(WaitFor([&] { return otherGain->valueUWORD() == 0x8000 - 1539; })) << otherGain->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return shown("peqBandGainEdit") == QStringLiteral("-6.0 dB"); }))
        << shown("peqBandGainEdit").toStdString();
    EXPECT_EQ(eq->GetBandFreq(band), 36706);

    // Values another client sends show in the readouts' formats.
    otherFreq->setValueUWORD(23040);
    // 33152 - 32768 = 384, and 384 / 256 gives the 1.5 dB expected below.
    otherGain->setValueUWORD(33152);
    EXPECT_TRUE(WaitFor([&] { return shown("peqBandFrequencyEdit") == QStringLiteral("128 Hz"); }))
        << shown("peqBandFrequencyEdit").toStdString();
    EXPECT_TRUE(WaitFor([&] { return shown("peqBandGainEdit") == QStringLiteral("1.5 dB"); }))
        << shown("peqBandGainEdit").toStdString();
    QQuickItem* width = item(QStringLiteral("peqBandWidthText"));
    ASSERT_NE(width, nullptr);
    // A width is stored in steps of 1/256 and shown with two decimals, so 512 would read 2.00.
    EXPECT_EQ(width->property("text").toString(), QString::number(eq->GetBandQualityFactor(band) / 256.0, 'f', 2));
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/input_eq_typed.png"));
    eq->reset();
    // 0x8000 is 0 dB. The fader is put back through the other client, and the wait below makes
    // sure that the PC has heard of it.
    otherLevel->setValueUWORD(0x8000);
    auto* level = qobject_cast<cParamHubCCDriver*>(channel->level());
    ASSERT_NE(level, nullptr);
    EXPECT_TRUE(WaitFor([&] { return otherFreq->valueUWORD() == freqBefore && level->valueUWORD() == 0x8000; }))
        << "the unit has reset the band and taken the level";
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  sRegistryDeleteLater()(otherEq);
  sRegistryDeleteLater()(otherMixer);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The input strip's polarity, trim and delay drivers against a ZMX-32 and a second client
// of the same unit objects; metering follows the quiet rule and levels reach the meters.
TEST_F(StrovelConnectTest, InputStripDriversAndMetersFollowTheUnit) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  // Metering is held back while a unit is connecting, so it starts a moment after the login and
  // has to be waited for.
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked(); })) << "metering starts once connected";
  auto* strip = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(1));
  ASSERT_NE(strip, nullptr);

  // Object names count channels from 01, so "Channel 02" belongs to the strip with index 1.
  const QByteArray attenuatorPath = (sRightName + QStringLiteral("/Digital Attenuator Input Channel 02")).toLatin1();
  const QByteArray delayPath = (sRightName + QStringLiteral("/Delay, Input Channel 02 - Intermediate")).toLatin1();
  cParamHub* attenuator = nullptr;
  cParamHub* delay = nullptr;
  {
    cSyscallLocker lock;
    attenuator = new cParamHub("Second Client Attenuator", attenuatorPath.constData(), 4);
    delay = new cParamHub("Second Client Delay", delayPath.constData(), 3);
  }
  // The trim's limits lie 0x1800 = 6144 steps on either side of 0x8000, which is 24 dB each way at
  // 256 steps per dB.
  cParamHubCCDriver* trim = attenuator->CCDriverForParam(4096, 0x6800, 0x9800, false);
  cParamHubBoolDriver* polarity = attenuator->BoolDriverForParam(4097);
  cParamHubCCDriver* amount = delay->CCDriverForParam(4096, 0, 0xFFFF, false);
  cParamHubBoolDriver* bypass = delay->BoolDriverForParam(4097);

  // PC to unit.
  strip->polarityDriver()->setValue(true);
  strip->trimDriver()->setValueUWORD(0x7000);
  strip->delayValueDriver()->setValueUWORD(1234);
  strip->delayBypassDriver()->setValue(true);
  EXPECT_TRUE(WaitFor([&] { return polarity->value(); }));
  EXPECT_TRUE(WaitFor([&] { return trim->valueUWORD() == 0x7000; })) << trim->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return amount->valueUWORD() == 1234; })) << amount->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return bypass->value(); }));
  // Unit to PC.
  polarity->setValue(false);
  // New values and not the ones just sent, so that the waits below can succeed only on what the
  // client has sent.
  trim->setValueUWORD(0x8800);
  amount->setValueUWORD(480);
  EXPECT_TRUE(WaitFor([&] { return !strip->polarityDriver()->value(); }));
  EXPECT_TRUE(WaitFor([&] { return strip->trimDriver()->valueUWORD() == 0x8800; }));
  EXPECT_TRUE(WaitFor([&] { return strip->delayValueDriver()->valueUWORD() == 480; }));

  // A level set on the simulated DSP reaches the channel's post digital attenuator meter,
  // and with the fader at 0 dB its post-fader meter.
  cParamHubCCDriver* fader = qobject_cast<cParamHubCCDriver*>(strip->level());
  ASSERT_NE(fader, nullptr);
  // At 0 dB the fader changes nothing, so the post-fader meter can be compared with the same level
  // as the one before it.
  fader->setValueUWORD(0x8000);
  std::unique_ptr<cDSPReader> readerObject;
  {
    cSyscallLocker lock;
    readerObject.reset(new cDSPReader());
  }
  cDSPReader& reader = *readerObject;
  ASSERT_TRUE(reader.Find(sRightName));
  const UWORD raw = 12000;
  // The expected value comes from the same lookup table the meters use, so the test does not
  // depend on the shape of the curve.
  const GAIN level = gMeterTodBLookup.GetdBFromMeter(raw);
  // The first argument selects the pick-off array and the second the channel. Array 1 feeds the
  // meter after the digital attenuator, array 5 the one after the fader.
  ASSERT_TRUE(reader.SetRawMeters(cSimulatedMeteringDriver::InputIndex(1, 1), {raw}));
  ASSERT_TRUE(reader.SetRawMeters(cSimulatedMeteringDriver::InputIndex(5, 1), {raw}));
  EXPECT_TRUE(WaitFor([&] { return strip->meterPostDigitalAttenDriver()->gainValue() == level; }))
      << strip->meterPostDigitalAttenDriver()->gainValue() << " " << level;
  EXPECT_TRUE(WaitFor([&] { return strip->meterPostFaderDriver()->gainValue() == level; }))
      << strip->meterPostFaderDriver()->gainValue();
  // No level was set in this meter's array, so it has to stay silent while the two others show the
  // level.
  EXPECT_EQ(strip->meterPostPEQDriver()->gainValue(), GAIN_OFF) << "another pick-off point";

  // A second unit connecting: metering stops everywhere until it is connected too.
  auto* second = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), sLeftName, QStringLiteral("Admin"), 0);
  // Added as a further unit and not as the main one, so the first connection stays the main unit
  // during the test.
  mStrovel->unitList()->AddUnitManager(second, false);
  second->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"),
                                          cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)), false);
  EXPECT_TRUE(second->connectingToUnit());
  // Checked without a wait: the running unit's metering stops as soon as the second attempt
  // begins, leaving the network to the connection.
  EXPECT_FALSE(unit->mirror()->MeteringLinked());
  ASSERT_TRUE(WaitFor([&] { return second->connectedToUnit(); }, 60000));
  // Both units need their meters back, the first one included, whose metering was stopped on
  // account of the second.
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked() && second->mirror()->MeteringLinked(); }));

  reader.SetRawMeters(cSimulatedMeteringDriver::InputIndex(1, 1), {0});
  reader.SetRawMeters(cSimulatedMeteringDriver::InputIndex(5, 1), {0});
  polarity->setValue(false);
  amount->setValueUWORD(0);
  bypass->setValue(false);
  trim->setValueUWORD(0x8000);
  // The values were set by the client, so waiting for them on the PC proves that the unit has
  // taken them and that the shared unit is back in its old state.
  EXPECT_TRUE(WaitFor([&] {
    return !strip->polarityDriver()->value() && strip->delayValueDriver()->valueUWORD() == 0 &&
           !strip->delayBypassDriver()->value() && strip->trimDriver()->valueUWORD() == 0x8000;
  })) << "the unit has taken the client's values";
  sRegistryDeleteLater()(attenuator);
  sRegistryDeleteLater()(delay);

  // Teardown leaves no meter object of the strips registered.
  QPointer<cInputChannelBackend> gone(strip);
  // The names are copied while the mirror still exists, since they are needed for the lookup after
  // it has gone.
  const QByteArray meterName = QByteArray(unit->mirror()->Naming().LocalName("SV Input Meter PostFader 02"));
  const QByteArray repeaterName = QByteArray(unit->mirror()->Naming().LocalName(cUnitMirror::METER_REPEATER_NAME));
  // First makes sure that the name is registered now. Without that, the check for a missing handle
  // would also pass on a misspelled name.
  ASSERT_NE(gRegistryRouter->GetHandle(meterName.constData()), INVALID_HANDLE);
  mStrovel->unitList()->disconnectFromUnits();
  EXPECT_TRUE(WaitFor([&] {
    return gRegistryRouter->GetHandle(meterName.constData()) == INVALID_HANDLE &&
           gRegistryRouter->GetHandle(repeaterName.constData()) == INVALID_HANDLE;
  }));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}


// The strip on the inputs page, used with the mouse: a VIDur client of the unit and a
// second unit manager of the same unit (as a second PC would be) follow; an injected
// level moves the meter.
TEST_F(StrovelConnectTest, InputsPageStripDrivesTheUnitForEveryClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  // A second manager on the same unit has its own connection and mirror. It therefore learns of an
  // edit from the unit alone, as another computer would.
  auto* other = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), sRightName, QStringLiteral("Admin"), 0);
  mStrovel->unitList()->AddUnitManager(other, false);
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"),
                                         cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)), false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  auto* otherStrip = qobject_cast<cInputChannelBackend*>(other->mirror()->inputs()->inputChannelBackend(1));
  auto* strip = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(1));
  ASSERT_TRUE(otherStrip && strip);

  const QByteArray attenuatorPath = (sRightName + QStringLiteral("/Digital Attenuator Input Channel 02")).toLatin1();
  const QByteArray delayPath = (sRightName + QStringLiteral("/Delay, Input Channel 02 - Intermediate")).toLatin1();
  cParamHub* attenuator = nullptr;
  cParamHub* delay = nullptr;
  std::unique_ptr<cDSPReader> readerObject;
  {
    cSyscallLocker lock;
    attenuator = new cParamHub("Page Client Attenuator", attenuatorPath.constData(), 4);
    delay = new cParamHub("Page Client Delay", delayPath.constData(), 3);
    readerObject.reset(new cDSPReader());
  }
  cParamHubCCDriver* trim = attenuator->CCDriverForParam(4096, 0x6800, 0x9800, false);
  cParamHubBoolDriver* polarity = attenuator->BoolDriverForParam(4097);
  cParamHubCCDriver* amount = delay->CCDriverForParam(4096, 0, 0xFFFF, false);
  // The trim's range does not include 0, so any other value shows that the unit has answered.
  ASSERT_TRUE(WaitFor([&] { return trim->valueUWORD() != 0; })) << "the client has the unit's values";
  // The unit is shared, so the values found are kept and put back at the end.
  const UWORD trimBefore = trim->valueUWORD();
  const UWORD amountBefore = amount->valueUWORD();

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1400, 600);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) {
      return FindQuickItem(view.rootObject(), [&](QQuickItem* i) { return i->objectName() == name; });
    };
    QQuickItem* polarityButton = nullptr;
    QQuickItem* trimSlider = nullptr;
    QQuickItem* delaySlider = nullptr;
    QQuickItem* meter = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      polarityButton = item(QStringLiteral("inputPolarity1"));
      trimSlider = item(QStringLiteral("inputTrim1"));
      delaySlider = item(QStringLiteral("inputDelay1"));
      meter = item(QStringLiteral("inputMeter1"));
      // The width is part of the condition, since the drag below computes its points from it and a
      // slider not yet laid out has none.
      return polarityButton && trimSlider && delaySlider && meter && trimSlider->width() > 0;
    }));
    const bool polarityBefore = polarity->value();
    const QPoint centre = polarityButton->mapToScene(QPointF(polarityButton->width() / 2, polarityButton->height() / 2))
                              .toPoint();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(WaitFor([&] { return polarity->value() != polarityBefore; }));
    // The direct client and the second manager are both asked, as they hear of the change by
    // different routes.
    EXPECT_TRUE(WaitFor([&] { return otherStrip->polarityDriver()->value() != polarityBefore; }));

    // Drags from a fifth to four fifths of each slider.
    auto drag = [&](QQuickItem* slider) {
      const QPointF from = slider->mapToScene(QPointF(slider->width() * 0.2, slider->height() / 2));
      const QPointF to = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2));
      QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from.toPoint());
      for (int step = 1; step <= 10; ++step) QTest::mouseMove(&view, (from + (to - from) * step / 10.0).toPoint());
      QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    };
    drag(trimSlider);
    drag(delaySlider);
    // On a straight scale from 0x6800 to 0x9800, four fifths is about 0x8E66, so the bound 0x8800
    // leaves room for the slider's margins.
    EXPECT_TRUE(WaitFor([&] { return trim->valueUWORD() > 0x8800 && trim->valueUWORD() != trimBefore; }))
        << trim->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return amount->valueUWORD() > 0x8000 && amount->valueUWORD() != amountBefore; }))
        << amount->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return otherStrip->trimDriver()->valueUWORD() == trim->valueUWORD(); }));
    EXPECT_TRUE(WaitFor([&] { return otherStrip->delayValueDriver()->valueUWORD() == amount->valueUWORD(); }));

    // A level injected on the unit moves the post-fader meter.
    qobject_cast<cParamHubCCDriver*>(strip->level())->setValueUWORD(0x8000);
    ASSERT_TRUE(readerObject->Find(sRightName));
    // The meter has to start at the bottom, or a level left over from before could satisfy the
    // wait below.
    EXPECT_EQ(meter->property("value").toDouble(), 0.0);
    ASSERT_TRUE(readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(5, 1), {30000}));
    EXPECT_TRUE(WaitFor([&] { return meter->property("value").toDouble() > 0.25; }))
        << meter->property("value").toDouble();
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/inputs_strip.png"));

    readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(5, 1), {0});
    // Put back through the client and waited for on the PC, so the values have passed through the
    // unit.
    polarity->setValue(polarityBefore);
    trim->setValueUWORD(trimBefore);
    amount->setValueUWORD(amountBefore);
    EXPECT_TRUE(WaitFor([&] {
      return strip->polarityDriver()->value() == polarityBefore && strip->trimDriver()->valueUWORD() == trimBefore &&
             strip->delayValueDriver()->valueUWORD() == amountBefore;
    })) << "the unit has taken the client's values";
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  sRegistryDeleteLater()(attenuator);
  sRegistryDeleteLater()(delay);
  // The reader leaves the network before the units are disconnected, while its connection is still
  // there.
  readerObject.reset();
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The I/O patch grid of a ZMX-32 of its own: every mode's clicks reach the unit's
// "Channel Mapper" and a second client, and the grid follows the unit.
class IOGridConnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One program serves all cases of this suite, so that the patches of the shared units stay
    // untouched. Each case puts the defaults back for the next.
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, UniqueName("G"), 79);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    // A boot failure is remembered from the suite's set-up, so each case fails at once with the
    // unit's output.
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    // The unit is addressed by its address, which the second manager in the page test uses as
    // well.
    mUnit = mPC->Connect(sUnit->Address());
    ASSERT_NE(mUnit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
    mGrid = mUnit->mirror()->ioGrid();
    ASSERT_NE(mGrid, nullptr);
    const QByteArray path = mUnit->mirror()->Naming().UnitPath(cChannelMapperManager::UNIT_OBJECT).toLatin1();
    // The lock lasts to the end of SetUp and covers the construction of the second client's
    // mapper.
    cSyscallLocker lock;
    mOther = new cChannelMapperManager(
        "Grid Client Channel Mapper", path.constData(),
        {mUnit->mirror()->unitNumberOfInputs(), mUnit->mirror()->unitNumberOfMixes(), mUnit->mirror()->unitNumberOfMicPres()}, nullptr);
  }
  void TearDown() override {
    // SetUp may have stopped at an assertion before the mapper was made, so the pointer is
    // checked.
    if (mOther) sRegistryDeleteLater()(mOther);
    mPC.reset();
  }
  using T = cChannelMapperDiscovery;
  // Every link asked for is made and the unit has answered behind what it sent before.
  bool UnitAnswered() { return nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sUnit->Address()); }
  // A timer started now with the grid's refresh interval has fired: a refresh the grid
  // scheduled before has run by then.
  static bool RefreshFoldPassed() {
    // The flag is shared with the timer's callback. If the wait gives up first, the callback still
    // fires later and must not write to a variable that has gone.
    auto fired = std::make_shared<bool>(false);
    // Timers of equal length fire in the order they were started, so a refresh scheduled before
    // this one has run when it fires.
    QTimer::singleShot(cIOGridBackend::REFRESH_MS, [fired] { *fired = true; });
    return WaitFor([&] { return *fired; });
  }
  // The second client's view of a patch point.
  bool OtherSees(int type, int index, int sourceType, int sourceNumber) {
    // Type and source are passed as plain numbers, so the tests can state the values that go over
    // the network.
    return WaitFor([&] {
      return mOther->GetSourceForPatch(T::ePatchType(type), UWORD(index)) ==
             AudioSource(eAudioSourceType(sourceType), UWORD(sourceNumber));
    });
  }
  // Waits until both mirrors agree on the whole table of a patch type.
  bool Agreed(int type) {
    // A case that edits the tables has to wait for this first. Otherwise the first answer from the
    // unit could arrive after its edit.
    return WaitFor([&] {
      for (int i = 0; i < mOther->TableSize(type); ++i)
        if (!(mOther->GetSourceForPatch(T::ePatchType(type), UWORD(i)) ==
              mUnit->mirror()->ChannelMapperManager()->GetSourceForPatch(T::ePatchType(type), UWORD(i))))
          return false;
      return true;
    });
  }
  QStringList LeftLabels() const {
    QStringList labels;
    for (cIOGridLeftAxisItemBackend* item : mGrid->leftAxis()->toList()) labels.append(item->label());
    return labels;
  }
  QList<int> LeftValues() const {
    // The values are the rows' keys and not their texts, so a row can be identified without
    // depending on a name.
    QList<int> values;
    for (cIOGridLeftAxisItemBackend* item : mGrid->leftAxis()->toList()) values.append(item->Value());
    return values;
  }
  // Input stereo pairs as the unit reports them to the PC's mirror.
  bool InputPairs(const QList<int>& pairs) {
    // One entry per pair, so half as many as inputs. Entries left out are mono and surplus ones
    // are ignored: {1} pairs inputs 1 and 2 and unpairs all the rest.
    const int count = mUnit->mirror()->unitNumberOfInputs() / 2;
    QList<int> all(count, 0);
    for (int p = 0; p < pairs.size() && p < count; ++p) all[p] = pairs.at(p);
    // Feeds the value into the PC's mirror as if the unit had reported it. The unit itself is not
    // told, so only this PC's grid sees the pairs.
    mUnit->mirror()->MixerConfiguration()->Hub()->UBYTEListDriverForParam(PARAMETER_BASE + 3, count)->NetworkUpdate(all);
    return WaitFor([&] {
      for (int p = 0; p < count; ++p)
        if (mUnit->mirror()->MixerConfiguration()->InputIsStereoLeft(2 * p) != (all.at(p) != 0)) return false;
      return true;
    });
  }
  // Cells are indexed by patch point and not by row, so they keep their index when a pair folds
  // two rows into one.
  cIOGridCellBackend* Cell(int patch) const { return qobject_cast<cIOGridCellBackend*>(mGrid->cells().value(patch)); }
  // The zone configuration of the unit: four zones, zones 1/2 a pair with two ways.
  bool ZonePair(bool monoSub) {
    cStrovelMixerConfigurationDiscovery* mixer = mUnit->mirror()->MixerConfiguration();
    const int mixes = mUnit->mirror()->unitNumberOfMixes();
    // The lists have full length for all mixes although only four zones are used, since the
    // configuration is sent as a whole.
    QList<bool> pairs(mixes / 2, false);
    QList<int> ways(mixes, 0);
    QList<bool> subs(mixes / 2, false);
    pairs[0] = true;
    // Both halves of the pair get the same number of ways; the pair at index 0 stands for zones 1
    // and 2.
    ways[0] = 2;
    ways[1] = 2;
    subs[0] = monoSub;
    mixer->SetZonesConfig(4, pairs, ways, subs, false);
    // The change goes to the unit and returns from there, so all four properties are waited for
    // before a test builds on them.
    return WaitFor([&] {
      return mixer->NumberOfZones() == 4 && mixer->ZoneIsStereoLeft(0) && mixer->ZoneXOverWays(0) == 2 &&
             mixer->ZoneXOverMonoSub(0) == monoSub;
    });
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
  cUnitManager* mUnit = nullptr;
  cIOGridBackend* mGrid = nullptr;
  cChannelMapperManager* mOther = nullptr;
};
nConnectedPC::cSimulatedUnit* IOGridConnectTest::sUnit = nullptr;
bool IOGridConnectTest::sStarted = false;

TEST_F(IOGridConnectTest, InputAndOutputModesPatchTheUnitAndFollowAnotherClient) {
  cChannelMapperManager* mapper = mUnit->mirror()->ChannelMapperManager();
  EXPECT_EQ(mGrid->inputSourceTypes(),
            (QStringList{QStringLiteral("Local Inputs"), QStringLiteral("Serial I/O"), QStringLiteral("I/O Port"),
                         QStringLiteral("SigGen")}));
  EXPECT_EQ(mGrid->zoneTargetTypes(), (QStringList{QStringLiteral("Local Outputs"), QStringLiteral("I/O Port")}));
  EXPECT_EQ(mGrid->permissionNeeded(), 7);
  // Without the unit's table, the first expectation on the cells would be compared with an empty
  // one.
  ASSERT_TRUE(Agreed(T::PATCH_INPUT_CHANNEL));

  // Inputs 1 and 2 a stereo pair: one row; column 5 patches 4 and 5, again unpatches both.
  ASSERT_TRUE(InputPairs({1}));
  mGrid->setForInput(QStringLiteral("Local Inputs"));
  // The mode was chosen while the grid was hidden, which only stores it. Showing the grid then
  // builds it, once.
  QSignalSpy rebuilt(mGrid, &cIOGridBackend::cellsChanged);
  mGrid->setShowing(true);
  EXPECT_EQ(rebuilt.count(), 1);
  // 32 inputs with one pair give 31 rows, while the cells below still number 32, one for every
  // input.
  ASSERT_EQ(mGrid->leftAxis()->count(), mUnit->mirror()->unitNumberOfInputs() - 1);
  EXPECT_EQ(mGrid->topAxis()->count(), mUnit->mirror()->unitNumberOfMicPres());
  // The key of a row is its input's index. Index 1 is missing because it is the right half and
  // shares row 0.
  EXPECT_EQ(LeftValues().mid(0, 3), (QList<int>{0, 2, 3}));
  EXPECT_EQ(mGrid->cells().size(), mUnit->mirror()->unitNumberOfInputs());
  EXPECT_TRUE(mGrid->topAxis()->at(0)->nameDriver() != nullptr) << "local inputs have socket names";
  EXPECT_TRUE(mGrid->useLargerTopAxis());

  // A pair is patched to a pair of columns. Column 5 is the right half of the columns 4 and 5, so
  // the left input gets 4 and the right one 5.
  EXPECT_FALSE(mGrid->clicked(0, 5));
  EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 0, 0, 4));
  EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 1, 0, 5));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(0, 4) && mGrid->valueAt(0, 5); }));
  EXPECT_FALSE(mGrid->valueAt(0, 3));
  // Both cells of the pair lie in row 0, and the right half's cell stands in the next column.
  EXPECT_EQ(Cell(1)->row(), 0);
  EXPECT_EQ(Cell(1)->column(), 5);
  // A click on either half of a patched pair takes both patches away. Source type 1 with number 0,
  // expected below, is the unassigned source.
  mGrid->clicked(0, 4);
  EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 0, 1, 0));
  EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 1, 1, 0));
  EXPECT_TRUE(WaitFor([&] { return !mGrid->valueAt(0, 4) && !Cell(0)->active() && !Cell(1)->displayed(); }));
  EXPECT_EQ(rebuilt.count(), 1) << "patch changes move cells, they do not rebuild";

  // A mono input: a second client's re-patch moves its one cell.
  mOther->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 4, AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 7));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(3, 7); }));  // input 5 is row 3
  EXPECT_EQ(rebuilt.count(), 1);

  // Direct outputs to the I/O port: rows are inputs, columns the outputs.
  mGrid->setForDirectOut(QStringLiteral("I/O Port"));
  // The grid now edits the outputs' table: a row gives the source and a column the patch point,
  // the reverse of the input mode.
  EXPECT_EQ(mGrid->patchType(), int(T::PATCH_IO_PORT_OUTPUT));
  // A direct output belongs to a single channel, so the pair that was one row before has a left
  // and a right row here.
  EXPECT_EQ(LeftLabels().value(0).right(2), QStringLiteral(" L"));
  EXPECT_EQ(LeftLabels().value(1).right(2), QStringLiteral(" R"));
  EXPECT_EQ(mGrid->topAxis()->count(), 128);
  EXPECT_EQ(mGrid->topAxis()->at(127)->label(), QStringLiteral("128"));
  mGrid->clicked(3, 7);
  EXPECT_TRUE(OtherSees(T::PATCH_IO_PORT_OUTPUT, 7, 3, 3));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(3, 7); }));
  // One source may feed several outputs, but an output has one source. A dragged line may thus
  // repeat a row but not a column.
  EXPECT_FALSE(mGrid->shiftLineForbidRowDupes());
  EXPECT_TRUE(mGrid->shiftLineForbidColumnDupes());

  // Listen outputs on the local outputs.
  mGrid->setForListenOut(QStringLiteral("Local Outputs"));
  EXPECT_EQ(LeftLabels(), (QStringList{QStringLiteral("Monitor L"), QStringLiteral("Monitor R")}));
  EXPECT_EQ(mGrid->topAxis()->count(), mUnit->mirror()->unitNumberOfLocalOutputs());
  mGrid->clicked(1, 0);
  // Source type 11 is the monitor bus, and number 1 its right channel, which matches row 1.
  EXPECT_TRUE(OtherSees(T::PATCH_LOCAL_OUTPUT, 0, 11, 1));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(1, 0); }));
  mGrid->setForListenOut(QStringLiteral("Serial I/O"));
  EXPECT_EQ(mGrid->topAxis()->count(), 2);
  EXPECT_EQ(mGrid->leftAxis()->count(), 2);
  {
    cTraceCapture trace;
    mGrid->setForListenOut(QStringLiteral("AEC"));
    // An unknown name is traced and leaves the grid in the mode it had, so the page does not end
    // up with a half-changed grid.
    EXPECT_EQ(trace.Count("Invalid param 'AEC' to cIOGridBackend::setForListenOut"), 1);
    EXPECT_EQ(mGrid->patchType(), int(T::PATCH_IMX6_CHANNEL)) << "the mode stays";
  }

  // Tie lines: signal generators straight to the I/O port outputs; rows are outputs.
  mGrid->setForTieLine(QStringLiteral("SigGen"), QStringLiteral("I/O Port"));
  // In this mode the axes are swapped: 128 outputs down the side and eight generators along the
  // top.
  EXPECT_EQ(mGrid->leftAxis()->count(), 128);
  EXPECT_EQ(mGrid->topAxis()->count(), 8);
  EXPECT_EQ(mGrid->leftAxis()->at(9)->patchChannel(), 9);
  mGrid->clicked(10, 2);
  EXPECT_TRUE(OtherSees(T::PATCH_IO_PORT_OUTPUT, 10, 5, 2));
  // The number of rebuilds so far. The other client's re-patch below must move a cell and not
  // build the grid again.
  const int before = int(rebuilt.count());
  mOther->SetSourceForPatch(T::PATCH_IO_PORT_OUTPUT, 11, AudioSource(AUDIO_SOURCE_MONITOR_SIG_GEN, 6));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(11, 6) && mGrid->valueAt(10, 2); }));
  EXPECT_EQ(rebuilt.count(), before);
  // A line of three cells of which one is empty fills only the empty one; a full line empties.
  EXPECT_EQ(mGrid->getLineColour({10, 11, 12}, {2, 6, 4}), 1);
  QSignalSpy changes(mapper, &cChannelMapperManager::SourceChangedSignal);
  EXPECT_EQ(mGrid->shiftLineClick({10, 11, 12}, {2, 6, 4}), nullptr);
  // Two of the three cells already have the wanted source and are not sent again, so a single
  // change goes out.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(OtherSees(T::PATCH_IO_PORT_OUTPUT, 12, 5, 4));
  // The line counts as full only when the last cell has come back from the unit. Clicking before
  // that would fill once more and not empty.
  ASSERT_TRUE(WaitFor([&] { return mGrid->getLineColour({10, 11, 12}, {2, 6, 4}) == 0; }));
  mGrid->shiftLineClick({10, 11, 12}, {2, 6, 4});
  for (int output : {10, 11, 12}) EXPECT_TRUE(OtherSees(T::PATCH_IO_PORT_OUTPUT, output, 1, 0)) << output;
  {
    cTraceCapture trace;
    mGrid->setForTieLine(QStringLiteral("FBA"), QStringLiteral("I/O Port"));
    // The trace names the target first and the source second, so the text with the two swapped
    // must not appear.
    EXPECT_EQ(trace.Count("Invalid param 'FBA' or 'I/O Port' to cIOGridBackend::setForTieLine"), 0);
    EXPECT_EQ(trace.Count("Invalid param 'I/O Port' or 'FBA' to cIOGridBackend::setForTieLine"), 1);
  }

  // Back to the unit's defaults for the other tests.
  EXPECT_TRUE(InputPairs({}));
  for (int i = 0; i < 2; ++i) mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, UWORD(i), AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, UWORD(i)));
  mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 4, AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, 4));
  mapper->SetSourceForPatch(T::PATCH_IO_PORT_OUTPUT, 7, AudioSource(AUDIO_SOURCE_NONE, 0));
  mapper->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 0, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 0));
  EXPECT_TRUE(OtherSees(T::PATCH_LOCAL_OUTPUT, 0, 9, 0));
}

TEST_F(IOGridConnectTest, ZoneModeListsPairsAndWaysAndRebuildsOnceOnARename) {
  ASSERT_TRUE(ZonePair(false));
  const QByteArray path = mUnit->mirror()->Naming().UnitPath("Zone Channel Name Colour Manager").toLatin1();
  cParamHub* names = nullptr;
  {
    cSyscallLocker lock;
    names = new cParamHub("Grid Client Zone Names", path.constData(), 128);
  }
  cParamHubStringDriver* firstName = names->StringDriverForParam(cUnitMirror::ZONE_NAME_BASE);
  // The round trip makes sure that the client holds the unit's name, since the next line keeps it
  // for the end of the case.
  ASSERT_TRUE(UnitAnswered()) << "the client has the unit's names";
  const QString previous = firstName->value();
  firstName->setValue(QStringLiteral("Foyer"));
  cParamHubStringDriver* own = mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->StringDriverForParam(cUnitMirror::ZONE_NAME_BASE);
  // The grid takes its labels from this PC's hub, so the rename must have arrived there before the
  // grid is built.
  ASSERT_TRUE(WaitFor([&] { return own->value() == QStringLiteral("Foyer"); }));

  mGrid->setForZone(QStringLiteral("Local Outputs"));
  EXPECT_EQ(mGrid->patchType(), int(T::PATCH_LOCAL_OUTPUT));
  EXPECT_EQ(mGrid->SourceType(), int(AUDIO_SOURCE_ZONE_OUTPUT));
  mGrid->setShowing(true);
  // The pair's name comes from its left zone. For each zone the full band comes first, then the
  // ways in order, with left and right side by side.
  EXPECT_EQ(LeftLabels().mid(0, 6),
            (QStringList{QStringLiteral("1/2: Foyer L"), QStringLiteral("1/2: Foyer R"), QStringLiteral("1/2: Foyer LX1"),
                         QStringLiteral("1/2: Foyer RX1"), QStringLiteral("1/2: Foyer LX2"),
                         QStringLiteral("1/2: Foyer RX2")}));
  // A key below 64 is a zone. A way's key is 64 + zone * 256 + way: zone 2's first way is 64 + 256
  // = 320 and its second 321. Zones 3 and 4 follow with 2 and 3.
  EXPECT_EQ(LeftValues(), (QList<int>{0, 1, 64, 320, 65, 321, 2, 3}));
  EXPECT_EQ(mGrid->leftAxis()->at(7)->name(), mUnit->mirror()->Hub(cUnitMirror::ZONE_NAMES_HUB)->StringDriverForParam(cUnitMirror::ZONE_NAME_BASE + 3)->value());
  EXPECT_FALSE(mGrid->shiftLineForbidRowDupes());

  // A click on the right-hand first way patches crossover way (zone 2, way 0).
  QSignalSpy rebuilt(mGrid, &cIOGridBackend::cellsChanged);
  // Row 3 has the key 320, the first way of zone 2. As a source it is type 10 with number 1 * 256
  // + 0 = 256.
  mGrid->clicked(3, 2);
  EXPECT_TRUE(OtherSees(T::PATCH_LOCAL_OUTPUT, 2, 10, 256));
  EXPECT_TRUE(WaitFor([&] { return mGrid->valueAt(3, 2); }));
  mGrid->clicked(3, 2);
  EXPECT_TRUE(OtherSees(T::PATCH_LOCAL_OUTPUT, 2, 1, 0));
  EXPECT_TRUE(WaitFor([&] { return !mGrid->valueAt(3, 2); }));

  // A zone without a row (beyond the zone count) shows no cell, after the change and a rebuild.
  mOther->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 5, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 10));
  EXPECT_TRUE(WaitFor([&] {
    return mUnit->mirror()->ChannelMapperManager()->GetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 5) ==
           AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 10);
  }));
  // The mapper has the change, but the grid may hear of it by a queued signal; handling the
  // pending events makes the negative checks below mean something.
  QCoreApplication::processEvents();
  EXPECT_FALSE(Cell(5)->active());
  EXPECT_FALSE(Cell(5)->displayed());
  EXPECT_EQ(mUnit->mirror()->ChannelMapperManager()->SourceNameForPatch(T::PATCH_LOCAL_OUTPUT, 5), QString());
  // Showing the grid again builds it anew from the tables, so the missing row is tested on both
  // paths, the single change and the full build.
  mGrid->setShowing(true);
  EXPECT_FALSE(Cell(5)->active());
  // The cell must not turn up in any row, which would happen if the unknown key fell back to a
  // valid index.
  for (int row = 0; row < mGrid->leftAxis()->count(); ++row) EXPECT_FALSE(mGrid->valueAt(row, 5)) << row;
  EXPECT_EQ(mUnit->mirror()->ChannelMapperManager()->SourceNameForPatch(T::PATCH_LOCAL_OUTPUT, 3), QStringLiteral("Zone 4"));
  // Assignment texts with the unit's availability: local outputs and zones always exist.
  EXPECT_TRUE(mGrid->topAxis()->at(3)->available());
  EXPECT_EQ(mGrid->AssignmentText(AudioSource(AUDIO_SOURCE_NONE, 0), T::PATCH_LOCAL_OUTPUT, 3),
            QStringLiteral("Assigned to:\nZone 4"));
  EXPECT_EQ(mGrid->AssignmentText(AudioSource(AUDIO_SOURCE_NONE, 0), T::PATCH_LOCAL_OUTPUT, 5),
            QStringLiteral("Unassigned"))
      << "a zone beyond the zone count names nothing";
  // With a patch index of -1 the text is about the source alone, and a crossover way that does not
  // exist on this unit is reported as unavailable.
  EXPECT_EQ(mGrid->AssignmentText(AudioSource(AUDIO_SOURCE_NONE, 0), 10, -1), QStringLiteral("Unavailable\n\nUnassigned"));
  EXPECT_TRUE(mGrid->AssignmentText(AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 3), 10, -1)
                  .startsWith(QStringLiteral("Assigned to:\nLocal Output 4")));

  // A rename by the other client rebuilds once.
  rebuilt.clear();
  firstName->setValue(QStringLiteral("Hall"));
  EXPECT_TRUE(WaitFor([&] { return LeftLabels().value(0) == QStringLiteral("1/2: Hall L"); }));
  // The count is taken only after the unit has answered and a full refresh interval has passed, so
  // that a second rebuild would have been seen.
  ASSERT_TRUE(UnitAnswered());
  ASSERT_TRUE(RefreshFoldPassed());
  EXPECT_EQ(rebuilt.count(), 1);

  // With a mono sub the first way of the pair is one row.
  ASSERT_TRUE(ZonePair(true));
  // A mono sub has no left and right, so the first way is one row with the key 64. The next row
  // then holds key 65, the left zone's second way.
  EXPECT_TRUE(WaitFor([&] { return LeftValues().value(2) == 64 && LeftValues().value(3) == 65; }));
  EXPECT_EQ(LeftLabels().value(2), QStringLiteral("1/2: Hall X1"));

  // Ten scheduled refreshes within the fold rebuild once while shown, never while hidden.
  ASSERT_TRUE(UnitAnswered());
  // A refresh left over from the change of zones has to run before the counter is cleared, or it
  // would be counted with the ten below.
  ASSERT_TRUE(RefreshFoldPassed());
  rebuilt.clear();
  // The refreshes are gathered by a timer, so a burst from a unit that changes many values costs
  // one rebuild.
  for (int k = 0; k < 10; ++k) mGrid->ScheduleRefresh();
  ASSERT_TRUE(RefreshFoldPassed());
  EXPECT_EQ(rebuilt.count(), 1);
  QSignalSpy shown(mGrid, &cIOGridBackend::showingChanged);
  mGrid->setShowing(false);
  EXPECT_EQ(shown.count(), 1);
  rebuilt.clear();
  for (int k = 0; k < 10; ++k) mGrid->ScheduleRefresh();
  // A new mode on a hidden grid is remembered without building it. The top axis therefore still
  // shows the local outputs, as checked below.
  mGrid->setForZone(QStringLiteral("I/O Port"));
  ASSERT_TRUE(RefreshFoldPassed());
  EXPECT_EQ(rebuilt.count(), 0);
  EXPECT_EQ(mGrid->topAxis()->count(), mUnit->mirror()->unitNumberOfLocalOutputs()) << "hidden: the mode is only stored";

  // Indexes outside the axes and cells do nothing.
  mGrid->setShowing(true);
  QSignalSpy changes(mUnit->mirror()->ChannelMapperManager(), &cChannelMapperManager::SourceChangedSignal);
  // Each pair leaves an axis at one end: negative, or past the last row or column. The I/O port
  // has 128 columns, so column 128 is the first one outside.
  const std::pair<int, int> outside[] = {{-1, 0}, {0, -1}, {8, 0}, {0, 128}, {1000, 1000}};
  for (const auto& rc : outside) {
    EXPECT_FALSE(mGrid->valueAt(rc.first, rc.second));
    mGrid->clicked(rc.first, rc.second);
    mGrid->shiftLineClick({rc.first}, {rc.second});
  }
  // The same for reported changes: 128 and -1 are just outside the table and must not touch a
  // cell.
  mGrid->PatchSourceChanged(T::PATCH_IO_PORT_OUTPUT, 128, 9, 0, 1, 0);
  mGrid->PatchSourceChanged(T::PATCH_IO_PORT_OUTPUT, -1, 9, 0, 1, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.count(), 0);
  {
    cTraceCapture trace;
    mGrid->setForInput(QStringLiteral("FBA"));
    EXPECT_EQ(trace.Count("Invalid SourceType for IO Grid for input patch"), 1);
    // The refused type leaves the axis with the 128 I/O port outputs it had before.
    EXPECT_EQ(mGrid->topAxis()->count(), 128) << "the previous content stays";
  }

  // Back to the unit's defaults.
  firstName->setValue(previous);
  mUnit->mirror()->ChannelMapperManager()->SetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 5, AudioSource(AUDIO_SOURCE_ZONE_OUTPUT, 5));
  EXPECT_TRUE(OtherSees(T::PATCH_LOCAL_OUTPUT, 5, 9, 5));
  EXPECT_TRUE(WaitFor([&] { return own->value() == previous; }));
  sRegistryDeleteLater()(names);

  // Teardown clears the grid and deletes it.
  QPointer<cIOGridBackend> grid = mGrid;
  EXPECT_TRUE(mUnit->mirror()->ioGridSlot()->present());
  QSignalSpy gridChanged(mUnit->mirror()->ioGridSlot(), &cPageSlot::presentChanged);
  mUnit->disconnectFromUnit();
  EXPECT_TRUE(WaitFor([&] { return grid.isNull(); }));
  // The slot tells the page that its model is gone, so the page can let go of the grid.
  EXPECT_GE(gridChanged.count(), 1) << "the page's slot let go";
}

// The I/O page: mode and category buttons, a click and a shift-drag on the cells reach the
// unit; a second unit manager on the same unit shows the same cells.
TEST_F(IOGridConnectTest, PageClicksAndShiftDragsPatchTheUnitForASecondManager) {
  cChannelMapperManager* mapper = mUnit->mirror()->ChannelMapperManager();
  ASSERT_TRUE(Agreed(T::PATCH_INPUT_CHANNEL));
  auto* second = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), nTestAddresses::Host(79),
                                  QStringLiteral("Admin"), 0);
  mStrovel->unitList()->AddUnitManager(second, false);
  second->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"),
                                          cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)), false);
  // The grid is created in the course of the connection, so being connected is not enough and the
  // pointer is waited for as well.
  ASSERT_TRUE(WaitFor([&] { return second->connectedToUnit() && second->mirror()->ioGrid() != nullptr; }, 60000));
  cIOGridBackend* secondGrid = second->mirror()->ioGrid();
  // The second grid is put into the same mode by hand, since the mode is each PC's own affair and
  // only patches are shared.
  secondGrid->setForInput(QStringLiteral("Local Inputs"));
  secondGrid->setShowing(true);

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(mUnit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(mUnit->mirror()->ioGrid())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1400, 900);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/IOGrid/IOGridPage.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) {
      return FindQuickItem(view.rootObject(), [&](QQuickItem* i) { return i->objectName() == name; });
    };
    auto click = [&](QQuickItem* target, QPointF local, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      // Positions are given within the item and turned into window positions here, as mouse events
      // are sent to the window.
      const QPoint point = target->mapToScene(local).toPoint();
      QTest::mouseClick(&view, Qt::LeftButton, modifiers, point);
    };
    auto centre = [](QQuickItem* target) { return QPointF(target->width() / 2, target->height() / 2); };
    ASSERT_EQ(view.rootObject()->objectName(), QStringLiteral("ioGridPage"));
    EXPECT_TRUE(mGrid->showing()) << "the page shows the grid";

    QQuickItem* modeInput = nullptr;
    QQuickItem* category = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      modeInput = item(QStringLiteral("ioGridModeInput"));
      category = item(QStringLiteral("ioGridCategory0"));
      return modeInput && category;
    }));
    click(modeInput, centre(modeInput));
    // The category's index depends on the mode, so the mode button is clicked first.
    click(category, centre(category));
    EXPECT_EQ(category->property("text").toString(), QStringLiteral("Local Inputs"));
    EXPECT_EQ(mGrid->patchType(), 0);
    EXPECT_EQ(mGrid->SourceType(), 0);
    QQuickItem* cells = item(QStringLiteral("ioGridCells"));
    ASSERT_NE(cells, nullptr);
    QQuickItem* blocking = item(QStringLiteral("ioGridBlocking"));
    ASSERT_NE(blocking, nullptr);
    EXPECT_FALSE(blocking->isVisible()) << "the administrator may assign I/O";
    ASSERT_TRUE(WaitFor([&] { return cells->height() > 0 && mGrid->leftAxis()->count() > 0; }));
    // Cells are square, so their size follows from the height and the number of rows. The next
    // line checks it against the width and the number of columns.
    const double size = cells->height() / mGrid->leftAxis()->count();
    EXPECT_DOUBLE_EQ(size, cells->width() / mGrid->topAxis()->count());
    // Gives the middle of a cell: the column determines x and the row y, so the arguments are in
    // the reverse order of a point's.
    auto at = [&](int row, int column) { return QPointF((column + 0.5) * size, (row + 0.5) * size); };

    // A click: input 2 from local input 3.
    click(cells, at(1, 2));
    EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 1, 0, 2));
    EXPECT_TRUE(WaitFor([&] { return secondGrid->valueAt(1, 2) && mGrid->valueAt(1, 2); }));

    // A shift-drag from (4, 8) to (6, 10): inputs 5 to 7 from local inputs 9 to 11.
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, cells->mapToScene(at(4, 8)).toPoint());
    QTest::mouseMove(&view, cells->mapToScene(at(5, 9)).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, cells->mapToScene(at(6, 10)).toPoint());
    // The row index is the input, as no inputs are paired here, so input 4 + k has to get source 8
    // + k.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 4 + k, 0, 8 + k)) << k;
    EXPECT_TRUE(WaitFor([&] { return secondGrid->valueAt(4, 8) && secondGrid->valueAt(6, 10); }));
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/io_grid_page.png"));
    const QImage shot = view.grabWindow();
    EXPECT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 7)
      for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "the page is not blank";

    // The zone outputs.
    QQuickItem* modeZone = item(QStringLiteral("ioGridModeZone"));
    ASSERT_NE(modeZone, nullptr);
    click(modeZone, centre(modeZone));
    EXPECT_EQ(mGrid->SourceType(), int(AUDIO_SOURCE_ZONE_OUTPUT));
    EXPECT_EQ(mGrid->patchType(), int(T::PATCH_LOCAL_OUTPUT));
    ASSERT_TRUE(WaitFor([&] { return item(QStringLiteral("ioGridCategory1")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("ioGridCategory1"))->property("text").toString(), QStringLiteral("I/O Port Outputs"));
    const sAudioSource first = mapper->GetSourceForPatch(T::PATCH_LOCAL_OUTPUT, 0);
    ASSERT_EQ(first.mSourceType, AUDIO_SOURCE_ZONE_OUTPUT);
    // The row is looked up by the source's key, because the order of rows depends on pairs and
    // ways of the zones.
    ASSERT_GE(mGrid->RowOfKey(first.mSourceNumber), 0);
    EXPECT_TRUE(mGrid->valueAt(mGrid->RowOfKey(first.mSourceNumber), 0));
  }
  delete gThemeColours;
  gThemeColours = nullptr;

  // Back to the unit's defaults.
  for (int i : {1, 4, 5, 6}) mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, UWORD(i), AudioSource(AUDIO_SOURCE_UNIT_ANALOGUE, UWORD(i)));
  EXPECT_TRUE(OtherSees(T::PATCH_INPUT_CHANNEL, 6, 0, 6));
}

// Hovering a cell shows its patch point's assignment text as the cell's tool tip; the
// column headers of named sockets show the whole name, in the window's opening size.
TEST_F(IOGridConnectTest, CellToolTipsShowTheAssignmentAndHeadersTheWholeSocketName) {
  // The tool tips are compared with texts built from both tables, so both must have arrived before
  // the first comparison.
  ASSERT_TRUE(Agreed(T::PATCH_INPUT_CHANNEL));
  ASSERT_TRUE(Agreed(T::PATCH_LOCAL_OUTPUT));
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(mUnit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(mUnit->mirror()->ioGrid())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/IOGrid/IOGridPage.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) {
      return FindQuickItem(view.rootObject(), [&](QQuickItem* i) { return i->objectName() == name; });
    };
    QQuickItem* cells = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (cells = item(QStringLiteral("ioGridCells"))) != nullptr; }));
    // A tool tip is a popup and not an item, so it is found through the object tree and not by
    // searching the items.
    QObject* tip = view.rootObject()->findChild<QObject*>(QStringLiteral("ioGridCellToolTip"));
    ASSERT_NE(tip, nullptr);

    // A position of a mode: its patch point is the row's input channel in the input mode,
    // the column's output in the zone mode.
    struct sMode {
      const char* button;
      int patchType;
      int row;
      int column;
    };
    const sMode modes[] = {
        {"ioGridModeInput", T::PATCH_INPUT_CHANNEL, 1, 2},
        {"ioGridModeInput", T::PATCH_INPUT_CHANNEL, 3, 0},
        {"ioGridModeZone", T::PATCH_LOCAL_OUTPUT, 0, 0},
        {"ioGridModeZone", T::PATCH_LOCAL_OUTPUT, 1, 3},
    };
    for (const sMode& mode : modes) {
      SCOPED_TRACE(mode.button);
      QQuickItem* button = item(QString::fromLatin1(mode.button));
      ASSERT_NE(button, nullptr);
      ClickQuickItem(view, button);
      // The mode's click rebuilds the axes. The cell size computed next would be wrong if it were
      // taken from the previous mode's number of rows.
      ASSERT_TRUE(WaitFor([&] {
        return mGrid->patchType() == mode.patchType && mGrid->leftAxis()->count() > mode.row &&
               mGrid->topAxis()->count() > mode.column && cells->height() > 0;
      }));
      const double size = cells->height() / mGrid->leftAxis()->count();
      // In the input mode the row's key is the patch point, in the zone mode the column is,
      // matching the two kinds of tables.
      const int patch =
          mode.patchType == T::PATCH_INPUT_CHANNEL ? mGrid->leftAxis()->at(mode.row)->Value() : mode.column;
      // The expected text comes from the grid itself, so this tests that the page asks for the
      // right patch point and not the wording.
      const QString expected = mGrid->AssignmentText(AudioSource(AUDIO_SOURCE_NONE, 0), mode.patchType, patch);
      ASSERT_FALSE(expected.isEmpty());
      // Hover in from outside the cell, as a pointer comes.
      QTest::mouseMove(&view, cells->mapToScene(QPointF(-5, -5)).toPoint());
      QTest::mouseMove(&view, cells->mapToScene(QPointF((mode.column + 0.5) * size, (mode.row + 0.5) * size)).toPoint());
      EXPECT_TRUE(WaitFor([&] { return tip->property("opened").toBool(); }));
      EXPECT_EQ(tip->property("text").toString(), expected);
      EXPECT_EQ(mGrid->assignmentTextAt(mode.row, mode.column), expected);
    }
    // Positions outside the grid give an empty text, so the page has nothing to show while the
    // pointer is beyond the cells.
    EXPECT_EQ(mGrid->assignmentTextAt(-1, 0), QString());
    EXPECT_EQ(mGrid->assignmentTextAt(0, mGrid->topAxis()->count()), QString());

    // The zone mode's columns are local outputs with socket names.
    ASSERT_TRUE(mGrid->useLargerTopAxis());
    for (int column = 0; column < mGrid->topAxis()->count(); ++column) {
      QQuickItem* name = item(QStringLiteral("ioGridTopName%1").arg(column));
      ASSERT_NE(name, nullptr) << column;
      // Each name is read from the socket's own driver and compared with the header, which must
      // also not be cut at this window size.
      const QString socket = mGrid->topAxis()->at(column)->nameHandle()->value();
      EXPECT_FALSE(socket.isEmpty()) << column;
      EXPECT_EQ(name->property("text").toString(), socket) << column;
      EXPECT_FALSE(name->property("truncated").toBool()) << column << " cut: " << socket.toStdString();
    }
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/io_grid_zone_outputs.png"));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

}  // namespace

// An input's compressor and gate: every driver reaches the unit's intermediates and a
// second client, the unit's values come back, the side-chain source is chosen, and a
// gain-reduction level from the simulated DSP fills the history.
TEST_F(StrovelConnectTest, InputDynamicsReachTheUnitAndAnotherClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  // Every channel that is not a right half had its compressor's first answer.
  EXPECT_EQ(unit->connectionCompletionPercent(), 100);
  // The login is complete only when the channels have had their first answers, so each of the
  // inputs is asked in turn.
  for (int i = 0; i < unit->mirror()->unitNumberOfInputs(); ++i) {
    auto* input = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(i));
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(WaitFor([&] { return input->ChannelConnectionCompleted(); })) << i;
  }
  auto* strip = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(0));
  cCompressorBackend* comp = strip->compressorBackend();
  cGateBackend* gate = strip->gateBackend();
  ASSERT_NE(comp, nullptr);
  ASSERT_NE(gate, nullptr);
  // The side-chain filter is handed out as a general object for QML, so it is cast to reach its
  // drivers.
  auto* compFilter = qobject_cast<cSideChainPEQDriverInterface*>(comp->sideChainPEQBackend());
  auto* gateFilter = qobject_cast<cSideChainPEQDriverInterface*>(gate->sideChainPEQBackend());
  ASSERT_NE(compFilter, nullptr);
  ASSERT_NE(gateFilter, nullptr);

  auto path = [&](const char* object) { return (sRightName + QLatin1Char('/') + QLatin1String(object)).toLatin1(); };
  cParamHub* compHub = nullptr;
  cParamHub* gateHub = nullptr;
  cParamHub* filterHub = nullptr;
  cParamHub* selectHub = nullptr;
  {
    cSyscallLocker lock;
    compHub = new cParamHub("Second Client Comp", path("Compressor Input Channel 01 - Intermediate").constData(), 53);
    gateHub = new cParamHub("Second Client Gate", path("Gate Input Channel 01 - Intermediate").constData(), 7);
    filterHub = new cParamHub("Second Client SCF", path("SCF Gate, Input Channel 01 - Intermediate").constData(), 18);
    selectHub = new cParamHub("Second Client Select",
                              path("SC Select Compressor, Input Channel 01 - Intermediate").constData(), 1);
  }
  // Three short helpers give the client's driver for a continuous value, a switch or a byte at an
  // index counted from PARAMETER_BASE.
  auto cc = [](cParamHub* hub, int index) { return hub->CCDriverForParam(PARAMETER_BASE + index, 0, 0xFFFF, false); };
  auto sw = [](cParamHub* hub, int index) { return hub->BoolDriverForParam(PARAMETER_BASE + index); };
  auto ub = [](cParamHub* hub, int index) { return hub->UBYTEDriverForParam(PARAMETER_BASE + index); };

  struct sCC {
    cParamHubCCDriver* mPC;
    cParamHubCCDriver* mClient;
    int mValue;
  };
  // Each row ties a driver of the PC to the unit's parameter it stands for, and gives a value to
  // send. The compressor's filter lies in the compressor's object, the gate's in an object of its
  // own.
  const sCC CCS[] = {
      {comp->thresholdDriver(), cc(compHub, 0), 30000},     {comp->ratioDriver(), cc(compHub, 2), 16},
      {comp->attackDriver(), cc(compHub, 3), 20000},        {comp->releaseDriver(), cc(compHub, 4), 30000},
      {comp->gainDriver(), cc(compHub, 6), 34000},          {compFilter->hpfFreqDriver(), cc(compHub, 43), 20000},
      {compFilter->lpfFreqDriver(), cc(compHub, 44), 40000}, {compFilter->bandPassFreqDriver(), cc(compHub, 37), 30000},
      {gate->thresholdDriver(), cc(gateHub, 1), 20000},     {gate->attackDriver(), cc(gateHub, 2), 20000},
      {gate->holdDriver(), cc(gateHub, 3), 30000},          {gate->depthDriver(), cc(gateHub, 4), 40000},
      {gate->releaseDriver(), cc(gateHub, 5), 30000},       {gateFilter->hpfFreqDriver(), cc(filterHub, 8), 20000},
      {gateFilter->lpfFreqDriver(), cc(filterHub, 9), 40000}, {gateFilter->bandPassFreqDriver(), cc(filterHub, 2), 30000},
  };
  // All values are read before the first one is changed, so that the end of the case can restore
  // them by position.
  std::vector<int> before;
  for (const sCC& c : CCS) before.push_back(c.mPC->valueUWORD());
  // All are sent before any is waited for. A driver bound to the wrong parameter then overwrites
  // another one's value and is found out.
  for (const sCC& c : CCS) c.mPC->setValueUWORD(c.mValue);
  for (const sCC& c : CCS)
    EXPECT_TRUE(WaitFor([&] { return c.mClient->valueUWORD() == c.mValue; })) << c.mValue << " " << c.mClient->valueUWORD();
  // Unit to PC.
  for (const sCC& c : CCS) c.mClient->setValueUWORD(c.mValue + 1);
  for (const sCC& c : CCS)
    EXPECT_TRUE(WaitFor([&] { return c.mPC->valueUWORD() == c.mValue + 1; })) << c.mValue << " " << c.mPC->valueUWORD();

  // Bypasses are inverted on the way to the unit; the filter switches and types are not.
  struct sSwitch {
    cParamHubBoolDriver* mPC;
    cParamHubBoolDriver* mClient;
    bool mInverted;
  };
  // The third column tells whether the unit holds the opposite of what the PC shows. Only the two
  // bypasses of compressor and gate do.
  const sSwitch SWITCHES[] = {
      {comp->bypassDriver(), sw(compHub, 7), true},          {comp->softKneeDriver(), sw(compHub, 1), false},
      {compFilter->bypassDriver(), sw(compHub, 35), false},  {compFilter->bandPassEnableDriver(), sw(compHub, 36), false},
      {gate->bypassDriver(), sw(gateHub, 6), true},          {gateFilter->bypassDriver(), sw(filterHub, 0), false},
      {gateFilter->bandPassEnableDriver(), sw(filterHub, 1), false},
  };
  for (bool on : {true, false})
    for (const sSwitch& s : SWITCHES) {
      s.mPC->setValue(on);
      // A bypass switched on at the PC, with inversion, has to arrive as off: on != inverted is
      // false when both are true.
      EXPECT_TRUE(WaitFor([&] { return s.mClient->value() == (on != s.mInverted); })) << on << s.mInverted;
    }
  cParamHubUBYTEDriver* gateType = ub(gateHub, 0);
  cParamHubUBYTEDriver* hpfType = ub(filterHub, 12);
  gate->typeDriver()->setValue(1);
  gateFilter->highPassBandTypeDriver()->setValue(2);
  EXPECT_TRUE(WaitFor([&] { return gateType->value() == 1 && hpfType->value() == 2; }));
  gateType->setValue(0);
  EXPECT_TRUE(WaitFor([&] { return gate->typeDriver()->value() == 0; }));

  // The side-chain source: the popup's choice reaches the unit, the client's comes back.
  cParamHubMultiValDriver* select = selectHub->FixedUBYTEListDriverForParam(PARAMETER_BASE, 2);
  comp->gridItemChosen(0, 2, 0);
  // Type 0 with channel 2 is the third input.
  EXPECT_TRUE(WaitFor([&] { return select->value() == QList<int>({0, 2}); }));
  auto* third = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(2));
  EXPECT_EQ(comp->sideChainSourceString(), third->numberedName());
  // Channel 0 of type 0 is input 1 itself, so the text has to say that the compressor listens to
  // its own channel.
  select->setValue({0, 0});
  EXPECT_TRUE(WaitFor([&] { return comp->sideChainSourceString() == QStringLiteral("Self Keyed"); }))
      << comp->sideChainSourceString().toStdString();

  // Gain reduction from the simulated DSP reaches the history.
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked(); }));
  std::unique_ptr<cDSPReader> readerObject;
  {
    cSyscallLocker lock;
    readerObject.reset(new cDSPReader());
  }
  ASSERT_TRUE(readerObject->Find(sRightName));
  // The same level goes into every pick-off array, so that the test need not know which one the
  // gain-reduction meter reads.
  for (int array = 0; array < cSimulatedMeteringDriver::INPUT_ARRAYS; ++array)
    ASSERT_TRUE(readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(array, 0), {12000}));
  cHistoryMeterDriver* history = comp->historyGRDriver();
  // Both are needed: a value on the meter and an entry in the history that is drawn from it.
  EXPECT_TRUE(WaitFor([&] { return history->gainValue() != GAIN_OFF && history->HistorySize() > 0; }))
      << history->gainValue();
  // The levels are cleared again, since a constant level would go on moving meters in the cases
  // that follow.
  for (int array = 0; array < cSimulatedMeteringDriver::INPUT_ARRAYS; ++array)
    readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(array, 0), {0});

  // Leave the unit as it was.
  for (size_t i = 0; i < before.size(); ++i) CCS[i].mPC->setValueUWORD(before[i]);
  comp->bypassDriver()->setValue(false);
  gate->bypassDriver()->setValue(false);
  EXPECT_TRUE(WaitFor([&] {
    // No set may be pending, and the client must see the old value, so the shared unit really
    // holds it before the connection ends.
    for (size_t i = 0; i < before.size(); ++i)
      if (CCS[i].mPC->pending() || CCS[i].mClient->valueUWORD() != before[i]) return false;
    return !comp->bypassDriver()->pending() && !gate->bypassDriver()->pending();
  })) << "the unit has taken the values back";
  for (cParamHub* hub : {compHub, gateHub, filterHub, selectHub}) sRegistryDeleteLater()(hub);

  // Teardown takes the backends' hubs off the network.
  const QByteArray compName = QByteArray(unit->mirror()->Naming().LocalName("Key Compressor Input Channel 01 - Intermediate"));
  const QByteArray filterName = QByteArray(unit->mirror()->Naming().LocalName("Key SCF Gate, Input Channel 01 - Intermediate"));
  ASSERT_NE(gRegistryRouter->GetHandle(compName.constData()), INVALID_HANDLE);
  mStrovel->unitList()->disconnectFromUnits();
  EXPECT_TRUE(WaitFor([&] {
    return gRegistryRouter->GetHandle(compName.constData()) == INVALID_HANDLE &&
           gRegistryRouter->GetHandle(filterName.constData()) == INVALID_HANDLE;
  }));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// A ZMX-32 of its own at host 31: the zones' drivers and limiter reach the unit and a
// second client both ways; a layout change by another client reaches every zone, and
// only existing left zones link their processing.
TEST_F(StrovelConnectTest, ZonesFollowTheUnitAndAnotherClient) {
  // With the echo-canceller card fitted, whose returns feed the zones.
  nConnectedPC::cSimulatedUnit zones(nConnectedPC::ZMX_32, UniqueName("Z"), 31, {},
                                     "{\"expansionModule\": {\"identity\": 1}}");
  const QString address = zones.Address();
  ASSERT_TRUE(zones.WaitBooted()) << zones.Output().constData();
  mStrovel->unitList()->connectToUnit(address, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  EXPECT_TRUE(unit->mirror()->zones()->hasExpanderReturns());
  ASSERT_EQ(unit->mirror()->zones()->zoneChannelBackends()->count(), unit->mirror()->unitNumberOfMixes());
  // At least four zones are needed, because the pair formed later consists of the zones with
  // indexes 2 and 3.
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->zones()->numberOfZones() > 3; }));
  // No zones are paired at the start, so leaving out the right halves changes nothing in the
  // count.
  EXPECT_EQ(unit->mirror()->zones()->zoneChannelBackendsNoRHS().size(), unit->mirror()->zones()->numberOfZones());
  auto* zone = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(0));
  ASSERT_NE(zone, nullptr);
  ASSERT_TRUE(WaitFor([&] { return zone->channelConnectionCompleted(); }));
  // The last mix lies beyond the zones in use, so it stands for a channel that is not one of them.
  auto* spare = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(unit->mirror()->unitNumberOfMixes() - 1));
  EXPECT_FALSE(spare->compressorBackend()->Hub()->IsLinked()) << "a spare mix links no processing";
  EXPECT_TRUE(zone->compressorBackend()->Hub()->IsLinked());

  // A second client of the unit's objects.
  auto path = [&](const char* object) { return (address + QLatin1Char('/') + QLatin1String(object)).toLatin1(); };
  cParamHub* names = nullptr;
  cParamHub* mixer = nullptr;
  cParamHub* limiter = nullptr;
  cParamHub* expRet = nullptr;
  cStrovelMixerConfigurationDiscovery* layout = nullptr;
  {
    cSyscallLocker lock;
    names = new cParamHub("Zones Client Names", path("Zone Channel Name Colour Manager").constData(), 128);
    mixer = new cParamHub("Zones Client Mixer", path("Mixer").constData(), 33505);
    limiter = new cParamHub("Zones Client Limiter", path("Limiter, ZoneChannel 01 - Intermediate").constData(), 4);
    expRet = new cParamHub("Zones Client ExpRet", path("Expander Return Mixer").constData(), 10240);
    // The configuration object checks its lists against the number of inputs and mixes, so it gets
    // the same sizes as the PC's mirror.
    layout = new cStrovelMixerConfigurationDiscovery(nullptr, "Zones Client Layout", QString::fromLatin1(path("Mixer Configuration")),
                                                     unit->mirror()->unitNumberOfInputs(), unit->mirror()->unitNumberOfMixes());
  }
  cParamHubStringDriver* otherName = names->StringDriverForParam(cZoneChannelBackend::NAME_BASE);
  cParamHubCCDriver* otherFader = mixer->CCDriverForParam(0x7100, 0x4400, 0x8A00, true);
  cParamHubBoolDriver* otherMute = mixer->BoolDriverForParam(0x71C0);
  cParamHubCCDriver* otherThreshold = limiter->CCDriverForParam(PARAMETER_BASE, 27648, 37376, false, false);
  cParamHubBoolDriver* otherAssign = expRet->BoolDriverForParam(0x3000);
  // The second client must know the zones before it changes them, as it sends the whole layout
  // back with one entry altered.
  ASSERT_TRUE(WaitFor([&] { return otherName->value() == zone->name() && layout->NumberOfZones() > 0; }));

  zone->setName(QStringLiteral("Main Bar Left Side"));
  zone->faderDriver()->setValueUWORD(0x6000);
  // Names hold 16 characters: "Main Bar Left Side" is cut after "Main Bar Left Si".
  EXPECT_TRUE(WaitFor([&] { return otherName->value() == QStringLiteral("Main Bar Left Si"); }));
  EXPECT_TRUE(WaitFor([&] { return otherFader->valueUWORD() == 0x6000; }));
  otherMute->setValue(true);
  EXPECT_TRUE(WaitFor([&] { return zone->muteSwitchDriver()->value(); }));
  // The limiter lies in an object of its own for each zone, so this takes another path than the
  // fader and the mute above.
  zone->limiterBackend()->thresholdDriver()->setValueUWORD(30000);
  EXPECT_TRUE(WaitFor([&] { return otherThreshold->valueUWORD() == 30000; }));
  otherThreshold->setValueUWORD(31000);
  EXPECT_TRUE(WaitFor([&] { return zone->limiterBackend()->thresholdDriver()->valueUWORD() == 31000; }));

  // An expander return assigned by the other client gets its level on the PC.
  auto* crosspoint = qobject_cast<cZoneExpanderCrossBackend*>(unit->mirror()->zones()->zoneExpanderCrossBackend(0, 0));
  ASSERT_NE(crosspoint, nullptr);
  otherAssign->setValue(true);
  // The level's driver is null as long as the return is not assigned, and comes into being when
  // the assign arrives.
  EXPECT_TRUE(WaitFor([&] { return crosspoint->faderDriver() != nullptr; }));

  // The other client pairs zones 2 and 3.
  const int zoneCount = layout->NumberOfZones();
  QList<bool> pairs = layout->ZoneStereoPairList();
  const bool wasPaired = pairs.value(1);
  // The list has one entry per pair, so entry 1 stands for the zones with indexes 2 and 3. The
  // flag is inverted so that a change is certain whatever the state was.
  pairs[1] = !wasPaired;
  ASSERT_TRUE(layout->SetZonesConfig(zoneCount, pairs, layout->ZoneXOverWaysList(), layout->ZoneXOverMonoSubList(), true));
  auto* right = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(3));
  EXPECT_TRUE(WaitFor([&] { return right->isStereoRHS() == !wasPaired; }));
  // A new pair hides one right half, so one zone less is listed; dissolving a pair would give the
  // full count.
  EXPECT_EQ(unit->mirror()->zones()->zoneChannelBackendsNoRHS().size(), zoneCount - (wasPaired ? 0 : 1));
  EXPECT_TRUE(WaitFor([&] {
    auto* returnOf3 = qobject_cast<cZoneExpanderCrossBackend*>(unit->mirror()->zones()->zoneExpanderCrossBackend(3, 0));
    return returnOf3->isZoneStereoRHS() == !wasPaired;
  }));

  // The zones page: a name typed, a fader and an expander return's level moved, the
  // sources panel opened.
  cParamHubStringDriver* otherName1 = names->StringDriverForParam(cZoneChannelBackend::NAME_BASE + 1);
  cParamHubCCDriver* otherFader1 = mixer->CCDriverForParam(0x7101, 0x4400, 0x8A00, true);
  // The expander's parameters run in steps of 64 per return, so return 5 to zone 0 has its assign
  // at 0x3000 + 320 and its level at 0x1800 + 320.
  cParamHubBoolDriver* otherAssign5 = expRet->BoolDriverForParam(0x3000 + 5 * 64);
  cParamHubCCDriver* otherLevel5 = expRet->CCDriverForParam(0x1800 + 5 * 64, 0x4400, 0x8A00, true);
  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->zones())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1600, 900);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Zones/ZonesForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) { return FindQuickItem(view, name); };
    // Gives null when no item of this name was found within the time; the width test keeps callers
    // from clicking an item that has not been laid out.
    auto shown = [&](const char* name) {
      QQuickItem* target = nullptr;
      WaitFor([&] {
        target = item(QString::fromLatin1(name));
        return target && target->isVisible() && target->width() > 0;
      });
      return target;
    };
    // A control that just appeared moves while its row lays out again: click once it stands.
    auto press = [&](QQuickItem* target, double fraction) { ClickQuickItem(view, target, fraction); };
    QQuickItem* nameField = shown("zoneName1");
    ASSERT_NE(nameField, nullptr);
    nameField->forceActiveFocus();
    QMetaObject::invokeMethod(nameField, "selectAll");
    for (char key : std::string("Balcony")) QTest::keyClick(&view, key);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return otherName1->value() == QStringLiteral("Balcony"); }));

    QQuickItem* fader = shown("zoneFader1");
    ASSERT_NE(fader, nullptr);
    press(fader, 0.75);
    // The travel runs from 0x4400 to 0x8A00, so three quarters on a straight scale is 0x7880, well
    // above this bound.
    EXPECT_TRUE(WaitFor([&] { return otherFader1->valueUWORD() > 0x6800; })) << otherFader1->valueUWORD();

    QQuickItem* assign = shown("zoneReturnAssign0_5");
    ASSERT_NE(assign, nullptr);
    // The assign is switched first, since the return's level is shown only for an assigned return.
    press(assign, 0.5);
    EXPECT_TRUE(WaitFor([&] { return otherAssign5->value(); }));
    QQuickItem* level = shown("zoneReturnFader0_5");
    ASSERT_NE(level, nullptr) << "the level appears once the return is assigned";
    press(level, 0.75);
    EXPECT_TRUE(WaitFor([&] { return otherLevel5->valueUWORD() > 0x6800; })) << otherLevel5->valueUWORD();
    EXPECT_NE(shown("zoneReturnMute0_5"), nullptr);

    QQuickItem* sourcesButton = shown("zoneSources0");
    ASSERT_NE(sourcesButton, nullptr);
    press(sourcesButton, 0.5);
    // The panel is recognised by its fade control, which belongs to its content and is visible
    // only when the panel is open.
    QQuickItem* panel = shown("sourcesOnFade");
    EXPECT_NE(panel, nullptr) << "the zone's source selector panel opens";
    if (panel) SteadyPoint(panel);
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/zones_page.png"));
    otherAssign5->setValue(false);
    // The default name is restored through the client, and the wait below covers the assign and
    // the name alike.
    otherName1->setValue(QStringLiteral("Zone 2"));
    auto* zone1 = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(1));
    ASSERT_NE(zone1, nullptr);
    EXPECT_TRUE(WaitFor([&] {
      return !otherAssign5->pending() && !otherName1->pending() && zone1->name() == QStringLiteral("Zone 2");
    })) << "the unit has taken the client's values: " << zone1->name().toStdString();
  }
  delete gThemeColours;
  gThemeColours = nullptr;

  // Leave the unit as it was.
  pairs[1] = wasPaired;
  // The other lists are taken from the configuration as it is now, so only the pair goes back.
  layout->SetZonesConfig(zoneCount, pairs, layout->ZoneXOverWaysList(), layout->ZoneXOverMonoSubList(), true);
  otherMute->setValue(false);
  otherAssign->setValue(false);
  EXPECT_TRUE(WaitFor([&] { return right->isStereoRHS() == wasPaired; }));
  for (cParamHub* hub : {names, mixer, limiter, expRet}) sRegistryDeleteLater()(hub);
  sRegistryDeleter()(layout);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

namespace {

// Input pairs, direct outputs, priority and inserts of a ZMX-32 of their own.
class StrovelInputPairTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The unit has a program of its own, as these cases change the pairing of inputs, which would
    // alter the strips for every case on a shared unit.
    sName = UniqueName("P");
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, sName, 41);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    // The session ends before the unit is deleted; the other way round, the PC would report a lost
    // connection.
    sSession.End();
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    // The unit may be null when the connection failed, while the session exists all the same and
    // is used in the next lines to print its dialogs.
    mUnit = sSession.Take(sName);
    mPC = sSession.PC();
    mStrovel = mPC->Shell();
    ASSERT_NE(mUnit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  }
  void TearDown() override {
    for (cParamHub* hub : mClientHubs) sRegistryDeleteLater()(hub);
    // The result of the case decides whether the login is kept. The hubs are given up before, as
    // they use the session's connection.
    sSession.Return(HasFailure());
  }
  // A second unit manager of the same unit, as a second PC would have.
  cUnitManager* ConnectSecond() { return mPC->ConnectAnother(sName); }
  // Every link asked for is made and the unit has answered behind what it sent before.
  bool UnitAnswered() { return nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sName); }
  // A VIDur client's hub on one of the unit's objects.
  cParamHub* ClientHub(const QString& object, int parameters) {
    const QByteArray path = (sName + QLatin1Char('/') + object).toLatin1();
    // The counter runs on over all cases, so a new hub never takes the name of one from an earlier
    // case whose deletion is still to come.
    static int sHubs = 0;
    const QByteArray local = "Pair Client " + QByteArray::number(++sHubs);
    cSyscallLocker lock;
    mClientHubs.append(new cParamHub(local.constData(), path.constData(), parameters));
    return mClientHubs.last();
  }
  static cInputChannelBackend* Input(cUnitManager* unit, int channel) {
    return qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(channel));
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static QString sName;
  static bool sStarted;
  static cSharedSession sSession;
  nConnectedPC::cPCSession* mPC = nullptr;
  cStrovel* mStrovel = nullptr;
  cUnitManager* mUnit = nullptr;
  // Hubs are collected here and deleted in TearDown, so a case that stops at an assertion does not
  // leave any behind.
  QList<cParamHub*> mClientHubs;
};
cSharedSession StrovelInputPairTest::sSession;
nConnectedPC::cSimulatedUnit* StrovelInputPairTest::sUnit = nullptr;
QString StrovelInputPairTest::sName;
bool StrovelInputPairTest::sStarted = false;

// Pairing inputs 1 and 2 reaches the unit; once it answers, the left half drives both
// direct outputs and gets its stereo image, on this PC and a second one; un-pairing
// gives the right half its own direct output back.
TEST_F(StrovelInputPairTest, APairedLeftHalfDrivesBothDirectOutputsForEveryClient) {
  cUnitManager* other = ConnectSecond();
  // The second manager has its own mirror, so its left half learns of the pairing from the unit.
  ASSERT_NE(other, nullptr);
  cInputChannelBackend* left = Input(mUnit, 0);
  cInputChannelBackend* right = Input(mUnit, 1);
  cInputChannelBackend* otherLeft = Input(other, 0);
  ASSERT_TRUE(left && right && otherLeft);
  // Unpaired: the halves know each other, but nothing is exposed as a pair.
  EXPECT_EQ(right->Partner(), left);
  EXPECT_EQ(left->Partner(), right);
  for (cInputChannelBackend* input : {left, right}) {
    EXPECT_FALSE(input->isStereoLHS() || input->isStereoRHS());
    EXPECT_EQ(input->stereoRHSBackend(), nullptr);
    // The meter driver for the right half is there even when unpaired, but marked as not valid, so
    // the page need not test for null.
    EXPECT_FALSE(input->rhsMeterDriver()->valid());
  }
  EXPECT_TRUE(right->numberedName().startsWith(QStringLiteral("2: "))) << right->numberedName().toStdString();

  cParamHub* direct1 = ClientHub(QStringLiteral("Direct Output, Input Channel 01"), 2);
  cParamHub* direct2 = ClientHub(QStringLiteral("Direct Output, Input Channel 02"), 2);
  cParamHubCCDriver* trim1 = direct1->CCDriverForParam(4097, 0, 0xFFFF, false);
  // Each channel's direct output is an object of its own on the unit, so the pair's effect has to
  // be read from two places.
  cParamHubCCDriver* trim2 = direct2->CCDriverForParam(4097, 0, 0xFFFF, false);

  QSignalSpy stereos(mUnit->mirror()->inputs(), &cInputsPage::inputStereosChanged);
  // The list gives one flag per pair of inputs, and the first one stands for inputs 1 and 2.
  mUnit->mirror()->inputs()->setInputsStereoConfig({true});
  // The pairing takes effect when the unit has answered, so neither half has changed yet when the
  // call returns.
  ASSERT_TRUE(WaitFor([&] { return left->isStereoLHS() && right->isStereoRHS() && otherLeft->isStereoLHS(); }));
  EXPECT_TRUE(other->mirror()->inputs()->inputsStereoConfig().value(0)) << "the unit's mixer configuration holds the pair";
  EXPECT_GE(stereos.count(), 1);
  EXPECT_EQ(left->stereoRHSBackend(), right);
  EXPECT_EQ(left->rhsMeterDriver(), right->meterPostFaderDriver());
  EXPECT_EQ(right->stereoRHSBackend(), nullptr);
  EXPECT_TRUE(left->numberedName().startsWith(QStringLiteral("1/2: "))) << left->numberedName().toStdString();
  // Both halves bear the name of the pair, so a reference to the right input reads the same as one
  // to the left.
  EXPECT_EQ(right->numberedName(), left->numberedName());
  EXPECT_FALSE(mUnit->mirror()->inputs()->inputChannelBackendsNoRHS().contains(right));

  // One set on the left half has to end up in both output objects, and the second PC hears of it
  // from the unit.
  left->directOutLevelDriver()->setValueUWORD(0x7000);
  EXPECT_TRUE(WaitFor([&] { return trim1->valueUWORD() == 0x7000 && trim2->valueUWORD() == 0x7000; }))
      << trim1->valueUWORD() << " " << trim2->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return otherLeft->directOutLevelDriver()->valueUWORD() == 0x7000; }));
  // Now the change comes from the unit's side and touches output 1 alone; the waits below see
  // whether the left half takes it and passes it on.
  trim1->setValueUWORD(0x7400);
  EXPECT_TRUE(WaitFor([&] {
    return left->directOutLevelDriver()->valueUWORD() == 0x7400 &&
           otherLeft->directOutLevelDriver()->valueUWORD() == 0x7400;
  }));
  // A level the left half hears from the unit goes on to the right half's output.
  EXPECT_TRUE(WaitFor([&] { return trim2->valueUWORD() == 0x7400; })) << trim2->valueUWORD();
  // The pair's stereo-image intermediate exists while the pair does.
  cParamHub* image = ClientHub(QStringLiteral("Stereo Image Input Channel 01 - Intermediate"), 2);
  cParamHubCCDriver* width = image->CCDriverForParam(4097, 0, 0xFFFF, false);
  // The round trip makes sure that the client is linked before the width is set, so it cannot miss
  // the change.
  ASSERT_TRUE(UnitAnswered()) << "the client is linked to the intermediate";
  left->stereoImageWidthDriver()->setValueUWORD(40);
  EXPECT_TRUE(WaitFor([&] { return width->valueUWORD() == 40; })) << width->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return otherLeft->stereoImageWidthDriver()->valueUWORD() == 40; }));

  mUnit->mirror()->inputs()->setInputsStereoConfig({false});
  // All three halves are asked, as each PC learns of the end of the pair by itself.
  ASSERT_TRUE(WaitFor([&] { return !left->isStereoLHS() && !right->isStereoRHS() && !otherLeft->isStereoLHS(); }));
  EXPECT_EQ(left->stereoRHSBackend(), nullptr);
  EXPECT_TRUE(right->numberedName().startsWith(QStringLiteral("2: ")));
  EXPECT_TRUE(mUnit->mirror()->inputs()->inputChannelBackendsNoRHS().contains(right));
  // Remembered after the pair has ended, to prove that the right half's edits no longer reach the
  // left output.
  const int leftTrim = trim1->valueUWORD();
  // Its own link synchronises it with the unit first.
  ASSERT_TRUE(UnitAnswered());
  ASSERT_EQ(right->directOutLevelDriver()->valueUWORD(), trim2->valueUWORD());
  right->directOutLevelDriver()->setValueUWORD(0x6000);
  EXPECT_TRUE(WaitFor([&] { return trim2->valueUWORD() == 0x6000; })) << trim2->valueUWORD();
  trim2->setValueUWORD(0x6400);
  EXPECT_TRUE(WaitFor([&] { return right->directOutLevelDriver()->valueUWORD() == 0x6400; }));
  // Neither of the two edits on the right output may have changed the left one.
  EXPECT_EQ(trim1->valueUWORD(), leftTrim) << "the left half no longer drives the right one";
}

// Priority depth, release and threshold, the insert states and the stereo-image link
// need the unit's objects: the strip's drivers reach them and follow a client's edits.
TEST_F(StrovelInputPairTest, PriorityAndInsertDriversFollowTheUnitBothWays) {
  cInputChannelBackend* input = Input(mUnit, 2);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(input->priorityDepthDriver() && input->priorityReleaseDriver() && input->priorityThresholdDriver());
  ASSERT_TRUE(input->insertABypassDriver() && input->insertBBypassDriver() && input->insertAOperatingLevelDriver());
  cParamHub* ducker = ClientHub(QStringLiteral("Multi Priority Ducker"), 448);
  cParamHub* insertA = ClientHub(QStringLiteral("Insert 1, Input Channel 03 - Intermediate"), 3);
  cParamHub* insertB = ClientHub(QStringLiteral("Insert 2, Input Channel 03 - Intermediate"), 3);
  // The ducker holds each property in a run of 64 channels: thresholds from 4096, depths from
  // 4160, releases from 4224. Adding 2 selects the third input.
  cParamHubCCDriver* threshold = ducker->CCDriverForParam(4096 + 2, 0, 0xFFFF, false);
  cParamHubCCDriver* depth = ducker->CCDriverForParam(4160 + 2, 0, 0xFFFF, false);
  cParamHubCCDriver* release = ducker->CCDriverForParam(4224 + 2, 0, 0xFFFF, false);
  cParamHubBoolDriver* bypassA = insertA->BoolDriverForParam(4097);
  cParamHubUBYTEDriver* levelB = insertB->UBYTEDriverForParam(4098);
  // Depth is not 0 on the unit, so this shows that the first values have arrived before the
  // client's switches are read.
  ASSERT_TRUE(WaitFor([&] { return depth->valueUWORD() != 0; })) << "the client has the unit's values";

  input->priorityDepthDriver()->setValueUWORD(0x9000);
  input->priorityReleaseDriver()->setValueUWORD(0x9100);
  // The opposite of the unit's state is sent, so the wait below can succeed only on a real change.
  input->insertABypassDriver()->setValue(!bypassA->value());
  const bool bypassWanted = input->insertABypassDriver()->value();
  EXPECT_TRUE(WaitFor([&] { return depth->valueUWORD() == 0x9000; })) << depth->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return release->valueUWORD() == 0x9100; })) << release->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return bypassA->value() == bypassWanted; }));

  threshold->setValueUWORD(0x7000);
  // The same in the other direction: a level is chosen that differs from what the PC shows.
  levelB->setValue(UBYTE(input->insertBOperatingLevelDriver()->value() ? 0 : 1));
  const UBYTE levelWanted = levelB->value();
  EXPECT_TRUE(WaitFor([&] { return input->priorityThresholdDriver()->valueUWORD() == 0x7000; }))
      << input->priorityThresholdDriver()->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return input->insertBOperatingLevelDriver()->value() == levelWanted; }));
}

// The global form: the seven pick-off points, a choice sends its unit value, the unit's
// value selects its row, and the follow switches go both ways.
TEST_F(StrovelInputPairTest, DirectOutputsFormFollowsGlobalDirectOutputsBothWays) {
  cDirectOutFormBackend* form = mUnit->mirror()->unitPage()->directOutFormBackend();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->sourcePoints(), (QStringList{"Post Preamp", "Post Gate", "Post Ins A Ret", "Post PEQ", "Post Comp",
                                               "Post Ins B Ret", "Post Delay"}));
  cParamHub* global = ClientHub(QStringLiteral("Global Direct Outputs"), 4);
  cParamHubUBYTEDriver* source = global->UBYTEDriverForParam(4096);
  cParamHubBoolDriver* followFader = global->BoolDriverForParam(4097);
  cParamHubBoolDriver* followAll = global->BoolDriverForParam(4099);
  // The first values may be 0, which cannot be told from values not yet received, so a round trip
  // is used here and not a wait for something other than 0.
  ASSERT_TRUE(UnitAnswered()) << "the client's first values";

  // The row's number is not the value sent: row 0 sends 0, row 1 sends 2 and the value 7 selects
  // row 6. The value 1 therefore has no row in this list.
  form->setSourceIndex(1);
  EXPECT_TRUE(WaitFor([&] { return source->value() == 2; })) << int(source->value()) << ": Post Gate sends 2";
  source->setValue(7);
  EXPECT_TRUE(WaitFor([&] { return form->sourceIndex() == 6; })) << form->sourceIndex();
  const bool faderBefore = followFader->value();
  form->followChFader()->setValue(!faderBefore);
  EXPECT_TRUE(WaitFor([&] { return followFader->value() != faderBefore; }));
  const bool allBefore = form->followAllSwitch()->value();
  // The follow switch is taken the other way, from the client to the form, so the two directions
  // are covered with different switches.
  followAll->setValue(!allBefore);
  EXPECT_TRUE(WaitFor([&] { return form->followAllSwitch()->value() != allBefore; }));
  // Ends on the first point, which the following cases can start from.
  form->setSourceIndex(0);
  EXPECT_TRUE(WaitFor([&] { return source->value() == 0; }));
}

// The direct outputs form used with the keys: "Post Gate" chosen reaches "Global Direct
// Outputs" as 2, and a VIDur client and a second PC see it.
TEST_F(StrovelInputPairTest, DirectOutputsFormChoiceReachesEveryClient) {
  cUnitManager* other = ConnectSecond();
  ASSERT_NE(other, nullptr);
  cParamHub* global = ClientHub(QStringLiteral("Global Direct Outputs"), 4);
  cParamHubUBYTEDriver* source = global->UBYTEDriverForParam(4096);
  // The first row is chosen beforehand, so that one press of the down key leads to "Post Gate" and
  // is a change.
  mUnit->mirror()->unitPage()->directOutFormBackend()->setSourceIndex(0);
  ASSERT_TRUE(WaitFor([&] { return source->value() == 0 && other->mirror()->unitPage()->directOutFormBackend()->sourceIndex() == 0; }));

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::UseModule(view.engine());
    view.setInitialProperties(
        {{QStringLiteral("form"), QVariant::fromValue<QObject*>(mUnit->mirror()->unitPage()->directOutFormBackend())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 120);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/DirectOutputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    QQuickItem* combo = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("directOutSource"));
    ASSERT_NE(combo, nullptr);
    // Key events go to the focused item of an active window, so the window has to be on the screen
    // before the focus is set.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    combo->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(WaitFor([&] { return source->value() == 2; })) << int(source->value()) << ": Post Gate sends 2";
    // The second PC's form gets the value 2 from the unit and has to turn it back into row 1.
    EXPECT_TRUE(WaitFor([&] { return other->mirror()->unitPage()->directOutFormBackend()->sourceIndex() == 1; }));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

// The mic pre of an input fed by one of the unit's sockets: its controls reach that
// socket object, a gain outside the mic pre's range reads back clamped, the unit's
// change reaches QML as the adapter's signal; on a left half 48 V goes to both sockets
// of the pair, from a right half only to its own.
TEST_F(StrovelInputPairTest, MicPreControlsReachTheFeedingSocketAndFollowThePair) {
  cInputChannelBackend* left = Input(mUnit, 0);
  cInputChannelBackend* right = Input(mUnit, 1);
  ASSERT_TRUE(left && right);
  // The session is shared by the cases of this suite, so the pairing is brought to a known state
  // first.
  mUnit->mirror()->inputs()->setInputsStereoConfig({false});
  ASSERT_TRUE(WaitFor([&] { return !left->isStereoLHS(); }));
  // The mic pre is active once the channel knows that one of the unit's sockets feeds it. If not,
  // the source found is printed.
  ASSERT_TRUE(WaitFor([&] { return left->micPreActive() && right->micPreActive(); }))
      << left->Source().mSourceType << " " << left->Source().mSourceNumber;
  EXPECT_FALSE(left->isAES());
  cParamHub* socket1 = ClientHub(QStringLiteral("Unit Analogue Input, Number 01"), 5);
  cParamHub* socket2 = ClientHub(QStringLiteral("Unit Analogue Input, Number 02"), 5);
  cParamHubCCDriver* gain1 = socket1->CCDriverForParam(4097, 0, 0xFFFF, false);
  cParamHubBoolDriver* phantom1 = socket1->BoolDriverForParam(4099);
  cParamHubBoolDriver* pad1 = socket1->BoolDriverForParam(4100);
  cParamHubBoolDriver* phantom2 = socket2->BoolDriverForParam(4099);
  // The gain is not 0 on the unit, so the socket's switches read below are the unit's and not
  // initial ones.
  ASSERT_TRUE(WaitFor([&] { return gain1->valueUWORD() != 0; })) << "the client has the socket's values";

  // A mono channel: its own socket only.
  const bool phantom2Before = phantom2->value();
  // Inverting the present state makes sure that the wait below sees a change and not the old
  // value.
  const bool wanted = !phantom1->value();
  left->micPre48VDriver()->setValue(wanted);
  left->micPrePadDriver()->setValue(!pad1->value());
  const bool padWanted = left->micPrePadDriver()->value();
  // 0x9400 is 0x1400 steps above 0x8000, which is +20 dB at 256 steps per dB, and lies inside the
  // mic pre's range.
  left->micPreGainDriver()->setNetworkValue(0x9400);
  EXPECT_TRUE(WaitFor([&] { return phantom1->value() == wanted; }));
  EXPECT_TRUE(WaitFor([&] { return pad1->value() == padWanted; }));
  EXPECT_TRUE(WaitFor([&] { return gain1->valueUWORD() == 0x9400; })) << gain1->valueUWORD();
  EXPECT_EQ(phantom2->value(), phantom2Before);
  // Far below the range, so the adapter has to hold its lower limit, 0x8500 or +5 dB. It does so
  // at once, without asking the unit.
  left->micPreGainDriver()->setNetworkValue(0x2000);
  EXPECT_EQ(left->micPreGainDriver()->networkValue(), 0x8500) << "clamped to the mic pre's range";

  // The page listens to the adapter and not to the driver behind it, so the adapter has to pass
  // the unit's change on as its own signal.
  QSignalSpy phantomSignal(left->micPre48VDriver(), &cAdaptingBoolDriver::valueChanged);
  phantom1->setValue(!wanted);
  EXPECT_TRUE(WaitFor([&] { return left->micPre48VDriver()->value() == !wanted && phantomSignal.count() > 0; }));

  mUnit->mirror()->inputs()->setInputsStereoConfig({true});
  ASSERT_TRUE(WaitFor([&] { return left->isStereoLHS() && right->isStereoRHS(); }));
  // Set on the left half of a pair, the supply has to reach the sockets that feed both channels.
  left->micPre48VDriver()->setValue(true);
  EXPECT_TRUE(WaitFor([&] { return phantom1->value() && phantom2->value(); })) << "the left half drives both";
  right->micPre48VDriver()->setValue(false);
  EXPECT_TRUE(WaitFor([&] { return !phantom2->value(); }));
  // The round trip gives a wrongly sent switch the time to arrive, so that the check on the left
  // socket means something.
  ASSERT_TRUE(UnitAnswered());
  EXPECT_TRUE(phantom1->value()) << "a right half drives only its own";

  // Switched off while the pair still exists, so that one call covers both sockets.
  left->micPre48VDriver()->setValue(false);
  mUnit->mirror()->inputs()->setInputsStereoConfig({false});
  EXPECT_TRUE(WaitFor([&] { return !left->isStereoLHS() && !phantom1->value(); }));
}

// Sources without a mic pre socket and digital sources: a local input beyond the mic
// pres traces and leaves the hub unlinked while the mic pre still shows; a port-B input
// the slot reports digital links the converter bypass until the source changes.
TEST_F(StrovelInputPairTest, SourcesLinkTheirMicPreOrConverterOrTraceWhyNot) {
  cInputChannelBackend* input = Input(mUnit, 5);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(mUnit->mirror()->ChannelStatusBackend(), nullptr);
  {
    cTraceCapture traces;
    // The number equals the count of mic pres, so it is one past the last of them: a local input
    // without a mic pre.
    input->SetSource(AUDIO_SOURCE_UNIT_ANALOGUE, mUnit->mirror()->unitNumberOfMicPres());
    EXPECT_EQ(traces.Count("Invalid channel source requesting mic pre links 0"), 1);
  }
  EXPECT_TRUE(input->micPreActive());
  // The hub is left without a link instead of being tied to a socket that does not exist, while
  // the page still treats the input as an analogue one.
  EXPECT_FALSE(input->MicPre()->Hub()->IsLinked());
  input->SetSource(AUDIO_SOURCE_UNIT_ANALOGUE, 5);
  EXPECT_TRUE(input->MicPre()->Hub()->IsLinked());

  // The type of each port B input is held in one table of the mirror. Index 5 is the input used
  // for the source below.
  cParamHubUBYTEDriver* socketType = mUnit->mirror()->Hub(cUnitMirror::PORT_B_SOCKET_TYPE_HUB)->UBYTEDriverForParam(4096 + 5);
  ASSERT_NE(socketType, nullptr);
  const UBYTE typeBefore = socketType->value();
  // Written into the mirror as if the unit had reported it, as the simulated slot has no card that
  // could report a digital input.
  socketType->NetworkUpdate(1);
  QSignalSpy aes(input, &cInputChannelBackend::isAESChanged);
  input->SetSource(AUDIO_SOURCE_PORT_B, 5);
  // The strip changes at once: the digital links replace the mic pre's, and both must not be
  // active together.
  EXPECT_TRUE(input->isAES());
  EXPECT_FALSE(input->micPreActive());
  EXPECT_TRUE(input->DigitalLinksActive());
  EXPECT_FALSE(input->MicPre()->Hub()->IsLinked());
  EXPECT_EQ(aes.count(), 1);
  // Unassigning has to take the digital links away as well, since they belong to the source and
  // not to the channel.
  input->SetSource(AUDIO_SOURCE_NONE, 0);
  EXPECT_FALSE(input->DigitalLinksActive());
  EXPECT_FALSE(input->isAES());
  // The mirror gets its old type back, and the strip takes its real source from the mapper again,
  // since SetSource above changed this PC's strip alone.
  socketType->NetworkUpdate(typeBefore);
  input->SetSourceFromChannelMapper();
}

// pasteMultiple names this channel and the next ones from the non-empty lines, cut to
// 16 characters, and stops at the last input.
TEST_F(StrovelInputPairTest, PastedNamesFillTheFollowingChannelsUpToTheLast) {
  const int last = mUnit->mirror()->unitNumberOfInputs() - 1;
  ASSERT_EQ(last, 31);
  cInputChannelBackend* input = Input(mUnit, last - 1);
  // "A" goes to the channel before the last. The empty line is skipped, " B " is trimmed and goes
  // to the last channel, and for "C" there is no channel left.
  input->pasteMultiple(QStringLiteral("A\n\n B \nC"));
  auto name = [&](int channel) { return qobject_cast<cParamHubStringDriver*>(Input(mUnit, channel)->name())->value(); };
  EXPECT_EQ(name(last - 1), QStringLiteral("A"));
  EXPECT_EQ(name(last), QStringLiteral("B"));
  Input(mUnit, last)->pasteMultiple(QStringLiteral("  An overlong channel name\nX"));
  // Leading blanks are removed before the name is cut, so the 16 characters begin with the first
  // letter.
  EXPECT_EQ(name(last), QStringLiteral("An overlong chan"));
}

// The inputs page as a user works it: a pair toggle pairs inputs 1 and 2 on the unit, the
// left half's 48 V then switches both feeding sockets and its direct-output slider both
// direct outputs; the unit page's form chooses "Post Gate". A VIDur client and a second
// unit manager see each edit.
TEST_F(StrovelInputPairTest, InputsPageAndDirectOutputsFormDriveTheUnitForEveryClient) {
  cUnitManager* other = ConnectSecond();
  ASSERT_NE(other, nullptr);
  cInputChannelBackend* left = Input(mUnit, 0);
  cInputChannelBackend* right = Input(mUnit, 1);
  ASSERT_TRUE(left && right);
  // A case before this one may have left the inputs paired, and the click on the toggle below
  // needs them apart.
  mUnit->mirror()->inputs()->setInputsStereoConfig({false});
  ASSERT_TRUE(WaitFor([&] { return !left->isStereoLHS() && left->micPreActive(); }));
  cParamHub* socket1 = ClientHub(QStringLiteral("Unit Analogue Input, Number 01"), 5);
  cParamHub* socket2 = ClientHub(QStringLiteral("Unit Analogue Input, Number 02"), 5);
  cParamHubBoolDriver* phantom1 = socket1->BoolDriverForParam(4099);
  cParamHubBoolDriver* phantom2 = socket2->BoolDriverForParam(4099);
  cParamHubCCDriver* gain1 = socket1->CCDriverForParam(4097, 0, 0xFFFF, false);
  cParamHub* direct1 = ClientHub(QStringLiteral("Direct Output, Input Channel 01"), 2);
  cParamHub* direct2 = ClientHub(QStringLiteral("Direct Output, Input Channel 02"), 2);
  cParamHubCCDriver* trim1 = direct1->CCDriverForParam(4097, 0, 0xFFFF, false);
  cParamHubCCDriver* trim2 = direct2->CCDriverForParam(4097, 0, 0xFFFF, false);
  cParamHub* global = ClientHub(QStringLiteral("Global Direct Outputs"), 4);
  cParamHubUBYTEDriver* source = global->UBYTEDriverForParam(4096);
  ASSERT_TRUE(WaitFor([&] { return gain1->valueUWORD() != 0 && trim1->valueUWORD() != 0; }))
      << "the client has the unit's values";
  // Both sockets start alike, so that one press shows in both.
  phantom1->setValue(false);
  phantom2->setValue(false);
  ASSERT_TRUE(WaitFor([&] { return !left->micPre48VDriver()->value() && !right->micPre48VDriver()->value(); }));

  gThemeColours = new cThemeColours();
  QQuickView view;
  view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
  nTestQml::ShowShell(view.engine(), mStrovel);
  view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(mUnit)},
                             {QStringLiteral("model"), QVariant::fromValue<QObject*>(mUnit->mirror()->inputs())}});
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1600, 900);
  view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
  ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
  view.show();
  // Waits for an item that is visible and has a width. Some of the controls asked for exist only
  // for a left half and appear after the pairing.
  auto shown = [&](const char* name) {
    QQuickItem* target = nullptr;
    WaitFor([&] {
      target = FindQuickItem(view, QString::fromLatin1(name));
      return target && target->isVisible() && target->width() > 0;
    });
    return target;
  };

  QQuickItem* pair = shown("inputPair0");
  ASSERT_NE(pair, nullptr);
  ClickQuickItem(view, pair);
  // The toggle's effect comes back from the unit, so both halves are waited for before the
  // controls of a pair are looked up.
  ASSERT_TRUE(WaitFor([&] { return left->isStereoLHS() && right->isStereoRHS(); }));
  EXPECT_TRUE(WaitFor([&] { return other->mirror()->inputs()->inputsStereoConfig().value(0); })) << "the unit holds the pair";
  EXPECT_NE(shown("inputStereoWidth0"), nullptr) << "a left half shows its stereo image";
  EXPECT_NE(shown("inputRhsMeter0"), nullptr) << "a pair shows the right half's meter too";
  QQuickItem* pairSource = shown("inputSource0");
  ASSERT_NE(pairSource, nullptr);
  // The pair's source is shown as one text for both inputs, which is longer than a single one and
  // must still fit its place.
  EXPECT_TRUE(WaitFor([&] { return pairSource->property("text").toString() == QStringLiteral("Local Input 1/2"); }))
      << pairSource->property("text").toString().toStdString();
  EXPECT_FALSE(pairSource->property("truncated").toBool()) << "the pair's source is cut";

  QQuickItem* phantom = shown("input48V0");
  ASSERT_NE(phantom, nullptr);
  ClickQuickItem(view, phantom);
  // One click, two sockets: the client reads each from its own object on the unit.
  EXPECT_TRUE(WaitFor([&] { return phantom1->value() && phantom2->value(); })) << "the left half drives both sockets";
  EXPECT_TRUE(WaitFor([&] { return Input(other, 0)->micPre48VDriver()->value(); }));

  // Drag the direct-output slider from its left end to three quarters.
  QQuickItem* slider = shown("inputDirectOut0");
  ASSERT_NE(slider, nullptr);
  const int before = left->directOutLevelDriver()->valueUWORD();
  // The press lies two pixels inside the left edge, so that it hits the slider and not its
  // neighbour.
  const QPointF from = slider->mapToScene(QPointF(2, slider->height() / 2));
  const QPointF to = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2));
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from.toPoint());
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(&view, (from + (to - from) * step / 10.0).toPoint());
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to.toPoint());
  // Waits for any change first and then follows the value reached, so the test does not depend on
  // the slider's scale.
  ASSERT_TRUE(WaitFor([&] { return left->directOutLevelDriver()->valueUWORD() != before; }));
  const int dragged = left->directOutLevelDriver()->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return trim1->valueUWORD() == dragged && trim2->valueUWORD() == dragged; }))
      << dragged << " " << trim1->valueUWORD() << " " << trim2->valueUWORD();
  EXPECT_TRUE(WaitFor([&] { return Input(other, 0)->directOutLevelDriver()->valueUWORD() == dragged; }));

  // The unit page's form: open the pick-off list and choose "Post Gate".
  QQuickView formView;
  // The form is loaded into a window of its own, without the shell, because it needs only its
  // backend.
  nTestQml::UseModule(formView.engine());
  formView.setInitialProperties({{QStringLiteral("form"), QVariant::fromValue<QObject*>(mUnit->mirror()->unitPage()->directOutFormBackend())}});
  formView.setResizeMode(QQuickView::SizeRootObjectToView);
  formView.resize(900, 400);
  formView.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/DirectOutputsForm.qml")));
  ASSERT_EQ(formView.status(), QQuickView::Ready) << formView.errors().value(0).toString().toStdString();
  formView.show();
  QQuickItem* combo = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (combo = FindQuickItem(formView, QStringLiteral("directOutSource"))) != nullptr; }));
  // If "Post Gate" were chosen already, picking it again would send nothing. Another point is then
  // set first.
  if (mUnit->mirror()->unitPage()->directOutFormBackend()->sourceIndex() == 1) {
    mUnit->mirror()->unitPage()->directOutFormBackend()->setSourceIndex(0);
    ASSERT_TRUE(WaitFor([&] { return source->value() == 0; }));
  }
  ClickQuickItem(formView, combo);
  QQuickItem* postGate = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    // The list opens as a popup and its rows have no object names, so the row is found by its
    // visible text.
    postGate = FindQuickItem(formView.contentItem(), [](QQuickItem* item) {
      return item->property("text").toString() == QStringLiteral("Post Gate") && item->isVisible() &&
             item->height() > 0;
    });
    return postGate != nullptr;
  })) << "the list of pick-off points opens";
  ClickQuickItem(formView, postGate);
  EXPECT_TRUE(WaitFor([&] { return source->value() == 2; })) << "Post Gate sends 2: " << int(source->value());
  EXPECT_TRUE(WaitFor([&] { return other->mirror()->unitPage()->directOutFormBackend()->sourceIndex() == 1; }));

  // The second click takes the pair apart again, and the wait includes the second PC, so the unit
  // has it as well.
  ClickQuickItem(view, shown("inputPair0"));
  EXPECT_TRUE(WaitFor([&] { return !left->isStereoLHS() && !other->mirror()->inputs()->inputsStereoConfig().value(0); }));
}

}  // namespace

// A zone's source selector against the shared ZMX-32: the backend's
// edits reach another client of "Source Select Controller 01" byte for byte, and that
// client's edits reach the backend and its list of sources.
class SourceSelectorOverTcpTest : public ::testing::Test {
 protected:
  // The shared ZMX-32: the tests leave its selectors as they found them.
  static void SetUpTestSuite() {
    // Only the ZMX-32 is asked for, as no test here needs the larger unit.
    sStarted = cSharedUnits::Start(false, true);
    sUnit = cSharedUnits::Right();
    sName = sUnit->Name();
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    // A session for each case, so that the selectors are read from the unit anew and no state of
    // the PC carries over.
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
  }
  void TearDown() override { mPC.reset(); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static QString sName;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
};
nConnectedPC::cSimulatedUnit* SourceSelectorOverTcpTest::sUnit = nullptr;
QString SourceSelectorOverTcpTest::sName;
bool SourceSelectorOverTcpTest::sStarted = false;

TEST_F(SourceSelectorOverTcpTest, BackendAndAnotherClientSeeEachOthersEdits) {
  ASSERT_TRUE(mPC->WaitListed(sName));
  cUnitManager* unit = mPC->Connect(sName);
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();

  const QByteArray path = (sName + QStringLiteral("/Source Select Controller 01")).toLatin1();
  cSourceSelectorBackend* selector = nullptr;
  cParamHub* client = nullptr;
  cParamHubMultiValDriver* sources = nullptr;
  cParamHubStringDriver* name0 = nullptr;
  cParamHubUBYTEDriver* colour1 = nullptr;
  cParamHubCCDriver* level1 = nullptr;
  cParamHubCCDriver* onFade = nullptr;
  cParamHubUBYTEDriver* current = nullptr;
  {
    cSyscallLocker lock;
    // This selector belongs to the zone's backend, which also deletes it. The test gives up its
    // own client only.
    selector = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(0))->sourceSelector();  // the zone's own
    client = new cParamHub("Second Client Selector", path.constData(), 86);
    // The list is 80 bytes for 20 sources of four bytes each. The other properties follow in runs
    // of 20: levels from 0x1001, names from 0x1015, colours from 0x1029, then the on-fade at
    // 0x103D.
    sources = client->FixedUBYTEListDriverForParam(0x1000, 80);
    name0 = client->StringDriverForParam(0x1015);
    colour1 = client->UBYTEDriverForParam(0x102A);
    level1 = client->CCDriverForParam(0x1002, 0, 0xFFFF, false);
    onFade = client->CCDriverForParam(0x103D, 0, 500, false);
    current = client->UBYTEDriverForParam(0x1040);
  }
  // The name carries the unit manager's prefix, so that two units connected at once do not
  // register the same name.
  EXPECT_STREQ(selector->GetName(), unit->mirror()->Naming().LocalName("SV Source Select Ctlr 01"));
  // Both sides hold the unit's list once their links are made.
  ASSERT_TRUE(WaitFor([&] { return sources->value().size() == 80; }));
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));

  selector->AppendSource(cSourceSelectorBackend::SOURCE_INPUT_CHANNEL, 2, QStringLiteral("Lectern"), 4);
  selector->AppendSource(cSourceSelectorBackend::SOURCE_CONTROL_GROUP, 3, QStringLiteral("Group 4"), 6);
  // Set as a property, as the page would do it, so the path from QML is covered.
  selector->sourcesList()->at(1)->onLevelDriver()->setProperty("networkValue", 0x7400);
  selector->setCurrentSource(1);
  selector->onFadeTimeDriver()->setProperty("networkValue", 200);
  // Four bytes describe a source: 1 for a slot in use, then the type, a 0 and the channel. The
  // input with index 2 is 1, 0, 0, 2 and the control group with index 3 is 1, 1, 0, 3.
  QList<int> expected{1, 0, 0, 2, 1, 1, 0, 3};
  while (expected.size() < 80) expected.append(0);
  EXPECT_TRUE(WaitFor([&] {
    return sources->value() == expected && name0->value() == QStringLiteral("Lectern") && colour1->value() == 6 &&
           level1->valueUWORD() == 0x7400 && current->value() == 1 && onFade->valueUWORD() == 200;
  })) << name0->value().toStdString() << " " << int(current->value()) << " " << onFade->valueUWORD();

  // Each edit concerns another kind of parameter, and all of them must reach both the backend and
  // the objects its page shows.
  name0->setValue(QStringLiteral("Podium"));
  colour1->setValue(9);
  onFade->setValueUWORD(350);
  current->setValue(0);
  // The object of the first source has to stay valid through these edits, since they change values
  // and not the list.
  cSourceSelectorSourceBackend* first = selector->sourcesList()->at(0);
  EXPECT_TRUE(WaitFor([&] {
    return first->name() == QStringLiteral("Podium") && selector->SlotName(0) == QStringLiteral("Podium") &&
           selector->sourcesList()->at(1)->colourIndex() == 9 && selector->onFadeTime() == 350 &&
           selector->onFadeTimeDriver()->networkValue() == 350 && selector->currentSource() == 0;
  })) << selector->SlotName(0).toStdString() << " " << selector->onFadeTime() << " " << selector->currentSource();

  // A list made by the client replaces the backend's sources.
  QList<int> one{1, 2, 0, 7};
  while (one.size() < 80) one.append(0);
  sources->setValue(one);
  EXPECT_TRUE(WaitFor([&] {
    // The backend's count and the model for the page are kept separately, so both are checked.
    return selector->Count() == 1 && selector->sourcesList()->count() == 1 &&
           selector->sourcesList()->at(0)->channelType() == cSourceSelectorBackend::SOURCE_PRESET &&
           selector->sourcesList()->at(0)->channel() == 7;
  }));

  // Leave the unit as found.
  selector->resetAll();
  EXPECT_TRUE(WaitFor([&] {
    const QList<int> list = sources->value();
    if (list.size() != 80) return false;
    // The step of four visits the first byte of every slot, which is the one that marks it as
    // used.
    for (int i = 0; i < 80; i += 4)
      if (list.at(i) != 0) return false;
    return onFade->valueUWORD() == 0;
  }));
  sRegistryDeleteLater()(client);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// The selector panel on a selector of the unit: clicks and a drag reach another client.
TEST_F(SourceSelectorOverTcpTest, PanelEditsReachAnotherClient) {
  ASSERT_TRUE(mPC->WaitListed(sName));
  cUnitManager* unit = mPC->Connect(sName);
  ASSERT_NE(unit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
  const QByteArray path = (sName + QStringLiteral("/Source Select Controller 02")).toLatin1();
  cSourceSelectorBackend* selector = nullptr;
  cParamHub* client = nullptr;
  cParamHubMultiValDriver* sources = nullptr;
  cParamHubStringDriver* name0 = nullptr;
  cParamHubCCDriver* onFade = nullptr;
  cParamHubUBYTEDriver* current = nullptr;
  {
    cSyscallLocker lock;
    // The second zone's selector, so the first test's client and list cannot interfere.
    selector = qobject_cast<cZoneChannelBackend*>(unit->mirror()->zones()->zoneChannelBackend(1))->sourceSelector();  // the zone's own
    client = new cParamHub("Second Client Panel Selector", path.constData(), 86);
    sources = client->FixedUBYTEListDriverForParam(0x1000, 80);
    name0 = client->StringDriverForParam(0x1015);
    onFade = client->CCDriverForParam(0x103D, 0, 500, false);
    current = client->UBYTEDriverForParam(0x1040);
  }
  ASSERT_TRUE(WaitFor([&] { return sources->value().size() == 80; }));
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(nConnectedPC::RoundTrip(sName));
  selector->AppendSource(cSourceSelectorBackend::SOURCE_INPUT_CHANNEL, 0, QStringLiteral("First"), 1);
  selector->AppendSource(cSourceSelectorBackend::SOURCE_INPUT_CHANNEL, 1, QStringLiteral("Second"), 2);
  selector->AppendSource(cSourceSelectorBackend::SOURCE_CONTROL_GROUP, 2, QStringLiteral("Third"), 3);
  // The fade starts at 0, so the slider's handle stands at its left end where the drag below
  // begins.
  selector->onFadeTimeDriver()->setProperty("networkValue", 0);
  ASSERT_TRUE(WaitFor([&] { return name0->value() == QStringLiteral("First") && onFade->valueUWORD() == 0; }));

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    nTestQml::UseModule(view.engine());
    view.setInitialProperties({{QStringLiteral("selector"), QVariant::fromValue<QObject*>(selector)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1000, 400);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Zones/SourceSelectorPanel.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) { return FindQuickItem(view, name); };
    // Gives false if the item does not appear, so that the caller's assertion names the click that
    // failed.
    auto click = [&](const char* name) {
      QQuickItem* target = nullptr;
      if (!WaitFor([&] { return (target = item(QString::fromLatin1(name))) != nullptr && target->width() > 0; }))
        return false;
      ClickQuickItem(view, target);
      return true;
    };

    ASSERT_TRUE(click("sourceSelect1"));
    EXPECT_TRUE(WaitFor([&] { return current->value() == 1 && selector->currentSource() == 1; }));
    // Moving the first source down exchanges it with the second, so "Second" must now stand in the
    // first slot.
    ASSERT_TRUE(click("sourceDown0"));
    EXPECT_TRUE(WaitFor([&] { return name0->value() == QStringLiteral("Second"); }));
    ASSERT_TRUE(click("sourceRemove2"));
    EXPECT_TRUE(WaitFor([&] {
      const QList<int> list = sources->value();
      // Bytes 0, 4 and 8 are the marks of the first three slots: two are still in use and the
      // third is free after the removal.
      return list.size() == 80 && list.at(0) == 1 && list.at(4) == 1 && list.at(8) == 0;
    }));
    EXPECT_EQ(selector->Count(), 2);
    EXPECT_TRUE(WaitFor([&] { return item(QStringLiteral("sourceRow2")) == nullptr; }));

    // Drag the on-fade slider from its left end to the middle.
    QQuickItem* fade = item(QStringLiteral("sourcesOnFade"));
    ASSERT_NE(fade, nullptr);
    // The press is six pixels from the left edge, on the handle at its lowest position.
    const QPointF from = fade->mapToScene(QPointF(6, fade->height() / 2));
    const QPointF to = fade->mapToScene(QPointF(fade->width() / 2, fade->height() / 2));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(&view, (from + (to - from) * step / 10.0).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    EXPECT_TRUE(WaitFor([&] {
      // The range is 0 to 500, so the middle is about 250. The wide bounds allow for the slider's
      // margins.
      return selector->onFadeTime() == onFade->valueUWORD() && onFade->valueUWORD() > 100 &&
             onFade->valueUWORD() < 400;
    })) << selector->onFadeTime() << " " << onFade->valueUWORD();

    ASSERT_TRUE(click("sourcesReset"));
    // The reset empties the list on the unit and sets the fade to 0, and the page then has to drop
    // its rows too.
    EXPECT_TRUE(WaitFor([&] { return sources->value().value(0) == 0 && onFade->valueUWORD() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return item(QStringLiteral("sourceRow0")) == nullptr; }));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  sRegistryDeleteLater()(client);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// --- Option-card slot and expander ports

TEST_F(StrovelConnectTest, ExpanderPortOfTheLargeUnitAndAnEmptySlot) {
  mStrovel->unitList()->connectToUnit(sLeftName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  ASSERT_NE(unit->mirror()->unitPage()->terrixStatusBackendUnit(), nullptr);
  EXPECT_TRUE(unit->mirror()->unitPage()->connectedUnitSupportsOrvix());
  EXPECT_TRUE(unit->connectedToUnit());
  // The backend registers under a name that starts with the manager's number, so several connected
  // units keep theirs apart.
  const QByteArray unitPort = QStringLiteral("U%1-SV TERRIX BACKEND UNIT").arg(unit->uniqueId()).toLatin1();
  EXPECT_EQ(gRegistryRouter->GetHandle(unitPort.constData()), unit->mirror()->unitPage()->terrixStatusBackendUnit()->GetHandle());
  // No expander on the simulated port: an empty list that is good.
  EXPECT_FALSE(unit->mirror()->unitPage()->terrixStatusBackendUnit()->hasConnections());
  EXPECT_TRUE(unit->mirror()->unitPage()->terrixStatusBackendUnit()->connectionsStatusGood());
  ASSERT_NE(unit->mirror()->unitPage()->portBBackend(), nullptr);
  ASSERT_NE(unit->mirror()->ChannelStatusBackend(), nullptr);
  // The card's number arrives after the login. 63 is what the simulated slot reports when it is
  // empty.
  EXPECT_TRUE(WaitFor([&] { return unit->mirror()->unitPage()->portBBackend()->optionCardID() == 63; }));
  EXPECT_FALSE(unit->mirror()->ChannelStatusBackend()->IsSourceAvailable(AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 0)));
  EXPECT_TRUE(unit->mirror()->unitPage()->orvixSlot()->present());
  EXPECT_TRUE(unit->mirror()->unitPage()->portBSlot()->present());
  // The spies sit on the slots and not on the backends, as the slots are what tells the page that
  // a backend is about to go.
  QSignalSpy expanderPort(unit->mirror()->unitPage()->orvixSlot(), &cPageSlot::presentChanged);
  QSignalSpy slot(unit->mirror()->unitPage()->portBSlot(), &cPageSlot::presentChanged);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  EXPECT_GE(expanderPort.count(), 1);
  EXPECT_GE(slot.count(), 1);
  // The name was built while the unit existed, so it can still be looked up after the backend has
  // gone.
  EXPECT_TRUE(WaitFor([&] { return gRegistryRouter->GetHandle(unitPort.constData()) == INVALID_HANDLE; }));

  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  // The old pointer belongs to a manager that has been deleted, so it has to be fetched again
  // after the second login.
  unit = mStrovel->unitList()->mainUnit();
  // The smaller unit has no expander port: the backend is missing and its slot stays empty, while
  // the option-card slot is there on both boards.
  EXPECT_EQ(unit->mirror()->unitPage()->terrixStatusBackendUnit(), nullptr);
  EXPECT_FALSE(unit->mirror()->unitPage()->connectedUnitSupportsOrvix());
  EXPECT_FALSE(unit->mirror()->unitPage()->orvixSlot()->present());
  EXPECT_TRUE(unit->mirror()->unitPage()->portBSlot()->present());
  cPortBBackend* portB = unit->mirror()->unitPage()->portBBackend();
  ASSERT_NE(portB, nullptr);
  EXPECT_TRUE(WaitFor([&] { return portB->optionCardID() == 63; }));
  EXPECT_EQ(portB->optionCardText(), QStringLiteral("Unknown"));
  EXPECT_FALSE(portB->optionCardPresent());
  // With an empty slot neither its inputs can serve as sources nor its outputs as patch points,
  // which the grid shows as unavailable.
  EXPECT_FALSE(unit->mirror()->ChannelStatusBackend()->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, 0)));
  EXPECT_FALSE(unit->mirror()->ChannelStatusBackend()->IsPatchAvailable(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, 0));
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

namespace {

// The unit page of the test's application, with lookups by object name.
class cUnitPageView {
 public:
  // A constructor cannot use the fatal assertions, so whoever creates the view checks Ready() and
  // prints Error().
  explicit cUnitPageView(cStrovel* strovel) {
    nTestQml::ShowShell(mView.engine(), strovel);
    mView.setResizeMode(QQuickView::SizeRootObjectToView);
    mView.resize(1280, 1600);
    mView.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Unit/UnitForm.qml")));
    mView.show();
  }
  bool Ready() const { return mView.status() == QQuickView::Ready; }
  QString Error() const { return mView.errors().value(0).toString(); }
  // Gives null when there is no such item and also when the page has not loaded, since Search
  // accepts a null start.
  QQuickItem* Named(const QString& name) const { return Search(mView.rootObject(), name); }
  QString Text(const QString& name) const {
    QQuickItem* item = Named(name);
    return item ? item->property("text").toString() : QString();
  }
  // Every visible label text below an item, joined.
  static QString AllText(QQuickItem* from) {
    QStringList texts;
    // An invisible item ends the walk for its whole branch, so only text that a user could see is
    // collected.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (!item->isVisible()) return;
      const QString text = item->property("text").toString();
      if (!text.isEmpty()) texts << text;
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(from);
    return texts.join(QLatin1Char('|'));
  }
  // Public, so that a test can reach the root item for its messages.
  QQuickView mView;

 private:
  static QQuickItem* Search(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
      if (QQuickItem* found = Search(child, name)) return found;
    return nullptr;
  }
};

}  // namespace

TEST_F(StrovelConnectTest, OptionCardsOfTheBoardProfileReachThePageAndTheCardObjects) {
  gThemeColours = new cThemeColours();
  struct sCard {
    int mId;
    int mHost;
    const char* mProfile;
  };
  // A card's number, its host and the board profile that fits it into the simulated slot. The
  // second one also has an expander with two cards attached to its port.
  const sCard cards[] = {
      {37, 171, R"({"portB": {"cardId": 37}})"},
      {40, 172,
       R"({"portB": {"cardId": 40, "phy": 34816, "expanders": [{"board": 4, "cards": [1, 1]}]}})"},
      {42, 173, R"({"portB": {"cardId": 42}})"},
  };
  for (const sCard& card : cards) {
    SCOPED_TRACE(card.mId);
    // The card's number is part of the name, so the three units can be told apart in messages and
    // lists.
    const QString name = UniqueName("C") + QString::number(card.mId);
    nConnectedPC::cSimulatedUnit program(nConnectedPC::ZMX_32, name, card.mHost, {}, card.mProfile);
    ASSERT_TRUE(program.WaitBooted()) << program.Output().constData();
    ASSERT_TRUE(WaitFor([&] { return Listed(name); }, 60000)) << FoundNames().toStdString();
    // The page is opened before the connection, so it has to follow everything that arrives. It is
    // declared after the unit's program and is thus destroyed before it.
    cUnitPageView page(mStrovel);
    ASSERT_TRUE(page.Ready()) << page.Error().toStdString();
    mStrovel->unitList()->connectToUnit(name, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
    ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
    cUnitManager* unit = mStrovel->unitList()->mainUnit();
    cPortBBackend* portB = unit->mirror()->unitPage()->portBBackend();
    ASSERT_NE(portB, nullptr);
    // The card is recognised by the unit some time after its boot, which explains the long limit.
    ASSERT_TRUE(WaitFor([&] { return portB->optionCardID() == card.mId; }, 60000)) << portB->optionCardID();
    EXPECT_TRUE(WaitFor([&] { return page.Text(QStringLiteral("optionCardText")) == portB->optionCardText(); }));
    QQuickItem* bridging = page.Named(QStringLiteral("optionCardBridging"));
    ASSERT_NE(bridging, nullptr);
    // The bridging switch belongs to card 37 alone; the item exists with the other cards too, but
    // hidden.
    EXPECT_EQ(bridging->isVisible(), card.mId == 37);
    cChannelStatusBackend* status = unit->mirror()->ChannelStatusBackend();
    ASSERT_NE(status, nullptr);
    // Counts how many of the 128 channels of the slot satisfy a query, so that each card can be
    // described by a number.
    auto count = [&](const std::function<bool(int)>& query) {
      int n = 0;
      for (int c = 0; c < 128; ++c) n += query(c) ? 1 : 0;
      return n;
    };

    if (card.mId == 37) {
      EXPECT_EQ(portB->optionCardText(), QStringLiteral("Dante 128x128 V2"));
      EXPECT_EQ(count([&](int c) { return status->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, UWORD(c))); }), 128);
      // A second client of the card object sees the PC's switch, and the PC sees its.
      const QByteArray dante = (name + QStringLiteral("/Port B Dante")).toLatin1();
      cParamHub* other = nullptr;
      {
        cSyscallLocker lock;
        other = new cParamHub("Second Client Dante", dante.constData(), 386);
      }
      cParamHubBoolDriver* otherBridge = other->BoolDriverForParam(0x1181);
      cParamHubStringDriver* otherVersion = other->StringDriverForParam(0x1000);
      // The version is empty until the card has reported it, and the long wait allows for the
      // simulated card's start.
      ASSERT_TRUE(WaitFor([&] { return !otherVersion->value().isEmpty(); }, 60000));
      EXPECT_TRUE(WaitFor([&] { return portB->optionCardVersion() == otherVersion->value(); }));
      EXPECT_TRUE(WaitFor([&] { return page.Text(QStringLiteral("optionCardVersion")) == otherVersion->value(); }));
      const bool before = portB->bridgingActive();
      EXPECT_EQ(bridging->property("checked").toBool(), before);
      QMetaObject::invokeMethod(bridging, "clicked");
      // The PC shows its own choice at once and the unit follows; the waits afterwards check the
      // other client and the page.
      EXPECT_EQ(portB->bridgingActive(), !before);
      EXPECT_TRUE(WaitFor([&] { return otherBridge->value() == !before; }));
      EXPECT_TRUE(WaitFor([&] { return bridging->property("checked").toBool() == !before; }));
      // The old state is restored from the other side, which also tests the way back to the PC and
      // its page.
      otherBridge->setValue(before);
      EXPECT_TRUE(WaitFor([&] { return portB->bridgingActive() == before; }));
      EXPECT_TRUE(WaitFor([&] { return bridging->property("checked").toBool() == before; }));
      sRegistryDeleteLater()(other);
    } else if (card.mId == 40) {
      ASSERT_NE(portB->terrixStatusBackend(), nullptr);
      cTerrixStatusBackend* expanders = portB->terrixStatusBackend();
      // An expander is found in several steps after the card itself, so this has the longest limit
      // of the test.
      ASSERT_TRUE(WaitFor([&] { return !expanders->deviceBackends().isEmpty(); }, 90000));
      auto* device = qobject_cast<cTerrixDeviceStatusBackend*>(expanders->deviceBackends().at(0));
      ASSERT_NE(device, nullptr);
      EXPECT_EQ(device->productType(), QStringLiteral("ZE168"));
      EXPECT_TRUE(device->showAudioSyncLocked());
      EXPECT_TRUE(device->thruMode().startsWith(QStringLiteral("Mode: ")));
      // Its sixteen inputs and eight outputs, none of them digital.
      EXPECT_TRUE(WaitFor([&] {
        // The expander brings 16 inputs, so only these of the 128 channels become available, as
        // against all of them with card 37.
        return count([&](int c) { return status->IsSourceAvailable(AudioSource(AUDIO_SOURCE_PORT_B, UWORD(c))); }) == 16;
      }));
      EXPECT_EQ(count([&](int c) { return status->IsPatchAvailable(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, c); }),
                8);
      EXPECT_EQ(count([&](int c) { return status->IsDigitalOutput(cChannelMapperDiscovery::PATCH_IO_PORT_OUTPUT, c); }),
                0);
      // The unit's socket types reach the PC: the expander's inputs are analogue, the rest unknown.
      EXPECT_TRUE(WaitFor([&] {
        return count([&](int c) { return status->SourceInputType(AudioSource(AUDIO_SOURCE_PORT_B, UWORD(c))) == 2; }) ==
               16;
      }));
      // Index 16 is the first channel behind the expander's inputs, and its type has to stay
      // unknown.
      EXPECT_EQ(status->SourceInputType(AudioSource(AUDIO_SOURCE_PORT_B, 16)), 0);
      EXPECT_TRUE(WaitFor([&] {
        QQuickItem* row = page.Named(QStringLiteral("expanderDevice0"));
        // The row's texts are gathered from all its visible children, so the check does not depend
        // on which label shows what.
        return row && cUnitPageView::AllText(row).contains(QStringLiteral("ZE168")) &&
               cUnitPageView::AllText(row).contains(QStringLiteral("Mode: "));
      })) << cUnitPageView::AllText(page.mView.rootObject()).toStdString();
    } else {
      cMADIBackend* madi = portB->madiBackend();
      ASSERT_NE(madi, nullptr);
      EXPECT_EQ(madi->LinkBackends()->count(), 2);
      EXPECT_TRUE(WaitFor([&] { return page.Named(QStringLiteral("madiLink1")) != nullptr; }));
      EXPECT_TRUE(page.Text(QStringLiteral("madiLink0")).startsWith(QStringLiteral("Link 1: ")));
      const QByteArray card42 = (name + QStringLiteral("/Port B MADI Mk2")).toLatin1();
      cParamHub* other = nullptr;
      {
        cSyscallLocker lock;
        other = new cParamHub("Second Client MADI", card42.constData(), cMADIBackend::PARAMETERS);
      }
      cParamHubUBYTEDriver* otherMode = other->UBYTEDriverForParam(4120);
      // The mode is reached through the property the page uses, and cast to its driver to be set.
      cParamHubUBYTEDriver* mode = qobject_cast<cParamHubUBYTEDriver*>(madi->property("rxMode").value<QObject*>());
      ASSERT_NE(mode, nullptr);
      // Picks a value that differs from the present one, so that a change is certain.
      const UBYTE next = mode->value() == 1 ? 0 : 1;
      mode->setValue(next);
      EXPECT_TRUE(WaitFor([&] { return otherMode->value() == next; }));
      sRegistryDeleteLater()(other);
    }
    // Each round ends its connection before its unit's program stops at the end of the block, so
    // no dialog about a lost unit comes up.
    unit->disconnectFromUnit();
    ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
  }
  delete gThemeColours;
  gThemeColours = nullptr;
}

namespace {

// The dynamics page of input 1: bypass, threshold drag and the side-chain popup reach
// the unit, a VIDur client and a second PC; the histories are drawn.
// Every popup of the Inputs and Zones pages opens from its button and closes with Escape
// and with its Close button. At the window's opening and minimum sizes, in the
// application's font, a popup's content stays inside the window (scrolling inside where it
// is taller), the EQ's type names are whole and the key filters show their frequencies.
TEST_F(StrovelConnectTest, PagePopupsCloseWithEscapeAndTheirButtonAndFitTheWindow) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  ASSERT_TRUE(WaitFor([&] { return unit->mirror()->zones()->numberOfZones() > 0; }));
  // The font is a setting of the whole program. It is kept here and put back at the end, as texts
  // in later tests would otherwise be measured with a larger one.
  const QFont applicationFont = QGuiApplication::font();
  QGuiApplication::setFont(QFont(QStringLiteral("Arial"), 17));
  gThemeColours = new cThemeColours();

  struct sPopup {
    const char* form;
    const char* opener;
    const char* content;  // an item of the popup's content
    const char* shot;
  };
  // Each popup is given by its page, the button that opens it, an item by which its content is
  // recognised and the name of its picture. The EQ page serves inputs and zones alike.
  const sPopup popups[] = {
      {"/Pages/Inputs/InputsForm.qml", "channelEQ0", "inputEQPage", "input_eq_popup"},
      {"/Pages/Inputs/InputsForm.qml", "channelDyn0", "inputDynamicsPage", "input_dynamics_popup"},
      {"/Pages/Zones/ZonesForm.qml", "zoneEQ0", "inputEQPage", "zone_eq_popup"},
      {"/Pages/Zones/ZonesForm.qml", "zoneDyn0", "compBypass", "zone_dynamics_popup"},
      {"/Pages/Zones/ZonesForm.qml", "zoneSources0", "sourceSelectorPanel", "zone_sources_popup"},
  };
  // One window for each page, in which its popups are opened one after another.
  for (const char* form : {"/Pages/Inputs/InputsForm.qml", "/Pages/Zones/ZonesForm.qml"}) {
    QQuickView view;
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>((QLatin1String(form).contains(QLatin1String("Inputs")) ? static_cast<QObject*>(unit->mirror()->inputs()) : static_cast<QObject*>(unit->mirror()->zones())))}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The strips are wider than the smaller windows, so the popup is opened in a large window and
    // the window is shrunk afterwards.
    view.resize(1900, 1000);  // the strips' buttons in reach
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QLatin1String(form)));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    auto item = [&](const QString& name) {
      // Climbs to the topmost item, because popups hang in an overlay beside the page's content.
      // Only visible items count, since a closed popup may keep its items.
      QQuickItem* root = view.contentItem();
      while (root->parentItem()) root = root->parentItem();
      return FindQuickItem(root, [&](QQuickItem* i) { return i->objectName() == name && i->isVisible(); });
    };
    for (const sPopup& popup : popups) {
      if (qstrcmp(popup.form, form) != 0) continue;
      SCOPED_TRACE(popup.opener);
      const QString content = QString::fromLatin1(popup.content);
      auto open = [&] {
        QQuickItem* opener = nullptr;
        if (!WaitFor([&] { return (opener = item(QString::fromLatin1(popup.opener))) && opener->width() > 0; }))
          return false;
        ClickQuickItem(view, opener);
        return WaitFor([&] { return item(content) != nullptr; });
      };
      // Looked at in the window's opening size and closed with Escape, then in its
      // minimum size and closed with the Close button.
      for (const QSize size : {QSize(1280, 800), QSize(1024, 768)}) {
        // The larger size goes with the Escape key and the smaller one with the button, so two
        // rounds cover both ways to close and both sizes.
        const bool byKey = size.width() == 1280;
        SCOPED_TRACE(size.width());
        view.resize(1900, 1000);
        ASSERT_TRUE(open());
        view.resize(size);
        QQuickItem* close = item(QStringLiteral("popupClose"));
        ASSERT_NE(close, nullptr) << "a visible Close button";
        // Only the waiting matters here: the layout has to come to rest after the resize before
        // positions are compared.
        SteadyPoint(close);
        // What is not clipped lies inside the window.
        std::function<void(QQuickItem*)> inside = [&](QQuickItem* from) {
          for (QQuickItem* child : from->childItems()) {
            // Items without a size or hidden ones cannot stick out of the window and are passed
            // over with everything below them.
            if (!child->isVisible() || child->width() <= 0 || child->height() <= 0) continue;
            const QRectF r = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            // One pixel of tolerance allows for rounding at the edges.
            EXPECT_TRUE(r.left() >= -1 && r.top() >= -1 && r.right() <= size.width() + 1 &&
                        r.bottom() <= size.height() + 1)
                << child->objectName().toStdString() << " " << child->metaObject()->className() << " at " << r.x()
                << "," << r.y() << " " << r.width() << "x" << r.height();
            // A clipping item cuts off its children, so a scrolled list may reach beyond the
            // window. Its own rectangle has been checked already.
            if (!child->clip()) inside(child);
          }
        };
        QQuickItem* page = close;
        // Goes up from the Close button until two ancestors are left above, so the check starts at
        // the popup and leaves out the page behind it.
        while (page->parentItem() && page->parentItem()->parentItem() && page->parentItem()->parentItem()->parentItem())
          page = page->parentItem();  // the popup's own item, under the overlay
        inside(page);
        if (content == QStringLiteral("inputEQPage")) {
          QStringList names;
          for (int band = 0; band < 8; ++band) {
            QQuickItem* type = item(QStringLiteral("peqBandType%1").arg(band));
            ASSERT_NE(type, nullptr) << band;
            // The names are taken from the first band's list and then measured for every band,
            // because each box may have another width.
            if (names.isEmpty()) names = type->property("model").toStringList();
            auto* text = type->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(text, nullptr);
            const QFontMetricsF metrics(text->property("font").value<QFont>());
            // The room for the text is the item's width without its paddings. Half a pixel more is
            // allowed for rounding in the font's measures.
            const double room = text->width() - text->property("leftPadding").toDouble() -
                                text->property("rightPadding").toDouble();
            for (const QString& name : names)
              EXPECT_LE(metrics.horizontalAdvance(name), room + 0.5) << band << " cuts " << name.toStdString();
          }
          EXPECT_TRUE(names.contains(QStringLiteral("Low shelf"))) << names.join(QLatin1Char(',')).toStdString();
        }
        if (content == QStringLiteral("inputDynamicsPage")) {
          for (const char* name : {"compSCFHighPass0Value", "compSCFLowPass0Value", "gateSCFHighPass0Value",
                                   "gateSCFLowPass0Value"}) {
            QQuickItem* value = item(QString::fromLatin1(name));  // shown, perhaps scrolled out of sight
            ASSERT_NE(value, nullptr) << name;
            // A text that ends in "Hz" shows that the filter has got its frequency from the unit
            // and not just an empty field.
            EXPECT_TRUE(value->property("text").toString().endsWith(QStringLiteral("Hz")))
                << name << " shows " << value->property("text").toString().toStdString();
          }
        }
        if (byKey) {
          view.grabWindow().save((QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/%1.png")).arg(QLatin1String(popup.shot)));
          // The key goes to the window, so the popup has to have taken the focus when it opened.
          QTest::keyClick(&view, Qt::Key_Escape);
        } else {
          ClickQuickItem(view, close);
        }
        // The content need not be deleted: item() sees visible items only, so a hidden one counts
        // as closed.
        EXPECT_TRUE(WaitFor([&] { return item(content) == nullptr; })) << (byKey ? "Escape" : "Close") << " closes it";
      }
    }
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  // Set back after the windows of the loop have been destroyed, so none of them lays itself out
  // again.
  QGuiApplication::setFont(applicationFont);
  unit->disconnectFromUnit();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

TEST_F(StrovelConnectTest, InputDynamicsPageDrivesTheUnitForEveryClient) {
  mStrovel->unitList()->connectToUnit(sRightName, QStringLiteral("Admin"), QString::fromLatin1(ADMIN_PASSWORD));
  ASSERT_TRUE(WaitConnected()) << Dialogs().join(QLatin1Char('|')).toStdString();
  cUnitManager* unit = mStrovel->unitList()->mainUnit();
  auto* other = new cUnitManager(mStrovel, mStrovel->unitList()->NextUniqueId(), sRightName, QStringLiteral("Admin"), 0);
  mStrovel->unitList()->AddUnitManager(other, false);
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"),
                                         cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD)), false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  auto* strip = qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(0));
  auto* otherStrip = qobject_cast<cInputChannelBackend*>(other->mirror()->inputs()->inputChannelBackend(0));
  ASSERT_TRUE(strip && otherStrip);
  cCompressorBackend* comp = strip->compressorBackend();
  cCompressorBackend* otherComp = otherStrip->compressorBackend();
  cGateBackend* otherGate = otherStrip->gateBackend();
  ASSERT_TRUE(comp && otherComp && otherGate);

  auto path = [&](const char* object) { return (sRightName + QLatin1Char('/') + QLatin1String(object)).toLatin1(); };
  cParamHub* compHub = nullptr;
  cParamHub* gateHub = nullptr;
  cParamHub* selectHub = nullptr;
  std::unique_ptr<cDSPReader> readerObject;
  {
    cSyscallLocker lock;
    compHub = new cParamHub("Page Client Comp", path("Compressor Input Channel 01 - Intermediate").constData(), 53);
    gateHub = new cParamHub("Page Client Gate", path("Gate Input Channel 01 - Intermediate").constData(), 7);
    selectHub = new cParamHub("Page Client Select",
                              path("SC Select Compressor, Input Channel 01 - Intermediate").constData(), 1);
    readerObject.reset(new cDSPReader());
  }
  // The parameters are counted from PARAMETER_BASE, 0 for the threshold and 7 for the compressor's
  // bypass, the same numbers as in InputDynamicsReachTheUnitAndAnotherClient.
  cParamHubBoolDriver* compBypass = compHub->BoolDriverForParam(PARAMETER_BASE + 7);
  cParamHubCCDriver* threshold = compHub->CCDriverForParam(PARAMETER_BASE + 0, 0, 0xFFFF, false);
  cParamHubBoolDriver* gateBypass = gateHub->BoolDriverForParam(PARAMETER_BASE + 6);
  cParamHubMultiValDriver* select = selectHub->FixedUBYTEListDriverForParam(PARAMETER_BASE, 2);
  ASSERT_TRUE(WaitFor([&] { return threshold->valueUWORD() != 0 && select->value().size() == 2; }))
      << "the client has the unit's values";
  const UWORD thresholdBefore = threshold->valueUWORD();
  const bool compBypassBefore = compBypass->value();
  // The PC's own states are kept beside the unit's, since the checks after the clicks compare each
  // side with its former state.
  const bool pcCompBypass = comp->bypassDriver()->value();
  const bool pcGateBypass = strip->gateBackend()->bypassDriver()->value();
  // The unit stores whether the section is active and the PC whether it is bypassed, so the two
  // must differ from the start.
  ASSERT_NE(compBypassBefore, pcCompBypass) << "bypass is inverted on the unit";
  const bool gateBypassBefore = gateBypass->value();
  const QList<int> selectBefore = select->value();

  gThemeColours = new cThemeColours();
  {
    QQuickView view;
    view.engine()->addImageProvider(QStringLiteral("graphicsfactory"), new cQMLFactoryImageProvider());
    nTestQml::ShowShell(view.engine(), mStrovel);
    view.setInitialProperties({{QStringLiteral("unit"), QVariant::fromValue<QObject*>(unit)},
                               {QStringLiteral("model"), QVariant::fromValue<QObject*>(unit->mirror()->inputs())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1900, 1000);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(ZMX_QML_FOLDER) + QStringLiteral("/Pages/Inputs/InputsForm.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    // Popups and delegates hang outside the QObject tree: search the shown items.
    auto item = [&](const QString& name) -> QQuickItem* {
      std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* from) -> QQuickItem* {
        // Visibility is part of the match, because items of a closed popup may have the same name
        // and would be found first.
        if (from->objectName() == name && from->isVisible()) return from;
        for (QQuickItem* child : from->childItems())
          if (QQuickItem* found = search(child)) return found;
        return nullptr;
      };
      QQuickItem* root = view.contentItem();
      while (root->parentItem()) root = root->parentItem();
      return search(root);
    };
    // Waits until the item is shown and has stopped moving (popups open with a transition).
    auto click = [&](const QString& name) {
      QQuickItem* target = nullptr;
      // Gives false when the item does not appear in time, so the assertion round the call shows
      // which control was missing.
      if (!WaitFor([&] { return (target = item(name)) != nullptr && target->width() > 0; })) return false;
      ClickQuickItem(view, target);
      return true;
    };
    ASSERT_TRUE(click(QStringLiteral("channelDyn0")));
    ASSERT_TRUE(WaitFor([&] { return item(QStringLiteral("inputDynamicsPage")) != nullptr; }));

    ASSERT_TRUE(click(QStringLiteral("compBypass0")));
    EXPECT_TRUE(WaitFor([&] { return comp->bypassDriver()->value() != pcCompBypass; }));
    // After the click the PC shows the opposite of before, and the unit holds the opposite of
    // that, which is the PC's former value.
    EXPECT_TRUE(WaitFor([&] { return compBypass->value() == pcCompBypass; })) << "inverted on the unit";
    EXPECT_TRUE(WaitFor([&] { return otherComp->bypassDriver()->value() != pcCompBypass; }));
    ASSERT_TRUE(click(QStringLiteral("gateBypass0")));
    EXPECT_TRUE(WaitFor([&] { return gateBypass->value() == pcGateBypass; })) << "inverted on the unit";
    EXPECT_TRUE(WaitFor([&] { return otherGate->bypassDriver()->value() != pcGateBypass; }));

    // Drags the threshold from a fifth to four fifths.
    QQuickItem* slider = item(QStringLiteral("compThreshold0"));
    ASSERT_NE(slider, nullptr);
    const QPointF from = slider->mapToScene(QPointF(slider->width() * 0.2, slider->height() / 2));
    const QPointF to = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(&view, (from + (to - from) * step / 10.0).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, to.toPoint());
    // Half of the travel is (20992 + 37376) / 2 = 29184. The drag ends at four fifths, about 34099
    // on a straight scale, so the value must lie above the middle.
    const int middle = (20992 + 37376) / 2;
    EXPECT_TRUE(WaitFor([&] { return threshold->valueUWORD() > middle && threshold->valueUWORD() != thresholdBefore; }))
        << threshold->valueUWORD();
    EXPECT_TRUE(WaitFor([&] { return otherComp->thresholdDriver()->valueUWORD() == threshold->valueUWORD(); }));

    // The side-chain popup: input 3 is the cell of param1 2 on the "Inputs" tab.
    ASSERT_TRUE(click(QStringLiteral("compSideChain0")));
    ASSERT_TRUE(WaitFor([&] { return item(QStringLiteral("gridPopupTitle")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("gridPopupTitle"))->property("text").toString(),
              QStringLiteral("Side Chain Source for Input 1 Compressor"));
    // The cell's name gives the tab's type and the channel, 0 and 2, which are the two bytes that
    // arrive at the unit.
    ASSERT_TRUE(click(QStringLiteral("gridCell0_2")));
    EXPECT_TRUE(WaitFor([&] { return select->value() == QList<int>({0, 2}); }));
    auto* third = qobject_cast<cInputChannelBackend*>(other->mirror()->inputs()->inputChannelBackend(2));
    EXPECT_TRUE(WaitFor([&] { return otherComp->sideChainSourceString() == third->numberedName(); }))
        << otherComp->sideChainSourceString().toStdString();
    EXPECT_TRUE(WaitFor([&] {
      // The button is looked up on each look, and its text has to follow the choice, which must
      // not be empty on both sides.
      QQuickItem* button = item(QStringLiteral("compSideChain0"));
      return button && button->property("text").toString() == comp->sideChainSourceString() &&
             !comp->sideChainSourceString().isEmpty();
    }));

    // Gain reduction from the simulated DSP draws the history at the page's size.
    QQuickItem* shape = item(QStringLiteral("compGRHistory0"));
    ASSERT_NE(shape, nullptr);
    cHistoryMeterDriver* history = comp->historyGRDriver();
    // The page gives the history its size, and without one the driver has nothing to draw into.
    EXPECT_TRUE(WaitFor([&] { return history->width() > 0 && history->height() > 0; }));
    ASSERT_TRUE(WaitFor([&] { return unit->mirror()->MeteringLinked(); }));
    ASSERT_TRUE(readerObject->Find(sRightName));
    for (int array = 0; array < cSimulatedMeteringDriver::INPUT_ARRAYS; ++array)
      ASSERT_TRUE(readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(array, 0), {12000}));
    // An entry in the history alone is not enough: the path built from it must contain something
    // to paint.
    EXPECT_TRUE(WaitFor([&] { return history->HistorySize() > 0 && !history->path()->painterPath().isEmpty(); }));
    view.grabWindow().save(QString::fromUtf8(ZMX_SHOT_FOLDER) + QStringLiteral("/input_dynamics.png"));
    for (int array = 0; array < cSimulatedMeteringDriver::INPUT_ARRAYS; ++array)
      readerObject->SetRawMeters(cSimulatedMeteringDriver::InputIndex(array, 0), {0});

    // Leave the unit as it was.
    threshold->setValueUWORD(thresholdBefore);
    compBypass->setValue(compBypassBefore);
    gateBypass->setValue(gateBypassBefore);
    select->setValue(selectBefore);
    EXPECT_TRUE(WaitFor([&] {
      // No set of the client may be under way any more, and the PC has to show the old threshold,
      // so the shared unit is as it was.
      return !threshold->pending() && !compBypass->pending() && !gateBypass->pending() && !select->pending() &&
             comp->thresholdDriver()->valueUWORD() == thresholdBefore;
    })) << "the unit has taken the values back";
  }
  delete gThemeColours;
  gThemeColours = nullptr;
  // The page has gone with the block, so nothing is bound to these values when the hubs are given
  // up.
  for (cParamHub* hub : {compHub, gateHub, selectHub}) sRegistryDeleteLater()(hub);
  readerObject.reset();
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

}  // namespace

// --- What a PC shows is what the unit took

namespace {

// Two PCs (unit managers of one shell, each with its own mirror) logged in to the shared
// ZMX-32. A set the unit takes otherwise shows the unit's value on both, the sender
// included once the unit has answered it.
class OwnerConfirmedTest : public ::testing::Test {
 protected:
  // The shared ZMX-32: the tests leave it as they found it.
  static void SetUpTestSuite() {
    // The shared unit serves, as every test puts back what it changes and needs two logins on it
    // but no unit of its own.
    sStarted = cSharedUnits::Start(false, true);
    sUnit = cSharedUnits::Right();
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
    mUnit = mPC->Connect(sUnit->Name());
    ASSERT_NE(mUnit, nullptr) << mPC->Dialogs().join(QLatin1Char('|')).toStdString();
    // The second manager plays the other PC. Its mirror learns of a change from the unit alone, so
    // it shows what the unit took and not what was sent.
    mOther = mPC->ConnectAnother(sUnit->Name());
    ASSERT_NE(mOther, nullptr);
  }
  void TearDown() override {
    // The hubs are given up before the session, whose connection to the unit they use.
    for (cParamHub* hub : mClientHubs) sRegistryDeleteLater()(hub);
    mPC.reset();
  }
  static cInputChannelBackend* Input(cUnitManager* unit, int channel) {
    return qobject_cast<cInputChannelBackend*>(unit->mirror()->inputs()->inputChannelBackend(channel));
  }
  static cParamHubCCDriver* Fader(cUnitManager* unit, int channel) {
    cInputChannelBackend* input = Input(unit, channel);
    return input ? qobject_cast<cParamHubCCDriver*>(input->level()) : nullptr;
  }
  // A hub of the PC's kind on one of the unit's objects, linked and with its first values.
  cParamHub* ClientHub(const QString& object, int parameters) {
    const QByteArray path = (sUnit->Name() + QLatin1Char('/') + object).toLatin1();
    // The number is the count of hubs made so far in this case, which keeps their names apart.
    const QByteArray local = "Owner Client " + QByteArray::number(mClientHubs.size());
    {
      cSyscallLocker lock;
      mClientHubs.append(new cParamHub(local.constData(), path.constData(), parameters));
    }
    return mClientHubs.last();
  }
  // Used where a first value cannot be recognised by itself: after the round trip, everything the
  // unit sent earlier has arrived.
  static bool UnitAnswered() { return nConnectedPC::LinksDone() && nConnectedPC::RoundTrip(sUnit->Name()); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cUnitManager* mUnit = nullptr;
  cUnitManager* mOther = nullptr;
  QList<cParamHub*> mClientHubs;
};
nConnectedPC::cSimulatedUnit* OwnerConfirmedTest::sUnit = nullptr;
bool OwnerConfirmedTest::sStarted = false;

// Gains are counted in steps of 1/256 dB, so 15 * DB is 3840.
const GAIN DB = 256;

// Band gains beyond the unit's +-15 dB: the PCs' band row stops at +15 dB; a handle whose
// row reaches further (a client of another release) sends +20 dB, shows it while the set
// is in flight and the +15 dB the band took once the unit has answered. Every PC shows
// +15 dB.
TEST_F(OwnerConfirmedTest, APEQGainBeyondTheBandsRangeShowsTheGainTheBandTookOnEveryPC) {
  cInputChannelBackend* input = Input(mUnit, 0);
  cInputChannelBackend* otherInput = Input(mOther, 0);
  ASSERT_TRUE(input && otherInput);
  // Both PCs have to link the equaliser, since its bands are not followed from the login on.
  input->linkEqualiser();
  otherInput->linkEqualiser();
  cPEQBandDriverInterface* eq = input->bandDriverInterface();
  cPEQBandDriverInterface* otherEq = otherInput->bandDriverInterface();
  ASSERT_TRUE(WaitFor([&] {
    return eq->DSPConnectionId() != INVALID_CONNECTION_ID && otherEq->DSPConnectionId() != INVALID_CONNECTION_ID;
  }));
  ASSERT_TRUE(UnitAnswered()) << "both PCs have the bands' values";
  // Bands 3 and 6 are the ones changed below, and their gains are kept for the end.
  const GAIN gainsBefore[2] = {eq->GetBandGain(2), eq->GetBandGain(5)};

  // Through the page's band: clamped to the row, then confirmed.
  eq->SetBandGain(2, 20 * DB);
  // The driver limits the value before sending, from 5120 to 3840, so the PC shows the limit at
  // once and the unit has nothing to correct.
  EXPECT_EQ(eq->GetBandGain(2), 15 * DB);
  EXPECT_TRUE(nConnectedPC::WaitConfirmed(eq->Band(2)->gainDriver()));
  EXPECT_TRUE(WaitFor([&] { return otherEq->GetBandGain(2) == 15 * DB; })) << otherEq->GetBandGain(2);
  EXPECT_EQ(eq->GetBandGain(2), 15 * DB);

  // A wider row: +20 dB leaves, +15 dB comes back.
  using M = sParametricEqMethods;
  cParamHub* client = ClientHub(cPEQBandDriverInterface::IntermediateName(cPEQBandDriverInterface::KIND_INPUT, 0, -1),
                                cPEQBandDriverInterface::PARAMETER_COUNT);
  // The range of this driver is the whole 16-bit word, so it sends what it is given and leaves the
  // limiting to the unit.
  cParamHubCCDriver* wide = client->CCDriverForParam(M::BandMethod(M::KIND_GAIN, M::BANDS, 5), 0, 0xFFFF, false);
  ASSERT_TRUE(UnitAnswered()) << "the client has the band's gain";
  QSignalSpy shown(wide, &cParamHubCCDriver::valueChanged);
  // +20 dB is 0x8000 + 20 * 256 = 0x9400, and the +15 dB expected afterwards is 0x8F00.
  wide->setValueUWORD(GainToUWORD(20 * DB));
  // Until the unit has answered, the driver is marked as pending and shows the sender's own value.
  EXPECT_TRUE(wide->pending());
  EXPECT_EQ(wide->valueUWORD(), GainToUWORD(20 * DB)) << "the set shows while it is on its way";
  ASSERT_TRUE(nConnectedPC::WaitConfirmed(wide));
  EXPECT_EQ(wide->valueUWORD(), GainToUWORD(15 * DB)) << "once answered, the gain the band took";
  // Two changes at least: the value set and the value the unit answered with. A driver that kept
  // silent on the correction would leave the page at +20 dB.
  EXPECT_GE(shown.count(), 2);
  EXPECT_TRUE(WaitFor([&] { return eq->GetBandGain(5) == 15 * DB && otherEq->GetBandGain(5) == 15 * DB; }))
      << eq->GetBandGain(5) << " " << otherEq->GetBandGain(5);

  // The unit as it was.
  eq->SetBandGain(2, gainsBefore[0]);
  eq->SetBandGain(5, gainsBefore[1]);
  // The wide client must follow too, so that all three have the old gains from the unit before the
  // connection ends.
  EXPECT_TRUE(WaitFor([&] {
    return otherEq->GetBandGain(2) == gainsBefore[0] && otherEq->GetBandGain(5) == gainsBefore[1] &&
           wide->valueUWORD() == GainToUWORD(gainsBefore[1]);
  }));
}

// A fader set beyond its travel stops at +10 dB on the PC, which the unit holds and every
// client shows. The right half of a stereo pair takes no level of its own: a level set on
// it shows, on its sender once the unit has answered, the level the pair holds.
TEST_F(OwnerConfirmedTest, AFaderBeyondItsRangeOrRefusedShowsTheUnitsLevelOnEveryPC) {
  cParamHubCCDriver* fader = Fader(mUnit, 3);
  cParamHubCCDriver* otherFader = Fader(mOther, 3);
  ASSERT_TRUE(fader && otherFader);
  cParamHub* mixer = ClientHub(QStringLiteral("Mixer"), 33505);
  // The client's driver has no narrower range than the word itself, so it shows the unit's level
  // as it is.
  cParamHubCCDriver* client = mixer->CCDriverForParam(cInputChannelBackend::MIXER_FADER_BASE + 3, 0, 0xFFFF, false);
  ASSERT_TRUE(UnitAnswered()) << "the client has the unit's levels";
  const int before = client->valueUWORD();

  const int top = cInputChannelBackend::FADER_MAX;
  // 0xF000 lies far above the top of the travel, so the driver stops at FADER_MAX and sends that.
  fader->set(0xF000);
  ASSERT_TRUE(nConnectedPC::WaitConfirmed(fader));
  EXPECT_EQ(fader->valueUWORD(), top);
  EXPECT_TRUE(WaitFor([&] { return otherFader->valueUWORD() == top && client->valueUWORD() == top; })) << otherFader->valueUWORD() << " " << client->valueUWORD();

  // Inputs 5 and 6 a pair, at the left half's level.
  mUnit->mirror()->inputs()->setInputsStereoConfig({false, false, true});
  ASSERT_TRUE(WaitFor([&] { return Input(mUnit, 5)->isStereoRHS() && Input(mOther, 5)->isStereoRHS(); }));
  // The driver of the right half is taken from the client's hub, which does not know of the
  // pairing and thus really sends its set.
  cParamHubCCDriver* right = mixer->CCDriverForParam(cInputChannelBackend::MIXER_FADER_BASE + 5, 0, 0xFFFF, false);
  Fader(mUnit, 4)->set(0x7000);
  ASSERT_TRUE(nConnectedPC::WaitConfirmed(Fader(mUnit, 4)));
  // Without this the client could still hold the level from before the pairing, and the comparison
  // with 0x7000 would rest on chance.
  ASSERT_TRUE(UnitAnswered()) << "the client hears the right half's level";
  right->setValueUWORD(0x7800);
  EXPECT_EQ(right->valueUWORD(), 0x7800) << "the set shows while it is on its way";
  // Confirmed means answered and not accepted: the answer carries the pair's level, which replaces
  // the one that was sent.
  ASSERT_TRUE(nConnectedPC::WaitConfirmed(right));
  EXPECT_EQ(right->valueUWORD(), 0x7000) << "once answered, the level the pair holds";
  ASSERT_TRUE(UnitAnswered());
  // The refused set must not have moved the pair either, on neither of the two PCs.
  EXPECT_EQ(Fader(mUnit, 4)->valueUWORD(), 0x7000);
  EXPECT_EQ(Fader(mOther, 4)->valueUWORD(), 0x7000);

  // The unit as it was.
  mUnit->mirror()->inputs()->setInputsStereoConfig({false, false, false});
  fader->set(before);
  ASSERT_TRUE(WaitFor([&] { return !Input(mOther, 5)->isStereoRHS() && otherFader->valueUWORD() == before; }));
}

// A patch the unit cannot take (this unit has no expansion port) is stored as none: both
// PCs show the input unassigned, the sender too.
TEST_F(OwnerConfirmedTest, ARefusedPatchShowsTheSourceTheUnitStoredOnEveryPC) {
  using T = cChannelMapperDiscovery;
  cChannelMapperManager* mapper = mUnit->mirror()->ChannelMapperManager();
  cChannelMapperManager* otherMapper = mOther->mirror()->ChannelMapperManager();
  ASSERT_TRUE(mapper && otherMapper);
  const sAudioSource before = mapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7);
  // The input must have a real source at the start, so that its change to none is visible and the
  // restored value differs from it.
  ASSERT_EQ(before.mSourceType, AUDIO_SOURCE_UNIT_ANALOGUE);
  const sAudioSource none = AudioSource(AUDIO_SOURCE_NONE, 0);

  mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7, AudioSource(AUDIO_SOURCE_EXPANSION_PORT, 0));
  EXPECT_TRUE(WaitFor([&] {
    // The sending PC is asked as well: it has to replace its own choice by what the unit stored.
    return mapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7) == none &&
           otherMapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7) == none;
  })) << mapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7).mSourceType;
  EXPECT_TRUE(WaitFor([&] {
    // The strips' texts are built from the mappers' tables, so they follow a little later and are
    // waited for separately.
    return Input(mUnit, 7)->sourceString() == QStringLiteral("Unassigned") &&
           Input(mOther, 7)->sourceString() == QStringLiteral("Unassigned");
  })) << Input(mUnit, 7)->sourceString().toStdString() << " | " << Input(mOther, 7)->sourceString().toStdString();

  // Waiting on the other PC shows that the unit has stored the old source again.
  mapper->SetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7, before);
  EXPECT_TRUE(WaitFor([&] { return otherMapper->GetSourceForPatch(T::PATCH_INPUT_CHANNEL, 7) == before; }));
}

}  // namespace
