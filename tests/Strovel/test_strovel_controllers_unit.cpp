// The controllers page against a real 32-channel unit program on this test's own loopback
// address: slots assigned and emptied from the page, the front panel's brightness, and a
// second PC session that follows every change.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <mutex>
#include <vector>

#include "GridSelectionBackend.h"
#include "IPCStatusHub.h"
#include "IPCUnitManager.h"
#include "ParamHubCCDriver.h"
#include "SwitchObject.h"
#include "StrovelTestSupport.h"
#include "Support/ConnectedPC.h"
#include "Support/RecordingObject.h"
#include "Support/TestAddresses.h"
#include "UnitManager.h"
#include "UnitFinder.h"
#include "UnitMirror.h"
#include "RegisterTypes.h"
#include "Support/QmlPageHarness.h"

namespace {

const ::testing::Environment* const gNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new nConnectedPC::cPCNetwork());

using nConnectedPC::WaitFor;

using nQmlHarness::Colours;

// A KP4 served and announced by the test node on an address of this test's own. The
// unit's connection to it comes from 127.0.0.1 while the unit's datagrams come from the
// unit's own address, so the node never hears the unit's keep-alives: a long keep-alive
// period keeps the connection up for a test's length.
class cFakeKP4 {
 public:
  cFakeKP4(const QString& address, const QString& name) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(QString::fromUtf8(ZMX_TEST_NODE),
                   {"--listen", "51321", "--listen-address", address, "--announce", "KP 4 Find," + name,
                    "--ip-controller", "17,V1.50,0," + name, "--ip-controller-objects", "KP4", "--keepalive-period",
                    "10000"});
  }
  ~cFakeKP4() {
    mProcess.kill();
    mProcess.waitForFinished(10000);
  }
  bool Heard(const QByteArray& text) {
    return WaitFor([&] {
      mOutput += mProcess.readAll();
      return mOutput.contains(text);
    }, 60000);
  }
  QByteArray mOutput;

 private:
  QProcess mProcess;
};

// A VIDur client in this process linked both ways to parameters of one unit object, as
// any client of the unit: it records what the unit sends it, by the unit's ids, and sets
// those parameters itself.
class cObjectClient : public cNetObject {
 public:
  cObjectClient(const char* name, const QString& objectPath, const std::vector<VX_NET_DATA_SCALE>& unitIds,
                bool sync = false)
      : cNetObject(name, VX_NET_DATA_SCALE(unitIds.size())), mUnitIds(unitIds) {
    const QByteArray path = objectPath.toLatin1();
    for (size_t k = 0; k < unitIds.size(); ++k)
      QueueControlLink(path.constData(), unitIds[k], GetName(), VX_NET_DATA_SCALE(4096 + k), false, sync, true);
  }
  ~cObjectClient() override {
    cSyscallLocker lock;
    Unregister();
  }
  void EntrypointMessage(cVIDurMessage& message) override {
    if (message.mMethod >= 4096 && message.mMethod < 4096 + mUnitIds.size()) {
      sRecordedMessage recorded = sRecordedMessage::From(message);
      recorded.mMethod = mUnitIds[message.mMethod - 4096];
      std::lock_guard<std::mutex> lock(mMutex);
      mMessages.push_back(recorded);
      return;
    }
    cNetObject::EntrypointMessage(message);
  }
  // The payloads the unit sent to its parameter unitId since the last Take.
  std::vector<tBytes> Payloads(VX_NET_DATA_SCALE unitId) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<tBytes> payloads;
    for (const sRecordedMessage& message : mMessages)
      if (message.mMethod == unitId) payloads.push_back(message.mPayload);
    return payloads;
  }
  void Take() {
    std::lock_guard<std::mutex> lock(mMutex);
    mMessages.clear();
  }
  void Send(VX_NET_DATA_SCALE unitId, const tBytes& payload) {
    size_t k = 0;
    while (k < mUnitIds.size() && mUnitIds[k] != unitId) ++k;
    ASSERT_LT(k, mUnitIds.size());
    cSyscallLocker lock;
    mInformMessage.mConnectionId = LOCAL_CONNECTION_ID;
    mInformMessage.mSource = mHandle;
    mInformMessage.mMethod = VX_NET_DATA_SCALE(4096 + k);
    mInformMessage.SetLength(VX_NET_DATA_SCALE(payload.size()));
    for (size_t i = 0; i < payload.size(); ++i) mInformMessage.SetDataBufferUBYTE(payload[i], VX_NET_DATA_SCALE(i));
    InformOtherObjects(mInformMessage);
  }

 private:
  std::vector<VX_NET_DATA_SCALE> mUnitIds;
  std::mutex mMutex;
  std::vector<sRecordedMessage> mMessages;
};

