// A session's network side: changing a unit's network settings, and the connection
// table after leaving a unit that ran in this process. Real unit programs on this test's
// own loopback addresses at the unit port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

#include "ActionTickDriver.h"
#include "EventLogServer.h"
#include "FileLocations.h"
#include "FoundUnits.h"
#include "NetworkConnection.h"
#include "OwnedLater.h"
#include "Projects.h"
#include "RegisterTypes.h"
#include "Strovel.h"
#include "StrovelTestSupport.h"
#include "Support/TestAddresses.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "TraceCapture.h"
#include "UnitFinder.h"
#include "UnitIdentity.h"
#include "UnitList.h"
#include "UnitManager.h"

namespace {

class cNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterTypes();
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    {
      cSyscallLocker lock;
      SetSystemBuilder(new cSystemBuilder("VIDur System Builder", 0, 256,
                                          cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST,
                                          nullptr));
    }
    cNetworkConnection::Instance()->InitialiseLostComms();
    mSyscallThread = new cSyscallThread();
    mTicks = new cActionTickDriver(nullptr);
    mTicks->StartTimer();
    {
      cSyscallLocker lock;
      mEventLogServer.reset(new cEventLogServer("Event Log Server"));
    }
    mSyscallThread->StartSyscall();
    SyscallSetStartTicks(true);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr);
    gMultiUnitFinder->StartFindingUnits(QStringLiteral("Vosker Find"), true);
  }
  void TearDown() override {
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    SyscallSetStartTicks(false);
    mEventLogServer.reset();
    delete mTicks;
    delete mSyscallThread;
    cNetworkConnection::Instance()->UninitialiseLostComms();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }

 private:
  cSyscallThread* mSyscallThread = nullptr;
  cActionTickDriver* mTicks = nullptr;
  tOwned<cEventLogServer> mEventLogServer;
};
const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cNetworkEnvironment());

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 60000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

bool WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

const char* const PASSWORD = "net pass";

// A 32-channel unit program on a fresh data root.
class cUnitProgram {
 public:
  ~cUnitProgram() { Stop(); }
  bool Start(const QString& name, const QString& address) {
    mOutput.clear();
    const QString home = mRoot.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    const QString passwordFile = mRoot.path() + QStringLiteral("/admin-password");
    if (!WriteFile(mRoot.path() + QStringLiteral("/mnt/user/PersistentData/Unit/UnitName.dat"), name.toLatin1()) ||
        !WriteFile(passwordFile, QByteArray::number(cStrovel::HashPassword(QString::fromLatin1(PASSWORD))) + "\n"))
      return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), mRoot.path());
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    mProcess.setProcessEnvironment(environment);
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(QStringLiteral(ZMX_BRINDEL_UNIT_PROGRAM),
                   {"--data-root", mRoot.path(), "--simulated-board", "ZMX_32", "--vidur-address", address,
                    "--default-admin-password-file", passwordFile});
    QElapsedTimer timer;
    timer.start();
    while (!mOutput.contains("Booted in:")) {
      if (timer.elapsed() > 60000 || mProcess.state() == QProcess::NotRunning) return false;
      mProcess.waitForReadyRead(50);
      mOutput += mProcess.readAll();
    }
    return true;
  }
  void Stop() {
    if (mProcess.state() == QProcess::NotRunning) return;
    ::kill(pid_t(mProcess.processId()), SIGTERM);
    if (!mProcess.waitForFinished(20000)) mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  // The content of the unit's file of that name, wherever its data root keeps it.
  QByteArray File(const QString& name) const {
    QDirIterator files(mRoot.path(), QStringList{name}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext()) return QByteArray();
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir mRoot;
  QProcess mProcess;
  QByteArray mOutput;
};

class StrovelSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new cUnitProgram();
    sName = nTestAddresses::UniqueName(QStringLiteral("N"));
    sStarted = sUnit->Start(sName, nTestAddresses::Host(6));
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->mOutput.constData();
    nStrovelTest::WipeHome();
    mStrovel.reset(new cStrovel());
    ASSERT_TRUE(WaitFor([&] { return Listed(sName); }));
  }
  void TearDown() override {
    if (mStrovel) mStrovel->unitList()->disconnectFromUnits();
    WaitFor([&] { return false; }, 200);  // deferred deletions
    mStrovel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  bool Listed(const QString& name) const {
    for (cAvailableUnit* unit : mStrovel->unitList()->found()->availableUnitsForConnection()->toList())
      if (unit && unit->unitName() == name) return true;
    return false;
  }
  cUnitManager* ConnectToTheUnit() {
    mStrovel->unitList()->connectToUnit(sName, QStringLiteral("Admin"), QString::fromLatin1(PASSWORD));
    if (!WaitFor([&] { return mStrovel->unitList()->mainUnit() && mStrovel->unitList()->mainUnit()->connectedToUnit(); }))
      return nullptr;
    return mStrovel->unitList()->mainUnit();
  }

  static cUnitProgram* sUnit;
  static QString sName;
  static bool sStarted;
  std::unique_ptr<cStrovel> mStrovel;
};
cUnitProgram* StrovelSessionTest::sUnit = nullptr;
QString StrovelSessionTest::sName;
bool StrovelSessionTest::sStarted = false;

}  // namespace

