// The configuration client against a simulated 32-channel unit over VIDur TCP, the PC side
// as the application runs it (router on its own thread, action ticks, system builder):
// find, version check, salted login, download and upload, "metering-sources" with a level
// set through "DSP Simulator" reaching a store linked to its repeated meter, and the meter
// keys asked again after the unit restarts. The unit runs at its own loopback address and
// the unit port, with its layout file and Admin's profile under its data root.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActionTickDriver.h"
#include "CustomController/ConfigClient.h"
#include "Metering/MeterLevelLookup.h"
#include "Metering/MeteringSources.h"
#include "NetworkConnection.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "Support/UnitFiles.h"
#include "Support/UnitProcess.h"
#include "Syscall.h"
#include "SyscallThread.h"
#include "SystemBuilder.h"
#include "UnitFinder.h"
#include "UserProfiles/UserProfile.h"
#include "Support/WaitFor.h"

using namespace CustomController;

namespace {

const int UNIT_HOST = 61;  // of this test process's own network
const ULONG ADMIN_PASSWORD = 123456;
const char* const MANAGER_PATH = "Unit/Custom Controller Config Manager";
const char* const METER_KEY = "meter/postpre/ip/5";

using nTestWait::WaitFor;

// A layout of several chunks.
QByteArray LayoutFile(char fill) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CustomControls>\n  <Layouts>\n"
         "    <Layout name=\"Main\"><Widget type=\"meter\" key=\"" +
         QByteArray(METER_KEY) + "\"/></Layout>\n  </Layouts>\n  <Resources>\n    <Resource id=\"1\" data=\"" +
         QByteArray(70000, fill) + "\"/>\n  </Resources>\n</CustomControls>\n";
}

QString Digest(const QByteArray& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Keccak_512).toBase64());
}

// Keeps what it downloads; its events are noted on the GUI thread in the order they come.
class cProgramClient : public cCustomControllerConfigClient {
public:
  cProgramClient() : cCustomControllerConfigClient("PC Config Client", 1, 3, 0) {
    const auto note = [this](const char* event) { return [this, event] { mEvents += event; }; };
    connect(this, &cCustomControllerConfigClient::SeekSuccessful, this, note("seek-ok "));
    connect(this, &cCustomControllerConfigClient::SeekFailed, this, note("seek-failed "));
    connect(this, &cCustomControllerConfigClient::Authenticated, this, note("auth-ok "));
    connect(this, &cCustomControllerConfigClient::AuthenticationFailed, this, note("auth-failed "));
    connect(this, &cCustomControllerConfigClient::DownloadConfigSuccessful, this, note("download-ok "));
    connect(this, &cCustomControllerConfigClient::DownloadConfigFailed, this, note("download-failed "));
    connect(this, &cCustomControllerConfigClient::UploadConfigSuccessful, this, note("upload-ok "));
    connect(this, &cCustomControllerConfigClient::UploadConfigFailed, this, note("upload-failed "));
    connect(this, qOverload<>(&cCustomControllerConfigClient::ConnectionTerminated), this, note("terminated "));
    connect(this, &cCustomControllerConfigClient::MeteringSetupCompleteSignal, this,
            [this](bool connected) { mEvents += connected ? "metering-ok " : "metering-failed "; });
    connect(this, &cCustomControllerConfigClient::DownloadProgress, this, [this](float) { ++mProgress; });
    connect(this, &cCustomControllerConfigClient::UploadProgress, this, [this](float) { ++mUploadProgress; });
  }
  void ClearConfigData() override {
    QMutexLocker lock(&mDataMutex);
    mData.clear();
  }
  bool AppendConfigData(const UBYTE* data, int length) override {
    QMutexLocker lock(&mDataMutex);
    mData.append(reinterpret_cast<const char*>(data), length);
    return true;
  }
  QByteArray Data() {
    QMutexLocker lock(&mDataMutex);
    return mData;
  }
  bool Saw(const std::string& event) const { return mEvents.find(event) != std::string::npos; }

