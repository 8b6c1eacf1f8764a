// The unit programs over VIDur TCP: a zone-count change through "Mixer Configuration"
// keeps the zone settings by a captured scene, also while a scene recall runs, and
// scenes with "Embedded Scene Recall" records recall scenes on this unit.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <cstring>
#include <string>
#include <vector>

#include "Support/TestAddresses.h"
#include "Support/UnitProgramClient.h"

namespace {

using namespace nUnitProgram;

const char* const MIXER_CONFIGURATION = "Mixer Configuration";
const char* const ZONE_EQ = "Parametric EQ, Zone 01";
const char* const SCENE_MANAGER = "Unit Scene Manager";
const char* const EMBEDDED_RECALL = "Embedded Scene Recall";
const size_t BAND_0_GAIN = 1 + 20;  // high byte in the status

// Waits for a line of a unit's output while the client keeps its connections alive.
bool Output(cUnitProcess& unit, const char* text) {
  return Spin([&] { return unit.WaitForOutput(text, 20); });
}

// The settings of "Embedded Scene Recall" (method 256).
tBytes Settings(UWORD scene, UWORD delay, const std::string& target) {
  tBytes out;
  PutWord(out, scene);
  PutWord(out, delay);
  out.insert(out.end(), target.begin(), target.end());
  out.push_back(0);
  return out;
}
// The record a scene file holds for a status of "Embedded Scene Recall".
QByteArray FileRecord(UWORD scene, UWORD delay, const std::string& target) {
  QByteArray out(EMBEDDED_RECALL);
  out.append('\0').append(char(1));
  out.append(char(scene >> 8)).append(char(scene)).append(char(delay >> 8)).append(char(delay));
  out.append(target.c_str()).append('\0');
  return out;
}

class SceneTransferProgramTest : public cUnitProgramFixture {
protected:
  tBytes Status(const std::string& object) { return Request(Find(object), M_ALL_GET_CURRENT_STORE).mPayload; }
  // Sets band 0's gain of the zone EQ through its status (always applied).
  void SetZoneGain(UBYTE gain) {
    tBytes status = Status(ZONE_EQ);
    ASSERT_EQ(status.size(), 226u);
    status[BAND_0_GAIN] = gain;
    Send(Find(ZONE_EQ), M_ALL_SET_CURRENT_STORE, status);
    ASSERT_TRUE(Spin([&] { return Status(ZONE_EQ).at(BAND_0_GAIN) == gain; }));
  }
  UBYTE ZoneGain() {
    const tBytes status = Status(ZONE_EQ);
    return status.size() > BAND_0_GAIN ? status[BAND_0_GAIN] : 0xEE;
  }
  // The zone record with zones in use changed and the store flag given; the change is
  // requested and awaited on 4097 (status byte 1 after a 0).
  bool ChangeZonesInUse(UBYTE zones, UBYTE store = 0) {
    const VX_NET_DATA_SCALE configuration = Find(MIXER_CONFIGURATION);
    if (mSubscribed != configuration) {
      Subscribe(configuration, 4097);
      mSubscribed = configuration;
    }
    tBytes record = RequestRecord(configuration);
    if (record.size() != 66) {
      ADD_FAILURE() << "record of " << record.size() << " bytes";
      return false;
    }
    record[0] = zones;
    record.back() = store;
    const size_t before = mClient->mInforms.size();
    Send(configuration, 4096, record);
    // Settled, and the rebuilt channels' links made.
    return Spin([&] {
      bool underWay = store != 0;
      for (size_t k = before; k < mClient->mInforms.size(); ++k) {
        const sReceived& r = mClient->mInforms[k];
        if (r.mMethod != 4097 || r.mPayload.empty()) continue;
        if (r.mPayload.back() == 0) underWay = true;
        if (r.mPayload.back() == 1 && underWay && r.mPayload[0] == zones) return true;
      }
      return false;
    }) && LinksMade();
  }
  // The zone record: what the subscription to 4096 was synced with or last heard.
  tBytes RequestRecord(VX_NET_DATA_SCALE configuration) {
    auto last = [&] { return mClient->Last(4096); };
    if (mRecordSubscribed != configuration) {
      Subscribe(configuration, 4096, true);
      mRecordSubscribed = configuration;
      Spin([&] { return !last().empty(); });
    }
    return last();
  }