// A name as it goes over the wire: its bytes and the NUL.
tBytes Named(const QString& name) {
  const QByteArray text = name.toLatin1();
  tBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// A setting of a function as the unit sends it back.
cSoftControlSetting Setting(UBYTE function) {
  UBYTE record[cSoftControlSetting::RECORD_SIZE] = {};
  record[0] = function;
  cSoftControlSetting setting;
  EXPECT_TRUE(setting.FromRecord(record));
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  int offset = 0;
  EXPECT_TRUE(setting.FromMessage(message, offset, false));
  return setting;
}
tBytes Packed(const cSoftControlSetting& setting) {
  cVIDurMessage message;
  setting.SetLengthAndPackMessage(message);
  return tBytes(message.GetDataBuffer(), message.GetDataBuffer() + message.GetLength());
}
ULONG SwitchFunction(const cIPCUnitManager* manager, int index, int mode) {
  cSoftControlSetting setting;
  return manager->SoftSwitchSetting(0, index, mode, setting) ? setting.GetFunction() : 0xFFFFFFFFu;
}
ULONG LEDFunction(const cIPCUnitManager* manager, int index) {
  cSoftControlSetting setting;
  return manager->SoftLEDSetting(0, index, setting) ? setting.GetFunction() : 0xFFFFFFFFu;
}

// The holder's ids: the name and the status of a KP4 slot, and the inhibit flag.
VX_NET_DATA_SCALE HolderKP4Name(int slot) { return VX_NET_DATA_SCALE(4096 + 96 + slot); }
VX_NET_DATA_SCALE HolderKP4Status(int slot) { return VX_NET_DATA_SCALE(4264 + 96 + slot); }
const VX_NET_DATA_SCALE HOLDER_INHIBIT = 4432;
const int CONNECTED = 3;

class ControllersOnAUnit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sUnit = new nConnectedPC::cSimulatedUnit(nConnectedPC::ZMX_32, nTestAddresses::UniqueName(QStringLiteral("C")), 11);
    sStarted = sUnit->WaitBooted();
    // The unit holds the controllers' firmware version: nothing to update.
    sStarted = sStarted && nConnectedPC::WriteFile(sUnit->Process().mRoot.path() +
                                                       QStringLiteral("/mnt/user/IPController/KP4FirmwareVersion.txt"),
                                                   "V1.50\n");
    gMultiUnitFinder->StartFindingUnits(QStringLiteral("KP 4 Find"), false);
  }
  static void TearDownTestSuite() {
    delete sUnit;
    sUnit = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sStarted) << sUnit->Output().constData();
    mPC.reset(new nConnectedPC::cPCSession());
    ASSERT_TRUE(mPC->WaitListed(sUnit->Name()));
  }
  void TearDown() override { mPC.reset(); }
  // The unit's hub once its links are made and the unit has answered behind them.
  static cIPCStatusHub* Ready(cUnitManager* unit) {
    cIPCStatusHub* hub = unit ? unit->mirror()->ipcHub() : nullptr;
    if (!hub || !nConnectedPC::LinksDone() || !RoundTrip()) return nullptr;
    return hub;
  }
  // Every message the unit sent this process before now has arrived.
  static bool RoundTrip() { return nConnectedPC::RoundTrip(sUnit->Name()); }
  static QString UnitPath(const char* object) { return sUnit->Name() + QLatin1Char('/') + QLatin1String(object); }
  // An address of this test's own range that nothing answers.
  static QString Nowhere() {
    const QString address = sUnit->Address();
    return address.left(address.lastIndexOf(QLatin1Char('.')) + 1) + QStringLiteral("250");
  }

  static nConnectedPC::cSimulatedUnit* sUnit;
  static bool sStarted;
  std::unique_ptr<nConnectedPC::cPCSession> mPC;
};
nConnectedPC::cSimulatedUnit* ControllersOnAUnit::sUnit = nullptr;
bool ControllersOnAUnit::sStarted = false;