  std::string mEvents;  // GUI thread
  int mProgress = 0;
  int mUploadProgress = 0;

private:
  QMutex mDataMutex;
  QByteArray mData;
};

// A meter widget: links the store to whatever its key resolves to, dropping its old link.
class cMeterWidget : public cVIDurWidgetClientInterface {
public:
  explicit cMeterWidget(const char* store) : mStore(store) {}
  void NameAndParamReceived(UWORD kind, const tNameParameterList& pairs) override {
    ++mReplies;
    if (kind != 0 || pairs.isEmpty()) return;
    if (!mLinkedName.isEmpty())
      QueueParameterLink(mLinkedName.toUtf8().constData(), VX_NET_DATA_SCALE(mLinkedParameter), mStore,
                         PARAMETER_BASE, false, false, false, true);
    mLinkedName = pairs.front().first;
    mLinkedParameter = pairs.front().second;
    QueueParameterLink(mLinkedName.toUtf8().constData(), VX_NET_DATA_SCALE(mLinkedParameter), mStore, PARAMETER_BASE,
                       false);
  }
  const char* mStore;
  int mReplies = 0;
  QString mLinkedName;
  ULONG mLinkedParameter = 0;
};

// The PC side: the router on its own thread, action ticks, the system builder, the
// connection table answering keep-alives and a finder that knows the peer by name.
class PCSideTest : public ::testing::Test {
protected:
  void StartPC(const QString& peer, const QString& address) {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, true);
    cNetworkConnection::Instance()->InitialiseLostComms();
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(address), peer, QString(), QString()});
    mSyscall.reset(new cSyscallThread());
    mTicks.reset(new cActionTickDriver(nullptr));
    mTicks->StartTimer();
    mSyscall->StartSyscall();
    SyscallSetStartTicks(true);
    cSyscallLocker lock;
    mProbe.reset(new cRecordingObject("Unit Probe"));
    mStore.reset(new cRecordingObject("Meter Store", 1));
    mClient.reset(new cProgramClient());
  }
  void TearDown() override {
    if (!mSyscall) return;
    SyscallSetStartTicks(false);
    mTicks.reset();
    mSyscall->QuitSyscallAndWait();
    {
      cSyscallLocker lock;
      mClient.reset();
    }
    mStore.reset();
    mProbe.reset();
    mSyscall.reset();
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    cNetworkConnection::Instance()->UninitialiseLostComms();
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }

  template <typename F>
  void Locked(F f) {
    cSyscallLocker lock;
    f();
  }
  // Waits until the client's events end with ending.
  ::testing::AssertionResult Await(const std::string& ending) {
    const std::string& e = mClient->mEvents;
    if (WaitFor([&] { return e.size() >= ending.size() && e.compare(e.size() - ending.size(), ending.size(), ending) == 0; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "events: " << e;
  }

  std::unique_ptr<cSyscallThread> mSyscall;
  std::unique_ptr<cActionTickDriver> mTicks;
  std::unique_ptr<cRecordingObject> mProbe;
  std::unique_ptr<cRecordingObject> mStore;
  tOwned<cProgramClient> mClient;
};

class ConfigClientProgramTest : public PCSideTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartUnit());
    StartPC(QStringLiteral("Unit"), nTestAddresses::Host(UNIT_HOST));
  }
  void TearDown() override {
    PCSideTest::TearDown();
    if (mUnit) mUnit->Terminate();
  }
  void StartUnit() {
    const QByteArray layout = mLayout;
    mUnit.reset(new cUnitProcess(ZMX_BRINDEL_UNIT_PROGRAM,
                                 {"--simulated-board", "ZMX_32", "--vidur-address", nTestAddresses::Host(UNIT_HOST)},
                                 [layout](const QString& root) {
                                   cUserProfile admin = cUserProfile::CreateAdminProfile();
                                   admin.password = ADMIN_PASSWORD;
                                   for (const QString& base : {root + QDir::homePath(), root + "/mnt/user"}) {
                                     WriteAll(base + "/Data/Unit/CustomControllerConfig.xml", layout);
                                     WriteAll(base + "/PersistentData/Unit/UserProfiles/Admin.prof",
                                              ProfileFileBytes(admin));
                                   }
                                 }));
    ASSERT_TRUE(Booted());
  }
  // The unit takes logins once its start-up links are made.
  ::testing::AssertionResult Booted() {
    if (mUnit->WaitForOutput("Booted in:  ") && mUnit->WaitForOutput("Start-up links made"))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mUnit->mOutput.constData();
  }
  QString StoredLayout() const { return mUnit->mRoot.path() + "/mnt/user/Data/Unit/CustomControllerConfig.xml"; }

  void FindAndLogIn() {
    mClient->mEvents.clear();
    Locked([this] { mClient->FindLocalSeekRemote(MANAGER_PATH); });
    ASSERT_TRUE(Await("seek-ok "));
    EXPECT_GE(mClient->ManagerVersion(), 1);
    Locked([this] { mClient->Authenticate(Digest("Admin"), Digest(QByteArray::number(ADMIN_PASSWORD))); });
    ASSERT_TRUE(Await("auth-ok "));
  }
  // A request of the probe to an object of the unit; the reply's method (0 when none came).
  VX_NET_DATA_SCALE Request(const char* name, VX_NET_DATA_SCALE method, const tBytes& payload) {
    const std::string path = std::string("Unit/") + name;
    size_t before = mProbe->ReceivedCount();
    {
      cVIDurMessage find(VX_NET_DATA_SCALE(path.size() + 1));
      find.SetDataBufferString(path.c_str(), 0);
      find.mConnectionId = LOCAL_CONNECTION_ID;
      find.mDestination = 0;
      find.mSource = mProbe->GetHandle();
      find.mMethod = M_REG_FIND_OBJECT;
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    if (!mProbe->WaitForCount(before + 1, 60000)) return 0;
    const sRecordedMessage found = mProbe->Received()[before];
    if (found.mMethod != M_REPLY_OK || found.mPayload.size() != 4) return 0;
    const VX_NET_DATA_SCALE handle = VX_NET_DATA_SCALE(found.mPayload[0]) << 24 |
                                     VX_NET_DATA_SCALE(found.mPayload[1]) << 16 |
                                     VX_NET_DATA_SCALE(found.mPayload[2]) << 8 | found.mPayload[3];
    before = mProbe->ReceivedCount();
    {
      cVIDurMessage message = MakeMessage(found.mConnectionId, handle, mProbe->GetHandle(), method, payload);
      cSyscallLocker lock;
      SyscallSendMessage(message);
    }
    if (!mProbe->WaitForCount(before + 1, 60000)) return 0;
    return mProbe->Received()[before].mMethod;
  }
  // The raw meter of an input channel that "postpre/ip" shows.
  void SetInputMeter(int channel, UWORD value) {
    const UWORD index = UWORD(cMeteringDriverBase::MAX_CHANNELS + channel);
    ASSERT_EQ(Request("DSP Simulator", 259, {UBYTE(index >> 8), UBYTE(index), UBYTE(value >> 8), UBYTE(value)}),
              VX_NET_DATA_SCALE(M_REPLY_OK));
  }
  // Whether the store has received the level (after the repeater's ballistics).
  ::testing::AssertionResult StoreReaches(SWORD level) {
    const tBytes expected{UBYTE(UWORD(level) >> 8), UBYTE(level)};
    const auto reached = [&] {
      for (const sRecordedMessage& m : mStore->Received(PARAMETER_BASE))
        if (m.mPayload == expected) return true;
      return false;
    };
    if (WaitFor(reached)) return ::testing::AssertionSuccess();
    const auto received = mStore->Received(PARAMETER_BASE);
    return ::testing::AssertionFailure() << received.size() << " values, none " << level;
  }

  QByteArray mLayout = LayoutFile('A');
  std::unique_ptr<cUnitProcess> mUnit;
};

}  // namespace

