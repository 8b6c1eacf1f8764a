// A session's network side: changing a unit's network settings, and the connection
// table after leaving a unit that ran in this process. Real unit programs on this test's
// own loopback addresses at the unit port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <memory>

#include "FileLocations.h"
#include "NetworkConnection.h"
#include "Projects.h"
#include "Strovel.h"
#include "Support/ConnectedPC.h"
#include "Support/TestAddresses.h"
#include "TraceCapture.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitManager.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::ADMIN_PASSWORD;
using nConnectedPC::WaitFor;

class StrovelSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("N")), 6);
    sStarted = sUnit->WaitBooted();
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    mStrovel = mPC->Shell();
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }

  // The content of the unit's file of that name, wherever its data root keeps it.
  static QByteArray File(const QString& name) { return sUnit->Process().FindFile(name); }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
  cStrovel* mStrovel = nullptr;
};
nConnectedPC::cSimulatedUnit* StrovelSessionTest::sUnit = nullptr;
bool StrovelSessionTest::sStarted = false;

}  // namespace

TEST_F(StrovelSessionTest, NetworkSettingsReachTheUnitOnlyWhenTheyAreAddresses) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  cUnitIdentity* identity = unit->identity();
  const QString address = identity->connectedUnitIPAddressConfigured();
  ASSERT_FALSE(address.isEmpty());
  ASSERT_FALSE(identity->connectedUnitDHCPEnabled());
  const QString mask = identity->connectedUnitSubnet();
  const QString gateway = identity->connectedUnitGateway();

  struct sCase {
    bool dhcp;
    const char* fields[5];
    const char* fault;
  };
  const sCase refused[] = {
      {false, {"10.0.0.300", "255.255.255.0", "10.0.0.1", "", ""}, "invalid IP address"},
      {false, {"", "255.255.255.0", "10.0.0.1", "", ""}, "invalid IP address"},
      {false, {"10.0.0.5", "255.255.255.0", "", "", ""}, "invalid gateway"},
      {false, {"10.0.0.5", "mask", "10.0.0.1", "", ""}, "invalid subnet mask"},
      {false, {"10.0.0.5", "255.255.255.0", "10.0.0.1", "10.0.0.2;reboot", ""}, "invalid first DNS server"},
      {false, {"10.0.0.5", "255.255.255.0", "10.0.0.1", "", "dns.example.com"}, "invalid second DNS server"},
      {true, {"1.2.3.4 $(halt)", "", "", "", ""}, "invalid IP address"},
  };
  for (const sCase& c : refused) {
    SCOPED_TRACE(c.fields[0]);
    cTraceCapture trace;
    QSignalSpy changed(identity, &cUnitIdentity::recordChanged);
    unit->changeNetworkConfig(c.dhcp, QString::fromLatin1(c.fields[0]), QString::fromLatin1(c.fields[1]),
                              QString::fromLatin1(c.fields[2]), QString::fromLatin1(c.fields[3]),
                              QString::fromLatin1(c.fields[4]));
    EXPECT_TRUE(trace.Contains(std::string("Network settings not changed: ") + c.fault));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(identity->connectedUnitIPAddressConfigured(), address);
    EXPECT_EQ(identity->connectedUnitDHCPEnabled(), false);
  }
  // The same settings again: nothing to send.
  {
    QSignalSpy changed(identity, &cUnitIdentity::recordChanged);
    unit->changeNetworkConfig(false, address, mask, gateway, identity->connectedUnitDNS1(),
                              identity->connectedUnitDNS2());
    EXPECT_EQ(changed.count(), 0);
  }

  // A trailing blank beyond 15 characters is cut before the address is judged.
  unit->changeNetworkConfig(false, QStringLiteral("192.168.100.200 "), QStringLiteral("255.255.0.0"),
                            QStringLiteral("192.168.0.1"), QStringLiteral("192.168.0.2"), QString());
  EXPECT_EQ(identity->connectedUnitIPAddressConfigured(), QStringLiteral("192.168.100.200"));
  ASSERT_TRUE(WaitFor([&] { return File(QStringLiteral("networking.sh")).contains("192.168.100.200"); }, 60000))
      << File(QStringLiteral("networking.sh")).constData();
  EXPECT_TRUE(File(QStringLiteral("networking.sh")).contains("255.255.0.0"));
  EXPECT_TRUE(File(QStringLiteral("DNSSettings")).contains("nameserver 192.168.0.2"));

  // A new connection reads the settings back from the unit, once the first session and
  // its connection are gone.
  ASSERT_TRUE(mPC->DisconnectAll());
  ASSERT_TRUE(WaitFor([] { return cNetworkConnection::Instance()->GetNumberOfConnections() == 0; }));
  unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->identity()->connectedUnitIPAddressConfigured(), QStringLiteral("192.168.100.200"));
  EXPECT_EQ(unit->identity()->connectedUnitSubnet(), QStringLiteral("255.255.0.0"));
  EXPECT_EQ(unit->identity()->connectedUnitDNS1(), QStringLiteral("192.168.0.2"));

  // Back to the settings the unit had; a session not connected sends nothing.
  unit->changeNetworkConfig(false, address, mask, gateway, QString(), QString());
  ASSERT_TRUE(WaitFor([&] { return File(QStringLiteral("networking.sh")).contains(address.toLatin1()); }, 60000));
  ASSERT_TRUE(mPC->DisconnectAll());
}