TEST_F(ControllersOnAUnit, ThePageAssignsAndEmptiesASlotAndSetsTheFrontPanel) {
  const QString name = nTestAddresses::UniqueName(QStringLiteral("KP4-"));
  cFakeKP4 fake(nTestAddresses::Host(103), name);
  ASSERT_TRUE(fake.Heard("READY")) << fake.mOutput.constData();
  std::unique_ptr<nQmlHarness::cWindow> window =
      nQmlHarness::cWindow::Page(mPC->Shell(), QStringLiteral("controllers"));
  nQmlHarness::cWindow& main = *window;
  ASSERT_NE(main.Window(), nullptr);
  cUnitManager* unit = mPC->Connect(sUnit->Name());
  cIPCStatusHub* hub = Ready(unit);
  ASSERT_NE(hub, nullptr);
  cIPCStatusHub* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(hub->ipcStatusManagerLists()->at(nStrovelControllers::KP_4_TYPE)->managers()->count(), 32);

  ASSERT_TRUE(main.OpenPage(QStringLiteral("controllers")));
  ASSERT_NE(main.WaitShown(QStringLiteral("controllersPage")), nullptr);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerType3")));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerSlot2")));
  ASSERT_TRUE(WaitFor([&] { return hub->ipcSelectedType() == 3 && hub->ipcSelectedIndex() == 2; }));
  EXPECT_EQ(hub->selectedUnitManager()->UnitObjectName(), QByteArray("KP4 Manager 03"));

  // An address typed and connected: the other PC sees the slot take it.
  const QString address = Nowhere();
  QQuickItem* field = main.WaitShown(QStringLiteral("controllerAddressField"));
  ASSERT_NE(field, nullptr);
  field->setProperty("text", address);
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerAssignByAddress")));
  cIPCStatusManager* seen = other->StatusManager(nStrovelControllers::KP_4_TYPE, 2);
  ASSERT_TRUE(WaitFor([&] { return seen->unitName() == address && seen->unitAssigned(); }));
  ASSERT_TRUE(main.NextFrame());
  const QImage shot = main.Save(QStringLiteral("controllers_page.png"));
  EXPECT_GT(Colours(shot), 8) << "blank screenshot";

  // The announced KP4 picked in the popup takes the slot's place.
  ASSERT_TRUE(WaitFor([&] { return hub->ipcAvailableDevices().contains(name); }));
  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerAssign")));
  QObject* popup = main.Window()->findChild<QObject*>(QStringLiteral("controllerDevicePopup"));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(WaitFor([&] { return popup->property("opened").toBool(); }));
  EXPECT_EQ(main.WaitShown(QStringLiteral("gridPopupTitle"))->property("text").toString(),
            QStringLiteral("Select Device to Assign"));
  ASSERT_TRUE(main.NextFrame());
  EXPECT_GT(Colours(main.Save(QStringLiteral("controllers_popup.png"))), 8) << "blank screenshot";
  QQuickItem* cell = main.WaitShown([&](QQuickItem* item) {
    const auto* text = item->property("contentItem").value<QQuickItem*>();
    return item->objectName().startsWith(QLatin1String("gridCell")) && text &&
           text->property("text").toString() == name;
  });
  ASSERT_NE(cell, nullptr);
  main.Click(cell);
  ASSERT_TRUE(WaitFor([&] { return seen->unitName() == name; }));
  ASSERT_TRUE(WaitFor([&] { return !popup->property("visible").toBool(); }));

  ASSERT_TRUE(main.ClickShown(QStringLiteral("controllerUnassign")));
  ASSERT_TRUE(WaitFor([&] { return seen->unitName().isEmpty() && !seen->unitAssigned(); }));

  // The front panel's screen brightness dragged to four fifths reaches the unit, and the
  // other PC.
  QQuickItem* slider = main.WaitShown(QStringLiteral("frontPanelScreenBrightness"));
  ASSERT_NE(slider, nullptr);
  cParamHubCCDriver* screen = hub->frontPanelScreenBrightness();
  ASSERT_LT(screen->word(), 0xC000);
  const QPointF from = slider->mapToScene(QPointF(slider->width() * 0.2, slider->height() / 2));
  const QPointF to = slider->mapToScene(QPointF(slider->width() * 0.8, slider->height() / 2));
  QTest::mousePress(main.Window(), Qt::LeftButton, Qt::NoModifier, from.toPoint());
  for (int step = 1; step <= 10; ++step)
    QTest::mouseMove(main.Window(), (from + (to - from) * step / 10.0).toPoint());
  QTest::mouseRelease(main.Window(), Qt::LeftButton, Qt::NoModifier, to.toPoint());
  ASSERT_TRUE(WaitFor([&] { return screen->word() > 0xA000 && !screen->pending(); })) << screen->word();
  ASSERT_TRUE(WaitFor([&] { return other->frontPanelScreenBrightness()->word() == screen->word(); }));
}