  // Adds the current settings of "Embedded Scene Recall" to a stored scene.
  void AddEmbeddedRecall(UWORD scene, UWORD target, UWORD delay, const std::string& name) {
    Send(Find(EMBEDDED_RECALL), 256, Settings(target, delay, name));
    tBytes add;
    PutWord(add, scene);
    add.insert(add.end(), EMBEDDED_RECALL, EMBEDDED_RECALL + std::strlen(EMBEDDED_RECALL) + 1);
    ASSERT_EQ(Request(Find(SCENE_MANAGER), 256, add).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    const QByteArray file = mUnit->FindFile(QStringLiteral("Scene %1.dat").arg(scene + 1));
    EXPECT_TRUE(file.contains(FileRecord(target, delay, name))) << scene;
  }
  // Informs of the scene manager's method since before.
  std::vector<UWORD> Heard(VX_NET_DATA_SCALE method, size_t before) {
    std::vector<UWORD> out;
    for (size_t k = before; k < mClient->mInforms.size(); ++k)
      if (mClient->mInforms[k].mMethod == method && mClient->mInforms[k].mPayload.size() == 2)
        out.push_back(UWORD(mClient->mInforms[k].mPayload[0] << 8 | mClient->mInforms[k].mPayload[1]));
    return out;
  }

  VX_NET_DATA_SCALE mRecordSubscribed = INVALID_HANDLE;
  VX_NET_DATA_SCALE mSubscribed = INVALID_HANDLE;
};

TEST_F(SceneTransferProgramTest, ZoneCountChangeKeepsTheZoneSettings) {
  SetZoneGain(3);
  ASSERT_TRUE(ChangeZonesInUse(20));
  EXPECT_EQ(ZoneGain(), 3);
  EXPECT_TRUE(mUnit->FindFile(QStringLiteral("Scene 65535.dat")).isEmpty());

  // A change that asks not to keep them (the store flag) comes back with the defaults.
  ASSERT_TRUE(ChangeZonesInUse(18, 1));
  EXPECT_NE(ZoneGain(), 3);
}

// The scene manager is busy with the recall's undo capture when the change asks for the
// current settings: refused, asked again, and the change completes with the recalled
// setting kept.
TEST_F(SceneTransferProgramTest, ChangeDuringASceneRecallCompletesAndKeepsTheSetting) {
  const VX_NET_DATA_SCALE manager = Find(SCENE_MANAGER);
  SetZoneGain(5);
  ASSERT_EQ(Request(manager, 258, {0, 0}).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));  // capture into scene 0
  SetZoneGain(3);
  ASSERT_TRUE(ChangeZonesInUse(24)) << "subscriptions settled by a first change";
  const VX_NET_DATA_SCALE configuration = Find(MIXER_CONFIGURATION);
  tBytes record = RequestRecord(configuration);
  ASSERT_EQ(record.size(), 66u);
  record[0] = 22;
  record.back() = 0;
  const size_t before = mClient->mInforms.size();
  Send(manager, 4096, {0, 0});  // recall scene 0, with its undo capture
  Send(configuration, 4096, record);
  ASSERT_TRUE(Spin(
      [&] {
        for (size_t k = before; k < mClient->mInforms.size(); ++k) {
          const sReceived& r = mClient->mInforms[k];
          if (r.mMethod == 4097 && r.mPayload.back() == 1 && r.mPayload[0] == 22) return true;
        }
        return false;
      },
      60000));
  EXPECT_TRUE(Output(*mUnit, "capture refused, asked again"));
  EXPECT_EQ(ZoneGain(), 5);
  EXPECT_FALSE(mUnit->mOutput.contains("Settings not kept"));
}

// A scene holding a record for "Local Unit" recalls its target scene here after the
// delay; a record naming this unit does nothing.
TEST_F(SceneTransferProgramTest, EmbeddedRecallOfTheLocalUnitAndOfItsOwnName) {
  const VX_NET_DATA_SCALE manager = Find(SCENE_MANAGER);
  Subscribe(manager, 4102);
  Subscribe(manager, 4107);
  SetZoneGain(7);
  ASSERT_EQ(Request(manager, 258, {0, 4}).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));  // scene 5 holds gain 7
  SetZoneGain(3);
  AddEmbeddedRecall(1, 4, 128, "Local Unit");
  const sReceived name = Request(Find("Box Identification"), 259);
  ASSERT_EQ(name.mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const std::string ownName(reinterpret_cast<const char*>(name.mPayload.data()));
  ASSERT_FALSE(ownName.empty());
  AddEmbeddedRecall(2, 4, 0, ownName);

  size_t before = mClient->mInforms.size();
  Send(manager, 4096, {0, 1});
  ASSERT_TRUE(Spin([&] { return Heard(4102, before) == std::vector<UWORD>{4}; }));
  EXPECT_EQ(Heard(4107, before), (std::vector<UWORD>{1, 4}));
  EXPECT_TRUE(Output(*mUnit, "Preset Recall: 5"));
  EXPECT_TRUE(Spin([&] { return ZoneGain() == 7; }));

  before = mClient->mInforms.size();
  Send(manager, 4096, {0, 2});
  ASSERT_TRUE(Spin([&] { return Heard(4107, before) == std::vector<UWORD>{2}; }));
  // A recall it started would follow on the manager's ticks.
  ASSERT_TRUE(TicksPassed(5));
  EXPECT_TRUE(Heard(4102, before).empty());
  EXPECT_EQ(Heard(4107, before), std::vector<UWORD>{2});
}

// Three units on their own loopback addresses at the unit port, named afresh and
// restarted so they announce those names; the client knows each by its override.
class MultiUnitRecallTest : public cUnitProgramFixture {
protected:
  static const int UNITS = 3;
  void SetUp() override {
    for (int k = 0; k < UNITS; ++k) {
      mAddresses[k] = nTestAddresses::Host(k + 2);
      mNames[k] = nTestAddresses::UniqueName(QChar('A' + k)).toStdString();
      mUnits[k].reset(new cUnitProcess(ZMX_BRINDEL_UNIT_PROGRAM, {"--simulated-board", "ZMX_32", "--vidur-address",
                                                                  mAddresses[k], "--vidur-port", "51321"}));
    }
    for (int k = 0; k < UNITS; ++k) ASSERT_TRUE(mUnits[k]->WaitForOutput("Booted in:  ")) << k;
    Connect();
    for (int k = 0; k < UNITS; ++k) {
      tBytes name(mNames[k].begin(), mNames[k].end());
      name.push_back(0);
      const Target identity = FindOn(k, "Box Identification");
      ASSERT_NE(identity.mHandle, INVALID_HANDLE) << k;
      SendOn(identity, 260, name);
      ASSERT_TRUE(Spin([&] {
        const sReceived r = RequestOn(identity, 259);
        return r.mPayload.size() > mNames[k].size() && std::string(reinterpret_cast<const char*>(r.mPayload.data())) == mNames[k];
      }));
    }
    Disconnect();
    for (int k = 0; k < UNITS; ++k) {
      ASSERT_TRUE(mUnits[k]->Restart());
      ASSERT_TRUE(mUnits[k]->WaitForOutput("Booted in:  ")) << k;
    }
    Connect();
  }
  void TearDown() override {
    Disconnect();
    for (auto& unit : mUnits)
      if (unit) unit->Terminate();
  }
  void Connect() {
    InitialiseSyscall(cConnectionTerminatedBehaviourDelegate::DROP_LINKS_OF_TERMINATED_HOST, false);
    gMultiUnitFinder = new cMultiUnitFinder(nullptr, 0, 0);
    for (int k = 0; k < UNITS; ++k)
      gMultiUnitFinder->AddOverrideUnit(sUnit{QHostAddress(mAddresses[k]), Host(k), QString(), QStringLiteral("port:51321")});
    cSyscallLocker lock;
    mClient.reset(new cClient);
  }
  void Disconnect() {
    if (cNetworkConnection* table = cNetworkConnection::InstanceIfExists()) {
      for (int k = 0; k < UNITS; ++k)
        if (mConnections[k]) table->DisconnectConnectionID(mConnections[k]);
      Spin([table] { return table->GetNumberOfConnections() == 0; });
    }
    for (UWORD& c : mConnections) c = 0;
    {
      cSyscallLocker lock;
      mClient.reset();
    }
    delete gMultiUnitFinder;
    gMultiUnitFinder = nullptr;
    cNetworkConnection::DeleteInstance();
    UninitialiseSyscall();
  }
  static QString Host(int k) { return QStringLiteral("Unit%1").arg(k); }