TEST_F(ConfigClientProgramTest, LayoutAndMetersOfASimulatedUnit) {
  ASSERT_NO_FATAL_FAILURE(FindAndLogIn());

  // The whole file in three chunks, then a new one stored and returned.
  mClient->mEvents.clear();
  Locked([this] { mClient->DownloadFullConfig(); });
  ASSERT_TRUE(Await("download-ok "));
  EXPECT_EQ(mClient->Data(), mLayout);
  EXPECT_EQ(mClient->mProgress, 3);
  const QByteArray upload = LayoutFile('B');
  Locked([&] { mClient->UploadConfig(upload); });
  ASSERT_TRUE(Await("upload-ok "));
  EXPECT_EQ(mClient->Status(), 0);
  EXPECT_EQ(mClient->mUploadProgress, 3);
  EXPECT_EQ(ReadAll(StoredLayout()), upload);
  Locked([this] { mClient->DownloadFullConfig(); });
  ASSERT_TRUE(Await("download-ok "));
  EXPECT_EQ(mClient->Data(), upload);

  // "metering-sources" builds the repeater; the widget's meter key resolves to it.
  Locked([this] { mClient->StartMetering(); });
  ASSERT_TRUE(Await("metering-ok "));
  ASSERT_TRUE(mClient->MeteringReady());
  cMeterWidget widget("Meter Store");
  Locked([&] { mClient->RequestNameParam(METER_KEY, &widget); });
  ASSERT_TRUE(WaitFor([&] { return widget.mReplies == 1; }));
  EXPECT_EQ(widget.mLinkedName.toStdString(), "PC Config Client_MeteringClient_Repeater");
  EXPECT_EQ(widget.mLinkedParameter, ULONG(PARAMETER_BASE + 5));  // "postpre/ip" is the first group

  const SWORD level = gMeterTodBLookup.GetdBFromMeter(12000);
  ASSERT_NE(level, gMeterTodBLookup.GetdBFromMeter(0));
  ASSERT_NO_FATAL_FAILURE(SetInputMeter(5, 12000));
  EXPECT_TRUE(StoreReaches(level));

  // The unit restarts: found and logged in again, its descriptions arrive anew and the
  // meter key is asked again; the level set on the new unit reaches the store.
  ASSERT_TRUE(mUnit->Terminate());
  ASSERT_TRUE(Await("terminated "));
  EXPECT_EQ(mClient->Status(), 3);
  EXPECT_FALSE(mClient->RequestInProgress());
  ASSERT_TRUE(mUnit->Restart());
  ASSERT_TRUE(Booted());
  ASSERT_NO_FATAL_FAILURE(FindAndLogIn());
  mStore->Clear();
  Locked([this] { mClient->StartMetering(); });
  ASSERT_TRUE(WaitFor([&] { return widget.mReplies == 2; }));
  EXPECT_FALSE(mClient->Saw("metering-ok "));  // a re-link, not a first setup
  EXPECT_TRUE(mClient->MeteringReady());
  EXPECT_EQ(widget.mLinkedParameter, ULONG(PARAMETER_BASE + 5));
  const SWORD quieter = gMeterTodBLookup.GetdBFromMeter(3000);
  ASSERT_NE(quieter, level);
  ASSERT_NO_FATAL_FAILURE(SetInputMeter(5, 3000));
  EXPECT_TRUE(StoreReaches(quieter));
}