TEST_F(ControllersOnAUnit, ADiscoveredKP4IsAssignedMovedRenamedAndSetUp) {
  const QString name = nTestAddresses::UniqueName(QStringLiteral("KP4-"));
  cFakeKP4 fake(nTestAddresses::Host(101), name);
  ASSERT_TRUE(fake.Heard("READY")) << fake.mOutput.constData();

  cIPCStatusHub* hub = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(hub, nullptr);
  cIPCStatusHub* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  hub->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 2);
  ASSERT_TRUE(WaitFor([&] { return hub->ipcAvailableDevices().contains(name); }));

  // Picked in the popup: the slot connects.
  std::unique_ptr<cGridSelectionTabsBackend> grid(hub->createIpcAvailableDevicesGrid());
  const int row = hub->DeviceList().indexOf(name);
  ASSERT_GE(row, 0);
  hub->gridItemChosen(0, row, 0);
  cIPCStatusManager* slot2 = hub->StatusManager(nStrovelControllers::KP_4_TYPE, 2);
  ASSERT_TRUE(WaitFor([&] { return slot2->unitConnected(); }, 120000)) << fake.mOutput.constData();
  ASSERT_TRUE(WaitFor([&] { return other->StatusManager(nStrovelControllers::KP_4_TYPE, 2)->unitConnected(); }));

  // The same controller for slot 3: asked, accepted, slot 2 empties.
  hub->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 3);
  grid.reset(hub->createIpcAvailableDevicesGrid());
  QSignalSpy asked(hub, &cIPCStatusHub::ipcAlreadyConnected);
  hub->gridItemChosen(0, hub->DeviceList().indexOf(name), 0);
  ASSERT_EQ(asked.count(), 1);
  hub->reassignIPControllerAccepted(true);
  cIPCStatusManager* slot3 = hub->StatusManager(nStrovelControllers::KP_4_TYPE, 3);
  ASSERT_TRUE(WaitFor([&] { return slot3->unitConnected() && !slot2->unitAssigned(); }, 120000));
  cIPCStatusManager* otherSlot3 = other->StatusManager(nStrovelControllers::KP_4_TYPE, 3);
  ASSERT_TRUE(WaitFor([&] {
    return otherSlot3->unitName() == name && !other->StatusManager(nStrovelControllers::KP_4_TYPE, 2)->unitAssigned();
  }));

  // Its name and network settings come through the unit.
  cIPCUnitManager* manager = hub->selectedUnitManager();
  ASSERT_TRUE(WaitFor([&] { return manager->assignedUnitName() == name; }));
  ASSERT_TRUE(WaitFor([&] { return manager->assignedUnitIPAddress() == nTestAddresses::Host(101); }));

  // Brightness level 3 is 306 (0x0132) on the controller's displays; identifying blinks
  // them down to 50 (0x0032) until it is switched off.
  ASSERT_NE(manager->BrightnessValue(), 3);
  manager->brightnessDriver()->set(3);
  EXPECT_TRUE(fake.Heard(" 4096 013201320132\n")) << fake.mOutput.constData();
  manager->setIdentifyingUnit(true);
  EXPECT_TRUE(fake.Heard(" 4096 003200320032\n")) << fake.mOutput.constData();
  manager->setIdentifyingUnit(false);

  // New network settings go to the controller's identity as they are, and the other PC's
  // editor of the slot shows them.
  other->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 3);
  cIPCUnitManager* otherManager = other->selectedUnitManager();
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(WaitFor([&] { return otherManager->assignedUnitIPAddress() == nTestAddresses::Host(101); }));
  manager->updateUnitConfig(false, nTestAddresses::Host(101), QStringLiteral("255.255.255.0"),
                            QStringLiteral("127.0.0.1"), false);
  const QByteArray wire = "00" + QByteArray::number(QHostAddress(nTestAddresses::Host(101)).toIPv4Address(), 16)
                                     .rightJustified(8, '0') + "ffffff00" "7f000001" "00";
  EXPECT_TRUE(fake.Heard(" 4103 " + wire + "\n")) << fake.mOutput.constData();
  EXPECT_TRUE(WaitFor([&] {
    return otherManager->assignedUnitSubnet() == QStringLiteral("255.255.255.0") &&
           !otherManager->assignedUnitHTTPEnabled();
  }));

  // The unit reconnects to the controller (found by its name); a rename goes to it.
  ASSERT_TRUE(WaitFor([&] { return slot3->unitConnected(); }, 120000)) << fake.mOutput.constData();
  manager->updateUnitName(QStringLiteral("Stage KP4"));
  EXPECT_TRUE(fake.Heard(" 4101 537461676520")) << fake.mOutput.constData();
}