TEST_F(StrovelSessionTest, NetworkSettingsReachTheUnitOnlyWhenTheyAreAddresses) {
  cUnitManager* unit = ConnectToTheUnit();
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
  ASSERT_TRUE(WaitFor([&] { return sUnit->File(QStringLiteral("networking.sh")).contains("192.168.100.200"); }))
      << sUnit->File(QStringLiteral("networking.sh")).constData();
  EXPECT_TRUE(sUnit->File(QStringLiteral("networking.sh")).contains("255.255.0.0"));
  EXPECT_TRUE(sUnit->File(QStringLiteral("DNSSettings")).contains("nameserver 192.168.0.2"));

  // A new connection reads the settings back from the unit, once the first session and
  // its connection are gone.
  QPointer<cUnitManager> first = unit;
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return first.isNull() && cNetworkConnection::Instance()->GetNumberOfConnections() == 0;
  }));
  unit = ConnectToTheUnit();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->identity()->connectedUnitIPAddressConfigured(), QStringLiteral("192.168.100.200"));
  EXPECT_EQ(unit->identity()->connectedUnitSubnet(), QStringLiteral("255.255.0.0"));
  EXPECT_EQ(unit->identity()->connectedUnitDNS1(), QStringLiteral("192.168.0.2"));

  // Back to the settings the unit had; a session not connected sends nothing.
  unit->changeNetworkConfig(false, address, mask, gateway, QString(), QString());
  ASSERT_TRUE(WaitFor([&] { return sUnit->File(QStringLiteral("networking.sh")).contains(address.toLatin1()); }));
  mStrovel->unitList()->disconnectFromUnits();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));
}

// Leaving a unit that ran in this process replaces the connection table: a session whose
// connection was in the old table hears that it ended, and every session hears the new
// table's reports.
TEST_F(StrovelSessionTest, LeavingAnInProcessUnitKeepsEverySessionOnTheConnectionTable) {
  // A unit of this test alone: it is stopped at the end.
  cUnitProgram unitProgram;
  const QString name = nTestAddresses::UniqueName(QStringLiteral("M"));
  ASSERT_TRUE(unitProgram.Start(name, nTestAddresses::Host(7))) << unitProgram.mOutput.constData();
  ASSERT_TRUE(WaitFor([&] { return Listed(name); }));
  cTraceCapture trace;
  mStrovel->projects()->runOfflineVosker();
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->mainUnit() && mStrovel->unitList()->mainUnit()->connectedToUnit(); }));
  cUnitManager* inProcess = mStrovel->unitList()->mainUnit();
  ASSERT_TRUE(inProcess->isConnectedOffline());

  // A second session, on the network.
  std::unique_ptr<cUnitManager> other(new cUnitManager(nullptr, 77, name, QStringLiteral("Admin"), 2));
  const ULONG password = cStrovel::HashPassword(QString::fromLatin1(PASSWORD));
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }));
  ASSERT_GT(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);

  inProcess->disconnectFromUnit();
  EXPECT_TRUE(trace.Contains("Disconnecting from in-app Offline unit"));
  EXPECT_EQ(cNetworkConnection::Instance()->GetNumberOfConnections(), 0);
  // Its connection went with the old table.
  ASSERT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }));
  ASSERT_TRUE(WaitFor([&] { return mStrovel->unitList()->units()->count() == 0; }));

  // On the new table it connects again, and hears the unit go.
  other->ConnectToUnitWithHashedPassword(QStringLiteral("Admin"), password, false);
  ASSERT_TRUE(WaitFor([&] { return other->connectedToUnit(); }));
  QSignalSpy disconnected(other.get(), &cUnitManager::hostDisconnected);
  unitProgram.Stop();
  EXPECT_TRUE(WaitFor([&] { return other->connectionStatus() == cUnitManager::STATUS_NOT_CONNECTED; }));
  EXPECT_GE(disconnected.count(), 1);
  other.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cFileLocations::SetUnitType(ZMX_64_VOSKER);
}