  struct Target {
    UWORD mConnection;
    VX_NET_DATA_SCALE mHandle;
  };
  Target FindOn(int k, const std::string& name) {
    const std::string path = Host(k).toStdString() + "/" + name;
    cVIDurMessage find(VX_NET_DATA_SCALE(path.size() + 1));
    find.SetDataBufferString(path.c_str(), 0);
    find.mConnectionId = LOCAL_CONNECTION_ID;
    find.mDestination = 0;
    find.mSource = mClient->GetHandle();
    find.mMethod = M_REG_FIND_OBJECT;
    const size_t before = mClient->mReplies.size();
    {
      cSyscallLocker lock;
      SyscallSendMessage(find);
    }
    if (!Spin([&] { return mClient->mReplies.size() > before; })) return Target{0, INVALID_HANDLE};
    const sReceived& r = mClient->mReplies[before];
    if (r.mMethod != M_REPLY_OK || r.mPayload.size() != 4) return Target{0, INVALID_HANDLE};
    mConnections[k] = r.mConnectionId;
    return Target{r.mConnectionId, Long(r.mPayload, 0)};
  }
  void SendOn(const Target& to, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    mConnection = to.mConnection;
    Send(to.mHandle, method, payload);
  }
  sReceived RequestOn(const Target& to, VX_NET_DATA_SCALE method, const tBytes& payload = {}) {
    mConnection = to.mConnection;
    return Request(to.mHandle, method, payload);
  }
  void SubscribeOn(const Target& to, VX_NET_DATA_SCALE method) {
    mConnection = to.mConnection;
    Subscribe(to.mHandle, method);
  }
  // Adds the current settings of unit k's "Embedded Scene Recall" to its stored scene.
  void AddRecord(int k, UWORD scene, UWORD target, const std::string& name) {
    SendOn(FindOn(k, EMBEDDED_RECALL), 256, Settings(target, 0, name));
    tBytes add;
    PutWord(add, scene);
    add.insert(add.end(), EMBEDDED_RECALL, EMBEDDED_RECALL + std::strlen(EMBEDDED_RECALL) + 1);
    ASSERT_EQ(RequestOn(FindOn(k, SCENE_MANAGER), 256, add).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
    EXPECT_TRUE(mUnits[k]->FindFile(QStringLiteral("Scene %1.dat").arg(scene + 1)).contains(FileRecord(target, 0, name)));
  }
  // Embedded recalls unit k's scene manager was told of, from whoever (4102 informs).
  std::vector<UWORD> RecalledOn(int k) {
    std::vector<UWORD> out;
    for (const sReceived& r : mClient->mInforms)
      if (r.mMethod == 4102 && r.mConnectionId == mConnections[k] && r.mPayload.size() == 2)
        out.push_back(UWORD(r.mPayload[0] << 8 | r.mPayload[1]));
    return out;
  }

  std::unique_ptr<cUnitProcess> mUnits[UNITS];
  QString mAddresses[UNITS];
  std::string mNames[UNITS];
  UWORD mConnections[UNITS] = {};
};

TEST_F(MultiUnitRecallTest, RecordsRecallOnOtherUnitsByNameAndByAddress) {
  for (int k = 1; k < UNITS; ++k) SubscribeOn(FindOn(k, SCENE_MANAGER), 4102);
  // Two records in one scene: one unit by its announced name, one by its address.
  AddRecord(0, 1, 4, mNames[1]);
  AddRecord(0, 1, 5, mAddresses[2].toStdString());
  // Neither an address without a unit nor one outside loopback reaches anybody.
  AddRecord(0, 2, 6, nTestAddresses::HostText(9));
  AddRecord(0, 2, 7, "10.37.0.1");

  const Target manager = FindOn(0, SCENE_MANAGER);
  const Target recall = FindOn(0, EMBEDDED_RECALL);
  SendOn(manager, 4096, {0, 1});
  ASSERT_TRUE(Spin([&] { return RecalledOn(1) == std::vector<UWORD>{4} && RecalledOn(2) == std::vector<UWORD>{5}; }))
      << mUnits[0]->mOutput.right(2000).constData();
  EXPECT_TRUE(Output(*mUnits[1], "Preset Recall: 5"));
  EXPECT_TRUE(Output(*mUnits[2], "Preset Recall: 6"));

  SendOn(manager, 4096, {0, 2});
  // The first unit answers while its reachability tests run.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(RequestOn(recall, M_ALL_GET_CURRENT_STORE).mMethod, VX_NET_DATA_SCALE(M_REPLY_OK));
  const std::string unanswered =
      nTestAddresses::HostText(9) + " does not answer on port 51321, recall of scene 6 dropped";
  EXPECT_TRUE(Output(*mUnits[0], unanswered.c_str()));
  EXPECT_TRUE(Output(*mUnits[0], "10.37.0.1 does not answer on port 51321, recall of scene 7 dropped"));
  EXPECT_TRUE(mUnits[0]->mOutput.contains("outside loopback"));
  EXPECT_EQ(RecalledOn(1), std::vector<UWORD>{4});
  EXPECT_EQ(RecalledOn(2), std::vector<UWORD>{5});
}

// A device announcing "QMR Find" hosts a "StageBox Scene Manager": the record's scene
// goes to it with method 4102.
TEST_F(MultiUnitRecallTest, StageBoxDeviceReceivesTheRecall) {
  const std::string name = nTestAddresses::UniqueName("Q").toStdString();
  QProcess node;
  node.setProcessChannelMode(QProcess::MergedChannels);
  node.start(ZMX_TEST_NODE, {"--listen", "51321", "--listen-address", nTestAddresses::Host(5), "--responder",
                             QString::fromStdString("QMR Find," + name + ",{}"), "--object",
                             "StageBox Scene Manager,8"});
  QByteArray output;
  auto heard = [&](const char* text) {
    return Spin([&] {
      node.waitForReadyRead(5);
      output += node.readAll();
      return output.contains(text);
    });
  };
  ASSERT_TRUE(heard("READY")) << output.constData();
  AddRecord(0, 3, 9, name);
  const Target manager = FindOn(0, SCENE_MANAGER);
  // Recalled once the unit has heard the device's announcement.
  ASSERT_TRUE(Output(*mUnits[0], (std::string("Unit found: \"") + name).c_str()));
  SendOn(manager, 4096, {0, 3});
  EXPECT_TRUE(heard(" 4102 0009")) << output.constData();
  EXPECT_TRUE(output.contains("RECV StageBox Scene Manager")) << output.constData();
  node.kill();
  node.waitForFinished(10000);
}

}  // namespace