// Leaving a unit that ran in this process replaces the connection table: a session whose
// connection was in the old table hears that it ended, and every session hears the new
// table's reports.
TEST_F(StrovelSessionTest, LeavingAnInProcessUnitKeepsEverySessionOnTheConnectionTable) {
  // A unit of this test alone: it is stopped at the end.
  nConnectedPC::cSimulatedUnit unitProgram(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("M")), 7);
  ASSERT_TRUE(unitProgram.WaitBooted()) << unitProgram.Output().constData();
  const QString name = unitProgram.Name();
  ASSERT_TRUE(mPC->WaitListed(name));
  cTraceCapture trace;
  mStrovel->projects()->runOfflineVosker();
  ASSERT_TRUE(mPC->WaitMainConnected());
  cUnitManager* inProcess = mPC->MainUnit();
  ASSERT_TRUE(inProcess->isConnectedOffline());

  // A second session, on the network.
  std::unique_ptr<cUnitManager> other(new cUnitManager(nullptr, 77, name, QStringLiteral("Admin"), 2));
  const ULONG password = cStrovel::HashPassword(QString::fromLatin1(ADMIN_PASSWORD));
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  ASSERT_GT(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);

  inProcess->disconnectFromUnit();
  EXPECT_TRUE(trace.Contains("Disconnecting from in-app Offline unit"));
  EXPECT_EQ(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);
  // Its connection went with the old table.
  ASSERT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }, 60000));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));

  // On the new table it connects again, and hears the unit go.
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }, 60000));
  QSignalSpy disconnected(other.get(), &cUnitManager::hostDisconnected);
  EXPECT_TRUE(unitProgram.Process().Terminate());
  EXPECT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }, 60000));
  EXPECT_GE(disconnected.count(), 1);
  other.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cFileLocations::SetUnitType(ZMX_64_VOSKER);
}

// Connection ids are reused. Reports of a connection's end are queued, so one may arrive
// after a new connection took the same id: it must not end the session on the new one.
TEST_F(StrovelSessionTest, ALateReportOfAnEarlierConnectionWithTheSameIdKeepsTheSessionConnected) {
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  ASSERT_NE(unit, nullptr);
  UWORD id = 0;
  ULONG generation = 0;
  ASSERT_TRUE(unit->identity()->ConnectionId(&id, &generation));
  cNetworkConnection* table = cNetworkConnection::Instance();
  ASSERT_NE(generation, 0u);
  ASSERT_EQ(table->GetConnectionGeneration(id), generation);

  QPointer<cUnitManager> session(unit);
  QSignalSpy disconnected(unit, &cUnitManager::hostDisconnected);
  emit table->ConnectionDisconnected(id, "earlier connection", false, QAbstractSocket::UnknownSocketError);
  emit table->LostComms(id, "earlier connection");
  // Both reports are queued to the session; a call queued behind them runs after them.
  bool handled = false;
  QMetaObject::invokeMethod(unit, [&handled] { handled = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(WaitFor([&] { return handled; }));
  EXPECT_EQ(disconnected.count(), 0);
  ASSERT_TRUE(session) << "the unit list let the session go";
  EXPECT_TRUE(session->connectedToUnit());

  // The report of its own connection's end still ends it.
  session->disconnectFromUnit();
  EXPECT_TRUE(WaitFor([&] { return !session || !session->connectedToUnit(); }, 60000));
  EXPECT_EQ(table->GetConnectionGeneration(id), 0u);
}