namespace {

// Writes nothing down: the manager's side is what the test looks at.
class cSilentRequester : public cVIDurWidgetClientInterface {
public:
  void NameAndParamReceived(UWORD, const tNameParameterList&) override {}
};

// The manager played by zmx_test_node at its own loopback address and the unit port: it
// prints every message its "Custom Controller Config Manager" receives, in arrival order.
class NameRequestOrderTest : public PCSideTest {
protected:
  void SetUp() override {
    const QString address = nTestAddresses::Host(WATCHER_HOST);
    mNode.setProcessChannelMode(QProcess::MergedChannels);
    mNode.start(ZMX_TEST_NODE, {"--listen-address", address, "--listen", "51321", "--object",
                                QString::fromLatin1(CONFIG_MANAGER_OBJECT_NAME) + ",0"});
    ASSERT_TRUE(NodeSays("READY")) << mOutput.constData();
    StartPC(QStringLiteral("Watcher"), address);
  }
  void TearDown() override {
    PCSideTest::TearDown();
    mNode.kill();
    mNode.waitForFinished(10000);
  }
  bool NodeSays(const QByteArray& text) {
    return WaitFor([&] {
      mNode.waitForReadyRead(5);
      mOutput += mNode.readAll();
      return mOutput.contains(text);
    });
  }
  // The 259 and 261 messages the manager has received: "259 <id> <key>" and "261 <key>".
  std::vector<std::string> Received() {
    mOutput += mNode.readAll();
    const QByteArray head = QByteArray("RECV ") + CONFIG_MANAGER_OBJECT_NAME + " ";
    std::vector<std::string> out;
    for (const QByteArray& line : mOutput.split('\n')) {
      if (!line.startsWith(head)) continue;
      const QList<QByteArray> words = line.mid(head.size()).trimmed().split(' ');
      if (words.size() != 4) continue;
      const QByteArray payload = QByteArray::fromHex(words[3]);
      if (words[2] == "259" && payload.size() >= 5 && payload.endsWith('\0')) {
        const ULONG id = ULONG(UBYTE(payload[0])) << 24 | ULONG(UBYTE(payload[1])) << 16 |
                         ULONG(UBYTE(payload[2])) << 8 | UBYTE(payload[3]);
        out.push_back("259 " + std::to_string(id) + " " + payload.mid(4, payload.size() - 5).toStdString());
      } else if (words[2] == "261" && payload.endsWith('\0')) {
        out.push_back("261 " + payload.left(payload.size() - 1).toStdString());
      } else {
        out.push_back("method " + words[2].toStdString());
      }
    }
    return out;
  }