// A client of "IP Controller Holder" hears every assignment the PC makes, byte for byte,
// and the inhibit flag once it links; the PC's slots, on both PCs, follow the assignments
// and connection states the client causes.
TEST_F(ControllersOnAUnit, AHolderClientAndThePCsFollowEachOther) {
  const QString name = nTestAddresses::UniqueName(QStringLiteral("KP4-"));
  cFakeKP4 fake(nTestAddresses::Host(102), name);
  ASSERT_TRUE(fake.Heard("READY")) << fake.mOutput.constData();
  cIPCStatusHub* hub = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(hub, nullptr);
  cIPCStatusHub* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  std::unique_ptr<cObjectClient> client;
  {
    cSyscallLocker lock;
    client.reset(new cObjectClient("Controllers Test Holder Client", UnitPath("IP Controller Holder"),
                                   {HolderKP4Name(6), HolderKP4Name(7), HolderKP4Status(7)}));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(RoundTrip());
  client->Take();

  // The PC's assignment and its removal, as they reach the client.
  hub->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 6);
  hub->setDevice(Nowhere());
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(client->Payloads(HolderKP4Name(6)), std::vector<tBytes>({Named(Nowhere())}));
  hub->setDevice(QStringLiteral("<unassigned>"));
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(client->Payloads(HolderKP4Name(6)), std::vector<tBytes>({Named(Nowhere()), tBytes{0}}));

  // The client assigns the KP4 to slot 7: both PCs show it and its connection.
  client->Send(HolderKP4Name(7), Named(name));
  cIPCStatusManager* slot7 = hub->StatusManager(nStrovelControllers::KP_4_TYPE, 7);
  cIPCStatusManager* otherSlot7 = other->StatusManager(nStrovelControllers::KP_4_TYPE, 7);
  ASSERT_TRUE(WaitFor([&] { return slot7->unitName() == name && otherSlot7->unitName() == name; }));
  ASSERT_TRUE(WaitFor([&] { return slot7->unitConnected() && otherSlot7->unitConnected(); }, 120000))
      << fake.mOutput.constData();
  ASSERT_TRUE(RoundTrip());
  ASSERT_FALSE(client->Payloads(HolderKP4Status(7)).empty());
  EXPECT_EQ(client->Payloads(HolderKP4Status(7)).back(), tBytes({CONNECTED, 0}));

  // The PC inhibits every connection: the slot drops on both PCs, and a client linking
  // now is sent the flag.
  hub->setConnectionsInhibited(true);
  ASSERT_TRUE(WaitFor([&] { return slot7->unitState() == 0 && otherSlot7->unitState() == 0; }));
  std::unique_ptr<cObjectClient> inhibit;
  {
    cSyscallLocker lock;
    inhibit.reset(new cObjectClient("Controllers Test Inhibit Client", UnitPath("IP Controller Holder"),
                                    {HOLDER_INHIBIT}, true));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(inhibit->Payloads(HOLDER_INHIBIT), std::vector<tBytes>({tBytes{1}}));

  // The client lifts it: the slot connects again on both PCs.
  inhibit->Send(HOLDER_INHIBIT, {0});
  ASSERT_TRUE(WaitFor([&] { return slot7->unitConnected() && otherSlot7->unitConnected(); }, 120000))
      << fake.mOutput.constData();

  // The client empties the slot.
  client->Send(HolderKP4Name(7), {0});
  ASSERT_TRUE(WaitFor([&] {
    return !slot7->unitAssigned() && !otherSlot7->unitAssigned() && slot7->unitState() == 0 &&
           otherSlot7->unitState() == 0;
  }));
  hub->setConnectionsInhibited(false);
}

// A client of "KP4 Manager 04" changes settings of its keys and LEDs: the PCs editing
// that slot store them; a setting the PC writes reaches the client as it was packed.
TEST_F(ControllersOnAUnit, SettingsOfKP4Manager04MoveBetweenAClientAndThePCs) {
  cIPCStatusHub* hub = Ready(mPC->Connect(sUnit->Name()));
  ASSERT_NE(hub, nullptr);
  cIPCStatusHub* other = Ready(mPC->ConnectAnother(sUnit->Name()));
  ASSERT_NE(other, nullptr);
  hub->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 3);
  other->ipcManagerSelectionChanged(nStrovelControllers::KP_4_TYPE, 3);
  cIPCUnitManager* manager = hub->selectedUnitManager();
  cIPCUnitManager* otherManager = other->selectedUnitManager();
  ASSERT_EQ(manager->UnitObjectName(), QByteArray("KP4 Manager 04"));
  // Press cell 1, release cell 2 and LED cell 2 of the unit's KP4 slot.
  const VX_NET_DATA_SCALE press1 = 4114 + 1, release2 = 4118 + 2, led2 = 4122 + 2;
  std::unique_ptr<cObjectClient> client;
  {
    cSyscallLocker lock;
    client.reset(
        new cObjectClient("Controllers Test KP4 Client", UnitPath("KP4 Manager 04"), {press1, release2, led2}));
  }
  ASSERT_TRUE(nConnectedPC::LinksDone());
  ASSERT_TRUE(RoundTrip());
  client->Take();

  const UBYTE MUTE = cSoftControlSetting::INPUT_MUTE;
  const UBYTE PAGING = cSoftControlSetting::PAGING;
  for (cIPCUnitManager* m : {manager, otherManager}) {
    ASSERT_NE(SwitchFunction(m, 1, cIPCUnitManager::PRESS), MUTE);
    ASSERT_NE(LEDFunction(m, 2), PAGING);
  }
  client->Send(press1, Packed(Setting(MUTE)));
  client->Send(led2, Packed(Setting(PAGING)));
  for (cIPCUnitManager* m : {manager, otherManager}) {
    EXPECT_TRUE(WaitFor([&] { return SwitchFunction(m, 1, cIPCUnitManager::PRESS) == MUTE; }));
    EXPECT_TRUE(WaitFor([&] { return LEDFunction(m, 2) == PAGING; }));
  }

  const UBYTE written = SwitchFunction(manager, 2, cIPCUnitManager::RELEASE) == MUTE ? PAGING : MUTE;
  manager->SetSoftSwitchSetting(0, 2, cIPCUnitManager::RELEASE, Setting(written));
  EXPECT_TRUE(WaitFor([&] { return SwitchFunction(otherManager, 2, cIPCUnitManager::RELEASE) == written; }));
  ASSERT_TRUE(RoundTrip());
  EXPECT_EQ(client->Payloads(release2), std::vector<tBytes>({Packed(Setting(written))}));
}

}  // namespace