  static const int WATCHER_HOST = 62;
  QProcess mNode;
  QByteArray mOutput;
};

}  // namespace

TEST_F(NameRequestOrderTest, ForgetsComeBeforeTheRequestThatReplacesAKey) {
  Locked([this] { mClient->FindLocalSeekRemote("Watcher/Custom Controller Config Manager"); });
  ASSERT_TRUE(Await("seek-ok "));
  EXPECT_EQ(mClient->ManagerVersion(), -1);
  cSilentRequester a, b;
  Locked([&] {
    mClient->RequestNameParam("mute/ip/1", &a);
    mClient->RequestNameParam("mute/ip/1", &b);
    mClient->RequestNameParam("mute/ip/2", &a);  // b still holds mute/ip/1
    mClient->RequestNameParam("mute/ip/2", &a);  // a's own key goes first
    mClient->RequestNameParam("meter/postpre/ip/3", &b);
    mClient->RemoveRequestsFor(&a);
    mClient->RemoveRequestsFor(&a);
  });
  const std::vector<std::string> expected{"259 0 mute/ip/1", "259 1 mute/ip/1", "259 2 mute/ip/2",
                                          "261 mute/ip/2",   "259 3 mute/ip/2", "261 mute/ip/1",
                                          "259 4 meter/postpre/ip/3", "261 mute/ip/2"};
  ASSERT_TRUE(WaitFor([&] {
    mNode.waitForReadyRead(5);
    return Received().size() >= expected.size();
  })) << mOutput.constData();
  EXPECT_EQ(Received(), expected);
}
